#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/md5.h"
#include "common/utf8.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

namespace {

using namespace testing_support;

CapturedRun Tovalo(const std::wstring& arguments)
{
    return RunProcessCaptured(L"\"" + ProgramPath(L"cli", L"tovalo.exe") + L"\" " + arguments, 120000);
}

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
    CapturedRun run = Tovalo(L"lint-modelinfo \"" + (folder / L"KX505T_INFO.txt") + L"\" --main A --sub B --model XY --json");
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
    struct Case { const char* content; const char* detail; };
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
                  "アップデート情報を確認することができません。\n同じ問題が続けて発生する場合、1500-0000へお問い合わせください。");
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

TEST(CommandLine, UsageErrorsAndHelp)
{
    EXPECT_EQ(Tovalo(L"").exitCode, 2u);
    EXPECT_EQ(Tovalo(L"frobnicate").exitCode, 2u);
    EXPECT_EQ(Tovalo(L"lint-modelinfo").exitCode, 2u);
    EXPECT_EQ(Tovalo(L"lint-modelinfo x --main").exitCode, 2u);
    for (const wchar_t* command : {L"devices", L"check", L"update", L"lint-modelinfo"}) {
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

    static void SetUpTestSuite()
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::wstring url = UpdateServerUrl();
        ASSERT_FALSE(url.empty());
        for (const wchar_t* name : {L"VersionServer", L"ContentServer"})
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(url.c_str()),
                           static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    static void TearDownTestSuite() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServersKey); }

    void SetUp() override
    {
        const wchar_t* letter = _wgetenv(L"TOVALO_TEST_DEVICE_DRIVE");
        ASSERT_NE(letter, nullptr);
        m_drive = std::wstring(letter) + L":";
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
    const std::vector<std::string> everything = {"KX505T.BIN", "GCMASTER.DAT", "GC_JP_01.DAT", "GC_JP_01.IDX", "GC_JP_01.MAP"};
    EXPECT_EQ(FileNames(before["packages"]), everything);
    EXPECT_EQ(before["message"],
              "ゴルフ場のデータベース及びソフトウェアアップデートの項目があります。\n\nアップデートスタート・ボタンを押してください。");

    CapturedRun update = Tovalo(L"update " + m_drive + L" --json");
    ASSERT_TRUE(update.finished);
    EXPECT_EQ(update.exitCode, 0u) << update.output << update.errors;
    EXPECT_EQ(nlohmann::json::parse(update.output)["result"], "ok");
    for (const auto& p : before["packages"]) {
        std::wstring path = m_drive + L"\\" + FromUtf8(p["directory"].get<std::string>()) + FromUtf8(p["fileName"].get<std::string>());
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
    EXPECT_NE(run.errors.find("There is no Tovalo on drive Q:"), std::string::npos) << run.errors;
}

}  // namespace

namespace {

// A release for model KX707 whose two database packages the server sends slowly (64 KiB at 1 KiB
// every 40 ms, about 2.6 s each): time enough to stop the run while the second one downloads.
class StopCommand : public DeviceCommands {
protected:
    static constexpr int kPackageBytes = 65536;

    void SetUp() override
    {
        DeviceCommands::SetUp();
        const wchar_t* letter = _wgetenv(L"TOVALO_TEST_SLOW_DRIVE");
        ASSERT_NE(letter, nullptr);
        m_drive = std::wstring(letter) + L":";
        EmptyDevice();
        PublishSlowRelease();
    }

    static void PublishSlowRelease()
    {
        const std::wstring release = BuildDir() + L"\\update_server\\release";
        std::string versions = ReadFileBytes(release + L"\\versions.conf");
        if (versions.find("KX707 grant") == std::string::npos)
            WriteFileBytes(release + L"\\versions.conf", versions + "\nKX707 grant SLOW 01\n");

        std::string body = FaultBody(kPackageBytes);
        std::string md5 = ToUtf8(Md5HexOf(body.data(), body.size()));
        std::string size = std::to_string(kPackageBytes);
        std::string model = "TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=100\nDBVERSION=20240501\nPKG_COUNT=2\n"
                            "1,0,FIRST.DAT," + md5 + ",GOLF/," + size + "\n"
                            "1,1,SECOND.DAT," + md5 + ",GOLF/," + size + "\n"
                            "-\nDOMAIN=" + ToUtf8(UpdateServerUrl()) + "/fault/slow/" + size + "/40\n";
        CreateDirectoryW((release + L"\\SLOW").c_str(), nullptr);
        CreateDirectoryW((release + L"\\SLOW\\01").c_str(), nullptr);
        CreateDirectoryW((release + L"\\SLOW\\01\\modelinfo").c_str(), nullptr);
        WriteFileBytes(release + L"\\SLOW\\01\\modelinfo\\KX707_INFO.txt", model);
    }

    // Ctrl+C as a user presses it: the program runs in a console of its own, which this test
    // joins just to raise the event there.
    static bool PressCtrlC(DWORD processId)
    {
        FreeConsole();
        if (!AttachConsole(processId))
            return false;
        SetConsoleCtrlHandler(nullptr, TRUE);
        BOOL sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        FreeConsole();
        return sent != FALSE;
    }
};

TEST_F(StopCommand, CtrlCStopsTheRunAndLeavesNoPartialFileOnTheDevice)
{
    std::wstring commandLine = L"\"" + ProgramPath(L"cli", L"tovalo.exe") + L"\" update " + m_drive;
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                               nullptr, &startup, &process));

    // Wait until the first package is on the device: the second one is downloading then.
    const std::wstring first = m_drive + L"\\GOLF\\FIRST.DAT";
    const std::wstring second = m_drive + L"\\GOLF\\SECOND.DAT";
    bool firstInstalled = false;
    for (int i = 0; i < 300 && !firstInstalled; ++i) {
        Sleep(50);
        firstInstalled = ReadFileBytes(first).size() == kPackageBytes;
    }
    EXPECT_TRUE(firstInstalled);
    EXPECT_TRUE(PressCtrlC(process.dwProcessId));

    DWORD exitCode = 0;
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    EXPECT_EQ(exitCode, 3u);  // stopped
    EXPECT_EQ(ReadFileBytes(first), FaultBody(kPackageBytes));
    EXPECT_FALSE(FileExists(second));
}

}  // namespace
