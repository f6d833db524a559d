/*
 * Tests CAppProfile's registry layout and integer reads under the current user's hive. SetUp and
 * TearDown delete the maker's key, so each test starts from no key at all and leaves none behind.
 * GetProfileInt must give back the default whenever the key, value or section is missing, or the
 * stored value is not a DWORD.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "framework/app_profile.h"

namespace {

constexpr wchar_t kMaker[] = L"Brenmark Test";
constexpr wchar_t kApplication[] = L"ProfileTest";

class AppProfileTest : public ::testing::Test {
protected:
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brenmark Test"); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brenmark Test"); }
    CAppProfile m_profile{kMaker, kApplication};
};

TEST_F(AppProfileTest, KeyPathsOfTheApplicationAndItsSections)
{
    EXPECT_EQ(m_profile.SectionKeyPath(L""), L"Software\\Brenmark Test\\ProfileTest");
    EXPECT_EQ(m_profile.SectionKeyPath(L"Window"), L"Software\\Brenmark Test\\ProfileTest\\Window");
}

TEST_F(AppProfileTest, NumbersRoundTripAndMissingOrForeignValuesGiveTheDefault)
{
    // The default 7 differs from the 1 written next, so a fallback can be told apart from a real
    // read.
    EXPECT_EQ(m_profile.GetProfileInt(L"", L"AutoRun", 7), 7u) << "no key at all";
    ASSERT_TRUE(m_profile.WriteProfileInt(L"", L"AutoRun", 1));
    EXPECT_EQ(m_profile.GetProfileInt(L"", L"AutoRun", 7), 1u);
    EXPECT_EQ(m_profile.GetProfileInt(L"", L"Other", 7), 7u) << "no value";
    EXPECT_EQ(m_profile.GetProfileInt(L"Window", L"AutoRun", 7), 7u) << "another section";

    // The empty section is the application's key itself.
    DWORD value = 0;
    DWORD size = sizeof value;
    // RRF_RT_REG_DWORD makes this read fail for any other type, so it shows WriteProfileInt stored
    // a REG_DWORD directly under the application key.
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Brenmark Test\\ProfileTest", L"AutoRun", RRF_RT_REG_DWORD,
                           nullptr, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);

    const wchar_t text[] = L"1";
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Brenmark Test\\ProfileTest", L"Text", REG_SZ, text, sizeof text);
    EXPECT_EQ(m_profile.GetProfileInt(L"", L"Text", 7), 7u) << "a string is not a number";
    const BYTE shortData[2] = {1, 0};
    // Two bytes of REG_BINARY are shorter than a DWORD, and they still give the default.
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Brenmark Test\\ProfileTest", L"Short", REG_BINARY, shortData, 2);
    EXPECT_EQ(m_profile.GetProfileInt(L"", L"Short", 7), 7u);
}

}  // namespace
