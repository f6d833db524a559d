#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>

#include "common/folder_utils.h"
#include "common/md5.h"
#include "common/utf8.h"
#include "tests/support/held_release.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

namespace {

using namespace testing_support;

std::wstring TovaloCommand(const std::wstring& arguments)
{
    return L"\"" + ProgramPath(L"cli", L"tovalo.exe") + L"\" " + arguments;
}

CapturedRun Tovalo(const std::wstring& arguments) { return RunProcessCaptured(TovaloCommand(arguments), 120000); }

const char kValidModelFile[] =
    "TOVALO_MODEL_INFORMATION_START\r\n"
    "FIRMWAREVERSION = 123\r\n"
    "DBVERSION=20240501\r\n"
    "PKG_COUNT=2\r\n"
    "0,1,KX505T.BIN,d3f7e9442bc43fb0a6407c055930da14,SYSTEM/,307200\r\n"
    "1,0,course.dat,0123456789abcdef0123456789abcdef,DATA/,2048,extra\r\n"
    "not read\r\n"
    "DOMAIN=http://content.example\r\n";

TEST(LintModelInfo, ValidFilePrintsReleaseAsJson)
{
    TempFolder folder;
    WriteFileBytes(folder / L"KX505T_INFO.txt", kValidModelFile);
    CapturedRun run =
        Tovalo(L"lint-modelinfo \"" + (folder / L"KX505T_INFO.txt") + L"\" --main A --sub B --model XY --json");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.errors;
    nlohmann::json doc = nlohmann::json::parse(run.output);
    EXPECT_EQ(doc["valid"], true);
    EXPECT_EQ(doc["firmwareVersion"], "123");
    EXPECT_EQ(doc["databaseVersion"], "20240501");
    EXPECT_EQ(doc["domain"], "http://content.example");
    ASSERT_EQ(doc["packages"].size(), 2u);
    const auto& course = doc["packages"][1];
    EXPECT_EQ(course["kind"], 1);
    EXPECT_EQ(course["group"], 0);
    EXPECT_EQ(course["fileName"], "course.dat");
    EXPECT_EQ(course["md5"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(course["directory"], "DATA/");
    EXPECT_EQ(course["url"], "http://content.example/A/B/XY/DATA/course.dat");
    EXPECT_EQ(course["size"], 2048);
}

TEST(LintModelInfo, BrokenFilesGiveCodeAndDetail)
{
    struct Case {
        const char* content;
        const char* detail;
    };
    const Case cases[] = {
        {"TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=1\n", "モデル情報は最小11ライン以上が必要です。"},
        {"tovalo_model_information_start\nA\nB\nC\nD\nE\n", "スタートのタグデータが一致しません。"},
        {"TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=1=2\nDBVERSION=1\nPKG_COUNT=1\nx\ny\nDOMAIN=d\n",
         "バージョン情報が正しくありません。"},
        {"TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=1\nDBVERSION=1\nPKG_COUNT=0\nx\ny\nDOMAIN=d\n",
         "パッケージの情報数が予め定義されたパッケージ数と一致しません。"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        WriteFileBytes(folder / L"bad.txt", c.content);
        CapturedRun run = Tovalo(L"lint-modelinfo \"" + (folder / L"bad.txt") + L"\" --json");
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1u) << c.detail;
        nlohmann::json doc = nlohmann::json::parse(run.output);
        EXPECT_EQ(doc["valid"], false);
        EXPECT_EQ(doc["error"]["code"], 13000);
        EXPECT_EQ(doc["error"]["detail"], c.detail);
        EXPECT_EQ(doc["error"]["message"],
                  "アップデート情報を確認することができません。\n同じ問題が続けて発生する場合、1500-"
                  "0000へお問い合わせください。");
    }
}

TEST(LintModelInfo, PackageClimbingOutOfTheDeviceIsRejected)
{
    TempFolder folder;
    WriteFileBytes(folder / L"evil.txt",
                   "TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=1\nDBVERSION=1\nPKG_COUNT=1\n"
                   "1,0,boot.ini,0123456789abcdef0123456789abcdef,../../,10\nx\nDOMAIN=d\n");
    CapturedRun run = Tovalo(L"lint-modelinfo \"" + (folder / L"evil.txt") + L"\"");
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.output.find("code 13000"), std::string::npos) << run.output;
}

TEST(LintModelInfo, TwoPackagesOfOneDeviceFileAreRejected)
{
    TempFolder folder;
    WriteFileBytes(folder / L"twice.txt",
                   "TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=1\nDBVERSION=1\nPKG_COUNT=2\n"
                   "1,0,X.DB,0123456789abcdef0123456789abcdef,DATA/,10\n"
                   "1,0,x.db,0123456789abcdef0123456789abcdef,data/,10\nx\nDOMAIN=d\n");
    CapturedRun run = Tovalo(L"lint-modelinfo \"" + (folder / L"twice.txt") + L"\" --json");
    EXPECT_EQ(run.exitCode, 1u);
    nlohmann::json doc = nlohmann::json::parse(run.output);
    EXPECT_EQ(doc["valid"], false);
    EXPECT_EQ(doc["error"]["code"], 13000);
    EXPECT_EQ(doc["error"]["detail"], "二つのパッケージが同じファイルを指しています。 DATA/X.DB data/x.db");
}

TEST(CommandLine, UsageErrorsGoToStandardErrorWithStatusTwo)
{
    struct Case {
        const wchar_t* arguments;
        const char* usage;
    };
    const Case cases[] = {
        {L"", "Usage: tovalo"},
        {L"frobnicate", "Usage: tovalo"},
        {L"lint-modelinfo", "tovalo lint-modelinfo FILE"},
        {L"lint-modelinfo a.txt b.txt", "tovalo lint-modelinfo FILE"},
        {L"lint-modelinfo x --main", "tovalo lint-modelinfo FILE"},
        {L"lint-setuplist", "tovalo lint-setuplist FILE"},
        {L"devices X:", "tovalo devices"},
        {L"check X: Y:", "tovalo check"},
        {L"update X: --frobnicate", "tovalo update"},
        // A drive is a letter, "X:" or "X:\" and nothing else.
        {L"check X:/", "tovalo check"},
        {L"check X:\\GOLF", "tovalo check"},
        {L"check XY", "tovalo check"},
        {L"update 1:", "tovalo update"},
        {L"update \\\\?\\X:\\", "tovalo update"},
    };
    for (const Case& c : cases) {
        CapturedRun run = Tovalo(c.arguments);
        EXPECT_EQ(run.exitCode, 2u) << run.errors;
        EXPECT_NE(run.errors.find(c.usage), std::string::npos) << testing::PrintToString(std::wstring(c.arguments));
        EXPECT_EQ(run.output, "") << testing::PrintToString(std::wstring(c.arguments));
    }
}

TEST(CommandLine, HelpOfEachCommand)
{
    for (const wchar_t* command :
         {L"devices", L"check", L"update", L"lint-modelinfo", L"lint-setuplist", L"history", L"version"}) {
        CapturedRun help = Tovalo(std::wstring(command) + L" --help");
        EXPECT_EQ(help.exitCode, 0u);
        EXPECT_EQ(help.output.rfind("tovalo " + std::string(command, command + wcslen(command)), 0), 0u) << help.output;
    }
}

}  // namespace

namespace {

// The servers tovalo.exe asks: the local update server, through the installation's settings.
class DeviceCommands : public ::testing::Test {
protected:
    static constexpr const wchar_t* kServersKey = L"Software\\Brenmark\\TovaloQuickport\\Servers";

