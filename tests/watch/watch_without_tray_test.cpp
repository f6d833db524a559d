// TovaloWatch.exe where the notification area is missing (Wine's null driver refuses every
// icon): the window cannot be created, so TovaloWatch ends silently and writes nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/watch/tray_probe.h"
#include "tests/watch/watch_program.h"

namespace {

using namespace tray_probe;

TEST(WatchWithoutTrayTest, EndsWithoutWindowAndLeavesAutorunAlone)
{
    ForgetTovaloWatch();
    WatchProgram program;
    ASSERT_TRUE(program.Start());
    DWORD exitCode = 1;
    ASSERT_TRUE(program.WaitForExit(20000, &exitCode)) << "TovaloWatch keeps running without its icon";
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(FindWindowW(nullptr, L"Tovalo Tray"), nullptr);
    std::wstring data;
    DWORD type = 0;
    EXPECT_FALSE(ReadRunValue(data, type));
    DWORD autoRun = 0;
    EXPECT_FALSE(ReadAutoRunSetting(autoRun));
}

}  // namespace
