#pragma once
// The model information file: its URL on the content server and the checking of its lines.
// Portable: no Windows API.
#include <optional>
#include <string>
#include <vector>

#include "protocol/model_information.h"
#include "protocol/protocol_error.h"

// Detail texts (string-table numbers) of a malformed file; all come with code 13000.
enum : int {
    IDS_MODELINFO_TOO_SHORT = 1025,
    IDS_MODELINFO_START_TAG = 1026,
    IDS_MODELINFO_VERSION = 1027,
    IDS_MODELINFO_PKG_COUNT = 1028,
    IDS_MODELINFO_PKG_LINES = 1029,
    IDS_MODELINFO_DOMAIN = 1030,
};

// contentServerBase + "/<mainVersion>/<subVersion>/modelinfo/<modelCode>_INFO.txt".
std::wstring ModelInformationUrl(const std::wstring& contentServerBase, const CModelInformation& info);

// Checks the lines (line feeds already split off, each trimmed) and fills firmwareVersion,
// databaseVersion, domain and packages of info, whose mainVersion, subVersion and modelCode
// make the package URLs. On failure info is left unchanged and the first fault is returned.
std::optional<ProtocolError> ReadModelInformation(const std::vector<std::wstring>& lines, CModelInformation& info);