    static void SetUpTestSuite() { ASSERT_TRUE(PointServerSettingsAtUpdateServer()); }
    static void TearDownTestSuite() { ClearServerSettings(); }

    void SetUp() override
    {
        // A run an earlier test stopped or failed leaves its device recorded as unfinished.
        ForgetUnfinishedRuns();
        m_drive = DriveLetterFromEnvironment(L"TOVALO_TEST_DEVICE_DRIVE");
        ASSERT_FALSE(m_drive.empty());
        EmptyDevice();
    }

    void EmptyDevice() const
    {
        for (const wchar_t* folder : {L"\\SYSTEM", L"\\GOLF"}) {
            std::wstring path = m_drive + folder;
            WIN32_FIND_DATAW data;
            HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
            if (find == INVALID_HANDLE_VALUE)
                continue;
            do {
                DeleteFileW((path + L"\\" + data.cFileName).c_str());
            } while (FindNextFileW(find, &data));
            FindClose(find);
            RemoveDirectoryW(path.c_str());
        }
    }

    std::wstring m_drive;
};

// The download folder (DOWNPATH) set to folder while the object lives.
class ScopedDownloadFolder {
public:
    explicit ScopedDownloadFolder(const std::wstring& folder)
    {
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kConfigKey, L"DOWNPATH", REG_SZ, folder.c_str(),
                        static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    }
    ~ScopedDownloadFolder() { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kConfigKey, L"DOWNPATH"); }
    ScopedDownloadFolder(const ScopedDownloadFolder&) = delete;
    ScopedDownloadFolder& operator=(const ScopedDownloadFolder&) = delete;

private:
    static constexpr wchar_t kConfigKey[] = L"Software\\Brenmark\\TovaloQuickport\\Config";
};

std::vector<std::string> FileNames(const nlohmann::json& packages)
{
    std::vector<std::string> names;
    for (const auto& p : packages)
        names.push_back(p["fileName"]);
    return names;
}

TEST_F(DeviceCommands, DevicesListsTheSimulatedTovalo)
{
    CapturedRun run = Tovalo(L"devices --json");
    ASSERT_EQ(run.exitCode, 0u) << run.errors;
    nlohmann::json doc = nlohmann::json::parse(run.output);
    const nlohmann::json* found = nullptr;
    for (const auto& d : doc["devices"])
        if (d["rootPath"] == ToUtf8(m_drive + L"\\"))
            found = &d;
    ASSERT_NE(found, nullptr) << run.output;
    EXPECT_EQ((*found)["modelCode"], "KX505T");
    EXPECT_EQ((*found)["modelName"], "KX505 Turbo");
    EXPECT_EQ((*found)["firmwareCode"], "122");
    EXPECT_EQ((*found)["displayName"], "KX505 Turbo(X:)");
}

TEST_F(DeviceCommands, CheckThenUpdateThenCheckAgain)
{
    CapturedRun check = Tovalo(L"check " + m_drive + L" --json");
    ASSERT_EQ(check.exitCode, 0u) << check.errors;
    nlohmann::json before = nlohmann::json::parse(check.output);
    const std::vector<std::string> everything = {"KX505T.BIN", "GCMASTER.DAT", "GC_JP_01.DAT", "GC_JP_01.IDX",
                                                 "GC_JP_01.MAP"};
    EXPECT_EQ(FileNames(before["packages"]), everything);
    EXPECT_EQ(before["message"],
              "ゴルフ場のデータベース及びソフトウェアアップデートの項目があります。\n\nアップデートスタート・ボタンを押"
              "してください。");

    CapturedRun update = Tovalo(L"update " + m_drive + L" --json");
    ASSERT_TRUE(update.finished);
    EXPECT_EQ(update.exitCode, 0u) << update.output << update.errors;
    EXPECT_EQ(nlohmann::json::parse(update.output)["result"], "ok");
    for (const auto& p : before["packages"]) {
        std::wstring path =
            m_drive + L"\\" + FromUtf8(p["directory"].get<std::string>()) + FromUtf8(p["fileName"].get<std::string>());
        EXPECT_EQ(ToUtf8(CMd5Digest::FileDigest(path)), p["md5"]) << p["fileName"];
    }

    // The databases are current now; the software stays due until the device restarts with it.
    nlohmann::json after = nlohmann::json::parse(Tovalo(L"check " + m_drive + L" --json").output);
    EXPECT_EQ(FileNames(after["packages"]), std::vector<std::string>{"KX505T.BIN"});
}

TEST_F(DeviceCommands, NoDeviceOnTheDriveFailsWithAMessage)
{
    CapturedRun run = Tovalo(L"check Q:");
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.errors, "There is no Tovalo on drive Q:.\n");

