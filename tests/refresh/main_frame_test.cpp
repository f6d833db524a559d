// TovaloRefresh's main window inside the test process (its resources are linked in), so that
// focus and painted pixels can be read while its three steps run against the local update server.
#include "refresh/main_frame.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "framework/skin_drawing.h"
#include "refresh/resource.h"
#include "tests/refresh/refresh_program_fixture.h"
#include "tests/support/screenshot.h"
#include "tools/window_helpers/window_capture.h"

namespace {

using namespace testing_support;
using namespace window_helpers;

const RECT kStepIcons[] = {{58, 85, 71, 98}, {58, 107, 71, 120}, {58, 129, 71, 142}};
const RECT kStepLabels[] = {{81, 85, 210, 98}, {81, 107, 250, 120}, {81, 129, 186, 142}};
const UINT kStepLabelBitmaps[] = {IDB_STEP_CHECK_LABEL, IDB_STEP_DOWNLOAD_LABEL, IDB_STEP_FINISH_LABEL};
const RECT kFileName = {58, 163, 208, 175};
const RECT kFileBytes = {306, 163, 406, 175};
const RECT kFileBar = {55, 185, 409, 195};
const RECT kCaption = {58, 207, 258, 219};
const RECT kFileCount = {306, 207, 406, 219};
const RECT kOverallBar = {55, 229, 409, 239};
constexpr COLORREF kTextColour = RGB(98, 98, 98);
constexpr COLORREF kTextBackground = RGB(46, 44, 43);
constexpr COLORREF kBarFrame = RGB(54, 65, 94);

CapturedImage BitmapImage(UINT id)
{
    CBitmap bitmap = LoadBitmapResource(id);
    return ImageOfBitmap(bitmap);
}

bool Between(BYTE value, BYTE a, BYTE b) { return value >= std::min(a, b) && value <= std::max(a, b); }

// What the window shows of one moment of the run, read from a capture of its client area.
class WindowLook {
public:
    explicit WindowLook(HWND window) : m_window(window), m_shot(CaptureWindow(window)) {}

    // Each step's icon shows its bitmap and its label the frame of its strip.
    void ExpectSteps(const std::array<UINT, 3>& icons, const std::array<int, 3>& labelFrames) const
    {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(CountDifferentPixels(m_shot, TopLeft(kStepIcons[i]), BitmapImage(icons[i]), {0, 0, 13, 13}), 0)
                << "step " << i + 1 << " icon is not bitmap " << icons[i];
            const RECT& at = kStepLabels[i];
            const RECT frame = {0, labelFrames[i] * 13, at.right - at.left, (labelFrames[i] + 1) * 13};
            EXPECT_EQ(CountDifferentPixels(m_shot, TopLeft(at), BitmapImage(kStepLabelBitmaps[i]), frame), 0)
                << "step " << i + 1 << " label does not show frame " << labelFrames[i];
        }
    }

    // The bar's frame in its colour, the filled look over the left fraction of the width (rounded
    // to the nearest pixel) and the empty look over the rest, both from the bitmap's halves.
    void ExpectBar(const RECT& at, UINT bitmapId, int position, int upper) const
    {
        const CapturedImage halves = BitmapImage(bitmapId);
        const int width = at.right - at.left, height = at.bottom - at.top;
        ASSERT_EQ(halves.Height(), 2 * height);
        const int filled = static_cast<int>(static_cast<double>(position) / upper * width + 0.5);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool frame = x == 0 || y == 0 || x == width - 1 || y == height - 1;
                const COLORREF expected = frame ? kBarFrame : x < filled ? halves.At(x, y) : halves.At(x, y + height);
                wrong += m_shot.At(at.left + x, at.top + y) != expected ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0) << "bar at " << Describe(at) << ", " << position << " of " << upper;
    }

    // A text drawn in the text colour over its background: some pixels differ from the background,
    // and each of them lies between the background and the text colour (anti-aliasing).
    // background: the colour under the text, or CLR_INVALID for the face's own pixels.
    void ExpectText(const RECT& at, COLORREF background) const
    {
        const CapturedImage face = BitmapImage(IDB_REFRESH_FACE);
        int drawn = 0, stray = 0, total = 0;
        for (int y = at.top; y < at.bottom; ++y)
            for (int x = at.left; x < at.right; ++x, ++total) {
                const COLORREF under = background == CLR_INVALID ? face.At(x, y) : background;
                const COLORREF pixel = m_shot.At(x, y);
                if (pixel == under)
                    continue;
                ++drawn;
                if (!Between(GetRValue(pixel), GetRValue(under), GetRValue(kTextColour)) ||
                    !Between(GetGValue(pixel), GetGValue(under), GetGValue(kTextColour)) ||
                    !Between(GetBValue(pixel), GetBValue(under), GetBValue(kTextColour)))
                    ++stray;
            }
        EXPECT_GT(drawn, 0) << "no text at " << Describe(at);
        EXPECT_LT(drawn, total / 2) << "the text's background at " << Describe(at) << " is not the expected one";
        EXPECT_EQ(stray, 0) << "pixels at " << Describe(at) << " are neither background nor text colour";
    }

    // Every pixel of the face lies where no control covers it (the face has no magenta).
    void ExpectFace() const
    {
        const CapturedImage face = BitmapImage(IDB_REFRESH_FACE);
        ASSERT_EQ(face.Width(), m_shot.Width());
        ASSERT_EQ(face.Height(), m_shot.Height());
        std::vector<RECT> controls;
        for (HWND child : ChildrenInOrder(m_window))
            controls.push_back(RectInParent(child));
        int compared = 0, different = 0;
        for (int y = 0; y < face.Height(); ++y)
            for (int x = 0; x < face.Width(); ++x) {
                if (std::any_of(controls.begin(), controls.end(), [&](const RECT& r) { return PtInRect(&r, {x, y}); }))
                    continue;
                ++compared;
                different += m_shot.At(x, y) != face.At(x, y) ? 1 : 0;
            }
        EXPECT_GT(compared, 464 * 260 / 2);
        EXPECT_EQ(different, 0);
    }

    void Save(const wchar_t* name) const { EXPECT_FALSE(SaveScreenshot(m_shot, name).empty()); }

