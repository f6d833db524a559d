/*
 * Builds and runs TovaloHub's main window. Create registers the window class and makes a
 * borderless popup of zero size; OnCreate, called while the window is created, loads the skin,
 * builds the controls and registers for the shell's drive notifications, and only when that gives
 * an id does it size and centre the window and post the start-up check. Commands go first to the
 * update flow, then to the title-band buttons and the tabs. ShowTab, ShowOnUpdatePage and
 * ShowMarks share m_currentTab, m_marks and m_progressShown, so the update page's controls come up
 * only while page 1 is current. OnDestroy cancels an open check popup before it tells the flow
 * that the window is going.
 */
#include "hub/main_frame.h"

#include <shlobj.h>

#include "common/errors.h"
#include "common/strings.h"
#include "common/window_messages.h"
#include "device/drive_notification.h"
#include "framework/message_box.h"
#include "framework/skin_drawing.h"
#include "hub/resource.h"
#include "hub/update_check_popup.h"
#include "protocol/model_information.h"
#include "selfupdate/web_page.h"
#include "settings/server_settings.h"

namespace {
constexpr wchar_t kMainFrameClass[] = L"TovaloHubMainFrame";
// PlaceWindow's size; until then the window is 0 by 0, so a failed drive registration leaves it
// with no visible area.
constexpr int kWidth = 573;
constexpr int kHeight = 728;
// The top 26 pixels across the full width, in client coordinates; OnNcHitTest reports them as the
// caption, so the borderless window is moved by dragging there.
constexpr RECT kDragStrip = {0, 0, 573, 26};

// The shell events for drives and media coming and going; OnDeviceChangeNotify then keeps only
// those that ClassifyDriveNotification counts as a removable drive change.
constexpr LONG kNotifyEvents = SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED | SHCNE_DRIVEREMOVED | SHCNE_DRIVEADD;

constexpr COLORREF kLightText = RGB(180, 180, 180);
constexpr COLORREF kOrangeText = RGB(243, 113, 33);
constexpr COLORREF kStatusText = RGB(152, 152, 152);
constexpr COLORREF kPanel = RGB(46, 44, 43);
constexpr COLORREF kVersionPanel = RGB(71, 71, 71);

// Every control is made visible; CreateControls hides afterwards the ones the first look does not
// show.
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
    // A second registration in the same process fails with ERROR_CLASS_ALREADY_EXISTS, which is
    // accepted so that another frame can still be made.
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;

    // Kept in a local so that the pointer in args.title stays valid through CWindow::Create.
    const std::wstring title = LoadResourceString(IDS_MAIN_WINDOW_TITLE);
    CWindowArgs args;
    args.className = kMainFrameClass;
    args.title = title.c_str();
    // No caption or border: the background bitmap draws the whole face, and the drag strip stands
    // in for the caption.
    args.style = WS_POPUP;
    args.exStyle = WS_EX_CONTROLPARENT;
    // Zero size and position; PlaceWindow gives the real ones once the drive notification has an
    // id.
    args.x = args.y = args.width = args.height = 0;
    return CWindow::Create(args);
}

