#pragma once
// Finding Tovalo devices among the PC's drives by the USB storage identity Windows records in
// the registry (HKLM, read only). Vista and later read SYSTEM\MountedDevices; XP and older match
// the drive's ParentIdPrefix against the instances under SYSTEM\CurrentControlSet\Enum\USBSTOR.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "device/update_target.h"

// One device per removable volume that is a Tovalo, in drive-letter order.
std::vector<std::unique_ptr<CTovaloDisk>> DetectDevices();

// Whether the drive (for example "E:\") is a Tovalo; no size test.
BOOL IsDeviceDrive(const std::wstring& drivePath);

// Whether a Tovalo instance under USBSTOR has this ParentIdPrefix (case matters); deviceKeyName
// receives the name of its device key.
BOOL FindUsbStorageDevice(const std::wstring& prefix, std::wstring& deviceKeyName);

// Number of sub-keys of a key below HKLM; 0 when it cannot be opened or queried.
UINT CountSubKeys(const std::wstring& keyPath);

// Name of the sub-key at index; FALSE past the end or when the key cannot be read.
BOOL EnumSubKey(const std::wstring& keyPath, UINT index, std::wstring& name);

// The drive's SYSTEM\MountedDevices data as text ("" when there is none).
std::wstring MountedDevicesText(const std::wstring& drivePath);
