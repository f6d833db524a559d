#pragma once
// The model information file: its URL on the content server and the checking of its lines.
// Portable: no Windows API.
#include <optional>
#include <string>
#include <vector>

#include "protocol/model_information.h"
#include "protocol/protocol_error.h"

// A malformed file is reported with code 13000 and one of the IDS_MODELINFO_ detail texts.
#include "common/string_ids.h"

// contentServerBase + "/<mainVersion>/<subVersion>/modelinfo/<modelCode>_INFO.txt".
std::wstring ModelInformationUrl(const std::wstring& contentServerBase, const CModelInformation& info);

// Checks the lines (line feeds already split off, each trimmed) and fills firmwareVersion,
// databaseVersion, domain and packages of info, whose mainVersion, subVersion and modelCode
// make the package URLs. On failure info is left unchanged and the first fault is returned.
std::optional<ProtocolError> ReadModelInformation(const std::vector<std::wstring>& lines, CModelInformation& info);
