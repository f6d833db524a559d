#include "engine/unfinished_run.h"

#include <windows.h>

#include "device/update_target.h"
#include "settings/product_key.h"

namespace {

std::wstring RecordKey() { return std::wstring(kProductKey) + L"\\UnfinishedRuns"; }

}  // namespace

bool HasUnfinishedRun(const std::wstring& deviceId)
{
    DWORD type = 0;
    return RegGetValueW(HKEY_CURRENT_USER, RecordKey().c_str(), DeviceUnitId(deviceId).c_str(), RRF_RT_ANY, &type,
                        nullptr, nullptr) == ERROR_SUCCESS;
}

void RecordUnfinishedRun(const std::wstring& deviceId)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, RecordKey().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    // The time the run began installing, for whoever looks at the registry.
    SYSTEMTIME now;
    GetSystemTime(&now);
    wchar_t stamp[32];
    swprintf(stamp, 32, L"%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
             now.wSecond);
    RegSetValueExW(key, DeviceUnitId(deviceId).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(stamp),
                   static_cast<DWORD>((wcslen(stamp) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void ClearUnfinishedRun(const std::wstring& deviceId)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RecordKey().c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, DeviceUnitId(deviceId).c_str());
    RegCloseKey(key);
}