bool CMainFrame::OnCreate(const CREATESTRUCTW& create)
{
    if (!CFrameWindow::OnCreate(create))
        return false;
    // The sink posts the runs' status to this window, so it needs the handle before any run can be
    // made.
    m_statusSink.SetWindow(m_hWnd);
    m_bmpBackground = LoadBitmapResource(IDB_MAIN_FACE);
    m_font = CreateSkinFont();
    if (!CreateControls())
        return false;

    // Starts with the drive list enabled and the progress panel hidden.
    HideProgressArea();

    const DriveNotifyRegistration registration =
        RegisterDriveNotification(m_hWnd, kHubNotifySources, kNotifyEvents, WM_DEVICE_CHANGE_NOTIFY);
    if (!registration.desktopFound)
        return false;
    // Only for a window that is made: a failed creation never reaches OnDestroy, which removes it.
    AddMessageFilter(this);
    m_notifyId = registration.id;
    if (m_notifyId == 0)
        return true;  // stays empty and never checks: the shell cannot tell it about drives
    PlaceWindow();
    // Posted rather than called, so the start-up notice's modal loop runs only once the message
    // loop does, after InitInstance has shown the window.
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
    // Captures this rather than the handle, because SetTextControlLook needs the frame's font as
    // well.
    auto text = [this](CColorStatic& control, const RECT& rect, DWORD align, COLORREF textColour, COLORREF back) {
        if (!control.Create(kChild | align, rect, m_hWnd, 0))
            return false;
        SetTextControlLook(control, textColour, back);
        return true;
    };
    CMainFrameControls& c = m_controls;

    // Start and Stop share one rectangle; ShowRunButton keeps only one of them shown. Start stays
    // disabled until a look enables it, and Stop starts hidden.
    if (!button(c.m_btnStart, IDB_UPDATE_START, {141, 664, 433, 717}, IDC_START_UPDATE) ||
        !button(c.m_btnStop, IDB_UPDATE_STOP, {141, 664, 433, 717}, IDC_STOP_UPDATE))
        return false;
    c.m_btnStart.Enable(false);
    c.m_btnStop.ShowAndEnable(false);

    if (!button(c.m_btnMinimize, IDB_MINIMIZE, {525, 6, 542, 24}, IDC_MINIMIZE) ||
        !button(c.m_btnClose, IDB_CLOSE, {546, 6, 563, 24}, IDC_CLOSE))
        return false;

    // The browser covers the update page's area, so it is hidden at once and shown only by
    // ShowTab(2).
    if (!picture(c.m_picDevice, IDB_DEVICE, {21, 85, 220, 247}) ||
        !c.m_browser.Create(m_hWnd, {21, 85, 553, 663}, 0, WS_VISIBLE))
        return false;
    // Navigated at creation, so the golf course list has already loaded when its tab is first
    // opened.
    c.m_browser.Navigate(L"http://" + WebHost() + LoadResourceString(IDS_GOLF_LIST_PATH));
    c.m_browser.ShowAndEnable(false);
    if (!picture(c.m_picPromotion, IDB_PROMOTION, {220, 262, 553, 395}))
        return false;

    // Each tab is a dark and a lit button at the same place with the same command id; page 1
    // starts current, so its dark tab and the golf list's lit tab are hidden below.
    if (!button(c.m_tabUpdateInactive, IDB_TAB_UPDATE_DARK, {7, 30, 243, 72}, IDC_TAB_UPDATE) ||
        !button(c.m_tabGolfListInactive, IDB_TAB_GOLF_LIST_DARK, {243, 30, 479, 72}, IDC_TAB_GOLF_LIST) ||
        !button(c.m_tabUpdateActive, IDB_TAB_UPDATE_LIT, {7, 30, 243, 72}, IDC_TAB_UPDATE) ||
        !button(c.m_tabGolfListActive, IDB_TAB_GOLF_LIST_LIT, {243, 30, 479, 72}, IDC_TAB_GOLF_LIST))
        return false;
    c.m_tabUpdateInactive.ShowAndEnable(false);
    c.m_tabGolfListActive.ShowAndEnable(false);
    if (!button(c.m_btnHome, IDB_HOME, {486, 41, 513, 68}, IDC_HOME) ||
        !button(c.m_btnHelp, IDB_HELP, {526, 41, 553, 68}, IDC_HELP_PAGE))
        return false;

    if (!text(c.m_txtModel, {358, 112, 506, 124}, SS_LEFT, kLightText, kPanel) ||
        !text(c.m_txtConnection, {358, 159, 506, 171}, SS_LEFT, kOrangeText, kPanel) ||
        !text(c.m_txtSoftwareVersion, {140, 311, 186, 322}, SS_LEFT, kLightText, kVersionPanel) ||
        !picture(c.m_picSoftwareNew, IDB_NEW_MARK, {189, 307, 209, 327}) ||
        !text(c.m_txtDatabaseVersion, {132, 362, 186, 373}, SS_LEFT, kLightText, kVersionPanel) ||
        !picture(c.m_picDatabaseNew, IDB_NEW_MARK, {189, 359, 209, 379}))
        return false;
    // The NEW marks stay hidden until ShowMarks or ShowTab shows them.
    c.m_picSoftwareNew.ShowAndEnable(false);
    c.m_picDatabaseNew.ShowAndEnable(false);

    // A drop-down list: only the drives that ShowDevices fills in can be picked.
    if (!c.m_cmbDrive.CreateControl(WC_COMBOBOXW, L"", kChild | CBS_DROPDOWNLIST | CBS_HASSTRINGS, {358, 200, 506, 222},
                                    m_hWnd, IDC_DRIVE_LIST))
        return false;
    SetControlFont(c.m_cmbDrive.m_hWnd);
    if (!text(c.m_txtMessage, {25, 420, 546, 480}, SS_LEFT, kLightText, kPanel))
        return false;
    // The first look: no device connected.
    SetDeviceState(IDS_CONNECT_DEVICE);

    // Made last with the skin font and the status colours; its result is the whole method's
    // result.
    return c.m_progress.Create(m_hWnd, {m_font.Get(), kStatusText, kPanel});
}

