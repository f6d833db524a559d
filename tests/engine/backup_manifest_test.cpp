// The backup manifest: written whole with escaped names, read back exactly line by line; a bad
// line is skipped with its line number and reason, the earlier form and Notepad's BOM and CRLF read.
#include <gtest/gtest.h>

#include "engine/backup_manifest.h"
#include "tests/support/test_support.h"

using testing_support::FileExists;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

namespace {

// 32 hex digits in mixed case; the good lines below use it as their digest, so the reader must
// accept both cases.
const std::string kMd5 = "0123456789abcdef0123456789ABCDEF";

// Everything one pass of the reader yields: the entries, the skipped-line problems, the header,
// and whether the manifest records the release.
struct ReadResult {
    std::vector<BackupEntry> entries;
    std::vector<ManifestProblem> problems;
    BackupManifestHeader header;
    bool recordsRelease = false;
};

// Drains the reader with Next until it returns false. Problems, header and release flag are only
// taken after that, once every line has been seen.
ReadResult ReadAll(const std::wstring& folder)
{
    BackupManifestReader reader(folder);
    ReadResult result;
    for (BackupEntry entry; reader.Next(entry);)
        result.entries.push_back(entry);
    result.problems = reader.Problems();
    result.header = reader.Header();
    result.recordsRelease = reader.RecordsRelease();
    return result;
}

TEST(BackupManifestTest, EveryNameAndFieldReadsBackExactly)
{
    TempFolder folder;
    BackupManifestHeader header;
    // A tab and a percent sign in the identity check that header fields are escaped as well as
    // names.
    header.deviceIdentity = L"USBSTOR\\Disk&Ven_KX505T&Prod_GPS\t%";
    header.volumeSerial = 0xA1B2C3D4;
    header.takenUtc = L"2026-12-17T15:21:24Z";
    header.releasePaths = {L"SYSTEM/KX505T.BIN", L"GOLF/GCMASTER.DAT"};
    std::vector<BackupEntry> entries(6);
    entries[0].relativePath = L"A\tB\r\nC%41.TXT";  // a tab, a line break and a percent in a name
    entries[0].md5 = std::wstring(kMd5.begin(), kMd5.end());
    // The largest 64-bit size and all-ones creation time put the numeric fields at their upper
    // limits.
    entries[0].size = ~0ULL;
    entries[0].created = {0xFFFFFFFF, 0xFFFFFFFF};
    entries[0].written = {123, 456};
    entries[0].attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // Non-Latin text and a surrogate pair outside the BMP must survive the file's encoding.
    entries[1].relativePath = L"\u30e1\u30e2\\\U0001F600 \\x.dat";  // Japanese and a pair outside the BMP
    entries[1].md5 = entries[0].md5;
    // Unpaired surrogates can occur in FAT names but are not valid UTF-16, so the writer must keep
    // them as they are instead of replacing them.
    entries[2].relativePath = std::wstring(L"LONE") + wchar_t(0xD800) + L"X" + wchar_t(0xDC01);  // FAT keeps these
    entries[2].unsavedReason = L"it could not be read:\tERROR 5";
    entries[3].relativePath = L"EMPTY\\FOLDER";
    entries[3].folder = true;
    entries[3].attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN;
    // A trailing backslash in a path must be kept as written.
    entries[4].relativePath = L"ROUNDS\\";
    entries[4].unsavedReason = L"the folder could not be listed";
    entries[5].relativePath = L"100%.txt";
    entries[5].md5 = entries[0].md5;
    WriteBackupManifest(folder.Path(), header, entries);
    // No .partial file may remain once the write has returned.
    EXPECT_FALSE(FileExists(BackupManifestPath(folder.Path()) + L".partial"));

    const ReadResult read = ReadAll(folder.Path());
    EXPECT_TRUE(read.problems.empty()) << testing::PrintToString(read.problems.front().reason);
    EXPECT_TRUE(read.recordsRelease);
    EXPECT_EQ(read.header.deviceIdentity, header.deviceIdentity);
    EXPECT_EQ(read.header.volumeSerial, header.volumeSerial);
    EXPECT_EQ(read.header.takenUtc, header.takenUtc);
    EXPECT_EQ(read.header.releasePaths, header.releasePaths);
    ASSERT_EQ(read.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const BackupEntry& a = entries[i];
        const BackupEntry& b = read.entries[i];
        EXPECT_EQ(a.relativePath, b.relativePath);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.md5, b.md5);
        EXPECT_EQ(CompareFileTime(&a.created, &b.created), 0);
        EXPECT_EQ(CompareFileTime(&a.written, &b.written), 0);
        EXPECT_EQ(a.attributes, b.attributes);
        EXPECT_EQ(a.folder, b.folder);
        EXPECT_EQ(a.unsavedReason, b.unsavedReason);
    }
    // One entry a line, whatever its name holds.
    const std::string text = ReadFileBytes(BackupManifestPath(folder.Path()));
    // Thirteen line feeds in all, six of them for the entries and two for the release paths, so
    // the CR LF inside entry 0's name must have been escaped.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 3 + 2 + 6);
}

