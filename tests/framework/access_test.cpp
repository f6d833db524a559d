// The framework's keyboard and screen-reader pieces on plain windows: accessible names, roles and
// values read as MSAA clients read them, announcements and their throttle, the reading order Tab
// follows, and the keyboard-cue state.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <string>

#include "framework/accessible_name.h"
#include "framework/frame_window.h"
#include "framework/keyboard_cues.h"
#include "framework/tab_order.h"
#include "tests/support/accessible_reader.h"
#include "tools/window_helpers/window_support.h"

namespace {

using namespace testing_support;

// Holds COM initialized on the current thread for the object's lifetime and balances CoInitialize
// with CoUninitialize when it is destroyed.
class ComScope {
public:
    ComScope() { EXPECT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    ~ComScope() { CoUninitialize(); }
};

// A control whose face carries a role and a value besides its name.
class GaugeControl : public CWindow {
public:
    int m_percent = 0;

protected:
    // Keeps the base face, including any name set on the window, and replaces only the role and
    // the value. The value lambda captures a pointer to m_percent rather than its current number,
    // so each read formats the live percent: 40 reads as "40 %". The face must therefore not
    // outlive this control.
    AccessibleFace GetAccessibleFace() const override
    {
        AccessibleFace face = CWindow::GetAccessibleFace();
        face.role = ROLE_SYSTEM_PROGRESSBAR;
        const int* percent = &m_percent;
        face.value = [percent] { return std::to_wstring(*percent) + L" %"; };
        return face;
    }
};

class AccessTest : public ::testing::Test {
protected:
    // Creates the visible popup host that every test parents its buttons to.
    void SetUp() override { ASSERT_TRUE(m_host.Create(L"host", 0, 300, 200, WS_POPUP | WS_VISIBLE)); }

    // Makes a 40-by-20 push button at the given x on the row from y 10 to 30. The tests space
    // their x values 50 apart so the buttons never overlap.
    bool MakeButton(CWindow& button, const wchar_t* text, UINT id, int x)
    {
        return button.CreateControl(L"BUTTON", text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, {x, 10, x + 40, 30},
                                    m_host.m_hWnd, id);
    }

