#pragma once
// JSON documents of tovalo.exe, with the field names of the release files.
#include <nlohmann/json.hpp>

#include <string>

#include "protocol/model_information.h"

class CException;

nlohmann::json PackageJson(const CPackageInfo& package);
nlohmann::json ModelJson(const CModelInformation& model);
// {"code", "message", "detail"}; code and detail only where the error has them.
nlohmann::json ErrorJson(const CException& error);

// Writes the document to standard output, indented, with a final line break.
void WriteJson(const nlohmann::json& document);
