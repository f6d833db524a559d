#pragma once
// Loading the setup list of the current PC software release: the version query for the PC
// software, then the release's setup list (VelorSetup.txt), read by the one reader of setup lists
// that TovaloRefresh and tovalo lint-setuplist share. Runs on the caller's thread, which waits for
// each request.
#include <optional>
#include <string>
#include <vector>

#include "common/string_ids.h"  // IDS_LIVEUPDATE_: the texts of the failures
#include "protocol/setup_list.h"
#include "protocol/update_servers.h"

// The files of a setup list's bytes (the size cap kMaxSetupListBytes, UTF-8, the cutting rule,
// the line count, the name rules), or nullopt with the reason when the list is malformed.
std::optional<std::vector<SetupListEntry>> DecodeSetupList(const std::vector<char>& bytes, std::wstring& reason);

// The main_ver of the version server's reply for the PC software. Throws CRuntimeException with
// text 40000 when the request fails, 40001 when the reply has no main_ver or an empty one.
std::wstring QuerySetupVersion(const UpdateServers& servers);

// The files of the setup list of version on the setup list server, in list order. Throws
// CRuntimeException with text 40000 when the request fails, 40001 when the list is malformed.
std::vector<SetupListEntry> FetchSetupList(const std::wstring& version, const UpdateServers& servers);

// Where a listed file of version lies on the release server.
std::wstring ReleaseFileUrl(const UpdateServers& servers, const std::wstring& version, const std::wstring& fileName);
