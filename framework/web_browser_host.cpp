/*
 * Hosts the Web Browser control in a child window through CSite, one reference-counted object that
 * serves as client site, in-place site and in-place frame. Create makes the host window and swaps
 * the placeholder site for one bound to it. It then creates the control, gives it the site,
 * activates it in place and keeps its IWebBrowser2. The control registers its active object with
 * the site, which TranslateKeyboardMessage uses for accelerators, and OnSize keeps the control
 * filling the host. ReleaseControl undoes this chain on WM_DESTROY and in the destructor.
 */
#include "framework/web_browser_host.h"

#include <exdisp.h>

namespace {
constexpr wchar_t kHostClass[] = L"TovaloWebBrowserHost";

// Releases one reference and nulls the pointer, so a second call does nothing.
template <typename T>
void ReleaseAndClear(T*& pointer)
{
    if (pointer != nullptr) {
        pointer->Release();
        pointer = nullptr;
    }
}
}  // namespace

// One object answers for the client site, the in-place site and the in-place frame: the control
// sees a single container that owns the host window and has no menus, tool space or status bar.
class CWebBrowserHost::CSite final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
public:
    explicit CSite(HWND host) : m_host(host) {}

    // Cuts the site off the host: the active object is released, and GetWindow and
    // CanInPlaceActivate then refuse.
    void Detach()
    {
        ReleaseAndClear(m_activeObject);
        m_host = nullptr;
    }
    HWND Host() const { return m_host; }
    IOleInPlaceActiveObject* ActiveObject() const { return m_activeObject; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        // IOleWindow and IOleInPlaceUIWindow are reachable through more than one base, so
        // static_cast maps each interface id to one base. The pointer handed out carries its own
        // reference.
        if (object == nullptr)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *object = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
            *object = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
            *object = static_cast<IOleInPlaceFrame*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is read from left, not from the member, because the object may already be
        // deleted.
        LONG left = InterlockedDecrement(&m_references);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override
    {
        if (moniker != nullptr)
            *moniker = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** container) override
    {
        if (container != nullptr)
            *container = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow, for both the site and the frame
    STDMETHODIMP GetWindow(HWND* window) override
    {
        if (window == nullptr)
            return E_POINTER;
        *window = m_host;
        return m_host != nullptr ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return m_host != nullptr ? S_OK : S_FALSE; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) override
    {
        // Only frameInfo may be null. The control gets this object as its frame, with a reference
        // it must release, no separate document window, and the host's client area as both
        // position and clip.
        if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr)
            return E_POINTER;
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        *document = nullptr;
        GetClientRect(m_host, position);
        *clip = *position;
        if (frameInfo != nullptr) {
            frameInfo->fMDIApp = FALSE;
            frameInfo->hwndFrame = GetAncestor(m_host, GA_ROOT);
            frameInfo->haccel = nullptr;
            frameInfo->cAccelEntries = 0;
        }
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override
    {
        // The reference taken in SetActiveObject is dropped here, as it is in Detach and the
        // destructor.
        ReleaseAndClear(m_activeObject);
        return S_OK;
    }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow: no tool space to offer
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS widths) override
    {
        return widths == nullptr ? S_OK : INPLACE_E_NOTOOLSPACE;
    }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override
    {
        // The new object is referenced before the old one is released, so passing the same object
        // again keeps it alive; passing null just clears it.
        if (object != nullptr)
            object->AddRef();
        ReleaseAndClear(m_activeObject);
        m_activeObject = object;
        return S_OK;
    }

    // IOleInPlaceFrame: no menus, no status bar
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

private:
    virtual ~CSite() { ReleaseAndClear(m_activeObject); }

    LONG m_references = 1;
    HWND m_host;
    IOleInPlaceActiveObject* m_activeObject = nullptr;
};

// A site with no host exists from construction, so m_site is not null and the destructor can
// release it.
CWebBrowserHost::CWebBrowserHost() : m_site(new CSite(nullptr)) {}

CWebBrowserHost::~CWebBrowserHost()
{
    // The control is released first so that it drops its reference to the site before ours goes.
    ReleaseControl();
    m_site->Release();
}

IOleClientSite* CWebBrowserHost::ClientSite() const { return m_site; }

