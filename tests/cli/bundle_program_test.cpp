// tovalo fetch and update --from run whole under Wine: a release saved into an offline bundle while
// the local update server serves it, then installed from the bundle with no server to be had, and
// spoilt or foreign bundles refused before the device is touched.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "common/folder_utils.h"
#include "common/md5.h"
#include "common/utf8.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

namespace {

using namespace testing_support;

// Key under HKEY_LOCAL_MACHINE that holds the VersionServer and ContentServer addresses. TearDown
// deletes it with everything below it.
constexpr const wchar_t* kServersKey = L"Software\\Brenmark\\TovaloQuickport\\Servers";
// Key that holds DOWNPATH. TearDown removes only that value and leaves the key in place.
constexpr const wchar_t* kConfigKey = L"Software\\Brenmark\\TovaloQuickport\\Config";
// Nothing listens there: a request to it fails at once.
constexpr const wchar_t* kNoServer = L"http://127.0.0.1:9";

// Quotes the program path so that spaces in it survive. Each run gets 120000 ms (2 minutes), and
// its standard output and error come back captured.
CapturedRun Tovalo(const std::wstring& arguments)
{
    return RunProcessCaptured(L"\"" + ProgramPath(L"cli", L"tovalo.exe") + L"\" " + arguments, 120000);
}

// Creates the key when it is missing. ASSERT_EQ in a void helper returns only from this helper, so
// the calling test goes on after a failure here.
void SetRegistryText(const wchar_t* keyPath, const wchar_t* name, const std::wstring& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The byte count includes the terminating null. For example, L"C:\\d\\" is 5 characters plus
    // the null, which is 12 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// One package as the release describes it (line), where it lands on the device and in a bundle
// (path), and its content (bytes).
struct Package {
    std::string line;   // kind,group,fileName,md5,directory,size
    std::wstring path;  // below the device root and the bundle's files\ folder
    std::string bytes;
};

// The group is always 1, and the md5 and size are computed from bytes. For example, kind 1,
// "GCMASTER.DAT", "GOLF/" and 200000 bytes give the line "1,1,GCMASTER.DAT,<md5>,GOLF/,200000" and
// the path L"GOLF\\GCMASTER.DAT".
Package Served(int kind, const std::string& name, const std::string& directory, const std::string& bytes)
{
    std::string md5 = ToUtf8(Md5HexOf(bytes.data(), bytes.size()));
    std::wstring path = FromUtf8(directory + name);
    for (wchar_t& c : path)
        c = c == L'/' ? L'\\' : c;
    return {std::to_string(kind) + ",1," + name + "," + md5 + "," + directory + "," + std::to_string(bytes.size()),
            path, bytes};
}

// Deterministic filler. Because % binds tighter than +, byte i is seed + (7*i mod 251), wrapped to
// a char. For example, seed 2 and i 40 give 2 + 280 % 251 = 31. Different seeds keep the three
// packages' contents apart.
std::string Bytes(size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 7 % 251);
    return bytes;
}

// Turns a JSON array of strings into a vector so the whole list can be compared in one EXPECT_EQ.
// get throws if an item is not a string.
std::vector<std::string> Strings(const nlohmann::json& list)
{
    std::vector<std::string> strings;
    for (const auto& item : list)
        strings.push_back(item.get<std::string>());
    return strings;
}

// A release of the test's own (its own main version) for the simulated Tovalo of X: (KX505T, software
// 122) and, where a test asks, for model KX707; a download folder of the test's own.
class OfflineUpdate : public ::testing::Test {
protected:
    // Unfinished runs are forgotten first, so an earlier failed test cannot change this run. The
    // servers are pointed at the release before the packages are published.
    void SetUp() override
    {
        ForgetUnfinishedRuns();
        m_drive = DriveLetterFromEnvironment(L"TOVALO_TEST_DEVICE_DRIVE");
        ASSERT_FALSE(m_drive.empty());
        ASSERT_FALSE(UpdateServerUrl().empty());
        // The main version is unique to this process and this test, for example
        // "B1234_AFetchedBundleUpdatesTheDeviceWithNoServer". Each test therefore reads its own
        // release folder.
        m_main = L"B" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                 FromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Publish writes below this root, in 01\<model> and 01\modelinfo. The 01 matches
        // sub_ver=01 in the version server's reply.
        m_releaseRoot = BuildDir() + L"\\update_server\\release\\" + m_main;
        ServeRelease();
        // DOWNPATH is given with a trailing backslash.
        SetRegistryText(kConfigKey, L"DOWNPATH", m_download.Path() + L"\\");
        m_software = Served(0, "KX505T.BIN", "SYSTEM/", Bytes(3000, 1));
        m_database = Served(1, "GCMASTER.DAT", "GOLF/", Bytes(200000, 2));
        m_map = Served(3, "GC_JP_01.MAP", "GOLF/", Bytes(50000, 3));
        Publish(L"KX505T", {m_software, m_database, m_map});
    }
    // Puts the installation and the device back as SetUp found them: server settings, the DOWNPATH
    // value, the release files, and the device's SYSTEM and GOLF folders. The next test then
    // starts from an empty device.
    void TearDown() override
    {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServersKey);
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kConfigKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"DOWNPATH");
            RegCloseKey(key);
        }
        RemoveTree(m_releaseRoot);
        RemoveTree(m_drive + L"\\SYSTEM");
        RemoveTree(m_drive + L"\\GOLF");
    }

    void ServeRelease() const
    {
        // The version server's reply announces an upgrade to this test's main version, sub version
        // 01. The content server is the local update server that holds the package files.
        SetRegistryText(kServersKey, L"VersionServer",
                        RawReplyBase("upgrade=1 main_ver=" + ToUtf8(m_main) + " sub_ver=01"));
        SetRegistryText(kServersKey, L"ContentServer", UpdateServerUrl());
    }
    // No server answers any more, and the release is gone from the local one besides.
    void TakeTheServersAway() const
    {
        // Both addresses are pointed at the port where nothing listens, so every request fails at
        // once rather than waiting for a time limit.
        SetRegistryText(kServersKey, L"VersionServer", kNoServer);
        SetRegistryText(kServersKey, L"ContentServer", kNoServer);
        RemoveTree(m_releaseRoot);
    }

    // The model file of model (with the release's DOMAIN) and the package files it serves.
    void Publish(const std::wstring& model, const std::vector<Package>& packages) const
    {
        // Lines end in CRLF. PKG_COUNT is set from the number of packages given, so it always
        // matches the package lines that follow. FIRMWAREVERSION is 122, the same as the simulated
        // device's software.
        std::string text = "TOVALO_MODEL_INFORMATION_START\r\nFIRMWAREVERSION=122\r\nDBVERSION=20240501\r\nPKG_COUNT=" +
                           std::to_string(packages.size()) + "\r\n";
        for (const Package& p : packages) {
            text += p.line + "\r\n";
            const std::wstring file = m_releaseRoot + L"\\01\\" + model + L"\\" + p.path;
            // Creates the folders above the package file, for example up to ...\01\KX505T\GOLF.
            CreateFolderTree(file.substr(0, file.rfind(L'\\')));
            WriteFileBytes(file, p.bytes);
        }
        // DOMAIN points the package URLs at the local update server.
        text += "TOVALO_MODEL_INFORMATION_END\r\nDOMAIN=" + ToUtf8(UpdateServerUrl()) + "\r\n";
        const std::wstring folder = m_releaseRoot + L"\\01\\modelinfo";
        CreateFolderTree(folder);
        // The model file is named after the model, for example KX505T_INFO.txt.
        WriteFileBytes(folder + L"\\" + model + L"_INFO.txt", text);
    }

    // Nothing of the release on the device.
    void ExpectDeviceUntouched() const
    {
        // Only the top folders are checked: any file written by a release lies below SYSTEM or
        // GOLF.
        EXPECT_FALSE(FileExists(m_drive + L"\\GOLF")) << "the device was written";
        EXPECT_FALSE(FileExists(m_drive + L"\\SYSTEM")) << "the device was written";
    }

    std::string DeviceFile(const std::wstring& relative) const { return ReadFileBytes(m_drive + L"\\" + relative); }

    // Each TempFolder is a folder of its own. m_download is the installation's DOWNPATH, and
    // m_bundles holds the bundles a test fetches.
    TempFolder m_download;
    TempFolder m_bundles;
    std::wstring m_drive;
    std::wstring m_main;
    std::wstring m_releaseRoot;
    Package m_software;
    Package m_database;
    Package m_map;
};

