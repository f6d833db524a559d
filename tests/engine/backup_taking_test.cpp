// What a formatting run does when its backup cannot save everything: items the device will not
// give or list wait for the user's answer, a failure on the PC side fails the run before the
// format, and the backup never lands on the device. The fake device platform's format tool empties
// the device folder.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <map>
#include <set>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/handles.h"
#include "common/string_ids.h"
#include "common/strings.h"
#include "device/update_target.h"
#include "engine/device_backup.h"
#include "engine/run_texts.h"
#include "engine/update_manager.h"
#include "tests/engine/served_folder.h"
#include "tests/engine/status_collector.h"
#include "tests/support/fake_device_platform.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

using engine_testing::Describe;
using engine_testing::SampleBytes;
using engine_testing::ServedFolder;
using engine_testing::StatusCollector;
using engine_testing::StatusMessage;
using testing_support::FileExists;
using testing_support::ReadFileBytes;
using testing_support::RemoveTree;
using testing_support::TempFolder;
using testing_support::UpdateServerUrl;
using testing_support::WriteFileBytes;

namespace {

constexpr ULONGLONG kGiB = 1ULL << 30;
constexpr DWORD kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack

// Returns false when the ending is longer than the text, so compare never gets an offset below
// zero; an empty ending always matches.
bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Public: the cases of a table arrange the fixture through a reference to it.
class BackupTakingTest : public ::testing::Test {
public:
    // Registers the device root as a removable drive and the temp folder's drive, named by its
    // first three characters such as C:\, as a fixed one. The one package, 3000 sample bytes, is
    // served under GOLF/. The format tool hook then stands in for a real format by emptying the
    // device folder.
    void SetUp() override
    {
        if (UpdateServerUrl().empty())
            GTEST_SKIP() << "the update_server fixture is not running";
        CreateDirectoryW(deviceRoot.c_str(), nullptr);
        platform.AddDrive(deviceRoot, {DRIVE_REMOVABLE, true, 4 * kGiB, 4 * kGiB - 4096});
        platform.AddDrive(temp.Path().substr(0, 3), {DRIVE_FIXED, true, 2ULL << 40, 1ULL << 40, 1ULL << 40});
        model.packages.push_back(served.PutPackage(L"GCMASTER.DAT", L"GOLF/", SampleBytes(3000, 42)));
        ResetDevice();
        platform.whileFormatToolRuns = [this] {
            // The held handle is closed first, because a file still open in a case would keep
            // RemoveTree from deleting it.
            held.Close();
            // RemoveTree gets the root without its trailing backslash, so substr drops the last
            // character.
            RemoveTree(deviceRoot.substr(0, deviceRoot.size() - 1));
            CreateDirectoryW(deviceRoot.c_str(), nullptr);
        };
    }

    // The device with the user's files only, the PC without downloads or backups, no fault.
    void ResetDevice()
    {
        // A handle left open by an earlier case would block the removal below, so it is closed
        // before anything is deleted.
        held.Close();
        RemoveTree(deviceRoot.substr(0, deviceRoot.size() - 1));
        RemoveTree(downloadFolder.substr(0, downloadFolder.size() - 1));
        CreateDirectoryW(deviceRoot.c_str(), nullptr);
        // One file sits in the root and two in ROUNDS, so the cases can fail a single file, a
        // subfolder's listing or the root's listing.
        WriteDeviceFile(L"NOTES.TXT", "notes of the user");
        WriteDeviceFile(L"ROUNDS\\R01.SCR", SampleBytes(20000, 43));
        WriteDeviceFile(L"ROUNDS\\R02.SCR", "the second round");
        // The recorded format runs and both fault hooks are cleared so that nothing from a
        // previous case carries into the next one.
        platform.formatCommandLines.clear();
        platform.listingError = nullptr;
        platform.writeError = nullptr;
    }

