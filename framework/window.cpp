/*
 * Ties HWNDs to CWindow objects through a window property and routes their messages to virtual
 * handlers. Windows of our own classes reach StaticWindowProc, which attaches the creating object
 * on WM_NCCREATE, and windows taken over reach SubclassProc. Both find the object and run
 * DispatchMessageToObject, which records the message for Default() and catches every exception.
 * After WM_NCDESTROY they detach the object before calling OnFinalMessage. WindowProc first offers
 * reflected messages to the sending control's object, then calls the handler for the message.
 */
#include "framework/window.h"

#include <commctrl.h>

#include <new>

#include "common/errors.h"
#include "framework/error_report.h"

namespace {
// The property that ties a window to its object: a property, not GWLP_USERDATA, so that windows
// of other classes (controls, dialogs) can carry one too.
constexpr wchar_t kObjectProperty[] = L"TovaloWindowObject";
// Our one entry in a subclassed window's chain; the object is found through the property.
constexpr UINT_PTR kSubclassId = 1;

// The answer of a message whose handler failed: creation fails, everything else is left alone.
LRESULT FailureResult(UINT message)
{
    switch (message) {
    case WM_CREATE:
        return -1;
    default:
        return 0;
    }
}

POINT PointFromLParam(LPARAM lParam)
{
    // The coordinates are signed: on a monitor left of the primary one, a low word of 65526
    // becomes -10.
    return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

HWND ReflectionSource(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        return reinterpret_cast<HWND>(lParam);  // null for menus and accelerators
    case WM_NOTIFY:
        return reinterpret_cast<const NMHDR*>(lParam)->hwndFrom;
    case WM_DRAWITEM:
        // A wParam of 0 means a menu item, which has no control.
        return wParam != 0 ? reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
        return reinterpret_cast<HWND>(lParam);
    default:
        return nullptr;
    }
}
}  // namespace

CWindow::~CWindow()
{
    if (m_hWnd != nullptr && !::DestroyWindow(m_hWnd))
        Detach();  // a window of another thread cannot be destroyed here: at least forget it
}

CWindow* CWindow::FromHandle(HWND window)
{
    return window != nullptr ? static_cast<CWindow*>(GetPropW(window, kObjectProperty)) : nullptr;
}

