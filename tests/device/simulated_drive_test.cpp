/*
 * Integration tests that run against two drive letters prepared before the run and named by
 * environment variables: one set up to look like the device, one a plain removable drive. The
 * fixture turns each letter into a root such as "E:\\" when it is constructed. SetUp stops each
 * test if either letter is missing. The tests then check volume listing, device detection, the
 * per-drive device check, and making and removing folders on the device drive. The last test
 * checks that formatting falls back to the shell call and leaves existing files in place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "device/detection.h"
#include "device/format_drive.h"
#include "device/volume.h"

namespace {

// Drives made by tools/make-tovalo-drive.sh before this test, named by the test's environment.
std::wstring DriveFromEnvironment(const wchar_t* variable)
{
    // _wgetenv gives null for an unset variable; the empty string returned then is what SetUp
    // asserts against.
    const wchar_t* letter = _wgetenv(variable);
    return letter != nullptr ? std::wstring(letter) + L":\\" : std::wstring();
}

class SimulatedDriveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_deviceDrive.empty()) << "TOVALO_TEST_DEVICE_DRIVE is not set";
        ASSERT_FALSE(m_plainDrive.empty()) << "TOVALO_TEST_PLAIN_DRIVE is not set";
    }

    // Initialised when the fixture is constructed, before SetUp runs, so SetUp only has to check
    // the results.
    std::wstring m_deviceDrive = DriveFromEnvironment(L"TOVALO_TEST_DEVICE_DRIVE");
    std::wstring m_plainDrive = DriveFromEnvironment(L"TOVALO_TEST_PLAIN_DRIVE");
    // Kept raw, because a null pointer means the variable is unset, and the detection test asserts
    // on that before comparing.
    const wchar_t* m_identity = _wgetenv(L"TOVALO_TEST_DEVICE_IDENTITY");
};

TEST_F(SimulatedDriveTest, BothDrivesAreRemovableVolumes)
{
    std::vector<CVolume> volumes;
    CVolume::ListRemovableVolumes(volumes);
    std::vector<std::wstring> roots;
    for (const CVolume& volume : volumes)
        roots.push_back(volume.GetRootPath());
    EXPECT_THAT(roots, ::testing::Contains(m_deviceDrive));
    EXPECT_THAT(roots, ::testing::Contains(m_plainDrive));
    // The system drive must not be listed among the removable volumes.
    EXPECT_THAT(roots, ::testing::Not(::testing::Contains(L"C:\\")));
}

TEST_F(SimulatedDriveTest, DetectDevicesFindsOnlyTheTovalo)
{
    ASSERT_NE(m_identity, nullptr);
    // Other tests may have simulated Tovalo drives of their own in this prefix: look at ours.
    const CTovaloDisk* device = nullptr;
    // Every detected device is checked: the plain drive must not appear at all, and the device
    // drive must appear exactly once.
    for (const auto& found : DetectDevices()) {
        EXPECT_NE(found->GetRootPath(), m_plainDrive);
        if (found->GetRootPath() == m_deviceDrive) {
            ASSERT_EQ(device, nullptr) << "listed twice";
            device = found.get();
            EXPECT_EQ(device->GetDeviceId(), m_identity);
            EXPECT_EQ(device->GetModelCode(), L"KX505T");
            EXPECT_EQ(device->GetFirmwareCode(), L"123");
            // substr(0, 2) keeps the letter and colon of the root, so a device at "E:\\" must end
            // its display name with "(E:)".
            EXPECT_EQ(device->GetDisplayName(), L"KX505 Turbo(" + m_deviceDrive.substr(0, 2) + L")");
            EXPECT_GT(device->GetTotalBytes(), 1024u);
        }
    }
    EXPECT_NE(device, nullptr) << "the simulated Tovalo was not detected";
}

TEST_F(SimulatedDriveTest, IsDeviceDriveAnswersPerDrive)
{
    EXPECT_TRUE(IsDeviceDrive(m_deviceDrive));
    EXPECT_FALSE(IsDeviceDrive(m_plainDrive));
    EXPECT_FALSE(IsDeviceDrive(L"C:\\"));
}

TEST_F(SimulatedDriveTest, FolderTreeBelowTheDriveRoot)
{
    std::wstring top = m_deviceDrive + L"tovalo test";
    // The path is given with a trailing backslash, and the check below looks at it without one, so
    // the whole chain of nested folders must exist.
    CreateFolderTree(top + L"\\GOLF\\COURSE\\KR\\");
    EXPECT_NE(GetFileAttributesW((top + L"\\GOLF\\COURSE\\KR").c_str()), INVALID_FILE_ATTRIBUTES);
    // Deleting from the top folder must remove every nested folder, or the top would still exist.
    DeleteFolderTree(top);
    EXPECT_EQ(GetFileAttributesW(top.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Wine has no format.com, and its SHFormatDrive answers SHFMT_NOFORMAT: the fallback reports
// that answer and the drive keeps its files.
TEST_F(SimulatedDriveTest, FormatFallsBackToTheShellDialog)
{
    std::wstring kept = m_deviceDrive + L"kept by format test.bin";
    // This file is made before the format attempt and must still be there afterwards, which shows
    // that no format took place.
    HANDLE file = CreateFileW(kept.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    try {
        FormatDrive(m_deviceDrive, FORMAT_FAT32, L"KX505 Turbo", CStopSignal::Never(), nullptr);
        // FormatDrive is expected to throw, so reaching this line is a failure.
        ADD_FAILURE() << "no exception";
    } catch (const CFormatException& e) {
        EXPECT_EQ(e.GetErrorCode(), CFormatException::kCode);
        // The detail must carry the shell call's failure message with its result printed in hex.
        EXPECT_NE(e.m_strDetail.find(L"SHFormatDrive()를 이용한 포맷이 실패하였습니다. [Result = fffffffd]"),
                  std::wstring::npos)
            << e.m_strDetail;
    }
    EXPECT_NE(GetFileAttributesW(kept.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(kept.c_str());
}

}  // namespace
