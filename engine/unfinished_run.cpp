#include "engine/unfinished_run.h"

#include <windows.h>

#include <cwchar>

#include "device/device_platform.h"
#include "device/update_target.h"
#include "settings/product_key.h"

namespace {

std::wstring RecordKey() { return std::wstring(kProductKey) + L"\\UnfinishedRuns"; }

// A unit's key without its volume serial: how earlier builds named every record, and how a volume
// whose serial cannot be read is named. Empty when key has no serial.
std::wstring IdentityPart(const std::wstring& key)
{
    const size_t bar = key.rfind(L'|');
    return bar == std::wstring::npos ? std::wstring() : key.substr(0, bar);
}

bool HasValue(const std::wstring& name)
{
    DWORD type = 0;
    return RegGetValueW(HKEY_CURRENT_USER, RecordKey().c_str(), name.c_str(), RRF_RT_ANY, &type, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

}  // namespace

std::wstring UnfinishedRunKey(const CTovaloDisk& device)
{
    std::wstring key = DeviceUnitId(device.GetDeviceId());
    DWORD serial = 0;
    if (DevicePlatform().VolumeSerial(device.GetRootPath(), serial)) {
        wchar_t text[16];
        swprintf(text, 16, L"|%08X", static_cast<unsigned>(serial));
        key += text;
    }
    return key;
}

bool HasUnfinishedRun(const CTovaloDisk& device) { return HasUnfinishedRun(UnfinishedRunKey(device)); }

bool HasUnfinishedRun(const std::wstring& key)
{
    // A record under the identity alone cannot tell units apart: it holds for every unit of it.
    const std::wstring identity = IdentityPart(key);
    return HasValue(key) || (!identity.empty() && HasValue(identity));
}

void RecordUnfinishedRun(const std::wstring& key)
{
    HKEY registryKey = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, RecordKey().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &registryKey,
                        nullptr) != ERROR_SUCCESS)
        return;
    // The time the run began installing, for whoever looks at the registry.
    SYSTEMTIME now;
    GetSystemTime(&now);
    wchar_t stamp[32];
    swprintf(stamp, 32, L"%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
    RegSetValueExW(registryKey, key.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(stamp),
                   static_cast<DWORD>((wcslen(stamp) + 1) * sizeof(wchar_t)));
    RegCloseKey(registryKey);
}

void ClearUnfinishedRun(const std::wstring& key)
{
    HKEY registryKey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RecordKey().c_str(), 0, KEY_SET_VALUE, &registryKey) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(registryKey, key.c_str());
    const std::wstring identity = IdentityPart(key);
    if (!identity.empty())
        RegDeleteValueW(registryKey, identity.c_str());
    RegCloseKey(registryKey);
}
