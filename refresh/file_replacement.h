#pragma once
// Putting a run's downloaded program files in place, all or nothing: each target becomes its
// ".bak" backup and the checked copy takes its place; every backup is kept until every file is in
// place, and a failure anywhere puts every target back as it was. Runs on TovaloRefresh's window
// thread; throws CSystemException.
#include <windows.h>

#include <vector>

#include "refresh/update_list.h"

struct ReplaceRetries {
    int tries = 5;
    DWORD delayMs = 500;  // waited before each try
};

// The backup's name: target + ".bak".
std::wstring BackupPathOf(const CSetupFileInfo& file);

// Puts each file's checked copy (partialPath) in place of its target, in list order; a missing
// target is simply created, an existing one loses its read-only and hidden attributes in its
// backup. The running executable's copy (isOwnExecutable) becomes its pending copy
// (downloadPath) last, once every other file is in place; TovaloSwap finishes it. A copy that
// cannot take its place is retried (retries); a copy held since its check (checkedCopy) must
// arrive as that very file, or the step fails. When any step fails for good, every file already
// replaced gets its target back from its backup (attributes included), every new file is removed,
// and CSystemException with the Win32 error of the failing step is thrown. The checked copies
// are left to the caller.
void ReplaceProgramFiles(const std::vector<CSetupFileInfo>& files, const ReplaceRetries& retries = {});

// The two paths name the same file for Windows (letter case aside).
bool IsSamePath(const std::wstring& a, const std::wstring& b);
