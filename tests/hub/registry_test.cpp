/*
 * Tests the registry string helpers on a scratch key under HKEY_LOCAL_MACHINE. Written text must
 * read back unchanged. A missing key, a missing value or a zero-byte value must give the default.
 * Raw values of any type must read as UTF-16 up to the first NUL. The fixture deletes the key tree
 * around each test, so each one starts without it.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "common/handles.h"
#include "common/registry.h"

namespace {

constexpr wchar_t kKey[] = L"Software\\TovaloTests\\RegistryStrings";

class RegistryStrings : public ::testing::Test {
protected:
    // Clears leftovers of an earlier run; the result is ignored because the key is normally
    // absent.
    void SetUp() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey); }
    void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey); }

    static void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD bytes)
    {
        // An ASSERT here only leaves this helper, so the caller's following EXPECT still runs
        // after a failed write.
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, name, type, data, bytes), ERROR_SUCCESS);
    }
    static DWORD StoredBytes(const wchar_t* name)
    {
        CRegistryKey key;
        // Stays 0 when the key cannot be opened.
        DWORD bytes = 0;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, key.Receive()) == ERROR_SUCCESS)
            RegQueryValueExW(key.Get(), name, nullptr, nullptr, nullptr, &bytes);
        return bytes;
    }
};

TEST_F(RegistryStrings, WrittenTextReadsBackUnchanged)
{
    for (const std::wstring text : {L"D:\\Data", L"TRUE", L"ダウンロード 다운로드", L"x"}) {
        WriteRegistryString(kKey, L"Value", text);
        EXPECT_EQ(ReadRegistryString(kKey, L"Value", L"default"), text);
    }
}

TEST_F(RegistryStrings, MissingKeyMissingValueAndEmptyValueGiveTheDefault)
{
    EXPECT_EQ(ReadRegistryString(kKey, L"Value", L"default"), L"default");
    WriteRegistryString(kKey, L"Other", L"something");
    EXPECT_EQ(ReadRegistryString(kKey, L"Value", L"default"), L"default");
    WriteRegistryString(kKey, L"Empty", L"");
    // An empty string is stored as zero bytes, with no terminator, which is why it reads as the
    // default.
    EXPECT_EQ(StoredBytes(L"Empty"), 0u);
    EXPECT_EQ(ReadRegistryString(kKey, L"Empty", L"default"), L"default");
}

TEST_F(RegistryStrings, DataIsReadAsUtf16UpToTheFirstNulWhateverItsType)
{
    struct Case {
        DWORD type;
        std::wstring data;
        DWORD bytes;
        std::wstring expected;
    };
    // Each case stores `bytes` bytes of `data` with the given type, two bytes per UTF-16 unit. So
    // 6 bytes of "abcd" stores only "abc", and 5 bytes of "xyz" leaves a half character that is
    // dropped.
    const Case cases[] = {
        {REG_SZ, std::wstring(L"abc\0", 4), 8, L"abc"},
        {REG_SZ, L"abcd", 6, L"abc"},              // no terminator stored: read whole
        {REG_SZ, std::wstring(L"\0", 1), 2, L""},  // stored terminator only: not the default
        {REG_SZ, std::wstring(L"ab\0cd", 5), 10, L"ab"},
        {REG_EXPAND_SZ, L"%TEMP%", 12, L"%TEMP%"},  // never expanded
        {REG_BINARY, L"xyz", 5, L"xy"},             // an odd byte count: whole characters only
    };
    for (const auto& c : cases) {
        SetRaw(L"Raw", c.type, c.data.data(), c.bytes);
        EXPECT_EQ(ReadRegistryString(kKey, L"Raw", L"default"), c.expected) << c.type << " " << c.bytes;
    }
}

TEST_F(RegistryStrings, FailedWriteIsSilentAndChangesNothing)
{
    // A volatile key cannot hold a lasting subkey, so the write's create step fails.
    CRegistryKey volatileKey;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kKey) + L"\\Volatile").c_str(), 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, volatileKey.Receive(), nullptr),
              ERROR_SUCCESS);
    const std::wstring lasting = std::wstring(kKey) + L"\\Volatile\\Lasting";

    WriteRegistryString(lasting, L"Value", L"text");
    // The path was never created, so the read falls back to the default.
    EXPECT_EQ(ReadRegistryString(lasting, L"Value", L"default"), L"default");
}

}  // namespace
