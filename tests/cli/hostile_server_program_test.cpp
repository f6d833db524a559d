// tovalo.exe run whole under Wine against releases a broken or hostile server could send.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "common/folder_utils.h"
#include "common/md5.h"
#include "common/utf8.h"
#include "device/update_target.h"
#include "engine/unfinished_run.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

namespace {

using namespace testing_support;

constexpr const wchar_t* kServersKey = L"Software\\Brenmark\\TovaloQuickport\\Servers";
constexpr const wchar_t* kConfigKey = L"Software\\Brenmark\\TovaloQuickport\\Config";
constexpr const wchar_t* kModel = L"KX505T";
constexpr DWORD kRequestLimitMs = 10000;

CapturedRun Tovalo(const std::wstring& arguments)
{
    return RunProcessCaptured(L"\"" + ProgramPath(L"cli", L"tovalo.exe") + L"\" " + arguments, 120000);
}

void SetServer(const wchar_t* name, const std::wstring& url)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(url.c_str()),
                   static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

struct Package {
    std::string line;   // kind,group,fileName,md5,directory,size
    std::wstring path;  // below the release's model folder, "" when the server has no file
    std::string bytes;
};

// A package served by the local server with its true size and digest.
Package Served(int kind, const std::string& name, const std::string& directory, const std::string& bytes)
{
    std::string md5 = ToUtf8(Md5HexOf(bytes.data(), bytes.size()));
    return {std::to_string(kind) + ",1," + name + "," + md5 + "," + directory + "," + std::to_string(bytes.size()),
            FromUtf8(directory + name), bytes};
}

std::string Bytes(size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 % 251);
    return bytes;
}

// Each test serves a release of its own (its own main version) for the simulated Tovalo's model:
// the version server grants it, the content server holds its model file and packages.
class HostileRelease : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_drive = DriveLetterFromEnvironment(L"TOVALO_TEST_DEVICE_DRIVE");
        ASSERT_FALSE(m_drive.empty());
        ASSERT_FALSE(UpdateServerUrl().empty());
        m_main = L"H" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                 FromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_releaseRoot = BuildDir() + L"\\update_server\\release\\" + m_main;
        SetServer(L"VersionServer", RawReplyBase("upgrade=1 main_ver=" + ToUtf8(m_main) + " sub_ver=01"));
        SetServer(L"ContentServer", UpdateServerUrl());
        // A download folder of the test's own: nothing from an earlier run is reused.
        m_download = std::make_unique<TempFolder>();
        std::wstring downloadPath = m_download->Path() + L"\\";
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, kConfigKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        RegSetValueExW(key, L"DOWNPATH", 0, REG_SZ, reinterpret_cast<const BYTE*>(downloadPath.c_str()),
                       static_cast<DWORD>((downloadPath.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    void TearDown() override
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServersKey);
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConfigKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"DOWNPATH");
            RegCloseKey(key);
        }
        m_download.reset();
        DeleteTree(m_releaseRoot);
        DeleteTree(m_drive + L"\\DATA");
        DeleteTree(m_drive + L"\\MAP");
        DeleteTree(m_drive + L"\\GOLF");
    }

    static void DeleteTree(const std::wstring& path)
    {
        try {
            DeleteFolderTree(path);
        } catch (...) {
        }
    }

    // Writes the release's model file (with DOMAIN) and the package files it serves.
    void Publish(const std::vector<Package>& packages, const std::wstring& domain = UpdateServerUrl())
    {
        std::string text = "TOVALO_MODEL_INFORMATION_START\r\nFIRMWAREVERSION=122\r\nDBVERSION=20240501\r\nPKG_COUNT=" +
                           std::to_string(packages.size()) + "\r\n";
        for (const Package& p : packages) {
            text += p.line + "\r\n";
            if (!p.path.empty()) {
                std::wstring file = m_releaseRoot + L"\\01\\" + kModel + L"\\" + p.path;
                for (wchar_t& c : file)
                    c = c == L'/' ? L'\\' : c;
                CreateFolders(file.substr(0, file.rfind(L'\\')));
                WriteFileBytes(file, p.bytes);
            }
        }
        text += "TOVALO_MODEL_INFORMATION_END\r\nDOMAIN=" + ToUtf8(domain) + "\r\n";
        std::wstring folder = m_releaseRoot + L"\\01\\modelinfo";
        CreateFolders(folder);
        WriteFileBytes(folder + L"\\" + kModel + L"_INFO.txt", text);
    }

    static void CreateFolders(const std::wstring& folder) { CreateFolderTree(folder); }

    std::string DeviceFile(const std::wstring& relative) const { return ReadFileBytes(m_drive + L"\\" + relative); }

    std::unique_ptr<TempFolder> m_download;
    std::wstring m_drive;
    std::wstring m_main;
    std::wstring m_releaseRoot;
};

