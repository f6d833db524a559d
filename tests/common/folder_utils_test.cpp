/*
 * Tests the folder helpers on temporary folders. CreateFolderTree must build every missing level
 * and fail with one text when a file is in the way. DeleteFolderTree and DeletePath must remove
 * trees and pattern matches, including read-only files inside a removed tree, and must remove
 * links without following them. GetFileLength must measure readable files and give 0 for missing
 * paths and folders.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

bool IsFolder(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A read-only file for the deletion tests. A test that leaves one in place sets it back to normal
// at the end.
void WriteReadOnlyFile(const std::wstring& path)
{
    WriteFileBytes(path, "locked");
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
}

// Returns the message of a CRuntimeException, or a marker when nothing is thrown, so a missing
// throw shows up as a mismatch. Other exception types escape.
std::wstring RuntimeMessage(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CRuntimeException& e) {
        return e.m_strMessage;
    }
    return L"(no exception)";
}

TEST(CreateFolderTreeTest, CreatesEveryMissingLevel)
{
    // Each run tries the path once without and once with a trailing backslash.
    for (const wchar_t* tail : {L"", L"\\"}) {
        TempFolder temp;
        std::wstring deepest = temp / L"a\\b\\c";
        CreateFolderTree(deepest + tail);
        EXPECT_TRUE(IsFolder(temp / L"a"));
        EXPECT_TRUE(IsFolder(temp / L"a\\b"));
        EXPECT_TRUE(IsFolder(deepest)) << "with tail '" << (*tail ? "\\" : "") << "'";
    }
}

TEST(CreateFolderTreeTest, ExistingFolderAndDriveRootNeedNothing)
{
    TempFolder temp;
    WriteFileBytes(temp / L"kept.txt", "x");
    // An existing folder, with or without a backslash, and a drive root in both forms. None of
    // these throws, and the folder's contents stay.
    CreateFolderTree(temp.Path());
    CreateFolderTree(temp.Path() + L"\\");
    CreateFolderTree(L"C:\\");
    CreateFolderTree(L"C:");
    EXPECT_TRUE(FileExists(temp / L"kept.txt"));
}

TEST(CreateFolderTreeTest, FileInTheWayFailsWithTheSameNameText)
{
    TempFolder temp;
    WriteFileBytes(temp / L"name", "file");
    std::wstring path = temp / L"name";
    // A trailing backslash still finds the file in the way. The expected text puts the path
    // straight against the fixed text that follows it.
    EXPECT_EQ(RuntimeMessage([&] { CreateFolderTree(path + L"\\"); }),
              L"동일한 이름의 파일이 존재하여 " + path + L"폴더를 만들 수 없습니다.");
    // A file in the way of a parent stops the tree at that parent.
    EXPECT_EQ(RuntimeMessage([&] { CreateFolderTree(path + L"\\sub\\deeper"); }),
              L"동일한 이름의 파일이 존재하여 " + path + L"폴더를 만들 수 없습니다.");
}

TEST(CreateFolderTreeTest, SystemRefusalGivesTheSystemTextAndThePath)
{
    TempFolder temp;
    // '|' is not allowed in a name, so the system refuses. The message ends with a newline, the
    // path and the fixed text, and the system's own text comes before that.
    std::wstring path = temp / L"bad|name";
    std::wstring message = RuntimeMessage([&] { CreateFolderTree(path); });
    std::wstring tail = L"\n" + path + L"폴더를 만들 수 없습니다.";
    ASSERT_GT(message.size(), tail.size());
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
    EXPECT_FALSE(IsFolder(path));
}

TEST(DeleteFolderTreeTest, RemovesEverythingIncludingReadOnlyFiles)
{
    for (const wchar_t* tail : {L"", L"\\"}) {
        TempFolder temp;
        std::wstring root = temp / L"tree";
        CreateFolderTree(root + L"\\one\\two");
        WriteFileBytes(root + L"\\top.bin", "1");
        WriteReadOnlyFile(root + L"\\one\\locked.bin");
        WriteReadOnlyFile(root + L"\\one\\two\\deep.bin");
        // A file beside the tree must survive, proving that the delete stays inside the tree.
        WriteFileBytes(temp / L"beside.txt", "stays");

        DeleteFolderTree(root + tail);
        EXPECT_FALSE(IsFolder(root));
        // Nothing at all is left at the path, not even a file.
        EXPECT_EQ(GetFileAttributesW(root.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(FileExists(temp / L"beside.txt"));
    }
}

// An empty path throws a CSystemException.
TEST(DeleteFolderTreeTest, EmptyPathIsRefused) { EXPECT_THROW(DeleteFolderTree(L""), CSystemException); }

TEST(DeletePathTest, DeletesMatchingFilesAndFoldersButLeavesReadOnlyFiles)
{
    TempFolder temp;
    WriteFileBytes(temp / L"a.tmp", "1");
    WriteFileBytes(temp / L"b.tmp", "2");
    WriteReadOnlyFile(temp / L"locked.tmp");
    WriteFileBytes(temp / L"keep.txt", "3");
    CreateFolderTree(temp / L"folder.tmp\\inner");
    WriteReadOnlyFile(temp / L"folder.tmp\\inner\\inside.bin");

    // The pattern removes the matching files and the matching folder, along with the read-only
    // file inside it. A read-only file that matches at the top level is kept with its attribute
    // unchanged, and files that don't match stay.
    DeletePath(temp / L"*.tmp");
    EXPECT_FALSE(FileExists(temp / L"a.tmp"));
    EXPECT_FALSE(FileExists(temp / L"b.tmp"));
    EXPECT_FALSE(IsFolder(temp / L"folder.tmp"));  // a folder goes with everything in it
    EXPECT_TRUE(FileExists(temp / L"locked.tmp"));
    EXPECT_EQ(GetFileAttributesW((temp / L"locked.tmp").c_str()) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(FileExists(temp / L"keep.txt"));
    SetFileAttributesW((temp / L"locked.tmp").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(DeletePathTest, PlainPathDeletesThatOneEntry)
{
    TempFolder temp;
    WriteFileBytes(temp / L"one.bin", "1");
    WriteFileBytes(temp / L"two.bin", "2");
    CreateFolderTree(temp / L"dir\\sub");

    // A file, a folder with a subfolder, and a path that does not exist. None of these throws.
    DeletePath(temp / L"one.bin");
    DeletePath(temp / L"dir");
    DeletePath(temp / L"missing.bin");
    EXPECT_FALSE(FileExists(temp / L"one.bin"));
    EXPECT_FALSE(IsFolder(temp / L"dir"));
    EXPECT_TRUE(FileExists(temp / L"two.bin"));
}

// A link inside the tree to a folder outside it: only the link goes.
TEST(DeleteFolderTreeTest, LinkToOutsideIsRemovedNotFollowed)
{
    TempFolder temp;
    std::wstring outside = temp / L"outside";
    CreateFolderTree(outside);
    WriteFileBytes(outside + L"\\precious.txt", "keep me");
    std::wstring tree = temp / L"tree";
    CreateFolderTree(tree);
    std::wstring folderLink = tree + L"\\folder link";
    std::wstring fileLink = tree + L"\\file link.tmp";
    CreateSymbolicLinkW(folderLink.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    CreateSymbolicLinkW(fileLink.c_str(), (outside + L"\\precious.txt").c_str(), 0);
    // The test goes on only if the folder link really is a reparse point.
    DWORD attributes = GetFileAttributesW(folderLink.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        GTEST_SKIP() << "this system made no symbolic link (Wine 8 reports success but creates none)";
    // The target is made read-only. Following the link to delete it would have to clear that
    // attribute, and the test checks that the attribute is unchanged.
    SetFileAttributesW((outside + L"\\precious.txt").c_str(), FILE_ATTRIBUTE_READONLY);

    // Deleting the file link must leave the file it points to in place.
    DeletePath(fileLink);
    DeleteFolderTree(tree);
    EXPECT_FALSE(IsFolder(tree));
    EXPECT_TRUE(FileExists(outside + L"\\precious.txt"));
    EXPECT_EQ(GetFileAttributesW((outside + L"\\precious.txt").c_str()) & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));

    CreateFolderTree(tree);
    CreateSymbolicLinkW(folderLink.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    // The folder link is removed once by a pattern and once given as the tree itself. Both calls
    // must leave the target alone.
    DeletePath(tree + L"\\folder*");
    DeleteFolderTree(folderLink);  // given the link itself
    EXPECT_TRUE(FileExists(outside + L"\\precious.txt"));
    SetFileAttributesW((outside + L"\\precious.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(GetFileLengthTest, LengthOfReadableFilesElseZero)
{
    TempFolder temp;
    WriteFileBytes(temp / L"five.bin", "12345");
    WriteFileBytes(temp / L"empty.bin", "");
    WriteReadOnlyFile(temp / L"locked.bin");
    EXPECT_EQ(GetFileLength(temp / L"five.bin"), 5u);
    EXPECT_EQ(GetFileLength(temp / L"empty.bin"), 0u);
    // A read-only file can still be measured.
    EXPECT_EQ(GetFileLength(temp / L"locked.bin"), 6u);
    // Zero also stands for a missing path or a folder, so it cannot tell an empty file from one
    // that isn't there.
    EXPECT_EQ(GetFileLength(temp / L"missing.bin"), 0u);
    EXPECT_EQ(GetFileLength(temp.Path()), 0u);  // a folder is no file

    // A file another program is still writing can be measured.
    HANDLE writer = CreateFileW((temp / L"growing.bin").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(writer, "abc", 3, &written, nullptr);
    EXPECT_EQ(GetFileLength(temp / L"growing.bin"), 3u);
    CloseHandle(writer);
    SetFileAttributesW((temp / L"locked.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
