/*
 * Implements StartAtUserLevel with a swappable IDesktopShell. The default shell walks from the
 * desktop's shell window to its IShellDispatch2 and asks it to run the program. When Execute
 * returns false, the program is started through StartProcess instead. Each Execute call opens its
 * own COM scope on the calling thread and looks up the dispatch object afresh, so no COM state is
 * kept between calls. CComScope and CVariant tie COM initialisation and VARIANT contents to scope,
 * so each early return in Execute undoes them. The active shell is one global pointer, read by
 * DesktopShell and replaced by SetDesktopShell.
 */
#include "selfupdate/user_level_start.h"

#include <windows.h>
#include <exdisp.h>
#include <objbase.h>
#include <oleauto.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include "common/com_ptr.h"
#include "selfupdate/process.h"

namespace {

// COM for the current thread for as long as it lives; a thread already in another apartment
// keeps it (and must not be uninitialised by us).
class CComScope {
public:
    // The stored result decides both cleanup and usability. S_OK or S_FALSE needs a matching
    // CoUninitialize. RPC_E_CHANGED_MODE means the thread already lives in another apartment, so
    // COM is usable but this object must not uninitialise it. Any other failure makes Usable
    // false, and Execute gives up before touching the shell.
    CComScope() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~CComScope()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    CComScope(const CComScope&) = delete;
    CComScope& operator=(const CComScope&) = delete;
    bool Usable() const { return SUCCEEDED(m_result) || m_result == RPC_E_CHANGED_MODE; }

private:
    HRESULT m_result;
};

// A VARIANT that clears itself.
class CVariant {
public:
    CVariant() { VariantInit(&m_value); }
    // SysAllocStringLen copies exactly size() characters, so the length comes from the string and
    // not from a terminating null.
    explicit CVariant(const std::wstring& text) : CVariant()
    {
        m_value.vt = VT_BSTR;
        m_value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    explicit CVariant(long number) : CVariant()
    {
        m_value.vt = VT_I4;
        m_value.lVal = number;
    }
    // VariantClear frees the BSTR of the text form; the empty and number forms hold nothing that
    // needs freeing.
    ~CVariant() { VariantClear(&m_value); }
    CVariant(const CVariant&) = delete;
    CVariant& operator=(const CVariant&) = delete;
    VARIANT* Get() { return &m_value; }
    const VARIANT& Value() const { return m_value; }

private:
    VARIANT m_value;
};

// The desktop window's shell dispatch object: desktop window -> its shell browser -> the active
// view -> the view's background object (IShellFolderViewDual) -> its Application. Empty when any
// step fails.
CComPtr<IShellDispatch2> FindDesktopShellDispatch()
{
    // ShellWindows is served by the running shell process; where there is none, creation fails and
    // the empty result sends the caller to a direct start.
    CComPtr<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(windows.Receive()))))
        return {};
    // The desktop is located by the special folder number CSIDL_DESKTOP, passed as VT_I4, with an
    // empty VARIANT as the root.
    CVariant desktopLocation(static_cast<long>(CSIDL_DESKTOP));
    CVariant noRoot;
    long desktopWindow = 0;
    CComPtr<IDispatch> desktop;
    // S_FALSE: no desktop window.
    if (windows->FindWindowSW(desktopLocation.Get(), noRoot.Get(), SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH,
                              desktop.Receive()) != S_OK ||
        !desktop)
        return {};
    // Each interface step is checked; an empty pointer from As or a failed call ends the walk with
    // an empty result.
    CComPtr<IServiceProvider> services = desktop.As<IServiceProvider>();
    CComPtr<IShellBrowser> browser;
    if (!services || FAILED(services->QueryService(SID_STopLevelBrowser, IID_PPV_ARGS(browser.Receive()))))
        return {};
    CComPtr<IShellView> view;
    // Both the HRESULT and the returned pointer are checked, since only a non-null view can give
    // its background object.
    if (FAILED(browser->QueryActiveShellView(view.Receive())) || !view)
        return {};
    CComPtr<IDispatch> background;
    if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_PPV_ARGS(background.Receive()))))
        return {};
    CComPtr<IShellFolderViewDual> folderView = background.As<IShellFolderViewDual>();
    CComPtr<IDispatch> application;
    if (!folderView || FAILED(folderView->get_Application(application.Receive())) || !application)
        return {};
    return application.As<IShellDispatch2>();
}

class CRealDesktopShell : public IDesktopShell {
public:
    bool Execute(const std::wstring& file, const std::wstring& parameters) override
    {
        // COM is set up per call, so Execute works on any thread, including one that has never
        // initialised COM.
        CComScope com;
        if (!com.Usable())
            return false;
        CComPtr<IShellDispatch2> shell = FindDesktopShellDispatch();
        if (!shell)
            return false;
        // ShellExecute takes the file as a BSTR; it is freed after the call whatever the result,
        // and a failed allocation counts as the shell not answering.
        BSTR fileText = SysAllocStringLen(file.data(), static_cast<UINT>(file.size()));
        if (fileText == nullptr)
            return false;
        CVariant arguments(parameters);
        CVariant noFolder;
        // Empty VARIANTs give no working folder and the default verb.
        CVariant defaultVerb;
        CVariant show(static_cast<long>(SW_SHOWNORMAL));
        HRESULT result =
            shell->ShellExecute(fileText, arguments.Value(), noFolder.Value(), defaultVerb.Value(), show.Value());
        SysFreeString(fileText);
        // Only S_OK counts as started; any other HRESULT, a success code included, returns false
        // and makes StartAtUserLevel start the program directly.
        return result == S_OK;
    }
};

// A static real shell lets SetDesktopShell(nullptr) always point back to it, so g_desktopShell is
// never null.
CRealDesktopShell g_realDesktopShell;
IDesktopShell* g_desktopShell = &g_realDesktopShell;

}  // namespace

IDesktopShell& DesktopShell() { return *g_desktopShell; }

// The caller keeps ownership of shell and must keep it alive until it is replaced or reset.
void SetDesktopShell(IDesktopShell* shell) { g_desktopShell = shell != nullptr ? shell : &g_realDesktopShell; }

StartRoute StartAtUserLevel(const std::wstring& path, const std::wstring& argument)
{
    // The argument is passed on unchanged either way: as ShellExecute's parameters or as
    // StartProcess's bare form.
    if (DesktopShell().Execute(path, argument))
        return StartRoute::DesktopShell;
    StartProcess(path, argument, ArgumentForm::Bare);
    return StartRoute::Direct;
}
