/*
 * Checks how shell change notifications become removable-drive changes, with a FakeDevicePlatform
 * supplying drive types. ClassifyDriveEvent takes an event code and a root path.
 * ClassifyDriveNotification first reads that path from the item id list pair passed as the
 * notification's wParam, and it can report the path through an out parameter.
 */
#include <gtest/gtest.h>
#include <shlobj.h>

#include "device/drive_notification.h"
#include "tests/support/fake_device_platform.h"

namespace {

using Change = RemovableDriveChange;

TEST(RemovableDriveFilter, ArrivalsCountOnRemovableDrivesOnlyAndEveryGoingCounts)
{
    FakeDevicePlatform platform;
    platform.AddDrive(L"R:\\");
    platform.AddDrive(L"F:\\").type = DRIVE_FIXED;
    platform.AddDrive(L"D:\\").type = DRIVE_CDROM;
    struct Case {
        LONG event;
        const wchar_t* path;
        Change change;
    };
    // An arrival counts only when the drive is present and removable, while a removal counts for
    // any named drive, even a fixed or unknown one. An empty path, or any other event, gives
    // kNone.
    const Case cases[] = {
        {SHCNE_MEDIAINSERTED, L"R:\\", Change::kArrived},
        {SHCNE_DRIVEADD, L"R:\\", Change::kArrived},
        {SHCNE_DRIVEADD, L"F:\\", Change::kNone},
        {SHCNE_MEDIAINSERTED, L"D:\\", Change::kNone},
        {SHCNE_DRIVEADD, L"Q:\\", Change::kNone},  // gone again before it was asked
        {SHCNE_MEDIAREMOVED, L"R:\\", Change::kGone},
        {SHCNE_DRIVEREMOVED, L"Q:\\", Change::kGone},
        {SHCNE_DRIVEREMOVED, L"F:\\", Change::kGone},
        {SHCNE_DRIVEREMOVED, L"", Change::kNone},
        {SHCNE_DRIVEADD, L"", Change::kNone},
        {SHCNE_RENAMEFOLDER, L"R:\\", Change::kNone},
        {SHCNE_ALLEVENTS, L"R:\\", Change::kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyDriveEvent(c.event, c.path), c.change) << std::hex << c.event << " " << c.path;
}

TEST(RemovableDriveFilter, ReadsThePathFromTheNotificationsItemIdLists)
{
    FakeDevicePlatform platform;
    platform.AddDrive(L"C:\\");
    PIDLIST_ABSOLUTE drive = ILCreateFromPathW(L"C:\\");
    ASSERT_NE(drive, nullptr);
    PCIDLIST_ABSOLUTE pair[2] = {drive, nullptr};
    std::wstring path;
    EXPECT_EQ(ClassifyDriveNotification(reinterpret_cast<WPARAM>(pair), SHCNE_DRIVEADD, &path), Change::kArrived);
    EXPECT_EQ(path, L"C:\\");

    // A folder without a file system path, or no lists at all, names no drive.
    PIDLIST_ABSOLUTE controls = nullptr;
    // The Control Panel folder has only a virtual item id list with no file system path, so no
    // drive can be named from it.
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_CONTROLS, &controls), S_OK);
    PCIDLIST_ABSOLUTE virtualPair[2] = {controls, nullptr};
    EXPECT_EQ(ClassifyDriveNotification(reinterpret_cast<WPARAM>(virtualPair), SHCNE_DRIVEREMOVED, &path),
              Change::kNone);
    EXPECT_EQ(path, L"");
    EXPECT_EQ(ClassifyDriveNotification(0, SHCNE_DRIVEREMOVED), Change::kNone);
    // Each list is freed by the call matching how it was made: CoTaskMemFree for the special
    // folder, ILFree for ILCreateFromPathW.
    CoTaskMemFree(controls);
    ILFree(drive);
}

}  // namespace