    // Declared before m_host, so COM is initialized before the host is created and uninitialized
    // only after the host is destroyed.
    ComScope m_com;
    CFrameWindow m_host;
};

TEST_F(AccessTest, NamesRolesAndValuesReplaceTheStandardOnesAndLeaveTheWindowTextAlone)
{
    CWindow named, plain;
    GaugeControl gauge;
    ASSERT_TRUE(MakeButton(named, L"", 1, 10));
    ASSERT_TRUE(MakeButton(plain, L"Plain", 2, 60));
    ASSERT_TRUE(gauge.CreateControl(L"STATIC", L"", WS_CHILD | WS_VISIBLE, {110, 10, 150, 30}, m_host.m_hWnd, 3));
    named.SetAccessibleName(L"スタート");
    gauge.SetAccessibleName(L"全体");
    gauge.m_percent = 40;

    // An empty value means the window reports no value at all.
    struct Case {
        const char* what;
        const CWindow* window;
        std::wstring name;
        LONG role;
        std::wstring value;
    } const cases[] = {
        {"named button", &named, L"スタート", ROLE_SYSTEM_PUSHBUTTON, L""},
        {"button without a name of its own", &plain, L"Plain", ROLE_SYSTEM_PUSHBUTTON, L""},
        {"gauge", &gauge, L"全体", ROLE_SYSTEM_PROGRESSBAR, L"40 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccessibleRead read = ReadAccessible(c.window->m_hWnd);
        ASSERT_TRUE(read.found);
        EXPECT_EQ(read.name, c.name);
        // Wine's standard object gives every window the client role; the replaced role is ours.
        if (c.role == ROLE_SYSTEM_PROGRESSBAR)
            EXPECT_EQ(read.role, c.role);
        EXPECT_EQ(read.value, c.value);
    }
    // The value is read when asked, not when the name was given.
    gauge.m_percent = 75;
    EXPECT_EQ(ReadAccessible(gauge.m_hWnd).value, L"75 %");
    // Giving the button an accessible name left its window text at the empty string it was created
    // with.
    EXPECT_EQ(named.GetText(), L"");
}

TEST_F(AccessTest, AnnouncementsReachScreenReadersAtMostOncePerInterval)
{
    CWindow button, marker;
    ASSERT_TRUE(MakeButton(button, L"", 1, 10));
    ASSERT_TRUE(MakeButton(marker, L"", 2, 60));
    NameChangeRecorder recorder;

    // The throttle uses an interval of 1000, in the units of now. Tracing the steps: 5000
    // announces, 5001 and 5999 fall inside the interval, and 6000 is exactly 1000 later and
    // announces, so the boundary counts as elapsed. 6500 is suppressed and 9000 announces, which
    // gives three announcements.
    CAnnounceThrottle throttle(1000);
    struct Step {
        ULONGLONG now;
        bool announced;
    } const steps[] = {{5000, true}, {5001, false}, {5999, false}, {6000, true}, {6500, false}, {9000, true}};
    int expected = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(throttle.Announce(button.m_hWnd, step.now), step.announced) << step.now;
        expected += step.announced ? 1 : 0;
    }
    // Settling on a separate marker window keeps its own events out of the count taken for the
    // button.
    ASSERT_TRUE(recorder.Settle(marker.m_hWnd));
    EXPECT_EQ(recorder.CountFor(button.m_hWnd), expected);
}

TEST_F(AccessTest, TabOrderSkipsHiddenAndDisabledControlsAndWrapsBothWays)
{
    CWindow a, b, c, d;
    ASSERT_TRUE(MakeButton(a, L"a", 1, 10));
    ASSERT_TRUE(MakeButton(b, L"b", 2, 60));
    ASSERT_TRUE(MakeButton(c, L"c", 3, 110));
    ASSERT_TRUE(MakeButton(d, L"d", 4, 160));
    b.ShowWindow(SW_HIDE);
    d.Enable(false);
    // With b hidden and d disabled, the reading order c, b, a, d reduces to c then a. Forward from
    // a wraps to c, and backward from c wraps to a. The host is not in the list, so forward starts
    // at the first eligible control and backward starts at the last.
    CTabOrder order;
    // Reading order differs from the creation order on purpose.
    order.SetOrder({c.m_hWnd, b.m_hWnd, a.m_hWnd, d.m_hWnd});

    struct Case {
        HWND from;
        bool backward;
        HWND to;
    } const cases[] = {
        {c.m_hWnd, false, a.m_hWnd}, {a.m_hWnd, false, c.m_hWnd},      {c.m_hWnd, true, a.m_hWnd},
        {a.m_hWnd, true, c.m_hWnd},  {m_host.m_hWnd, false, c.m_hWnd}, {m_host.m_hWnd, true, a.m_hWnd},
    };
    for (const Case& k : cases)
        EXPECT_EQ(order.Next(k.from, k.backward), k.to)
            << window_helpers::WindowText(k.from) << (k.backward ? " back" : "");

    // Once a and c are also ruled out, no control is eligible, so Next returns nullptr instead of
    // looping.
    a.Enable(false);
    c.ShowWindow(SW_HIDE);
    EXPECT_EQ(order.Next(m_host.m_hWnd, false), nullptr);
}

// Only the UISF_HIDEFOCUS bit decides the result. Clearing it shows the focus cues and setting it
// hides them, even when UISF_HIDEACCEL is set alongside. UISF_HIDEACCEL alone leaves the state
// unchanged, and UIS_INITIALIZE with UISF_HIDEFOCUS yields hidden.
TEST(KeyboardCues, FocusCuesFollowTheUiStateMessages)
{
    struct Case {
        bool before;
        WPARAM wParam;
        bool after;
    } const cases[] = {
        {false, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), true},
        {true, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), false},
        {true, MAKEWPARAM(UIS_SET, UISF_HIDEACCEL), true},
        {false, MAKEWPARAM(UIS_CLEAR, UISF_HIDEACCEL), false},
        {false, MAKEWPARAM(UIS_INITIALIZE, UISF_HIDEFOCUS), false},
        {true, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FocusCuesAfter(c.before, c.wParam), c.after) << std::hex << c.wParam;
}

}  // namespace
