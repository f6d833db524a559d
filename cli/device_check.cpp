#include "cli/device_check.h"

#include <cwctype>

#include "check/device_files.h"
#include "check/package_selection.h"
#include "common/errors.h"
#include "device/detection.h"
#include "engine/unfinished_run.h"
#include "protocol/model_loader.h"

namespace {
std::wstring DriveLetterOf(const std::wstring& path)
{
    return path.empty() ? L"" : std::wstring(1, static_cast<wchar_t>(std::towupper(path[0])));
}

std::unique_ptr<CTovaloDisk> FindDevice(const std::wstring& drive)
{
    std::vector<std::unique_ptr<CTovaloDisk>> devices = DetectDevices();
    for (auto& device : devices) {
        if (drive.empty() || DriveLetterOf(device->GetRootPath()) == DriveLetterOf(drive))
            return std::move(device);
    }
    if (drive.empty())
        throw CRuntimeException(std::wstring(L"No Tovalo is connected."));
    throw CRuntimeException(L"There is no Tovalo on drive " + drive + L".");
}
}  // namespace

DeviceCheck CheckDevice(const std::wstring& drive)
{
    DeviceCheck check;
    check.device = FindDevice(drive);
    // TovaloHub sends an empty caller identity; so do we.
    check.model = LoadModelInformation(L"", check.device->GetModelCode());
    check.unfinishedRun = HasUnfinishedRun(check.device->GetDeviceId());
    if (check.unfinishedRun) {
        check.packages = check.model->packages;
        return check;
    }
    CDeviceFiles files;
    check.packages = SelectPackagesToUpdate(*check.model, check.device->GetRootPath(),
                                            check.device->GetFirmwareCode(), files)
                         .packages;
    return check;
}
