/*
 * Loads the PC software's setup list in two requests. QuerySetupVersion posts the version query
 * and takes main_ver from the reply. FetchSetupList then gets that release's list and reads it
 * through DecodeSetupList, which caps the size, decodes UTF-8 and hands the text to the shared
 * reader. Every request carries the servers' time limit and cancel.
 */
#include "protocol/setup_list_loader.h"

#include "common/encoding.h"
#include "common/errors.h"
#include "net/http_requestor.h"
#include "protocol/version_reply.h"

namespace {
constexpr wchar_t kSetupId[] = L"gyobzcu2";
constexpr wchar_t kSetupKind[] = L"TOVALOJP";

// post selects POST for the version query and GET for the list; any false return from Request
// becomes the no-connection exception.
std::vector<char> Fetch(const std::wstring& url, bool post, const UpdateServers& servers)
{
    CHttpRequestor requestor(servers.timeLimitMs, post);
    requestor.SetCancel(servers.cancel);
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

// With equal caps, a list read from a file is held to the same limit as one the requestor would
// accept from the server.
static_assert(kMaxSetupListBytes == CHttpRequestor::kMaxReplyBytes,
              "one cap for a list read from the server or a file");

std::optional<std::vector<SetupListEntry>> DecodeSetupList(const std::vector<char>& bytes, std::wstring& reason)
{
    if (bytes.size() > kMaxSetupListBytes) {
        // 8 * 1024 * 1024 >> 20 gives 8, so the reason reads "8 MiB".
        reason = L"larger than the " + std::to_wstring(kMaxSetupListBytes >> 20) + L" MiB a setup list may have";
        return std::nullopt;
    }
    return ReadSetupListText(DecodeUtf8(bytes), reason);
}

std::wstring QuerySetupVersion(const UpdateServers& servers)
{
    const std::wstring url = VersionQueryUrl(servers.versionServer, kSetupId, kSetupKind);
    std::wstring version = ReadSetupVersionReply(DecodeUtf8(Fetch(url, true, servers)));
    if (version.empty())
        throw CRuntimeException(IDS_LIVEUPDATE_NO_VERSION);
    return version;
}

std::vector<SetupListEntry> FetchSetupList(const std::wstring& version, const UpdateServers& servers)
{
    const std::vector<char> bytes =
        Fetch(servers.setupListServer + L"/JP/" + version + L"/VelorSetup.txt", false, servers);
    std::wstring reason;
    std::optional<std::vector<SetupListEntry>> entries = DecodeSetupList(bytes, reason);
    // The reason is dropped, so a malformed list surfaces only as the no-version text, like an
    // empty main_ver.
    if (!entries)
        throw CRuntimeException(IDS_LIVEUPDATE_NO_VERSION);
    return std::move(*entries);
}

std::wstring ReleaseFileUrl(const UpdateServers& servers, const std::wstring& version, const std::wstring& fileName)
{
    // fileName is appended as given, without encoding: version 1.2 and App.exe give
    // releaseServer/JP/1.2/App.exe.
    return servers.releaseServer + L"/JP/" + version + L"/" + fileName;
}
