// The embedded Web Browser control under Wine (mshtml disabled: pages never render), and the
// container's keyboard path with a stand-in active object.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "framework/frame_window.h"
#include "framework/message_loop.h"
#include "framework/web_browser_host.h"

namespace {

// In the parent's client coordinates; the host must be placed exactly here.
constexpr RECT kBrowserRect = {21, 85, 553, 663};

class OleThread : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    void TearDown() override { OleUninitialize(); }

    // Drains the thread's queue, then sleeps 10 ms, until at least the given time has passed. The
    // unsigned subtraction stays correct if GetTickCount wraps around.
    void PumpMessages(DWORD milliseconds)
    {
        DWORD start = GetTickCount();
        MSG message;
        do {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            Sleep(10);
        } while (GetTickCount() - start < milliseconds);
    }

    static RECT RectInParent(HWND child)
    {
        RECT rect;
        GetWindowRect(child, &rect);
        // GetWindowRect gives screen coordinates; mapping the rect as two points turns both
        // corners into the parent's client coordinates.
        MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }

    CFrameWindow m_parent;
};

// Visible top-level windows of this process other than `except`.
std::vector<HWND> OtherVisibleTopLevelWindows(HWND except)
{
    struct Search {
        HWND except;
        std::vector<HWND> found;
    } search{except, {}};
    // Visits the top-level windows only; the callback always returns TRUE, so the search goes
    // through all of them.
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* search = reinterpret_cast<Search*>(context);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == GetCurrentProcessId() && window != search->except && IsWindowVisible(window))
                search->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST_F(OleThread, ControlLoadsInPlaceWithoutHangingOrAskingAnything)
{
    ASSERT_TRUE(m_parent.Create(L"browser parent", 0, 600, 700));
    m_parent.ShowWindow(SW_SHOWNORMAL);
    CWebBrowserHost host;
    ASSERT_TRUE(host.Create(m_parent.m_hWnd, kBrowserRect, 0, WS_VISIBLE));
    ASSERT_TRUE(host.HasControl());
    EXPECT_EQ(GetDlgCtrlID(host.m_hWnd), 0);
    RECT placed = RectInParent(host.m_hWnd);
    EXPECT_TRUE(EqualRect(&placed, &kBrowserRect));

    // The control's own window lies inside the host and follows its size.
    HWND control = GetWindow(host.m_hWnd, GW_CHILD);
    ASSERT_NE(control, nullptr);
    // Resizing the host to 300 by 200 must resize the control's own window to the same client
    // size.
    SetWindowPos(host.m_hWnd, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    RECT controlRect;
    GetClientRect(control, &controlRect);
    EXPECT_EQ(controlRect.right, 300);
    EXPECT_EQ(controlRect.bottom, 200);

    // Nothing answers on port 1; the navigation must neither block nor raise any window.
    EXPECT_TRUE(host.Navigate(L"http://127.0.0.1:1/custcenter/golf_list2_jp.do"));
    ShowWindow(host.m_hWnd, SW_HIDE);
    // 1.5 seconds gives the failed navigation time to raise any error window or prompt.
    PumpMessages(1500);
    EXPECT_TRUE(OtherVisibleTopLevelWindows(m_parent.m_hWnd).empty());
}

TEST_F(OleThread, DestroyedHostHasTheControlLetGoOfItsSite)
{
    ASSERT_TRUE(m_parent.Create(L"browser parent", 0, 600, 700));
    CWebBrowserHost host;
    ASSERT_TRUE(host.Create(m_parent.m_hWnd, kBrowserRect, 0, 0));
    ASSERT_TRUE(host.HasControl());
    host.Navigate(L"http://127.0.0.1:1/");
    IOleClientSite* site = host.ClientSite();
    // The control holds the site while it is active.
    EXPECT_GT(site->AddRef(), 2u);
    site->Release();

    // The extra reference keeps the site alive through DestroyWindow, so the count left afterwards
    // can be read.
    site->AddRef();
    host.DestroyWindow();
    EXPECT_FALSE(host.HasControl());
    // A result of 1 means the control released every reference it held to the site.
    EXPECT_EQ(site->Release(), 1u);  // only the host's own reference is left
    // Navigate fails once the host has no control.
    EXPECT_FALSE(host.Navigate(L"http://127.0.0.1:1/"));
}

// Stands in for the control's active object: records the keys it is offered and uses Tab.
class RecordingActiveObject : public IOleInPlaceActiveObject {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IOleWindow || iid == IID_IOleInPlaceActiveObject) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    // Release never deletes. The count starts at 1 for the test's own reference, so a final 1
    // means the container let go of every reference it took.
    STDMETHODIMP_(ULONG) Release() override { return --m_references; }
    STDMETHODIMP GetWindow(HWND*) override { return E_NOTIMPL; }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(LPMSG message) override
    {
        m_offered.push_back(message->message);
        // S_OK tells the container the key was used; S_FALSE lets it pass on. Only Tab is used.
        return message->wParam == VK_TAB ? S_OK : S_FALSE;
    }
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }

    ULONG m_references = 1;
    std::vector<UINT> m_offered;
};

