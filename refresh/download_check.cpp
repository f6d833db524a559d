#include "refresh/download_check.h"

#include <windows.h>

#include "common/folder_utils.h"
#include "protocol/setup_list.h"
#include "selfupdate/program_image.h"

bool IsProgramName(const std::wstring& fileName)
{
    constexpr wchar_t kExe[] = L".exe";
    const int length = 4;
    return fileName.size() >= static_cast<size_t>(length) &&
           CompareStringOrdinal(fileName.c_str() + fileName.size() - length, length, kExe, length, TRUE) == CSTR_EQUAL;
}

bool IsFitToPutInPlace(const CSetupFileInfo& file, const std::wstring& receivedMd5, const InstallationSigner& signer)
{
    if (!SameDigest(receivedMd5, file.md5) || file.size < 0 ||
        GetFileLength(file.partialPath) != static_cast<ULONGLONG>(file.size))
        return false;
    if (IsProgramName(file.fileName) && !IsProductProgram(file.partialPath))
        return false;
    return !IsCodeFileName(file.fileName) || IsTrustedByInstallation(file.partialPath, signer);
}

bool DownloadsFit(const std::vector<CSetupFileInfo>& files, unsigned long long freeBytes)
{
    unsigned long long total = 0;
    for (const CSetupFileInfo& file : files) {
        if (file.size < 0 || file.size > kMaxProgramFileBytes)
            return false;
        // No overflow: each size is at most 2^30, and the sum stops as soon as it passes freeBytes.
        total += static_cast<unsigned long long>(file.size);
        if (total > freeBytes)
            return false;
    }
    return true;
}
