#include "selfupdate/pending_swap.h"

#include <windows.h>

#include "selfupdate/program_image.h"

namespace {
constexpr int kSwapAttempts = 6;
constexpr DWORD kSwapRetryDelayMs = 500;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool CopyReplacing(const std::wstring& from, const std::wstring& to)
{
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

// The backup of a read-only target would be read-only too, and could then neither be replaced by
// the next swap nor deleted after a successful one.
bool CopyToBackup(const std::wstring& target, const std::wstring& backup)
{
    SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!CopyReplacing(target, backup))
        return false;
    SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
    return true;
}
}  // namespace

PendingSwapPaths MakePendingSwapPaths(const std::wstring& folder, const std::wstring& name)
{
    std::wstring target = folder + name;
    return {target, target + L"_", target + L".bak"};
}

bool CompletePendingSwap(const std::wstring& folder, const std::wstring& name)
{
    const PendingSwapPaths paths = MakePendingSwapPaths(folder, name);
    if (!Exists(paths.pending))
        return true;
    // A cut or foreign copy would leave no program that starts: it is dropped, never swapped in.
    if (!IsProductProgram(paths.pending)) {
        SetFileAttributesW(paths.pending.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(paths.pending.c_str());
        return true;
    }
    if (Exists(paths.target) && !CopyToBackup(paths.target, paths.backup))
        return false;
    // Copies, never moves: the pending copy stays whole until the target is replaced.
    if (CopyReplacing(paths.pending, paths.target)) {
        DeleteFileW(paths.backup.c_str());
        DeleteFileW(paths.pending.c_str());
        return true;
    }
    // A partly written target is put back from the backup; never left missing.
    CopyReplacing(paths.backup, paths.target);
    return false;
}

bool CompletePendingSwapWithRetries(const std::wstring& folder, const std::wstring& name)
{
    bool done = CompletePendingSwap(folder, name);
    for (int attempt = 1; !done && attempt < kSwapAttempts; ++attempt) {
        Sleep(kSwapRetryDelayMs);
        done = CompletePendingSwap(folder, name);
    }
    return done;
}