TEST_F(OleThread, KeysReachTheControlOnlyWhileItIsShownAndEnabled)
{
    ASSERT_TRUE(m_parent.Create(L"browser parent", 0, 600, 700));
    m_parent.ShowWindow(SW_SHOWNORMAL);
    CWebBrowserHost host;
    ASSERT_TRUE(host.Create(m_parent.m_hWnd, kBrowserRect, 0, WS_VISIBLE));
    HWND inside =
        CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, host.m_hWnd, nullptr, nullptr, nullptr);
    HWND outside = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, m_parent.m_hWnd, nullptr,
                                   nullptr, nullptr);

    // The control announces its active object through the frame it got from the site.
    IOleInPlaceSite* site = nullptr;
    // Adds a reference, given up by the Release near the end.
    ASSERT_TRUE(SUCCEEDED(host.ClientSite()->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&site))));
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = nullptr;
    RECT position, clip;
    OLEINPLACEFRAMEINFO info = {sizeof info};
    ASSERT_TRUE(SUCCEEDED(site->GetWindowContext(&frame, &document, &position, &clip, &info)));
    EXPECT_EQ(info.hwndFrame, m_parent.m_hWnd);
    EXPECT_EQ(position.right - position.left, kBrowserRect.right - kBrowserRect.left);
    RecordingActiveObject active;
    // From here the host forwards keyboard messages to this object.
    frame->SetActiveObject(&active, nullptr);

    struct Case {
        const char* what;
        bool shown;
        bool enabled;
        HWND target;
        UINT message;
        WPARAM key;
        bool used;
        bool offered;
    };
    // A message is offered only if it is a key or character message aimed at the host or a window
    // inside it while the host is shown and enabled. It counts as used only when the active object
    // returns S_OK: 'A' inside is offered but not used.
    const Case cases[] = {
        {"tab inside, shown", true, true, inside, WM_KEYDOWN, VK_TAB, true, true},
        {"tab to the host itself", true, true, host.m_hWnd, WM_KEYDOWN, VK_TAB, true, true},
        {"other key inside", true, true, inside, WM_KEYDOWN, 'A', false, true},
        {"character inside", true, true, inside, WM_CHAR, 'a', false, true},
        {"tab outside", true, true, outside, WM_KEYDOWN, VK_TAB, false, false},
        {"tab while hidden", false, true, inside, WM_KEYDOWN, VK_TAB, false, false},
        {"tab while disabled", true, false, inside, WM_KEYDOWN, VK_TAB, false, false},
        {"mouse inside", true, true, inside, WM_LBUTTONDOWN, 0, false, false},
    };
    for (const Case& c : cases) {
        ShowWindow(host.m_hWnd, c.shown ? SW_SHOW : SW_HIDE);
        EnableWindow(host.m_hWnd, c.enabled);
        active.m_offered.clear();
        // Sets hwnd, message, wParam and lParam; the remaining fields are zero.
        MSG message = {c.target, c.message, c.key, 0};
        EXPECT_EQ(host.TranslateKeyboardMessage(message), c.used) << c.what;
        EXPECT_EQ(active.m_offered.size(), c.offered ? 1u : 0u) << c.what;
    }

    // The message loop offers the keys to the host by itself.
    auto postAndProcessTab = [&] {
        active.m_offered.clear();
        PostMessageW(inside, WM_KEYDOWN, VK_TAB, 0);
        MSG queued;
        while (PeekMessageW(&queued, nullptr, 0, 0, PM_REMOVE))
            ProcessQueuedMessage(queued);
    };
    ShowWindow(host.m_hWnd, SW_SHOW);
    EnableWindow(host.m_hWnd, TRUE);
    postAndProcessTab();
    // The Tab keydown is offered exactly once.
    EXPECT_EQ(active.m_offered, std::vector<UINT>{WM_KEYDOWN});

    frame->Release();
    site->Release();
    host.DestroyWindow();
    EXPECT_EQ(active.m_references, 1u);  // the container let go of the active object
}

}  // namespace
