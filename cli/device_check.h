#pragma once
// The check shared by "tovalo check" and "tovalo update": the device, its model's release and
// the packages the device needs.
#include <memory>
#include <string>
#include <vector>

#include "device/update_target.h"
#include "protocol/model_information.h"

struct DeviceCheck {
    std::unique_ptr<CTovaloDisk> device;
    std::unique_ptr<CModelInformation> model;
    std::vector<CPackageInfo> packages;  // to update, in selection order
};

// The device on drive (for example "E:" or "E:\"), or the first detected one when drive is empty.
// Throws CRuntimeException when there is no such device, and the errors of the version query and
// the model information file.
DeviceCheck CheckDevice(const std::wstring& drive);
