#include "selfupdate/pending_swap.h"

#include <windows.h>

#include <vector>

#include "common/handles.h"
#include "selfupdate/program_image.h"
#include "selfupdate/program_signature.h"

namespace {
constexpr int kSwapAttempts = 6;
constexpr DWORD kSwapRetryDelayMs = 500;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring OwnExecutablePath()
{
    std::vector<wchar_t> buffer(32768);
    return std::wstring(buffer.data(), GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
}

// The installed program decides which signer its new copy needs; without it the running
// program, from the same installation, decides.
InstallationSigner SignerFor(const std::wstring& target)
{
    return ReadInstallationSigner(Exists(target) ? target : OwnExecutablePath());
}

void DropPendingCopy(const std::wstring& pending)
{
    SetFileAttributesW(pending.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(pending.c_str());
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
    bool swapped = false;
    {
        // Held against writers until the copy is made: the bytes judged are the bytes swapped in.
        CHandle pending(CreateFileW(paths.pending.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!pending.IsValid())
            return false;
        const InstallationSigner signer = SignerFor(paths.target);
        if (signer.state == InstallationSigner::State::Unreadable)
            return false;  // the installed program is held: judged on a later attempt
        // A cut, foreign or wrongly signed copy would leave no program that may start: it is
        // dropped, never swapped in.
        if (IsProductProgram(paths.pending) && IsTrustedByInstallation(paths.pending, signer)) {
            if (Exists(paths.target) && !CopyToBackup(paths.target, paths.backup))
                return false;
            // Copies, never moves: the pending copy stays whole until the target is replaced.
            swapped = CopyReplacing(paths.pending, paths.target);
            if (!swapped) {
                // A partly written target is put back from the backup; never left missing.
                CopyReplacing(paths.backup, paths.target);
                return false;
            }
        }
    }
    if (swapped)
        DeleteFileW(paths.backup.c_str());
    DropPendingCopy(paths.pending);
    return true;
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
