#pragma once
// TovaloHub's main window: the borderless skinned face with its controls, the update page and the
// golf course list page (an embedded browser), the title-band commands and the operations that put
// the update page into a given look. The update flow (device scan, check, run) works on the same
// class in files of its own. UI thread only.
#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "controls/color_static.h"
#include "controls/image_button.h"
#include "controls/image_static.h"
#include "controls/progress_ctrl_ex.h"
#include "framework/frame_window.h"
#include "framework/gdi.h"
#include "framework/web_browser_host.h"

struct CModelInformation;

class CMainFrame : public CFrameWindow {
public:
    CMainFrame();
    ~CMainFrame() override;

    // The window at its size and place (hidden until shown). false when it cannot be made; a
    // failed shell registration leaves it made but empty, without the start-up check.
    bool Create();

    // code 10001 (no device) to 10005: the state message, connection text, marks and start button.
    void SetDeviceState(UINT code);
    // Enables the drive list; hides and disables the status texts and progress bars.
    void HideProgressArea();
    // page 1: the update page; 2: the golf course list page. No check against the current page.
    void ShowTab(int page);

    CImageButton m_btnMinimize;
    CImageButton m_btnClose;
    CImageButton m_tabUpdateInactive;
    CImageButton m_tabGolfListInactive;
    CImageButton m_tabUpdateActive;
    CImageButton m_tabGolfListActive;
    CImageButton m_btnHome;
    CImageButton m_btnHelp;
    CImageStatic m_picDevice;
    CWebBrowserHost m_browser;
    CImageStatic m_picPromotion;
    CColorStatic m_txtModel;
    CColorStatic m_txtConnection;
    CColorStatic m_txtSoftwareVersion;
    CImageStatic m_picSoftwareNew;
    CColorStatic m_txtDatabaseVersion;
    CImageStatic m_picDatabaseNew;
    CWindow m_cmbDrive;
    CColorStatic m_txtMessage;
    CColorStatic m_txtDownloadStatus;
    CProgressCtrlEx m_progDownload;
    CColorStatic m_txtInstallStatus;
    CProgressCtrlEx m_progInstall;
    CColorStatic m_txtOverallStatus;
    CProgressCtrlEx m_progOverall;
    CImageButton m_btnStart;
    CImageButton m_btnStop;

    int m_currentTab = 1;
    ULONG m_notifyId = 0;

    // Kept by the update flow; the pages read them.
    int m_hasSoftwareUpdate = 0;
    int m_hasDatabaseUpdate = 0;
    std::unique_ptr<CModelInformation> m_modelInfo;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCreate(const CREATESTRUCTW& create) override;
    bool OnCommand(UINT id, UINT notifyCode, HWND control) override;
    void OnPaint(CPaintDC& dc) override;
    LRESULT OnNcHitTest(POINT screenPoint) override;
    void OnDestroy() override;

private:
    bool CreateControls();
    bool RegisterForDriveChanges(PIDLIST_ABSOLUTE desktop);
    void PlaceWindow();
    void OpenMakerPage(const wchar_t* path, UINT failureText);
    void SetTextControlLook(CColorStatic& text, COLORREF textColour, COLORREF backColour);
    void SetControlFont(HWND control);

    // The start-up check (main_frame_startup.cpp).
    void OnStartupCheck();

    CBitmap m_bmpBackground;
    CFont m_font;
};
