/*
 * Builds the version query URL and reads the server's space-separated key=value replies into a
 * map. ReadSetupVersionReply takes main_ver untrimmed. ReadVersionReply checks upgrade, takes a
 * refusal's text from the raw reply and requires both versions before writing them into info.
 */
#include "protocol/version_reply.h"

#include "common/string_ids.h"
#include "net/percent_encoding.h"
#include "protocol/text_fields.h"

namespace {
constexpr int kRefused = IDS_ERR_REFUSED;

std::wstring ValueOf(const VersionReplyMap& map, const std::wstring& key)
{
    auto found = map.find(key);
    // A missing key and an empty value both come back as empty text.
    return found == map.end() ? std::wstring() : found->second;
}
}  // namespace

std::wstring VersionQueryUrl(const std::wstring& versionServerBase, const std::wstring& id, const std::wstring& tkind)
{
    return versionServerBase + L"/golf/golf.do?method=golfversion&id=" + PercentEncode(id) + L"&tkind=" +
           PercentEncode(tkind);
}

VersionReplyMap ParseVersionReply(const std::wstring& reply, bool trimPairs)
{
    VersionReplyMap map;
    size_t position = 0;
    for (;;) {
        // Only the plain space separates tokens; a tab inside a token is trimmed away instead.
        position = reply.find_first_not_of(L' ', position);
        if (position == std::wstring::npos)
            break;
        size_t end = reply.find(L' ', position);
        std::wstring token = TrimWhiteSpace(reply.substr(position, end - position));
        // A token of only other white space, such as a lone tab between spaces, ends parsing, and
        // later pairs are lost.
        if (token.empty())
            break;
        // Cut at the first "=", so "a=b=c" maps a to "b=c".
        size_t equals = token.find(L'=');
        if (equals != std::wstring::npos) {
            std::wstring key = token.substr(0, equals);
            std::wstring value = token.substr(equals + 1);
            map[trimPairs ? TrimWhiteSpace(key) : key] = trimPairs ? TrimWhiteSpace(value) : value;
        }
        if (end == std::wstring::npos)
            break;
        position = end;
    }
    return map;
}

std::wstring ReadSetupVersionReply(const std::wstring& reply)
{
    return ValueOf(ParseVersionReply(reply, false), L"main_ver");
}

std::optional<ProtocolError> ReadVersionReply(const std::wstring& queryUrl, const std::wstring& reply,
                                              CModelInformation& info)
{
    VersionReplyMap map = ParseVersionReply(reply);
    const std::wstring unexpected = queryUrl + L" : " + reply;
    // Anything but exactly "1", a missing key included, counts as a refusal.
    if (ValueOf(map, L"upgrade") != L"1") {
        // Searched in the raw reply, so the text keeps its spaces to the end: "upgrade=0 upmsg=try
        // later" gives "try later".
        size_t upmsg = reply.find(L"upmsg=");
        if (upmsg == std::wstring::npos)
            return ProtocolError{kRefused, 0, unexpected, L""};
        std::wstring refusal = reply.substr(upmsg + 6);
        // An empty refusal text would show an empty message box: the table's text stands in.
        if (TrimWhiteSpace(refusal).empty())
            return ProtocolError{kRefused, 0, unexpected, L""};
        return ProtocolError{kRefused, 0, refusal, refusal};
    }
    std::wstring mainVersion = ValueOf(map, L"main_ver");
    std::wstring subVersion = ValueOf(map, L"sub_ver");
    // Both are checked before either is written, so a refusal leaves info untouched.
    if (mainVersion.empty() || subVersion.empty())
        return ProtocolError{kRefused, 0, unexpected, L""};
    info.mainVersion = mainVersion;
    info.subVersion = subVersion;
    return std::nullopt;
}