private:
    static POINT TopLeft(const RECT& rect) { return {rect.left, rect.top}; }

    HWND m_window;
    CapturedImage m_shot;
};

int BarPosition(HWND bar) { return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)); }

class MainFrameTest : public RefreshProgram {};

TEST_F(MainFrameTest, LooksFollowTheThreeSteps)
{
    ListInstalledFiles();
    // Two files of 8 KiB at 1 KiB every 100 ms: each takes about a second.
    const size_t size = 8 * 1024;
    const std::string body = FaultBody(size);
    m_release.AddFile(L"Tovalo map.dat", body);
    m_release.AddFile(L"Tovalo help.dat", body);
    m_release.WriteList();
    UpdateServers servers = m_release.Servers();
    servers.releaseServer = UpdateServerUrl() + L"/fault/slow/" + std::to_wstring(size) + L"/100";
    ServerOverrides overrides(servers);
    MessageBoxAnswerer answerer(kTitle, IDOK);  // none expected; a failure must not hang the test

    CMainFrame frame;
    ASSERT_TRUE(frame.Create(m_install.Path() + L"\\"));
    frame.ShowWindow(SW_SHOW);
    frame.UpdateWindow();
    const HWND window = frame.m_hWnd;
    HWND labels[3];
    for (int i = 0; i < 3; ++i)
        labels[i] = ChildAt(window, kStepLabels[i]);
    const HWND fileBar = ChildAt(window, kFileBar);
    const HWND overallBar = ChildAt(window, kOverallBar);

    // Step 1 runs: its label has the focus (highlighted frame), the other two are disabled.
    {
        SCOPED_TRACE("checking");
        EXPECT_EQ(GetFocus(), labels[0]);
        EXPECT_TRUE(IsWindowEnabled(labels[0]));
        EXPECT_FALSE(IsWindowEnabled(labels[1]));
        EXPECT_FALSE(IsWindowEnabled(labels[2]));
        WindowLook look(window);
        look.ExpectFace();
        look.ExpectSteps({IDB_STEP_RUNNING, IDB_STEP_PENDING, IDB_STEP_PENDING},
                         {CImageButton::kFrameHighlighted, CImageButton::kFrameDisabled, CImageButton::kFrameDisabled});
        look.ExpectText(kCaption, CLR_INVALID);  // the face shows through around the letters
        look.ExpectBar(kFileBar, IDB_FILE_BAR, 0, 100);
        look.ExpectBar(kOverallBar, IDB_OVERALL_BAR, 0, 100);
    }

    // Step 2 runs while the first file comes in: the step 2 label asked for the focus while
    // disabled, so it shows its disabled frame and step 1's keeps the focus.
    ASSERT_TRUE(PumpUntil([&] { return WindowText(ChildAt(window, kFileName)) == L"Tovalo map.dat"; }));
    {
        SCOPED_TRACE("downloading");
        ASSERT_EQ(frame.m_files.size(), 2u);
        EXPECT_EQ(frame.m_fileCount, 2);
        EXPECT_EQ(frame.m_total.load(), size);
        EXPECT_EQ(WindowText(ChildAt(window, kFileBytes)), L"0KB / 8KB");
        EXPECT_EQ(WindowText(ChildAt(window, kFileCount)), L"");
        EXPECT_EQ(SendMessageW(overallBar, PBM_GETRANGE, FALSE, 0), 2);
        EXPECT_TRUE(IsWindowEnabled(labels[0]));
        EXPECT_FALSE(IsWindowEnabled(labels[1])) << "the step 2 label stays disabled until every file is in";
        WindowLook look(window);
        look.Save(L"refresh window downloading");
        EXPECT_EQ(GetFocus(), labels[0]);
        look.ExpectSteps({IDB_STEP_DONE, IDB_STEP_RUNNING, IDB_STEP_PENDING},
                         {CImageButton::kFrameHighlighted, CImageButton::kFrameDisabled, CImageButton::kFrameDisabled});
        look.ExpectText(kFileName, kTextBackground);
        look.ExpectText(kFileBytes, kTextBackground);
        look.ExpectBar(kFileBar, IDB_FILE_BAR, BarPosition(fileBar), 100);
        look.ExpectBar(kOverallBar, IDB_OVERALL_BAR, 0, 2);
    }

    // One file of two in: the overall bar is half full.
    ASSERT_TRUE(PumpUntil([&] { return WindowText(ChildAt(window, kFileCount)) == L"1 / 2"; }));
    {
        SCOPED_TRACE("one file in");
        EXPECT_EQ(BarPosition(overallBar), 1);
        WindowLook look(window);
        look.ExpectText(kFileCount, kTextBackground);
        look.ExpectBar(kFileBar, IDB_FILE_BAR, BarPosition(fileBar), 100);
        look.ExpectBar(kOverallBar, IDB_OVERALL_BAR, 1, 2);
    }

    // Every file in: step 2 done, step 3 runs. Replacing is posted after the last file: caught
    // here, before it runs.
    ASSERT_TRUE(PumpUntil([&] { return WindowText(ChildAt(window, kFileCount)) == L"2 / 2"; }));
    {
        SCOPED_TRACE("finishing");
        EXPECT_EQ(BarPosition(fileBar), 100);
        EXPECT_EQ(WindowText(ChildAt(window, kFileBytes)), L"8KB / 8KB");
        EXPECT_TRUE(IsWindowEnabled(labels[0]));
        EXPECT_TRUE(IsWindowEnabled(labels[1]));
        EXPECT_FALSE(IsWindowEnabled(labels[2]));
        WindowLook look(window);
        look.Save(L"refresh window finishing");
        look.ExpectSteps({IDB_STEP_DONE, IDB_STEP_DONE, IDB_STEP_RUNNING},
                         {CImageButton::kFrameHighlighted, CImageButton::kFrameNormal, CImageButton::kFrameDisabled});
        look.ExpectBar(kFileBar, IDB_FILE_BAR, 100, 100);
        look.ExpectBar(kOverallBar, IDB_OVERALL_BAR, 2, 2);
    }

    // The end: the files are in place and the window closes itself with the update done.
    ASSERT_TRUE(PumpUntil([&] { return frame.m_hWnd == nullptr; }));
    EXPECT_TRUE(frame.m_updateDone);
    EXPECT_EQ(answerer.Count(), 0) << ToUtf8(answerer.LastText());
    EXPECT_EQ(frame.m_doneCount.load(), 2);
    EXPECT_EQ(ReadFileBytes(Path(L"Tovalo map.dat")), body);
    EXPECT_EQ(ReadFileBytes(Path(L"Tovalo help.dat")), body);
    ExpectNoLeftovers();
}

