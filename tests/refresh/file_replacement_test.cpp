// Putting downloaded files in place behind backups, in a real folder.
#include "refresh/file_replacement.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "framework/handles.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

class FileReplacementTest : public testing::Test {
protected:
    CSetupFileInfo File(const std::wstring& name) const
    {
        CSetupFileInfo file;
        file.fileName = name;
        file.targetPath = m_folder / name;
        file.downloadPath = file.targetPath + L"_";
        return file;
    }
    TempFolder m_folder{L"tovalo replace "};
    const ReplaceRetries m_quick{5, 10};
};

TEST_F(FileReplacementTest, NewCopyTakesThePlaceOfTheTarget)
{
    struct Case {
        const char* name;
        bool target;
        DWORD attributes;
        bool oldBackup;
    } cases[] = {
        {"plain target", true, FILE_ATTRIBUTE_NORMAL, false},
        {"read-only hidden target", true, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, false},
        {"read-only backup left over", true, FILE_ATTRIBUTE_NORMAL, true},
        {"no target yet", false, FILE_ATTRIBUTE_NORMAL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSetupFileInfo file = File(L"Program File.exe");
        if (c.target) {
            WriteFileBytes(file.targetPath, "old");
            SetFileAttributesW(file.targetPath.c_str(), c.attributes);
        }
        if (c.oldBackup) {
            WriteFileBytes(BackupPathOf(file), "older");
            SetFileAttributesW(BackupPathOf(file).c_str(), FILE_ATTRIBUTE_READONLY);
        }
        WriteFileBytes(file.downloadPath, "new");
        ASSERT_NO_THROW(ReplaceDownloadedFile(file, m_quick));
        EXPECT_EQ(ReadFileBytes(file.targetPath), "new");
        EXPECT_FALSE(FileExists(file.downloadPath));
        EXPECT_FALSE(FileExists(BackupPathOf(file)));
        SetFileAttributesW(file.targetPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(file.targetPath.c_str());
    }
}

TEST_F(FileReplacementTest, CopyThatCannotMoveLeavesTheTargetRestored)
{
    CSetupFileInfo file = File(L"TovaloHub.exe");
    WriteFileBytes(file.targetPath, "old");
    WriteFileBytes(file.downloadPath, "new");
    // Readers and writers may share the copy, but nobody may rename it.
    CHandle held(CreateFileW(file.downloadPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.IsValid());

    DWORD start = GetTickCount();
    DWORD error = 0;
    try {
        ReplaceDownloadedFile(file, {5, 100});
    } catch (const CSystemException& e) {
        error = e.m_dwError;
    }
    DWORD elapsed = GetTickCount() - start;
    EXPECT_NE(error, 0u);
    EXPECT_GE(elapsed, 450u) << "five tries, each after its wait";
    EXPECT_EQ(ReadFileBytes(file.targetPath), "old");
    EXPECT_FALSE(FileExists(BackupPathOf(file)));
    EXPECT_EQ(ReadFileBytes(file.downloadPath), "new");
}

TEST_F(FileReplacementTest, TargetThatCannotBecomeTheBackupStaysUntouched)
{
    CSetupFileInfo file = File(L"TovaloHub.exe");
    WriteFileBytes(file.targetPath, "old");
    WriteFileBytes(file.downloadPath, "new");
    CHandle held(CreateFileW(file.targetPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.IsValid());
    EXPECT_THROW(ReplaceDownloadedFile(file, m_quick), CSystemException);
    held.Close();
    EXPECT_EQ(ReadFileBytes(file.targetPath), "old");
    EXPECT_EQ(ReadFileBytes(file.downloadPath), "new");
}

TEST(IsSamePath, IgnoresLetterCaseOnly)
{
    EXPECT_TRUE(IsSamePath(L"C:\\Program Files\\Tovalo\\TovaloRefresh.exe", L"c:\\program files\\tovalo\\TOVALOREFRESH.EXE"));
    EXPECT_FALSE(IsSamePath(L"C:\\Tovalo\\TovaloRefresh.exe", L"C:\\Tovalo\\TovaloRefresh.exe_"));
    EXPECT_FALSE(IsSamePath(L"C:\\Tovalo\\TovaloRefresh.exe", L"C:\\Tovalo\\res\\TovaloRefresh.exe"));
}

}  // namespace
