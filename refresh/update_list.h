#pragma once
// Which program files of the installation differ from the current PC software release: the
// release's setup list (protocol/setup_list_loader.h) compared file by file with the local copies.
// Runs on the caller's thread, which waits for each request.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/handles.h"
#include "common/string_ids.h"  // IDS_LIVEUPDATE_: the texts of TovaloRefresh's failures
#include "protocol/setup_list_loader.h"
#include "protocol/update_servers.h"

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
    // The arrived copy opened against writers (reading and renaming stay open to others) from its
    // check (refresh/download_check.h) until the replace step has put it in place; empty before.
    std::shared_ptr<CHandle> checkedCopy;
};

class CUpdateList {
public:
    std::wstring setupVersion;          // main_ver of the version reply
    std::vector<CSetupFileInfo> files;  // in setup list order
};

// Fills list.files with the files of the setup list of version whose local copy in folder
// (ending in "\") differs in digest or length. Throws CRuntimeException: 40000 when the request
// fails, 40001 when the list is malformed or names what it must not replace: a file under another
// of its names (a short name, a link), one file twice, or a folder (refresh/installed_file.h).
// A local file that cannot be read needs fetching. The running executable is told by its
// identity (isOwnExecutable).
void ReadSetupList(const std::wstring& version, const std::wstring& folder, const UpdateServers& servers,
                   CUpdateList& list);

// Both steps for the installation in folder. Throws what they throw.
std::unique_ptr<CUpdateList> CreateUpdateList(const std::wstring& folder, const UpdateServers& servers);
