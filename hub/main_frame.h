#pragma once
// TovaloHub's main window: the borderless skinned face with its controls, the update page and the
// golf course list page (an embedded browser), the title-band commands and the operations that put
// the update page into a given look. The update flow (device scan, check, run) works on the same
// class in files of its own. UI thread only.
#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/color_static.h"
#include "device/update_target.h"
#include "engine/update_manager.h"
#include "controls/image_button.h"
#include "controls/image_static.h"
#include "controls/progress_ctrl_ex.h"
#include "framework/frame_window.h"
#include "framework/gdi.h"
#include "framework/message_loop.h"
#include "framework/web_browser_host.h"
#include "history/run_status_feed.h"
#include "hub/window_status_sink.h"
#include "protocol/model_information.h"

class CUpdateCheckPopupDlg;
class CUpdateCompleteDlg;
class IDeviceFiles;

class CMainFrame : public CFrameWindow, private CMessageFilter {
public:
    CMainFrame();
    ~CMainFrame() override;

    // The window at its size and place (hidden until shown). false when it cannot be made; a
    // failed shell registration leaves it made but empty, without the start-up check.
    bool Create();

    // code 10001 (no device) to 10005: the state message, connection text, marks (with the flags
    // ShowTab shows them by) and start button. On the golf course page nothing comes up.
    void SetDeviceState(UINT code);
    // Enables the drive list; hides and disables the status texts and progress bars.
    void HideProgressArea();
    // page 1: the update page, its marks and progress area as the state has them; 2: the golf
    // course list page. No check against the current page.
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

    // The update flow (main_frame_update.cpp).
    // Rescans the devices and checks the selected one when the selection is new.
    void RefreshDeviceList();
    // Loads the selected device's model information and runs the update check popup.
    void OnDeviceSelected();
    void StartUpdate();
    // Stops a running update, then checks the device again.
    void StopUpdate();
    // The end of a run: its error box, or the update-complete dialog; then a rescan.
    void OnUpdateEnded(bool failed);

    std::vector<std::unique_ptr<CTovaloDisk>> m_devices;  // in drive-list order
    std::unique_ptr<CModelInformation> m_modelInfo;       // of the selected device
    std::wstring m_identity;  // the caller identity of the version query; TovaloHub sends it empty
    std::vector<CPackageInfo> m_packagesToUpdate;
    int m_hasSoftwareUpdate = 0;
    int m_hasDatabaseUpdate = 0;
    CWindowStatusSink m_statusSink;                   // posts the runs' status to this window
    std::unique_ptr<CRunStatusFeed> m_runFeed;        // of the latest run, for the user's history
    std::unique_ptr<CUpdateManager> m_updateManager;  // null while no update runs
    ULONGLONG m_startTick = 0;
    CUpdateCompleteDlg* m_completeDlg = nullptr;  // while the update-complete dialog is open
    // The units (unfinished-run keys) whose last run ended with an error: the next run on such a
    // unit formats it first. Per unit, so that a failure on one device never formats another.
    std::set<std::wstring> m_failedRunUnits;
    // Where the check reads the device's files; nullptr for the real drive (tests replace it).
    IDeviceFiles* m_checkFiles = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnCreate(const CREATESTRUCTW& create) override;
    bool OnCommand(UINT id, UINT notifyCode, HWND control) override;
    void OnPaint(CPaintDC& dc) override;
    LRESULT OnNcHitTest(POINT screenPoint) override;
    void OnDestroy() override;
    void OnTimer(UINT_PTR timerId) override;

private:
    bool CreateControls();
    bool RegisterForDriveChanges(PIDLIST_ABSOLUTE desktop);
    void PlaceWindow();
    void OpenMakerPage(const wchar_t* path, UINT failureText);
    void SetTextControlLook(CColorStatic& text, COLORREF textColour, COLORREF backColour);
    void SetControlFont(HWND control);

    // The start-up check (main_frame_startup.cpp).
    void OnStartupCheck();

    // The update flow (main_frame_update.cpp).
    // F5 anywhere in the window rescans, for PCs whose shell drops drive notifications.
    bool PreTranslateMessage(MSG& message) override;
    bool OnUpdateFlowCommand(UINT id, UINT notifyCode);
    void OnDeviceChangeNotify(WPARAM wParam, LPARAM lParam);
    void OnUpdateStatus(WPARAM wParam, LPARAM lParam);
    void OnElapsedTimer();
    int SelectedDeviceIndex() const;
    void RunUpdateCheck(CTovaloDisk& device);
    // The message area, start button and connection text of a resting window showing message.
    void ShowResting(UINT message);
    // Stops and deletes a running manager and puts the window at rest with 10007.
    void EndRunAfterStop();

    // Whether the update page's controls may be shown now: not while the golf course page is.
    bool UpdatePageShown() const { return m_currentTab == 1; }
    // Shows (on the update page only) or hides one of its controls.
    void ShowOnUpdatePage(CWindow& control, bool show);

    bool m_checkRunning = false;    // the check popup is open: its thread reads m_devices
    bool m_rescanDeferred = false;  // a drive notification came while it was open
    CUpdateCheckPopupDlg* m_checkPopup = nullptr;  // while it is open
    bool m_destroying = false;      // the window is going: no rescan, query or popup starts
    std::wstring m_modelDevice;     // the device m_modelInfo was loaded for
    std::wstring m_packagesDevice;  // the device m_packagesToUpdate was chosen for
    bool m_selectionPending = false;  // the selection changed during a run: check it when the run ends
    std::wstring m_runUnitKey;        // the unfinished-run key of the device being updated

    CBitmap m_bmpBackground;
    CFont m_font;
};
