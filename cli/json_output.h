#pragma once
// JSON documents of tovalo.exe, with the field names of the release files.
#include <nlohmann/json.hpp>

#include <string>

#include "protocol/model_information.h"

class CException;

nlohmann::json PackageJson(const CPackageInfo& package);
// The release without its packages (JsonStream::Model writes them).
nlohmann::json ModelVersionsJson(const CModelInformation& model);
// {"code", "message", "detail"}; code and detail only where the error has them.
nlohmann::json ErrorJson(const CException& error);

// Writes the document to standard output, indented, with a final line break.
void WriteJson(const nlohmann::json& document);

// Reports a command's failure: with json, document plus {"error": ...} on standard output;
// otherwise the error's message, with its detail under it, on standard error. Returns the failure
// exit status.
int ReportFailure(const CException& error, bool json, nlohmann::json document = nlohmann::json::object());
// Reports a command that the user stopped: with json, document plus {"result": "stopped"} on
// standard output; otherwise text on standard error. Returns the stop exit status.
int ReportStopped(const std::wstring& text, bool json, nlohmann::json document = nlohmann::json::object());
