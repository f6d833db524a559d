/*
 * Answers size and file system questions about a drive root through DevicePlatform, and lists the
 * removable drives that report more than 1024 bytes.
 */
#include "device/volume.h"

#include "common/errors.h"
#include "device/device_platform.h"

namespace {

constexpr ULONGLONG kSmallestVolumeBytes = 1024;  // a drive of this size or less is no device

struct DiskSpaceAnswer {
    ULONGLONG total = 0;
    ULONGLONG totalFree = 0;
};

DiskSpaceAnswer QueryDiskSpace(const std::wstring& rootPath)
{
    DiskSpaceAnswer answer;
    ULONGLONG freeToCaller = 0;
    DWORD error = 0;
    // Every getter queries the platform anew, so total and free come from separate calls and may
    // disagree.
    if (!DevicePlatform().DiskSpace(rootPath, freeToCaller, answer.total, answer.totalFree, error))
        throw CSystemException(error);
    return answer;
}

}  // namespace

std::wstring CVolume::GetFileSystemName() const
{
    std::wstring name;
    DWORD error = 0;
    if (!DevicePlatform().FileSystemName(m_strRootPath, name, error))
        throw CSystemException(error);
    return name;
}

ULONGLONG CVolume::GetTotalBytes() const { return QueryDiskSpace(m_strRootPath).total; }

ULONGLONG CVolume::GetFreeBytes() const { return QueryDiskSpace(m_strRootPath).totalFree; }

void CVolume::ListRemovableVolumes(std::vector<CVolume>& volumes)
{
    // Appends to volumes without clearing it first.
    for (const std::wstring& root : DevicePlatform().LogicalDriveRoots()) {
        if (DevicePlatform().DriveType(root) != DRIVE_REMOVABLE)
            continue;
        CVolume volume(root);
        // Only CSystemException is absorbed here; any other exception propagates out of the loop.
        try {
            // The test is strictly larger, so a drive of exactly 1024 bytes is left out.
            if (volume.GetTotalBytes() > kSmallestVolumeBytes)
                volumes.push_back(volume);
        } catch (const CSystemException&) {
            // A card reader without a card: no size, no volume.
        }
    }
}
