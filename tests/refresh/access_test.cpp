// TovaloRefresh's window as a screen reader reads it: each step's label and both bars under their
// names from its string table, the bars as progress bars with their percentage, the window texts
// left as they are.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <string>

#include "refresh/main_frame.h"
#include "tests/refresh/refresh_program_fixture.h"
#include "tests/support/accessible_reader.h"

namespace {

using namespace testing_support;
using namespace window_helpers;

class RefreshAccessTest : public RefreshProgram {
protected:
    void SetUp() override
    {
        RefreshProgram::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override
    {
        CoUninitialize();
        RefreshProgram::TearDown();
    }
};

TEST_F(RefreshAccessTest, StepsAndBarsHaveTheirNames)
{
    ListInstalledFiles();
    m_release.WriteList();
    ServerOverrides overrides(m_release.Servers());
    MessageBoxAnswerer answerer(kTitle, IDOK);

    CMainFrame frame;
    ASSERT_TRUE(frame.Create(m_install.Path() + L"\\"));
    struct Case {
        const char* what;
        const CWindow* control;
        std::wstring name;
        LONG role;  // 0: not checked
    } const cases[] = {
        {"step 1", &frame.m_btnSteps[0], L"バージョン確認中...", 0},
        {"step 2", &frame.m_btnSteps[1], L"アップデートファイルダウンロード", 0},
        {"step 3", &frame.m_btnSteps[2], L"アップデートの終了", 0},
        {"file bar", &frame.m_progFile, L"ファイル進行状況", ROLE_SYSTEM_PROGRESSBAR},
        {"overall bar", &frame.m_progOverall, L"全体進行状況", ROLE_SYSTEM_PROGRESSBAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AccessibleRead read = ReadAccessible(c.control->m_hWnd);
        EXPECT_TRUE(read.found);
        EXPECT_EQ(read.name, c.name);
        if (c.role != 0)
            EXPECT_EQ(read.role, c.role);
        EXPECT_EQ(WindowText(c.control->m_hWnd), L"");
    }
    frame.m_progOverall.SetRange32(0, 4);
    frame.m_progOverall.SetPos(1);
    EXPECT_EQ(ReadAccessible(frame.m_progOverall.m_hWnd).value, L"25 %");

    // Nothing to fetch: the window closes by itself.
    ASSERT_TRUE(PumpUntil([&] { return frame.m_hWnd == nullptr; }));
}

}  // namespace