    for (const wchar_t* command : {L"check", L"update"}) {
        CapturedRun json = Tovalo(std::wstring(command) + L" q --json");
        EXPECT_EQ(json.exitCode, 1u);
        nlohmann::json doc = nlohmann::json::parse(json.output);
        EXPECT_EQ(doc["error"], nlohmann::json({{"message", "There is no Tovalo on drive Q:."}})) << json.output;
        EXPECT_EQ(doc.contains("result"), std::wstring(command) == L"update") << json.output;
    }
}

TEST_F(DeviceCommands, EveryFormOfTheDriveArgumentNamesTheDevice)
{
    const std::wstring letter = m_drive.substr(0, 1);
    for (const std::wstring& drive : {letter, letter + L":", letter + L":\\", std::wstring(1, towlower(letter[0]))}) {
        CapturedRun run = Tovalo(L"check " + drive + L" --json");
        ASSERT_EQ(run.exitCode, 0u) << run.errors;
        EXPECT_EQ(nlohmann::json::parse(run.output)["device"]["rootPath"], ToUtf8(m_drive + L"\\"));
    }
}

// What the Yes answer to the reinstall question means: every package again, the device kept.
TEST_F(DeviceCommands, ReinstallCopiesEveryPackageWithoutFormatting)
{
    const std::wstring kept = m_drive + L"\\NOTES.TXT";
    WriteFileBytes(kept, "the user's own file");
    CapturedRun first = Tovalo(L"update " + m_drive + L" --json");
    ASSERT_EQ(first.exitCode, 0u) << first.output;

    CapturedRun again = Tovalo(L"update " + m_drive + L" --reinstall --json");
    EXPECT_EQ(again.exitCode, 0u) << again.output << again.errors;
    nlohmann::json doc = nlohmann::json::parse(again.output);
    EXPECT_EQ(doc["result"], "ok");
    EXPECT_EQ(FileNames(doc["packages"]),
              (std::vector<std::string>{"KX505T.BIN", "GCMASTER.DAT", "GC_JP_01.DAT", "GC_JP_01.IDX", "GC_JP_01.MAP"}));
    EXPECT_EQ(ReadFileBytes(kept), "the user's own file");
    DeleteFileW(kept.c_str());
}

