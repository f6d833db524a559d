/*
 * Unit tests for the device disk type. A table of identity strings checks how the model code,
 * model name, firmware code and display name are derived from the vendor and product fields. Two
 * further tests check that the type answers as a removable update target at its root, and that its
 * total size either comes from the drive or fails with a system error. The size test installs a
 * fake platform, so drive sizes are whatever the test sets.
 */
#include <gtest/gtest.h>

#include "common/errors.h"
#include "device/update_target.h"
#include "tests/support/fake_device_platform.h"

namespace {

const wchar_t kVistaIdentity[] =
    L"\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_123&Rev_1.00#0001&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

struct IdentityCase {
    const wchar_t* identity;
    const wchar_t* modelCode;
    const wchar_t* modelName;
    const wchar_t* firmwareCode;
    const wchar_t* displayName;  // on drive E:
};

// Each row is a disk at "E:\\". The code is the text between "Ven_" and the next "&". The firmware
// is the part of the "Prod_" field after its last "_", which likewise needs a following "&". A
// code ending in an upper-case T gives a name ending in " Turbo", so ABC12T gives "ABC12 Turbo".
// The display name is the name followed by "(E:)".
const IdentityCase kIdentityCases[] = {
    {kVistaIdentity, L"KX505T", L"KX505 Turbo", L"123", L"KX505 Turbo(E:)"},
    {L"Disk&Ven_KX700&Prod_GPS_210&Rev_1.00", L"KX700", L"KX700", L"210", L"KX700(E:)"},
    {L"Disk&Ven_ABC12T&Prod_X&Rev_1", L"ABC12T", L"ABC12 Turbo", L"X", L"ABC12 Turbo(E:)"},
    // A lower-case t is no Turbo mark.
    {L"Disk&Ven_KX505t&Prod_GPS_123&Rev_1", L"KX505t", L"KX505t", L"123", L"KX505t(E:)"},
    // A lone "T" leaves an empty code before " Turbo".
    {L"Disk&Ven_T&Prod_AB&Rev_1", L"T", L" Turbo", L"AB", L" Turbo(E:)"},
    // No "&" after the vendor field: no code, no name.
    {L"Disk#Ven_KX505T", L"", L"", L"", L"(E:)"},
    {L"Disk&Prod_GPS_123&Ven_KX505T", L"", L"", L"123", L"(E:)"},
    {L"Disk&Ven_KX505&Prod_GPS_456", L"KX505", L"KX505", L"", L"KX505(E:)"},
    {L"", L"", L"", L"", L"(E:)"},
    {L"Disk&Ven_&Prod_&Rev_", L"", L"", L"", L"(E:)"},
};

TEST(TovaloDiskTest, DerivesModelAndFirmwareFromTheIdentity)
{
    for (const IdentityCase& c : kIdentityCases) {
        // Labels any failure with the identity being tried.
        SCOPED_TRACE(c.identity);
        CTovaloDisk disk(L"E:\\", c.identity);
        EXPECT_EQ(disk.GetModelCode(), c.modelCode);
        EXPECT_EQ(disk.GetModelName(), c.modelName);
        EXPECT_EQ(disk.GetFirmwareCode(), c.firmwareCode);
        EXPECT_EQ(disk.GetDisplayName(), c.displayName);
        EXPECT_EQ(disk.GetDeviceId(), c.identity);
    }
}

TEST(TovaloDiskTest, IsARemovableUpdateTargetAtItsRoot)
{
    CTovaloDisk disk(L"G:\\", kVistaIdentity);
    // The checks go through a CUpdateTarget reference, so they test the disk as its base type.
    const CUpdateTarget& target = disk;
    EXPECT_EQ(target.GetRootPath(), L"G:\\");
    EXPECT_TRUE(target.IsRemovableDisk());
    EXPECT_FALSE(target.IsLocalDisk());
}

TEST(TovaloDiskTest, TotalBytesComeFromTheDriveOrFailWithTheSystemError)
{
    // The fake platform supplies the drives below; F: has no known size, as with a card reader
    // that holds no card.
    FakeDevicePlatform platform;
    FakeDrive drive;
    drive.totalBytes = 4000000000ull;
    drive.freeBytes = 1000;
    platform.AddDrive(L"E:\\", drive);
    FakeDrive noCard;
    noCard.sizeKnown = false;
    platform.AddDrive(L"F:\\", noCard);

    EXPECT_EQ(CTovaloDisk(L"E:\\", kVistaIdentity).GetTotalBytes(), 4000000000ull);
    try {
        CTovaloDisk(L"F:\\", kVistaIdentity).GetTotalBytes();
        FAIL() << "no exception";
    } catch (const CSystemException& e) {
        // An unknown drive size must surface as ERROR_NOT_READY in the thrown exception.
        EXPECT_EQ(e.m_dwError, static_cast<DWORD>(ERROR_NOT_READY));
    }
}

}  // namespace
