/*
 * Decides from registry data whether a removable volume is the device. With a Windows major
 * version above 5, the drive's SYSTEM\MountedDevices text must hold the vendor marker after its
 * first character. Otherwise, the prefix between "RemovableMedia#" and "&RM" must equal the
 * ParentIdPrefix of an instance under a USBSTOR device key whose name holds the marker.
 * DetectDevices applies this to each removable volume, and IsDeviceDrive applies it to one drive
 * root.
 */
#include "device/detection.h"

#include "common/handles.h"
#include "common/registry.h"
#include "common/strings.h"
#include "device/device_platform.h"
#include "device/volume.h"

namespace {

constexpr wchar_t kIdentityMarker[] = L"Ven_KX";
constexpr wchar_t kUsbStorageKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\USBSTOR";
constexpr wchar_t kRemovableMedia[] = L"RemovableMedia#";
constexpr DWORD kLastXpMajorVersion = 5;

// Opens HKLM\path into key; false when it cannot be opened.
bool OpenLocalMachineKey(const std::wstring& path, REGSAM access, CRegistryKey& key)
{
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, key.Receive()) == ERROR_SUCCESS;
}

bool IsVistaOrLater() { return DevicePlatform().WindowsMajorVersion() > kLastXpMajorVersion; }

// The marker counts only past the very first character.
bool HasIdentityMarker(const std::wstring& text)
{
    size_t position = text.find(kIdentityMarker);
    // A match at position 0 is refused, so text that starts with the marker does not count.
    return position != std::wstring::npos && position != 0;
}

// XP's storage path: the prefix between "RemovableMedia#" and the following "&RM".
bool RemovableMediaPrefix(const std::wstring& text, std::wstring& prefix)
{
    size_t start = text.find(kRemovableMedia);
    if (start == std::wstring::npos)
        return false;
    // &RM is sought from the marker on, so an earlier one cannot end the prefix; "x
    // RemovableMedia#7&1a&0&RM" gives "7&1a&0".
    size_t end = text.find(L"&RM", start);
    if (end == std::wstring::npos)
        return false;
    start += std::char_traits<wchar_t>::length(kRemovableMedia);
    prefix = text.substr(start, end - start);
    return true;
}

// The USB storage identity of a removable volume, or "" when it is no Tovalo.
std::wstring DeviceIdentity(const std::wstring& rootPath, bool vistaOrLater)
{
    std::wstring text = MountedDevicesText(rootPath);
    if (vistaOrLater)
        return HasIdentityMarker(text) ? text : std::wstring();
    std::wstring prefix, deviceKeyName;
    if (RemovableMediaPrefix(text, prefix) && FindUsbStorageDevice(prefix, deviceKeyName))
        return deviceKeyName;
    return {};
}

}  // namespace

std::wstring MountedDevicesText(const std::wstring& drivePath)
{
    // The first two characters give the drive letter and colon: "E:\" reads the value
    // "\DosDevices\E:".
    std::wstring valueName = L"\\DosDevices\\" + drivePath.substr(0, 2);
    return ReadRegistryString(L"SYSTEM\\MountedDevices", valueName, L"");
}

UINT CountSubKeys(const std::wstring& keyPath)
{
    CRegistryKey key;
    DWORD count = 0;
    if (!OpenLocalMachineKey(keyPath, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, key) ||
        RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return 0;
    return count;
}

BOOL EnumSubKey(const std::wstring& keyPath, UINT index, std::wstring& name)
{
    CRegistryKey key;
    if (!OpenLocalMachineKey(keyPath, KEY_ENUMERATE_SUB_KEYS, key))
        return FALSE;
    // A sub-key name longer than 255 characters makes RegEnumKeyExW fail, and that index reads as
    // unreadable.
    wchar_t buffer[256] = {};
    DWORD chars = 256;
    if (RegEnumKeyExW(key.Get(), index, buffer, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return FALSE;
    // chars comes back as the name's length without the terminator.
    name.assign(buffer, chars);
    return TRUE;
}

BOOL FindUsbStorageDevice(const std::wstring& prefix, std::wstring& deviceKeyName)
{
    // Two levels are walked: first device keys whose name holds the marker anywhere, then each of
    // their instances, stopping at the first ParentIdPrefix equal to prefix.
    UINT deviceCount = CountSubKeys(kUsbStorageKey);
    for (UINT device = 0; device < deviceCount; ++device) {
        std::wstring deviceName;
        if (!EnumSubKey(kUsbStorageKey, device, deviceName) || deviceName.find(kIdentityMarker) == std::wstring::npos)
            continue;
        std::wstring deviceKey = FormatText(L"%s\\%s", kUsbStorageKey, deviceName.c_str());
        UINT instanceCount = CountSubKeys(deviceKey);
        for (UINT instance = 0; instance < instanceCount; ++instance) {
            std::wstring instanceName;
            if (!EnumSubKey(deviceKey, instance, instanceName))
                continue;
            std::wstring instanceKey = FormatText(L"%s\\%s", deviceKey.c_str(), instanceName.c_str());
            // A missing ParentIdPrefix reads as empty, so it matches only an empty prefix.
            if (ReadRegistryString(instanceKey, L"ParentIdPrefix", L"") == prefix) {
                deviceKeyName = deviceName;
                return TRUE;
            }
        }
    }
    return FALSE;
}

std::vector<std::unique_ptr<CTovaloDisk>> DetectDevices()
{
    std::vector<CVolume> volumes;
    CVolume::ListRemovableVolumes(volumes);
    bool vistaOrLater = IsVistaOrLater();

    std::vector<std::unique_ptr<CTovaloDisk>> devices;
    for (const CVolume& volume : volumes) {
        std::wstring identity = DeviceIdentity(volume.GetRootPath(), vistaOrLater);
        // Volumes without an identity are left out.
        if (!identity.empty())
            devices.push_back(std::make_unique<CTovaloDisk>(volume.GetRootPath(), identity));
    }
    return devices;
}

BOOL IsDeviceDrive(const std::wstring& drivePath)
{
    // Anything but a removable drive is refused before any registry read.
    if (DevicePlatform().DriveType(drivePath) != DRIVE_REMOVABLE)
        return FALSE;
    std::wstring text = MountedDevicesText(drivePath);
    if (IsVistaOrLater())
        return HasIdentityMarker(text);

    std::wstring prefix, deviceKeyName;
    if (!RemovableMediaPrefix(text, prefix))
        return FALSE;
    // On XP, a drive with a prefix passes by a USBSTOR match or by the marker in its text; one
    // without a prefix fails.
    return FindUsbStorageDevice(prefix, deviceKeyName) || HasIdentityMarker(text);
}
