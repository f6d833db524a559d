// Restoring backups onto a device folder: each backup is made here directly (its files and its
// manifest), so each case shows the one thing it is about.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "common/handles.h"
#include "common/md5.h"
#include "engine/backup_catalog.h"
#include "engine/backup_manifest.h"
#include "engine/backup_restore.h"
#include "engine/device_backup.h"
#include "tests/support/test_support.h"

using testing_support::FileExists;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

namespace {

// The hex digest of the bytes as a narrow string, ready to splice into manifest text written by
// hand.
std::string Md5Of(const std::string& bytes)
{
    const std::wstring hex = Md5HexOf(bytes.data(), bytes.size());
    return std::string(hex.begin(), hex.end());
}

// Creates each parent folder of path one prefix at a time and leaves the last component for the
// caller. The search starts at index 3 so a drive root such as "C:\\" is never passed:
// "C:\\a\\b\\f.txt" creates "C:\\a", then "C:\\a\\b". Failures, including folders that already
// exist, are ignored.
void MakeParents(const std::wstring& path)
{
    for (size_t slash = path.find(L'\\', 3); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1))
        CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
}

// Gives each test a fresh temporary folder with device and backups subfolders. The helpers build
// backups and device files there, and Restore records every item that RestoreBackups reports.
class BackupRestoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device root must exist before a restore, and the backups folder before MakeBackup
        // creates subfolders inside it.
        CreateDirectoryW(deviceRoot.c_str(), nullptr);
        CreateDirectoryW(backups.c_str(), nullptr);
    }

    // A backup folder holding these files (path -> bytes) with a manifest of the new form.
    std::wstring MakeBackup(const std::wstring& name, const std::map<std::wstring, std::string>& files,
                            const std::vector<std::wstring>& release = {L"SYSTEM/KX505T.BIN"})
    {
        const std::wstring folder = backups + name;
        CreateDirectoryW(folder.c_str(), nullptr);
        BackupManifestHeader header;
        header.deviceIdentity = L"USBSTOR\\Disk&Ven_KX505T&Prod_GPS";
        header.volumeSerial = 0x1234;
        header.releasePaths = release;
        std::vector<BackupEntry> entries;
        // Entries follow the map's key order. Each file is saved where BackupFilePath puts it, so
        // the size and digest in the manifest match the bytes on disk.
        for (const auto& [path, bytes] : files) {
            SaveFile(folder, path, bytes);
            BackupEntry entry;
            entry.relativePath = path;
            entry.size = bytes.size();
            entry.md5 = Md5HexOf(bytes.data(), bytes.size());
            entries.push_back(entry);
        }
        WriteBackupManifest(folder, header, entries);
        return folder;
    }

    void SaveFile(const std::wstring& folder, const std::wstring& path, const std::string& bytes)
    {
        // Goes through BackupFilePath rather than joining the strings, so files saved here sit
        // where the restore looks for them.
        const std::wstring target = BackupFilePath(folder, path);
        MakeParents(target);
        WriteFileBytes(target, bytes);
    }

    void WriteDeviceFile(const std::wstring& path, const std::string& bytes)
    {
        MakeParents(deviceRoot + path);
        WriteFileBytes(deviceRoot + path, bytes);
    }

    struct Result {
        RestoreTotals totals;
        std::map<std::wstring, RestoredItem> items;  // by path; manifest lines as "#N"
    };

    Result Restore(const std::vector<std::wstring>& folders, const ReleasePathsSource& source = nullptr,
                   const CStopSignal& stop = CStopSignal::Never(),
                   const std::function<void(const RestoredItem&)>& also = nullptr)
    {
        Result result;
        result.totals = RestoreBackups(folders, deviceRoot, source, stop, [&](const RestoredItem& item) {
            // Items from unreadable lines have no path, so they are keyed by line number, as in
            // "#20"; the check below fails if any key is reported twice.
            const std::wstring key =
                item.relativePath.empty() ? L"#" + std::to_wstring(item.manifestLine) : item.relativePath;
            EXPECT_EQ(result.items.count(key), 0u) << "told twice: " << testing::PrintToString(key);
            result.items[key] = item;
            // The hook runs after the item is recorded, which lets a test act during the restore,
            // for example by requesting a stop.
            if (also)
                also(item);
        });
        return result;
    }

    TempFolder temp;
    // Both paths end in a backslash so that relative paths can be appended directly.
    const std::wstring deviceRoot = temp.Path() + L"\\device\\";
    const std::wstring backups = temp.Path() + L"\\backups\\";
};

