// The setup program and its uninstaller, run silently as an administrator would: installation into
// a folder whose path holds blanks, upgrade over it, removal, and refusal while a program runs.
// Runs in a prefix of its own (tools/wine/run-in-own-prefix.sh); each test leaves nothing installed.
#include <windows.h>
#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "tests/support/test_support.h"
#include "tovalo_version.h"

using namespace testing_support;

namespace {

// Machine-wide settings root; its Config, PopupDisable and Servers subkeys must survive an upgrade
// unchanged and be gone after removal.
constexpr wchar_t kSettingsKey[] = L"Software\\Brenmark\\TovaloQuickport";
// The uninstall entry decides a test's state: SetUp refuses to start while it exists, and
// UninstallSilently polls until it disappears.
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TovaloQuickport";
// Per-user Run key: the uninstaller must delete only its own value here, and leave a value of
// another program in place.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Per-user key the uninstaller is expected to delete as a whole; TearDown deletes it too.
constexpr wchar_t kWatchSettingsKey[] = L"Software\\Brenmark\\TovaloWatch";
// The empty wide literal placed before the macro makes the concatenated text wide, so it compares
// directly with registry strings and version resources.
const std::wstring kVersion = L"" TOVALO_VERSION_TEXT;
// Each installed copy must equal its packaged file byte for byte, and their sizes bound
// EstimatedSize; a test deletes every one of them to stand for a folder removed by hand.
const std::vector<std::wstring> kPrograms = {L"TovaloHub.exe", L"TovaloRefresh.exe", L"TovaloSwap.exe",
                                             L"TovaloWatch.exe", L"tovalo.exe"};

// Read-only open closed at once; any failure to open, not only a missing key, counts as absent.
bool KeyExists(HKEY root, const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// Returns nullopt for a missing value, a non-REG_SZ value or one too long for the buffer, but L""
// for an empty string, which the DOWNPATH check relies on.
std::optional<std::wstring> ReadString(HKEY root, const std::wstring& key, const wchar_t* name)
{
    wchar_t data[2048];
    // The reported size is one character short of the buffer, so a string that fills it still has
    // room for its terminator.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, &type, data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data);
}

// Only REG_DWORD values are accepted; any other type or a missing value gives nullopt.
std::optional<DWORD> ReadDword(HKEY root, const std::wstring& key, const wchar_t* name)
{
    DWORD data = 0;
    DWORD size = sizeof(data);
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_DWORD, nullptr, &data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return data;
}

// The byte count includes the terminating null: L"TRUE" gives (4 + 1) * 2 = 10 bytes.
// RegSetKeyValueW creates the subkey if it is missing, and a failed ASSERT here returns only from
// this helper.
void WriteString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), name, REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// Resolves the folder's current path and yields "" when it cannot be resolved.
std::wstring KnownFolder(int csidl)
{
    wchar_t path[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return L"";
    return path;
}

// The all-users Start menu entry; TearDown deletes it whether or not the test passed.
std::wstring ShortcutPath() { return KnownFolder(CSIDL_COMMON_PROGRAMS) + L"\\Tovalo Quickport.lnk"; }

// The program a shortcut starts, "" when it cannot be read.
std::wstring ShortcutTarget(const std::wstring& shortcut)
{
    std::wstring target;
    // COM is started and stopped within each call, so the function needs no set-up by its caller.
    // The shortcut is loaded through IPersistFile before its path is read, and any failed step
    // leaves the result empty.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t path[MAX_PATH] = L"";
            if (SUCCEEDED(file->Load(shortcut.c_str(), STGM_READ)) &&
                SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0)))
                target = path;
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return target;
}