void CMainFrame::SetTextControlLook(CColorStatic& text, COLORREF textColour, COLORREF backColour)
{
    SetControlFont(text.m_hWnd);
    text.SetTextColour(textColour);
    text.SetBackColour(backColour);
}

void CMainFrame::SetControlFont(HWND control)
{
    // WM_SETFONT does not take over the font, so m_font must keep it alive; FALSE skips the
    // redraw.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.Get()), FALSE);
}

void CMainFrame::PlaceWindow()
{
    // Centred on the primary screen with integer division, e.g. 1920 by 1080 gives x = (1920 -
    // 573) / 2 = 673 and y = (1080 - 728) / 2 = 176.
    int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    SetWindowPos(m_hWnd, nullptr, x, y, kWidth, kHeight, SWP_NOZORDER);
}

void CMainFrame::SetDeviceState(UINT code) { ShowLook(DeviceStateLook(code)); }

void CMainFrame::ShowLook(const UpdateFlowLook& look)
{
    const CMainFrameControls& c = m_controls;
    // Through ShowOnUpdatePage, so on page 2 the message stays hidden until ShowTab(1).
    ShowOnUpdatePage(c.m_txtMessage, true);
    c.m_btnStart.Enable(look.startEnabled);
    c.m_txtConnection.SetText(LoadResourceString(look.connected ? IDS_CONNECTED : IDS_NOT_CONNECTED));
    // Without a connection the model and version texts are cleared, so a removed device's values
    // do not stay.
    if (!look.connected) {
        c.m_txtModel.SetText(L"");
        c.m_txtSoftwareVersion.SetText(L"");
        c.m_txtDatabaseVersion.SetText(L"");
    }
    // A look without marks leaves the stored and shown marks as they are.
    if (look.marks)
        ShowMarks(*look.marks);
    c.m_txtMessage.SetText(LoadResourceString(look.message));
}

void CMainFrame::ShowMarks(UpdateMarks marks)
{
    // The marks follow the state, also when the update page is shown again later.
    m_marks = marks;
    // E.g. a software mark set while page 2 is current is stored in m_marks but not shown; a later
    // ShowTab(1) shows it from there.
    ShowOnUpdatePage(m_controls.m_picSoftwareNew, marks.software);
    ShowOnUpdatePage(m_controls.m_picDatabaseNew, marks.database);
}

// Hiding always takes effect; showing only while page 1 is current.
void CMainFrame::ShowOnUpdatePage(const CWindow& control, bool show)
{
    // On the golf course page nothing of the update page comes up; ShowTab(1) shows it.
    if (!show || UpdatePageShown())
        control.ShowAndEnable(show);
}

void CMainFrame::HideProgressArea()
{
    // m_progressShown is left as it is; only ShowProgressArea changes it.
    m_controls.m_cmbDrive.Enable(true);
    m_controls.m_progress.Show(false);
}

