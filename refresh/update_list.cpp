/*
 * Builds the update list in two passes over the fetched setup list. The first pass refuses the
 * whole list for an entry whose name is not its file's own, that reaches a file already listed,
 * that names the running executable by another name, or that is a folder. The second pass keeps
 * only the entries whose local digest or length differs.
 */
#include "refresh/update_list.h"

#include <set>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/md5.h"
#include "refresh/file_replacement.h"
#include "refresh/installed_file.h"

void ReadSetupList(const std::wstring& version, const std::wstring& folder, const UpdateServers& servers,
                   CUpdateList& list)
{
    std::vector<SetupListEntry> entries = FetchSetupList(version, servers);
    const OwnExecutable ownExecutable = FindOwnExecutable();
    std::set<FileIdentity> listed;
    std::vector<bool> own;
    for (const SetupListEntry& entry : entries) {
        const std::wstring localPath = folder + entry.fileName;
        const std::optional<FileIdentity> identity = IdentityOf(localPath);
        const DWORD attributes = GetFileAttributesW(localPath.c_str());
        // Compared by identity, so the running program is found under any letter case of its name;
        // a target that does not exist has no identity and is never own.
        const bool isOwn = identity && identity == ownExecutable.identity;
        const std::wstring baseName = entry.fileName.substr(entry.fileName.find_last_of(L"\\/") + 1);
        // Another name of a file (a short name, a link) or of one listed already, the running
        // program under a name of another, or a folder: replacing it would put a file under a
        // name nothing starts, or break another file.
        if (!NameIsItsOwn(folder, entry.fileName) || (identity && !listed.insert(*identity).second) ||
            (isOwn && !IsSamePath(baseName, ownExecutable.fileName)) ||
            (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0))
            throw CRuntimeException(IDS_LIVEUPDATE_NO_VERSION);
        own.push_back(isOwn);
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        SetupListEntry& entry = entries[i];
        const std::wstring localPath = folder + entry.fileName;
        // Digest and length must both match for a file to be skipped; own[i] lines up with
        // entries[i] because the first pass pushes one flag per entry.
        const bool same = CMd5Digest::FileDigest(localPath) == entry.md5 &&
                          static_cast<int64_t>(GetFileLength(localPath)) == entry.size;
        if (same)
            continue;
        std::wstring url = ReleaseFileUrl(servers, version, entry.fileName);
        list.files.push_back({entry.fileName, entry.md5, localPath, localPath + kPendingSuffix, std::move(url),
                              entry.size, localPath + kPartialSuffix, own[i]});
    }
}

std::unique_ptr<CUpdateList> CreateUpdateList(const std::wstring& folder, const UpdateServers& servers)
{
    auto list = std::make_unique<CUpdateList>();
    list->setupVersion = QuerySetupVersion(servers);
    ReadSetupList(list->setupVersion, folder, servers, *list);
    return list;
}
