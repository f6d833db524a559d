#pragma once
// The checks around TovaloRefresh's downloads: before they start, that the listed sizes are sane
// and fit on the drive; as each file arrives (on the download engine's thread), that the bytes
// are the listed ones, a program is a program of this product (selfupdate/program_image.h) and
// code is taken by the installation's signer (selfupdate/code_kinds.h): the one check a file
// passes before the replace step may put it in place. Never throws.
#include <cstdint>
#include <string>
#include <vector>

#include "refresh/update_list.h"
#include "selfupdate/program_signature.h"

enum class DownloadVerdict {
    Fit,               // may be put in place
    Unfit,             // not the listed bytes, or no whole program of this product
    NotThePublishers,  // code that the installation's publisher did not sign, or a script
};

// Checks the copy that arrived at file.partialPath under a hold against writers: it has the
// listed size, both receivedMd5 (the digest of the bytes the fetch wrote) and the file's own
// digest are the listed digest, a ".exe" is a loadable x64 program carrying this product's
// version resource, and the installation's signer takes it. A Fit copy keeps its hold in
// file.checkedCopy, so that the bytes judged are the bytes the replace step puts in place.
DownloadVerdict CheckArrivedCopy(CSetupFileInfo& file, const std::wstring& receivedMd5,
                                 const InstallationSigner& signer);

// The largest file a release may list: the PC programs are a few MiB each.
constexpr int64_t kMaxProgramFileBytes = int64_t{1} << 30;

// True when every listed size lies between 0 and kMaxProgramFileBytes and all of them together
// (summed without overflow) fit into freeBytes: checked before anything is downloaded.
bool DownloadsFit(const std::vector<CSetupFileInfo>& files, unsigned long long freeBytes);

// The name ends in ".exe", in any letter case: a file Windows would start.
bool IsProgramName(const std::wstring& fileName);
