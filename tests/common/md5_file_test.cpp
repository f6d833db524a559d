// CMd5Digest::FileDigest on real files under Wine.
#include <gtest/gtest.h>

#include "common/md5.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

TEST(FileDigest, DigestsWholeContentAcrossReadBlocks)
{
    TempFolder folder;
    struct Case {
        std::string content;
        const wchar_t* digest;
    };
    const Case cases[] = {
        {"", L"d41d8cd98f00b204e9800998ecf8427e"},
        {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
        {std::string(1000000, 'a'), L"7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto& c : cases) {
        std::wstring path = folder / L"file.bin";
        WriteFileBytes(path, c.content);
        EXPECT_EQ(CMd5Digest::FileDigest(path), c.digest) << c.content.size();
    }
}

TEST(FileDigest, StopRequestEndsTheReadingBetweenBlocks)
{
    TempFolder folder;
    std::wstring path = folder / L"large.bin";
    const std::string content(1 << 20, 'a');  // several read blocks
    WriteFileBytes(path, content);
    const std::wstring whole = Md5HexOf(content.data(), content.size());

    int asked = 0;
    EXPECT_EQ(CMd5Digest::FileDigest(path, [&] { return ++asked >= 2; }), L"");
    EXPECT_EQ(asked, 2) << "the reading ends at the first stop answer";
    EXPECT_EQ(CMd5Digest::FileDigest(path, [] { return false; }), whole);
    EXPECT_EQ(CMd5Digest::FileDigest(path, {}), whole);
}

TEST(FileDigest, MissingFileGivesEmptyText)
{
    TempFolder folder;
    EXPECT_EQ(CMd5Digest::FileDigest(folder / L"missing.bin"), L"");
    EXPECT_EQ(CMd5Digest::FileDigest(folder.Path()), L"");
}

TEST(FileDigest, FileOpenForWritingElsewhereGivesEmptyText)
{
    TempFolder folder;
    std::wstring path = folder / L"busy.bin";
    WriteFileBytes(path, "abc");
    // Writers that share nothing, and writers that let readers in: both are refused, because
    // writing by others is denied while we read.
    for (DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        EXPECT_EQ(CMd5Digest::FileDigest(path), L"") << share;
        CloseHandle(writer);
    }
    // A reader alone does not stop us.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CMd5Digest::FileDigest(path), L"900150983cd24fb0d6963f7d28e17f72");
    CloseHandle(reader);
}

}  // namespace
