#pragma once
// TovaloHub's main window: the borderless skinned face with its controls, the update page and the
// golf course list page (an embedded browser), the title-band commands and the operations that put
// the update page into a given look. It shows; the update flow (CUpdateFlow: devices, check, run)
// decides what, through IUpdateFlowView. UI thread only.
#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/color_static.h"
#include "controls/image_button.h"
#include "controls/image_static.h"
#include "framework/frame_window.h"
#include "framework/gdi.h"
#include "framework/message_loop.h"
#include "framework/web_browser_host.h"
#include "hub/progress_panel.h"
#include "hub/update_flow.h"
#include "hub/update_flow_view.h"
#include "hub/window_status_sink.h"

class CUpdateCheckPopupDlg;
class CUpdateCompleteDlg;
class IDeviceFiles;

// The main window's controls.
struct CMainFrameControls {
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
    CProgressPanel m_progress;
    CImageButton m_btnStart;
    CImageButton m_btnStop;
};

class CMainFrame : public CFrameWindow, private CMessageFilter, private IUpdateFlowView, private IUpdateRuns {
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
    int CurrentTab() const { return m_currentTab; }

    // Read-only, for tests that check what the window shows.
    const CMainFrameControls& Controls() const { return m_controls; }
    CUpdateFlow& Flow() { return m_flow; }
    // The sink the window's runs report to (tests hand it to runs they make).
    CWindowStatusSink& WindowStatusSink() { return m_statusSink; }
    // Where the check reads the device's files; nullptr (the default) for the real drive.
    void SetCheckFiles(IDeviceFiles* files) { m_checkFiles = files; }

    ULONG m_notifyId = 0;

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
    void PlaceWindow();
    void OpenMakerPage(UINT pathText, UINT failureText);
    void SetTextControlLook(CColorStatic& text, COLORREF textColour, COLORREF backColour);
    void SetControlFont(HWND control);

    // The start-up check (main_frame_startup.cpp).
    void OnStartupCheck();

    // The update flow's messages and its view (main_frame_update.cpp).
    // F5 anywhere in the window rescans, for PCs whose shell drops drive notifications.
    bool PreTranslateMessage(MSG& message) override;
    bool OnUpdateFlowCommand(UINT id, UINT notifyCode);
    void OnDeviceChangeNotify(WPARAM wParam, LPARAM lParam);

    void ShowDevices(const std::vector<std::wstring>& names, int selected) override;
    void ShowLook(const UpdateFlowLook& look) override;
    void ShowModelName(const std::wstring& name) override;
    void ShowVersions(const std::wstring& software, const std::wstring& database) override;
    void ShowRunButton(RunButton button) override;
    void EnableRunButton(RunButton button, bool enabled) override;
    void ShowProgressArea(bool shown) override;
    void RestartBar(ProgressRow row) override;
    void ShowBar(ProgressRow row, int percent) override;
    void ShowProgressText(ProgressRow row, const std::wstring& text) override;
    void StartClock() override;
    void StopClock() override;
    bool RunCheck(const CModelInformation& model, const CTovaloDisk& device,
                  std::vector<CPackageInfo>& packages) override;
    bool AskToReinstall() override;
    bool AskToEraseUnsaved(const std::wstring& text) override;
    bool AskToRestoreFiles(const std::wstring& question) override;
    void ShowError(const CException& error) override;
    void ShowMessage(const std::wstring& text, UINT type) override;
    void ShowUpdateComplete() override;
    void ShowRestartLook() override;

    IUpdateStatusSink* StatusSink() override { return &m_statusSink; }
    std::unique_ptr<CUpdateManager> CreateRun(const CModelInformation& model, CTovaloDisk& device, RunFormat format,
                                              IUpdateStatusSink* sink) override;
    BOOL StartRun(CUpdateManager& run) override;

    // Whether the update page's controls may be shown now: not while the golf course page is.
    bool UpdatePageShown() const { return m_currentTab == 1; }
    // Shows (on the update page only) or hides one of its controls.
    void ShowOnUpdatePage(const CWindow& control, bool show);
    void ShowMarks(UpdateMarks marks);

    CMainFrameControls m_controls;
    int m_currentTab = 1;
    UpdateMarks m_marks;                           // shown by the update page while it is shown
    bool m_progressShown = false;                  // the progress area belongs to the page while a run goes on
    CUpdateCheckPopupDlg* m_checkPopup = nullptr;  // while it is open
    CUpdateCompleteDlg* m_completeDlg = nullptr;   // while the update-complete dialog is open
    IDeviceFiles* m_checkFiles = nullptr;

    CBitmap m_bmpBackground;
    CFont m_font;
    CWindowStatusSink m_statusSink;  // posts the runs' status to the window
    // Last: it may still stop a run that reports to the window's controls and its sink.
    CUpdateFlow m_flow{*this, *this};
};
