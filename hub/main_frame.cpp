#include "hub/main_frame.h"

#include <shlobj.h>

#include "common/errors.h"
#include "common/window_messages.h"
#include "framework/message_box.h"
#include "framework/skin_drawing.h"
#include "common/strings.h"
#include "hub/resource.h"
#include "hub/shell_notify_platform.h"
#include "hub/update_check_popup.h"
#include "protocol/model_information.h"
#include "selfupdate/web_page.h"
#include "settings/server_settings.h"

namespace {
constexpr wchar_t kMainFrameClass[] = L"TovaloHubMainFrame";
constexpr wchar_t kTitle[] = L"Tovalo";
constexpr int kWidth = 573;
constexpr int kHeight = 728;
constexpr RECT kDragStrip = {0, 0, 573, 26};

constexpr wchar_t kGolfListPath[] = L"/custcenter/golf_list2_jp.do";
constexpr wchar_t kHomePath[] = L"/jp/products/kx505.jsp";
constexpr wchar_t kHelpPath[] = L"/jp/products/updateguide.jsp";

constexpr wchar_t kNotConnected[] = L"連結されていない";
constexpr wchar_t kConnected[] = L"連結されている";

// Shell notification sources as the registration passes them: interrupt and shell level with
// recursive interrupt, old delivery form.
constexpr int kNotifySources = 0x2381F;
constexpr LONG kNotifyEvents = SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED | SHCNE_DRIVEREMOVED | SHCNE_DRIVEADD;

constexpr COLORREF kLightText = RGB(180, 180, 180);
constexpr COLORREF kOrangeText = RGB(243, 113, 33);
constexpr COLORREF kStatusText = RGB(152, 152, 152);
constexpr COLORREF kPanel = RGB(46, 44, 43);
constexpr COLORREF kVersionPanel = RGB(71, 71, 71);

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

}  // namespace

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame()
{
    // Here, while the object is still a CMainFrame, so that OnDestroy runs.
    DestroyWindow();
    RemoveMessageFilter(this);  // the message loop must never call a frame that is gone
}

bool CMainFrame::Create()
{
    // Horizontal and vertical redraw, no cursor, no background brush.
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass = {sizeof windowClass};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = StaticWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.lpszClassName = kMainFrameClass;
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;

    CWindowArgs args;
    args.className = kMainFrameClass;
    args.title = kTitle;
    args.style = WS_POPUP;
    args.exStyle = WS_EX_CONTROLPARENT;
    args.x = args.y = args.width = args.height = 0;
    return CWindow::Create(args);
}

bool CMainFrame::OnCreate(const CREATESTRUCTW& create)
{
    if (!CFrameWindow::OnCreate(create))
        return false;
    m_statusSink.SetWindow(m_hWnd);
    m_bmpBackground = LoadBitmapResource(IDB_MAIN_FACE);
    m_font = CreateSkinFont();
    if (!CreateControls())
        return false;

    for (CColorStatic* status : {&m_txtDownloadStatus, &m_txtInstallStatus, &m_txtOverallStatus})
        status->SetText(L"");
    for (CProgressCtrlEx* bar : {&m_progDownload, &m_progInstall, &m_progOverall})
        SendMessageW(bar->m_hWnd, PBM_SETPOS, 0, 0);
    HideProgressArea();

    PIDLIST_ABSOLUTE desktop = ShellNotifyPlatform().DesktopFolder(m_hWnd);
    if (desktop == nullptr)
        return false;
    // Only for a window that is made: a failed creation never reaches OnDestroy, which removes it.
    AddMessageFilter(this);
    bool registered = RegisterForDriveChanges(desktop);
    CoTaskMemFree(desktop);
    if (!registered)
        return true;  // stays empty and never checks: the shell cannot tell it about drives
    PlaceWindow();
    PostMessageW(m_hWnd, WM_STARTUP_CHECK, 0, 0);
    return true;
}

