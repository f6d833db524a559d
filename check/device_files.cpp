/*
 * Answers the selection's size and digest questions from files on disk; a stop request can cut a
 * digest short.
 */
#include "check/device_files.h"

#include "common/folder_utils.h"
#include "common/md5.h"

int64_t CDeviceFiles::FileSize(const std::wstring& devicePath)
{
    return static_cast<int64_t>(GetFileLength(devicePath));
}

std::wstring CDeviceFiles::FileDigest(const std::wstring& devicePath)
{
    return CMd5Digest::FileDigest(devicePath, m_stopRequested);
}
