#pragma once
// The system's Web Browser control embedded in a child window: a small OLE container of our own
// (client site, in-place site and in-place frame) that activates the control in place, navigates
// it and hands it the keyboard. UI thread only; OLE must be initialised on that thread, and
// every interface of the control is released when the host window is destroyed, before the
// application ends OLE.
#include <windows.h>
#include <ole2.h>

#include <string>

#include "common/com_ptr.h"
#include "framework/message_loop.h"
#include "framework/window.h"

struct IWebBrowser2;

class CWebBrowserHost : public CWindow, private CMessageFilter {
public:
    CWebBrowserHost();
    ~CWebBrowserHost() override;

    // Creates the host window (style plus WS_CHILD, id as its control id) and the control in
    // place inside it. false when the host window cannot be made. A control that cannot be
    // created or activated leaves an empty host window: HasControl() is then false.
    bool Create(HWND parent, const RECT& rect, UINT id, DWORD style);
    bool HasControl() const { return static_cast<bool>(m_browser); }

    // The control's Navigate2 with the address and every optional argument empty. false when
    // there is no control or the control refuses.
    bool Navigate(const std::wstring& address);

    // Offers a keyboard message meant for a window inside the host to the control's accelerators
    // while the host is visible and enabled; true when the control used it (the message loop then
    // dispatches it no further). The host is a message filter of its thread while it has a window.
    bool TranslateKeyboardMessage(MSG& message);

    // Deactivates the control and releases every interface it holds of ours and we of it.
    // Runs by itself when the host window is destroyed.
    void ReleaseControl();

    // Our side of the container, as the control sees it.
    IOleClientSite* ClientSite() const;

protected:
    void OnSize(UINT sizeType, int width, int height) override;
    void OnDestroy() override;

private:
    class CSite;

    bool PreTranslateMessage(MSG& message) override { return TranslateKeyboardMessage(message); }

    CSite* m_site;  // reference-counted; ours is released in the destructor
    CComPtr<IOleObject> m_oleObject;
    CComPtr<IWebBrowser2> m_browser;
    bool m_filtering = false;
};
