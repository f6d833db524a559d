/*
 * Reads a window's MSAA client object and records name-change WinEvents for window tests.
 * ReadAccessible asks for the client IAccessible and fills in name, role and value for
 * CHILDID_SELF. A field whose query fails keeps its default. NameChangeRecorder installs an
 * out-of-context hook for this process and thread, and the hook's callback appends to the
 * file-level g_announced. Because the hook handle and the vector are globals, only one recorder
 * may exist at a time. Events arrive only while the thread dispatches messages, which Settle does
 * through PumpUntil after announcing a marker.
 */
#include "tests/support/accessible_reader.h"

#include <oleacc.h>

#include <algorithm>

#include "common/com_ptr.h"
#include "framework/accessible_name.h"
#include "tools/window_helpers/window_support.h"

namespace testing_support {

namespace {
std::vector<HWND> g_announced;  // one recorder at a time, on the UI thread
HWINEVENTHOOK g_hook = nullptr;

// Only name changes of a window's client object itself are kept; changes on children or other
// object ids are dropped.
void CALLBACK OnEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD)
{
    if (event == EVENT_OBJECT_NAMECHANGE && object == OBJID_CLIENT && child == CHILDID_SELF)
        g_announced.push_back(window);
}

// Copies the BSTR using SysStringLen, so embedded nulls survive, then frees it. A null BSTR gives
// an empty string.
std::wstring TakeString(BSTR text)
{
    std::wstring taken = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return taken;
}
}  // namespace

AccessibleRead ReadAccessible(HWND window)
{
    AccessibleRead read;
    CComPtr<IAccessible> object;
    // A success code that still yields a null object also counts as not found.
    if (FAILED(AccessibleObjectFromWindow(window, OBJID_CLIENT, __uuidof(IAccessible),
                                          reinterpret_cast<void**>(object.Receive()))) ||
        !object)
        return read;
    read.found = true;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    // Only S_OK counts as a name; any other result, such as S_FALSE, leaves the name empty.
    if (object->get_accName(self, &text) == S_OK)
        read.name = TakeString(text);
    VARIANT role;
    VariantInit(&role);
    if (object->get_accRole(self, &role) == S_OK && role.vt == VT_I4)
        read.role = role.lVal;
    // Resetting to null keeps the already-freed name pointer from being passed into get_accValue.
    text = nullptr;
    if (object->get_accValue(self, &text) == S_OK)
        read.value = TakeString(text);
    return read;
}

NameChangeRecorder::NameChangeRecorder()
{
    // Clears events left over from an earlier recorder.
    g_announced.clear();
    // With WINEVENT_OUTOFCONTEXT and this thread's id, OnEvent runs on this thread during message
    // dispatch.
    g_hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, OnEvent, GetCurrentProcessId(),
                             GetCurrentThreadId(), WINEVENT_OUTOFCONTEXT);
}

NameChangeRecorder::~NameChangeRecorder()
{
    if (g_hook != nullptr)
        UnhookWinEvent(g_hook);
    g_hook = nullptr;
}

const std::vector<HWND>& NameChangeRecorder::Announced() const { return g_announced; }

int NameChangeRecorder::CountFor(HWND window) const
{
    return static_cast<int>(std::count(g_announced.begin(), g_announced.end(), window));
}

bool NameChangeRecorder::Settle(HWND marker)
{
    // Events arrive in the order they were raised. So once the marker's count rises above before,
    // every earlier event has also arrived. The wait gives up after 10000 ms.
    const int before = CountFor(marker);
    AnnounceNameChange(marker);
    return window_helpers::PumpUntil([&] { return CountFor(marker) > before; }, 10000);
}

}  // namespace testing_support