TEST_F(DeviceCommands, FormatNeedsAConfirmation)
{
    const std::wstring kept = m_drive + L"\\NOTES.TXT";
    WriteFileBytes(kept, "the user's own file");
    TempFolder downloads;
    ScopedDownloadFolder downloadFolder(downloads / L"downloads\\");

    // No console to ask on and no --yes: refused before anything is touched, no backup taken.
    CapturedRun refused = RunProcessCaptured(TovaloCommand(L"update " + m_drive + L" --format"), 120000, "y\n");
    EXPECT_EQ(refused.exitCode, 2u);
    EXPECT_NE(refused.errors.find("--yes"), std::string::npos) << refused.errors;
    EXPECT_FALSE(FileExists(m_drive + L"\\GOLF\\GCMASTER.DAT"));
    EXPECT_EQ(ReadFileBytes(kept), "the user's own file");
    EXPECT_FALSE(FileExists(downloads / L"downloads\\Backup"));

    // With --yes the run formats first. Wine has no format tool and its shell dialog answers that
    // it did not format, so here the run ends in the format error, the device untouched.
    CapturedRun formatted =
        RunProcessCaptured(TovaloCommand(L"update " + m_drive + L" --format --yes --json"), 120000, "");
    EXPECT_EQ(formatted.exitCode, 1u) << formatted.output;
    nlohmann::json doc = nlohmann::json::parse(formatted.output);
    EXPECT_EQ(doc["result"], "failed");
    EXPECT_EQ(doc["error"]["message"], "Tovalo フォーマット中にエラーが発生しました。");
    EXPECT_EQ(doc["packages"].size(), 5u);
    EXPECT_EQ(ReadFileBytes(kept), "the user's own file");
    DeleteFileW(kept.c_str());
}

// The user's own files go to the PC before the format; check names the backup and restore puts
// them back, the release's paths aside.
TEST_F(DeviceCommands, AFormatSavesTheUsersFilesWhichRestorePutsBack)
{
    const std::wstring kept = m_drive + L"\\NOTES.TXT";
    WriteFileBytes(kept, "the user's own file");
    CapturedRun formatted =
        RunProcessCaptured(TovaloCommand(L"update " + m_drive + L" --format --yes --json"), 120000, "");
    nlohmann::json doc = nlohmann::json::parse(formatted.output);
    ASSERT_TRUE(doc.contains("backup") && doc["backup"].is_object()) << formatted.output;
    const std::wstring backup = FromUtf8(doc["backup"]["folder"].get<std::string>());
    EXPECT_EQ(ReadFileBytes(backup + L"\\files\\NOTES.TXT"), "the user's own file");
    EXPECT_EQ(doc["backup"]["saved"], 1);
    EXPECT_EQ(doc["backup"]["unsaved"], nlohmann::json::array());

    // As text: the saved-files message names the new backup's folder, and (Wine cannot format)
    // that the device was not erased.
    CapturedRun text = RunProcessCaptured(TovaloCommand(L"update " + m_drive + L" --format --yes"), 120000, "");
    const std::string backups = ToUtf8(backup.substr(0, backup.rfind(L'\\') + 1));
    const size_t folderAt = text.output.find("\n" + backups);
    ASSERT_NE(folderAt, std::string::npos) << text.output << text.errors;
    const std::wstring textFolder =
        FromUtf8(text.output.substr(folderAt + 1, text.output.find('\n', folderAt + 1) - folderAt - 1));
    EXPECT_NE(textFolder, backup);
    EXPECT_EQ(ReadFileBytes(textFolder + L"\\files\\NOTES.TXT"), "the user's own file");
    EXPECT_NE(text.output.find(ToUtf8(L"お客様のファイル")), std::string::npos) << text.output;
    EXPECT_NE(text.output.find(ToUtf8(L"Tovaloはフォーマットされていない")), std::string::npos) << text.output;

    // check names the newest backup: the text run's.
    nlohmann::json checked = nlohmann::json::parse(Tovalo(L"check " + m_drive + L" --json").output);
    EXPECT_EQ(FromUtf8(checked.value("backup", std::string())), textFolder);

    EXPECT_EQ(Tovalo(L"restore --json").exitCode, 2u);
    DeleteFileW(kept.c_str());
    CapturedRun restored = Tovalo(L"restore " + m_drive + L" --from \"" + backup + L"\" --json");
    ASSERT_EQ(restored.exitCode, 0u) << restored.output << restored.errors;
    nlohmann::json report = nlohmann::json::parse(restored.output);
    ASSERT_EQ(report["files"].size(), 1u) << restored.output;
    EXPECT_EQ(report["files"][0]["path"], "NOTES.TXT") << restored.output;
    EXPECT_EQ(report["files"][0]["outcome"], "restored") << restored.output;
    EXPECT_EQ(ReadFileBytes(kept), "the user's own file");
    // Once more: the file is on the device now, and nothing is written over it.
    report = nlohmann::json::parse(Tovalo(L"restore " + m_drive + L" --json").output);
    EXPECT_EQ(report["counts"]["restored"], 0) << report.dump();
    EXPECT_EQ(report["counts"]["alreadyThere"], 1) << report.dump();
    DeleteFileW(kept.c_str());
    RemoveTree(backup.substr(0, backup.rfind(L'\\')));
}

}  // namespace