    void WriteDeviceFile(const std::wstring& relativePath, const std::string& bytes)
    {
        const std::wstring path = deviceRoot + relativePath;
        // Creates each folder between the root and the file. The search starts at the root's
        // length, so the root's own separators are skipped. For ROUNDS\R01.SCR this creates only
        // deviceRoot + ROUNDS. A CreateDirectoryW that fails because the folder already exists is
        // ignored.
        for (size_t slash = path.find(L'\\', deviceRoot.size()); slash != std::wstring::npos;
             slash = path.find(L'\\', slash + 1))
            CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
        WriteFileBytes(path, bytes);
    }

    // Builds a manager that formats the device and gives it the model's packages to write back
    // after the format. The run is not started here, and the StatusCollector must outlive the
    // manager.
    std::unique_ptr<CUpdateManager> FormattingRun(StatusCollector& status, const std::wstring& downloads)
    {
        auto manager = CUpdateManager::Create(downloads, &status, &model, &device, RunFormat::RUN_FORMATS_DEVICE);
        manager->m_packages = model.packages;
        return manager;
    }

    // Every file below the device root with its bytes.
    std::map<std::wstring, std::string> DeviceContent() const
    {
        std::map<std::wstring, std::string> content;
        // Only these four known paths are read. A file that is missing is left out of the map, so
        // comparing two maps shows deletions as well as changed bytes.
        for (const wchar_t* path : {L"NOTES.TXT", L"ROUNDS\\R01.SCR", L"ROUNDS\\R02.SCR", L"GOLF\\GCMASTER.DAT"})
            if (FileExists(deviceRoot + path))
                content[path] = ReadFileBytes(deviceRoot + path);
        return content;
    }

