#pragma once
// Putting downloaded program files in place: each target is renamed to its ".bak" backup, the
// downloaded copy renamed to the target, the backup deleted; a copy that cannot take its place is
// retried and, when it never can, the target is restored from the backup.
#include <windows.h>

#include "refresh/update_list.h"

struct ReplaceRetries {
    int tries = 5;
    DWORD delayMs = 500;  // waited before each try
};

// The backup's name: target + ".bak".
std::wstring BackupPathOf(const CSetupFileInfo& file);

// Puts file.downloadPath in place of file.targetPath. A missing target is simply created. The
// target loses its read-only and hidden attributes before it becomes the backup. Throws
// CSystemException with the Win32 error when the target cannot become the backup (nothing
// changed then) or when every try failed (the target is restored from the backup first).
void ReplaceDownloadedFile(const CSetupFileInfo& file, const ReplaceRetries& retries = {});

// Renames the backup back to the target, when there is a backup. Never throws.
void RestoreBackup(const CSetupFileInfo& file);

// The two paths name the same file for Windows (letter case aside).
bool IsSamePath(const std::wstring& a, const std::wstring& b);
