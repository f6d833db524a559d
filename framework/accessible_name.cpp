/*
 * Gives a window's client area an accessible object whose name, role and value come from the
 * caller's AccessibleFace, while every other question goes to the system's standard object for
 * that window. AnswerAccessibleObject builds the standard object, wraps it in CNamedAccessible and
 * hands the wrapper out through LresultFromObject. AnnounceNameChange tells listening clients to
 * read the name again, and CAnnounceThrottle limits how often that happens.
 */
#include "framework/accessible_name.h"

#include <oleacc.h>

#include <new>
#include <utility>

#include "common/com_ptr.h"

namespace {
// Only the control itself is overridden: a child id, or a variant that is not VT_I4, goes to the
// standard object.
bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// Forwards every call to the standard object but the name, role and value of the control itself.
class CNamedAccessible final : public IAccessible {
public:
    // Takes over the caller's reference to the standard object, which it keeps for its whole life.
    CNamedAccessible(CComPtr<IAccessible> standard, AccessibleFace face)
        : m_standard(std::move(standard)), m_face(std::move(face))
    {
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        // IAccessible derives from IDispatch, which derives from IUnknown, so one pointer answers
        // all three. Any other interface comes from the standard object and so bypasses the
        // overrides.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // Other interfaces (IEnumVARIANT for the children, ...) are the standard object's own.
        return m_standard->QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    // The destructor is private, so the last Release is the only way the object is deleted. The
    // count returned is the one left after this call.
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG left = InterlockedDecrement(&m_references);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return m_standard->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override
    {
        return m_standard->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override
    {
        return m_standard->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override
    {
        return m_standard->Invoke(id, iid, locale, flags, parameters, result, exception, argumentError);
    }

    // IAccessible: what this object changes.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        // An empty name is not forced on clients; the standard object's own name is given instead.
        if (!IsSelf(child) || m_face.name.empty())
            return m_standard->get_accName(child, name);
        return Give(m_face.name, name);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        // A role of 0 means no override. A null out pointer is also handed to the standard object,
        // so it reports its own error for it.
        if (!IsSelf(child) || m_face.role == 0 || role == nullptr)
            return m_standard->get_accRole(child, role);
        // Clears the caller's variant before it is filled, so the variant holds only the role.
        VariantInit(role);
        role->vt = VT_I4;
        role->lVal = m_face.role;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        // The value is read fresh on every call. An exception from the callback must not cross the
        // COM boundary, so it becomes E_FAIL.
        if (!IsSelf(child) || !m_face.value)
            return m_standard->get_accValue(child, value);
        try {
            return Give(m_face.value(), value);
        } catch (...) {
            return E_FAIL;
        }
    }

    // IAccessible: the standard object's.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return m_standard->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override { return m_standard->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override
    {
        return m_standard->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override
    {
        return m_standard->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        return m_standard->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override
    {
        return m_standard->get_accHelp(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override
    {
        return m_standard->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* text) override
    {
        return m_standard->get_accKeyboardShortcut(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return m_standard->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override
    {
        return m_standard->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* text) override
    {
        return m_standard->get_accDefaultAction(child, text);
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override
    {
        return m_standard->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override
    {
        return m_standard->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override
    {
        return m_standard->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override
    {
        return m_standard->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        return m_standard->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override
    {
        return m_standard->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override
    {
        return m_standard->put_accValue(child, value);
    }

private:
    ~CNamedAccessible() = default;

    // Allocates a BSTR of exactly the text's length, so embedded nulls are kept. The caller owns
    // and frees it. Returns E_POINTER for a null out pointer and E_OUTOFMEMORY when the allocation
    // fails.
    static HRESULT Give(const std::wstring& text, BSTR* out)
    {
        if (out == nullptr)
            return E_POINTER;
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    // Starts at 1 for the creator's reference, which AnswerAccessibleObject releases once
    // LresultFromObject has taken its own.
    LONG m_references = 1;
    CComPtr<IAccessible> m_standard;
    AccessibleFace m_face;
};
}  // namespace

LRESULT AnswerAccessibleObject(HWND window, WPARAM wParam, const AccessibleFace& face)
{
    // Not IID_IAccessible: MinGW-w64's import library carries a wrong value for it.
    CComPtr<IAccessible> standard;
    // On failure the answer is 0, which leaves the window with the system's default handling.
    if (FAILED(CreateStdAccessibleObject(window, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(standard.Receive()))))
        return 0;
    // nothrow keeps a failed allocation from throwing out of the window procedure; it answers 0
    // instead.
    auto* named = new (std::nothrow) CNamedAccessible(std::move(standard), face);
    if (named == nullptr)
        return 0;
    LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, named);
    named->Release();  // LresultFromObject holds its own reference while the caller has not taken it
    // A negative result is a failure HRESULT from LresultFromObject, so it is reported as 0 like
    // the other failures.
    return result < 0 ? 0 : result;
}

// Raised for the client object itself (CHILDID_SELF), the same object whose name get_accName
// overrides.
void AnnounceNameChange(HWND window) { NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, window, OBJID_CLIENT, CHILDID_SELF); }

// The first call always announces. A later call announces only when at least m_intervalMs have
// passed since the last announcement. Example with an interval of 500 and the last announcement at
// 1000: now = 1300 gives 300 < 500, so it returns false; now = 1600 announces and moves m_last to
// 1600. A refused call does not move m_last.
bool CAnnounceThrottle::Announce(HWND window, ULONGLONG now)
{
    if (m_announced && now - m_last < m_intervalMs)
        return false;
    m_announced = true;
    m_last = now;
    AnnounceNameChange(window);
    return true;
}
