// The MD5 core, natively and under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/md5.h"

namespace {

std::wstring HexOf(const std::string& bytes) { return Md5HexOf(bytes.data(), bytes.size()); }

TEST(Md5, Rfc1321TestSuite)
{
    struct Case {
        const char* input;
        const wchar_t* digest;
    };
    const Case cases[] = {
        {"", L"d41d8cd98f00b204e9800998ecf8427e"},
        {"a", L"0cc175b9c0f1b6a831c399e269772661"},
        {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", L"d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         L"57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexOf(c.input), c.digest) << '"' << c.input << '"';
}

TEST(Md5, PaddingAroundBlockBoundaries)
{
    struct Case {
        size_t length;
        const wchar_t* digest;
    };
    const Case cases[] = {
        {55, L"ef1772b6dff9a122358552954ad0df65"},      {56, L"3b0c8ac703f828b04c6c197006d17218"},
        {57, L"652b906d60af96844ebd21b674f35e93"},      {63, L"b06521f39153d618550606be297466d5"},
        {64, L"014842d480b571495a4a0363793f7367"},      {65, L"c743a45e0d2e6a95cb859adae0248435"},
        {119, L"8a7bd0732ed6a28ce75f6dabc90e1613"},     {120, L"5f61c0ccad4cac44c75ff505e1f1e537"},
        {1000000, L"7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexOf(std::string(c.length, 'a')), c.digest) << c.length;
}

TEST(Md5, PiecewiseUpdatesEqualOneUpdate)
{
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += static_cast<char>(i * 7 + 3);
    const std::wstring whole = HexOf(bytes);
    for (size_t first = 0; first <= bytes.size(); ++first) {
        for (size_t second : {size_t{1}, size_t{63}, size_t{64}, size_t{130}}) {
            CMd5Context context;
            size_t done = 0;
            size_t piece = first;
            while (done < bytes.size()) {
                size_t n = std::min(piece, bytes.size() - done);
                context.Update(bytes.data() + done, n);
                done += n;
                piece = second;
            }
            ASSERT_EQ(Md5Hex(context.Final()), whole) << first << "+" << second;
        }
    }
}

TEST(Md5, HexIsLowerCaseTwoDigitsPerByte)
{
    Md5Bytes digest{};
    digest[0] = 0x0a;
    digest[15] = 0xff;
    EXPECT_EQ(Md5Hex(digest), L"0a0000000000000000000000000000ff");
}

}  // namespace
