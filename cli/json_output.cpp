/*
 * Turns packages, model versions and errors into nlohmann::json objects and writes documents to
 * the console. ReportFailure and ReportStopped take their document by value and add an "error" or
 * "result" member to that copy. In JSON mode they then write it with WriteJson; otherwise they
 * write text to standard error. Each returns the exit status that the command then returns.
 */
#include "cli/json_output.h"

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/error_text.h"
#include "common/errors.h"
#include "common/support_log.h"

nlohmann::json PackageJson(const CPackageInfo& package)
{
    return {
        {"kind", package.kind},
        {"group", package.group},
        {"fileName", ToUtf8(package.fileName)},
        {"md5", ToUtf8(package.md5)},
        {"directory", ToUtf8(package.directory)},
        {"url", ToUtf8(package.url)},
        {"size", package.size},
    };
}

nlohmann::json ModelVersionsJson(const CModelInformation& model)
{
    return {
        {"mainVersion", ToUtf8(model.mainVersion)},
        {"subVersion", ToUtf8(model.subVersion)},
        {"modelCode", ToUtf8(model.modelCode)},
        {"firmwareVersion", ToUtf8(model.firmwareVersion)},
        {"databaseVersion", ToUtf8(model.databaseVersion)},
        {"domain", ToUtf8(model.domain)},
    };
}

nlohmann::json ErrorJson(const CException& error)
{
    nlohmann::json json = {{"message", ToUtf8(error.ErrorMessage())}};
    // Only a CAppException carries a code and detail; any other CException yields just its
    // message.
    if (const auto* app = dynamic_cast<const CAppException*>(&error)) {
        json["code"] = app->GetErrorCode();
        json["detail"] = ToUtf8(app->m_strDetail);
    }
    return json;
}

void WriteJson(const nlohmann::json& document)
{
    // dump(2) indents each level by two spaces.
    std::string text = document.dump(2) + "\n";
    // dump() gives UTF-8; hand it over as text so that a console shows it as Unicode.
    WriteOut(FromUtf8(text));
}

int ReportFailure(const CException& error, bool json, nlohmann::json document)
{
    // The failure goes to the support log in both output modes.
    SupportLogError(error);
    if (json) {
        document["error"] = ErrorJson(error);
        WriteJson(document);
    } else {
        WriteErr(ErrorText(error));
    }
    return EXIT_FAILED;
}

int ReportStopped(const std::wstring& text, bool json, nlohmann::json document)
{
    if (json) {
        document["result"] = "stopped";
        WriteJson(document);
    } else {
        WriteErr(text + L"\n");
    }
    return EXIT_STOPPED;
}
