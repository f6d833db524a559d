/*
 * Gives the Windows tests their shared helpers: Windows paths read from environment variables,
 * temporary folders, ending or counting processes by their program file, running programs with or
 * without captured output, and answering dialogs on a background thread. All process lookups go
 * through one snapshot walker, ForEachProcess, which opens each process and hands its full image
 * path to a filter; EndProgramsRunningFrom and CountProcessesOf differ only in that filter and in
 * the action taken. TempFolder's destructor ends programs running from the folder before
 * RemoveTree, so their program files are no longer in use when deleted. RunProcessCaptured and
 * RunHostShell keep their scratch files in a TempFolder that lives until they return.
 */
#include "tests/support/test_support.h"

#include "common/utf8.h"

#include <tlhelp32.h>

#include <cstdlib>
#include <vector>

namespace testing_support {

std::wstring PathFromEnvironment(const wchar_t* name)
{
    // An unset variable and an empty one both give "", so callers need only test for empty.
    const wchar_t* value = _wgetenv(name);
    if (value == nullptr || *value == L'\0')
        return {};
    std::wstring path = value;
    // A Unix absolute path gets the Z: drive: "/build/x/" becomes "Z:\build\x" after the slash
    // swap and trim below.
    if (path[0] == L'/')
        path = L"Z:" + path;
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    // Trailing backslashes are trimmed, but a three-character root such as "Z:\" keeps its own.
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

namespace {
// True for this process, or for one whose parent ID in a fresh snapshot is this process; only
// direct children count, and a failed snapshot counts as not a child.
bool IsThisProcessOrAChild(DWORD process)
{
    if (process == GetCurrentProcessId())
        return true;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    bool child = false;
    PROCESSENTRY32W entry = {sizeof entry};
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == process) {
            child = entry.th32ParentProcessID == GetCurrentProcessId();
            break;
        }
    CloseHandle(snapshot);
    return child;
}
}  // namespace
// Deletes depth first, the contents of each subfolder before the subfolder, since RemoveDirectoryW
// removes only empty folders. Every failure is ignored, so a locked file leaves part of the tree
// in place with no report.
void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + L"\\" + name;
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                RemoveTree(path);
            } else {
                // Clearing the read-only attribute lets DeleteFileW succeed on read-only files.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                // DeleteFileW fails on a directory link, so RemoveDirectoryW then removes the link
                // itself.
                if (!DeleteFileW(path.c_str()))
                    RemoveDirectoryW(path.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    // The folder itself may be read-only as well.
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(folder.c_str());
}

std::wstring BuildDir() { return PathFromEnvironment(L"TOVALO_BUILD_DIR"); }
std::wstring SourceDir() { return PathFromEnvironment(L"TOVALO_SOURCE_DIR"); }

// The variable's value is taken as the letter and a colon is appended, so "E" gives "E:"; only an
// unset variable gives "".
std::wstring DriveLetterFromEnvironment(const wchar_t* variable)
{
    const wchar_t* letter = _wgetenv(variable);
    return letter != nullptr ? std::wstring(letter) + L":" : std::wstring();
}

void ForgetUnfinishedRuns()
{
    // Deletes the key with all its subkeys under the current user; the result is ignored, so a key
    // that is already gone is no error.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brenmark\\TovaloQuickport\\UnfinishedRuns");
}

std::wstring ProgramPath(const std::wstring& folder, const std::wstring& exeName)
{
    // With the build folder "Z:\b", ProgramPath(L"swap", L"X.exe") gives "Z:\b\swap\X.exe".
    return BuildDir() + L"\\" + folder + L"\\" + exeName;
}

// Names are built from the temp path, the prefix, this process ID and a counter shared by every
// instance in the process, and each name taken by another run is skipped by trying the next
// counter value. With process 412 and prefix "run ", the first try is "<temp>\run 412-1".
TempFolder::TempFolder(const std::wstring& prefix)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Static and raised with InterlockedIncrement, so threads that create folders at the same
    // moment get distinct numbers.
    static LONG counter = 0;
    for (;;) {
        m_path = std::wstring(temp) + prefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(InterlockedIncrement(&counter));
        if (CreateDirectoryW(m_path.c_str(), nullptr))
            break;
    }
}