TEST_F(OfflineUpdate, AFetchedBundleUpdatesTheDeviceWithNoServer)
{
    // / joins a name onto the TempFolder's path.
    const std::wstring bundle = m_bundles / L"release";
    CapturedRun fetch = Tovalo(L"fetch " + m_drive + L" --to \"" + bundle + L"\" --json");
    ASSERT_EQ(fetch.exitCode, 0u) << fetch.output << fetch.errors;
    nlohmann::json fetched = nlohmann::json::parse(fetch.output);
    const std::vector<std::string> paths = {"files/SYSTEM/KX505T.BIN", "files/GOLF/GCMASTER.DAT",
                                            "files/GOLF/GC_JP_01.MAP"};
    EXPECT_EQ(Strings(fetched["fetched"]), paths);
    // 3000 + 200000 + 50000 = 253000: all three packages were downloaded.
    EXPECT_EQ(fetched["bytesReceived"], 253000);
    EXPECT_TRUE(ReadFileBytes(bundle + L"\\files\\GOLF\\GCMASTER.DAT") == m_database.bytes);
    nlohmann::json list = nlohmann::json::parse(ReadFileBytes(bundle + L"\\bundle.json"));
    EXPECT_EQ(list["model"], "KX505T");
    EXPECT_EQ(list["mainVersion"], ToUtf8(m_main));
    EXPECT_FALSE(list["fetchedAt"].get<std::string>().empty());
    // The list has five entries, and index 3 is the master database.
    ASSERT_EQ(list["files"].size(), 5u);
    EXPECT_EQ(list["files"][3]["md5"], ToUtf8(Md5HexOf(m_database.bytes.data(), m_database.bytes.size())));
    EXPECT_EQ(list["files"][3]["size"], 200000);

    // Again into the same folder, by model code: nothing has changed, nothing is downloaded.
    CapturedRun again = Tovalo(L"fetch --model KX505T --to \"" + bundle + L"\" --json");
    ASSERT_EQ(again.exitCode, 0u) << again.output << again.errors;
    nlohmann::json kept = nlohmann::json::parse(again.output);
    EXPECT_EQ(kept["fetched"].size(), 0u);
    EXPECT_EQ(Strings(kept["kept"]), paths);
    EXPECT_EQ(kept["bytesReceived"], 0);

    TakeTheServersAway();
    // Without --from, check needs a server. Status 1 proves that none answers.
    EXPECT_EQ(Tovalo(L"check " + m_drive + L" --json").exitCode, 1u) << "a server still answers";
    CapturedRun check = Tovalo(L"check " + m_drive + L" --from \"" + bundle + L"\" --json");
    ASSERT_EQ(check.exitCode, 0u) << check.output << check.errors;
    // Two packages are due, the database and the map. The software is already at version 122.
    EXPECT_EQ(nlohmann::json::parse(check.output)["packages"].size(), 2u) << check.output;

    CapturedRun update = Tovalo(L"update " + m_drive + L" --from \"" + bundle + L"\" --json");
    ASSERT_EQ(update.exitCode, 0u) << update.output << update.errors;
    EXPECT_EQ(nlohmann::json::parse(update.output)["result"], "ok");
    EXPECT_TRUE(DeviceFile(m_database.path) == m_database.bytes);
    EXPECT_TRUE(DeviceFile(m_map.path) == m_map.bytes);
    nlohmann::json after =
        nlohmann::json::parse(Tovalo(L"check " + m_drive + L" --from \"" + bundle + L"\" --json").output);
    // After the update the device matches the bundle, so nothing is left to do.
    EXPECT_EQ(after["packages"].size(), 0u) << after.dump();
    // The bundle is read, never written: it stays whole for the next device.
    EXPECT_TRUE(ReadFileBytes(bundle + L"\\files\\GOLF\\GCMASTER.DAT") == m_database.bytes);
}

