#pragma once
// Which program files of the installation differ from the current PC software release: the
// version query for the PC software, the release's setup list and the comparison of every listed
// file with the local one. Runs on the caller's thread, which waits for each request.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/string_ids.h"  // IDS_LIVEUPDATE_: the texts of TovaloRefresh's failures
#include "protocol/setup_list.h"

// One file to fetch.
struct CSetupFileInfo {
    std::wstring fileName;      // exactly as in the setup list
    std::wstring md5;           // exactly as in the setup list
    std::wstring targetPath;    // installation folder + fileName: the file to replace
    std::wstring downloadPath;  // targetPath + "_": the pending copy of the running executable
    std::wstring url;           // release server + "/JP/<version>/<fileName>"
    int64_t size = 0;           // from the setup list
    // targetPath + "_.part": where the bytes arrive. Nothing ever takes a copy from this name but
    // the replace step, and only after the copy passed its check (refresh/download_check.h).
    std::wstring partialPath;
    // The target is the running TovaloRefresh.exe itself (the same file, not just the same name):
    // its copy becomes the pending copy, which TovaloSwap puts in place.
    bool isOwnExecutable = false;
};

class CUpdateList {
public:
    std::wstring setupVersion;            // main_ver of the version reply
    std::vector<CSetupFileInfo> files;  // in setup list order
};

// The files of a setup list as TovaloRefresh reads its bytes (the size cap kMaxSetupListBytes,
// UTF-8, the cutting rule, the line count, the name rules), or nullopt with the reason when the
// list is malformed: the one reader of TovaloRefresh and tovalo lint-setuplist.
std::optional<std::vector<SetupListEntry>> DecodeSetupList(const std::vector<char>& bytes, std::wstring& reason);

struct RefreshServers {
    std::wstring versionServer;    // scheme, host and port, no trailing "/"
    std::wstring setupListServer;  // likewise
    std::wstring releaseServer;    // likewise
    DWORD timeLimitMs = 10000;
};

// The build's addresses as the installation may override them (settings/server_settings.h).
RefreshServers ConfiguredRefreshServers();

// The main_ver of the version server's reply for the PC software. Throws CRuntimeException with
// text 40000 when the request fails, 40001 when the reply has no main_ver or an empty one.
std::wstring QuerySetupVersion(const RefreshServers& servers);

// Fills list.files with the files of the setup list of version whose local copy in folder
// (ending in "\") differs in digest or length. Throws CRuntimeException: 40000 when the request
// fails, 40001 when the list is malformed or names what it must not replace: a file under another
// of its names (a short name, a link), one file twice, or a folder (refresh/installed_file.h).
// A local file that cannot be read needs fetching. The running executable is told by its
// identity (isOwnExecutable).
void ReadSetupList(const std::wstring& version, const std::wstring& folder, const RefreshServers& servers,
                   CUpdateList& list);

// Both steps for the installation in folder. Throws what they throw.
std::unique_ptr<CUpdateList> CreateUpdateList(const std::wstring& folder, const RefreshServers& servers);
// The same for TovaloRefresh's own folder and the configured servers.
std::unique_ptr<CUpdateList> CreateUpdateList();
