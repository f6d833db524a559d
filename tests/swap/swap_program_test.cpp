// TovaloSwap run whole in an installation folder whose path contains blanks, with record_args
// standing in for TovaloHub and hold_file keeping TovaloRefresh.exe busy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/handles.h"
#include "tests/support/signer_cases.h"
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

// Every day's support log in the user data folder, one after the other.
std::string SupportLogText(const std::wstring& dataFolder)
{
    std::string text;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((dataFolder + L"\\logs\\*.log").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return text;
    do
        text += ReadFileBytes(dataFolder + L"\\logs\\" + found.cFileName);
    while (FindNextFileW(find, &found));
    FindClose(find);
    return text;
}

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
    const std::string installed = ReadFileBytes(SignedInstallationProgram());
    for (const SignerCase& c : SignerCases()) {
        SCOPED_TRACE(c.name);
        DeleteFileW((Hub() + L".log").c_str());
        WriteFileBytes(Target(), installed);
        WriteFileBytes(Pending(), c.bytes);
        RunSwap();
        EXPECT_TRUE(ReadFileBytes(Target()) == (c.taken ? c.bytes : installed));  // not printed: megabytes
        EXPECT_FALSE(FileExists(Pending()));
        EXPECT_FALSE(FileExists(Backup()));
        ExpectHubStartedWithMarker();
    }
}

// A signed installation whose TovaloRefresh.exe is damaged or missing asks TovaloSwap's own
// signature instead: the publisher's pending copy is put in place; anything else is kept aside,
// never swapped in, and the last good program's backup is put back where there is one. Where
// nothing can be put back, the support log says a reinstall is needed.
TEST_F(SwapProgram, DamagedSignedTargetTakesOnlyThePublishersCopyOrItsBackup)
{
    ASSERT_TRUE(CopyFileW(SignedProgram(L"issued", L"TovaloSwap.exe").c_str(), Swap().c_str(), FALSE));
    TempFolder userData;
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", userData.Path().c_str()));
    const std::string installed = ReadFileBytes(SignedInstallationProgram());
    const std::string publishers = ReadFileBytes(SignedProgram(L"renewed", L"record_args.exe"));
    const std::string unsignedCopy = ReadFileBytes(RecordArgsProgram());
    const std::string foreign = ReadFileBytes(SignedProgram(L"foreign", L"record_args.exe"));
    struct Damage {
        const char* name;
        std::string target;  // empty: missing
    } damages[] = {
        {"cut to 64 bytes", installed.substr(0, 64)},
        {"cut after its headers", installed.substr(0, 1024)},
        {"its signature cut off", SignatureCutOff(installed)},
        {"missing", ""},
    };
    struct Leftover {
        const char* name;
        std::string pending;  // empty: none
        std::string backup;   // empty: none
        bool swapped;         // else the backup, where the publisher signed it, is put back
    } leftovers[] = {
        {"the publisher's pending copy", publishers, "", true},
        {"the publisher's pending copy beside the last good backup", publishers, installed, true},
        {"an unsigned pending copy beside the last good backup", unsignedCopy, installed, false},
        {"another maker's pending copy, no backup", foreign, "", false},
        {"no pending copy, the last good backup", "", installed, false},
        {"an unsigned pending copy beside an unsigned backup", unsignedCopy, unsignedCopy, false},
    };
    for (const Damage& damage : damages) {
        for (const Leftover& leftover : leftovers) {
            SCOPED_TRACE(std::string(damage.name) + ", " + leftover.name);
            for (const std::wstring& path : {Target(), Pending(), Backup(), Pending() + L".refused"})
                DeleteFileW(path.c_str());
            DeleteFileW((Hub() + L".log").c_str());
            RemoveTree(userData / L"Tovalo Quickport");
            if (!damage.target.empty())
                WriteFileBytes(Target(), damage.target);
            if (!leftover.pending.empty())
                WriteFileBytes(Pending(), leftover.pending);
            if (!leftover.backup.empty())
                WriteFileBytes(Backup(), leftover.backup);
            RunSwap();
            ExpectHubStartedWithMarker();
            EXPECT_FALSE(FileExists(Pending()));
            const bool backupTaken = leftover.backup == installed;
            if (leftover.swapped) {
                EXPECT_TRUE(ReadFileBytes(Target()) == leftover.pending);
                EXPECT_FALSE(FileExists(Backup()));
            } else if (backupTaken) {
                EXPECT_TRUE(ReadFileBytes(Target()) == installed);
                EXPECT_FALSE(FileExists(Backup()));
            } else {
                EXPECT_TRUE(ReadFileBytes(Target()) == damage.target) << "nothing else may take its place";
                EXPECT_TRUE(ReadFileBytes(Backup()) == leftover.backup);
                EXPECT_NE(SupportLogText(userData / L"Tovalo Quickport").find("Reinstall needed"), std::string::npos);
            }
            if (!leftover.swapped && !leftover.pending.empty()) {
                EXPECT_TRUE(ReadFileBytes(Pending() + L".refused") == leftover.pending) << "kept aside";
            }
        }
    }
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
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
