#pragma once
// Loading the model information of a device model: the version query, then the model
// information file of the release it names.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/model_information.h"
#include "protocol/protocol_error.h"
#include "protocol/update_servers.h"

// A new, complete model information, or a CAppException (11000, 12000, 13000) and nothing.
std::unique_ptr<CModelInformation> LoadModelInformation(const std::wstring& identity, const std::wstring& modelCode);
std::unique_ptr<CModelInformation> LoadModelInformation(const std::wstring& identity, const std::wstring& modelCode,
                                                        const UpdateServers& servers);

// Fetches the file of info's release (mainVersion, subVersion, modelCode), decodes it with the
// system's ANSI code page and parses it into info. Throws CAppException 11000 or 13000.
void FetchModelInformation(CModelInformation& info);
void FetchModelInformation(CModelInformation& info, const UpdateServers& servers);
// The same, handing back the file's bytes as the server sent them (an offline bundle keeps them).
void FetchModelInformation(CModelInformation& info, const UpdateServers& servers, std::vector<char>& bytes);

// Checks the lines and fills info; a malformed file throws CAppException 13000 with its detail
// and leaves info as it was. A file in which two packages name one device file is malformed.
void ParseModelInformation(const std::vector<std::wstring>& lines, CModelInformation& info);

// The first package that names the same device file as an earlier one, as a 13000 fault naming
// both paths: Windows would write both to one file, one package's bytes where the other's are listed.
// Names compare as protocol/file_name_case.h has it.
std::optional<ProtocolError> FindSharedDeviceFile(const std::vector<CPackageInfo>& packages);

// The file's bytes as TovaloHub reads them (ANSI code page, lines split at line feeds and trimmed),
// parsed as above. The bytes and their text are released before the packages are read: a file at
// the reply cap lists a hundred thousand of them.
void ParseModelInformationBytes(std::vector<char> bytes, CModelInformation& info);
