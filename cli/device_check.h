#pragma once
// The check shared by "tovalo check" and "tovalo update": the device, its model's release and
// the packages the device needs.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/update_target.h"
#include "protocol/model_information.h"

class CRequestCancel;

inline constexpr wchar_t kUnfinishedRunText[] =
    L"The last update of this Tovalo did not finish: every package of the release is due again.\n";

struct DeviceCheck {
    std::unique_ptr<CTovaloDisk> device;
    std::unique_ptr<CModelInformation> model;
    std::vector<CPackageInfo> packages;  // to update, in selection order
    // An earlier run on this device began installing and did not end well: every package of the
    // release is due again (packages holds them all).
    bool unfinishedRun = false;
};

// The device on the drive with this letter ("E"), or the first detected one for 0. Throws
// CRuntimeException when there is no such device.
std::unique_ptr<CTovaloDisk> FindDevice(wchar_t driveLetter);

// Loads the release of the device's model and compares the device's files with it. stopRequested
// is asked before and after the release loads and between the packages of the comparison, and
// requestCancel (may be nullptr) ends a request in flight; a stop throws CAbortException. Throws
// the errors of the version query and the model information file.
DeviceCheck CheckDevice(std::unique_ptr<CTovaloDisk> device, const std::function<bool()>& stopRequested,
                        CRequestCancel* requestCancel = nullptr);
// The same against a release already at hand (an offline bundle's): no server is asked.
DeviceCheck CheckDeviceAgainst(std::unique_ptr<CTovaloDisk> device, std::unique_ptr<CModelInformation> model,
                               const std::function<bool()>& stopRequested);
