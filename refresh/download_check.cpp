/*
 * Checks TovaloRefresh's downloads. DownloadsFit bounds the listed sizes against the free space
 * before anything is fetched. CheckArrivedCopy holds the arrived copy open, compares its size and
 * digests with the list, applies the program and signer checks, and on Fit hands the hold to
 * file.checkedCopy.
 */
#include "refresh/download_check.h"

#include <windows.h>

#include <memory>

#include "common/folder_utils.h"
#include "common/md5.h"
#include "protocol/setup_list.h"
#include "selfupdate/code_kinds.h"
#include "selfupdate/program_image.h"

bool IsProgramName(const std::wstring& fileName)
{
    constexpr wchar_t kExe[] = L".exe";
    // Four is the length of ".exe"; TRUE makes the ordinal compare ignore case, so App.EXE
    // matches.
    const int length = 4;
    return fileName.size() >= static_cast<size_t>(length) &&
           CompareStringOrdinal(fileName.c_str() + fileName.size() - length, length, kExe, length, TRUE) == CSTR_EQUAL;
}

DownloadVerdict CheckArrivedCopy(CSetupFileInfo& file, const std::wstring& receivedMd5,
                                 const InstallationSigner& signer)
{
    // Renaming stays open: the replace step moves the copy into place while the hold lasts.
    auto hold = std::make_shared<CHandle>(CreateFileW(file.partialPath.c_str(), GENERIC_READ,
                                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    // file.size < 0 is tested before the cast, since a negative size would become a huge unsigned
    // length; the whole-file digest is computed only after the cheaper tests pass.
    if (!hold->IsValid() || !SameDigest(receivedMd5, file.md5) || file.size < 0 ||
        GetFileLength(file.partialPath) != static_cast<ULONGLONG>(file.size) ||
        !SameDigest(CMd5Digest::FileDigest(file.partialPath), file.md5))
        return DownloadVerdict::Unfit;
    if (IsProgramName(file.fileName) && !IsProductProgram(file.partialPath))
        return DownloadVerdict::Unfit;
    if (!IsTakenByInstallation(file.fileName, file.partialPath, signer))
        return DownloadVerdict::NotThePublishers;
    // Only a Fit copy keeps the hold; on other verdicts the local shared_ptr is the last owner.
    file.checkedCopy = std::move(hold);
    return DownloadVerdict::Fit;
}

bool DownloadsFit(const std::vector<CSetupFileInfo>& files, unsigned long long freeBytes)
{
    unsigned long long total = 0;
    for (const CSetupFileInfo& file : files) {
        if (file.size < 0 || file.size > kMaxProgramFileBytes)
            return false;
        // No overflow: each size is at most 2^30, and the sum stops as soon as it passes freeBytes.
        total += static_cast<unsigned long long>(file.size);
        // Sizes of 3 and 4 MiB against 6 MiB free: total passes freeBytes at the second file.
        if (total > freeBytes)
            return false;
    }
    return true;
}