TEST_F(OfflineUpdate, ASpoiltOrForeignBundleIsRefusedBeforeTheDeviceIsWritten)
{
    const std::wstring bundle = m_bundles / L"KX505T";
    const std::wstring foreign = m_bundles / L"KX707";
    // Both bundles are fetched while the servers still answer. The KX707 bundle holds only the
    // database.
    ASSERT_EQ(Tovalo(L"fetch " + m_drive + L" --to \"" + bundle + L"\"").exitCode, 0u);
    Publish(L"KX707", {m_database});
    CapturedRun fetchForeign = Tovalo(L"fetch --model KX707 --to \"" + foreign + L"\"");
    ASSERT_EQ(fetchForeign.exitCode, 0u) << fetchForeign.output << fetchForeign.errors;
    TakeTheServersAway();

    const std::wstring spoilt = bundle + L"\\files\\GOLF\\GCMASTER.DAT";
    std::string bytes = m_database.bytes;
    // Offset 123456 lies inside the 200000-byte database. Flipping one bit keeps the size the
    // same, so only the md5 tells the bundle was changed.
    bytes[123456] ^= 0x20;
    WriteFileBytes(spoilt, bytes);

    // Each string in said must appear in the JSON error message. The first one must also appear in
    // the text-mode standard error.
    struct Case {
        const char* name;
        std::wstring folder;
        std::vector<std::string> said;
    } cases[] = {
        {"one byte changed", bundle, {ToUtf8(spoilt) + ": changed since it was fetched"}},
        {"another model", foreign, {"holds the release of model KX707", "(KX505T)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // check must refuse the bundle just as update does, so the fault is found before any
        // copying.
        for (const wchar_t* command : {L"update", L"check"}) {
            CapturedRun run = Tovalo(std::wstring(command) + L" " + m_drive + L" --from \"" + c.folder + L"\" --json");
            EXPECT_EQ(run.exitCode, 1u) << run.output << run.errors;
            const std::string message = nlohmann::json::parse(run.output)["error"]["message"];
            for (const std::string& part : c.said)
                EXPECT_NE(message.find(part), std::string::npos) << message;
        }
        // In text mode the message goes to standard error, not standard output.
        CapturedRun text = Tovalo(L"update " + m_drive + L" --from \"" + c.folder + L"\"");
        EXPECT_EQ(text.exitCode, 1u);
        EXPECT_NE(text.errors.find(c.said[0]), std::string::npos) << text.errors;
        // Checked after every case, so that neither update nor check wrote any release file.
        ExpectDeviceUntouched();
    }
}

TEST(FetchCommandLine, BadArgumentsAreUsageErrors)
{
    // Each command line is malformed, so the program must stop with status 2 before it reaches any
    // drive, model or folder.
    const wchar_t* cases[] = {
        L"fetch X:",                             // no folder
        L"fetch --model KX505T",                 // no folder
        L"fetch --to C:\\b",                     // neither a drive nor a model
        L"fetch X: --model KX505T --to C:\\b",   // both
        L"fetch --model ..\\KX --to C:\\b",      // not a model code
        L"fetch --model \"KX 505\" --to C:\\b",  // not a model code
        L"update X: --from",                     // no folder
    };
    for (const wchar_t* arguments : cases) {
        CapturedRun run = Tovalo(arguments);
        EXPECT_EQ(run.exitCode, 2u) << ToUtf8(arguments) << run.errors;
        // Usage errors leave standard output empty, so a caller that parses --json never reads
        // them as a document.
        EXPECT_EQ(run.output, "") << ToUtf8(arguments);
    }
    CapturedRun help = Tovalo(L"fetch --help");
    EXPECT_EQ(help.exitCode, 0u);
    // rfind(text, 0) == 0 tests that the help begins with this usage line.
    EXPECT_EQ(help.output.rfind("tovalo fetch DRIVE --to FOLDER", 0), 0u) << help.output;
}

}  // namespace