TEST_F(MainFrameTest, ClickingAStepLabelChangesNothing)
{
    ListInstalledFiles();
    m_release.WriteList();
    ServerOverrides overrides(m_release.Servers());
    MessageBoxAnswerer answerer(kTitle, IDOK);

    CMainFrame frame;
    ASSERT_TRUE(frame.Create(m_install.Path() + L"\\"));
    const HWND label = ChildAt(frame.m_hWnd, kStepLabels[0]);
    ASSERT_NE(label, nullptr);
    const std::vector<ChildState> before = ChildStates(frame.m_hWnd);
    Click(label);
    EXPECT_EQ(ChildStates(frame.m_hWnd), before);
    EXPECT_NE(frame.m_hWnd, nullptr);
    // Nothing to fetch: step 1 done and the window closes.
    ASSERT_TRUE(PumpUntil([&] { return frame.m_hWnd == nullptr; }));
    EXPECT_TRUE(frame.m_updateDone);
    EXPECT_EQ(answerer.Count(), 0) << ToUtf8(answerer.LastText());
}

// A failed download's message box belongs to the window's thread, never to the engine's.
TEST_F(MainFrameTest, FailedDownloadIsShownOnTheWindowsThread)
{
    ListInstalledFiles();
    m_release.AddFile(L"Tovalo map.dat", "the release's own map");
    m_release.WriteList();
    m_release.ReplaceServedBytes(L"Tovalo map.dat", "a tampered-with map!!");
    ServerOverrides overrides(m_release.Servers());

    std::atomic<DWORD> boxThread{0};
    std::atomic<bool> stop{false};
    std::thread answerer([&] {
        while (!stop) {
            if (HWND box = FindWindowW(L"#32770", kTitle)) {
                boxThread = GetWindowThreadProcessId(box, nullptr);
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
            Sleep(20);
        }
    });
    CMainFrame frame;
    ASSERT_TRUE(frame.Create(m_install.Path() + L"\\"));
    const bool shown = PumpUntil([&] { return boxThread != 0; });
    stop = true;
    answerer.join();
    ASSERT_TRUE(shown);
    EXPECT_EQ(boxThread.load(), GetCurrentThreadId());
    EXPECT_FALSE(FileExists(Path(L"Tovalo map.dat_.part")));
    frame.DestroyWindow();
}

}  // namespace