bool CWindow::RegisterWindowClass(const wchar_t* className, HICON icon, UINT classStyle, HBRUSH background)
{
    WNDCLASSEXW windowClass = {sizeof windowClass};
    windowClass.style = classStyle;
    windowClass.lpfnWndProc = StaticWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = icon;
    windowClass.hIconSm = icon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = className;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool CWindow::Create(const CWindowArgs& args)
{
    if (m_hWnd != nullptr)
        return false;
    HMENU menuOrId = args.childId != 0 ? reinterpret_cast<HMENU>(args.childId) : nullptr;
    // this travels as lpCreateParams, and StaticWindowProc attaches it on WM_NCCREATE. So m_hWnd
    // is set before WM_CREATE, and the returned handle is not needed.
    HWND window = CreateWindowExW(args.exStyle, args.className, args.title.c_str(), args.style, args.x, args.y,
                                  args.width, args.height, args.parent, menuOrId, GetModuleHandleW(nullptr), this);
    return window != nullptr;
}

bool CWindow::CreateControl(const wchar_t* className, const wchar_t* text, DWORD style, const RECT& rect, HWND parent,
                            UINT id, DWORD exStyle)
{
    if (m_hWnd != nullptr)
        return false;
    // There is no creation parameter because the class procedure is not ours. Messages sent during
    // creation never reach this object, which takes over only afterwards.
    HWND window = CreateWindowExW(exStyle, className, text, style, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                                  GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        return false;
    if (!SubclassWindow(window)) {
        ::DestroyWindow(window);
        return false;
    }
    return true;
}

bool CWindow::SubclassWindow(HWND window)
{
    // Refused for an object that already holds a window, a null window, a window that already has
    // an object, or a window of another thread, as SetWindowSubclass works only on the calling
    // thread.
    if (m_hWnd != nullptr || window == nullptr || FromHandle(window) != nullptr ||
        GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId())
        return false;
    // The property is set before the subclass so that SubclassProc finds the object from the first
    // message; if the subclass fails, the property is removed again.
    if (!Attach(window))
        return false;
    if (!SetWindowSubclass(window, &CWindow::SubclassProc, kSubclassId, 0)) {
        Detach();
        return false;
    }
    m_subclassed = true;
    return true;
}

HWND CWindow::UnsubclassWindow()
{
    HWND window = m_hWnd;
    // For a window of our own class, later messages find no object and go to DefWindowProcW.
    Detach();
    return window;
}

bool CWindow::Attach(HWND window)
{
    if (!SetPropW(window, kObjectProperty, this))
        return false;
    m_hWnd = window;
    return true;
}

void CWindow::Detach()
{
    if (m_hWnd == nullptr)
        return;
    // The subclass comes off before the property, and only for a window that was taken over.
    if (m_subclassed)
        RemoveWindowSubclass(m_hWnd, &CWindow::SubclassProc, kSubclassId);
    RemovePropW(m_hWnd, kObjectProperty);
    m_subclassed = false;
    m_hWnd = nullptr;
}

BOOL CWindow::DestroyWindow() { return m_hWnd != nullptr && ::DestroyWindow(m_hWnd); }

RECT CWindow::ClientRect() const
{
    RECT rect{};
    ::GetClientRect(m_hWnd, &rect);
    return rect;
}

RECT CWindow::WindowRect() const
{
    RECT rect{};
    ::GetWindowRect(m_hWnd, &rect);
    return rect;
}

std::wstring CWindow::GetText() const
{
    int length = GetWindowTextLengthW(m_hWnd);
    // One extra character is for the terminator. GetWindowTextW may copy fewer characters than the
    // length, so the string is cut to the copied count: a length of 5 with 5 copied gives 5
    // characters.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int copied = ::GetWindowTextW(m_hWnd, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

void CWindow::CenterWindow(HWND owner) const
{
    RECT window = WindowRect();
    int width = window.right - window.left;
    int height = window.bottom - window.top;

    // The owner's monitor decides the work area; without an owner, the window's own monitor does.
    HMONITOR monitor = MonitorFromWindow(owner != nullptr ? owner : m_hWnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {sizeof info};
    GetMonitorInfoW(monitor, &info);
    RECT area = info.rcWork;
    RECT center = area;
    // A hidden or minimised owner is ignored, and the window is centred on the work area instead.
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner))
        ::GetWindowRect(owner, &center);

    int x = (center.left + center.right) / 2 - width / 2;
    int y = (center.top + center.bottom) / 2 - height / 2;
    // Right and bottom are clamped before left and top, so a window larger than the work area
    // keeps its top-left corner inside. Example: with a work area from 0 to 1920, width 400 and
    // owner centre 1900, x = 1700 ends past 1920, so x becomes 1520.
    if (x + width > area.right)
        x = area.right - width;
    if (x < area.left)
        x = area.left;
    if (y + height > area.bottom)
        y = area.bottom - height;
    if (y < area.top)
        y = area.top;
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CWindow::Default()
{
    if (!m_inMessage || m_hWnd == nullptr)
        return 0;
    if (m_subclassed)
        return DefSubclassProc(m_hWnd, m_current.message, m_current.wParam, m_current.lParam);
    return DefWindowProcW(m_hWnd, m_current.message, m_current.wParam, m_current.lParam);
}

bool CWindow::ReflectToControl(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    CWindow* control = FromHandle(ReflectionSource(message, wParam, lParam));
    // A window is never reflected to itself, and a message from a control without an object goes
    // to the parent's own handlers.
    if (control == nullptr || control == this)
        return false;
    switch (message) {
    case WM_COMMAND:
        // Results are preset per message: 0 for WM_COMMAND and TRUE for WM_DRAWITEM, while for
        // WM_NOTIFY the control fills the result in.
        result = 0;
        return control->OnReflectedCommand(HIWORD(wParam));
    case WM_NOTIFY:
        return control->OnReflectedNotify(*reinterpret_cast<NMHDR*>(lParam), result);
    case WM_DRAWITEM:
        result = TRUE;
        return control->OnReflectedDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    // Only the WM_CTLCOLOR* messages get here, because ReflectionSource gives no control for
    // others; a null brush leaves them unhandled.
    default: {
        HBRUSH brush = control->OnReflectedCtlColor(reinterpret_cast<HDC>(wParam), message);
        result = reinterpret_cast<LRESULT>(brush);
        return brush != nullptr;
    }
    }
}

LRESULT CWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT reflected = 0;
    // Reflection runs before the switch, so a control's object answers its own notifications
    // before the parent's OnCommand or OnNotify sees them.
    if (ReflectToControl(message, wParam, lParam, reflected))
        return reflected;

    switch (message) {
    case WM_CREATE:
        return OnCreate(*reinterpret_cast<const CREATESTRUCTW*>(lParam)) ? 0 : -1;
    case WM_COMMAND:
        return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)) ? 0 : Default();
    case WM_NOTIFY: {
        LRESULT result = 0;
        return OnNotify(*reinterpret_cast<NMHDR*>(lParam), result) ? result : Default();
    }
    case WM_PAINT: {
        CPaintDC dc(m_hWnd);
        OnPaint(dc);
        return 0;
    }
    case WM_ERASEBKGND:
        return OnEraseBackground(reinterpret_cast<HDC>(wParam)) ? 1 : 0;
    case WM_NCHITTEST:
        return OnNcHitTest(PointFromLParam(lParam));
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(wParam), PointFromLParam(lParam));
        return 0;
    case WM_MOUSEHOVER:
        OnMouseHover(static_cast<UINT>(wParam), PointFromLParam(lParam));
        return 0;
    case WM_MOUSELEAVE:
        OnMouseLeave();
        return 0;
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        return Default();
    }
}