bool CMainFrame::CreateControls()
{
    const HWND self = m_hWnd;
    auto button = [self](CImageButton& control, UINT bitmap, const RECT& rect, UINT id) {
        return control.CreateFromBitmap(bitmap, kChild, rect, self, id);
    };
    auto picture = [self](CImageStatic& control, UINT bitmap, const RECT& rect) {
        return control.CreateFromBitmap(bitmap, kChild, rect, self, 0);
    };
    auto text = [this](CColorStatic& control, const RECT& rect, DWORD align, COLORREF textColour, COLORREF back) {
        if (!control.Create(kChild | align, rect, m_hWnd, 0))
            return false;
        SetTextControlLook(control, textColour, back);
        return true;
    };
    auto bar = [this](CProgressCtrlEx& control, UINT bitmap, const RECT& rect, UINT id) {
        if (!control.CreateFromBitmap(bitmap, kChild, rect, m_hWnd, id))
            return false;
        control.m_clrTextOnEmpty = RGB(164, 182, 215);
        control.m_clrTextOnFilled = RGB(255, 255, 255);
        control.m_clrFrame = RGB(88, 102, 149);
        SetControlFont(control.m_hWnd);
        return true;
    };

    if (!button(m_btnStart, IDB_UPDATE_START, {141, 664, 433, 717}, IDC_START_UPDATE) ||
        !button(m_btnStop, IDB_UPDATE_STOP, {141, 664, 433, 717}, IDC_STOP_UPDATE))
        return false;
    m_btnStart.Enable(false);
    m_btnStop.ShowAndEnable(false);

    if (!button(m_btnMinimize, IDB_MINIMIZE, {525, 6, 542, 24}, IDC_MINIMIZE) ||
        !button(m_btnClose, IDB_CLOSE, {546, 6, 563, 24}, IDC_CLOSE))
        return false;

    if (!picture(m_picDevice, IDB_DEVICE, {21, 85, 220, 247}) ||
        !m_browser.Create(m_hWnd, {21, 85, 553, 663}, 0, WS_VISIBLE))
        return false;
    m_browser.Navigate(L"http://" + WebHost() + kGolfListPath);
    m_browser.ShowAndEnable(false);
    if (!picture(m_picPromotion, IDB_PROMOTION, {220, 262, 553, 395}))
        return false;

    if (!button(m_tabUpdateInactive, IDB_TAB_UPDATE_DARK, {7, 30, 243, 72}, IDC_TAB_UPDATE) ||
        !button(m_tabGolfListInactive, IDB_TAB_GOLF_LIST_DARK, {243, 30, 479, 72}, IDC_TAB_GOLF_LIST) ||
        !button(m_tabUpdateActive, IDB_TAB_UPDATE_LIT, {7, 30, 243, 72}, IDC_TAB_UPDATE) ||
        !button(m_tabGolfListActive, IDB_TAB_GOLF_LIST_LIT, {243, 30, 479, 72}, IDC_TAB_GOLF_LIST))
        return false;
    m_tabUpdateInactive.ShowAndEnable(false);
    m_tabGolfListActive.ShowAndEnable(false);
    if (!button(m_btnHome, IDB_HOME, {486, 41, 513, 68}, IDC_HOME) ||
        !button(m_btnHelp, IDB_HELP, {526, 41, 553, 68}, IDC_HELP_PAGE))
        return false;

    if (!text(m_txtModel, {358, 112, 506, 124}, SS_LEFT, kLightText, kPanel) ||
        !text(m_txtConnection, {358, 159, 506, 171}, SS_LEFT, kOrangeText, kPanel) ||
        !text(m_txtSoftwareVersion, {140, 311, 186, 322}, SS_LEFT, kLightText, kVersionPanel) ||
        !picture(m_picSoftwareNew, IDB_NEW_MARK, {189, 307, 209, 327}) ||
        !text(m_txtDatabaseVersion, {132, 362, 186, 373}, SS_LEFT, kLightText, kVersionPanel) ||
        !picture(m_picDatabaseNew, IDB_NEW_MARK, {189, 359, 209, 379}))
        return false;
    m_picSoftwareNew.ShowAndEnable(false);
    m_picDatabaseNew.ShowAndEnable(false);

    if (!m_cmbDrive.CreateControl(WC_COMBOBOXW, L"", kChild | CBS_DROPDOWNLIST | CBS_HASSTRINGS,
                                  {358, 200, 506, 222}, m_hWnd, IDC_DRIVE_LIST))
        return false;
    SetControlFont(m_cmbDrive.m_hWnd);
    if (!text(m_txtMessage, {25, 420, 546, 480}, SS_LEFT, kLightText, kPanel))
        return false;
    SetDeviceState(IDS_CONNECT_DEVICE);

    return text(m_txtDownloadStatus, {395, 485, 545, 497}, SS_RIGHT, kStatusText, kPanel) &&
           bar(m_progDownload, IDB_PROGRESS_ORANGE, {24, 505, 545, 525}, IDC_PROGRESS_DOWNLOAD) &&
           text(m_txtInstallStatus, {395, 542, 545, 554}, SS_RIGHT, kStatusText, kPanel) &&
           bar(m_progInstall, IDB_PROGRESS_ORANGE, {24, 562, 545, 582}, IDC_PROGRESS_INSTALL) &&
           text(m_txtOverallStatus, {375, 598, 545, 610}, SS_RIGHT, kStatusText, kPanel) &&
           bar(m_progOverall, IDB_PROGRESS_BLUE, {24, 618, 545, 638}, IDC_PROGRESS_OVERALL);
}

