#include "framework/dialog.h"

#include "framework/message_box.h"

INT_PTR CDialog::DoModal(HWND owner)
{
    if (m_hWnd != nullptr)
        return -1;
    if (owner == nullptr)
        owner = GetMessageBoxOwner();
    if (owner != nullptr)
        owner = GetAncestor(owner, GA_ROOT);
    m_owner = owner;
    m_ended = false;
    m_result = -1;

    // The owner loses its input and the dialog takes the message boxes before the initialisation
    // runs, so that a box raised there belongs to the dialog too.
    bool ownerDisabled = owner != nullptr && IsWindowEnabled(owner) && !::EnableWindow(owner, FALSE);
    m_previousBoxOwner = GetMessageBoxOwner();
    HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_templateId), owner, StaticDialogProc,
                                     reinterpret_cast<LPARAM>(this));
    if (window == nullptr || m_hWnd == nullptr) {
        if (ownerDisabled)
            ::EnableWindow(owner, TRUE);
        SetMessageBoxOwner(m_previousBoxOwner);
        return -1;
    }

    bool quit = false;
    WPARAM quitCode = 0;
    {
        CMessageFilterScope keys(this);
        if (!m_ended)
            ShowWindow(SW_SHOW);
        while (!m_ended && m_hWnd != nullptr) {
            MSG message;
            BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got == 0) {
                quit = true;
                quitCode = message.wParam;
                m_result = -1;
                break;
            }
            if (got == -1) {
                m_result = -1;
                break;
            }
            ProcessQueuedMessage(message);
        }
    }
    if (!m_ended)
        m_result = -1;

    // Hide first, then give the owner back its input, so the activation goes to the owner.
    if (m_hWnd != nullptr)
        SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    if (ownerDisabled) {
        ::EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
    DestroyWindow();
    SetMessageBoxOwner(m_previousBoxOwner);
    if (quit)
        PostQuitMessage(static_cast<int>(quitCode));
    return m_result;
}

void CDialog::EndDialog(INT_PTR result)
{
    m_result = result;
    m_ended = true;
    // Wakes the loop when the request came in a message sent from another thread.
    if (m_hWnd != nullptr)
        PostMessageW(m_hWnd, WM_NULL, 0, 0);
}

bool CDialog::PreTranslateMessage(MSG& message) { return m_hWnd != nullptr && IsDialogMessageW(m_hWnd, &message); }

bool CDialog::OnCommand(UINT id, UINT notifyCode, HWND control)
{
    if (notifyCode != BN_CLICKED)
        return false;
    if (id == IDOK) {
        // The Enter key sends IDOK even when the OK button is disabled.
        HWND ok = GetDlgItem(m_hWnd, IDOK);
        if (ok == nullptr || IsWindowEnabled(ok))
            OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        RECT before = WindowRect();
        bool systemFocus = OnInitDialog();
        RECT after = WindowRect();
        if (before.left == after.left && before.top == after.top)
            CenterWindow(m_owner);
        m_initialised = true;
        return systemFocus ? TRUE : FALSE;
    }
    return CWindow::WindowProc(message, wParam, lParam);
}

bool CDialog::RunInitialisation(HWND window, WPARAM focus, LPARAM parameter)
{
    if (!SubclassWindow(window))
        return false;
    SetMessageBoxOwner(m_hWnd);
    m_initialised = false;
    LRESULT systemFocus = DispatchMessageToObject(WM_INITDIALOG, focus, parameter);
    if (!m_initialised && m_hWnd != nullptr)
        EndDialog(-1);
    return systemFocus != 0;
}

INT_PTR CALLBACK CDialog::StaticDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The dialog's object takes the window over in WM_INITDIALOG; from then on every message goes
    // through its WindowProc first and reaches this procedure only as its default handling.
    if (message != WM_INITDIALOG || FromHandle(window) != nullptr)
        return FALSE;
    auto* self = reinterpret_cast<CDialog*>(lParam);
    if (self == nullptr)
        return FALSE;
    return self->RunInitialisation(window, wParam, lParam) ? TRUE : FALSE;
}