namespace {

// Model KX707 on its own drive, with a release that each test writes for itself: the model
// information file is read anew on every check, and the package URLs point at the server's fault
// routes (a slow body, a status code) to make a run slow or make it fail.
class ServedRelease : public DeviceCommands {
protected:
    static constexpr int kPackageBytes = 65536;

    void SetUp() override
    {
        // A run an earlier test stopped or failed leaves its device recorded as unfinished.
        ForgetUnfinishedRuns();
        DeviceCommands::SetUp();
        const wchar_t* letter = _wgetenv(L"TOVALO_TEST_SLOW_DRIVE");
        ASSERT_NE(letter, nullptr);
        m_drive = std::wstring(letter) + L":";
        EmptyDevice();
    }

    // The model information file of the release, written whole in one step.
    static void Publish(const std::string& modelFile)
    {
        ASSERT_TRUE(PublishModelInformation("KX707", "SLOW", modelFile));
    }

    // Software 100 as the device runs, and database packages of kPackageBytes fault-body bytes
    // served from faultRoute (for example "/fault/status/404").
    static void PublishDatabases(const std::vector<std::string>& names, const std::string& faultRoute)
    {
        Publish(FaultDatabaseRelease(names, kPackageBytes, faultRoute));
    }

    // A program run in a console of its own, as a user starts it, with its standard output and
    // error read through a pipe as they come.
    struct ConsoleRun {
        PROCESS_INFORMATION process = {};
        HANDLE output = nullptr;
        std::thread reader;
        std::mutex lock;
        std::string seen;

        ~ConsoleRun()
        {
            if (process.hProcess != nullptr) {
                TerminateProcess(process.hProcess, 99);
                WaitForSingleObject(process.hProcess, 10000);
                CloseHandle(process.hProcess);
                CloseHandle(process.hThread);
            }
            if (reader.joinable())
                reader.join();  // the pipe ends with the process
            if (output != nullptr)
                CloseHandle(output);
        }
        void StartReading()
        {
            reader = std::thread([this] {
                char buffer[256];
                DWORD read = 0;
                while (ReadFile(output, buffer, sizeof buffer, &read, nullptr) && read != 0) {
                    std::lock_guard<std::mutex> guard(lock);
                    seen.append(buffer, read);
                }
            });
        }
        // Waits up to timeoutMs for the output to hold text.
        bool WaitForOutput(const std::string& text, DWORD timeoutMs)
        {
            for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < timeoutMs; Sleep(20)) {
                std::lock_guard<std::mutex> guard(lock);
                if (seen.find(text) != std::string::npos)
                    return true;
            }
            return false;
        }
        std::string Output()
        {
            std::lock_guard<std::mutex> guard(lock);
            return seen;
        }
        // The exit status, or 259 when it did not end within timeoutMs.
        DWORD Wait(DWORD timeoutMs)
        {
            DWORD code = STILL_ACTIVE;
            if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0)
                GetExitCodeProcess(process.hProcess, &code);
            return code;
        }
    };

    static bool StartInOwnConsole(const std::wstring& arguments, ConsoleRun& run)
    {
        return StartCommandInOwnConsole(TovaloCommand(arguments), run);
    }
    static bool StartCommandInOwnConsole(std::wstring commandLine, ConsoleRun& run)
    {
        SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&run.output, &write, &inheritable, 0))
            return false;
        SetHandleInformation(run.output, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup = {sizeof startup};
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        startup.hStdError = write;
        BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                                      nullptr, &startup, &run.process);
        CloseHandle(write);
        if (started)
            run.StartReading();
        return started != FALSE;
    }

    // One of the installation's server addresses set to url for the object's life, then pointed
    // back at the local update server.
    struct ServerSetting {
        ServerSetting(const wchar_t* name, const std::wstring& url) : m_name(name) { Set(url); }
        ~ServerSetting() { Set(UpdateServerUrl()); }
        void Set(const std::wstring& url) const
        {
            RegSetKeyValueW(HKEY_LOCAL_MACHINE, kServersKey, m_name, REG_SZ, url.c_str(),
                            static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t)));
        }
        const wchar_t* m_name;
    };

    // Ctrl+C as a user presses it, at the console of the program.
    static bool PressCtrlC(DWORD processId)
    {
        ProcessResult pressed =
            RunProcess(L"\"" + ProgramPath(L"tests", L"press_ctrl_c.exe") + L"\" " + std::to_wstring(processId), 20000);
        return pressed.finished && pressed.exitCode == 0;
    }

    std::wstring DevicePath(const std::string& name) const
    {
        return m_drive + L"\\GOLF\\" + std::wstring(name.begin(), name.end());
    }
};