TempFolder::~TempFolder()
{
    // Programs started from inside the folder keep their files in use, so they are ended before
    // RemoveTree deletes them.
    EndProgramsRunningFrom(m_path);
    RemoveTree(m_path);
}

namespace {
constexpr const wchar_t* kConfigKey = L"Software\\Brenmark\\TovaloQuickport\\Config";
}  // namespace

ScopedDownloadFolder::ScopedDownloadFolder(const std::wstring& folder)
{
    // The byte size counts the terminating null, as REG_SZ data should.
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kConfigKey, L"DOWNPATH", REG_SZ, folder.c_str(),
                    static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
}

// Deletes only the value and leaves the Config key in place; a value that was there before the
// object was made is not restored.
ScopedDownloadFolder::~ScopedDownloadFolder() { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kConfigKey, L"DOWNPATH"); }

namespace {

// Calls each(process) for every process whose program file is chosen(its path).
template <typename Chosen, typename Each>
void ForEachProcess(Chosen chosen, Each each)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry = {sizeof entry};
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // Processes that cannot be opened with query, terminate and wait rights, such as system
        // processes or ones that ended after the snapshot, are skipped without notice.
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                     entry.th32ProcessID);
        if (process == nullptr)
            continue;
        // A path that does not fit this buffer makes the query fail, and that process is skipped.
        wchar_t image[MAX_PATH * 2] = {};
        DWORD size = MAX_PATH * 2;
        if (QueryFullProcessImageNameW(process, 0, image, &size) && chosen(image))
            each(process);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
}

}  // namespace

void EndProgramsRunningFrom(const std::wstring& folder)
{
    // The trailing backslash keeps "C:\a" from matching programs under "C:\ab"; the comparison
    // ignores case, as Windows paths do.
    const std::wstring prefix = folder + L"\\";
    ForEachProcess([&prefix](const wchar_t* image) { return _wcsnicmp(image, prefix.c_str(), prefix.size()) == 0; },
                   [](HANDLE process) {
                       TerminateProcess(process, 1);
                       // Waits up to five seconds for the process to end, so its image file is
                       // released before a caller deletes the folder.
                       WaitForSingleObject(process, 5000);
                   });
}

size_t CountProcessesOf(const std::wstring& programPath)
{
    size_t count = 0;
    // The whole path must match, ignoring case.
    ForEachProcess([&programPath](const wchar_t* image) { return _wcsicmp(image, programPath.c_str()) == 0; },
                   [&count](HANDLE process) {
                       DWORD code = 0;
                       // Only processes whose exit code still reads STILL_ACTIVE are counted.
                       if (GetExitCodeProcess(process, &code) && code == STILL_ACTIVE)
                           ++count;
                   });
    return count;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    // Replaces any existing file; a failure to open or write is ignored.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadFileBytes(const std::wstring& path)
{
    // Sharing read and write lets a file that another process still holds open for writing be
    // read.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    // Reads in 64 KB blocks until ReadFile reports zero bytes, which marks the end of the file.
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Looks up wine_get_unix_file_name in kernel32 at run time, so the same binary also runs where
// that export is absent and then gives "". The returned string comes from the process heap and is
// freed here after it is copied.
std::string HostPath(const std::wstring& path)
{
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    auto toUnix = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr)
        return "";
    char* unix = toUnix(path.c_str());
    if (unix == nullptr)
        return "";
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// The script is wrapped so that its last line touches a "done" file; with "set -e" the shell stops
// at the first failing command, so "done" appears only when every command succeeded. Completion is
// polled every 20 ms on that file instead of on the process handle.
bool RunHostShell(const std::string& script, DWORD timeoutMs)
{
    // The folder, with the script and the done file, is deleted on every return, timeouts
    // included.
    TempFolder folder(L"tovalo host shell ");
    const std::wstring done = folder / L"done";
    const std::string hostScript = HostPath(folder / L"script.sh");
    // An empty host path means there is no Wine, so nothing is run.
    if (hostScript.empty())
        return false;
    WriteFileBytes(folder / L"script.sh", "set -e\n" + script + "\ntouch '" + HostPath(done) + "'\n");
    // Wine starts a host program from its Windows command line, but its handle cannot be waited on.
    std::wstring commandLine = L"Z:\\bin\\sh \"" + FromUtf8(hostScript) + L"\"";
    STARTUPINFOW startup{sizeof(startup)};
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    // Both handles are closed at once; completion is judged only by the done file.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < timeoutMs; Sleep(20))
        if (FileExists(done))
            return true;
    return false;
}

namespace {
// Copies the command line into a writable buffer, since CreateProcessW may change the string it is
// given. When creation fails, started stays false. On timeout the process is killed with code 1
// and given up to five more seconds to end, while finished stays false and exitCode stays 0.
ProcessResult RunWithStartup(const std::wstring& commandLine, DWORD timeoutMs, const std::wstring& currentFolder,
                             STARTUPINFOW& startup, BOOL inheritHandles)
{
    ProcessResult result;
    PROCESS_INFORMATION process = {};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, inheritHandles, 0, nullptr,
                        currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup, &process))
        return result;
    result.started = true;
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        result.finished = true;
        GetExitCodeProcess(process.hProcess, &result.exitCode);
    } else {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}
}  // namespace

