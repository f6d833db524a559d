#include "protocol/model_loader.h"

#include "common/encoding.h"
#include "net/http_requestor.h"
#include "protocol/model_information_parser.h"
#include "protocol/protocol_exception.h"
#include "protocol/text_fields.h"
#include "protocol/version_query.h"

std::unique_ptr<CModelInformation> LoadModelInformation(const std::wstring& identity, const std::wstring& modelCode)
{
    return LoadModelInformation(identity, modelCode, ConfiguredUpdateServers());
}

std::unique_ptr<CModelInformation> LoadModelInformation(const std::wstring& identity, const std::wstring& modelCode,
                                                        const UpdateServers& servers)
{
    auto info = std::make_unique<CModelInformation>();
    info->modelCode = modelCode;
    QueryVersion(*info, identity, modelCode, servers);
    FetchModelInformation(*info, servers);
    return info;
}

void FetchModelInformation(CModelInformation& info) { FetchModelInformation(info, ConfiguredUpdateServers()); }

void FetchModelInformation(CModelInformation& info, const UpdateServers& servers)
{
    const std::wstring url = ModelInformationUrl(servers.contentServer, info);
    CHttpRequestor requestor(servers.timeLimitMs, false);
    std::vector<char> reply;
    if (!requestor.Request(url, reply))
        throw ConnectionFailure(url);
    ParseModelInformationBytes(std::move(reply), info);
}

void ParseModelInformationBytes(std::vector<char> bytes, CModelInformation& info)
{
    std::vector<std::wstring> lines;
    {
        std::wstring text = DecodeAnsi(bytes.data(), bytes.size());
        std::vector<char>().swap(bytes);
        lines = SplitAndTrim(text, L"\n");
    }
    ParseModelInformation(lines, info);
}

void ParseModelInformation(const std::vector<std::wstring>& lines, CModelInformation& info)
{
    if (auto error = ReadModelInformation(lines, info))
        throw ToAppException(*error);
}
