#pragma once
// TovaloHub's version query: which release directories hold the current data of a device model.
#include <string>
#include <vector>

#include "protocol/model_information.h"
#include "protocol/update_servers.h"

// Fills mainVersion and subVersion of info, or throws CAppException: 11000 when the server cannot
// be reached, 12000 when it refuses (with its own text as the message when it gives one).
void QueryVersion(CModelInformation& info, const std::wstring& identity, const std::wstring& modelCode);
void QueryVersion(CModelInformation& info, const std::wstring& identity, const std::wstring& modelCode,
                  const UpdateServers& servers);
// The same, handing back the reply's bytes as the server sent them (an offline bundle keeps them).
void QueryVersion(CModelInformation& info, const std::wstring& identity, const std::wstring& modelCode,
                  const UpdateServers& servers, std::vector<char>& reply);
