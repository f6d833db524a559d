/*
 * Loads a model's information in two steps: the version query, then the model information file it
 * points to. The file is fetched over HTTP with the servers' time limit and cancel, then decoded
 * and parsed into a copy. The copy is checked for packages sharing a device file before info is
 * replaced.
 */
#include "protocol/model_loader.h"

#include <unordered_map>

#include "common/encoding.h"
#include "net/http_requestor.h"
#include "protocol/file_name_case.h"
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
    // Must come before the fetch: the file's URL is made from info's mainVersion and subVersion,
    // which are empty in a new info.
    QueryVersion(*info, identity, modelCode, servers);
    FetchModelInformation(*info, servers);
    return info;
}

void FetchModelInformation(CModelInformation& info) { FetchModelInformation(info, ConfiguredUpdateServers()); }

void FetchModelInformation(CModelInformation& info, const UpdateServers& servers, std::vector<char>& bytes)
{
    const std::wstring url = ModelInformationUrl(servers.contentServer, info);
    CHttpRequestor requestor(servers.timeLimitMs, false);
    requestor.SetCancel(servers.cancel);
    // Emptied first so that the vector holds nothing but this reply.
    bytes.clear();
    if (!requestor.Request(url, bytes))
        throw ConnectionFailure(url);
    // bytes is passed by value, so the parse works on a copy and the caller keeps the server's
    // bytes.
    ParseModelInformationBytes(bytes, info);
}

void FetchModelInformation(CModelInformation& info, const UpdateServers& servers)
{
    const std::wstring url = ModelInformationUrl(servers.contentServer, info);
    CHttpRequestor requestor(servers.timeLimitMs, false);
    requestor.SetCancel(servers.cancel);
    std::vector<char> reply;
    if (!requestor.Request(url, reply))
        throw ConnectionFailure(url);
    // Moved in, so the reply is not copied.
    ParseModelInformationBytes(std::move(reply), info);
}

void ParseModelInformationBytes(std::vector<char> bytes, CModelInformation& info)
{
    std::vector<std::wstring> lines;
    {
        std::wstring text = DecodeAnsi(bytes.data(), bytes.size());
        // Swapping with an empty vector releases the storage, which clear would keep. The text is
        // destroyed at the end of this block, so both are gone before the packages are built.
        std::vector<char>().swap(bytes);
        lines = SplitAndTrim(text, L"\n");
    }
    ParseModelInformation(lines, info);
}

void ParseModelInformation(const std::vector<std::wstring>& lines, CModelInformation& info)
{
    // The copy keeps mainVersion, subVersion and modelCode for the URLs and lets a throw leave
    // info untouched.
    CModelInformation parsed = info;
    if (auto error = ReadModelInformation(lines, parsed))
        throw ToAppException(*error);
    if (auto error = FindSharedDeviceFile(parsed.packages))
        throw ToAppException(*error);
    info = std::move(parsed);
}

std::optional<ProtocolError> FindSharedDeviceFile(const std::vector<CPackageInfo>& packages)
{
    // Index of the first package of each device file, by its name as the file system compares it.
    std::unordered_map<std::wstring, size_t> first;
    first.reserve(packages.size());
    for (size_t i = 0; i < packages.size(); ++i) {
        // DeviceFileName drops empty components and unifies separators, and FileNameKey folds
        // case: "golf//a.db" and "GOLF\A.DB" both give the key "GOLF\A.DB".
        auto [found, added] = first.emplace(FileNameKey(DeviceFileName(packages[i])), i);
        if (added)
            continue;
        const CPackageInfo& earlier = packages[found->second];
        return ProtocolError{IDS_ERR_MALFORMED, 0,
                             std::wstring(L"二つのパッケージが同じファイルを指しています。 ") + earlier.directory +
                                 earlier.fileName + L" " + packages[i].directory + packages[i].fileName,
                             L""};
    }
    return std::nullopt;
}