// A plain file at the path gives false, as does an unreadable path.
bool FolderExists(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A program's product version text ("" when it has none).
std::wstring ProductVersionOf(const std::wstring& file)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    std::vector<BYTE> info(size);
    // The size check comes first in the condition, so GetFileVersionInfoW is never handed an empty
    // buffer.
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, info.data()))
        return L"";
    // Layout of one entry of the Translation value: a language and a code page. Only the first
    // entry is used.
    struct Translation {
        WORD language;
        WORD codePage;
    }* translations = nullptr;
    UINT length = 0;
    // length is in bytes; fewer bytes than one entry means the file has no usable translation.
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof(Translation))
        return L"";
    wchar_t query[64];
    // Names the string block by the hex digits of both words; language 0x0409 with code page
    // 0x04B0 gives \StringFileInfo\040904b0\ProductVersion.
    swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\ProductVersion", translations[0].language,
             translations[0].codePage);
    wchar_t* text = nullptr;
    // Here length counts characters, and 0 means the value is empty, which is treated as having
    // none.
    if (!VerQueryValueW(info.data(), query, reinterpret_cast<void**>(&text), &length) || length == 0)
        return L"";
    return text;
}

// A process that holds one of the programs' single-instance mutexes, as the running program does.
// A locked one may not be opened by this user, as another user's elevated program's: owned by
// SYSTEM, with an empty access list.
class HeldMutex {
public:
    // The mutex is created already owned by this thread. If the locked descriptor cannot be built,
    // m_handle stays null and Held() reports it.
    explicit HeldMutex(const std::wstring& name, bool locked = false)
    {
        PSECURITY_DESCRIPTOR noAccess = nullptr;
        if (locked &&
            !ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:SYD:", SDDL_REVISION_1, &noAccess, nullptr))
            return;
        // Used only in the locked case; the handle is not inheritable, so the child processes the
        // tests start do not receive it.
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, noAccess, FALSE};
        m_handle = CreateMutexW(locked ? &attributes : nullptr, TRUE, name.c_str());
        LocalFree(noAccess);
    }
    // The scope of the object is how long the program counts as running, which is why the tests
    // wrap it in braces before uninstalling.
    ~HeldMutex()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    bool Held() const { return m_handle != nullptr; }

private:
    HANDLE m_handle = nullptr;
};

// A stand-in TovaloWatch: the build's tray_window helper with its hidden "Tovalo Tray" window.
class RunningWatch {
public:
    // Starts the helper with the log path as its only argument, then waits up to 300 x 100 ms = 30
    // s for it to log "started".
    explicit RunningWatch(const std::wstring& logPath) : m_logPath(logPath)
    {
        std::wstring commandLine =
            L"\"" + ProgramPath(L"tests\\installer", L"tray_window.exe") + L"\" \"" + logPath + L"\"";
        STARTUPINFOW startup{sizeof(startup)};
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &process)) {
            // Only the process handle is needed later, so the thread handle is closed at once.
            CloseHandle(process.hThread);
            m_process = process.hProcess;
        }
        for (int i = 0; i < 300 && Log().find("started") == std::string::npos; ++i)
            Sleep(100);
    }
    ~RunningWatch()
    {
        if (m_process) {
            TerminateProcess(m_process, 1);
            CloseHandle(m_process);
        }
    }
    // The log must be exactly "started\n"; an early "closed" line or any other extra line fails
    // the check.
    bool Started() const { return m_process != nullptr && Log() == "started\n"; }
    // Text for failure messages; the exit code stays 0 when no process was started.
    std::string Describe() const
    {
        DWORD code = 0;
        if (m_process)
            GetExitCodeProcess(m_process, &code);
        return "process " + std::string(m_process ? "started" : "not started") + ", exit code " + std::to_string(code) +
               ", log: " + Log();
    }
    // A zero timeout only polls: this is true only if the helper had already exited when the call
    // was made, which shows the setup waited for it.
    bool Ended() const { return m_process != nullptr && WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0; }
    std::string Log() const { return ReadFileBytes(m_logPath); }

private:
    std::wstring m_logPath;
    HANDLE m_process = nullptr;
};

