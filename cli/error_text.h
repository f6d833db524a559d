#pragma once
// How tovalo.exe words an error on the console, and the exit status of whatever ends a command.
#include <string>

class CException;

// The error's message, then its detail under it (each line indented) when it has one that says
// more than the message. Ends with a line break.
std::wstring ErrorText(const CException& error);

struct CommandFailure {
    int status;
    std::wstring text;  // for standard error, ending with a line break
};
// Called inside a catch block: the exception in flight, of any type, as a failure (status 1) or,
// for a cancellation, as a stop (status 130).
CommandFailure CurrentExceptionFailure();
