#pragma once
// Base of every window: owns its HWND, and one window procedure forwards each message to the
// object's WindowProc, which dispatches the common messages to member handlers. A window is
// either of our own class (Create) or an existing window taken over through the common controls'
// SetWindowSubclass (SubclassWindow, CreateControl); Default() then passes a message on to
// DefWindowProcW or, through DefSubclassProc, to the window's own procedure.
//
// Parents reflect WM_COMMAND and WM_NOTIFY from a control, WM_DRAWITEM and WM_CTLCOLOR* to the
// control's own object first (the OnReflected* handlers), so an owner-drawn control draws itself.
//
// Every handler runs inside one guard: a CException reaches ReportError (framework/error_report.h),
// any other exception is reported as an internal error; nothing unwinds through the system's
// frames. The window's UI thread calls all handlers.
#include <windows.h>

#include <string>

#include "framework/gdi.h"

struct CWindowArgs {
    const wchar_t* className = nullptr;  // registered with RegisterWindowClass
    std::wstring title;
    DWORD style = WS_OVERLAPPEDWINDOW;
    DWORD exStyle = 0;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    int width = CW_USEDEFAULT;
    int height = CW_USEDEFAULT;
    HWND parent = nullptr;
    UINT_PTR childId = 0;  // control identifier of a child window
};

class CWindow {
public:
    CWindow() = default;
    // Destroys the window if it still exists. Handlers of the class being destroyed run then, not
    // those of classes derived from it: a class whose OnDestroy must run calls DestroyWindow() in
    // its own destructor.
    virtual ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // The object that handles window's messages; nullptr for a window without one.
    static CWindow* FromHandle(HWND window);

    // Registers a window class whose windows are CWindow objects; registering twice is fine.
    static bool RegisterWindowClass(const wchar_t* className, HICON icon = nullptr, UINT classStyle = 0,
                                    HBRUSH background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));

    bool Create(const CWindowArgs& args);
    // Creates a child window of a standard or common-control class and subclasses it.
    bool CreateControl(const wchar_t* className, const wchar_t* text, DWORD style, const RECT& rect, HWND parent,
                       UINT id, DWORD exStyle = 0);
    // Takes over an existing window of this thread: its messages reach WindowProc from now on and
    // Default() calls its previous procedure. Fails when the window already has an object.
    bool SubclassWindow(HWND window);
    // Gives the window its previous procedure back and forgets it; returns the handle.
    HWND UnsubclassWindow();

    BOOL DestroyWindow();
    BOOL ShowWindow(int showCommand) const { return ::ShowWindow(m_hWnd, showCommand); }
    BOOL UpdateWindow() const { return ::UpdateWindow(m_hWnd); }
    BOOL Enable(bool enable) const { return ::EnableWindow(m_hWnd, enable ? TRUE : FALSE); }
    // Shown and enabled, or hidden and disabled: a hidden control takes no input.
    void ShowAndEnable(bool show) const
    {
        Enable(show);
        ShowWindow(show ? SW_SHOW : SW_HIDE);
    }
    BOOL Invalidate(bool erase = true) const { return ::InvalidateRect(m_hWnd, nullptr, erase ? TRUE : FALSE); }
    RECT ClientRect() const;
    RECT WindowRect() const;
    void SetText(const std::wstring& text) const { ::SetWindowTextW(m_hWnd, text.c_str()); }
    std::wstring GetText() const;
    // Centres the window over owner (the work area when none), kept inside owner's work area.
    void CenterWindow(HWND owner = nullptr) const;

    HWND m_hWnd = nullptr;

protected:
    // Dispatches to the handlers below; override to handle further messages and call the base
    // for the rest.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default handling of the message being dispatched: the previous procedure of a
    // subclassed window, DefWindowProcW otherwise.
    LRESULT Default();

    // Handlers. Each base version gives the message its default handling.
    // false makes the creation fail.
    virtual bool OnCreate(const CREATESTRUCTW& create) { return true; }
    // true when the command was handled.
    virtual bool OnCommand(UINT id, UINT notifyCode, HWND control) { return false; }
    // true when handled, with the answer in result.
    virtual bool OnNotify(NMHDR& header, LRESULT& result) { return false; }
    // dc begins painting when first used; a handler that never uses it leaves the paint to Default().
    virtual void OnPaint(CPaintDC& dc) { Default(); }
    // true when the background is erased (or needs no erasing).
    virtual bool OnEraseBackground(HDC dc) { return Default() != 0; }
    virtual LRESULT OnNcHitTest(POINT screenPoint) { return Default(); }
    virtual void OnMouseMove(UINT keys, POINT point) { Default(); }
    virtual void OnMouseHover(UINT keys, POINT point) { Default(); }
    virtual void OnMouseLeave() { Default(); }
    virtual void OnTimer(UINT_PTR timerId) { Default(); }
    virtual void OnSize(UINT sizeType, int width, int height) { Default(); }
    virtual void OnClose() { Default(); }
    virtual void OnDestroy() { Default(); }
    // Runs after the window's last message (WM_NCDESTROY), when m_hWnd is already null. The object
    // may delete itself here.
    virtual void OnFinalMessage() {}

    // Messages a parent reflects back to this control. Each returns whether it handled the message;
    // an unhandled one reaches the parent's own handlers.
    virtual bool OnReflectedCommand(UINT notifyCode) { return false; }
    virtual bool OnReflectedNotify(NMHDR& header, LRESULT& result) { return false; }
    virtual bool OnReflectedDrawItem(const DRAWITEMSTRUCT& item) { return false; }
    // message: WM_CTLCOLORSTATIC, WM_CTLCOLORBTN, ...; nullptr leaves the colours to the parent.
    virtual HBRUSH OnReflectedCtlColor(HDC dc, UINT message) { return nullptr; }

    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The same for a window taken over with SubclassWindow.
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data);
    // Runs WindowProc for one message inside the exception guard.
    LRESULT DispatchMessageToObject(UINT message, WPARAM wParam, LPARAM lParam);

private:
    bool Attach(HWND window);
    void Detach();
    // The control's object answers a reflected message first; true when it did.
    bool ReflectToControl(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CurrentMessage m_current{};
    bool m_inMessage = false;
    bool m_subclassed = false;  // taken over by SubclassWindow
};