void CMainFrame::SetTextControlLook(CColorStatic& text, COLORREF textColour, COLORREF backColour)
{
    SetControlFont(text.m_hWnd);
    text.SetTextColour(textColour);
    text.SetBackColour(backColour);
}

void CMainFrame::SetControlFont(HWND control)
{
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()), FALSE);
}

bool CMainFrame::RegisterForDriveChanges(PIDLIST_ABSOLUTE desktop)
{
    // TovaloHub runs elevated; the shell's notifications come from the user's lower integrity level
    // and would be dropped by the window's message filter.
    ChangeWindowMessageFilterEx(m_hWnd, WM_DEVICE_CHANGE_NOTIFY, MSGFLT_ALLOW, nullptr);
    SHChangeNotifyEntry entry = {desktop, TRUE};
    m_notifyId =
        ShellNotifyPlatform().Register(m_hWnd, kNotifySources, kNotifyEvents, WM_DEVICE_CHANGE_NOTIFY, entry);
    return m_notifyId != 0;
}

void CMainFrame::PlaceWindow()
{
    int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    SetWindowPos(m_hWnd, nullptr, x, y, kWidth, kHeight, SWP_NOZORDER);
}

void CMainFrame::SetDeviceState(UINT code)
{
    ShowOnUpdatePage(m_txtMessage, true);
    if (code == IDS_CONNECT_DEVICE) {
        m_btnStart.Enable(false);
        m_txtConnection.SetText(kNotConnected);
        m_txtModel.SetText(L"");
        m_txtSoftwareVersion.SetText(L"");
        m_txtDatabaseVersion.SetText(L"");
    } else {
        m_btnStart.Enable(true);
        m_txtConnection.SetText(kConnected);
    }
    // The marks follow the state, also when the update page is shown again later.
    m_hasSoftwareUpdate = code == IDS_BOTH_UPDATES || code == IDS_SOFTWARE_UPDATE ? 1 : 0;
    m_hasDatabaseUpdate = code == IDS_BOTH_UPDATES || code == IDS_DATABASE_UPDATE ? 1 : 0;
    ShowOnUpdatePage(m_picSoftwareNew, m_hasSoftwareUpdate == 1);
    ShowOnUpdatePage(m_picDatabaseNew, m_hasDatabaseUpdate == 1);
    m_txtMessage.SetText(LoadResourceString(code));
}

void CMainFrame::ShowOnUpdatePage(CWindow& control, bool show)
{
    // On the golf course page nothing of the update page comes up; ShowTab(1) shows it.
    if (!show || UpdatePageShown())
        control.ShowAndEnable(show);
}

void CMainFrame::HideProgressArea()
{
    m_cmbDrive.Enable(true);
    for (CWindow* control : {static_cast<CWindow*>(&m_txtDownloadStatus), static_cast<CWindow*>(&m_progDownload),
                             static_cast<CWindow*>(&m_txtInstallStatus), static_cast<CWindow*>(&m_progInstall),
                             static_cast<CWindow*>(&m_txtOverallStatus), static_cast<CWindow*>(&m_progOverall)})
        control->ShowAndEnable(false);
}

