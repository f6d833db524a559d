// TovaloSwap run whole in an installation folder whose path contains blanks, with record_args
// standing in for TovaloHub and hold_file keeping TovaloRefresh.exe busy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

const std::string kOldProgram = "old TovaloRefresh";
const std::string kNewProgram = "new TovaloRefresh, a little longer";

// A process started without waiting; ended (if still running) and closed on destruction.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::wstring& commandLine)
    {
        STARTUPINFOW startup = {sizeof startup};
        std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
        line.push_back(L'\0');
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &m_info))
            CloseHandle(m_info.hThread);
    }
    ~BackgroundProcess()
    {
        if (m_info.hProcess == nullptr)
            return;
        if (WaitForSingleObject(m_info.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(m_info.hProcess, 1);
        WaitForSingleObject(m_info.hProcess, 5000);
        CloseHandle(m_info.hProcess);
    }
    bool Started() const { return m_info.hProcess != nullptr; }

private:
    PROCESS_INFORMATION m_info = {};
};

class SwapProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_install.Path().find(L' '), std::wstring::npos);
        ASSERT_TRUE(CopyFileW(ProgramPath(L"swap", L"TovaloSwap.exe").c_str(), Swap().c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(RecordArgsProgram().c_str(), Hub().c_str(), FALSE));
    }

    std::wstring Swap() const { return m_install / L"TovaloSwap.exe"; }
    std::wstring Hub() const { return m_install / L"TovaloHub.exe"; }
    std::wstring Target() const { return m_install / L"TovaloRefresh.exe"; }
    std::wstring Pending() const { return Target() + L"_"; }
    std::wstring Backup() const { return Target() + L".bak"; }

    // Runs TovaloSwap as TovaloRefresh starts it and waits until TovaloHub has recorded its start.
    void RunSwap()
    {
        ProcessResult result = RunProcess(L"\"" + Swap() + L"\" TovaloRefresh.exe", 30000);
        ASSERT_TRUE(result.started);
        ASSERT_TRUE(result.finished);
        for (int i = 0; i < 200 && RecordedCommandLines(Hub()).empty(); ++i)
            Sleep(50);
    }

    void ExpectHubStartedWithMarker() const
    {
        std::vector<std::wstring> lines = RecordedCommandLines(Hub());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], L"\"" + Hub() + L"\" TovaloRefresh.exe");
    }

    // The new program in place, nothing left of the swap, TovaloHub started.
    void ExpectSwapCompleted() const
    {
        EXPECT_EQ(ReadFileBytes(Target()), kNewProgram);
        EXPECT_FALSE(FileExists(Pending()));
        EXPECT_FALSE(FileExists(Backup()));
        ExpectHubStartedWithMarker();
    }

    // Starts hold_file on the target and returns once nobody else can write to it.
    std::unique_ptr<BackgroundProcess> HoldTarget(DWORD milliseconds, bool shareRead)
    {
        std::wstring line = L"\"" + ProgramPath(L"tests", L"hold_file.exe") + L"\" \"" + Target() + L"\" " +
                            std::to_wstring(milliseconds) + (shareRead ? L" share-read" : L"");
        auto holder = std::make_unique<BackgroundProcess>(line);
        EXPECT_TRUE(holder->Started());
        for (int i = 0; i < 200; ++i) {
            HANDLE file = CreateFileW(Target().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                return holder;
            CloseHandle(file);
            Sleep(20);
        }
        ADD_FAILURE() << "hold_file never held the target";
        return holder;
    }

    TempFolder m_install{L"tovalo swap test "};
};

TEST_F(SwapProgram, WithoutPendingCopyTouchesNothingAndStartsHub)
{
    WriteFileBytes(Target(), kOldProgram);
    RunSwap();
    EXPECT_EQ(ReadFileBytes(Target()), kOldProgram);
    EXPECT_FALSE(FileExists(Backup()));
    ExpectHubStartedWithMarker();
}

TEST_F(SwapProgram, PutsPendingCopyInPlaceAndCleansUp)
{
    WriteFileBytes(Target(), kOldProgram);
    WriteFileBytes(Pending(), kNewProgram);
    RunSwap();
    ExpectSwapCompleted();
}

TEST_F(SwapProgram, WaitsForTargetHeldByAnEndingProgram)
{
    WriteFileBytes(Target(), kOldProgram);
    WriteFileBytes(Pending(), kNewProgram);
    auto holder = HoldTarget(1000, false);
    RunSwap();
    ExpectSwapCompleted();
}

TEST_F(SwapProgram, MissingTargetIsCopiedWithoutBackup)
{
    WriteFileBytes(Pending(), kNewProgram);
    RunSwap();
    ExpectSwapCompleted();
}

TEST_F(SwapProgram, TargetNeverWritableKeepsOldProgramAndStillStartsHub)
{
    WriteFileBytes(Target(), kOldProgram);
    WriteFileBytes(Pending(), kNewProgram);
    // Readable but not writable for longer than all six attempts, like a program still running.
    auto holder = HoldTarget(8000, true);
    RunSwap();
    ExpectHubStartedWithMarker();
    EXPECT_EQ(ReadFileBytes(Target()), kOldProgram);
    EXPECT_EQ(ReadFileBytes(Backup()), kOldProgram);
    EXPECT_EQ(ReadFileBytes(Pending()), kNewProgram);
}

TEST_F(SwapProgram, MissingHubEndsQuietly)
{
    ASSERT_TRUE(DeleteFileW(Hub().c_str()));
    WriteFileBytes(Pending(), kNewProgram);
    ProcessResult result = RunProcess(L"\"" + Swap() + L"\" TovaloRefresh.exe", 30000);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(ReadFileBytes(Target()), kNewProgram);
}

}  // namespace
