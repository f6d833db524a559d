#pragma once
// Which packages of a model's release a device lacks or holds in an outdated form.
// Shared by TovaloHub's update check and tovalo.exe. Portable: no Windows API.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/model_information.h"

// What the selection needs to know about the files on the device.
class IDeviceFiles {
public:
    virtual ~IDeviceFiles() = default;
    // Length of the file at the device path; 0 when it cannot be opened.
    virtual int64_t FileSize(const std::wstring& devicePath) = 0;
    // MD5 as 32 lower-case hex digits; "" when the file cannot be opened.
    virtual std::wstring FileDigest(const std::wstring& devicePath) = 0;
};

struct PackageSelection {
    std::vector<CPackageInfo> packages;  // in selection order
    bool completed = false;              // false: stopped on request
};

// Runs the three passes (software, database master, database). stopRequested is polled after each
// package of the second and third passes; it may be empty. Each device file is digested at most
// once, the size compared first.
PackageSelection SelectPackagesToUpdate(const CModelInformation& model, const std::wstring& rootPath,
                                        const std::wstring& deviceFirmwareCode, IDeviceFiles& files,
                                        const std::function<bool()>& stopRequested = {});
