// The user's own files on a device: saved to the PC before a run formats it, and put back by a
// restore. The format tool is the fake device platform's, which erases the device folder here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/errors.h"
#include "common/handles.h"
#include "common/md5.h"
#include "device/update_target.h"
#include "engine/backup_catalog.h"
#include "engine/backup_restore.h"
#include "engine/device_backup.h"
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

// One gibibyte, 2^30 bytes, used to size the fake removable drive.
constexpr ULONGLONG kGiB = 1ULL << 30;

// A file planted on the device as the user's own: its path relative to the device root, separated
// by backslashes, and its exact content.
struct UserFile {
    std::wstring path;
    std::string bytes;
};

// Joins the two 32-bit halves into one 64-bit tick count so that times compare as plain numbers;
// high 1 and low 2 give 4294967298.
ULONGLONG FileTimeValue(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Creation and last-write times together; the defaulted equality lets one EXPECT_EQ check both.
struct FileTimes {
    ULONGLONG created = 0;
    ULONGLONG written = 0;
    bool operator==(const FileTimes&) const = default;
};

// Returns zeros when the attributes cannot be read, so a missing copy never matches the nonzero
// times of a real file.
FileTimes TimesOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return {};
    return {FileTimeValue(data.ftCreationTime), FileTimeValue(data.ftLastWriteTime)};
}

// Opens for attribute writes only and splits each value into its low then high half; the null
// last-access argument leaves that time unchanged. The ASSERT returns only from this helper, not
// from the test.
void SetTimes(const std::wstring& path, ULONGLONG created, ULONGLONG written)
{
    CHandle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    FILETIME c{static_cast<DWORD>(created), static_cast<DWORD>(created >> 32)};
    FILETIME w{static_cast<DWORD>(written), static_cast<DWORD>(written >> 32)};
    ASSERT_TRUE(SetFileTime(file.Get(), &c, nullptr, &w));
}

