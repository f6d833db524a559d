#include "refresh/file_replacement.h"

#include "common/errors.h"

namespace {
constexpr DWORD kHiddenOrReadOnly = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void ClearHiddenAndReadOnly(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kHiddenOrReadOnly) != 0)
        SetFileAttributesW(path.c_str(), attributes & ~kHiddenOrReadOnly);
}
}  // namespace

std::wstring BackupPathOf(const CSetupFileInfo& file) { return file.targetPath + L".bak"; }

void ReplaceDownloadedFile(const CSetupFileInfo& file, const ReplaceRetries& retries)
{
    const std::wstring backup = BackupPathOf(file);
    const bool hadTarget = Exists(file.targetPath);
    if (hadTarget) {
        ClearHiddenAndReadOnly(file.targetPath);
        // A read-only leftover would block the rename below.
        ClearHiddenAndReadOnly(backup);
        DeleteFileW(backup.c_str());
        if (!MoveFileW(file.targetPath.c_str(), backup.c_str()))
            throw CSystemException(GetLastError());
    }
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < retries.tries; ++attempt) {
        Sleep(retries.delayMs);
        if (MoveFileW(file.downloadPath.c_str(), file.targetPath.c_str())) {
            if (hadTarget)
                DeleteFileW(backup.c_str());
            return;
        }
        error = GetLastError();
    }
    if (hadTarget) {
        DeleteFileW(file.targetPath.c_str());
        if (!MoveFileW(backup.c_str(), file.targetPath.c_str()))
            error = GetLastError();
    }
    throw CSystemException(error);
}

void RestoreBackup(const CSetupFileInfo& file)
{
    const std::wstring backup = BackupPathOf(file);
    if (!Exists(backup))
        return;
    DeleteFileW(file.targetPath.c_str());
    MoveFileW(backup.c_str(), file.targetPath.c_str());
}

bool IsSamePath(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}