ProcessResult RunProcess(const std::wstring& commandLine, DWORD timeoutMs, const std::wstring& currentFolder)
{
    STARTUPINFOW startup = {sizeof startup};
    // No handles are inherited, and the child gets the default standard handles.
    return RunWithStartup(commandLine, timeoutMs, currentFolder, startup, FALSE);
}

// Standard output and error go to inheritable files in a temporary folder, not to pipes, so
// nothing has to read them while the child runs; they are read back by path after the child has
// ended or been killed.
CapturedRun RunProcessCaptured(const std::wstring& commandLine, DWORD timeoutMs,
                               const std::optional<std::string>& input)
{
    TempFolder folder(L"tovalo output ");
    // The handles must be inheritable for the child to receive them, which is why inheritHandles
    // is TRUE below.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    auto create = [&](const std::wstring& path) {
        return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE output = create(folder / L"stdout.txt");
    HANDLE errors = create(folder / L"stderr.txt");
    HANDLE given = nullptr;
    if (input) {
        // The input is written first, then opened again read-only as the child's standard input.
        WriteFileBytes(folder / L"stdin.txt", *input);
        given = CreateFileW((folder / L"stdin.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    STARTUPINFOW startup = {sizeof startup};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input ? given : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = errors;
    CapturedRun run;
    // Only the ProcessResult part of run is assigned here; output and errors are filled below.
    static_cast<ProcessResult&>(run) = RunWithStartup(commandLine, timeoutMs, L"", startup, TRUE);
    CloseHandle(output);
    CloseHandle(errors);
    // The input handle is null when no input was given, and invalid when opening it again failed.
    if (given != nullptr && given != INVALID_HANDLE_VALUE)
        CloseHandle(given);
    run.output = ReadFileBytes(folder / L"stdout.txt");
    run.errors = ReadFileBytes(folder / L"stderr.txt");
    return run;
}

// Starts the watcher thread at once. It runs until the destructor sets m_stop and looks every 20
// ms for a visible dialog with the caption, or with any caption when none is given, that belongs
// to this process or a direct child.
MessageBoxAnswerer::MessageBoxAnswerer(std::optional<std::wstring> caption, int command)
    : m_caption(std::move(caption)), m_command(command)
{
    InitializeCriticalSection(&m_lock);
    m_thread = std::thread([this] {
        while (!m_stop) {
            // Only boxes of this process and the programs it started: tests running side by side
            // raise boxes with the same caption.
            HWND box = nullptr;
            const wchar_t* caption = m_caption ? m_caption->c_str() : nullptr;
            // Walks the top-level dialogs in turn; box is null after the loop when none of them
            // qualified.
            while ((box = FindWindowExW(nullptr, box, L"#32770", caption)) != nullptr) {
                DWORD process = 0;
                GetWindowThreadProcessId(box, &process);
                if (IsThisProcessOrAChild(process) && IsWindowVisible(box))
                    break;
            }
            if (box != nullptr) {
                wchar_t text[2048] = {};
                // The text of the label control is the message; a box without that control records
                // "".
                HWND label = GetDlgItem(box, 0xFFFF);
                if (label != nullptr)
                    GetWindowTextW(label, text, 2048);
                // Written under the lock because the test thread reads these values through
                // LastText and LastOwner while this thread writes them.
                EnterCriticalSection(&m_lock);
                m_lastText = text;
                m_lastOwner = GetWindow(box, GW_OWNER);
                LeaveCriticalSection(&m_lock);
                // The count rises only after the text is recorded, so a test that sees Count()
                // grow can read the matching text.
                ++m_count;
                // Posting the command presses the button without blocking on the dialog's own
                // thread.
                PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(m_command), 0);
                // Give the box time to close before looking again.
                for (int i = 0; i < 50 && IsWindow(box); ++i)
                    Sleep(20);
            }
            Sleep(20);
        }
    });
}

// m_stop is set and the thread joined before the critical section it uses is deleted; the join can
// take about a second when the thread is waiting for a box to close.
MessageBoxAnswerer::~MessageBoxAnswerer()
{
    m_stop = true;
    m_thread.join();
    DeleteCriticalSection(&m_lock);
}

std::wstring MessageBoxAnswerer::LastText() const
{
    EnterCriticalSection(&m_lock);
    std::wstring text = m_lastText;
    LeaveCriticalSection(&m_lock);
    return text;
}

HWND MessageBoxAnswerer::LastOwner() const
{
    EnterCriticalSection(&m_lock);
    HWND owner = m_lastOwner;
    LeaveCriticalSection(&m_lock);
    return owner;
}

}  // namespace testing_support

namespace testing_support {

std::wstring RecordArgsProgram() { return ProgramPath(L"tests", L"record_args.exe"); }

std::wstring SignedProgram(const std::wstring& signer, const std::wstring& exeName)
{
    // Signer "publisher" and "a.exe" give "<build>\tests\signed\publisher\a.exe".
    return BuildDir() + L"\\tests\\signed\\" + signer + L"\\" + exeName;
}

std::string Tampered(std::string bytes)
{
    // at() throws std::out_of_range when bytes is too short to hold this offset.
    bytes.at(0x50) ^= 0x01;  // inside "This program cannot be run in DOS mode"
    return bytes;
}

// Splits the log at "\n" and decodes each line as UTF-8. A last line without a newline is kept, a
// trailing newline adds no empty line, a "\r" before a newline stays part of its line, and a
// missing log gives no lines.
std::vector<std::wstring> RecordedCommandLines(const std::wstring& exePath)
{
    std::string bytes = ReadFileBytes(exePath + L".log");
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        lines.push_back(FromUtf8(line));
        start = end + 1;
    }
    return lines;
}

// The whole file is taken as the name, with no trimming.
std::wstring RecordedParent(const std::wstring& exePath) { return FromUtf8(ReadFileBytes(exePath + L".parent")); }

// Reads the log again every 50 ms and, once timeoutMs has passed, returns what it read last, which
// may be fewer than count lines. The unsigned subtraction still gives the elapsed time when
// GetTickCount wraps.
std::vector<std::wstring> WaitForRecordedLines(const std::wstring& exePath, size_t count, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    std::vector<std::wstring> lines = RecordedCommandLines(exePath);
    while (lines.size() < count && GetTickCount() - start < timeoutMs) {
        Sleep(50);
        lines = RecordedCommandLines(exePath);
    }
    return lines;
}

}  // namespace testing_support
