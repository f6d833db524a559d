#pragma once
// The user's settings, shared by the programs: string values below HKLM\Software\Brenmark\TovaloQuickport, read afresh
// by every caller (nothing caches them).
#include <string>

struct CSettings {
    std::wstring m_downloadPath;       // "\Config" DOWNPATH; ends as the user wrote it
    std::wstring m_usbNoticeDisabled;  // "\PopupDisable" UsbConnectInfo: "TRUE" or "FALSE"

    // Only the exact text "TRUE" turns the USB connection notice off.
    bool IsUsbNoticeDisabled() const { return m_usbNoticeDisabled == L"TRUE"; }
};

// The user's Documents folder (created when missing) followed by "\Tovalo\".
std::wstring DefaultDownloadPath();

// Missing, unreadable or empty values give their defaults. Never throws.
CSettings LoadSettings();

// Writes m_usbNoticeDisabled; a failed write (no administrative rights) is silent.
void SaveUsbNoticeSetting(const CSettings& settings);
