/*
 * Tests volume listing and size queries, mostly against a fake platform filled with drives of
 * chosen type and size, and once against the real system drive. RemovableRoots collects the roots
 * the volume type lists. Drive builds a fake drive with zero free bytes.
 */
#include <gtest/gtest.h>

#include "common/errors.h"
#include "device/volume.h"
#include "tests/support/fake_device_platform.h"

namespace {

std::vector<std::wstring> RemovableRoots()
{
    std::vector<CVolume> volumes;
    CVolume::ListRemovableVolumes(volumes);
    std::vector<std::wstring> roots;
    for (const CVolume& volume : volumes)
        roots.push_back(volume.GetRootPath());
    return roots;
}

// Setting sizeKnown to false makes size queries on this drive fail, as for an empty card reader.
FakeDrive Drive(UINT type, ULONGLONG totalBytes, bool sizeKnown = true)
{
    FakeDrive drive;
    drive.type = type;
    drive.totalBytes = totalBytes;
    drive.freeBytes = 0;
    drive.sizeKnown = sizeKnown;
    return drive;
}

TEST(VolumeTest, ListsRemovableDrivesLargerThan1024BytesInSystemOrder)
{
    FakeDevicePlatform platform;
    platform.AddDrive(L"C:\\", Drive(DRIVE_FIXED, 1ull << 40));
    platform.AddDrive(L"K:\\", Drive(DRIVE_REMOVABLE, 2ull << 30));
    platform.AddDrive(L"D:\\", Drive(DRIVE_CDROM, 700ull << 20));
    platform.AddDrive(L"F:\\", Drive(DRIVE_REMOVABLE, 0, false));  // card reader without a card
    platform.AddDrive(L"G:\\", Drive(DRIVE_REMOVABLE, 1024));
    platform.AddDrive(L"H:\\", Drive(DRIVE_REMOVABLE, 1025));
    platform.AddDrive(L"N:\\", Drive(DRIVE_REMOTE, 1ull << 30));
    platform.AddDrive(L"E:\\", Drive(DRIVE_REMOVABLE, 8ull << 30));

    // Only removable drives over 1024 bytes are kept, in the order they were added rather than
    // sorted. G: at exactly 1024 bytes and F: with no size drop out, which leaves K:, H:, E:.
    EXPECT_EQ(RemovableRoots(), (std::vector<std::wstring>{L"K:\\", L"H:\\", L"E:\\"}));
}

TEST(VolumeTest, ListIsEmptyWithoutDrives)
{
    FakeDevicePlatform platform;
    EXPECT_TRUE(RemovableRoots().empty());
}

TEST(VolumeTest, AnswersFileSystemTotalAndDriveFreeBytes)
{
    FakeDevicePlatform platform;
    FakeDrive drive;
    drive.fileSystem = L"FAT";
    drive.totalBytes = 5000;
    drive.freeBytes = 3000;
    platform.AddDrive(L"E:\\", drive);
    platform.AddDrive(L"F:\\", Drive(DRIVE_REMOVABLE, 0, false));

    CVolume volume(L"E:\\");
    EXPECT_EQ(volume.GetFileSystemName(), L"FAT");
    EXPECT_EQ(volume.GetTotalBytes(), 5000u);
    EXPECT_EQ(volume.GetFreeBytes(), 3000u);  // the drive's free bytes, not the caller's quota

    CVolume noCard(L"F:\\");
    // Each query on a drive of unknown size throws rather than answering zero.
    EXPECT_THROW(noCard.GetFileSystemName(), CSystemException);
    EXPECT_THROW(noCard.GetTotalBytes(), CSystemException);
    EXPECT_THROW(noCard.GetFreeBytes(), CSystemException);
}

TEST(VolumeTest, RealPlatformAnswersForTheSystemDrive)
{
    CVolume volume(L"C:\\");
    EXPECT_FALSE(volume.GetFileSystemName().empty());
    EXPECT_GT(volume.GetTotalBytes(), 1024u);
    EXPECT_LE(volume.GetFreeBytes(), volume.GetTotalBytes());
    // A path that does not exist makes the size query throw.
    EXPECT_THROW(CVolume(L"C:\\no such folder\\").GetTotalBytes(), CSystemException);
}

}  // namespace