LRESULT CWindow::DispatchMessageToObject(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The outer message is saved and restored, so that Default() in a handler that sent another
    // message still refers to the handler's own message afterwards.
    CurrentMessage outer = m_current;  // messages nest: a handler may send others
    bool outerInMessage = m_inMessage;
    m_current = {message, wParam, lParam};
    m_inMessage = true;
    // Preset so that an exception leaves the failure answer, which for WM_CREATE fails the
    // creation.
    LRESULT result = FailureResult(message);
    try {
        result = WindowProc(message, wParam, lParam);
    } catch (const CException& e) {
        ReportError(e);
    } catch (const std::bad_alloc&) {
        ReportError(CSystemException(ERROR_NOT_ENOUGH_MEMORY));
    } catch (...) {
        ReportError(CSystemException(ERROR_INTERNAL_ERROR));
    }
    m_current = outer;
    m_inMessage = outerInMessage;
    return result;
}

LRESULT CALLBACK CWindow::StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* creator = static_cast<CWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        // An object attaches only if the window has none yet; FALSE from WM_NCCREATE makes the
        // creation fail.
        if (creator != nullptr && FromHandle(window) == nullptr && !creator->Attach(window))
            return FALSE;
    }
    CWindow* self = FromHandle(window);
    // Messages before WM_NCCREATE, and those of windows without an object, get the default
    // procedure.
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);

    LRESULT result = self->DispatchMessageToObject(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The object is detached before OnFinalMessage, so m_hWnd is null there and the object may
        // delete itself; self is not used afterwards.
        self->Detach();
        self->OnFinalMessage();
    }
    return result;
}

LRESULT CALLBACK CWindow::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    CWindow* self = FromHandle(window);
    if (self == nullptr)
        return DefSubclassProc(window, message, wParam, lParam);

    LRESULT result = self->DispatchMessageToObject(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        self->Detach();
        self->OnFinalMessage();
    }
    return result;
}
