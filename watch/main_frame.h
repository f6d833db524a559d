#pragma once
// TovaloWatch's hidden main window "Tovalo Tray": owns the notification icon (added again when the
// taskbar is recreated) and the shell change notification for drives, opens the tray menu and
// starts TovaloHub. Lives on the main thread.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "framework/frame_window.h"

constexpr UINT TRAY_ICON_ID = 310;  // the notification icon's id

class CMainFrame : public CFrameWindow {
public:
    CMainFrame();
    // Destroys a still existing window here, so that the icon and the registration are released.
    ~CMainFrame() override;

    // The never-shown overlapped window of zero size. false (and no window) when the
    // notification icon cannot be added or the change notification cannot be registered.
    bool Create();

    // Starts TovaloHub.exe from TovaloWatch's own folder through the shell; elevated ("runas")
    // on Windows versions above 5. Failures are dropped silently.
    void StartUpdateManager();

    // Pops up the first pop-up of menu 128 at the cursor, item 32776 checked exactly when
    // autorun is on; returns when the menu has closed.
    void ShowTrayMenu();

    NOTIFYICONDATAW m_notifyIconData;
    ULONG m_notifyId = 0;  // registration of the shell change notification; 0 when none

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCreate(const CREATESTRUCTW& create) override;
    bool OnCommand(UINT id, UINT notifyCode, HWND control) override;
    void OnDestroy() override;

private:
    bool AddNotificationIcon();
    void AllowMessagesFromUnelevatedProcesses();
    bool RegisterMediaNotification();
    void OnTrayNotify(WPARAM iconId, LPARAM mouseMessage);
    void OnMediaNotify(WPARAM itemIdLists, LPARAM event);

    // The shell's registered message for a new taskbar (Explorer restarted): the icon is added again.
    const UINT m_taskbarCreatedMessage;
};