class SetupTest : public ::testing::Test {
protected:
    // Both checks are preconditions. The setup program must exist, and no uninstall entry may
    // remain, because every test starts with nothing installed.
    void SetUp() override
    {
        ASSERT_TRUE(FileExists(SetupProgram()))
            << "no setup program at " << std::string(SetupProgram().begin(), SetupProgram().end());
        ASSERT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey)) << "an earlier test left an installation";
    }

    // Whatever a failed test left installed goes, so that the next test starts clean.
    void TearDown() override
    {
        // Results are ignored, because after a passing test every one of these is already gone.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallKey);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
        RegDeleteTreeW(HKEY_CURRENT_USER, kWatchSettingsKey);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"TovaloPluginUpdate");
        DeleteFileW(ShortcutPath().c_str());
    }

    // Both paths come from the environment, so the tests run against whichever build supplies
    // them.
    static std::wstring SetupProgram() { return PathFromEnvironment(L"TOVALO_SETUP"); }
    static std::wstring PackagedProgram(const std::wstring& name)
    {
        return PathFromEnvironment(L"TOVALO_SETUP_PROGRAMS") + L"\\" + name;
    }

    // /D= must come last and unquoted, even when the folder holds blanks.
    static ProcessResult RunSetup(const std::wstring& folder)
    {
        // /S makes the run silent. An empty folder omits /D= and leaves the setup's default in
        // force (see the Program Files test).
        std::wstring commandLine = L"\"" + SetupProgram() + L"\" /S";
        if (!folder.empty())
            commandLine += L" /D=" + folder;
        return RunProcess(commandLine, 120000);
    }

    // The registered quiet uninstall command. The uninstaller goes on from a copy of itself in the
    // temp folder and removes its entry last, so the removal is complete once the entry is gone.
    static void UninstallSilently()
    {
        // The command is run exactly as registered, the way an administrator's tool would run it.
        std::optional<std::wstring> quiet = ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"QuietUninstallString");
        ASSERT_TRUE(quiet.has_value());
        ProcessResult run = RunProcess(*quiet, 60000);
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0u);
        // Waits up to 600 x 100 ms = 60 s for the entry to go.
        for (int i = 0; i < 600 && KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey); ++i)
            Sleep(100);
        ASSERT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey)) << "the uninstaller did not finish";
    }

    static void ExpectProgramsInstalled(const std::wstring& folder)
    {
        for (const std::wstring& name : kPrograms) {
            std::string packaged = ReadFileBytes(PackagedProgram(name));
            // If both reads were empty they would compare equal, so an empty packaged file stops
            // the check before the comparison.
            ASSERT_FALSE(packaged.empty()) << "not packaged: " << std::string(name.begin(), name.end());
            // EXPECT_TRUE on == keeps binary file contents out of the failure message.
            EXPECT_TRUE(ReadFileBytes(folder + L"\\" + name) == packaged)
                << "installed copy differs: " << std::string(name.begin(), name.end());
        }
    }

    // Checks only machine-wide traces; callers check the per-user Run value and the watch key
    // separately.
    static void ExpectNothingInstalled(const std::wstring& folder)
    {
        EXPECT_FALSE(FolderExists(folder));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kSettingsKey));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
        EXPECT_FALSE(FileExists(ShortcutPath()));
    }

    // The installation in `folder` as a fresh setup leaves it.
    static void ExpectFreshInstallation(const std::wstring& folder)
    {
        ExpectProgramsInstalled(folder);
        EXPECT_TRUE(FileExists(folder + L"\\Uninstall.exe"));
        EXPECT_FALSE(FileExists(folder + L"\\StartAsUser.exe")) << "the setup's own helper was installed";

        // An empty DOWNPATH means each user's own Documents\Tovalo\ to TovaloHub.
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, std::wstring(kSettingsKey) + L"\\Config", L"DOWNPATH"), L"");
        // Starts as "FALSE"; the upgrade test writes "TRUE" and expects it kept.
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, std::wstring(kSettingsKey) + L"\\PopupDisable", L"UsbConnectInfo"),
                  L"FALSE");

        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayName"), L"Tovalo Quickport");
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"Publisher"), L"Brenmark");
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayVersion"), kVersion);
        // The program path is quoted because the folder may hold blanks; ",0" selects the first
        // icon.
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayIcon"),
                  L"\"" + folder + L"\\TovaloHub.exe\",0");
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"InstallLocation"), folder);
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString"),
                  L"\"" + folder + L"\\Uninstall.exe\"");
        // EstimatedSize is in KB and must lie between the programs' total and 2048 KB above it.
        // For example, 5,242,880 bytes of programs gives 5120, so 5120 to 7168 is accepted.
        uint64_t bytes = 0;
        for (const std::wstring& name : kPrograms)
            bytes += ReadFileBytes(folder + L"\\" + name).size();
        std::optional<DWORD> sizeKb = ReadDword(HKEY_LOCAL_MACHINE, kUninstallKey, L"EstimatedSize");
        ASSERT_TRUE(sizeKb.has_value());
        EXPECT_GE(*sizeKb, bytes / 1024);
        EXPECT_LE(*sizeKb, bytes / 1024 + 2048) << "more than the programs and the uninstaller";

        // Compared without regard to case, because the path read back from the link may differ in
        // case from the folder given to the setup.
        EXPECT_TRUE(_wcsicmp(ShortcutTarget(ShortcutPath()).c_str(), (folder + L"\\TovaloHub.exe").c_str()) == 0)
            << "Start menu entry: " << std::string(ShortcutPath().begin(), ShortcutPath().end());
    }
};