TEST_F(ServedRelease, CtrlCStopsTheRunAndLeavesNoPartialFileOnTheDevice)
{
    HeldSecondPackage release("KX707", "SLOW", m_drive);
    ASSERT_TRUE(release.Published());
    TempFolder downloads(L"tovalo downloads ");
    ScopedDownloadFolder folder(downloads.Path() + L"\\");
    ConsoleRun run;
    ASSERT_TRUE(StartInOwnConsole(L"update " + m_drive, run));

    ASSERT_TRUE(release.WaitUntilFirstOnDeviceAndSecondHeld()) << run.Output();
    EXPECT_TRUE(PressCtrlC(run.process.dwProcessId));

    EXPECT_EQ(run.Wait(20000), 130u) << run.Output();
    EXPECT_EQ(release.DeviceFault(), "");
}

// A download that broke off is continued by the next update, which says so: in text, and with the
// bytes kept in --json.
TEST_F(ServedRelease, TheNextUpdateResumesAnInterruptedDownloadAndSaysWhere)
{
    constexpr size_t kMiB = 1 << 20;
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        EmptyDevice();
        // A name of its own, in this server's life and in the download folder, which outlives test
        // runs: the server breaks off only the first request of each path.
        std::string name = std::to_string(GetTickCount64() % 100000000);
        name.insert(0, 1, 'R');
        name += json ? "J.DAT" : "T.DAT";
        const std::string body = FaultBody(3 * kMiB);
        const std::wstring served = BuildDir() + L"\\update_server\\release\\SLOW\\01\\KX707\\GOLF";
        CreateFolderTree(served);
        WriteFileBytes(served + L"\\" + FromUtf8(name), body);
        Publish(
            FaultDatabaseRelease({name}, body.size(), "/fault/interrupted/plain/" + std::to_string(2 * kMiB + 300000)));

        CapturedRun first = Tovalo(L"update " + m_drive);
        ASSERT_EQ(first.exitCode, 1u) << first.output << first.errors;
        CapturedRun second = Tovalo(L"update " + m_drive + (json ? L" --json" : L""));
        ASSERT_EQ(second.exitCode, 0u) << second.output << second.errors;
        if (json) {
            nlohmann::json doc = nlohmann::json::parse(second.output);
            ASSERT_EQ(doc["resumed"].size(), 1u) << second.output;
            EXPECT_EQ(doc["resumed"][0]["fileName"], name);
            EXPECT_GE(doc["resumed"][0]["resumedAtBytes"].get<uint64_t>(), 2 * kMiB);
            EXPECT_LT(doc["resumed"][0]["resumedAtBytes"].get<uint64_t>(), body.size());
        } else {
            EXPECT_NE(second.output.find("download 1/1 resumed at 2 MiB"), std::string::npos) << second.output;
            EXPECT_EQ(first.output.find("resumed"), std::string::npos) << first.output;
        }
        EXPECT_TRUE(ReadFileBytes(DevicePath(name)) == body);
        DeleteFileW((served + L"\\" + FromUtf8(name)).c_str());
    }
}

