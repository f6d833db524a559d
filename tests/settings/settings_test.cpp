/*
 * Tests that LoadSettings reads the download path and the USB notice flag from HKEY_LOCAL_MACHINE,
 * falls back to defaults, and reads back what SaveUsbNoticeSetting writes. The fixture deletes
 * both keys before and after each test, so every case starts from an empty registry. The last test
 * runs only under Wine. It creates a file in DefaultDownloadPath and checks that the file does not
 * also appear under the host user's home.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include "settings/settings.h"

namespace {

constexpr wchar_t kConfigKey[] = L"Software\\Brenmark\\TovaloQuickport\\Config";
constexpr wchar_t kPopupDisableKey[] = L"Software\\Brenmark\\TovaloQuickport\\PopupDisable";

// Writes a REG_SZ value with RegSetKeyValueW, which also creates the key when absent.
// withTerminator chooses whether the byte count covers the trailing null. For example, L"D:\\Data"
// has 7 characters, so it is stored as 14 bytes without the null or 16 with it. The ASSERT_EQ
// inside this void helper only returns from the helper, not from the calling test.
void SetString(const wchar_t* key, const wchar_t* name, const std::wstring& text, bool withTerminator = false)
{
    DWORD bytes = static_cast<DWORD>((text.size() + (withTerminator ? 1 : 0)) * sizeof(wchar_t));
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, REG_SZ, text.c_str(), bytes), ERROR_SUCCESS);
}

// Each test starts and ends without the two settings keys.
class Settings : public ::testing::Test {
protected:
    void SetUp() override { RemoveKeys(); }
    void TearDown() override { RemoveKeys(); }
    static void RemoveKeys()
    {
        // Each key is deleted with its contents and then, if it is still there, deleted itself.
        // Return codes are ignored, so an absent key is not an error.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kConfigKey);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kConfigKey);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPopupDisableKey);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kPopupDisableKey);
    }
    // The expected default is the current user's Documents folder plus "Tovalo\", with the
    // trailing backslash. EXPECT_EQ is used because an ASSERT cannot sit in a function that
    // returns a value.
    static std::wstring DocumentsTovalo()
    {
        wchar_t documents[MAX_PATH] = {};
        EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents), S_OK);
        return std::wstring(documents) + L"\\Tovalo\\";
    }
};

TEST_F(Settings, WithoutKeysTheDefaultsApply)
{
    CSettings settings = LoadSettings();
    EXPECT_EQ(settings.m_downloadPath, DocumentsTovalo());
    EXPECT_EQ(settings.m_usbNoticeDisabled, L"FALSE");
    EXPECT_FALSE(settings.IsUsbNoticeDisabled());
}

TEST_F(Settings, EmptyDownloadPathGivesTheDefaultAnyOtherIsUsedUnchanged)
{
    struct Case {
        std::wstring stored;
        bool terminator;
        std::wstring expected;
    };
    // An empty value, stored with or without its null, yields the default. Any non-empty path
    // comes back exactly as stored, with no normalising of non-ASCII text or a trailing backslash.
    const Case cases[] = {
        {L"", false, DocumentsTovalo()},
        {L"", true, DocumentsTovalo()},  // only a terminator stored
        {L"D:\\Data", false, L"D:\\Data"},
        {L"D:\\Data", true, L"D:\\Data"},
        {L"E:\\ダウンロード\\", false, L"E:\\ダウンロード\\"},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same value, so nothing needs removing between cases.
        SetString(kConfigKey, L"DOWNPATH", c.stored, c.terminator);
        EXPECT_EQ(LoadSettings().m_downloadPath, c.expected) << c.stored << " " << c.terminator;
    }
}

TEST_F(Settings, OnlyTheExactTextTrueTurnsTheUsbNoticeOff)
{
    struct Case {
        const wchar_t* stored;
        bool disabled;
    };
    // The comparison is exact and case-sensitive: only L"TRUE" disables the notice, and even
    // L"TRUE " with a trailing space does not.
    const Case cases[] = {
        {L"TRUE", true}, {L"true", false},  {L"True", false},  {L"1", false},
        {L"", false},    {L"FALSE", false}, {L"TRUE ", false},
    };
    for (const auto& c : cases) {
        SetString(kPopupDisableKey, L"UsbConnectInfo", c.stored);
        EXPECT_EQ(LoadSettings().IsUsbNoticeDisabled(), c.disabled) << c.stored;
    }
}

TEST_F(Settings, SavedUsbNoticeChoiceIsReadBackFromItsKey)
{
    CSettings settings = LoadSettings();
    settings.m_usbNoticeDisabled = L"TRUE";
    SaveUsbNoticeSetting(settings);

    // RegGetValueW takes the buffer size in bytes, here 16 wchar_t, which is 32 bytes.
    wchar_t stored[16] = {};
    DWORD bytes = sizeof stored;
    ASSERT_EQ(
        RegGetValueW(HKEY_LOCAL_MACHINE, kPopupDisableKey, L"UsbConnectInfo", RRF_RT_REG_SZ, nullptr, stored, &bytes),
        ERROR_SUCCESS);
    EXPECT_STREQ(stored, L"TRUE");
    EXPECT_TRUE(LoadSettings().IsUsbNoticeDisabled());

    // Saving FALSE overwrites the earlier TRUE in place, and the raw text reads back unchanged.
    settings.m_usbNoticeDisabled = L"FALSE";
    SaveUsbNoticeSetting(settings);
    EXPECT_FALSE(LoadSettings().IsUsbNoticeDisabled());
    EXPECT_EQ(LoadSettings().m_usbNoticeDisabled, L"FALSE");
}

}  // namespace

namespace {

// The test prefix keeps the default download folder to itself: a file saved under Documents must
// not appear in the home folder of the machine that runs the tests.
TEST(TestPrefix, TheDefaultDownloadFolderStaysInsideThePrefix)
{
    wchar_t home[MAX_PATH] = {};
    // HOME holding a Unix path that starts with '/' is taken to mean the test runs under Wine.
    // Anywhere else the test is skipped.
    if (GetEnvironmentVariableW(L"HOME", home, MAX_PATH) == 0 || home[0] != L'/')
        GTEST_SKIP() << "not under Wine";
    std::wstring hostHome = std::wstring(L"Z:") + home;
    for (wchar_t& c : hostHome)
        if (c == L'/')
            c = L'\\';

    std::wstring folder = DefaultDownloadPath();
    // The folder may already exist from an earlier run.
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    // The process id in the name keeps concurrent runs from colliding on the same file.
    const std::wstring name = L"prefix-check-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    HANDLE file = CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    for (const wchar_t* inHome : {L"\\Tovalo\\", L"\\Documents\\Tovalo\\"}) {
        std::wstring leaked = hostHome + inHome + name;
        EXPECT_EQ(GetFileAttributesW(leaked.c_str()), INVALID_FILE_ATTRIBUTES) << "saved into the host's home";
        // Any leaked copy is removed so it does not stay in the host home after a failure.
        DeleteFileW(leaked.c_str());
    }
    DeleteFileW((folder + name).c_str());
}

}  // namespace
