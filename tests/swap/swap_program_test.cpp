// TovaloSwap run whole in an installation folder whose path contains blanks, with record_args
// standing in for TovaloHub and hold_file keeping TovaloRefresh.exe busy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/handles.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

const std::string kOldProgram = "old TovaloRefresh";
// The pending copy must be a program of the product: the stand-in with bytes appended.
const std::string kNewProgram = ReadFileBytes(RecordArgsProgram()) + "new TovaloRefresh";

// A process started without waiting; ended (if still running) on destruction.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::wstring& commandLine)
    {
        STARTUPINFOW startup = {sizeof startup};
        PROCESS_INFORMATION info = {};
        std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
        line.push_back(L'\0');
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            m_process = CHandle(info.hProcess);
            CHandle thread(info.hThread);
        }
    }
    ~BackgroundProcess()
    {
        if (!m_process.IsValid())
            return;
        if (WaitForSingleObject(m_process.Get(), 0) != WAIT_OBJECT_0)
            TerminateProcess(m_process.Get(), 1);
        WaitForSingleObject(m_process.Get(), 5000);
    }
    bool Started() const { return m_process.IsValid(); }
    HANDLE Process() const { return m_process.Get(); }

private:
    CHandle m_process;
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

    // Starts hold_file on the target and returns once it holds it.
    std::unique_ptr<BackgroundProcess> HoldTarget(DWORD milliseconds, bool shareRead)
    {
        const std::wstring eventName = L"tovalo swap test held " + std::to_wstring(GetCurrentProcessId());
        CHandle held(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
        std::wstring line = L"\"" + ProgramPath(L"tests", L"hold_file.exe") + L"\" \"" + Target() + L"\" " +
                            std::to_wstring(milliseconds) + L" \"" + eventName + L"\"" +
                            (shareRead ? L" share-read" : L"");
        auto holder = std::make_unique<BackgroundProcess>(line);
        EXPECT_TRUE(holder->Started());
        if (!holder->Started())
            return holder;
        // Whichever comes first: the file held, or hold_file ended without holding it.
        const HANDLE signals[] = {held.Get(), holder->Process()};
        EXPECT_EQ(WaitForMultipleObjects(2, signals, FALSE, 60000), WAIT_OBJECT_0) << "hold_file never held the target";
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

// A signed TovaloRefresh.exe is replaced only by its publisher's signed copy; any other pending
// copy is deleted, and TovaloHub is started all the same.
TEST_F(SwapProgram, SignedTargetTakesOnlyItsPublishersCopy)
{
    const std::string installed = ReadFileBytes(SignedProgram(L"publisher", L"TovaloRefresh.exe"));
    const std::string publishers = ReadFileBytes(SignedProgram(L"publisher", L"record_args.exe"));
    struct Case {
        const char* name;
        std::string pending;
        bool swapped;
    } cases[] = {
        {"another maker's", ReadFileBytes(SignedProgram(L"foreign", L"TovaloRefresh.exe")), false},
        {"unsigned", ReadFileBytes(ProgramPath(L"refresh", L"TovaloRefresh.exe")), false},
        {"the publisher's, changed after signing", Tampered(publishers), false},
        {"the publisher's", publishers, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW((Hub() + L".log").c_str());
        WriteFileBytes(Target(), installed);
        WriteFileBytes(Pending(), c.pending);
        RunSwap();
        EXPECT_TRUE(ReadFileBytes(Target()) == (c.swapped ? c.pending : installed));  // not printed: megabytes
        EXPECT_FALSE(FileExists(Pending()));
        EXPECT_FALSE(FileExists(Backup()));
        ExpectHubStartedWithMarker();
    }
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
    // Readable but not writable, like a program still running, until the test ends.
    auto holder = HoldTarget(600000, true);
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
