#pragma once
// The files of a real device drive, for the update check.
#include "check/package_selection.h"

class CDeviceFiles : public IDeviceFiles {
public:
    // stopRequested (may be empty) is asked while a digest reads: a stop ends it with "".
    explicit CDeviceFiles(std::function<bool()> stopRequested = {}) : m_stopRequested(std::move(stopRequested)) {}

    int64_t FileSize(const std::wstring& devicePath) override;
    std::wstring FileDigest(const std::wstring& devicePath) override;

private:
    std::function<bool()> m_stopRequested;
};