TEST_F(ServedRelease, CtrlCDuringTheCheckStops)
{
    // A master database of 8 GiB with the listed size (a sparse file of zeros): reading it for
    // its digest takes many seconds, so the stop lands in the check.
    const LONGLONG bigSize = 8LL << 30;
    CreateDirectoryW((m_drive + L"\\GOLF").c_str(), nullptr);
    HANDLE big = CreateFileW(DevicePath("BIG.DAT").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(big, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = bigSize;
    EXPECT_TRUE(SetFilePointerEx(big, end, nullptr, FILE_BEGIN) && SetEndOfFile(big));
    CloseHandle(big);
    Publish(
        "TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=100\nDBVERSION=20240501\nPKG_COUNT=1\n"
        "1,0,BIG.DAT,0123456789abcdef0123456789abcdef,GOLF/," +
        std::to_string(bigSize) + "\n-\nDOMAIN=" + ToUtf8(UpdateServerUrl()) + "/fault/status/404\n");

    for (const wchar_t* command : {L"check", L"update"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(command)));
        // The model information waits at a gate: once it is let through, the digests are next.
        ServerGate gate;
        ServerSetting content(L"ContentServer", UpdateServerUrl() + FromUtf8(gate.Route()));
        ConsoleRun run;
        ASSERT_TRUE(StartInOwnConsole(std::wstring(command) + L" " + m_drive, run));
        ASSERT_TRUE(gate.WaitUntilHeld(1)) << run.Output();
        gate.Open();
        ULONGLONG pressed = GetTickCount64();
        EXPECT_TRUE(PressCtrlC(run.process.dwProcessId));
        EXPECT_EQ(run.Wait(30000), 130u) << run.Output();
        EXPECT_LT(GetTickCount64() - pressed, 5000u) << "a whole digest was read before stopping";
    }
    DeleteFileW(DevicePath("BIG.DAT").c_str());
}

// A version server that accepts the query and never answers: Ctrl+C stops check and update at
// once, rather than after the query's time limit as a server that cannot be reached.
TEST_F(ServedRelease, CtrlCWhileTheVersionServerDoesNotAnswerStops)
{
    for (const wchar_t* command : {L"check", L"update"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(command)));
        // A gate never opened while the program runs: the query waits at it.
        ServerGate gate;
        ServerSetting version(L"VersionServer", UpdateServerUrl() + FromUtf8(gate.Route()));
        ConsoleRun run;
        ASSERT_TRUE(StartInOwnConsole(std::wstring(command) + L" " + m_drive, run));
        ASSERT_TRUE(gate.WaitUntilHeld(1)) << run.Output();
        const ULONGLONG asked = GetTickCount64();
        EXPECT_TRUE(PressCtrlC(run.process.dwProcessId));
        // Before the query's own limit of 10 s, after which a stop that waited for it would come.
        EXPECT_EQ(run.Wait(30000), 130u) << run.Output();
        EXPECT_LT(GetTickCount64() - asked, 10000u) << "the stop waited for the query's time limit";
    }
}

// update --format asks on the console before it erases the device: anything but y or yes (Enter
// alone included) declines, changes nothing and ends with status 1; y goes on with the run, which
// lists its packages (and fails here, its package not being served).
TEST_F(ServedRelease, FormatIsConfirmedOnTheConsole)
{
    PublishDatabases({"FIRST.DAT"}, "/fault/status/404");
    const std::wstring kept = m_drive + L"\\NOTES.TXT";
    // The confirmed runs save the user's file there before the format.
    TempFolder downloads(L"tovalo downloads ");
    ScopedDownloadFolder folder(downloads.Path() + L"\\");
    struct Case {
        const wchar_t* keys;
        bool json;
        const char* result;  // with --json
    };
    const Case cases[] = {
        {L"n\n", false, nullptr}, {L"\n", false, nullptr},    {L"no\n", true, "declined"},
        {L"Y\n", true, "failed"}, {L"yes\n", false, nullptr},
    };
    for (const Case& c : cases) {
        const std::wstring keys = c.keys;
        SCOPED_TRACE(testing::PrintToString(keys) + (c.json ? " --json" : ""));
        WriteFileBytes(kept, "the user's own file");
        ConsoleRun run;
        ASSERT_TRUE(StartCommandInOwnConsole(L"\"" + ProgramPath(L"tests", L"type_on_console.exe") + L"\" \"" + keys +
                                                 L"\" \"" + ProgramPath(L"cli", L"tovalo.exe") + L"\" update " +
                                                 m_drive + L" --format" + (c.json ? L" --json" : L""),
                                             run));
        const DWORD code = run.Wait(120000);
        const std::string output = run.Output();
        EXPECT_EQ(code, 1u) << output;
        EXPECT_NE(output.find(ToUtf8(L"Formatting erases everything on ")), std::string::npos) << output;
        EXPECT_NE(output.find("Format it? [y/N] "), std::string::npos) << output;
        const bool confirmed = keys[0] == L'y' || keys[0] == L'Y';
        const bool declined = output.find("Nothing was changed.\n") != std::string::npos;
        EXPECT_EQ(declined, !confirmed) << output;
        if (c.json) {
            // The document, between the prompt and what follows on standard error.
            const size_t brace = output.find('{', output.find("[y/N] "));
            ASSERT_NE(brace, std::string::npos) << output;
            nlohmann::json doc = nlohmann::json::parse(output.substr(brace, output.rfind('}') + 1 - brace));
            EXPECT_EQ(doc["result"], c.result) << output;
            EXPECT_EQ(FileNames(doc["packages"]),
                      confirmed ? std::vector<std::string>{"FIRST.DAT"} : std::vector<std::string>{})
                << output;
        } else {
            // The run's package list comes after the answer.
            EXPECT_EQ(output.find("GOLF/FIRST.DAT") != std::string::npos, confirmed) << output;
        }
        EXPECT_EQ(ReadFileBytes(kept), "the user's own file");
        EXPECT_FALSE(FileExists(DevicePath("FIRST.DAT")));
    }
    DeleteFileW(kept.c_str());
}

