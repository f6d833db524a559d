#include "refresh/update_list.h"

#include <set>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/md5.h"
#include "common/folder_utils.h"
#include "settings/server_settings.h"
#include "net/http_requestor.h"
#include "protocol/version_reply.h"
#include "refresh/file_replacement.h"
#include "refresh/installed_file.h"
#include "selfupdate/process.h"

namespace {
constexpr wchar_t kSetupId[] = L"gyobzcu2";
constexpr wchar_t kSetupKind[] = L"TOVALOJP";

std::vector<char> Fetch(const std::wstring& url, bool post, DWORD timeLimitMs)
{
    CHttpRequestor requestor(timeLimitMs, post);
    std::vector<char> body;
    if (!requestor.Request(url, body))
        throw CRuntimeException(IDS_LIVEUPDATE_NO_CONNECTION);
    return body;
}

std::wstring DecodeUtf8(const std::vector<char>& bytes)
{
    std::wstring text;
    CUTF8Encoding().Decode(bytes.data(), bytes.size(), text);
    return text;
}
}  // namespace

static_assert(kMaxSetupListBytes == CHttpRequestor::kMaxReplyBytes, "one cap for a list read from the server or a file");

std::optional<std::vector<SetupListEntry>> DecodeSetupList(const std::vector<char>& bytes, std::wstring& reason)
{
    if (bytes.size() > kMaxSetupListBytes) {
        reason = L"larger than the " + std::to_wstring(kMaxSetupListBytes >> 20) + L" MiB a setup list may have";
        return std::nullopt;
    }
    return ReadSetupListText(DecodeUtf8(bytes), reason);
}

RefreshServers ConfiguredRefreshServers()
{
    return {VersionServerBase(), SetupListServerBase(), ReleaseServerBase(), CHttpRequestor::kTimeLimitMs};
}

std::wstring QuerySetupVersion(const RefreshServers& servers)
{
    const std::wstring url = VersionQueryUrl(servers.versionServer, kSetupId, kSetupKind);
    std::wstring version = ReadSetupVersionReply(DecodeUtf8(Fetch(url, true, servers.timeLimitMs)));
    if (version.empty())
        throw CRuntimeException(IDS_LIVEUPDATE_NO_VERSION);
    return version;
}

void ReadSetupList(const std::wstring& version, const std::wstring& folder, const RefreshServers& servers,
                   CUpdateList& list)
{
    const std::vector<char> bytes =
        Fetch(servers.setupListServer + L"/JP/" + version + L"/VelorSetup.txt", false, servers.timeLimitMs);
    std::wstring reason;
    auto entries = DecodeSetupList(bytes, reason);
    if (!entries)
        throw CRuntimeException(IDS_LIVEUPDATE_NO_VERSION);
    const OwnExecutable ownExecutable = FindOwnExecutable();
    std::set<FileIdentity> listed;
    std::vector<bool> own;
    for (const SetupListEntry& entry : *entries) {
        const std::wstring localPath = folder + entry.fileName;
        const std::optional<FileIdentity> identity = IdentityOf(localPath);
        const DWORD attributes = GetFileAttributesW(localPath.c_str());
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
    for (size_t i = 0; i < entries->size(); ++i) {
        SetupListEntry& entry = (*entries)[i];
        const std::wstring localPath = folder + entry.fileName;
        const bool same = CMd5Digest::FileDigest(localPath) == entry.md5 &&
                          static_cast<int64_t>(GetFileLength(localPath)) == entry.size;
        if (same)
            continue;
        std::wstring url = servers.releaseServer + L"/JP/" + version + L"/" + entry.fileName;
        list.files.push_back({entry.fileName, entry.md5, localPath, localPath + kPendingSuffix, std::move(url), entry.size,
                              localPath + kPartialSuffix, own[i]});
    }
}

std::unique_ptr<CUpdateList> CreateUpdateList(const std::wstring& folder, const RefreshServers& servers)
{
    auto list = std::make_unique<CUpdateList>();
    list->setupVersion = QuerySetupVersion(servers);
    ReadSetupList(list->setupVersion, folder, servers, *list);
    return list;
}

std::unique_ptr<CUpdateList> CreateUpdateList()
{
    return CreateUpdateList(GetModuleFolder(), ConfiguredRefreshServers());
}
