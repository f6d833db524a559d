#pragma once
// The files of a real device drive, for the update check.
#include "check/package_selection.h"

class CDeviceFiles : public IDeviceFiles {
public:
    int64_t FileSize(const std::wstring& devicePath) override;
    std::wstring FileDigest(const std::wstring& devicePath) override;
};