TEST_F(ServedRelease, UpdateWithNothingDueDownloadsNothing)
{
    // Every package URL fails: a download would end the run as failed.
    PublishDatabases({"FIRST.DAT"}, "/fault/status/404");
    CreateDirectoryW((m_drive + L"\\GOLF").c_str(), nullptr);
    WriteFileBytes(DevicePath("FIRST.DAT"), FaultBody(kPackageBytes));

    CapturedRun text = Tovalo(L"update " + m_drive);
    EXPECT_EQ(text.exitCode, 0u) << text.errors;
    EXPECT_NE(text.output.find("ゴルフ場のデータベース及びソフトウェア・アップデートの項目がありません。\n\n現在最新バ"
                               "ージョンをご利用中です。"),
              std::string::npos)
        << text.output;

    CapturedRun json = Tovalo(L"update " + m_drive + L" --json");
    EXPECT_EQ(json.exitCode, 0u) << json.errors;
    EXPECT_EQ(nlohmann::json::parse(json.output),
              nlohmann::json({{"result", "up-to-date"}, {"packages", nlohmann::json::array()}}));
}

TEST_F(ServedRelease, FailedRunEndsWithStatusOneAndItsText)
{
    // A name never downloaded whole, so no earlier run left a copy to reuse.
    PublishDatabases({"UNSERVED.DAT"}, "/fault/status/404");
    const std::string text =
        "ネットワーク接続が不安定でUNSERVED."
        "DATデータをダウンロードすることができません。\nしばらくしてから再試行してください。";

    CapturedRun plain = Tovalo(L"update " + m_drive);
    EXPECT_EQ(plain.exitCode, 1u);
    EXPECT_NE(plain.errors.find(text), std::string::npos) << plain.errors;

    CapturedRun json = Tovalo(L"update " + m_drive + L" --json");
    EXPECT_EQ(json.exitCode, 1u);
    nlohmann::json doc = nlohmann::json::parse(json.output);
    EXPECT_EQ(doc["result"], "failed");
    EXPECT_EQ(doc["error"]["message"], text);
    EXPECT_EQ(FileNames(doc["packages"]), std::vector<std::string>{"UNSERVED.DAT"});
    EXPECT_FALSE(FileExists(DevicePath("UNSERVED.DAT")));
}

TEST_F(ServedRelease, BrokenReleaseGivesTheErrorWithItsDetail)
{
    Publish("TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=100\n");
    const std::string message =
        "アップデート情報を確認することができません。\n同じ問題が続けて発生する場合、1500-0000へお問い合わせください。";
    const std::string detail = "モデル情報は最小11ライン以上が必要です。";

    for (const wchar_t* command : {L"check", L"update"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(command)));
        CapturedRun json = Tovalo(std::wstring(command) + L" " + m_drive + L" --json");
        EXPECT_EQ(json.exitCode, 1u);
        nlohmann::json doc = nlohmann::json::parse(json.output);
        nlohmann::json error = {{"code", 13000}, {"message", message}, {"detail", detail}};
        EXPECT_EQ(doc["error"], error) << json.output;
        if (std::wstring(command) == L"update") {
            EXPECT_EQ(doc["result"], "failed");
        }

        // In text mode the detail stands under the message.
        CapturedRun text = Tovalo(std::wstring(command) + L" " + m_drive);
        EXPECT_EQ(text.exitCode, 1u);
        EXPECT_EQ(text.errors, message + "\n  " + detail + "\n");
    }
}

}  // namespace
