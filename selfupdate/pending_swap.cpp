#include "selfupdate/pending_swap.h"

#include <windows.h>

#include <vector>

#include "common/handles.h"
#include "common/support_log.h"
#include "selfupdate/program_image.h"
#include "selfupdate/program_signature.h"

namespace {
constexpr int kSwapAttempts = 6;
constexpr DWORD kSwapRetryDelayMs = 500;

using State = InstallationSigner::State;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring OwnExecutablePath()
{
    std::vector<wchar_t> buffer(32768);
    return std::wstring(buffer.data(), GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
}

CHandle HoldAgainstWriters(const std::wstring& path)
{
    return CHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A copy the installation may run: a whole program of this product that its signer takes.
bool IsTakenProgram(const std::wstring& path, const InstallationSigner& signer)
{
    return IsProductProgram(path) && IsTrustedByInstallation(path, signer);
}

void DropFile(const std::wstring& path)
{
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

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

// The missing or damaged target gets its backup back, when the installation's signer takes it.
SwapOutcome PutBackBackup(const PendingSwapPaths& paths, const InstallationSigner& signer)
{
    {
        CHandle backup = HoldAgainstWriters(paths.backup);
        if (!backup.IsValid() || !IsTakenProgram(paths.backup, signer)) {
            SupportLog(L"Reinstall needed: " + paths.target + L" is missing or damaged and has no backup to put back");
            return SwapOutcome::NeedsReinstall;
        }
        SetFileAttributesW(paths.target.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!CopyReplacing(paths.backup, paths.target))
            return SwapOutcome::Failed;
    }
    DropFile(paths.backup);
    SupportLog(L"Put back " + paths.target + L" from its backup: the installed copy was missing or damaged");
    return SwapOutcome::Restored;
}

// A refused pending copy beside a missing or damaged target is kept, under a name nothing runs.
void KeepAside(const PendingSwapPaths& paths)
{
    SetFileAttributesW(paths.pending.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileExW(paths.pending.c_str(), paths.refused.c_str(), MOVEFILE_REPLACE_EXISTING))
        DropFile(paths.pending);
}
}  // namespace

PendingSwapPaths MakePendingSwapPaths(const std::wstring& folder, const std::wstring& name)
{
    std::wstring target = folder + name;
    return {target, target + L"_", target + L".bak", target + L"_.refused"};
}

SwapOutcome SettlePendingSwap(const std::wstring& folder, const std::wstring& name)
{
    const PendingSwapPaths paths = MakePendingSwapPaths(folder, name);
    const bool pendingExists = Exists(paths.pending);
    InstallationSigner signer = ReadInstallationSigner(paths.target);
    if (signer.state == State::InUse)
        return pendingExists ? SwapOutcome::Failed : SwapOutcome::NothingDue;
    const bool damaged = signer.state == State::Unreadable;
    if (!pendingExists && !damaged)
        return SwapOutcome::NothingDue;
    if (damaged)
        signer = ReadInstallationSigner(OwnExecutablePath());
    if (signer.state == State::Unreadable || signer.state == State::InUse)
        return SwapOutcome::Failed;  // nobody to judge by: nothing is changed
    if (!pendingExists)
        return PutBackBackup(paths, signer);

    bool swapped = false;
    {
        // Held against writers until the copy is made: the bytes judged are the bytes swapped in.
        CHandle pending = HoldAgainstWriters(paths.pending);
        if (!pending.IsValid())
            return SwapOutcome::Failed;
        if (IsTakenProgram(paths.pending, signer)) {
            // Beside a damaged target an existing backup is the last good program: it stays.
            const bool keepBackup = damaged && Exists(paths.backup);
            if (Exists(paths.target) && !keepBackup && !CopyToBackup(paths.target, paths.backup))
                return SwapOutcome::Failed;
            // Copies, never moves: the pending copy stays whole until the target is replaced.
            swapped = CopyReplacing(paths.pending, paths.target);
            if (!swapped) {
                // A partly written target is put back from the backup; never left missing.
                CopyReplacing(paths.backup, paths.target);
                return SwapOutcome::Failed;
            }
        }
    }
    if (swapped) {
        DropFile(paths.backup);
        DropFile(paths.pending);
        return SwapOutcome::Swapped;
    }
    SupportLog(L"Refused " + paths.pending +
               L": no whole program of the product that the installation's publisher signed");
    if (!damaged) {
        DropFile(paths.pending);
        return SwapOutcome::Refused;
    }
    KeepAside(paths);
    return PutBackBackup(paths, signer);
}

bool CompletePendingSwap(const std::wstring& folder, const std::wstring& name)
{
    return SettlePendingSwap(folder, name) != SwapOutcome::Failed;
}

SwapOutcome CompletePendingSwapWithRetries(const std::wstring& folder, const std::wstring& name)
{
    SwapOutcome outcome = SettlePendingSwap(folder, name);
    for (int attempt = 1; outcome == SwapOutcome::Failed && attempt < kSwapAttempts; ++attempt) {
        Sleep(kSwapRetryDelayMs);
        outcome = SettlePendingSwap(folder, name);
    }
    return outcome;
}
