/*
 * Tests CDialog and CSkinnedDialog in modal use. ProbeDialog posts itself a private message from
 * OnInitDialog. When the modal loop handles it, the dialog records its window, rectangle, style,
 * message-box owner, the owner's enabled state, a capture and hit-test results. It then ends
 * itself by posting keys or sending WM_CLOSE from another thread, as its Answer says. The tests
 * compare these records with the owner window and the test face's size and colours. They also
 * check that the owner is re-enabled and owns message boxes again, and cover template sizing,
 * failed initialisation and WM_QUIT arriving inside the dialog.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "framework/frame_window.h"
#include "framework/message_box.h"
#include "framework/skinned_dialog.h"
#include "tests/fixtures/skin/skin_bitmaps.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_support.h"
#include "tools/window_helpers/window_capture.h"

namespace {

constexpr UINT WM_TEST_LOOK = WM_APP + 1;

// What a test does with the open dialog, once it is initialised and shown.
enum class Answer { EnterKey, EscapeKey, CloseFromAnotherThread, EnterWithOkDisabledThenEscape };

// A skinned dialog with the test face that records what the open dialog looks like, then is
// answered as the test says.
class ProbeDialog : public CSkinnedDialog {
public:
    explicit ProbeDialog(Answer answer) : CSkinnedDialog(IDB_TEST_DIALOG_FACE), m_answer(answer) {}
    // The sender thread blocks in SendMessageW until the dialog thread handles WM_CLOSE; it must
    // be joined, because destroying a joinable std::thread calls std::terminate.
    ~ProbeDialog() override
    {
        if (m_sender.joinable())
            m_sender.join();
    }

    Answer m_answer;
    HWND m_window = nullptr;
    RECT m_rect{};
    LONG m_style = 0;
    HWND m_boxOwner = nullptr;
    bool m_ownerEnabled = true;
    window_helpers::CapturedImage m_image;
    std::vector<std::pair<POINT, LRESULT>> m_hits;
    std::function<void()> m_initFailure;

protected:
    bool OnInitDialog() override
    {
        // Base initialisation comes first, so the failure hook and the extra button act on a
        // dialog that is already set up.
        CSkinnedDialog::OnInitDialog();
        if (m_initFailure)
            m_initFailure();
        // A disabled button with id IDOK: Enter must not end the dialog with IDOK, so the Escape
        // posted after it ends it with IDCANCEL.
        if (m_answer == Answer::EnterWithOkDisabledThenEscape)
            CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_DISABLED, 50, 80, 60, 20, m_hWnd,
                            reinterpret_cast<HMENU>(IDOK), nullptr, nullptr);
        // Posted rather than done inline, so the recording happens after OnInitDialog returns and
        // the dialog has been placed and shown.
        PostMessageW(m_hWnd, WM_TEST_LOOK, 0, 0);
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_TEST_LOOK)
            return CSkinnedDialog::WindowProc(message, wParam, lParam);
        // Copied because m_hWnd is null once DoModal returns.
        m_window = m_hWnd;
        m_rect = WindowRect();
        m_style = GetWindowLongW(m_hWnd, GWL_STYLE);
        m_boxOwner = GetMessageBoxOwner();
        m_ownerEnabled = IsWindowEnabled(Owner()) != FALSE;
        m_image = window_helpers::CaptureWindow(m_hWnd);
        // (0,0) and (199,25) lie in the top 26-pixel strip and should hit HTCAPTION; (10,26) and
        // (100,100) lie below it and should hit HTCLIENT. WM_NCHITTEST takes screen coordinates,
        // hence ClientToScreen.
        for (POINT client : {POINT{0, 0}, POINT{199, 25}, POINT{10, 26}, POINT{100, 100}}) {
            POINT screen = client;
            ClientToScreen(m_hWnd, &screen);
            m_hits.push_back({client, SendMessageW(m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y))});
        }
        switch (m_answer) {
        case Answer::EnterKey:
            PostMessageW(m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
            break;
        case Answer::EscapeKey:
            PostMessageW(m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
            break;
        case Answer::CloseFromAnotherThread:
            // SendMessageW waits until the dialog's own thread processes WM_CLOSE, so this covers
            // a close that comes in from another thread; it is expected to give IDCANCEL.
            m_sender = std::thread([window = m_hWnd] { SendMessageW(window, WM_CLOSE, 0, 0); });
            break;
        case Answer::EnterWithOkDisabledThenEscape:
            PostMessageW(m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
            PostMessageW(m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
            break;
        }
        // The private message is not passed on to the base procedure.
        return 0;
    }

private:
    std::thread m_sender;
};

class Owner : public CFrameWindow {
public:
    Owner()
    {
        EXPECT_TRUE(Create(L"dialog owner", 0, 640, 420));
        SetWindowPos(m_hWnd, nullptr, 90, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ShowWindow(SW_SHOW);
    }
};

TEST(SkinnedDialog, TakesItsFaceSizeCentredOverItsOwnerAndEndsAsAnswered)
{
    struct Case {
        Answer answer;
        INT_PTR result;
    };
    const Case cases[] = {
        {Answer::EnterKey, IDOK},
        {Answer::EscapeKey, IDCANCEL},
        {Answer::CloseFromAnotherThread, IDCANCEL},
        {Answer::EnterWithOkDisabledThenEscape, IDCANCEL},
    };
    for (const auto& c : cases) {
        Owner owner;
        // The previous owner is put back at the end of each case, so later cases and tests see it
        // unchanged.
        HWND previousBoxOwner = SetMessageBoxOwner(owner.m_hWnd);
        ProbeDialog dialog(c.answer);
        EXPECT_EQ(dialog.DoModal(owner.m_hWnd), c.result) << int(c.answer);

        RECT ownerRect = owner.WindowRect();
        SIZE face = kTestDialogFaceSize;
        EXPECT_EQ(dialog.m_rect.right - dialog.m_rect.left, face.cx);
        EXPECT_EQ(dialog.m_rect.bottom - dialog.m_rect.top, face.cy);
        // Integer centring: for an owner spanning x 90 to 730 the centre is 410, so the left edge
        // must be 410 minus half the face width.
        EXPECT_EQ(dialog.m_rect.left, (ownerRect.left + ownerRect.right) / 2 - face.cx / 2);
        EXPECT_EQ(dialog.m_rect.top, (ownerRect.top + ownerRect.bottom) / 2 - face.cy / 2);
        EXPECT_EQ(dialog.m_boxOwner, dialog.m_window);  // the open dialog owned the boxes
        // The owner is disabled while the modal dialog is open.
        EXPECT_FALSE(dialog.m_ownerEnabled);

        // After the dialog: its window is gone, the owner has its input and its boxes back.
        EXPECT_EQ(dialog.m_hWnd, nullptr);
        EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));
        EXPECT_EQ(GetMessageBoxOwner(), owner.m_hWnd);
        SetMessageBoxOwner(previousBoxOwner);
    }
}

TEST(SkinnedDialog, IsABorderlessPopupWithTheDragStripAlongTheTop)
{
    Owner owner;
    ProbeDialog dialog(Answer::EscapeKey);
    ASSERT_EQ(dialog.DoModal(owner.m_hWnd), IDCANCEL);

    // WS_SYSMENU must stay set, while every frame and caption style is cleared.
    EXPECT_EQ(dialog.m_style & (WS_POPUP | WS_SYSMENU), WS_POPUP | WS_SYSMENU);
    EXPECT_EQ(dialog.m_style & (WS_CAPTION | WS_BORDER | WS_THICKFRAME | WS_DLGFRAME), 0);
    ASSERT_EQ(dialog.m_hits.size(), 4u);
    EXPECT_EQ(dialog.m_hits[0].second, HTCAPTION);
    EXPECT_EQ(dialog.m_hits[1].second, HTCAPTION);
    EXPECT_EQ(dialog.m_hits[2].second, HTCLIENT);
    EXPECT_EQ(dialog.m_hits[3].second, HTCLIENT);
}

TEST(SkinnedDialog, PaintsItsFaceWithMagentaLeftOut)
{
    Owner owner;
    ProbeDialog dialog(Answer::EscapeKey);
    ASSERT_EQ(dialog.DoModal(owner.m_hWnd), IDCANCEL);
    const auto& image = dialog.m_image;
    ASSERT_EQ(image.Width(), kTestDialogFaceSize.cx);
    testing_support::SaveScreenshot(image, L"framework_skinned_dialog");

    // These rectangles assume the face rows as drawn: a title band from 0 to 26, the magenta band
    // from 26 to 40 and the body from 40 down to 120.
    EXPECT_TRUE(image.AllOf({0, 0, 200, 26}, kTestDialogFaceTitle));
    EXPECT_TRUE(image.AllOf({0, 40, 200, 120}, kTestDialogFaceBody));
    // The magenta band shows the dialog's own background.
    EXPECT_TRUE(image.AllOf({0, 26, 200, 40}, GetSysColor(COLOR_BTNFACE)));
}

TEST(SkinnedDialog, MessageBoxesDuringTheDialogBelongToIt)
{
    class AskingDialog : public CSkinnedDialog {
    public:
        AskingDialog() : CSkinnedDialog(IDB_TEST_DIALOG_FACE) {}
        HWND m_window = nullptr;

    protected:
        bool OnInitDialog() override
        {
            CSkinnedDialog::OnInitDialog();
            m_window = m_hWnd;
            AppMessageBox(L"asked from the dialog");
            EndDialog(IDOK);
            return true;
        }
    };
    Owner owner;
    // The answerer closes the box shown from OnInitDialog with IDOK, so the dialog does not block.
    testing_support::MessageBoxAnswerer answerer(L"Tovalo Quickport", IDOK);
    AskingDialog dialog;
    EXPECT_EQ(dialog.DoModal(owner.m_hWnd), IDOK);
    EXPECT_EQ(answerer.LastText(), L"asked from the dialog");
    EXPECT_EQ(answerer.LastOwner(), dialog.m_window);
}

TEST(Dialog, TemplateIsTheEmptyDialogOfItsDialogUnits)
{
    class PlainDialog : public CDialog {
    public:
        PlainDialog() : CDialog(IDD_SKINNED_DIALOG) {}
        SIZE m_size{};
        SIZE m_expected{};
        int m_children = -1;

    protected:
        bool OnInitDialog() override
        {
            // 316 by 183 dialog units are mapped with the dialog's font. The window size must
            // equal the mapped size, and EXPECT_GT checks that scaling really happened.
            RECT units{0, 0, 316, 183};
            MapDialogRect(m_hWnd, &units);
            m_expected = {units.right, units.bottom};
            RECT rect = WindowRect();
            m_size = {rect.right - rect.left, rect.bottom - rect.top};
            // 0 when the dialog has no child window at all.
            m_children = GetWindow(m_hWnd, GW_CHILD) == nullptr ? 0 : 1;
            EndDialog(IDOK);
            return true;
        }
    };
    PlainDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_size.cx, dialog.m_expected.cx);
    EXPECT_EQ(dialog.m_size.cy, dialog.m_expected.cy);
    EXPECT_GT(dialog.m_expected.cx, 316);  // dialog units, not pixels
    EXPECT_EQ(dialog.m_children, 0);
}

TEST(Dialog, FailedInitialisationIsReportedAndEndsTheDialog)
{
    Owner owner;
    testing_support::MessageBoxAnswerer answerer(L"Tovalo Quickport", IDOK);
    ProbeDialog dialog(Answer::EnterKey);
    dialog.m_initFailure = [] { throw CRuntimeException(std::wstring(L"no face")); };
    // The exception from OnInitDialog is shown in a message box with its text, DoModal returns -1
    // and the owner is enabled again.
    EXPECT_EQ(dialog.DoModal(owner.m_hWnd), -1);
    EXPECT_EQ(answerer.LastText(), L"no face");
    EXPECT_TRUE(IsWindowEnabled(owner.m_hWnd));
}

TEST(Dialog, QuitRequestEndsTheDialogAndReachesTheOuterLoop)
{
    class QuittingDialog : public CSkinnedDialog {
    public:
        QuittingDialog() : CSkinnedDialog(IDB_TEST_DIALOG_FACE) {}

    protected:
        bool OnInitDialog() override
        {
            CSkinnedDialog::OnInitDialog();
            // WM_QUIT ends the modal loop with -1. The check below finds it still queued with code
            // 5, so the outer loop would still see it.
            PostQuitMessage(5);
            return true;
        }
    };
    QuittingDialog dialog;
    EXPECT_EQ(dialog.DoModal(), -1);
    MSG quit{};
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 5u);
}

}  // namespace
