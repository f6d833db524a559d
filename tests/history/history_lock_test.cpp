// The run history's lock between programs: one made by another process, with the history's own
// descriptor or with one that shuts this process out.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <string>
#include <vector>

#include "history/history_file.h"
#include "history/history_lock.h"
#include "tests/support/test_support.h"

using testing_support::FileExists;
using testing_support::ProgramPath;
using testing_support::TempFolder;

namespace {

// hold_history_lock, started with how (history or SDDL) and ended with the test: the mutex is made
// once the constructor returns.
class LockMaker {
public:
    explicit LockMaker(const std::wstring& how)
    {
        const std::wstring eventName = L"tovalo history lock made " + std::to_wstring(GetCurrentProcessId());
        CHandle made(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
        std::wstring line =
            L"\"" + ProgramPath(L"tests", L"hold_history_lock.exe") + L"\" \"" + how + L"\" \"" + eventName + L"\"";
        line.push_back(L'\0');
        STARTUPINFOW startup = {sizeof startup};
        PROCESS_INFORMATION info = {};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            return;
        m_process = CHandle(info.hProcess);
        CHandle thread(info.hThread);
        // Whichever comes first: the mutex made, or the helper gone without it.
        const HANDLE signals[] = {made.Get(), m_process.Get()};
        m_made = WaitForMultipleObjects(2, signals, FALSE, 60000) == WAIT_OBJECT_0;
    }
    ~LockMaker()
    {
        if (!m_process.IsValid())
            return;
        TerminateProcess(m_process.Get(), 0);
        WaitForSingleObject(m_process.Get(), 10000);
    }
    LockMaker(const LockMaker&) = delete;
    LockMaker& operator=(const LockMaker&) = delete;
    bool Made() const { return m_made; }

private:
    CHandle m_process;
    bool m_made = false;
};

// Whether acl allows the well-known account every one of rights.
bool Allows(PACL acl, WELL_KNOWN_SID_TYPE account, DWORD rights)
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (acl == nullptr || !CreateWellKnownSid(account, nullptr, sid, &size))
        return false;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(acl, i, &ace))
            return false;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&allowed->SidStart, sid) &&
            (allowed->Mask & rights) == rights)
            return true;
    }
    return false;
}

std::string Line(int number)
{
    RunRecord record;
    record.start = "2026-12-15T15:51:19Z";
    record.result = "finished";
    record.durationMs = static_cast<uint64_t>(number);
    return RunRecordLine(record);
}

// Made by another program (an elevated TovaloHub, say), the lock says in its own descriptor that the
// signed-in user's programs may wait on it and release it, and a second process opens it.
TEST(HistoryLock, OneMadeByAnotherProcessIsOpenedAndLetsTheSignedInUserWaitOnIt)
{
    LockMaker maker(L"history");
    ASSERT_TRUE(maker.Made());
    CHandle mutex = OpenHistoryMutex();
    ASSERT_TRUE(mutex.IsValid());
    CHandle readable(OpenMutexW(READ_CONTROL, FALSE, kHistoryLockName));
    ASSERT_TRUE(readable.IsValid());
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(readable.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(Allows(dacl, WinInteractiveSid, SYNCHRONIZE | MUTEX_MODIFY_STATE));
    EXPECT_TRUE(Allows(dacl, WinLocalSystemSid, SYNCHRONIZE | MUTEX_MODIFY_STATE));
    LocalFree(descriptor);
    ASSERT_EQ(WaitForSingleObject(mutex.Get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(ReleaseMutex(mutex.Get()));

    TempFolder folder;
    const std::wstring path = HistoryPath(folder / L"Tovalo Quickport\\");
    EXPECT_TRUE(AppendHistoryLine(path, Line(1)));
    EXPECT_EQ(ReadHistory(path).records.size(), 1u);
}

// A mutex of the lock's name that this process may not open (another program made it with a
// descriptor that leaves nobody in) costs no line: the lines go in, whole, and nothing is left over.
TEST(HistoryLock, ALockThatCannotBeOpenedCostsNoLine)
{
    LockMaker maker(L"O:SYD:");
    ASSERT_TRUE(maker.Made());
    ASSERT_FALSE(OpenHistoryMutex().IsValid()) << "the closed mutex was opened after all";
    TempFolder folder;
    const std::wstring dataFolder = folder / L"Tovalo Quickport\\";
    const std::wstring path = HistoryPath(dataFolder);
    for (int number = 1; number <= 3; ++number)
        EXPECT_TRUE(AppendHistoryLine(path, Line(number))) << number;
    const HistoryContents history = ReadHistory(path);
    ASSERT_EQ(history.records.size(), 3u);
    EXPECT_EQ(history.records[2].durationMs, 3u);
    EXPECT_EQ(history.damagedLines, 0u);
    EXPECT_FALSE(FileExists(dataFolder + L"history.lock"));
}

}  // namespace
