/*
 * Lists every detected Tovalo, either as one JSON object holding a "devices" array or as a text
 * block per device with its owner name and details.
 */
#include <windows.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/device_name.h"
#include "cli/json_output.h"
#include "device/detection.h"
#include "engine/unit_tag.h"

int RunDevicesCommand(const CommandLine& line)
{
    std::vector<std::unique_ptr<CTovaloDisk>> devices = DetectDevices();
    if (line.Has(L"json")) {
        // An empty array when nothing is detected, so JSON output has no separate message for that
        // case.
        nlohmann::json list = nlohmann::json::array();
        for (const auto& device : devices) {
            // Besides the raw details each entry carries the owner name and unit tag as the text
            // form shows them.
            list.push_back({
                {"rootPath", ToUtf8(device->GetRootPath())},
                {"identity", ToUtf8(device->GetDeviceId())},
                {"modelCode", ToUtf8(device->GetModelCode())},
                {"modelName", ToUtf8(device->GetModelName())},
                {"firmwareCode", ToUtf8(device->GetFirmwareCode())},
                {"displayName", ToUtf8(device->GetDisplayName())},
                {"name", ToUtf8(OwnerDeviceName(*device))},
                {"unitTag", ToUtf8(UnitTag(*device))},
            });
        }
        WriteJson({{"devices", list}});
        return EXIT_OK;
    }
    // The text form alone says that nothing is connected; the status stays EXIT_OK either way.
    if (devices.empty()) {
        WriteOut(L"No Tovalo is connected.\n");
        return EXIT_OK;
    }
    for (const auto& device : devices) {
        WriteOut(OwnerDeviceName(*device) + L"\n");
        WriteOut(L"  root path:     " + device->GetRootPath() + L"\n");
        WriteOut(L"  model code:    " + device->GetModelCode() + L"\n");
        WriteOut(L"  model name:    " + device->GetModelName() + L"\n");
        WriteOut(L"  firmware code: " + device->GetFirmwareCode() + L"\n");
        WriteOut(L"  unit tag:      " + UnitTag(*device) + L"\n");
        WriteOut(L"  identity:      " + device->GetDeviceId() + L"\n");
    }
    return EXIT_OK;
}