// Every file below root, by its relative path.
void CollectFiles(const std::wstring& root, const std::wstring& relative, std::set<std::wstring>& files)
{
    WIN32_FIND_DATAW found{};
    // Lists one folder per call; relative is empty for the root or ends in a backslash, so the
    // pattern lands inside that folder.
    HANDLE search = FindFirstFileW((root + relative + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = found.cFileName;
        // Without skipping these two entries the recursion would revisit the same folder or its
        // parent without end.
        if (name == L"." || name == L"..")
            continue;
        // Folders only recurse, so the set holds files alone and an empty folder leaves no trace
        // in it.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CollectFiles(root, relative + name + L"\\", files);
        else
            files.insert(relative + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Two names must share a key exactly when Windows would open one file for both: letter case,
// including Latin and Greek, the slash direction and trailing dots and spaces of each part do not
// count, while another folder, an inner space or a dropped letter do.
TEST(DeviceFileKeyTest, NamesWindowsTakesForOneFileHaveOneKey)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    };
    const Case cases[] = {
        {L"golf/gcmaster.dat", L"GOLF\\GCMASTER.DAT", true},  {L"GOLF. \\GCMASTER.DAT. .", L"golf\\gcmaster.dat", true},
        {L"\u00c4\u03a3.DAT", L"\u00e4\u03c3.dat", true},  // Latin and Greek letters fold too
        {L"GOLF\\GCMASTER.DAT", L"GCMASTER.DAT", false},      {L"GOLF\\GC MASTER.DAT", L"GOLF\\GCMASTER.DAT", false},
        {L"GOLF\\GCMASTER.DAT", L"GOLF\\GCMASTER.DA", false},
    };
    // On a mismatch both keys are printed to show how each name was folded.
    for (const Case& c : cases)
        EXPECT_EQ(DeviceFileKey(c.a) == DeviceFileKey(c.b), c.same) << DeviceFileKey(c.a) << L" " << DeviceFileKey(c.b);
}

// Each test starts from a device folder with an old lower-case copy of a package and six user
// files, two packages on the served folder, and a format hook that records whether the backup
// exists and then empties the device.
class DeviceBackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (UpdateServerUrl().empty())
            GTEST_SKIP() << "the update_server fixture is not running";
        CreateDirectoryW(deviceRoot.c_str(), nullptr);
        // Drive entries are keyed by root path; the device folder is listed as removable, the
        // download folder's drive, its first three characters, as fixed.
        platform.AddDrive(deviceRoot, {DRIVE_REMOVABLE, true, 4 * kGiB, 4 * kGiB - 4096});
        platform.AddDrive(downloadFolder.substr(0, 3), {DRIVE_FIXED, true, 2ULL << 40, 1ULL << 40, 1ULL << 40});
        // Order matters: model.packages[0] is the system binary and [1] the golf database, the one
        // NewFormattingManager picks.
        AddPackage(L"KX505T.BIN", L"SYSTEM/", SampleBytes(2000, 41));
        AddPackage(L"GCMASTER.DAT", L"GOLF/", SampleBytes(3000, 42));
        // An old copy of a package under another letter case: the release's, not the user's.
        WriteDeviceFile(L"golf\\gcmaster.dat", "old database");
        // Written after the old package copy, so the user's golf\MYCOURSE.DAT shares its
        // lower-case folder.
        for (const UserFile& file : userFiles)
            WriteDeviceFile(file.path, file.bytes);
        // Fixed times on the first user file let the tests check an exact last-write value,
        // 131000000000000000, after the backup and the restore.
        SetTimes(deviceRoot + userFiles[0].path, 130000000000000000ULL, 131000000000000000ULL);
        // The format: everything on the drive goes.
        platform.whileFormatToolRuns = [this] {
            // True only if the backup folder already exists when the format starts, which is how
            // the test proves the order.
            backupBeforeFormat = FileExists(downloadFolder + L"Backup");
            // The held file is opened without sharing, so it must be released before the tree can
            // be deleted.
            held.Close();
            // The trailing backslash is cut off to get the folder's own path, and the empty root
            // is made again for the release and the restore.
            RemoveTree(deviceRoot.substr(0, deviceRoot.size() - 1));
            CreateDirectoryW(deviceRoot.c_str(), nullptr);
        };
    }

    void AddPackage(const std::wstring& fileName, const std::wstring& directory, const std::string& bytes)
    {
        // The package is served and added to the model in the same order, so indexes into
        // model.packages match the calls above.
        CPackageInfo package = served.PutPackage(fileName, directory, bytes);
        model.packages.push_back(package);
    }

    void WriteDeviceFile(const std::wstring& relativePath, const std::string& bytes)
    {
        const std::wstring path = deviceRoot + relativePath;
        // Searching from deviceRoot's length walks only the relative part: "ROUNDS\\2026\\R01.SCR"
        // creates ROUNDS, then ROUNDS\2026; an existing folder's failed create is ignored.
        for (size_t slash = path.find(L'\\', deviceRoot.size()); slash != std::wstring::npos;
             slash = path.find(L'\\', slash + 1))
            CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
        WriteFileBytes(path, bytes);
    }

    // Holds the unreadable file open without sharing, as a broken file system would refuse it.
    void HoldUnreadableFile()
    {
        // Share mode 0 refuses every other open of the file while this handle lives.
        held = CHandle(
            CreateFileW((deviceRoot + unreadable).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.IsValid());
    }

    std::unique_ptr<CUpdateManager> NewFormattingManager(StatusCollector& status)
    {
        // A run that formats the device, with only the golf database, model.packages[1], in its
        // package list.
        auto manager = CUpdateManager::Create(downloadFolder, &status, &model, &device, RunFormat::RUN_FORMATS_DEVICE);
        manager->m_packages = {model.packages[1]};
        return manager;
    }

    // The bytes a backup would copy: every user file plus the unreadable file, whether or not that
    // one is written.
    ULONGLONG UserBytes() const
    {
        ULONGLONG total = unreadableBytes.size();
        for (const UserFile& file : userFiles)
            total += file.bytes.size();
        return total;
    }

    std::set<std::wstring> DeviceFiles() const
    {
        std::set<std::wstring> files;
        CollectFiles(deviceRoot, L"", files);
        return files;
    }

    TempFolder temp;
    const std::wstring downloadFolder = temp.Path() + L"\\download\\";
    const std::wstring deviceRoot = temp.Path() + L"\\device\\";
    CTovaloDisk device{deviceRoot, L"USBSTOR\\Disk&Ven_KX505T&Prod_GPS123&Rev_1.00"};
    CModelInformation model;
    ServedFolder served;
    FakeDevicePlatform platform;
    CHandle held;
    bool backupBeforeFormat = false;
    // Cases at the edge of package names: a package's file name at the root and in another
    // package's folder, a user file inside a folder that differs only in case from a release
    // folder, a deep folder, and non-Latin names.
    const std::vector<UserFile> userFiles = {
        {L"MYNOTES.TXT", "notes of the user"},
        {L"GCMASTER.DAT", "a file named like a package of another folder"},
        {L"ROUNDS\\2026\\R01.SCR", SampleBytes(300000, 43)},
        {L"golf\\MYCOURSE.DAT", "a course of the user's own"},
        {L"SYSTEM\\GCMASTER.DAT", "another package's name in the software folder"},
        {L"\u30e1\u30e2\\\u30b9\u30b3\u30a2.TXT", "a Japanese file name"},
    };
    // Present only in tests that write it with WriteDeviceFile.
    const std::wstring unreadable = L"ROUNDS\\BROKEN.SCR";
    const std::string unreadableBytes = "the broken file system keeps this";
};

TEST_F(DeviceBackupTest, AFormattingRunSavesTheUsersFilesFirstAndLeavesTheReleaseOnly)
{
    WriteDeviceFile(unreadable, unreadableBytes);
    HoldUnreadableFile();
    // Times are taken before the run, since the format erases the originals.
    std::map<std::wstring, FileTimes> times;
    for (const UserFile& file : userFiles)
        times[file.path] = TimesOf(deviceRoot + file.path);

    StatusCollector status;
    auto manager = NewFormattingManager(status);
    manager->m_bDiscardUnsaved = true;  // the user's yes to erasing the file the device would not give
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(status.WaitForRunEnd());
    ASSERT_EQ(status.Messages().back(), (StatusMessage{UPDATE_STAGE_RUN, UPDATE_STATE_END, UPDATE_RESULT_OK}))
        << manager->ErrorText();
    EXPECT_TRUE(backupBeforeFormat);

    // The backup holds every readable user file with its bytes and times, and lists the unreadable one.
    const std::wstring folder = manager->BackupFolder();
    // rfind with position 0 is a prefix test: the folder must lie under the download folder's
    // Backup folder.
    ASSERT_EQ(folder.rfind(downloadFolder + L"Backup\\", 0), 0u) << folder;
    EXPECT_EQ(NewestBackup(downloadFolder, device.GetDeviceId()), folder);
    std::map<std::wstring, BackupEntry> listed;
    BackupManifestReader manifest(folder);
    for (BackupEntry entry; manifest.Next(entry);)
        listed[entry.relativePath] = entry;
    EXPECT_EQ(manifest.ProblemCount(), 0u);
    EXPECT_EQ(manifest.Header().releasePaths.size(), model.packages.size());
    // Besides the files, the user's folders (so that empty ones come back), but not the release's.
    EXPECT_EQ(listed.size(), userFiles.size() + 1 + 3);
    for (const wchar_t* folderPath : {L"ROUNDS", L"ROUNDS\\2026", L"\u30e1\u30e2"})
        EXPECT_TRUE(listed[folderPath].folder) << folderPath;
    for (const UserFile& file : userFiles) {
        SCOPED_TRACE(testing::PrintToString(file.path));
        ASSERT_EQ(listed.count(file.path), 1u);
        const BackupEntry& entry = listed[file.path];
        EXPECT_EQ(entry.unsavedReason, L"");
        EXPECT_EQ(entry.size, file.bytes.size());
        EXPECT_EQ(entry.md5, Md5HexOf(file.bytes.data(), file.bytes.size()));
        EXPECT_EQ(ReadFileBytes(BackupFilePath(folder, file.path)), file.bytes);
        EXPECT_EQ(TimesOf(BackupFilePath(folder, file.path)), times[file.path]);
        EXPECT_EQ((FileTimes{FileTimeValue(entry.created), FileTimeValue(entry.written)}), times[file.path]);
    }
    // Checks the known value as well, so two runs of zeros cannot pass as equal times.
    EXPECT_EQ(TimesOf(BackupFilePath(folder, userFiles[0].path)).written, 131000000000000000ULL);
    ASSERT_EQ(listed.count(unreadable), 1u);
    EXPECT_NE(listed[unreadable].unsavedReason, L"");
    EXPECT_EQ(listed[unreadable].size, unreadableBytes.size());
    // The unsaved file is listed with its size but has no copy in the backup.
    EXPECT_FALSE(FileExists(BackupFilePath(folder, unreadable)));

    // The backup reported before the format began, and the device holds the release only.
    const auto& messages = status.Messages();
    const auto firstFormat =
        std::find(messages.begin(), messages.end(), StatusMessage{UPDATE_STAGE_FORMAT, UPDATE_STATE_BEGIN, -1});
    // Only messages before the first format begin are counted, and exactly one backup end with 0
    // must be among them.
    EXPECT_EQ(std::count(messages.begin(), firstFormat, StatusMessage{UPDATE_STAGE_BACKUP, UPDATE_STATE_END, 0}), 1);
    // Each user folder is an item of the backup too: ROUNDS, ROUNDS\2026 and the Japanese one.
    EXPECT_EQ(status.Count(UPDATE_STAGE_BACKUP, UPDATE_STATE_END), userFiles.size() + 1 + 3) << Describe(messages);
    EXPECT_EQ(manager->BackupFileCount(), userFiles.size() + 1 + 3);
    // The old lower-case golf copy and every user file are gone; only the two release files
    // remain, in the release's case.
    EXPECT_EQ(DeviceFiles(), (std::set<std::wstring>{L"GOLF\\GCMASTER.DAT", L"SYSTEM\\KX505T.BIN"}));
    EXPECT_EQ(status.Counters().runDone, status.Counters().runTotal);

    // Put back on request: every saved file, never over a file the device holds, the unsaved one
    // reported; the release's paths come from the manifest, the server is not asked.
    WriteDeviceFile(L"MYNOTES.TXT", "written since");
    std::map<std::wstring, RestoreOutcome> outcomes;
    const RestoreTotals totals = RestoreBackups(
        {folder}, deviceRoot, []() -> std::vector<std::wstring> { throw CRuntimeException(L"server asked"); },
        CStopSignal::Never(), [&](const RestoredItem& item) { outcomes[item.relativePath] = item.outcome; });
    EXPECT_EQ(outcomes[L"MYNOTES.TXT"], RestoreOutcome::DiffersKept);
    EXPECT_EQ(outcomes[unreadable], RestoreOutcome::Unsaved);
    // The user's three folders come back too, each counted as restored.
    EXPECT_EQ(totals.Count(RestoreOutcome::Restored), userFiles.size() - 1 + 3);
    EXPECT_EQ(ReadFileBytes(deviceRoot + L"MYNOTES.TXT"), "written since");
    for (const UserFile& file : userFiles) {
        if (file.path == L"MYNOTES.TXT")
            continue;
        SCOPED_TRACE(testing::PrintToString(file.path));
        EXPECT_EQ(outcomes[file.path], RestoreOutcome::Restored);
        EXPECT_EQ(ReadFileBytes(deviceRoot + file.path), file.bytes);
        EXPECT_EQ(TimesOf(deviceRoot + file.path), times[file.path]);
    }
    // Neither root GCMASTER.DAT nor SYSTEM\GCMASTER.DAT from the backup replaced the release's
    // database.
    EXPECT_EQ(ReadFileBytes(deviceRoot + L"GOLF\\GCMASTER.DAT"), SampleBytes(3000, 42));
}

TEST_F(DeviceBackupTest, ARestoreRefusesADamagedCopyAndLeavesNoPartOfIt)
{
    StatusCollector status;
    auto manager = NewFormattingManager(status);
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(status.WaitForRunEnd());
    const std::wstring folder = manager->BackupFolder();
    ASSERT_FALSE(folder.empty());

    // The copy no longer matches the size and MD5 in the manifest.
    WriteFileBytes(BackupFilePath(folder, L"golf\\MYCOURSE.DAT"), "changed on the PC");
    std::map<std::wstring, RestoredItem> items;
    const RestoreTotals totals = RestoreBackups({folder}, deviceRoot, nullptr, CStopSignal::Never(),
                                                [&](const RestoredItem& item) { items[item.relativePath] = item; });

    EXPECT_EQ(items[L"golf\\MYCOURSE.DAT"].outcome, RestoreOutcome::Failed);
    // GOLF is the release's folder on the formatted device, where the user's golf file would come
    // back.
    EXPECT_FALSE(FileExists(deviceRoot + L"GOLF\\MYCOURSE.DAT"));
    // A refused copy must not leave its temporary file in the target folder.
    EXPECT_FALSE(FileExists(deviceRoot + L"GOLF\\" + kRestoreTempName));
    EXPECT_EQ(totals.Count(RestoreOutcome::Restored), userFiles.size() - 1 + 3);  // and the three folders
}

TEST_F(DeviceBackupTest, NoRoomOnThePCForTheBackupFailsWith33000BeforeTheFormat)
{
    struct Case {
        ULONGLONG free;
        bool starts;
    };
    // The two package sizes planted in SetUp.
    const ULONGLONG packageBytes = 2000 + 3000;
    // The boundary is the package bytes plus UserBytes: one byte short must fail, the exact amount
    // must start.
    const Case cases[] = {{packageBytes + UserBytes() - 1, false}, {packageBytes + UserBytes(), true}};
    // Written but not held, so this file is readable and its bytes count toward the needed room.
    WriteDeviceFile(unreadable, unreadableBytes);
    const std::set<std::wstring> before = DeviceFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free);
        auto& drive = platform.drives[downloadFolder.substr(0, 3)];
        // Both free-space values of the download drive are set to the case's amount.
        drive.freeBytes = *(drive.callerFreeBytes = c.free);
        StatusCollector status;
        auto manager = NewFormattingManager(status);
        if (c.starts) {
            ASSERT_TRUE(manager->Start());
            ASSERT_TRUE(status.WaitForRunEnd());
            // The failing case runs first and formats nothing, so a count of one belongs to this
            // run.
            EXPECT_EQ(platform.formatCommandLines.size(), 1u);
            continue;
        }
        try {
            manager->Start();
            ADD_FAILURE() << "Start did not fail";
        } catch (const CAppException& e) {
            EXPECT_EQ(e.GetErrorCode(), 33000);
        }
        EXPECT_TRUE(platform.formatCommandLines.empty());
        // A refused start leaves the device exactly as it was, the unreadable file included.
        EXPECT_EQ(DeviceFiles(), before);
        EXPECT_EQ(ReadFileBytes(deviceRoot + userFiles[0].path), userFiles[0].bytes);
        EXPECT_TRUE(manager->BackupFolder().empty());
    }
}

TEST_F(DeviceBackupTest, ARunThatDoesNotFormatTakesNoBackup)
{
    StatusCollector status;
    // RUN_KEEPS_DEVICE with every package: no format, so no backup stage should run.
    auto manager = CUpdateManager::Create(downloadFolder, &status, &model, &device, RunFormat::RUN_KEEPS_DEVICE);
    manager->m_packages = model.packages;
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(status.WaitForRunEnd());
    EXPECT_TRUE(manager->BackupFolder().empty());
    EXPECT_TRUE(status.OfStage(UPDATE_STAGE_BACKUP).empty());
    EXPECT_FALSE(FileExists(downloadFolder + L"Backup"));
    // The deep round file survives a run that does not format.
    EXPECT_EQ(ReadFileBytes(deviceRoot + userFiles[2].path), userFiles[2].bytes);
}

}  // namespace
