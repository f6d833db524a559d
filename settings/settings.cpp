/*
 * Loads and saves the user's settings as registry strings under the product key's Config and
 * PopupDisable subkeys. The download folder defaults to a Tovalo folder inside Documents.
 */
#include "settings/settings.h"

#include <windows.h>
#include <shlobj.h>

#include "common/registry.h"
#include "settings/product_key.h"

namespace {
std::wstring SettingsKey(const wchar_t* subKey) { return std::wstring(kProductKey) + subKey; }

constexpr wchar_t kConfigKey[] = L"\\Config";
constexpr wchar_t kDownloadPathValue[] = L"DOWNPATH";
constexpr wchar_t kPopupDisableKey[] = L"\\PopupDisable";
constexpr wchar_t kUsbNoticeValue[] = L"UsbConnectInfo";
}  // namespace

std::wstring DefaultDownloadPath()
{
    wchar_t documents[MAX_PATH] = {};
    // The HRESULT is not checked; on failure documents stays empty and the default becomes
    // "\Tovalo\" alone.
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, documents);
    return std::wstring(documents) + L"\\Tovalo\\";
}

CSettings LoadSettings()
{
    CSettings settings;
    std::wstring defaultPath = DefaultDownloadPath();
    settings.m_downloadPath = ReadRegistryString(SettingsKey(kConfigKey), kDownloadPathValue, defaultPath);
    settings.m_usbNoticeDisabled = ReadRegistryString(SettingsKey(kPopupDisableKey), kUsbNoticeValue, L"FALSE");
    // A DOWNPATH that exists but is empty is also replaced by the default, so m_downloadPath is
    // never empty.
    if (settings.m_downloadPath.empty())
        settings.m_downloadPath = defaultPath;
    return settings;
}

void SaveUsbNoticeSetting(const CSettings& settings)
{
    WriteRegistryString(SettingsKey(kPopupDisableKey), kUsbNoticeValue, settings.m_usbNoticeDisabled);
}