// A manifest as Notepad saves it, with one entry per fault a restore must survive.
TEST_F(BackupRestoreTest, EachBadEntryIsSkippedWithItsReasonAndTheRestRestored)
{
    const std::wstring folder = backups + L"20261217T100000Z";
    const std::string bytes = "the user's bytes";
    const std::string md5 = Md5Of(bytes);
    struct Case {
        const wchar_t* path;  // as the entry names it ("" for an unreadable line)
        std::string field;    // the path field as written in the manifest
        RestoreOutcome outcome;
        const wchar_t* reasonPart;
    };
    // Only the row expected to be restored has its bytes saved in the backup; every other row must
    // be skipped on its path alone.
    const Case cases[] = {
        {L"NOTES.TXT", "NOTES.TXT", RestoreOutcome::Restored, L""},
        // A tab in a name is read exactly, and Windows cannot create it: that entry alone is skipped.
        {L"A\tB.TXT", "A%09B.TXT", RestoreOutcome::Skipped, L"Windows does not allow"},
        {L"BLOCKED\\X.TXT", "BLOCKED\\X.TXT", RestoreOutcome::Skipped, L"is a file on the device"},
        {L"DATA\\COURSE3.IDX\\mine.txt", "DATA\\COURSE3.IDX\\mine.txt", RestoreOutcome::Skipped,
         L"is a file of the release"},
        {L"MAP", "MAP", RestoreOutcome::Skipped, L"release needs a folder"},
        {L"system\\kx505t.bin. ", "system\\kx505t.bin. ", RestoreOutcome::Skipped, L"ends in a dot or blank"},
        {L"notes.txt.", "notes.txt.", RestoreOutcome::Skipped, L"ends in a dot or blank"},
        {L"notes.txt ", "notes.txt ", RestoreOutcome::Skipped, L"ends in a dot or blank"},
        {L"COM1", "COM1", RestoreOutcome::Skipped, L"DOS device"},
        {L"ROUNDS\\nul.txt", "ROUNDS\\nul.txt", RestoreOutcome::Skipped, L"DOS device"},
        {L"CONOUT$", "CONOUT$", RestoreOutcome::Skipped, L"DOS device"},
        {L"..\\OUTSIDE.TXT", "..\\OUTSIDE.TXT", RestoreOutcome::Skipped, L"leaves"},
        {L"Notes2.txt", "Notes2.txt", RestoreOutcome::Skipped, L"another spelling: NOTES2.TXT"},
    };
    // A hand-written manifest with BOM and CR LF, a volume line and three release paths.
    // DATA/COURSE3.IDX is a release file, so a path beneath it is refused. MAP/AREA.MAP makes MAP
    // a folder the release needs, so a file named MAP is refused.
    std::string text = "\xEF\xBB\xBF# Tovalo backup manifest 2\r\nunit\tX\r\nvolume\t00001234\r\n";
    text += "release\tDATA/COURSE3.IDX\r\nrelease\tMAP/AREA.MAP\r\nrelease\tSYSTEM/KX505T.BIN\r\n";
    for (const Case& c : cases) {
        text += "file\t" + std::to_string(bytes.size()) + "\t" + md5 + "\t1\t2\t00000020\t" + c.field + "\t\r\n";
        if (c.outcome == RestoreOutcome::Restored)
            SaveFile(folder, c.path, bytes);
    }
    // The six header lines and the cases come first, so with 13 cases the first bad line is 7 + 13
    // = 20.
    const size_t firstBadLine = 7 + std::size(cases);
    text += "this line is not an entry\r\n";
    // A size beyond 64 bits makes this the second unreadable line; LAST.TXT after it shows that
    // reading goes on past both.
    text += "file\t99999999999999999999\t" + md5 + "\t1\t2\t0\tBIG.DAT\t\r\n";
    text += "file\t" + std::to_string(bytes.size()) + "\t" + md5 + "\t1\t2\t0\tLAST.TXT\t\r\n";
    SaveFile(folder, L"LAST.TXT", bytes);
    WriteFileBytes(BackupManifestPath(folder), text);
    // BLOCKED is a file where BLOCKED\\X.TXT needs a folder. NOTES2.TXT makes Notes2.txt a second
    // spelling of a name the device already holds.
    WriteDeviceFile(L"BLOCKED", "a file where the entry needs a folder");
    WriteDeviceFile(L"NOTES2.TXT", "the device's own spelling");

    const Result result = Restore({folder});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
        // Every case must be reported exactly once, under its own path.
        ASSERT_EQ(result.items.count(c.path), 1u);
        const RestoredItem& item = result.items.at(c.path);
        EXPECT_EQ(item.outcome, c.outcome) << testing::PrintToString(item.reason);
        EXPECT_NE(item.reason.find(c.reasonPart), std::wstring::npos) << testing::PrintToString(item.reason);
        EXPECT_EQ(item.backup, folder);
    }
    EXPECT_EQ(ReadFileBytes(deviceRoot + L"NOTES.TXT"), bytes);
    EXPECT_EQ(ReadFileBytes(deviceRoot + L"LAST.TXT"), bytes);
    // The device's file under the other spelling is left untouched.
    EXPECT_EQ(ReadFileBytes(deviceRoot + L"NOTES2.TXT"), "the device's own spelling");
    // Nothing else was written: no release path, no device name, no name Windows cannot open.
    std::set<std::wstring> onDevice;
    WIN32_FIND_DATAW found{};
    // Lists only the top level of the device root; "." and ".." are part of the expected set.
    HANDLE search = FindFirstFileW((deviceRoot + L"*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do
        onDevice.insert(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    EXPECT_EQ(onDevice, (std::set<std::wstring>{L".", L"..", L"NOTES.TXT", L"LAST.TXT", L"BLOCKED", L"NOTES2.TXT"}));
    // The "..\\" entry must not have reached the temporary folder above the device root.
    EXPECT_FALSE(FileExists(temp.Path() + L"\\OUTSIDE.TXT"));
    // The two bad lines, by number.
    for (size_t line : {firstBadLine, firstBadLine + 1}) {
        const std::wstring key = L"#" + std::to_wstring(line);
        ASSERT_EQ(result.items.count(key), 1u) << line;
        EXPECT_EQ(result.items.at(key).outcome, RestoreOutcome::Skipped);
    }
    EXPECT_EQ(result.totals.Count(RestoreOutcome::Restored), 2u);
    // Twelve of the thirteen cases plus the two bad lines are skipped, giving 14; NOTES.TXT and
    // LAST.TXT are the two restored.
    EXPECT_EQ(result.totals.Count(RestoreOutcome::Skipped), std::size(cases) - 1 + 2);
}

TEST_F(BackupRestoreTest, AFileTheDeviceHoldsIsAlreadyThereOrKeptNeverOverwritten)
{
    const std::wstring folder = backups + L"20261217T100000Z";
    // SAME.TXT matches on the device and OTHER.TXT differs; the restore must overwrite neither.
    MakeBackup(L"20261217T100000Z", {{L"SAME.TXT", "same bytes"}, {L"OTHER.TXT", "saved bytes"}});
    WriteDeviceFile(L"SAME.TXT", "same bytes");
    WriteDeviceFile(L"OTHER.TXT", "newer bytes on the device");
    const Result result = Restore({folder});
    EXPECT_EQ(result.items.at(L"SAME.TXT").outcome, RestoreOutcome::AlreadyThere);
    // A differing device file wins over the backup: it is reported as kept and its bytes stay as
    // they were.
    EXPECT_EQ(result.items.at(L"OTHER.TXT").outcome, RestoreOutcome::DiffersKept);
    EXPECT_EQ(ReadFileBytes(deviceRoot + L"OTHER.TXT"), "newer bytes on the device");
}

// A restore killed mid-copy leaves its temporary copy, never a short file under the real name:
// the next restore removes the leftover and puts the file whole.
TEST_F(BackupRestoreTest, ARestoreCutOffMidCopyIsWholeWhenRunAgain)
{
    // 3 MiB of a single repeated byte, so any prefix is distinguishable from the whole only by
    // length.
    const std::string big(3 << 20, 'x');
    const std::wstring folder = MakeBackup(L"20261217T100000Z", {{L"ROUNDS\\BIG.SCR", big}, {L"SMALL.TXT", "s"}});
    // What a killed restore leaves: the first part of the copy under the temporary name.
    WriteDeviceFile(std::wstring(L"ROUNDS\\") + kRestoreTempName, big.substr(0, 1000));

    // A stop during the copy of the big file: nothing under its name, the temporary copy gone.
    CStopSignal stop;
    // The hook requests a stop as soon as the first item is reported. The order of the two files
    // is not fixed here, so bigFirst records which one came first.
    const Result stopped = Restore({folder}, nullptr, stop, [&](const RestoredItem&) { stop.Request(); });
    EXPECT_TRUE(stopped.totals.stopped);
    // The leftover temporary copy is removed and counted even on a run that is stopped.
    EXPECT_EQ(stopped.totals.leftoversRemoved, 1u);
    EXPECT_EQ(stopped.items.size(), 1u) << "the restore stops after the first file it told";
    const bool bigFirst = stopped.items.count(L"ROUNDS\\BIG.SCR") != 0;
    // BIG.SCR must exist exactly when it was the item reported before the stop.
    EXPECT_EQ(FileExists(deviceRoot + L"ROUNDS\\BIG.SCR"), bigFirst);
    EXPECT_FALSE(FileExists(deviceRoot + L"ROUNDS\\" + kRestoreTempName));
    EXPECT_FALSE(FileExists(deviceRoot + kRestoreTempName));

    // A stop inside the copy itself (requested before the copy's first chunk).
    CStopSignal early;
    // The stop is requested before the run starts, and the restore must still report itself
    // stopped.
    early.Request();
    const Result none = Restore({folder}, nullptr, early);
    EXPECT_TRUE(none.totals.stopped);

    // A full run afterwards must put both files in place whole and leave no temporary copy.
    const Result again = Restore({folder});
    EXPECT_FALSE(again.totals.stopped);
    EXPECT_EQ(ReadFileBytes(deviceRoot + L"ROUNDS\\BIG.SCR"), big);
    EXPECT_EQ(ReadFileBytes(deviceRoot + L"SMALL.TXT"), "s");
    EXPECT_FALSE(FileExists(deviceRoot + L"ROUNDS\\" + kRestoreTempName));
}

TEST_F(BackupRestoreTest, TwoBackupsRestoreTogetherEachPathFromTheNewest)
{
    const std::wstring older =
        MakeBackup(L"20261215-165439", {{L"FIRST.TXT", "only in the first"}, {L"BOTH.TXT", "old"}});
    const std::wstring newer = MakeBackup(L"20261216T080000Z", {{L"both.txt", "new"}, {L"SECOND.TXT", "second"}});
    // Folders are passed newest first. BOTH.TXT and both.txt are the same Windows path, so only
    // the newer copy is restored and it is reported under the newer spelling. FIRST.TXT comes from
    // the older backup.
    const Result result = Restore({newer, older});
    EXPECT_EQ(ReadFileBytes(deviceRoot + L"FIRST.TXT"), "only in the first");
    EXPECT_EQ(ReadFileBytes(deviceRoot + L"BOTH.TXT"), "new");
    EXPECT_EQ(ReadFileBytes(deviceRoot + L"SECOND.TXT"), "second");
    EXPECT_EQ(result.items.at(L"FIRST.TXT").backup, older);
    EXPECT_EQ(result.items.at(L"both.txt").backup, newer);
    EXPECT_EQ(result.items.count(L"BOTH.TXT"), 0u) << "the older copy is passed over";
    EXPECT_EQ(result.totals.Count(RestoreOutcome::Restored), 3u);
}

// The release's paths come from the manifests; the server only for a manifest of the earlier form.
TEST_F(BackupRestoreTest, RestoreNeedsTheServerOnlyForManifestsWithoutTheRelease)
{
    // MakeBackup records its default release path, so the server is never asked and the SYSTEM
    // file is skipped as a release path.
    const std::wstring folder = MakeBackup(L"20261217T100000Z", {{L"NOTES.TXT", "n"}, {L"SYSTEM\\KX505T.BIN", "x"}});
    int asked = 0;
    // Counts its calls and always throws, as a server that cannot be reached would.
    const ReleasePathsSource unreachable = [&asked]() -> std::vector<std::wstring> {
        ++asked;
        throw CRuntimeException(L"the update server cannot be reached");
    };
    const Result result = Restore({folder}, unreachable);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(result.items.at(L"NOTES.TXT").outcome, RestoreOutcome::Restored);
    EXPECT_EQ(result.items.at(L"SYSTEM\\KX505T.BIN").outcome, RestoreOutcome::Skipped);

    // A backup of the earlier form alone: without the server nothing is written blind.
    const std::wstring legacy = backups + L"20261201-100000";
    SaveFile(legacy, L"OLD.TXT", "o");
    // An earlier-form manifest with no header, so it records no release.
    WriteFileBytes(BackupManifestPath(legacy), "ok\t1\t" + Md5Of("o") + "\t1\t2\tOLD.TXT\n");
    // With no release from either the manifest or the server, the restore throws before writing
    // anything.
    EXPECT_THROW(Restore({legacy}, unreachable), CRuntimeException);
    EXPECT_FALSE(FileExists(deviceRoot + L"OLD.TXT"));
    // Beside a newer backup, the release it recorded stands in for the server's.
    const Result both = Restore({folder, legacy}, unreachable);
    EXPECT_EQ(both.items.at(L"OLD.TXT").outcome, RestoreOutcome::Restored);
    // With the server, the earlier form restores against the release it gives.
    std::filesystem::remove(std::filesystem::path(deviceRoot + L"OLD.TXT"));
    // This server's release lists OLD.TXT itself, so the earlier-form entry is skipped as a
    // release path.
    const Result served = Restore({legacy}, [] { return std::vector<std::wstring>{L"OLD.TXT"}; });
    EXPECT_EQ(served.items.at(L"OLD.TXT").outcome, RestoreOutcome::Skipped);
}

TEST_F(BackupRestoreTest, EmptyFoldersAndAttributesComeBack)
{
    const std::wstring folder = backups + L"20261217T100000Z";
    CreateDirectoryW(folder.c_str(), nullptr);
    SaveFile(folder, L"HIDDEN.TXT", "h");
    BackupManifestHeader header;
    // Only the volume serial is set; the folder entry has no file in the backup, only its manifest
    // line.
    header.volumeSerial = 1;
    std::vector<BackupEntry> entries(2);
    entries[0].relativePath = L"EMPTY\\INNER";
    entries[0].folder = true;
    entries[0].attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN;
    entries[1].relativePath = L"HIDDEN.TXT";
    entries[1].size = 1;
    entries[1].md5 = Md5HexOf("h", 1);
    entries[1].attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    WriteBackupManifest(folder, header, entries);

    const Result result = Restore({folder});
    EXPECT_EQ(result.totals.Count(RestoreOutcome::Restored), 2u);
    const DWORD inner = GetFileAttributesW((deviceRoot + L"EMPTY\\INNER").c_str());
    ASSERT_NE(inner, INVALID_FILE_ATTRIBUTES);
    // Masked so that other attribute bits the file system sets do not matter.
    EXPECT_EQ(inner & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN),
              FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    const DWORD file = GetFileAttributesW((deviceRoot + L"HIDDEN.TXT").c_str());
    EXPECT_EQ(file & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
              FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    // Clearing the attributes does not make the file differ: the second run finds both entries
    // already there.
    SetFileAttributesW((deviceRoot + L"HIDDEN.TXT").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Restore({folder}).totals.Count(RestoreOutcome::AlreadyThere), 2u);
}

TEST(BackupCatalogTest, FolderNamesOfBothFormsOrderByTheMomentTheyName)
{
    // Local names are read in the PC's zone; UTC names as they are. Each row is later than the last.
    const std::vector<std::wstring> ordered = {L"20261215T120000Z", L"20261215T120000Z-2", L"20261215T120000Z-10",
                                               L"20261215T120001Z", L"20261216T000000Z"};
    // Suffixes compare as numbers, so "-10" comes after "-2" although it sorts before it as text.
    for (size_t i = 1; i < ordered.size(); ++i)
        EXPECT_LT(BackupFolderTime(ordered[i - 1]), BackupFolderTime(ordered[i])) << testing::PrintToString(ordered[i]);
    EXPECT_NE(BackupFolderTime(L"20261215-165439"), 0u);
    EXPECT_LT(BackupFolderTime(L"20261215-165439-9"), BackupFolderTime(L"20261215-165439-10"));
    // Malformed names answer 0: a plain word, a seven-digit date, a wrong separator and month 13.
    for (const wchar_t* name : {L"notes", L"2026121-165439", L"20261215X165439Z", L"20261315T120000Z"})
        EXPECT_EQ(BackupFolderTime(name), 0u) << testing::PrintToString(std::wstring(name));
}

TEST(BackupCatalogTest, OnlyTheUnitsBackupsAreTakenAndUnitsThatCannotBeToldApartAskForAName)
{
    // Builds a complete summary keyed to a volume serial; a nonzero afterFormat marks it as
    // formatted and gives the serial the volume had after the format.
    auto keyed = [](const wchar_t* folder, DWORD serial, DWORD afterFormat) {
        BackupSummary b;
        b.folder = folder;
        b.complete = b.keyed = true;
        b.volumeSerial = serial;
        b.formatted = afterFormat != 0;
        b.serialAfterFormat = afterFormat;
        return b;
    };
    // An earlier-form backup, complete but tied to no serial.
    BackupSummary legacy;
    legacy.folder = L"legacy";
    legacy.complete = true;
    // Carries the present serial of the first case but is incomplete, and is left out there.
    BackupSummary partial = keyed(L"partial", 0xC, 0);
    partial.complete = false;
    struct Case {
        const char* what;
        std::vector<BackupSummary> all;  // oldest first
        DWORD serial;
        std::vector<std::wstring> taken;  // newest first
        bool undecided;
    };
    // First case traced: the present serial is C. b was formatted to C, so it is taken. b's own
    // serial B is what a was formatted to, so a follows. partial matches C but is incomplete.
    // Results come newest first.
    const Case cases[] = {
        {"two formats of one unit chain to its present serial",
         {keyed(L"a", 0xA, 0xB), keyed(L"b", 0xB, 0xC), partial},
         0xC,
         {L"b", L"a"},
         false},
        {"another unit's backup is left out", {keyed(L"a", 0xA, 0xB), keyed(L"x", 0x7, 0x8)}, 0xB, {L"a"}, false},
        {"no backup known as this unit's while another's exists", {keyed(L"x", 0x7, 0x8)}, 0xC, {}, true},
        {"earlier backups without a serial, no other unit", {legacy}, 0xC, {L"legacy"}, false},
        {"earlier backups beside this unit's", {legacy, keyed(L"a", 0xA, 0xB)}, 0xB, {L"a", L"legacy"}, false},
        {"earlier backups beside another unit's",
         {legacy, keyed(L"a", 0xA, 0xB), keyed(L"x", 0x7, 0x8)},
         0xB,
         {L"a"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // undecided is set only in the third case, where no backup leads to the serial while
        // another unit's backup exists.
        const UnitBackups unit = SelectUnitBackups(c.all, true, c.serial);
        std::vector<std::wstring> taken;
        for (const BackupSummary& b : unit.taken)
            taken.push_back(b.folder);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(unit.undecided, c.undecided);
    }
}

}  // namespace
