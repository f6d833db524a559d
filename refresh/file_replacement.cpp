#include "refresh/file_replacement.h"

#include "common/errors.h"
#include "refresh/installed_file.h"

namespace {
constexpr DWORD kHiddenOrReadOnly = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

DWORD AttributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

void ClearHiddenAndReadOnly(const std::wstring& path)
{
    DWORD attributes = AttributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kHiddenOrReadOnly) != 0)
        SetFileAttributesW(path.c_str(), attributes & ~kHiddenOrReadOnly);
}

// ERROR_SUCCESS, or the error of the last of retries.tries renames.
DWORD MoveWithRetries(const std::wstring& from, const std::wstring& to, const ReplaceRetries& retries)
{
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < retries.tries; ++attempt) {
        Sleep(retries.delayMs);
        if (MoveFileW(from.c_str(), to.c_str()))
            return ERROR_SUCCESS;
        error = GetLastError();
    }
    return error;
}

// Moves a file's checked copy to `to`. A copy held since its check (checkedCopy) must arrive as that
// very file: one renamed away meanwhile and replaced by another fails the move, which then counts
// as done (the foreign file sits at `to` for the roll-back to remove).
DWORD MoveCheckedCopy(const CSetupFileInfo& file, const std::wstring& to, const ReplaceRetries& retries)
{
    if (DWORD error = MoveWithRetries(file.partialPath, to, retries))
        return error;
    if (!file.checkedCopy)
        return ERROR_SUCCESS;
    // Compared by file index alone: a rename never leaves its volume (and Wine forgets the volume of
    // a handle whose file was renamed).
    const std::optional<FileIdentity> held =
        file.checkedCopy->IsValid() ? IdentityOfHandle(file.checkedCopy->Get()) : std::nullopt;
    const std::optional<FileIdentity> arrived = IdentityOf(to);
    if (!held || !arrived || held->index != arrived->index)
        return ERROR_FILE_INVALID;
    return ERROR_SUCCESS;
}

// The targets replaced so far, with what it takes to put each back.
class ReplaceTransaction {
public:
    explicit ReplaceTransaction(const ReplaceRetries& retries) : m_retries(retries) {}
    ReplaceTransaction(const ReplaceTransaction&) = delete;
    ReplaceTransaction& operator=(const ReplaceTransaction&) = delete;
    ~ReplaceTransaction()
    {
        if (!m_committed)
            RollBack();
    }

    void Put(const CSetupFileInfo& file)
    {
        const std::wstring backup = BackupPathOf(file);
        const DWORD attributes = AttributesOf(file.targetPath);
        const bool hadTarget = attributes != INVALID_FILE_ATTRIBUTES;
        if (hadTarget) {
            ClearHiddenAndReadOnly(file.targetPath);
            // A read-only leftover would block the rename below.
            ClearHiddenAndReadOnly(backup);
            DeleteFileW(backup.c_str());
            if (!MoveFileW(file.targetPath.c_str(), backup.c_str())) {
                const DWORD error = GetLastError();
                SetFileAttributesW(file.targetPath.c_str(), attributes);
                throw CSystemException(error);
            }
        }
        m_replaced.push_back({&file, hadTarget, attributes});
        if (DWORD error = MoveCheckedCopy(file, file.targetPath, m_retries))
            throw CSystemException(error);
    }

    // The pending copy appears only now that every other file is in place: nothing can swap it in
    // beside a half-replaced set.
    void PutPending(const CSetupFileInfo& file)
    {
        m_pending = &file;
        if (DWORD error = MoveCheckedCopy(file, file.downloadPath, m_retries))
            throw CSystemException(error);
    }

    void Commit()
    {
        m_committed = true;
        for (const Replaced& replaced : m_replaced)
            if (replaced.hadTarget)
                DeleteFileW(BackupPathOf(*replaced.file).c_str());
    }

private:
    struct Replaced {
        const CSetupFileInfo* file;
        bool hadTarget;
        DWORD attributes;
    };

    void RollBack() noexcept
    {
        // A held copy would keep its name taken after the delete, and the backup could not return.
        if (m_pending != nullptr) {
            Release(*m_pending);
            DeleteFileW(m_pending->downloadPath.c_str());
        }
        for (auto it = m_replaced.rbegin(); it != m_replaced.rend(); ++it) {
            const CSetupFileInfo& file = *it->file;
            Release(file);
            // The new copy goes; after a failed rename it is still the checked copy, left to the caller.
            if (AttributesOf(file.partialPath) == INVALID_FILE_ATTRIBUTES)
                DeleteFileW(file.targetPath.c_str());
            if (it->hadTarget &&
                MoveWithRetries(BackupPathOf(file), file.targetPath, {m_retries.tries, 0}) == ERROR_SUCCESS)
                SetFileAttributesW(file.targetPath.c_str(), it->attributes);
        }
    }

    static void Release(const CSetupFileInfo& file)
    {
        if (file.checkedCopy)
            file.checkedCopy->Close();
    }

    const ReplaceRetries m_retries;
    std::vector<Replaced> m_replaced;
    const CSetupFileInfo* m_pending = nullptr;
    bool m_committed = false;
};
}  // namespace

std::wstring BackupPathOf(const CSetupFileInfo& file) { return file.targetPath + L".bak"; }

void ReplaceProgramFiles(const std::vector<CSetupFileInfo>& files, const ReplaceRetries& retries)
{
    ReplaceTransaction transaction(retries);
    for (const CSetupFileInfo& file : files)
        if (!file.isOwnExecutable)
            transaction.Put(file);
    for (const CSetupFileInfo& file : files)
        if (file.isOwnExecutable)
            transaction.PutPending(file);
    transaction.Commit();
}

bool IsSamePath(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}
