/*
 * Finds the Tovalo to work on and works out which packages it needs. CheckDevice loads the model's
 * release from the configured servers and hands it to CheckDeviceAgainst, which either marks every
 * package due after an unfinished run or compares the device's files with the release. A stop is
 * checked before the request, after a failed request and around the comparison, and always
 * surfaces as CAbortException.
 */
#include "cli/device_check.h"

#include <cwctype>

#include "check/device_files.h"
#include "check/package_selection.h"
#include "common/errors.h"
#include "device/detection.h"
#include "engine/unfinished_run.h"
#include "protocol/model_loader.h"

std::unique_ptr<CTovaloDisk> FindDevice(wchar_t driveLetter)
{
    std::vector<std::unique_ptr<CTovaloDisk>> devices = DetectDevices();
    for (auto& device : devices) {
        const std::wstring& root = device->GetRootPath();
        // Only the root's first letter is upper-cased, so driveLetter must come upper case ("E"
        // matches "e:\"); 0 takes the first device detected.
        if (driveLetter == 0 || (!root.empty() && static_cast<wchar_t>(std::towupper(root[0])) == driveLetter))
            return std::move(device);
    }
    if (driveLetter == 0)
        throw CRuntimeException(std::wstring(L"No Tovalo is connected."));
    throw CRuntimeException(L"There is no Tovalo on drive " + std::wstring(1, driveLetter) + L":.");
}

DeviceCheck CheckDevice(std::unique_ptr<CTovaloDisk> device, const std::function<bool()>& stopRequested,
                        CRequestCancel* requestCancel)
{
    if (stopRequested())
        throw CAbortException();
    UpdateServers servers = ConfiguredUpdateServers();
    // Lets a stop end a request in flight instead of waiting for it.
    servers.cancel = requestCancel;
    std::unique_ptr<CModelInformation> model;
    try {
        // TovaloHub sends an empty caller identity; so do we.
        model = LoadModelInformation(L"", device->GetModelCode(), servers);
    } catch (const CException&) {
        // A request cut off by the stop fails like an unreachable server: it is the stop.
        if (stopRequested())
            throw CAbortException();
        throw;
    }
    return CheckDeviceAgainst(std::move(device), std::move(model), stopRequested);
}

DeviceCheck CheckDeviceAgainst(std::unique_ptr<CTovaloDisk> device, std::unique_ptr<CModelInformation> model,
                               const std::function<bool()>& stopRequested)
{
    DeviceCheck check;
    check.device = std::move(device);
    check.model = std::move(model);
    check.unfinishedRun = HasUnfinishedRun(*check.device);
    // After an unfinished run the device's files are not compared at all: every package of the
    // release is due.
    if (check.unfinishedRun) {
        check.packages = check.model->packages;
        return check;
    }
    if (stopRequested())
        throw CAbortException();
    CDeviceFiles files(stopRequested);
    PackageSelection selection = SelectPackagesToUpdate(*check.model, check.device->GetRootPath(),
                                                        check.device->GetFirmwareCode(), files, stopRequested);
    // A selection cut short is taken as the stop that cut it.
    if (!selection.completed)
        throw CAbortException();
    check.packages = std::move(selection.packages);
    return check;
}
