/*
 * Exercises the window framework through real Win32 windows. Test subclasses of CFrameWindow and
 * CWindow override handlers to record what reached them. Each test drives them with SendMessageW
 * or window calls, then checks the recorded state, the handle or captured pixels. The tests expect
 * the framework to clear m_hWnd when the window is destroyed and to destroy the window when the
 * object dies. Exceptions thrown in handlers must end as a message box answered by the test
 * support, never passing out through SendMessageW.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/frame_window.h"

namespace {

// Records each command id and the last size it was sent, and lets a test refuse creation through
// m_refuseCreation.
class RecordingWindow : public CFrameWindow {
public:
    bool m_refuseCreation = false;
    std::vector<UINT> m_commands;
    SIZE m_size{};

protected:
    // Returning false is expected to make Create fail and leave m_hWnd null.
    bool OnCreate(const CREATESTRUCTW&) override { return !m_refuseCreation; }
    // Every id is recorded before the handled flag is returned, so an unhandled id still shows up
    // in m_commands.
    bool OnCommand(UINT id, UINT notifyCode, HWND) override
    {
        m_commands.push_back(id);
        return id == 1;  // only command 1 is known to this window
    }
    void OnSize(UINT, int width, int height) override { m_size = {width, height}; }
};

TEST(Window, MessagesReachTheObjectsHandlers)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create(L"dispatch", 0, 300, 200));
    // Command 1 is handled and command 2 is not; both must be recorded, giving {1, 2}.
    SendMessageW(window.m_hWnd, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
    SendMessageW(window.m_hWnd, WM_COMMAND, MAKEWPARAM(2, 0), 0);
    // MAKELPARAM puts width 120 in the low word and height 45 in the high word, which OnSize must
    // receive as width and height.
    SendMessageW(window.m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(120, 45));
    EXPECT_EQ(window.m_commands, (std::vector<UINT>{1, 2}));
    EXPECT_EQ(window.m_size.cx, 120);
    EXPECT_EQ(window.m_size.cy, 45);

    wchar_t title[32] = {};
    // The title passed to Create must have become the window text.
    GetWindowTextW(window.m_hWnd, title, 32);
    EXPECT_STREQ(title, L"dispatch");
}

TEST(Window, RefusedCreationLeavesNoWindow)
{
    RecordingWindow window;
    window.m_refuseCreation = true;
    EXPECT_FALSE(window.Create(L"refused", 0));
    EXPECT_EQ(window.m_hWnd, nullptr);
}

TEST(Window, CloseDestroysAndTheObjectForgetsItsHandle)
{
    RecordingWindow window;
    ASSERT_TRUE(window.Create(L"closing", 0));
    HWND handle = window.m_hWnd;
    // SendMessageW runs WM_CLOSE to the end before returning, so the window is already gone and
    // the object's handle must already be cleared.
    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(window.m_hWnd, nullptr);
}

TEST(Window, DeletedObjectTakesItsWindowAlong)
{
    HWND handle = nullptr;
    {
        RecordingWindow window;
        ASSERT_TRUE(window.Create(L"scoped", 0));
        handle = window.m_hWnd;
    }
    EXPECT_FALSE(IsWindow(handle));
}

}  // namespace

// Windows taken over from standard controls, reflection, painting and the handler guard.
#include <functional>
#include <stdexcept>

#include "common/errors.h"
#include "framework/message_box.h"
#include "tests/support/test_support.h"
#include "tools/window_helpers/window_capture.h"

namespace {

// A standard control taken over: records the messages it saw and leaves them to the control.
class SeenMessages : public CWindow {
public:
    // Only WM_SETTEXT is recorded, so the count after unsubclassing shows whether a later text
    // change still reached this object.
    std::vector<UINT> m_seen;
    bool m_finalMessage = false;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SETTEXT)
            m_seen.push_back(message);
        // Passing every message on lets the button's own procedure keep doing the work, which is
        // why GetText returns the new text.
        return CWindow::WindowProc(message, wParam, lParam);
    }
    // Set when the framework reports the window's last message, checked after the parent has
    // destroyed its children.
    void OnFinalMessage() override { m_finalMessage = true; }
};

class HostWindow : public CFrameWindow {
public:
    // EXPECT_TRUE records a failed creation without stopping the constructor, so the test goes on
    // with a null host.
    HostWindow() { EXPECT_TRUE(Create(L"host", 0, 400, 300)); }
    std::vector<std::pair<UINT, UINT>> m_commands;  // id, notification

protected:
    bool OnCommand(UINT id, UINT notifyCode, HWND) override
    {
        m_commands.push_back({id, notifyCode});
        return true;
    }
};

TEST(Subclassing, ControlKeepsItsOwnBehaviourAndGetsItsProcedureBack)
{
    HostWindow host;
    HWND button = CreateWindowExW(0, L"BUTTON", L"before", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, host.m_hWnd,
                                  reinterpret_cast<HMENU>(5), nullptr, nullptr);
    // Saved before subclassing so the test can check that UnsubclassWindow restores exactly this
    // procedure.
    auto originalProc = GetWindowLongPtrW(button, GWLP_WNDPROC);
    SeenMessages control;
    ASSERT_TRUE(control.SubclassWindow(button));
    EXPECT_EQ(CWindow::FromHandle(button), &control);
    EXPECT_FALSE(SeenMessages().SubclassWindow(button));  // one object per window

    SetWindowTextW(button, L"after");
    EXPECT_EQ(control.m_seen, std::vector<UINT>{WM_SETTEXT});
    EXPECT_EQ(control.GetText(), L"after");  // the button's own procedure stored it

    EXPECT_EQ(control.UnsubclassWindow(), button);
    EXPECT_EQ(GetWindowLongPtrW(button, GWLP_WNDPROC), originalProc);
    EXPECT_EQ(CWindow::FromHandle(button), nullptr);
    // This change must not reach the object, so m_seen keeps its single entry.
    SetWindowTextW(button, L"unseen");
    EXPECT_EQ(control.m_seen.size(), 1u);
}

TEST(Subclassing, DestroyedControlLetsGoOfItsObject)
{
    HostWindow host;
    SeenMessages control;
    // The last argument becomes the control id, checked through GetDlgCtrlID.
    ASSERT_TRUE(control.CreateControl(L"STATIC", L"text", WS_CHILD | WS_VISIBLE, {0, 0, 50, 20}, host.m_hWnd, 6));
    EXPECT_EQ(GetDlgCtrlID(control.m_hWnd), 6);
    host.DestroyWindow();  // takes its children along
    // The object outlives its window: destruction of the child must clear its handle and call
    // OnFinalMessage.
    EXPECT_EQ(control.m_hWnd, nullptr);
    EXPECT_TRUE(control.m_finalMessage);
}

// A control that answers what its parent reflects as the test tells it to.
class ReflectingControl : public CWindow {
public:
    bool m_takeCommand = false;
    std::vector<UINT> m_commands;
    COLORREF m_drawColour = RGB(10, 200, 30);
    HBRUSH m_brush = nullptr;
    LRESULT m_notifyAnswer = 0;
    bool m_drawn = false;

protected:
    // The return value decides whether the reflected command also goes on to the parent's
    // OnCommand.
    bool OnReflectedCommand(UINT notifyCode) override
    {
        m_commands.push_back(notifyCode);
        return m_takeCommand;
    }
    bool OnReflectedDrawItem(const DRAWITEMSTRUCT& item) override
    {
        CBrush brush(CreateSolidBrush(m_drawColour));
        FillRect(item.hDC, &item.rcItem, brush);
        m_drawn = true;
        return true;
    }
    // Answers only WM_CTLCOLORSTATIC, and only with m_brush; a null answer must leave the parent's
    // default in place.
    HBRUSH OnReflectedCtlColor(HDC, UINT message) override { return message == WM_CTLCOLORSTATIC ? m_brush : nullptr; }
    bool OnReflectedNotify(NMHDR&, LRESULT& result) override
    {
        result = m_notifyAnswer;
        // A nonzero answer counts as handled; with 42 the parent's SendMessageW returns 42.
        return m_notifyAnswer != 0;
    }
};

TEST(Reflection, CommandsReachTheControlFirstAndTheParentUnlessTaken)
{
    // Declined, the host records one command; taken, it records none; the control sees BN_CLICKED
    // both times.
    for (bool take : {false, true}) {
        HostWindow host;
        ReflectingControl control;
        ASSERT_TRUE(control.CreateControl(L"BUTTON", L"", WS_CHILD, {0, 0, 20, 20}, host.m_hWnd, 7));
        control.m_takeCommand = take;
        // Sent with the control's id 7 and handle, as the button itself would send a click to its
        // parent.
        SendMessageW(host.m_hWnd, WM_COMMAND, MAKEWPARAM(7, BN_CLICKED), reinterpret_cast<LPARAM>(control.m_hWnd));
        EXPECT_EQ(control.m_commands, std::vector<UINT>{BN_CLICKED});
        EXPECT_EQ(host.m_commands.size(), take ? 0u : 1u) << "taken " << take;
    }
}

TEST(Reflection, OwnerDrawnButtonDrawsItself)
{
    HostWindow host;
    ReflectingControl control;
    ASSERT_TRUE(
        control.CreateControl(L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, {10, 10, 40, 30}, host.m_hWnd, 8));
    host.ShowWindow(SW_SHOWNOACTIVATE);
    auto image = window_helpers::CaptureWindow(control.m_hWnd);
    EXPECT_TRUE(control.m_drawn);
    // The button spans {10,10} to {40,30}, so {0,0,30,20} in its own coordinates covers all of it.
    EXPECT_TRUE(image.AllOf({0, 0, 30, 20}, control.m_drawColour));
}

TEST(Reflection, ColoursAndNotificationsAnsweredByTheControlOrLeftToTheParent)
{
    HostWindow host;
    ReflectingControl control;
    ASSERT_TRUE(control.CreateControl(L"STATIC", L"", WS_CHILD, {0, 0, 20, 20}, host.m_hWnd, 9));
    HDC dc = GetDC(control.m_hWnd);
    // Sends the parent WM_CTLCOLORSTATIC with the static's DC and handle and returns the brush the
    // parent answers.
    auto colours = [&] {
        return reinterpret_cast<HBRUSH>(SendMessageW(host.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                     reinterpret_cast<LPARAM>(control.m_hWnd)));
    };
    HBRUSH controlBrush = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    EXPECT_NE(colours(), controlBrush);  // the parent's default answer
    control.m_brush = controlBrush;
    EXPECT_EQ(colours(), controlBrush);
    ReleaseDC(control.m_hWnd, dc);

    // The control ignores the header's contents; only m_notifyAnswer decides the result.
    NMHDR header{control.m_hWnd, 9, 1234};
    control.m_notifyAnswer = 42;
    EXPECT_EQ(SendMessageW(host.m_hWnd, WM_NOTIFY, 9, reinterpret_cast<LPARAM>(&header)), 42);
}

// Paints its client area in one colour, or leaves the paint to the default when told to.
class PaintingWindow : public CFrameWindow {
public:
    COLORREF m_colour = RGB(250, 20, 120);

protected:
    void OnPaint(CPaintDC& dc) override
    {
        CBrush brush(CreateSolidBrush(m_colour));
        // Fills only rcPaint; the capture and the empty update area show that painting was ended
        // afterwards.
        FillRect(dc, &dc.Paint().rcPaint, brush);
    }
};

// Overrides nothing, so every message, WM_PAINT included, goes to the static's own procedure.
class DefaultPaint : public CWindow {};

TEST(Painting, HandlerDrawsWithThePaintDcAndAnUnhandledPaintIsTheControls)
{
    PaintingWindow window;
    ASSERT_TRUE(window.Create(L"paint", 0, 200, 150, WS_POPUP | WS_VISIBLE));
    DefaultPaint blackRect;  // a static that paints itself black
    ASSERT_TRUE(blackRect.CreateControl(L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, {20, 20, 60, 50},
                                        window.m_hWnd, 3));
    auto image = window_helpers::CaptureWindow(window.m_hWnd);
    // Points well outside the rectangle at {20,20,60,50} must show the frame's own colour.
    EXPECT_EQ(image.At(5, 5), window.m_colour);
    EXPECT_EQ(image.At(190, 140), window.m_colour);
    // The black rectangle's colour is read from the capture, not assumed; it only has to differ
    // from the frame's.
    COLORREF rectColour = image.At(20, 20);
    EXPECT_NE(rectColour, window.m_colour);
    EXPECT_TRUE(image.AllOf({20, 20, 60, 50}, rectColour));
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(window.m_hWnd, &update, FALSE));  // painting ended
}

class ThrowingWindow : public CFrameWindow {
public:
    std::function<void()> m_throw;
    bool m_throwOnCreate = false;

protected:
    bool OnCreate(const CREATESTRUCTW&) override
    {
        // Lets the guard be checked during creation as well as for ordinary handlers.
        if (m_throwOnCreate)
            throw CRuntimeException(std::wstring(L"creation failed"));
        return true;
    }
    bool OnCommand(UINT, UINT, HWND) override
    {
        // Runs whatever the current case stored; m_throw must be set before any command is sent.
        m_throw();
        return true;
    }
};

TEST(HandlerGuard, ExceptionsAreReportedAndStopAtTheWindowProcedure)
{
    struct Case {
        std::function<void()> thrower;
        std::wstring reported;
    };
    // Framework exceptions report their own text; other exceptions map to the system texts for an
    // internal error or for lack of memory.
    const Case cases[] = {
        {[] { throw CRuntimeException(std::wstring(L"a runtime failure")); }, L"a runtime failure"},
        {[] { throw CAppException(33000, L"an application failure"); }, L"an application failure"},
        {[] { throw std::runtime_error("unknown"); }, SystemErrorText(ERROR_INTERNAL_ERROR)},
        {[] { throw std::bad_alloc(); }, SystemErrorText(ERROR_NOT_ENOUGH_MEMORY)},
    };
    ThrowingWindow window;
    ASSERT_TRUE(window.Create(L"guarded", 0));
    for (const auto& c : cases) {
        // A fresh answerer per case, so exactly one box per throw is counted.
        testing_support::MessageBoxAnswerer answerer(L"Tovalo Quickport", IDOK);
        window.m_throw = c.thrower;
        // A caught exception makes the message answer 0 instead of leaving through SendMessageW.
        EXPECT_EQ(SendMessageW(window.m_hWnd, WM_COMMAND, 1, 0), 0);
        EXPECT_EQ(answerer.Count(), 1);
        // An empty system text would make the comparison below pass for the wrong reason.
        EXPECT_FALSE(c.reported.empty());
        EXPECT_EQ(answerer.LastText(), c.reported);
    }
    // The window survives every one of the exceptions.
    EXPECT_NE(window.m_hWnd, nullptr);
}

TEST(HandlerGuard, ExceptionInCreationFailsTheCreation)
{
    testing_support::MessageBoxAnswerer answerer(L"Tovalo Quickport", IDOK);
    ThrowingWindow window;
    window.m_throwOnCreate = true;
    // The exception fails Create like a refusal, and is still reported with its own text.
    EXPECT_FALSE(window.Create(L"failing", 0));
    EXPECT_EQ(window.m_hWnd, nullptr);
    EXPECT_EQ(answerer.LastText(), L"creation failed");
}

}  // namespace