TEST_F(SetupTest, CarriesTheVersionOfThePrograms)
{
    // The setup and every packaged program must carry the very version text the build defines.
    EXPECT_EQ(ProductVersionOf(SetupProgram()), kVersion);
    for (const std::wstring& name : kPrograms)
        EXPECT_EQ(ProductVersionOf(PackagedProgram(name)), kVersion) << std::string(name.begin(), name.end());
}

TEST_F(SetupTest, InstallsIntoAFolderWithBlanksUpgradesKeepingSettingsAndUninstalls)
{
    // The prefix ends in a blank, so every path below it holds blanks.
    TempFolder temp(L"tovalo setup ");
    const std::wstring folder = temp / L"Tovalo Quickport";
    const std::wstring downloads = temp / L"My Downloads";

    ProcessResult install = RunSetup(folder);
    ASSERT_TRUE(install.finished);
    ASSERT_EQ(install.exitCode, 0u);
    ExpectFreshInstallation(folder);

    // The user's settings and a running TovaloWatch, then the same setup again.
    const std::wstring config = std::wstring(kSettingsKey) + L"\\Config";
    const std::wstring popup = std::wstring(kSettingsKey) + L"\\PopupDisable";
    const std::wstring servers = std::wstring(kSettingsKey) + L"\\Servers";
    // A download folder outside the installation, holding a file that must outlive the removal.
    CreateDirectoryW(downloads.c_str(), nullptr);
    WriteFileBytes(downloads + L"\\KX505T_SW.bin", "package");
    WriteString(HKEY_LOCAL_MACHINE, config, L"DOWNPATH", downloads + L"\\");
    WriteString(HKEY_LOCAL_MACHINE, popup, L"UsbConnectInfo", L"TRUE");
    WriteString(HKEY_LOCAL_MACHINE, servers, L"VersionServer", L"http://127.0.0.1:8196");
    // A damaged program; the upgrade must replace it, which ExpectProgramsInstalled then confirms.
    WriteFileBytes(folder + L"\\tovalo.exe", "damaged");
    // Left by self-updates: a pending TovaloRefresh would be swapped in over the new one. Files
    // that are no program's stay.
    WriteFileBytes(folder + L"\\TovaloRefresh.exe_", "pending old release");
    WriteFileBytes(folder + L"\\TovaloHub.exe.bak", "previous");
    WriteFileBytes(folder + L"\\tovalo.exe.bak", "previous");
    WriteFileBytes(folder + L"\\notes.txt.bak", "the user's");
    {
        // The helper logs "closed" when it is made to close; the log and Ended together show the
        // setup closed it and waited for it.
        RunningWatch watch(temp / L"watch before upgrade.log");
        ASSERT_TRUE(watch.Started()) << watch.Describe();
        ProcessResult upgrade = RunSetup(folder);
        ASSERT_TRUE(upgrade.finished);
        EXPECT_EQ(upgrade.exitCode, 0u);
        EXPECT_EQ(watch.Log(), "started\nclosed\n");
        EXPECT_TRUE(watch.Ended()) << "the setup did not wait for TovaloWatch to end";
    }
    ExpectProgramsInstalled(folder);
    // Each of these must be gone after the upgrade, while notes.txt.bak must stay.
    for (const wchar_t* leftover : {L"TovaloRefresh.exe_", L"TovaloHub.exe.bak", L"tovalo.exe.bak"})
        EXPECT_FALSE(FileExists(folder + L"\\" + leftover)) << ToUtf8(leftover);
    EXPECT_EQ(ReadFileBytes(folder + L"\\notes.txt.bak"), "the user's");
    // Removed by the test, so that the later check that the folder is gone does not depend on the
    // user's file.
    DeleteFileW((folder + L"\\notes.txt.bak").c_str());
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, config, L"DOWNPATH"), downloads + L"\\");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, popup, L"UsbConnectInfo"), L"TRUE");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, servers, L"VersionServer"), L"http://127.0.0.1:8196");

    // What TovaloWatch and a self-update leave behind, and a Run value of another program.
    WriteString(HKEY_CURRENT_USER, kRunKey, L"TovaloPluginUpdate", L"\"" + folder + L"\\TovaloWatch.exe\"");
    // This value must survive the removal; the test deletes it itself at the end, since TearDown
    // does not.
    WriteString(HKEY_CURRENT_USER, kRunKey, L"SomeOtherProgram", L"\"C:\\Other\\other.exe\"");
    DWORD one = 1;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kWatchSettingsKey, L"AutoRun", REG_DWORD, &one, sizeof(one)),
              ERROR_SUCCESS);
    // A second set of self-update leftovers, including a partial download, all of which the
    // uninstaller must clear for the folder to go.
    WriteFileBytes(folder + L"\\TovaloHub.exe.bak", "previous");
    WriteFileBytes(folder + L"\\TovaloRefresh.exe_", "pending");
    WriteFileBytes(folder + L"\\TovaloSwap.exe_.part", "cut off");
    {
        // Running during removal: the uninstaller must close it just as the upgrade did.
        RunningWatch watch(temp / L"watch before removal.log");
        ASSERT_TRUE(watch.Started()) << watch.Describe();
        UninstallSilently();
        EXPECT_EQ(watch.Log(), "started\nclosed\n");
    }
    ExpectNothingInstalled(folder);
    EXPECT_FALSE(ReadString(HKEY_CURRENT_USER, kRunKey, L"TovaloPluginUpdate").has_value());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kWatchSettingsKey));
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kRunKey, L"SomeOtherProgram"), L"\"C:\\Other\\other.exe\"");
    EXPECT_EQ(ReadFileBytes(downloads + L"\\KX505T_SW.bin"), "package") << "the download folder must stay";
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"SomeOtherProgram");
}

