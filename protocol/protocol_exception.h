#pragma once
// The CAppException that the user sees for a failure of the server protocols.
#include <string>

#include "common/errors.h"
#include "protocol/protocol_error.h"

CAppException ToAppException(const ProtocolError& error);

// Code 11000 with detail 3025 filled with url: the server at url could not be reached.
CAppException ConnectionFailure(const std::wstring& url);
