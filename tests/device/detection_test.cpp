/*
 * Checks device detection against registry values written as Windows writes them under
 * HKEY_LOCAL_MACHINE's MountedDevices and USBSTOR keys. A FakeDevicePlatform supplies the drive
 * list, each drive's type and size, and the Windows major version. With version 6, a drive counts
 * when it is removable and its MountedDevices text carries a known model's vendor and product in
 * full form. With version 5, the text must name a storage path whose prefix equals the
 * ParentIdPrefix of an instance under a known model's USBSTOR key, and the id reported is that
 * key. DeviceRegistryTest records each value and key it writes, and TearDown deletes them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/detection.h"
#include "tests/support/fake_device_platform.h"

namespace {

const wchar_t kMountedDevicesKey[] = L"SYSTEM\\MountedDevices";
const wchar_t kUsbStorageKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\USBSTOR";

// Device keys and drive letters no real system here uses, removed again by the fixture.
const wchar_t kKx505Key[] = L"Disk&Ven_KX505T&Prod_GPS_123&Rev_9.91";
const wchar_t kKx700Key[] = L"Disk&Ven_KX700&Prod_GPS_210&Rev_9.91";
const wchar_t kStickKey[] = L"Disk&Ven_Stick&Prod_Flash&Rev_9.91";

// Builds a MountedDevices text of the USBSTOR form, with vendor and product placed after Ven_ and
// Prod_.
std::wstring VistaIdentity(const std::wstring& vendor, const std::wstring& product)
{
    return L"\\??\\USBSTOR#Disk&Ven_" + vendor + L"&Prod_" + product +
           L"&Rev_1.00#0001&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
}

// Builds a storage path around an instance prefix. The prefix sits between RemovableMedia# and
// &RM, and the tests below show each of the two parts is needed for a version 5 match.
std::wstring XpStoragePath(const std::wstring& prefix)
{
    return L"\\??\\STORAGE#RemovableMedia#" + prefix + L"&RM#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}";
}

// Registry entries of the test, written like Windows writes them and removed afterwards.
class DeviceRegistryTest : public ::testing::Test {
protected:
    // Runs after each test, even one stopped by a failed assertion, and deletes only what that
    // test recorded. Failures to open or delete are ignored, so the rest is still removed.
    void TearDown() override
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMountedDevicesKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            for (const std::wstring& value : m_values)
                RegDeleteValueW(key, value.c_str());
            RegCloseKey(key);
        }
        for (const std::wstring& deviceKey : m_deviceKeys)
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kUsbStorageKey) + L"\\" + deviceKey).c_str());
    }

    // The drive's MountedDevices value: UTF-16 text without a terminator.
    void SetMountedDevice(wchar_t letter, const std::wstring& text)
    {
        std::wstring value = std::wstring(L"\\DosDevices\\") + letter + L":";
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMountedDevicesKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // The byte count is the characters times sizeof(wchar_t) with no terminator, so a zero
        // character inside text is stored as data.
        RegSetValueExW(key, value.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size() * sizeof(wchar_t)));
        RegCloseKey(key);
        m_values.push_back(value);
    }

    // An instance below a USBSTOR device key; an empty prefix writes no ParentIdPrefix value.
    void AddUsbInstance(const std::wstring& deviceKey, const std::wstring& instance, const std::wstring& prefix)
    {
        std::wstring path = std::wstring(kUsbStorageKey) + L"\\" + deviceKey + L"\\" + instance;
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        if (!prefix.empty())
            RegSetValueExW(key, L"ParentIdPrefix", 0, REG_SZ, reinterpret_cast<const BYTE*>(prefix.c_str()),
                           static_cast<DWORD>((prefix.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        // The key is pushed once per instance, so a device key with two instances is listed twice,
        // and TearDown's second delete of that tree just fails unnoticed.
        m_deviceKeys.push_back(deviceKey);
    }

    // Two Tovalo models (the KX505T with two instances) and a stick that is no Tovalo.
    void AddXpDevices()
    {
        AddUsbInstance(kStickKey, L"5&1111&0", L"7&aaa1&0");
        AddUsbInstance(kKx505Key, L"5&2222&0", L"7&abc1&0");
        AddUsbInstance(kKx505Key, L"5&3333&0", L"7&def2&0");
        AddUsbInstance(kKx700Key, L"5&4444&0", L"7&ghi3&0");
        // This instance gets no ParentIdPrefix, so no prefix lookup can land on it.
        AddUsbInstance(kKx700Key, L"5&5555&0", L"");
    }

    std::vector<std::wstring> m_values;
    std::vector<std::wstring> m_deviceKeys;
};

// A detected drive reduced to comparable strings; the defaulted == lets EXPECT_EQ compare whole
// vectors.
struct DetectedDevice {
    std::wstring root;
    std::wstring identity;
    bool operator==(const DetectedDevice&) const = default;
};

// Runs detection on the platform the test set up and keeps each device's root path and id, in the
// order DetectDevices returns them.
std::vector<DetectedDevice> Detect()
{
    std::vector<DetectedDevice> found;
    for (const auto& device : DetectDevices())
        found.push_back({device->GetRootPath(), device->GetDeviceId()});
    return found;
}

// Google Test finds this by argument lookup to print DetectedDevice values in failure messages.
// Each wide character is cut to a char, which keeps ASCII text readable.
void PrintTo(const DetectedDevice& device, std::ostream* os)
{
    *os << std::string(device.root.begin(), device.root.end()) << " "
        << std::string(device.identity.begin(), device.identity.end());
}

TEST_F(DeviceRegistryTest, MountedDevicesTextReadsTheDrivesValueAsText)
{
    std::wstring identity = VistaIdentity(L"KX505T", L"GPS_123");
    SetMountedDevice(L'M', identity);
    // The length-taking constructor keeps the zero character and the def after it, so the stored
    // value is 7 characters long.
    SetMountedDevice(L'N', std::wstring(L"abc\0def", 7));

    EXPECT_EQ(MountedDevicesText(L"M:\\"), identity);
    EXPECT_EQ(MountedDevicesText(L"M:"), identity);
    EXPECT_EQ(MountedDevicesText(L"N:\\"), L"abc");  // ends at a zero character
    EXPECT_EQ(MountedDevicesText(L"O:\\"), L"");
}

TEST_F(DeviceRegistryTest, VistaListsRemovableDrivesWithTheMarkerInDriveOrder)
{
    FakeDevicePlatform platform;
    platform.majorVersion = 6;
    platform.AddDrive(L"M:\\");
    platform.AddDrive(L"N:\\");
    platform.AddDrive(L"O:\\");
    platform.AddDrive(L"P:\\");
    platform.AddDrive(L"Q:\\").type = DRIVE_FIXED;
    platform.AddDrive(L"R:\\").sizeKnown = false;
    platform.AddDrive(L"S:\\");
    std::wstring kx505 = VistaIdentity(L"KX505T", L"GPS_123");
    std::wstring kx700 = VistaIdentity(L"KX700", L"GPS_210");
    SetMountedDevice(L'M', kx505);
    SetMountedDevice(L'N', VistaIdentity(L"Generic", L"Card_Reader"));  // a card reader
    SetMountedDevice(L'O', L"Ven_KX505T&Prod_GPS_123&");                // marker at the very start
    SetMountedDevice(L'P', kx700);
    SetMountedDevice(L'Q', kx505);  // not removable
    // Q is fixed and R's size cannot be read, so both are left out even though their values match.
    // N names another vendor, O's text only begins with the model's vendor and product, and S has
    // no value, which leaves M and P in drive order.
    SetMountedDevice(L'R', kx505);  // size unreadable
    // S: has no MountedDevices value at all.

    EXPECT_EQ(Detect(), (std::vector<DetectedDevice>{{L"M:\\", kx505}, {L"P:\\", kx700}}));
}

TEST_F(DeviceRegistryTest, VistaDeviceDriveNeedsRemovableAndTheMarkerButNoSize)
{
    FakeDevicePlatform platform;
    platform.majorVersion = 6;
    // Unlike the listing, the single-drive check accepts M although its size is unknown. It still
    // needs the removable type and the full model text, and it refuses a root the platform does
    // not know.
    platform.AddDrive(L"M:\\").sizeKnown = false;
    platform.AddDrive(L"N:\\").type = DRIVE_FIXED;
    platform.AddDrive(L"O:\\");
    platform.AddDrive(L"P:\\");
    std::wstring kx505 = VistaIdentity(L"KX505T", L"GPS_123");
    SetMountedDevice(L'M', kx505);
    SetMountedDevice(L'N', kx505);
    SetMountedDevice(L'O', VistaIdentity(L"Generic", L"Card_Reader"));
    SetMountedDevice(L'P', L"Ven_KX505T&");

    EXPECT_TRUE(IsDeviceDrive(L"M:\\"));
    EXPECT_FALSE(IsDeviceDrive(L"N:\\"));
    EXPECT_FALSE(IsDeviceDrive(L"O:\\"));
    EXPECT_FALSE(IsDeviceDrive(L"P:\\"));
    EXPECT_FALSE(IsDeviceDrive(L"T:\\"));  // unknown drive
}

TEST_F(DeviceRegistryTest, SubKeysAreCountedAndEnumerated)
{
    AddXpDevices();
    std::wstring kx505Path = std::wstring(kUsbStorageKey) + L"\\" + kKx505Key;

    EXPECT_EQ(CountSubKeys(kx505Path), 2u);
    std::wstring first, second, past = L"unchanged";
    EXPECT_TRUE(EnumSubKey(kx505Path, 0, first));
    EXPECT_TRUE(EnumSubKey(kx505Path, 1, second));
    EXPECT_FALSE(EnumSubKey(kx505Path, 2, past));
    // Enumeration order is not relied on: the two names are sorted before comparing, and index 2,
    // one past the count, must fail.
    std::vector<std::wstring> names{first, second};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"5&2222&0", L"5&3333&0"}));

    EXPECT_EQ(CountSubKeys(kx505Path + L"\\no such key"), 0u);
    std::wstring none;
    EXPECT_FALSE(EnumSubKey(kx505Path + L"\\no such key", 0, none));
}

TEST_F(DeviceRegistryTest, XpPrefixMatchesOnlyTovaloInstancesExactly)
{
    AddXpDevices();
    struct PrefixCase {
        const wchar_t* prefix;
        const wchar_t* deviceKey;  // nullptr: no match
    };
    // A match needs the whole ParentIdPrefix with its letter case, and only under a known model's
    // key, so the stick's own prefix finds nothing. The second case is found through the model
    // key's second instance.
    const PrefixCase cases[] = {
        {L"7&abc1&0", kKx505Key}, {L"7&def2&0", kKx505Key},  // the second instance of the same device
        {L"7&ghi3&0", kKx700Key}, {L"7&DEF2&0", nullptr},    // letter case differs
        {L"7&def2", nullptr},                                // a part is no match
        {L"7&aaa1&0", nullptr},                              // a stick that is no Tovalo
        {L"7&zzz9&0", nullptr},
    };
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(c.prefix);
        std::wstring deviceKey;
        // FindUsbStorageDevice returns a Windows BOOL, hence the TRUE and FALSE; the key it fills
        // is checked only on a match.
        EXPECT_EQ(FindUsbStorageDevice(c.prefix, deviceKey), c.deviceKey != nullptr ? TRUE : FALSE);
        if (c.deviceKey != nullptr) {
            EXPECT_EQ(deviceKey, c.deviceKey);
        }
    }
}

TEST_F(DeviceRegistryTest, XpListsDrivesWhoseStoragePathNamesATovaloInstance)
{
    FakeDevicePlatform platform;
    platform.majorVersion = 5;
    for (const wchar_t* root : {L"M:\\", L"N:\\", L"O:\\", L"P:\\", L"Q:\\", L"R:\\", L"S:\\"})
        platform.AddDrive(root);
    AddXpDevices();
    // M names the first model key's second instance and R the second model key's instance. N, O, P
    // and Q each break one part of the match, so only M and R are listed, with their device keys
    // as ids.
    SetMountedDevice(L'M', XpStoragePath(L"7&def2&0"));
    SetMountedDevice(L'N', XpStoragePath(L"7&DEF2&0"));                       // letter case differs
    SetMountedDevice(L'O', XpStoragePath(L"7&aaa1&0"));                       // not a Tovalo
    SetMountedDevice(L'P', L"\\??\\STORAGE#Volume#7&ghi3&0&RM#{53f5630d}");   // no "RemovableMedia#"
    SetMountedDevice(L'Q', L"\\??\\STORAGE#RemovableMedia#7&ghi3&0#Ven_KX");  // no "&RM" after it
    SetMountedDevice(L'R', XpStoragePath(L"7&ghi3&0"));
    // S: has no value; its empty text names no storage path.

    EXPECT_EQ(Detect(), (std::vector<DetectedDevice>{{L"M:\\", kKx505Key}, {L"R:\\", kKx700Key}}));
}

TEST_F(DeviceRegistryTest, XpDeviceDriveAlsoAcceptsTheMarkerInTheStoragePath)
{
    FakeDevicePlatform platform;
    platform.majorVersion = 5;
    for (const wchar_t* root : {L"M:\\", L"N:\\", L"O:\\", L"P:\\"})
        platform.AddDrive(root);
    platform.AddDrive(L"Q:\\").type = DRIVE_FIXED;
    AddXpDevices();
    SetMountedDevice(L'M', XpStoragePath(L"7&abc1&0"));
    // N's prefix names no instance, but the text after &RM carries vendor and product parts that
    // the version 5 single-drive check accepts.
    SetMountedDevice(L'N', L"\\??\\STORAGE#RemovableMedia#7&new&0&RM#Ven_KX900&Prod_X");
    // The USBSTOR form accepted with version 6 is refused here because it holds no storage path.
    SetMountedDevice(L'O', L"\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_123&Rev_1.00");  // no storage path
    SetMountedDevice(L'P', XpStoragePath(L"7&aaa1&0"));
    SetMountedDevice(L'Q', XpStoragePath(L"7&abc1&0"));

    EXPECT_TRUE(IsDeviceDrive(L"M:\\"));
    EXPECT_TRUE(IsDeviceDrive(L"N:\\"));
    EXPECT_FALSE(IsDeviceDrive(L"O:\\"));
    EXPECT_FALSE(IsDeviceDrive(L"P:\\"));
    EXPECT_FALSE(IsDeviceDrive(L"Q:\\"));
}

}  // namespace