TEST_F(SetupTest, InstallsIntoTovaloQuickportUnderProgramFilesByDefault)
{
    // RunSetup(L"") passes no /D=, so the setup picks its default under Program Files.
    const std::wstring folder = KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Tovalo Quickport";
    ProcessResult install = RunSetup(L"");
    ASSERT_TRUE(install.finished);
    ASSERT_EQ(install.exitCode, 0u);
    ExpectFreshInstallation(folder);
    UninstallSilently();
    ExpectNothingInstalled(folder);
}

struct RunningProgram {
    // Each mutex name is a program file name, e.g. L"TovaloHub.exe"; the test strips ".exe" to
    // find the name in the message.
    const wchar_t* mutex;
    bool locked;  // held by another user's program: exists, but may not be opened
};

// gtest finds this by argument-dependent lookup and uses it to show a parameter in test output
// instead of raw bytes.
void PrintTo(const RunningProgram& program, std::ostream* out)
{
    *out << ToUtf8(program.mutex) << (program.locked ? " (locked)" : "");
}

class SetupWhileProgramRunsTest : public SetupTest, public ::testing::WithParamInterface<RunningProgram> {};

TEST_P(SetupWhileProgramRunsTest, RefusesAndChangesNothing)
{
    TempFolder temp(L"tovalo setup ");
    const std::wstring folder = temp / L"Tovalo Quickport";
    {
        // The program counts as running only inside this scope.
        HeldMutex running(GetParam().mutex, GetParam().locked);
        ASSERT_TRUE(running.Held());
        if (GetParam().locked) {
            HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, GetParam().mutex);
            // Read before CloseHandle, which could change the last error.
            DWORD error = GetLastError();
            if (opened != nullptr)
                CloseHandle(opened);
            ASSERT_EQ(opened, nullptr) << "the mutex is not locked";
            // Access denied shows the mutex exists but cannot be opened, which is the case the
            // setup must still detect.
            ASSERT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        }
        ProcessResult refused = RunSetup(folder);
        ASSERT_TRUE(refused.finished);
        // 2 is the silent setup's refusal code; nothing may be created.
        EXPECT_EQ(refused.exitCode, 2u);
        ExpectNothingInstalled(folder);

        // Started by hand, the setup says which program to close.
        MessageBoxAnswerer answerer(L"Tovalo Quickport Setup", IDOK);
        // Without /S the setup shows one message box, which the answerer closes with OK and
        // counts.
        ProcessResult shown = RunProcess(L"\"" + SetupProgram() + L"\"", 60000);
        ASSERT_TRUE(shown.finished);
        EXPECT_NE(shown.exitCode, 0u);
        EXPECT_EQ(answerer.Count(), 1);
        // Drops the last four characters: a mutex "X.exe" gives "X", which the message must report
        // as running.
        std::wstring program = std::wstring(GetParam().mutex).substr(0, wcslen(GetParam().mutex) - 4);
        EXPECT_NE(answerer.LastText().find(program + L" is running"), std::wstring::npos);
        ExpectNothingInstalled(folder);
    }

    // Over an installed copy: neither the setup nor the uninstaller touches it.
    ASSERT_EQ(RunSetup(folder).exitCode, 0u);
    // Marker contents: any file the refused setup replaced would no longer read "damaged".
    WriteFileBytes(folder + L"\\tovalo.exe", "damaged");
    {
        HeldMutex running(GetParam().mutex, GetParam().locked);
        ProcessResult refused = RunSetup(folder);
        ASSERT_TRUE(refused.finished);
        EXPECT_EQ(refused.exitCode, 2u);
        EXPECT_EQ(ReadFileBytes(folder + L"\\tovalo.exe"), "damaged") << "the refused setup replaced a file";

        // In place (_?=), so that the exit code is the uninstaller's own.
        ProcessResult kept = RunProcess(L"\"" + folder + L"\\Uninstall.exe\" /S _?=" + folder, 60000);
        ASSERT_TRUE(kept.finished);
        // The uninstaller refuses with the same code 2 and leaves the files, both keys and the
        // shortcut as they were.
        EXPECT_EQ(kept.exitCode, 2u);
        EXPECT_TRUE(FileExists(folder + L"\\TovaloHub.exe"));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kSettingsKey));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
        EXPECT_TRUE(FileExists(ShortcutPath()));
    }
    // Once the mutex scope has ended, removal goes through.
    UninstallSilently();
    ExpectNothingInstalled(folder);
}

