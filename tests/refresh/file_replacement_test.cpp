// Putting a run's downloaded files in place, all or nothing, in a real folder.
#include "refresh/file_replacement.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/errors.h"
#include "common/handles.h"
#include "common/utf8.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// The data file gets both attributes; a failed run must restore both.
constexpr DWORD kHiddenReadOnly = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

// Names in the folder as FindFirstFileW lists them, "." and ".." included; empty if the folder
// cannot be listed.
std::vector<std::wstring> FileNamesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

class FileReplacementTest : public testing::Test {
protected:
    // The target path, a pending copy at the target plus "_", and the arrived copy at the target
    // plus "_.part". own marks the running executable, which ReplaceProgramFiles leaves as a
    // pending copy instead of replacing.
    CSetupFileInfo File(const std::wstring& name, bool own = false) const
    {
        CSetupFileInfo file;
        file.fileName = name;
        file.targetPath = m_folder / name;
        file.downloadPath = file.targetPath + L"_";
        file.partialPath = file.targetPath + L"_.part";
        file.isOwnExecutable = own;
        return file;
    }

    // A run of four: two programs and a data file installed (the data file read-only and hidden),
    // one new file, and the running executable, whose copy becomes its pending copy.
    std::vector<CSetupFileInfo> InstallRun()
    {
        // The indices matter to the failure cases: 0 and 3 are installed programs, 1 is the data
        // file, 2 is the new file and 4 is the own executable.
        std::vector<CSetupFileInfo> files = {File(L"TovaloHub.exe"), File(L"Tovalo data.txt"), File(L"new.dll"),
                                             File(L"TovaloSwap.exe"), File(L"TovaloRefresh.exe", true)};
        for (const CSetupFileInfo& file : files) {
            // new.dll gets no installed target, which makes it the new file.
            if (file.fileName != L"new.dll")
                WriteFileBytes(file.targetPath, "old " + ToUtf8(file.fileName));
            WriteFileBytes(file.partialPath, "new " + ToUtf8(file.fileName));
        }
        // The attributes are set after the old bytes are written. Replacement has to overwrite the
        // file despite them, and a failure has to restore them.
        SetFileAttributesW(files[1].targetPath.c_str(), kHiddenReadOnly);
        return files;
    }

    // No name ends like a pending copy or a backup.
    void ExpectNoPendingOrBackup() const
    {
        // Names ending in "_" are pending copies; names ending in ".bak" are backups.
        for (const std::wstring& name : FileNamesIn(m_folder.Path()))
            EXPECT_FALSE(name.ends_with(L"_") || name.ends_with(L".bak")) << ToUtf8(name);
    }

    TempFolder m_folder{L"tovalo replace "};
    // Five tries, 10 ms apart.
    const ReplaceRetries m_quick{5, 10};
};