    // Members are initialised in declaration order, so temp must come before the two paths built
    // from it, and deviceRoot before device.
    TempFolder temp;
    const std::wstring downloadFolder = temp.Path() + L"\\download\\";
    const std::wstring deviceRoot = temp.Path() + L"\\device\\";
    CTovaloDisk device{deviceRoot, L"USBSTOR\\Disk&Ven_KX505T&Prod_GPS123&Rev_1.00"};
    CModelInformation model;
    ServedFolder served;
    FakeDevicePlatform platform;
    // The handle a case keeps on a device file. It is closed before the device is reset and before
    // results are read.
    CHandle held;
};

// Each way an item escapes the backup, answered Yes and No; and a file another program holds open
// for writing while it shares reads and writes, which is saved and never asked about.
TEST_F(BackupTakingTest, UnsavedItemsAreErasedOnlyOnTheUsersYes)
{
    // One way an item can escape the backup. unsaved is the exact set of relative paths the user
    // must be asked about, with kRootEntry standing for the device root.
    struct Case {
        const char* name;
        std::function<void(BackupTakingTest&)> arrange;
        std::set<std::wstring> unsaved;  // relative paths
    };
    const Case cases[] = {
        {"a file the device will not give",
         [](BackupTakingTest& t) {
             // A share mode of 0 makes every other open of R01.SCR fail, so the backup cannot read
             // it.
             t.held = CHandle(CreateFileW((t.deviceRoot + L"ROUNDS\\R01.SCR").c_str(), GENERIC_READ, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
         },
         {L"ROUNDS\\R01.SCR"}},
        {"a listing that fails midway",
         [](BackupTakingTest& t) {
             // The hook fails the ROUNDS listing once three of its entries have been returned. The
             // whole ROUNDS folder is then reported, not the single file.
             t.platform.listingError = [](const std::wstring& pattern, int entries) -> DWORD {
                 return EndsWith(pattern, L"\\ROUNDS\\*") && entries == 3 ? ERROR_FILE_CORRUPT : ERROR_SUCCESS;
             };
         },
         {L"ROUNDS"}},
        {"a root that cannot be listed",
         [](BackupTakingTest& t) {
             const std::wstring root = t.deviceRoot + L"*";
             // The root pattern fails before its first entry, so nothing can be listed and the
             // root itself is reported as unsaved.
             t.platform.listingError = [root](const std::wstring& pattern, int entries) -> DWORD {
                 return EndsWith(pattern, root) && entries == 0 ? ERROR_FILE_CORRUPT : ERROR_SUCCESS;
             };
         },
         {kRootEntry}},
        {"a file held open for writing that shares reads and writes",
         [](BackupTakingTest& t) {
             // Because this handle shares reads and writes, the backup's own read can still open
             // the file. No item is unsaved and no question is asked.
             t.held = CHandle(CreateFileW((t.deviceRoot + L"ROUNDS\\R01.SCR").c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
         },
         {}},
    };
    for (const Case& c : cases) {
        for (const bool yes : {true, false}) {
            // An empty unsaved set means no question is ever asked, so a No answer would never be
            // used and that pass would repeat the Yes pass.
            if (c.unsaved.empty() && !yes)
                continue;  // nothing is asked
            SCOPED_TRACE(std::string(c.name) + (yes ? ", Yes" : ", No"));
            ResetDevice();
            const auto before = DeviceContent();
            // The arrangement runs after the snapshot, so the snapshot is taken while no handle is
            // held.
            c.arrange(*this);
            StatusCollector status;
            auto manager = FormattingRun(status, downloadFolder);
            std::vector<std::wstring> asked;
            // Runs when the run reaches the unsaved stage. It records which items are shown,
            // checks that lParam carries their count and that no format has started, and then
            // gives the case's answer.
            status.onMessage = [&](const StatusMessage& message) {
                if (message.stage != UPDATE_STAGE_UNSAVED)
                    return;
                for (const BackupEntry& entry : manager->UnsavedItems())
                    asked.push_back(entry.relativePath);
                EXPECT_EQ(message.lParam, static_cast<LPARAM>(asked.size()));
                // Nothing is formatted while the question is open.
                EXPECT_TRUE(platform.formatCommandLines.empty());
                manager->AnswerUnsavedItems(yes);
            };
            ASSERT_TRUE(manager->Start());
            ASSERT_TRUE(status.WaitForRunEnd()) << Describe(status.Messages());
            // The handle is released only after the run has ended, so the item stays unreadable
            // for the whole backup. Closing it lets the device be read back.
            held.Close();
            const std::wstring folder = manager->BackupFolder();
            ASSERT_FALSE(folder.empty());
            EXPECT_EQ(std::set<std::wstring>(asked.begin(), asked.end()), c.unsaved);
            for (const BackupEntry& entry : manager->UnsavedItems())
                EXPECT_NE(entry.unsavedReason, L"") << entry.relativePath;
            // What was read is saved whatever the answer.
            for (const auto& [path, bytes] : before) {
                // A path counts as unsaved if the root, the path itself or its parent folder was
                // reported. In the listing case, ROUNDS\R02.SCR is unsaved through its parent
                // ROUNDS.
                const bool unsaved = c.unsaved.count(kRootEntry) != 0 || c.unsaved.count(path) != 0 ||
                                     c.unsaved.count(ParentFolderOf(path)) != 0;
                // rfind with position 0 is a prefix test, so package files under GOLF are never
                // compared with the backup.
                if (!unsaved && path.rfind(L"GOLF", 0) != 0) {
                    EXPECT_EQ(ReadFileBytes(BackupFilePath(folder, path)), bytes) << path;
                }
            }
            // The run's last message carries the run's result in lParam.
            const LPARAM result = status.Messages().back().lParam;
            if (yes) {
                EXPECT_EQ(result, UPDATE_RESULT_OK) << manager->ErrorText();
                EXPECT_EQ(platform.formatCommandLines.size(), 1u);
                EXPECT_TRUE(manager->DeviceFormatted());
                // After Yes, the format has emptied the device and only the reinstalled package is
                // left on it.
                EXPECT_EQ(DeviceContent(),
                          (std::map<std::wstring, std::string>{{L"GOLF\\GCMASTER.DAT", SampleBytes(3000, 42)}}));
            } else {
                // No ends the run as declined: nothing formatted, every file where it was.
                EXPECT_EQ(result, UPDATE_RESULT_DECLINED) << manager->ErrorText();
                EXPECT_TRUE(platform.formatCommandLines.empty());
                EXPECT_FALSE(manager->DeviceFormatted());
                EXPECT_EQ(DeviceContent(), before);
                // Because the device was not formatted, the saved-files text is the one saying the
                // user's files were kept.
                EXPECT_EQ(SavedFilesText(folder, manager->DeviceFormatted()),
                          LoadFormattedString(IDS_USER_FILES_KEPT, folder.c_str()));
            }
        }
    }
}

// The download folder lies inside the device root, which the format would erase. Start throws
// instead of returning false, and the error text names the DOWNPATH setting.
TEST_F(BackupTakingTest, ADownloadFolderOnTheDeviceIsRefusedBeforeAnythingIsWritten)
{
    const auto before = DeviceContent();
    StatusCollector status;
    const std::wstring onDevice = deviceRoot + L"Tovalo\\";
    auto manager = FormattingRun(status, onDevice);
    try {
        manager->Start();
        ADD_FAILURE() << "Start did not refuse";
    } catch (const CException& e) {
        EXPECT_EQ(e.ErrorMessage(), LoadFormattedString(IDS_BACKUP_ON_DEVICE, onDevice.c_str(), deviceRoot.c_str()));
        EXPECT_NE(e.ErrorMessage().find(L"DOWNPATH"), std::wstring::npos);
    }
    // The refusal comes before any backup folder is made on the device and before any format.
    EXPECT_TRUE(platform.formatCommandLines.empty());
    EXPECT_FALSE(FileExists(deviceRoot + L"Tovalo"));
    EXPECT_EQ(DeviceContent(), before);
}

// Any failure to write a copy on the PC fails the run with text 3018 before the format: the file
// would otherwise be erased with no copy anywhere.
TEST_F(BackupTakingTest, AFailedWriteOnThePCFailsTheRunAndLeavesTheDeviceAlone)
{
    // Two different write errors, to show that the failure does not depend on which error code the
    // PC returns.
    for (const DWORD error : {kDiskQuotaExceeded, static_cast<DWORD>(ERROR_FILE_TOO_LARGE)}) {
        SCOPED_TRACE(error);
        // ResetDevice is not called between iterations; the previous iteration's failed run left
        // the device untouched.
        platform.formatCommandLines.clear();
        // Only the copy of R01.SCR in the backup's files folder fails to write; every other copy
        // succeeds.
        platform.writeError = [error](const std::wstring& path) -> DWORD {
            return EndsWith(path, L"\\files\\ROUNDS\\R01.SCR") ? error : ERROR_SUCCESS;
        };
        const auto before = DeviceContent();
        StatusCollector status;
        auto manager = FormattingRun(status, downloadFolder);
        ASSERT_TRUE(manager->Start());
        ASSERT_TRUE(status.WaitForRunEnd());
        EXPECT_EQ(status.Messages().back(), (StatusMessage{UPDATE_STAGE_RUN, UPDATE_STATE_END, UPDATE_RESULT_FAILED}));
        const std::wstring message = manager->ErrorText();
        // rfind at position 0 checks that the message starts with the system's text for the error.
        // The next check looks for the device path of the file.
        EXPECT_EQ(message.rfind(SystemErrorText(error), 0), 0u) << message;
        EXPECT_NE(message.find(deviceRoot + L"ROUNDS\\R01.SCR"), std::wstring::npos) << message;
        EXPECT_TRUE(platform.formatCommandLines.empty());
        EXPECT_EQ(DeviceContent(), before);
        // A failed backup reports no backup folder.
        EXPECT_TRUE(manager->BackupFolder().empty());
    }
}

// The saved-files text says the device was erased only when the format ran to its end: a format
// that failed keeps the device's files, a stop after the format does not.
TEST_F(BackupTakingTest, TheSavedFilesTextTellsWhetherTheFormatErasedTheDevice)
{
    struct Case {
        const char* name;
        bool formatToolStarts;
        bool stopAfterFormat;
        // The string ID the saved-files text is expected to use.
        UINT text;
    };
    const Case cases[] = {
        {"a failed format", false, false, IDS_USER_FILES_KEPT},
        {"a stop after the format", true, true, IDS_USER_FILES_SAVED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDevice();
        // A format tool that does not start erases nothing.
        const auto erase = platform.whileFormatToolRuns;
        if (!c.formatToolStarts)
            platform.whileFormatToolRuns = nullptr;
        platform.formatToolStarts = c.formatToolStarts;
        // The shell format reports SHFMT_ERROR. In the stop case the format tool still starts and
        // its hook empties the device.
        platform.shellFormatAnswer = static_cast<DWORD>(SHFMT_ERROR);
        StatusCollector status;
        auto manager = FormattingRun(status, downloadFolder);
        bool stopped = false;
        status.onMessage = [&](const StatusMessage& message) {
            // The run is stopped on the format stage's end message, whose lParam is -1, before the
            // run can go on past the format.
            if (c.stopAfterFormat && message == StatusMessage{UPDATE_STAGE_FORMAT, UPDATE_STATE_END, -1}) {
                manager->Stop();
                stopped = true;
            }
        };
        ASSERT_TRUE(manager->Start());
        // A stopped run is awaited by pumping messages until the stop has been issued, for up to
        // 120000 ms, instead of waiting for the run's end.
        if (c.stopAfterFormat)
            ASSERT_TRUE(status.PumpUntil([&] { return stopped; }, 120000)) << Describe(status.Messages());
        else
            ASSERT_TRUE(status.WaitForRunEnd()) << Describe(status.Messages());
        const std::wstring folder = manager->BackupFolder();
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(ReadFileBytes(BackupFilePath(folder, L"NOTES.TXT")), "notes of the user");
        EXPECT_EQ(SavedFilesText(folder, manager->DeviceFormatted()), LoadFormattedString(c.text, folder.c_str()));
        // NOTES.TXT is still on the device only when the format never erased it.
        EXPECT_EQ(FileExists(deviceRoot + L"NOTES.TXT"), !c.stopAfterFormat);
        platform.whileFormatToolRuns = erase;
    }
}

// A backup folder without its manifest is what a stopped or killed run left: the next run removes
// it. New folders are named in UTC.
TEST_F(BackupTakingTest, APartialBackupIsRemovedByTheNextRun)
{
    // Backups are kept per device, under the download folder and the device's ID.
    const std::wstring backups = DeviceBackupsFolder(downloadFolder, device.GetDeviceId());
    // One folder holds files but no manifest; the other holds only a manifest. The run must remove
    // the first and keep the second.
    CreateFolderTree(backups + L"\\20260101T000000Z\\files");
    CreateFolderTree(backups + L"\\20260102T000000Z");
    WriteFileBytes(backups + L"\\20260101T000000Z\\files\\NOTES.TXT", "half of a backup");
    WriteFileBytes(backups + L"\\20260102T000000Z\\manifest.txt", "# a whole backup\n");
    ASSERT_TRUE(FileExists(backups + L"\\20260102T000000Z\\manifest.txt"));
    ASSERT_TRUE(FileExists(backups + L"\\20260101T000000Z\\files\\NOTES.TXT"));
    StatusCollector status;
    auto manager = FormattingRun(status, downloadFolder);
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(status.WaitForRunEnd());
    EXPECT_FALSE(FileExists(backups + L"\\20260101T000000Z"));
    EXPECT_TRUE(FileExists(backups + L"\\20260102T000000Z\\manifest.txt"));
    const std::wstring folder = manager->BackupFolder();
    // The new folder's name is what follows its last backslash. It must have the shape of the
    // names above: 16 characters, with T at index 8 and Z at index 15.
    const std::wstring name = folder.substr(folder.rfind(L'\\') + 1);
    ASSERT_EQ(name.size(), 16u) << name;
    EXPECT_EQ(name[8], L'T');
    EXPECT_EQ(name[15], L'Z');
}

}  // namespace
