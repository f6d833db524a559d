/*
 * Provides TovaloHub's version query as three overloads that funnel into one. The last builds the
 * URL, posts it, decodes the reply as UTF-8 and lets ReadVersionReply fill info or name the
 * refusal.
 */
#include "protocol/version_query.h"

#include <vector>

#include "common/encoding.h"
#include "net/http_requestor.h"
#include "protocol/protocol_exception.h"
#include "protocol/version_reply.h"

void QueryVersion(CModelInformation& info, const std::wstring& identity, const std::wstring& modelCode)
{
    QueryVersion(info, identity, modelCode, ConfiguredUpdateServers());
}

void QueryVersion(CModelInformation& info, const std::wstring& identity, const std::wstring& modelCode,
                  const UpdateServers& servers)
{
    std::vector<char> reply;
    QueryVersion(info, identity, modelCode, servers, reply);
}

void QueryVersion(CModelInformation& info, const std::wstring& identity, const std::wstring& modelCode,
                  const UpdateServers& servers, std::vector<char>& reply)
{
    const std::wstring url = VersionQueryUrl(servers.versionServer, identity, modelCode);
    CHttpRequestor requestor(servers.timeLimitMs, true);
    requestor.SetCancel(servers.cancel);
    // Cleared first so bytes left from an earlier use of the buffer never mix with this reply.
    reply.clear();
    if (!requestor.Request(url, reply))
        throw ConnectionFailure(url);
    std::wstring text;
    CUTF8Encoding().Decode(reply.data(), reply.size(), text);
    // info changes only when no error comes back; a refusal becomes the exception ToAppException
    // builds.
    if (auto error = ReadVersionReply(url, text, info))
        throw ToAppException(*error);
}