void CMainFrame::ShowTab(int page)
{
    const bool update = page == 1;
    if (page != 1 && page != 2)
        return;
    m_picDevice.ShowAndEnable(update);
    m_txtModel.ShowAndEnable(update);
    m_txtConnection.ShowAndEnable(update);
    m_txtSoftwareVersion.ShowAndEnable(update);
    m_txtDatabaseVersion.ShowAndEnable(update);
    m_picSoftwareNew.ShowAndEnable(update && m_hasSoftwareUpdate == 1);
    m_picDatabaseNew.ShowAndEnable(update && m_hasDatabaseUpdate == 1);
    m_txtMessage.ShowAndEnable(update);
    m_cmbDrive.ShowAndEnable(update);

    m_tabUpdateActive.ShowAndEnable(update);
    m_tabGolfListInactive.ShowAndEnable(update);
    m_tabUpdateInactive.ShowAndEnable(!update);
    m_tabGolfListActive.ShowAndEnable(!update);

    // The progress area belongs to the Updating state alone.
    const bool updating = m_updateManager != nullptr;
    for (CWindow* control : {static_cast<CWindow*>(&m_txtDownloadStatus), static_cast<CWindow*>(&m_progDownload),
                             static_cast<CWindow*>(&m_txtInstallStatus), static_cast<CWindow*>(&m_progInstall),
                             static_cast<CWindow*>(&m_txtOverallStatus), static_cast<CWindow*>(&m_progOverall)})
        control->ShowAndEnable(update && updating);

    m_browser.ShowAndEnable(!update);
    m_currentTab = page;
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_STARTUP_CHECK:
        OnStartupCheck();
        return 0;
    case WM_DEVICE_CHANGE_NOTIFY:
        OnDeviceChangeNotify(wParam, lParam);
        return 0;
    case WM_UPDATE_STATUS:
        OnUpdateStatus(wParam, lParam);
        return 0;
    default:
        return CFrameWindow::WindowProc(message, wParam, lParam);
    }
}

bool CMainFrame::OnCommand(UINT id, UINT notifyCode, HWND control)
{
    if (OnUpdateFlowCommand(id, notifyCode))
        return true;
    if (notifyCode != BN_CLICKED)
        return CFrameWindow::OnCommand(id, notifyCode, control);
    switch (id) {
    case IDC_CLOSE:
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        return true;
    case IDC_MINIMIZE:
        ShowWindow(SW_MINIMIZE);
        return true;
    case IDC_HOME:
        OpenMakerPage(kHomePath, IDS_HOME_PAGE_FAILED);
        return true;
    case IDC_HELP_PAGE:
        OpenMakerPage(kHelpPath, IDS_HELP_PAGE_FAILED);
        return true;
    case IDC_TAB_UPDATE:
        ShowTab(1);
        return true;
    case IDC_TAB_GOLF_LIST:
        ShowTab(2);
        return true;
    default:
        return CFrameWindow::OnCommand(id, notifyCode, control);
    }
}

void CMainFrame::OpenMakerPage(const wchar_t* path, UINT failureText)
{
    try {
        OpenWebPage(L"http://" + WebHost() + path);
    } catch (const CException&) {
        AppMessageBox(failureText, MB_OK);
    }
}

void CMainFrame::OnPaint(CPaintDC& dc)
{
    RECT client = ClientRect();
    SIZE size = GetBitmapSize(m_bmpBackground);
    DrawBitmapPart(dc, client, m_bmpBackground, {0, 0, size.cx, size.cy}, CopyMode::LeaveOutMagenta);
}

LRESULT CMainFrame::OnNcHitTest(POINT screenPoint)
{
    POINT point = screenPoint;
    ScreenToClient(m_hWnd, &point);
    if (PtInRect(&kDragStrip, point))
        return HTCAPTION;
    return CFrameWindow::OnNcHitTest(screenPoint);
}

void CMainFrame::OnDestroy()
{
    if (m_notifyId != 0) {
        ShellNotifyPlatform().Deregister(m_notifyId);
        m_notifyId = 0;
    }
    RemoveMessageFilter(this);
    m_destroying = true;
    // The check popup's thread reads the model information and the device: it ends first.
    if (m_checkPopup != nullptr)
        m_checkPopup->CancelCheck();
    // No closing device check here: the window is going away.
    EndRunAfterStop();
    m_modelInfo.reset();
    CFrameWindow::OnDestroy();
}