// Two packages of one file name in different folders, after a large one: each reaches the
// device with its own bytes.
TEST_F(HostileRelease, PackagesSharingAFileNameEachReachTheDeviceWhole)
{
    Package large = Served(1, "LARGE.DAT", "GOLF/", Bytes(8 << 20, 1));
    Package data = Served(1, "X.DB", "DATA/", Bytes(100000, 2));
    Package map = Served(3, "X.DB", "MAP/", Bytes(50000, 3));
    Publish({large, data, map});

    CapturedRun update = Tovalo(L"update " + m_drive + L" --json");
    ASSERT_TRUE(update.finished);
    EXPECT_EQ(update.exitCode, 0u) << update.output << update.errors;
    EXPECT_TRUE(DeviceFile(L"DATA\\X.DB") == data.bytes);
    EXPECT_TRUE(DeviceFile(L"MAP\\X.DB") == map.bytes);
}

// A server that never stops sending, at each request of a run: the command ends within the
// request's limit plus a second (and the time Wine takes to start it), not when the server stops.
TEST_F(HostileRelease, EndlessRepliesEndTheCommandWithinItsLimit)
{
    Package package = Served(1, "A.DAT", "GOLF/", FaultBody(3000));
    const std::wstring endless = UpdateServerUrl() + L"/fault/endless/";
    struct Case {
        const char* name;
        std::wstring versionServer;  // "" keeps the test's release
        std::wstring contentServer;
        std::wstring domain;
        const wchar_t* command;
        DWORD exitCode;
    } cases[] = {
        {"version query, chunked", endless + L"0", L"", L"", L"check", 1},
        {"model file, length beyond the cap", L"", endless + L"107374182400", L"", L"check", 1},
        {"package, chunked", L"", L"", endless + L"0", L"update", 1},
        {"package, a length other than its size", L"", L"", endless + L"3001", L"update", 1},
        {"package, its size and then more", L"", L"", endless + L"3000", L"update", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Publish({package}, c.domain.empty() ? UpdateServerUrl() : c.domain);
        if (!c.versionServer.empty())
            SetServer(L"VersionServer", c.versionServer);
        if (!c.contentServer.empty())
            SetServer(L"ContentServer", c.contentServer);
        ULONGLONG start = GetTickCount64();
        CapturedRun run = Tovalo(std::wstring(c.command) + L" " + m_drive + L" --json");
        ULONGLONG elapsed = GetTickCount64() - start;
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
        EXPECT_LT(elapsed, kRequestLimitMs + 1000 + 3000) << "3 s for Wine to start and end the process";
        TearDown();
        SetUp();
    }
}

// A run that began installing and did not end well leaves the device recorded: check says so and
// lists every package, update installs them all (without formatting) and clears the record.
TEST_F(HostileRelease, AnUnfinishedRunMakesEveryPackageDueUntilARunEndsWell)
{
    Package software = Served(0, "KX505T.BIN", "SYSTEM/", Bytes(3000, 4));
    Package database = Served(1, "GCMASTER.DAT", "GOLF/", Bytes(5000, 5));
    Publish({software, database});
    CapturedRun devices = Tovalo(L"devices --json");
    std::wstring identity;
    nlohmann::json list = nlohmann::json::parse(devices.output);
    for (const auto& d : list["devices"])
        if (d["rootPath"] == ToUtf8(m_drive + L"\\"))
            identity = FromUtf8(d["identity"].get<std::string>());
    ASSERT_FALSE(identity.empty()) << devices.output;
    // The device already holds the current database: only a record makes it due.
    CreateFolders(m_drive + L"\\GOLF");
    WriteFileBytes(m_drive + L"\\GOLF\\GCMASTER.DAT", database.bytes);
    const std::wstring unitKey = UnfinishedRunKey(CTovaloDisk(m_drive + L"\\", identity));
    RecordUnfinishedRun(unitKey);

    nlohmann::json before = nlohmann::json::parse(Tovalo(L"check " + m_drive + L" --json").output);
    EXPECT_EQ(before["unfinishedRun"], true);
    EXPECT_EQ(before["packages"].size(), 2u);
    CapturedRun text = Tovalo(L"check " + m_drive);
    EXPECT_NE(text.output.find("did not finish"), std::string::npos) << text.output;

    CapturedRun update = Tovalo(L"update " + m_drive + L" --json");
    EXPECT_EQ(update.exitCode, 0u) << update.output << update.errors;
    EXPECT_TRUE(DeviceFile(L"SYSTEM\\KX505T.BIN") == software.bytes);
    EXPECT_FALSE(HasUnfinishedRun(unitKey));
    nlohmann::json after = nlohmann::json::parse(Tovalo(L"check " + m_drive + L" --json").output);
    EXPECT_EQ(after["unfinishedRun"], false);
    EXPECT_EQ(after["packages"].size(), 0u);
    DeleteTree(m_drive + L"\\SYSTEM");
}

// Symbolic links on the device (possible on a drive that is not FAT, as under Wine) that lead off
// it: the install neither deletes nor writes anything through them, and fails the run instead.
TEST_F(HostileRelease, TheInstallNeverWritesThroughALinkOffTheDevice)
{
    TempFolder outside;
    const std::string victim = "not the device's";
    struct Case {
        const char* name;
        const wchar_t* link;    // below the device root
        const wchar_t* target;  // below the outside folder
        const char* fileName;
        const char* directory;
    } cases[] = {
        {"a folder of the package's path", L"DATA", L"folder", "X.DB", "DATA/"},
        {"a folder deeper in the package's path", L"DATA", L"folder", "X.DB", "DATA/SUB/"},
        {"the package's file", L"MAP\\X.DB", L"folder\\X.DB", "X.DB", "MAP/"},
        {"a folder named like the package", L"MAP\\X.DB", L"folder", "X.DB", "MAP/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreateFolders(outside / L"folder\\SUB");
        WriteFileBytes(outside / L"folder\\X.DB", victim);
        WriteFileBytes(outside / L"folder\\SUB\\X.DB", victim);
        const std::wstring link = m_drive + L"\\" + c.link;
        CreateFolders(link.substr(0, link.rfind(L'\\')));
        const std::string hostLink = HostPath(link), hostTarget = HostPath(outside / c.target);
        ASSERT_FALSE(hostLink.empty());
        ASSERT_TRUE(RunHostShell("ln -s '" + hostTarget + "' '" + hostLink + "'"));
        Publish({Served(1, c.fileName, c.directory, Bytes(4000, 8))});

        CapturedRun run = Tovalo(L"update " + m_drive + L" --json");
        ASSERT_TRUE(RunHostShell("rm -f '" + hostLink + "'"));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1u) << run.output << run.errors;
        nlohmann::json doc = nlohmann::json::parse(run.output, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << run.output;
        EXPECT_EQ(doc["error"]["code"], 25000) << run.output;
        EXPECT_NE(doc["error"]["detail"].get<std::string>().find("Tovaloの外"), std::string::npos) << run.output;
        EXPECT_TRUE(ReadFileBytes(outside / L"folder\\X.DB") == victim) << "written through the link";
        EXPECT_TRUE(ReadFileBytes(outside / L"folder\\SUB\\X.DB") == victim) << "written through the link";
        TearDown();
        SetUp();
    }
}

// The prefix's port devices (dosdevices/com1 leads to the machine's /dev/ttyS0) pointed at files
// of the test for its life, and put back afterwards: a name that reaches a device then reaches
// only these files.
class PortsOfTheTest {
public:
    static constexpr const char* kNames[] = {"com1", "com2", "com3", "com4", "com5", "com6", "com7",
                                             "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5",
                                             "lpt6", "lpt7", "lpt8", "lpt9", "aux",  "prn"};

    PortsOfTheTest() : m_devices(ParentOf(HostPath(L"C:\\"))), m_files(HostPath(m_folder.Path()))
    {
        std::string script = "mkdir '" + m_files + "/saved'\n";
        for (const char* name : kNames) {
            const std::string device = Quoted(m_devices + name), file = Quoted(m_files + "/" + name);
            script += "if test -L " + device + "; then mv " + device + " '" + m_files + "/saved/'; fi\n" +
                      "printf 'port " + name + "' > " + file + "\nln -sfn " + file + " " + device + "\n";
        }
        m_ready = !m_devices.empty() && RunHostShell(script);
    }
    ~PortsOfTheTest()
    {
        std::string script;
        for (const char* name : kNames) {
            const std::string device = Quoted(m_devices + name), saved = Quoted(m_files + "/saved/" + name);
            script += "rm -f " + device + "\nif test -L " + saved + "; then mv " + saved + " " + device + "; fi\n";
        }
        EXPECT_TRUE(RunHostShell(script)) << "the prefix's devices were not put back";
    }
    bool Ready() const { return m_ready; }
    std::wstring File(const char* name) const { return m_folder / FromUtf8(name); }

private:
    static std::string ParentOf(const std::string& path)
    {
        // "…/dosdevices/c:/" gives "…/dosdevices/"
        std::string trimmed = path.substr(0, path.find_last_not_of('/') + 1);
        return trimmed.empty() ? "" : trimmed.substr(0, trimmed.rfind('/') + 1);
    }
    static std::string Quoted(const std::string& path) { return "'" + path + "'"; }

    TempFolder m_folder;
    std::string m_devices;
    std::string m_files;
    bool m_ready = false;
};

// A package named after a DOS device, as file or folder, with or without an extension: the model
// file is malformed (13000, with the path), and nothing on the device or behind the device names
// is touched.
TEST_F(HostileRelease, PackagesNamedAfterDosDevicesAreMalformedAndDeleteNothing)
{
    PortsOfTheTest ports;
    ASSERT_TRUE(ports.Ready());
    // Through Windows the device names now reach the test's files.
    ASSERT_EQ(ReadFileBytes(L"\\\\.\\COM1"), "port com1");
    CreateFolders(m_drive + L"\\DATA");
    const std::string kept = Bytes(5000, 6);
    WriteFileBytes(m_drive + L"\\DATA\\KEEP.DB", kept);

    struct Case {
        const char* fileName;
        const char* directory;
    } cases[] = {
        {"COM1", "DATA/"}, {"com9.db", "DATA/"}, {"LPT1", ""},        {"AUX", "DATA/"},    {"PRN.DAT", ""},
        {"NUL", "DATA/"},  {"CON", ""},          {"KEEP.DB", "AUX/"}, {"A.DB", "lpt3.x/"}, {"A.DB", "DATA/com2/"},
    };
    for (const Case& c : cases) {
        const std::string path = std::string(c.directory) + c.fileName;
        SCOPED_TRACE(path);
        // The server has no such file: nothing of the test may be written under such a name.
        Package named{"1,1," + std::string(c.fileName) + ",0123456789abcdef0123456789abcdef," + c.directory + ",5000",
                      L"", ""};
        Publish({Served(1, "FIRST.DB", "DATA/", Bytes(3000, 7)), named});
        CapturedRun run = Tovalo(L"update " + m_drive + L" --json");
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1u) << run.output << run.errors;
        nlohmann::json doc = nlohmann::json::parse(run.output, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << run.output;
        EXPECT_EQ(doc["error"]["code"], 13000) << run.output;
        EXPECT_NE(doc["error"]["detail"].get<std::string>().find(path), std::string::npos) << run.output;
        EXPECT_FALSE(FileExists(m_drive + L"\\DATA\\FIRST.DB")) << "nothing is installed from a malformed release";
        EXPECT_TRUE(DeviceFile(L"DATA\\KEEP.DB") == kept);
    }
    for (const char* name : PortsOfTheTest::kNames)
        EXPECT_EQ(ReadFileBytes(ports.File(name)), std::string("port ") + name) << name;
}

}  // namespace
