#pragma once
// A modal dialog built from a dialog template of the running program. DoModal disables the owner,
// runs a message loop of its own (with the message filters: Enter and Escape reach the dialog as
// IDOK and IDCANCEL) and returns the result given to EndDialog. While the dialog is open, message
// boxes are owned by it. A dialog whose position its initialisation leaves unchanged is centred
// over its owner. UI thread only.
#include "framework/message_loop.h"
#include "framework/window.h"

class CDialog : public CWindow, private CMessageFilter {
public:
    explicit CDialog(UINT templateId) : m_templateId(templateId) {}
    ~CDialog() override { DestroyWindow(); }

    // owner: nullptr for the message-box owner (normally the main window). Returns the result
    // given to EndDialog; -1 when the dialog could not be made, failed to initialise, was
    // destroyed from outside, or the loop was asked to quit (the quit request is passed on).
    INT_PTR DoModal(HWND owner = nullptr);
    // Ends the modal loop; the dialog window is destroyed before DoModal returns.
    void EndDialog(INT_PTR result);

    HWND Owner() const { return m_owner; }

protected:
    // The template's controls exist. Returns true to let the system set the focus to the first
    // control. An exception escaping it is reported and ends the dialog with -1.
    virtual bool OnInitDialog() { return true; }
    // OK (the IDOK command, the Enter key) ends the dialog with IDOK.
    virtual void OnOK() { EndDialog(IDOK); }
    // Cancel (the IDCANCEL command, the Escape key, the system close) ends the dialog with IDCANCEL.
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Sends IDOK to OnOK unless the dialog's OK control is disabled, IDCANCEL to OnCancel; derived
    // classes call it for the commands they do not handle.
    bool OnCommand(UINT id, UINT notifyCode, HWND control) override;

private:
    static INT_PTR CALLBACK StaticDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool PreTranslateMessage(MSG& message) override;
    bool RunInitialisation(HWND window, WPARAM focus, LPARAM parameter);

    UINT m_templateId;
    HWND m_owner = nullptr;
    HWND m_previousBoxOwner = nullptr;
    bool m_ended = false;
    bool m_initialised = false;
    INT_PTR m_result = -1;
};
