#pragma once
// The check shared by "tovalo check" and "tovalo update": the device, its model's release and
// the packages the device needs.
#include <memory>
#include <string>
#include <vector>

#include "device/update_target.h"
#include "protocol/model_information.h"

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

// The device on drive (for example "E:" or "E:\"), or the first detected one when drive is empty.
// Throws CRuntimeException when there is no such device, and the errors of the version query and
// the model information file.
DeviceCheck CheckDevice(const std::wstring& drive);
