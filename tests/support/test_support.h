#pragma once
// Shared helpers of the Windows tests: build paths, temporary folders, running programs and
// answering message boxes.
#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"

namespace testing_support {

// The build folder and the source folder as Windows paths (Wine maps "/" to Z:), no trailing "\".
std::wstring BuildDir();
std::wstring SourceDir();
// A path from an environment variable as a Windows path ("" when unset); a Unix path gets "Z:".
std::wstring PathFromEnvironment(const wchar_t* name);
// The path of a program built in this tree, for example ProgramPath(L"swap", L"TovaloSwap.exe").
std::wstring ProgramPath(const std::wstring& folder, const std::wstring& exeName);
// The simulated Tovalo the test's fixture made, named by the environment variable, as "X:"; "" when
// the variable is not set.
std::wstring DriveLetterFromEnvironment(const wchar_t* variable);
// Forgets the devices that earlier runs left recorded as unfinished (their next run reinstalls all).
void ForgetUnfinishedRuns();

// A fresh folder below the temp folder, removed with everything in it on destruction; programs
// still running from it are ended first, so no test leaves one behind.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& prefix = L"tovalo test ");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const { return m_path; }  // ends without "\"
    std::wstring operator/(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};

// The installation's download folder (HKLM ...\\Config, DOWNPATH) set to folder (ending with "\\")
// for the object's life, then removed: programs the test starts meanwhile fetch every package anew.
class ScopedDownloadFolder {
public:
    explicit ScopedDownloadFolder(const std::wstring& folder);
    ~ScopedDownloadFolder();
    ScopedDownloadFolder(const ScopedDownloadFolder&) = delete;
    ScopedDownloadFolder& operator=(const ScopedDownloadFolder&) = delete;
};

// Ends every process whose program file lies in folder.
void EndProgramsRunningFrom(const std::wstring& folder);
// How many processes of the program file programPath are running. Once the program that would
// start one has ended, a started one is either counted here or has done its work.
size_t CountProcessesOf(const std::wstring& programPath);

// Deletes folder with everything in it, read-only files included.
void RemoveTree(const std::wstring& folder);

void WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);  // "" when missing
bool FileExists(const std::wstring& path);

// Under Wine only: the host's (Unix) path of a Windows path, "" when Wine has none.
std::string HostPath(const std::wstring& path);
// Under Wine only: runs script with the host's /bin/sh and waits up to timeoutMs for it to reach
// its end; false when it failed (it runs with "set -e") or did not end in time. For what no
// Windows call can do here, such as making a symbolic link or repointing the prefix's devices.
bool RunHostShell(const std::string& script, DWORD timeoutMs = 10000);

struct ProcessResult {
    bool started = false;
    bool finished = false;  // false when the time limit passed (the process is then killed)
    DWORD exitCode = 0;
};
// Runs commandLine (application path quoted by the caller) and waits up to timeoutMs.
ProcessResult RunProcess(const std::wstring& commandLine, DWORD timeoutMs = 60000,
                         const std::wstring& currentFolder = L"");

struct CapturedRun : ProcessResult {
    std::string output;  // standard output, as bytes
    std::string errors;  // standard error, as bytes
};
// RunProcess with the program's standard output and error captured. With input, standard input
// is a file holding it (never a console); without, the caller's standard input is inherited.
CapturedRun RunProcessCaptured(const std::wstring& commandLine, DWORD timeoutMs = 60000,
                               const std::optional<std::string>& input = std::nullopt);

// Watches for a message box or other dialog (#32770) of this process or a program it started, with
// this caption, on a background thread and presses `command` (IDOK, IDYES, IDCANCEL...) on each one
// it finds; records the texts it saw.
class MessageBoxAnswerer {
public:
    // Given as the caption: dialogs of every caption are answered.
    static constexpr std::nullopt_t kAnyCaption = std::nullopt;

    MessageBoxAnswerer(std::optional<std::wstring> caption, int command);
    ~MessageBoxAnswerer();
    int Count() const { return m_count; }
    std::wstring LastText() const;
    HWND LastOwner() const;  // the owner window of the last box answered

private:
    std::optional<std::wstring> m_caption;
    int m_command;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    mutable CRITICAL_SECTION m_lock;
    std::wstring m_lastText;
    HWND m_lastOwner = nullptr;
    std::thread m_thread;
};

}  // namespace testing_support

namespace testing_support {
// The build's record_args.exe, a stand-in partner program; after it ran as X.exe its command
// lines are the lines of "X.exe.log" (RecordedCommandLines).
std::wstring RecordArgsProgram();
// A copy of a program of this build (record_args.exe, TovaloHub.exe, TovaloRefresh.exe or
// TovaloSwap.exe) signed by one of the tests' signers (tests/signing): L"publisher", L"foreign"
// (another subject of the same authority), L"impostor" (the publisher's subject from another
// authority of the same name), L"issued" (the publisher's subject from an intermediate of the
// first authority) or L"renewed" (the same, new key, from a re-keyed intermediate of the same name).
std::wstring SignedProgram(const std::wstring& signer, const std::wstring& exeName);
// bytes with one byte changed inside the signed part of a program image (the DOS stub).
std::string Tampered(std::string bytes);
std::vector<std::wstring> RecordedCommandLines(const std::wstring& exePath);
// The same, waiting up to timeoutMs for at least `count` lines (a stand-in may run on after the
// program that started it has ended).
std::vector<std::wstring> WaitForRecordedLines(const std::wstring& exePath, size_t count, DWORD timeoutMs = 20000);
// The file name of the process that started record_args as X.exe last ("explorer.exe"), from
// "X.exe.parent"; "" when it has not run or its parent had ended.
std::wstring RecordedParent(const std::wstring& exePath);
// The message of the CRuntimeException that f throws; "" when it throws none.
template <typename F>
std::wstring FailureText(F f)
{
    try {
        f();
    } catch (const CRuntimeException& e) {
        return e.m_strMessage;
    }
    return L"";
}

}  // namespace testing_support
