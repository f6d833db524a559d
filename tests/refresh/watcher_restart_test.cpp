// TovaloRefresh's start of TovaloWatch at its end: through the desktop shell, so that TovaloWatch
// runs at the user's own level, and directly where no desktop shell answers.
#include <gtest/gtest.h>

#include "common/utf8.h"
#include "refresh/watcher_restart.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// A PC without a desktop shell (Explorer not running).
class AbsentDesktopShell : public IDesktopShell {
public:
    AbsentDesktopShell() { SetDesktopShell(this); }
    ~AbsentDesktopShell() override { SetDesktopShell(nullptr); }
    bool Execute(const std::wstring& file, const std::wstring& parameters) override
    {
        m_files.push_back(file);
        return false;
    }
    std::vector<std::wstring> m_files;
};

struct Installation {
    TempFolder folder{L"tovalo refresh watcher "};
    std::wstring Watch() const { return folder / L"TovaloWatch.exe"; }
    Installation() { CopyFileW(RecordArgsProgram().c_str(), Watch().c_str(), FALSE); }
};

TEST(WatcherRestart, GoesThroughTheDesktopShell)
{
    Installation install;
    EXPECT_EQ(RestartWatcher(install.folder.Path() + L"\\"), StartRoute::DesktopShell);
    std::vector<std::wstring> lines = WaitForRecordedLines(install.Watch(), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(L"\"" + install.Watch() + L"\"", 0), 0u) << ToUtf8(lines[0]);
    EXPECT_EQ(RecordedParent(install.Watch()), L"explorer.exe");
}

TEST(WatcherRestart, WithoutADesktopShellStartsItDirectly)
{
    AbsentDesktopShell shell;
    Installation install;
    EXPECT_EQ(RestartWatcher(install.folder.Path() + L"\\"), StartRoute::Direct);
    EXPECT_EQ(shell.m_files, std::vector<std::wstring>{install.Watch()});
    EXPECT_EQ(WaitForRecordedLines(install.Watch(), 1), std::vector<std::wstring>{L"\"" + install.Watch() + L"\" "});
    EXPECT_EQ(RecordedParent(install.Watch()), L"refresh_window_tests.exe");
}

}  // namespace
