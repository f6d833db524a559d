// tovalo restore and tovalo backups run whole under Wine: their help and usage, and a backup that
// a formatting run took listed and restored on the simulated Tovalo.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

#include "common/utf8.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

namespace {

using namespace testing_support;

// The program path is quoted so it stays one argument. The time limit is 120000, twice that of the
// lint test.
CapturedRun Tovalo(const std::wstring& arguments)
{
    return RunProcessCaptured(L"\"" + ProgramPath(L"cli", L"tovalo.exe") + L"\" " + arguments, 120000, "");
}

TEST(RestoreCommandLine, HelpExplainsRestoreAndBackups)
{
    struct Case {
        const wchar_t* arguments;
        std::vector<const char*> parts;
    };
    const Case cases[] = {
        {L"restore --help",
         {"tovalo restore DRIVE", "--from FOLDER", "temporary name", "already there", "differs, kept", "COM1", "Ctrl+C",
          "130"}},
        {L"backups --help", {"tovalo backups [DRIVE] [--json]", "unsaved", "partial"}},
    };
    for (const Case& c : cases) {
        const CapturedRun help = Tovalo(c.arguments);
        // Help exits with 0, and each listed fragment must appear on standard output.
        EXPECT_EQ(help.exitCode, 0u);
        for (const char* part : c.parts)
            EXPECT_NE(help.output.find(part), std::string::npos) << part << "\n" << help.output;
    }
}

TEST(RestoreCommandLine, AMissingFolderIsAUsageErrorNotAFolderNamedAfterTheNextOption)
{
    struct Case {
        const wchar_t* arguments;
        const char* usage;
    };
    // --from followed by another option, --from given last, and backups given two drives. Each is
    // a usage error.
    const Case cases[] = {{L"restore X: --from --json", "tovalo restore DRIVE"},
                          {L"restore X: --json --from", "tovalo restore DRIVE"},
                          {L"backups X: Y:", "tovalo backups"}};
    for (const Case& c : cases) {
        const CapturedRun run = Tovalo(c.arguments);
        // Usage errors exit with 2, write nothing to standard output and put the usage line on the
        // error stream.
        EXPECT_EQ(run.exitCode, 2u) << testing::PrintToString(std::wstring(c.arguments));
        EXPECT_EQ(run.output, "");
        EXPECT_NE(run.errors.find(c.usage), std::string::npos) << run.errors;
    }
    // The error also names the option that lacks its value.
    EXPECT_NE(Tovalo(L"restore X: --from --json").errors.find("option --from needs a value"), std::string::npos);
}

class RestoreProgram : public ::testing::Test {
protected:
    // The server settings are pointed at the test update server once for the suite and cleared
    // after its last test.
    static void SetUpTestSuite() { ASSERT_TRUE(PointServerSettingsAtUpdateServer()); }
    static void TearDownTestSuite() { ClearServerSettings(); }

    void SetUp() override
    {
        // ForgetUnfinishedRuns runs before each test. The device drive comes from
        // TOVALO_TEST_DEVICE_DRIVE, and without it the test stops.
        ForgetUnfinishedRuns();
        m_drive = DriveLetterFromEnvironment(L"TOVALO_TEST_DEVICE_DRIVE");
        ASSERT_FALSE(m_drive.empty());
    }

    std::wstring m_drive;
};

// Two formatting runs leave two backups; backups lists both, restore takes both together and says
// which backup each file came from, and a file the device holds with other bytes is kept.
TEST_F(RestoreProgram, BackupsListsEachBackupAndRestoreTakesThemTogether)
{
    const std::wstring first = m_drive + L"\\FIRST.TXT", second = m_drive + L"\\SECOND.TXT";
    WriteFileBytes(first, "first");
    // Wine has no format tool: the run fails at the format, after its backup, the device untouched.
    const CapturedRun one = Tovalo(L"update " + m_drive + L" --format --yes --json");
    // The update run fails, but its JSON report must still hold the backup it took.
    const nlohmann::json firstRun = nlohmann::json::parse(one.output);
    ASSERT_TRUE(firstRun.contains("backup")) << one.output;
    const nlohmann::json firstFolder = firstRun["backup"]["folder"];
    // FIRST.TXT is removed and SECOND.TXT written, so the first backup holds only FIRST.TXT and
    // the second only SECOND.TXT.
    DeleteFileW(first.c_str());
    WriteFileBytes(second, "second");
    const CapturedRun two = Tovalo(L"update " + m_drive + L" --format --yes --json");
    const nlohmann::json secondRun = nlohmann::json::parse(two.output);
    ASSERT_TRUE(secondRun.contains("backup")) << two.output;
    const nlohmann::json secondFolder = secondRun["backup"]["folder"];
    const std::wstring backupsFolder = FromUtf8(secondFolder.get<std::string>());

    const CapturedRun listed = Tovalo(L"backups " + m_drive + L" --json");
    ASSERT_EQ(listed.exitCode, 0u) << listed.errors;
    const nlohmann::json list = nlohmann::json::parse(listed.output);
    // At least two backups, since earlier runs may have left more. The newest is listed last.
    ASSERT_GE(list["backups"].size(), 2u) << listed.output;
    const nlohmann::json& newest = list["backups"].back();
    EXPECT_EQ(newest["folder"], secondFolder);
    EXPECT_EQ(newest["complete"], true);
    EXPECT_EQ(newest["thisUnit"], true);

    // check sees both, the newest named.
    const nlohmann::json checked = nlohmann::json::parse(Tovalo(L"check " + m_drive + L" --json").output);
    // check reports the newest backup's folder under "backup" and lists every backup under
    // "backups".
    EXPECT_EQ(checked["backup"], secondFolder);
    EXPECT_GE(checked["backups"].size(), 2u);

    // SECOND.TXT is deleted so restore has to bring it back. FIRST.TXT gets other bytes, so it
    // must be kept as it is and reported as differsKept.
    DeleteFileW(second.c_str());
    WriteFileBytes(first, "changed since");
    const CapturedRun restored = Tovalo(L"restore " + m_drive + L" --json");
    ASSERT_EQ(restored.exitCode, 0u) << restored.output << restored.errors;
    const nlohmann::json report = nlohmann::json::parse(restored.output);
    std::map<std::string, nlohmann::json> byPath;
    // Entries without a path are skipped. The others are keyed by path so each file can be looked
    // up.
    for (const nlohmann::json& file : report["files"])
        if (file.contains("path"))
            byPath[file["path"]] = file;
    EXPECT_EQ(byPath["SECOND.TXT"]["outcome"], "restored") << restored.output;
    EXPECT_EQ(byPath["SECOND.TXT"]["backup"], secondFolder);
    EXPECT_EQ(byPath["FIRST.TXT"]["outcome"], "differsKept") << restored.output;
    EXPECT_EQ(byPath["FIRST.TXT"]["backup"], firstFolder);
    EXPECT_EQ(report["result"], "ok");
    // The restored file holds its backed-up bytes, and the kept file still holds the new ones.
    EXPECT_EQ(ReadFileBytes(second), "second");
    EXPECT_EQ(ReadFileBytes(first), "changed since");

    DeleteFileW(first.c_str());
    DeleteFileW(second.c_str());
    // Removes the parent of the second backup's folder, together with everything in it.
    RemoveTree(backupsFolder.substr(0, backupsFolder.rfind(L'\\')));
}

}  // namespace
