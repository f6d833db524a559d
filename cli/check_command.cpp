#include <windows.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/device_check.h"
#include "cli/json_output.h"
#include "cli/run_texts.h"
#include "common/errors.h"
#include "framework/strings.h"

namespace {
// "v 1.2.3" from "123": the first, the second and the last character.
std::wstring SoftwareVersionText(const std::wstring& v)
{
    if (v.size() < 3)
        return v;
    return FormatText(L"v %s.%s.%s", v.substr(0, 1).c_str(), v.substr(1, 1).c_str(), v.substr(v.size() - 1).c_str());
}

// Characters 3-4, 5-6 and the last two, joined by ".".
std::wstring DatabaseVersionText(const std::wstring& v)
{
    if (v.size() < 6)
        return v;
    return v.substr(2, 2) + L"." + v.substr(4, 2) + L"." + v.substr(v.size() - 2);
}
}  // namespace

int RunCheckCommand(const CommandLine& line)
{
    const bool json = line.Has(L"json");
    DeviceCheck check;
    try {
        check = CheckDevice(line.positional.empty() ? L"" : line.positional[0]);
    } catch (const CException& e) {
        if (json)
            WriteJson({{"error", ErrorJson(e)}});
        else
            WriteErr(e.ErrorMessage() + L"\n");
        return EXIT_FAILED;
    }

    const std::wstring message = LoadResourceString(UpdateSummaryMessage(check.packages));
    if (json) {
        nlohmann::json packages = nlohmann::json::array();
        for (const auto& p : check.packages)
            packages.push_back(PackageJson(p));
        WriteJson({
            {"device",
             {{"rootPath", ToUtf8(check.device->GetRootPath())},
              {"modelCode", ToUtf8(check.device->GetModelCode())},
              {"modelName", ToUtf8(check.device->GetModelName())},
              {"firmwareCode", ToUtf8(check.device->GetFirmwareCode())}}},
            {"release", ModelJson(*check.model)},
            {"packages", packages},
            {"message", ToUtf8(message)},
        });
        return EXIT_OK;
    }

    const CModelInformation& model = *check.model;
    WriteOut(check.device->GetDisplayName() + L"\n");
    WriteOut(L"  software on the device: " + SoftwareVersionText(check.device->GetFirmwareCode()) + L"\n");
    WriteOut(L"  current software:       " + SoftwareVersionText(model.firmwareVersion) + L"\n");
    WriteOut(L"  current database:       " + DatabaseVersionText(model.databaseVersion) + L"\n\n");
    WriteOut(message + L"\n");
    for (const auto& p : check.packages) {
        WriteOut(std::wstring(p.kind == 0 ? L"  software  " : L"  database  ") + p.directory + p.fileName + L"  (" +
                 std::to_wstring(p.size) + L" bytes)\n");
    }
    return EXIT_OK;
}