TEST_F(FileReplacementTest, EveryFileTakesItsPlaceAndTheOwnCopyWaitsAsPendingCopy)
{
    std::vector<CSetupFileInfo> files = InstallRun();
    // A read-only leftover backup must not block the run; afterwards no backup remains.
    WriteFileBytes(files[0].targetPath + L".bak", "older");  // a leftover backup, read-only
    SetFileAttributesW((files[0].targetPath + L".bak").c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_NO_THROW(ReplaceProgramFiles(files, m_quick));
    for (const CSetupFileInfo& file : files) {
        SCOPED_TRACE(ToUtf8(file.fileName));
        EXPECT_FALSE(FileExists(file.partialPath));
        EXPECT_FALSE(FileExists(file.targetPath + L".bak"));
        // The own executable keeps its old bytes in place, and its new bytes wait at downloadPath.
        // Every other file has its new bytes at the target and no pending copy.
        if (file.isOwnExecutable) {
            EXPECT_EQ(ReadFileBytes(file.targetPath), "old TovaloRefresh.exe");
            EXPECT_EQ(ReadFileBytes(file.downloadPath), "new TovaloRefresh.exe");
        } else {
            EXPECT_EQ(ReadFileBytes(file.targetPath), "new " + ToUtf8(file.fileName));
            EXPECT_FALSE(FileExists(file.downloadPath));
        }
    }
}

// A failure at any step, the first, a middle, the last file or the pending copy at the very end,
// leaves every file as it was: old bytes, old attributes, no new file, no pending copy, no backup.
// (The arrived copies that were not put in place are the caller's to delete.)
TEST_F(FileReplacementTest, FailureAnywherePutsEveryFileBack)
{
    struct Case {
        const char* name;
        size_t failing;
        // failing indexes InstallRun's files, so the cases cover the first, a middle, the new, the
        // last and the own file.
        bool holdTarget;  // else the arrived copy is held: it cannot be renamed
    } cases[] = {
        {"first target held", 0, true},
        {"middle copy cannot move", 1, false},
        {"new file's copy cannot move", 2, false},
        {"last target held", 3, true},
        {"the pending copy cannot be made", 4, false},
    };
    for (const Case& c : cases) {
        for (bool checkedCopiesHeld : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (checkedCopiesHeld ? ", copies held since their check" : ""));
            std::vector<CSetupFileInfo> files = InstallRun();
            if (checkedCopiesHeld)
                for (CSetupFileInfo& file : files)
                    file.checkedCopy = std::make_shared<CHandle>(CreateFileW(file.partialPath.c_str(), GENERIC_READ,
                                                                             FILE_SHARE_READ | FILE_SHARE_DELETE,
                                                                             nullptr, OPEN_EXISTING, 0, nullptr));
            const CSetupFileInfo& failing = files[c.failing];
            // The handle does not share delete access, so the held target cannot be replaced and
            // the held arrived copy cannot be renamed. For index 4 that is the move to the pending
            // copy.
            CHandle held(CreateFileW((c.holdTarget ? failing.targetPath : failing.partialPath).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(held.IsValid());
            EXPECT_THROW(ReplaceProgramFiles(files, m_quick), CSystemException);
            // Closed before the folder is read back and cleaned.
            held.Close();
            for (const CSetupFileInfo& file : files) {
                SCOPED_TRACE(ToUtf8(file.fileName));
                if (file.fileName == L"new.dll") {
                    EXPECT_FALSE(FileExists(file.targetPath));
                } else {
                    EXPECT_EQ(ReadFileBytes(file.targetPath), "old " + ToUtf8(file.fileName));
                }
            }
            // Both attributes of the data file are back, not just its bytes.
            EXPECT_EQ(GetFileAttributesW(files[1].targetPath.c_str()) & kHiddenReadOnly, kHiddenReadOnly);
            ExpectNoPendingOrBackup();
            // Read-only is cleared first so the delete succeeds, and the next round starts from an
            // empty folder.
            for (CSetupFileInfo& file : files) {
                file.checkedCopy.reset();
                SetFileAttributesW(file.targetPath.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(file.targetPath.c_str());
                DeleteFileW(file.partialPath.c_str());
            }
        }
    }
}

TEST_F(FileReplacementTest, CopyThatCannotMoveIsTriedFiveTimes)
{
    std::vector<CSetupFileInfo> files = {File(L"TovaloHub.exe")};
    WriteFileBytes(files[0].targetPath, "old");
    WriteFileBytes(files[0].partialPath, "new");
    CHandle held(CreateFileW(files[0].partialPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.IsValid());
    // With a 100 ms wait, five tries take about 500 ms. The 450 ms bound leaves room for the
    // coarse resolution of GetTickCount.
    DWORD start = GetTickCount();
    DWORD error = 0;
    try {
        ReplaceProgramFiles(files, {5, 100});
    } catch (const CSystemException& e) {
        // A nonzero system error code shows the failure came from the exhausted retries.
        error = e.m_dwError;
    }
    EXPECT_NE(error, 0u);
    EXPECT_GE(GetTickCount() - start, 450u) << "five tries, each after its wait";
    EXPECT_EQ(ReadFileBytes(files[0].targetPath), "old");
    EXPECT_FALSE(FileExists(files[0].targetPath + L".bak"));
}

// Paths match regardless of letter case, but a trailing "_" or an extra folder makes them differ,
// so neither a prefix nor a file name alone counts as the same path.
TEST(IsSamePath, IgnoresLetterCaseOnly)
{
    EXPECT_TRUE(
        IsSamePath(L"C:\\Program Files\\Tovalo\\TovaloRefresh.exe", L"c:\\program files\\tovalo\\TOVALOREFRESH.EXE"));
    EXPECT_FALSE(IsSamePath(L"C:\\Tovalo\\TovaloRefresh.exe", L"C:\\Tovalo\\TovaloRefresh.exe_"));
    EXPECT_FALSE(IsSamePath(L"C:\\Tovalo\\TovaloRefresh.exe", L"C:\\Tovalo\\res\\TovaloRefresh.exe"));
}

}  // namespace
