#pragma once
// Base of every window: owns its HWND, and one window procedure forwards each message to the
// object's WindowProc, which dispatches the common messages to member handlers.
#include <windows.h>

#include <string>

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
    // Destroys the window if it still exists; its handlers no longer run then.
    virtual ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // Registers a window class whose windows are CWindow objects; registering twice is fine.
    static bool RegisterWindowClass(const wchar_t* className, HICON icon = nullptr, UINT classStyle = 0,
                                    HBRUSH background = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));

    bool Create(const CWindowArgs& args);
    BOOL DestroyWindow();
    BOOL ShowWindow(int showCommand) const { return ::ShowWindow(m_hWnd, showCommand); }
    BOOL UpdateWindow() const { return ::UpdateWindow(m_hWnd); }

    HWND m_hWnd = nullptr;

protected:
    // Dispatches to the handlers below; override to handle further messages and call the base
    // for the rest.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The system's default handling of the message being dispatched.
    LRESULT Default();

    // false makes the creation fail.
    virtual bool OnCreate(const CREATESTRUCTW& create) { return true; }
    // true when the command was handled.
    virtual bool OnCommand(UINT id, UINT notifyCode, HWND control) { return false; }
    virtual void OnPaint() { Default(); }
    virtual void OnTimer(UINT_PTR timerId) {}
    virtual void OnSize(UINT sizeType, int width, int height) {}
    // By default destroys the window.
    virtual void OnClose() { Default(); }
    virtual void OnDestroy() {}

private:
    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnFinalMessage();

    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CurrentMessage m_current{};
};
