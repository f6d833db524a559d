// tovalo.exe whole, under Wine, on the simulated Tovalo: a formatting run whose backup cannot save a
// file the device will not give. Wine has no format tool and its shell dialog answers that it did
// not format, so a run that goes on ends in the format's error with the device untouched.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/handles.h"
#include "common/utf8.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

namespace {

using namespace testing_support;

constexpr wchar_t kConfigKey[] = L"Software\\Brenmark\\TovaloQuickport\\Config";

CapturedRun Tovalo(const std::wstring& arguments)
{
    // Standard input is a file, never a console: nothing can be asked.
    return RunProcessCaptured(L"\"" + ProgramPath(L"cli", L"tovalo.exe") + L"\" " + arguments, 120000, "");
}

class BackupProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(PointServerSettingsAtUpdateServer()); }
    static void TearDownTestSuite() { ClearServerSettings(); }

    void SetUp() override
    {
        ForgetUnfinishedRuns();
        m_drive = DriveLetterFromEnvironment(L"TOVALO_TEST_DEVICE_DRIVE");
        ASSERT_FALSE(m_drive.empty());
        wchar_t saved[MAX_PATH] = L"";
        m_hadLocalAppData = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH) != 0;
        m_savedLocalAppData = saved;
        // Inherited by every tovalo.exe this test starts: a history and a download folder of its own.
        SetEnvironmentVariableW(L"LOCALAPPDATA", m_data.Path().c_str());
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kConfigKey, L"DOWNPATH", REG_SZ, m_downloads.c_str(),
                                  static_cast<DWORD>((m_downloads.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        // The release's folders as an earlier test may have left them go: the device holds the
        // user's files only.
        for (const wchar_t* folder : {L"\\SYSTEM", L"\\GOLF"})
            RemoveTree(m_drive + folder);
        WriteFileBytes(Kept(), "the user's own file");
        WriteFileBytes(Locked(), "held by another program");
    }

    void TearDown() override
    {
        DeleteFileW(Kept().c_str());
        DeleteFileW(Locked().c_str());
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kConfigKey, L"DOWNPATH");
        SetEnvironmentVariableW(L"LOCALAPPDATA", m_hadLocalAppData ? m_savedLocalAppData.c_str() : nullptr);
    }

    std::wstring Kept() const { return m_drive + L"\\NOTES.TXT"; }
    std::wstring Locked() const { return m_drive + L"\\LOCKED.TXT"; }

    TempFolder m_data;
    const std::wstring m_downloads = m_data / L"downloads\\";
    std::wstring m_drive;
    bool m_hadLocalAppData = false;
    std::wstring m_savedLocalAppData;
};

// The backup lists the file and its reason, keeps what it could read, and the format does not go
// ahead without the user's word: refused without a console, done with --discard-unsaved.
TEST_F(BackupProgram, AFileHeldWithoutSharingStopsTheFormatUnlessDiscarded)
{
    // This test's process holds the file open without sharing: tovalo.exe cannot read it.
    CHandle held(CreateFileW(Locked().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.IsValid());

    CapturedRun refused = Tovalo(L"update " + m_drive + L" --format --yes --json");
    EXPECT_EQ(refused.exitCode, 1u) << refused.output << refused.errors;
    nlohmann::json doc = nlohmann::json::parse(refused.output);
    EXPECT_EQ(doc["result"], "declined") << refused.output;
    EXPECT_FALSE(doc.contains("error")) << "no format was tried: " << refused.output;
    ASSERT_TRUE(doc.contains("backup") && doc["backup"].is_object()) << refused.output;
    const nlohmann::json& backup = doc["backup"];
    ASSERT_EQ(backup["unsaved"].size(), 1u) << refused.output;
    EXPECT_EQ(backup["unsaved"][0]["path"], "LOCKED.TXT");
    EXPECT_NE(backup["unsaved"][0]["reason"], "");
    EXPECT_EQ(backup["saved"], 1);
    EXPECT_EQ(backup["deviceFormatted"], false);
    const std::wstring folder = FromUtf8(backup["folder"].get<std::string>());
    EXPECT_EQ(folder.rfind(m_downloads + L"Backup\\", 0), 0u) << refused.output;
    EXPECT_EQ(ReadFileBytes(folder + L"\\files\\NOTES.TXT"), "the user's own file");
    EXPECT_NE(refused.errors.find(ToUtf8(m_drive + L"\\LOCKED.TXT")), std::string::npos) << refused.errors;
    EXPECT_NE(refused.errors.find("--discard-unsaved"), std::string::npos) << refused.errors;
    EXPECT_EQ(ReadFileBytes(Kept()), "the user's own file");
    EXPECT_FALSE(FileExists(m_drive + L"\\GOLF"));

    // As text: the refusal names the file, and the saved-files line its folder and that nothing
    // was erased.
    CapturedRun text = Tovalo(L"update " + m_drive + L" --format --yes");
    EXPECT_EQ(text.exitCode, 1u) << text.output << text.errors;
    EXPECT_NE(text.errors.find(ToUtf8(m_drive + L"\\LOCKED.TXT")), std::string::npos) << text.errors;
    const size_t kept = text.output.find(ToUtf8(L"Tovaloはフォーマットされていない"));
    ASSERT_NE(kept, std::string::npos) << text.output;
    EXPECT_NE(text.output.find(ToUtf8(m_downloads + L"Backup\\")), std::string::npos) << text.output;

    // --discard-unsaved: the run goes on to the format, which Wine's shell refuses.
    CapturedRun discarded = Tovalo(L"update " + m_drive + L" --format --yes --discard-unsaved --json");
    EXPECT_EQ(discarded.exitCode, 1u) << discarded.output;
    doc = nlohmann::json::parse(discarded.output);
    EXPECT_EQ(doc["result"], "failed");
    EXPECT_EQ(doc["error"]["message"], "Tovalo フォーマット中にエラーが発生しました。");
    EXPECT_EQ(doc["backup"]["unsaved"].size(), 1u) << discarded.output;
    EXPECT_EQ(doc["backup"]["deviceFormatted"], false);

    held.Close();
    EXPECT_EQ(ReadFileBytes(Locked()), "held by another program");
    EXPECT_EQ(ReadFileBytes(Kept()), "the user's own file");

    // The history keeps each run's backup with what it could not save.
    CapturedRun history = Tovalo(L"history --json");
    ASSERT_EQ(history.exitCode, 0u) << history.errors;
    const nlohmann::json newest = nlohmann::json::parse(history.output.substr(0, history.output.find('\n')));
    ASSERT_TRUE(newest.contains("backup")) << newest.dump();
    EXPECT_EQ(newest["backup"]["saved"], 1);
    EXPECT_EQ(newest["backup"]["unsavedCount"], 1);
    EXPECT_EQ(newest["backup"]["unsaved"][0]["path"], "LOCKED.TXT");
}

}  // namespace