TEST(BackupManifestTest, ABadLineSkipsOneEntryWithItsLineAndReason)
{
    // A valid entry line that lacks only its name and the closing tab: kind, size 5, digest,
    // creation and write times, and attributes as eight hex digits.
    const std::string good = "file\t5\t" + kMd5 + "\t1\t2\t00000020\t";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::wstring> paths;  // the entries read
        std::vector<ULONGLONG> badLines;
    };
    const Case cases[] = {
        {"BOM and CRLF (saved from Notepad)",
         "\xEF\xBB\xBF# Tovalo backup manifest 2\r\nunit\tX\r\n" + good + "A.TXT\t\r\n" + good + "B.TXT\t\r\n",
         {L"A.TXT", L"B.TXT"},
         {}},
        {"one bad line among good ones",
         "# Tovalo backup manifest 2\n" + good + "A.TXT\t\nnonsense\n" + good + "B.TXT\t\n",
         {L"A.TXT", L"B.TXT"},
         {3}},
        {"a 20-digit number beyond 64 bits",
         "# Tovalo backup manifest 2\nfile\t99999999999999999999\t" + kMd5 + "\t1\t2\t0\tBIG\t\n" + good + "B.TXT\t\n",
         {L"B.TXT"},
         {2}},
        {"the largest 20-digit number",
         "# Tovalo backup manifest 2\nfile\t18446744073709551615\t" + kMd5 + "\t1\t2\t0\tBIG\t\n",
         {L"BIG"},
         {}},
        {"a raw tab in a name, a bad escape, a bad digest",
         "# Tovalo backup manifest 2\n" + good + "A\tB.TXT\t\n" + good +
             "C%ZZ.TXT\t\nfile\t5\tnot-a-digest\t1\t2\t0\tD\t\n" + good + "E%09F.TXT\t\n",
         {L"E\tF.TXT"},
         {2, 3, 4}},
        {"the earlier form, its names raw",
         "# Tovalo backup: state, size, MD5, creation time, last write time (UTC, 100 ns since 1601), path\n"
         "ok\t5\t" +
             kMd5 + "\t1\t2\t100%.txt\nunreadable\t7\t\t1\t2\tROUNDS\\BROKEN.SCR\nok\t-1\t\t1\t2\tX\n",
         {L"100%.txt", L"ROUNDS\\BROKEN.SCR"},
         {4}},
        {"the earlier form from Notepad",
         "\xEF\xBB\xBFok\t5\t" + kMd5 + "\t1\t2\tA.TXT\r\nok\t99999999999999999999\t" + kMd5 + "\t1\t2\tB\r\n",
         {L"A.TXT"},
         {2}},
    };
    // Each case gets its own folder, so one manifest cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        WriteFileBytes(BackupManifestPath(folder.Path()), c.text);
        const ReadResult read = ReadAll(folder.Path());
        std::vector<std::wstring> paths;
        for (const BackupEntry& entry : read.entries)
            paths.push_back(entry.relativePath);
        EXPECT_EQ(paths, c.paths);
        std::vector<ULONGLONG> lines;
        for (const ManifestProblem& problem : read.problems) {
            lines.push_back(problem.line);
            // Every problem must carry a reason as well as its line number.
            EXPECT_FALSE(problem.reason.empty());
        }
        EXPECT_EQ(lines, c.badLines);
    }
}

TEST(BackupManifestTest, TheEarlierFormRecordsNoReleaseAndAMissingManifestIsAnError)
{
    TempFolder folder;
    // A folder without a manifest makes the reader's constructor throw.
    EXPECT_THROW(BackupManifestReader{folder.Path()}, CRuntimeException);
    WriteFileBytes(BackupManifestPath(folder.Path()), "ok\t5\t" + kMd5 + "\t1\t2\tA.TXT\n");
    // A manifest without the version line is read as the earlier form, which records no release.
    EXPECT_FALSE(ReadAll(folder.Path()).recordsRelease);
    WriteFileBytes(BackupManifestPath(folder.Path()), "# Tovalo backup manifest 2\nunit\tX\n");
    // The new form counts as recording the release even with no release lines and no entries.
    EXPECT_TRUE(ReadAll(folder.Path()).recordsRelease);
}

TEST(BackupManifestTest, TheSerialAfterAFormatIsRecordedBesideTheManifest)
{
    TempFolder folder;
    DWORD serial = 0;
    // Before anything has been recorded, the lookup answers false and leaves serial alone.
    EXPECT_FALSE(SerialAfterFormat(folder.Path(), serial));
    // Recorded in the backup folder and read back by SerialAfterFormat from there.
    RecordSerialAfterFormat(folder.Path(), 0x0BADF00D);
    ASSERT_TRUE(SerialAfterFormat(folder.Path(), serial));
    EXPECT_EQ(serial, 0x0BADF00Du);
}

}  // namespace
