/*
 * Checks a model information file on disk with the parser used for server replies, then prints the
 * release it parsed or the error it hit. The file is read whole, up to
 * CHttpRequestor::kMaxReplyBytes. The main, sub and model values come from options, or from
 * placeholder texts, and are set on the model before parsing. Output is either a text summary or a
 * JSON document that carries "valid".
 */
#include <windows.h>

#include <algorithm>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/json_output.h"
#include "cli/json_stream.h"
#include "common/errors.h"
#include "common/handles.h"
#include "net/http_requestor.h"
#include "protocol/model_loader.h"

namespace {
std::vector<char> ReadWholeFile(const std::wstring& path)
{
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
    // A missing or locked file throws the system error from CreateFileW.
    if (!file.IsValid())
        throw CSystemException(GetLastError());
    std::vector<char> bytes;
    // Room for the whole file up front: grown by doubling, the buffer would peak near twice the cap.
    LARGE_INTEGER size{};
    // If the size cannot be read, nothing is reserved and reading still works. The reservation
    // stops at the cap plus one byte, since reading never keeps more than one chunk past the cap.
    if (GetFileSizeEx(file.Get(), &size) && size.QuadPart > 0)
        bytes.reserve(static_cast<size_t>(std::min<ULONGLONG>(size.QuadPart, CHttpRequestor::kMaxReplyBytes + 1)));
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr))
            throw CSystemException(GetLastError());
        // A successful read of zero bytes marks the end of the file.
        if (read == 0)
            return bytes;
        bytes.insert(bytes.end(), buffer, buffer + read);
        // TovaloHub never reads more of a server's reply.
        if (bytes.size() > CHttpRequestor::kMaxReplyBytes)
            throw CRuntimeException(L"The file is larger than the " +
                                    std::to_wstring(CHttpRequestor::kMaxReplyBytes >> 20) +
                                    L" MiB a model information file may be.");
    }
}

std::wstring OptionOr(const CommandLine& line, const wchar_t* name, const wchar_t* fallback)
{
    return line.Has(name) ? line.Option(name) : fallback;
}
}  // namespace

int RunLintModelInfoCommand(const CommandLine& line)
{
    const bool json = line.Has(L"json");
    CModelInformation model;
    model.mainVersion = OptionOr(line, L"main", L"MAIN");
    model.subVersion = OptionOr(line, L"sub", L"SUB");
    model.modelCode = OptionOr(line, L"model", L"MODEL");
    try {
        // Exactly as TovaloHub reads the file from the server.
        ParseModelInformationBytes(ReadWholeFile(line.positional[0]), model);
    } catch (const CException& e) {
        // The failure report is small, so it is written as one whole document.
        if (json) {
            WriteJson({{"valid", false}, {"error", ErrorJson(e)}});
        } else {
            WriteOut(L"invalid: " + e.ErrorMessage() + L"\n");
            // Text mode adds the code and detail of a CAppException. Everything goes to standard
            // output, because the lint result is the command's output.
            if (const auto* app = dynamic_cast<const CAppException*>(&e))
                WriteOut(L"  code " + std::to_wstring(app->GetErrorCode()) + L": " + app->m_strDetail + L"\n");
        }
        return EXIT_FAILED;
    }

    if (json) {
        // Streamed so that a release with many packages is never built as one JSON value. "valid"
        // is written after the packages, which makes it the last member.
        JsonStream document;
        document.Fields(ModelVersionsJson(model));
        document.Packages("packages", model.packages);
        document.Field("valid", true);
        document.Finish();
        return EXIT_OK;
    }
    WriteOut(L"valid\n");
    WriteOut(L"  firmwareVersion: " + model.firmwareVersion + L"\n");
    WriteOut(L"  databaseVersion: " + model.databaseVersion + L"\n");
    WriteOut(L"  domain:          " + model.domain + L"\n");
    WriteOut(L"  packages:        " + std::to_wstring(model.packages.size()) + L"\n");
    for (const CPackageInfo& p : model.packages) {
        // The directory and the file name are joined with no separator.
        WriteOut(L"    kind " + std::to_wstring(p.kind) + L" group " + std::to_wstring(p.group) + L"  " + p.directory +
                 p.fileName + L"  " + std::to_wstring(p.size) + L" bytes  md5 " + p.md5 + L"\n");
        WriteOut(L"      " + p.url + L"\n");
    }
    return EXIT_OK;
}