bool CWebBrowserHost::Create(HWND parent, const RECT& rect, UINT id, DWORD style)
{
    if (!RegisterWindowClass(kHostClass, nullptr, 0, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)))
        return false;
    CWindowArgs args;
    args.className = kHostClass;
    args.style = style | WS_CHILD | WS_CLIPCHILDREN;
    args.x = rect.left;
    args.y = rect.top;
    args.width = rect.right - rect.left;
    args.height = rect.bottom - rect.top;
    args.parent = parent;
    args.childId = id;
    if (!CWindow::Create(args))
        return false;
    // A child id of 0 cannot travel through CWindowArgs (0 there means "no id").
    SetWindowLongPtrW(m_hWnd, GWLP_ID, static_cast<LONG_PTR>(id));

    // The placeholder site is detached and released, and a new site bound to the host window takes
    // its place; GetWindow and CanInPlaceActivate then answer for this window.
    m_site->Detach();
    m_site->Release();
    m_site = new CSite(m_hWnd);

    // CLSCTX_INPROC_SERVER loads the control into this process.
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(&m_oleObject)))) {
        m_oleObject = nullptr;
        return true;
    }
    RECT client;
    GetClientRect(m_hWnd, &client);
    IOleClientSite* site = m_site;
    // The order matters: the control needs its site before DoVerb activates it in the host's
    // client area, and IWebBrowser2 is only asked for once it is active. Any failure tears down
    // whatever was set up.
    if (FAILED(m_oleObject->SetClientSite(site)) ||
        FAILED(m_oleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, m_hWnd, &client)) ||
        FAILED(m_oleObject->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&m_browser)))) {
        m_browser = nullptr;
        ReleaseControl();
    }
    return true;
}

bool CWebBrowserHost::Navigate(const std::wstring& address)
{
    if (m_browser == nullptr)
        return false;
    VARIANT url;
    VariantInit(&url);
    url.vt = VT_BSTR;
    // The length is passed, so the BSTR copies exactly address.size() characters, embedded nulls
    // included.
    url.bstrVal = SysAllocStringLen(address.data(), static_cast<UINT>(address.size()));
    if (url.bstrVal == nullptr)
        return false;
    // The four optional arguments of Navigate2 are passed as VT_EMPTY.
    VARIANT empty;
    VariantInit(&empty);
    HRESULT result = m_browser->Navigate2(&url, &empty, &empty, &empty, &empty);
    VariantClear(&url);
    return SUCCEEDED(result);
}

bool CWebBrowserHost::TranslateKeyboardMessage(MSG& message)
{
    // Only keyboard messages (WM_KEYFIRST to WM_KEYLAST) for the host or a window inside it are
    // offered.
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || m_hWnd == nullptr)
        return false;
    if (message.hwnd != m_hWnd && !IsChild(m_hWnd, message.hwnd))
        return false;
    if (!IsWindowVisible(m_hWnd) || !IsWindowEnabled(m_hWnd))
        return false;
    // The active object is the one the control registered through the site's SetActiveObject; S_OK
    // from it means the key was used.
    IOleInPlaceActiveObject* active = m_site->ActiveObject();
    return active != nullptr && active->TranslateAccelerator(&message) == S_OK;
}

void CWebBrowserHost::ReleaseControl()
{
    // Teardown order: drop the IWebBrowser2, deactivate in place, close without saving, take our
    // site back from the control, release it, and finally cut the site off the host. A second call
    // finds both pointers empty and only detaches the site again.
    ReleaseAndClear(m_browser);
    if (m_oleObject != nullptr) {
        IOleInPlaceObject* inPlace = nullptr;
        if (SUCCEEDED(m_oleObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
            inPlace->InPlaceDeactivate();
            inPlace->Release();
        }
        m_oleObject->Close(OLECLOSE_NOSAVE);
        m_oleObject->SetClientSite(nullptr);
        ReleaseAndClear(m_oleObject);
    }
    m_site->Detach();
}

void CWebBrowserHost::OnSize(UINT, int width, int height)
{
    if (m_oleObject == nullptr)
        return;
    IOleInPlaceObject* inPlace = nullptr;
    if (SUCCEEDED(m_oleObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
        // Position and clip are both the whole new client area, so the control fills the host.
        RECT area = {0, 0, width, height};
        inPlace->SetObjectRects(&area, &area);
        inPlace->Release();
    }
}

// Runs on WM_DESTROY, so every interface is released while the host window still exists.
void CWebBrowserHost::OnDestroy() { ReleaseControl(); }