// Both programs' mutexes, each held either openly or locked.
INSTANTIATE_TEST_SUITE_P(Mutexes, SetupWhileProgramRunsTest,
                         ::testing::Values(RunningProgram{L"TovaloHub.exe", false},
                                           RunningProgram{L"TovaloRefresh.exe", false},
                                           RunningProgram{L"TovaloHub.exe", true},
                                           RunningProgram{L"TovaloRefresh.exe", true}));

TEST_F(SetupTest, AnotherFolderWhileACopyIsInstalledIsRefused)
{
    TempFolder temp(L"tovalo setup ");
    const std::wstring installed = temp / L"Tovalo Quickport";
    const std::wstring other = temp / L"Other Folder";
    ASSERT_EQ(RunSetup(installed).exitCode, 0u);

    // Another folder while an entry exists is refused with code 2; the other folder is never
    // created and the installed copy stays unchanged.
    ProcessResult refused = RunSetup(other);
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.exitCode, 2u);
    EXPECT_FALSE(FolderExists(other));
    ExpectFreshInstallation(installed);

    // Started by hand with the other folder, the setup names the installed one.
    {
        MessageBoxAnswerer answerer(L"Tovalo Quickport Setup", IDOK);
        // Run by hand, the setup names the installed folder, and the message text ends with a
        // period.
        ProcessResult shown = RunProcess(L"\"" + SetupProgram() + L"\" /D=" + other, 60000);
        ASSERT_TRUE(shown.finished);
        EXPECT_NE(shown.exitCode, 0u);
        EXPECT_EQ(answerer.Count(), 1);
        EXPECT_NE(answerer.LastText().find(L"already installed in " + installed + L"."), std::wstring::npos)
            << ToUtf8(answerer.LastText());
        EXPECT_FALSE(FolderExists(other));
    }

    // The same folder once more is the ordinary upgrade.
    ASSERT_EQ(RunSetup(installed).exitCode, 0u);
    ExpectFreshInstallation(installed);

    // An entry whose folder was deleted by hand no longer holds the setup back.
    for (const std::wstring& name : kPrograms)
        DeleteFileW((installed + L"\\" + name).c_str());
    // RemoveDirectoryW removes only an empty folder, so every program and the uninstaller are
    // deleted first, while the registry entry stays and points at a missing folder.
    DeleteFileW((installed + L"\\Uninstall.exe").c_str());
    RemoveDirectoryW(installed.c_str());
    ProcessResult moved = RunSetup(other);
    ASSERT_TRUE(moved.finished);
    EXPECT_EQ(moved.exitCode, 0u);
    // The entry now records the new folder, since ExpectFreshInstallation checks InstallLocation.
    ExpectFreshInstallation(other);
    UninstallSilently();
    ExpectNothingInstalled(other);
}