void CMainFrame::ShowTab(int page)
{
    const bool update = page == 1;
    // Any other page number changes nothing, m_currentTab included.
    if (page != 1 && page != 2)
        return;
    const CMainFrameControls& c = m_controls;
    c.m_picDevice.ShowAndEnable(update);
    c.m_txtModel.ShowAndEnable(update);
    c.m_txtConnection.ShowAndEnable(update);
    c.m_txtSoftwareVersion.ShowAndEnable(update);
    c.m_txtDatabaseVersion.ShowAndEnable(update);
    c.m_picSoftwareNew.ShowAndEnable(update && m_marks.software);
    c.m_picDatabaseNew.ShowAndEnable(update && m_marks.database);
    c.m_txtMessage.ShowAndEnable(update);
    c.m_cmbDrive.ShowAndEnable(update);

    // E.g. page 2 hides the lit update tab and the dark golf list tab and shows the other two, so
    // the dark tab of the page not shown is the one to click.
    c.m_tabUpdateActive.ShowAndEnable(update);
    c.m_tabGolfListInactive.ShowAndEnable(update);
    c.m_tabUpdateInactive.ShowAndEnable(!update);
    c.m_tabGolfListActive.ShowAndEnable(!update);

    // The progress area belongs to the Updating state alone.
    c.m_progress.Show(update && m_progressShown);

    c.m_browser.ShowAndEnable(!update);
    // Later ShowOnUpdatePage calls and the F5 handling read the page through UpdatePageShown.
    m_currentTab = page;
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Posted once by OnCreate.
    case WM_STARTUP_CHECK:
        OnStartupCheck();
        return 0;
    case WM_DEVICE_CHANGE_NOTIFY:
        OnDeviceChangeNotify(wParam, lParam);
        return 0;
    case WM_UPDATE_STATUS:
        // The raw parameters go to the flow together with what the sink returns for wParam.
        m_flow.OnUpdateStatus(wParam, lParam, m_statusSink.Received(wParam));
        return 0;
    default:
        return CFrameWindow::WindowProc(message, wParam, lParam);
    }
}

bool CMainFrame::OnCommand(UINT id, UINT notifyCode, HWND control)
{
    // Start, stop and the drive list go to the update flow first; everything else falls to the
    // buttons below or the base class.
    if (OnUpdateFlowCommand(id, notifyCode))
        return true;
    if (notifyCode != BN_CLICKED)
        return CFrameWindow::OnCommand(id, notifyCode, control);
    switch (id) {
    case IDC_CLOSE:
        // Posted, so the close takes the normal WM_CLOSE path after the click handling has
        // returned.
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        return true;
    case IDC_MINIMIZE:
        ShowWindow(SW_MINIMIZE);
        return true;
    case IDC_HOME:
        // A page that cannot be opened only shows its failure message; the window stays as it is.
        OpenMakerPage(IDS_HOME_PAGE_PATH, IDS_HOME_PAGE_FAILED);
        return true;
    case IDC_HELP_PAGE:
        OpenMakerPage(IDS_UPDATE_GUIDE_PATH, IDS_HELP_PAGE_FAILED);
        return true;
    case IDC_TAB_UPDATE:
        // The dark and the lit tab of a pair share the id, so clicking the lit one of the current
        // page shows that page again.
        ShowTab(1);
        return true;
    case IDC_TAB_GOLF_LIST:
        ShowTab(2);
        return true;
    default:
        return CFrameWindow::OnCommand(id, notifyCode, control);
    }
}

void CMainFrame::OpenMakerPage(UINT pathText, UINT failureText)
{
    try {
        OpenWebPage(L"http://" + WebHost() + LoadResourceString(pathText));
    } catch (const CException&) {
        AppMessageBox(failureText, MB_OK);
    }
}

void CMainFrame::OnPaint(CPaintDC& dc)
{
    RECT client = ClientRect();
    // The whole background bitmap is drawn into the client rectangle.
    SIZE size = GetBitmapSize(m_bmpBackground);
    DrawBitmapPart(dc, client, m_bmpBackground, {0, 0, size.cx, size.cy}, CopyMode::LeaveOutMagenta);
}

LRESULT CMainFrame::OnNcHitTest(POINT screenPoint)
{
    POINT point = screenPoint;
    // The hit-test point arrives in screen coordinates, while kDragStrip is in client coordinates.
    ScreenToClient(m_hWnd, &point);
    if (PtInRect(&kDragStrip, point))
        return HTCAPTION;
    return CFrameWindow::OnNcHitTest(screenPoint);
}

void CMainFrame::OnDestroy()
{
    // m_notifyId is 0 when the registration gave no id.
    DeregisterDriveNotification(m_notifyId);
    // Also removed here, for a window that is destroyed while its object still lives.
    RemoveMessageFilter(this);
    // The check popup's thread reads the model information and the device: it ends first.
    if (m_checkPopup != nullptr)
        m_checkPopup->CancelCheck();
    // No closing device check here: the window is going away.
    m_flow.OnWindowGoing();
    // The base class runs last, after the frame's own clean-up.
    CFrameWindow::OnDestroy();
}