// The helper the setup carries to start TovaloWatch at the signed-in user's own level.
TEST(StartAsUser, HasTheDesktopShellStartTheProgram)
{
    const std::wstring helper = ProgramPath(L"installer", L"StartAsUser.exe");
    TempFolder temp(L"tovalo start as user ");
    // A copy of the program that records its arguments, under a name with a blank, so the helper
    // must quote it to start it.
    const std::wstring program = temp / L"Tovalo Watch.exe";
    ASSERT_TRUE(CopyFileW(RecordArgsProgram().c_str(), program.c_str(), FALSE));

    ProcessResult started = RunProcess(L"\"" + helper + L"\" \"" + program + L"\"", 60000);
    ASSERT_TRUE(started.finished);
    // Parent explorer.exe confirms that the desktop shell, not the helper, started the program.
    EXPECT_EQ(started.exitCode, 0u) << "0: by the desktop shell, 1: directly";
    EXPECT_EQ(WaitForRecordedLines(program, 1).size(), 1u);
    EXPECT_EQ(RecordedParent(program), L"explorer.exe");

    ProcessResult noProgram = RunProcess(L"\"" + helper + L"\"", 60000);
    ASSERT_TRUE(noProgram.finished);
    // Without a program argument the helper exits with 2 and starts nothing.
    EXPECT_EQ(noProgram.exitCode, 2u);
}

}  // namespace
