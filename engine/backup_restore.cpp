/*
 * Puts the entries of one or more backups back on a device under rootPath, reporting each one
 * through onItem and counting it in the returned totals. RestoreBackups first collects the
 * release's paths from every manifest (or from releasePaths when a manifest lacks them), removes
 * leftover copy files, then reads the manifests in the given order; with several backups, a path
 * an earlier folder gave is passed over in later ones. For each entry CRestoreRun checks the name,
 * the release, the temporary name, links and what the device already holds, and writes only when
 * all of these leave it free. Files go in through a temporary copy that is checked against the
 * recorded MD5, given its times, flushed and then renamed, so a device name is never written over.
 */
#include "engine/backup_restore.h"

#include <algorithm>
#include <cwctype>
#include <unordered_set>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/handles.h"
#include "common/md5.h"
#include "engine/backup_manifest.h"
#include "engine/device_backup.h"
#include "engine/file_copy.h"

// Each file is copied under this name in its target folder and renamed afterwards;
// RestoreLeftovers deletes copies a broken run left, and an entry of this name is refused.
const wchar_t kRestoreTempName[] = L"~TOVALO-RESTORE.TMP";

namespace {

// Only these bits of an entry's attributes are set again; any other bit recorded in the manifest,
// such as the directory bit, is masked off.
constexpr DWORD kRestoredAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Letter case is ignored, so "AB12" matches "ab12"; an empty first argument matches nothing, not
// even another empty string.
bool SameDigest(const std::wstring& a, const std::wstring& b)
{
    return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Empty parts are kept so that NameProblem can refuse them: "a\\\\b" gives {"a", "", "b"}, a
// trailing backslash gives a last empty part, and "" gives {""}, so the result is never empty.
std::vector<std::wstring> SplitPath(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(L'\\', start);
        parts.push_back(path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            return parts;
        start = end + 1;
    }
}

// Rejoins the first count parts: {"a", "b", "c"} with count 2 gives "a\\b".
std::wstring JoinParts(const std::vector<std::wstring>& parts, size_t count)
{
    std::wstring path;
    for (size_t i = 0; i < count; ++i)
        path += (i == 0 ? L"" : L"\\") + parts[i];
    return path;
}

bool IsDosDeviceName(const std::wstring& part)
{
    // Only the text before the first dot counts, with trailing blanks dropped and letters made
    // upper case, so "con .txt" and "Nul.log" both match.
    std::wstring base = part.substr(0, part.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (wchar_t& c : base)
        c = static_cast<wchar_t>(std::towupper(c));
    static const wchar_t* const fixed[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* name : fixed)
        if (base == name)
            return true;
    // COM and LPT followed by 1 to 9 or by a superscript one, two or three; "COM0" and "COM10" do
    // not match.
    if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0)) {
        const wchar_t n = base[3];
        return (n >= L'1' && n <= L'9') || n == L'\u00b9' || n == L'\u00b2' || n == L'\u00b3';
    }
    return false;
}

// Why Windows programs could not open a part of this name; "" when they can.
std::wstring NameProblem(const std::wstring& part)
{
    // These parts would let the joined path climb out of or stay at its folder; SplitPath produces
    // empty parts from doubled, leading or trailing backslashes.
    if (part.empty() || part == L"." || part == L"..")
        return L"the path leaves the device's folders (an empty, \".\" or \"..\" part)";
    for (wchar_t c : part)
        if (c < 0x20 || wcschr(L"<>:\"/|?*", c) != nullptr)
            return L"the name \"" + part + L"\" holds a character Windows does not allow in names";
    if (part.back() == L'.' || part.back() == L' ')
        return L"Windows programs cannot open the name \"" + part + L"\", which ends in a dot or blank";
    if (IsDosDeviceName(part))
        return L"\"" + part + L"\" is a DOS device name, which Windows programs cannot open as a file";
    return L"";
}

// The release's paths as Windows tells names apart, and every folder they lie in.
struct ReleaseShape {
    // Keys of the release's files, made by DeviceFileKey.
    std::unordered_set<std::wstring> files;
    // Every folder prefix of a release file's key: "pkg\\bin\\x.dll" adds "pkg" and "pkg\\bin".
    std::unordered_set<std::wstring> folders;

    void Add(const std::wstring& path)
    {
        const std::wstring key = DeviceFileKey(path);
        files.insert(key);
        for (size_t slash = key.find(L'\\'); slash != std::wstring::npos; slash = key.find(L'\\', slash + 1))
            folders.insert(key.substr(0, slash));
    }

    // Why the entry would clash with the release; "" when it does not.
    std::wstring Clash(const std::vector<std::wstring>& parts, bool folder) const
    {
        std::wstring prefix;
        // Each proper ancestor of the entry is checked, so an entry cannot go below a release
        // file.
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            prefix = JoinParts(parts, i + 1);
            if (files.count(DeviceFileKey(prefix)) != 0)
                return L"its folder " + prefix + L" is a file of the release";
        }
        const std::wstring key = DeviceFileKey(JoinParts(parts, parts.size()));
        if (files.count(key) != 0)
            return L"it is a file of the release";
        // A folder entry may share a release folder's name, since the folder is needed either way;
        // a file entry may not.
        if (!folder && folders.count(key) != 0)
            return L"the release needs a folder of that name";
        return L"";
    }
};

// Multiplies and xors in each wide character, wrapping at 64 bits; CTakenPaths keeps only this
// value, so equal hashes count as one path.
ULONGLONG KeyHash(const std::wstring& key)
{
    ULONGLONG hash = 1469598103934665603ULL;
    for (wchar_t c : key) {
        hash = (hash ^ static_cast<ULONGLONG>(c)) * 1099511628211ULL;
    }
    return hash;
}

void RemoveLeftovers(const std::wstring& folder, size_t& removed, int depth)
{
    // Bounds the recursion; folders deeper than this are left unsearched.
    if (depth > 64)
        return;
    WIN32_FIND_DATAW found{};
    HANDLE search =
        FindFirstFileExW(LongPath(folder + L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::wstring> folders;
    do {
        const std::wstring name = found.cFileName;
        // Reparse points are not followed, so the search stays on the device's own folders.
        if (name == L"." || name == L".." || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            folders.push_back(folder + name + L"\\");
        else if (CompareStringOrdinal(name.c_str(), -1, kRestoreTempName, -1, TRUE) == CSTR_EQUAL) {
            const std::wstring path = LongPath(folder + name);
            // Read-only would make DeleteFileW fail, so the attributes are cleared first; only
            // deletes that succeed are counted.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (DeleteFileW(path.c_str()))
                ++removed;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Subfolders are searched after the handle is closed, so each level holds no open search while
    // deeper levels run.
    for (const std::wstring& sub : folders)
        RemoveLeftovers(sub, removed, depth + 1);
}

class CRestoreRun {
public:
    // The root gets a trailing backslash so that m_root plus a relative path forms a device path;
    // stop and onItem are held by reference and must outlive the run.
    CRestoreRun(const std::wstring& rootPath, const CStopSignal& stop,
                const std::function<void(const RestoredItem&)>& onItem)
        : m_root(rootPath.empty() || rootPath.back() == L'\\' ? rootPath : rootPath + L"\\"),
          m_stop(stop),
          m_onItem(onItem)
    {
    }

    const std::wstring& Root() const { return m_root; }

    ReleaseShape release;
    RestoreTotals totals;

    void Tell(const RestoredItem& item)
    {
        // Every reported item counts under its outcome, including the manifest problems
        // RestoreBackups reports as Skipped.
        ++totals.counts[static_cast<int>(item.outcome)];
        if (m_onItem)
            m_onItem(item);
    }

    // False when stopped.
    bool RestoreOne(const std::wstring& backup, const BackupEntry& entry)
    {
        RestoredItem item{entry.relativePath, RestoreOutcome::Skipped, L"", backup, 0};
        // An unsaved entry is reported as such without looking at the device.
        if (!entry.unsavedReason.empty()) {
            item.outcome = RestoreOutcome::Unsaved;
            item.reason = entry.unsavedReason;
            Tell(item);
            return true;
        }
        const std::vector<std::wstring> parts = SplitPath(entry.relativePath);
        for (const std::wstring& part : parts) {
            item.reason = NameProblem(part);
            if (!item.reason.empty())
                break;
        }
        if (item.reason.empty())
            item.reason = release.Clash(parts, entry.folder);
        // parts.back() exists because SplitPath never returns an empty vector.
        if (item.reason.empty() &&
            CompareStringOrdinal(parts.back().c_str(), -1, kRestoreTempName, -1, TRUE) == CSTR_EQUAL)
            item.reason = L"its name is the one restore copies under";
        const std::wstring devicePath = m_root + entry.relativePath;
        if (item.reason.empty() && !StaysInsideFolder(m_root, devicePath))
            item.reason = L"its folder on the device is a link that leads elsewhere";
        if (item.reason.empty())
            JudgeDevice(parts, entry, item);
        // A reason means Skipped; without one JudgeDevice may still have set AlreadyThere or
        // another outcome, which is reported as is.
        if (!item.reason.empty() || item.outcome != RestoreOutcome::Skipped) {
            Tell(item);
            return true;
        }
        return entry.folder ? MakeFolder(entry, devicePath, item) : CopyIn(backup, entry, devicePath, item);
    }

private:
    // What the device's present files say of the entry: a reason to skip it, the outcome of a
    // file or folder already there, or nothing (item untouched) when it is free to write.
    void JudgeDevice(const std::vector<std::wstring>& parts, const BackupEntry& entry, RestoredItem& item)
    {
        // Checks the ancestors from the top, "a" then "a\\b" for "a\\b\\c.txt"; the first missing
        // one means nothing below exists and the entry is free.
        for (size_t i = 1; i < parts.size(); ++i) {
            const DWORD attributes = GetFileAttributesW(LongPath(m_root + JoinParts(parts, i)).c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES)
                return;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                item.reason = L"its folder " + JoinParts(parts, i) + L" is a file on the device";
                return;
            }
        }
        const std::wstring path = LongPath(m_root + entry.relativePath);
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW(path.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return;
        FindClose(search);
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Found under another name (letter case, or the short name of another file): never written over.
        if (parts.back() != found.cFileName) {
            item.reason = L"the device holds it under another spelling: " + std::wstring(found.cFileName);
            return;
        }
        if (entry.folder && isFolder) {
            item.outcome = RestoreOutcome::AlreadyThere;
        } else if (entry.folder || isFolder) {
            item.outcome = RestoreOutcome::DiffersKept;
            item.reason =
                isFolder ? L"the device holds a folder of that name" : L"the device holds a file of that name";
        } else if (SameDigest(CMd5Digest::FileDigest(path), entry.md5)) {
            item.outcome = RestoreOutcome::AlreadyThere;
        } else {
            item.outcome = RestoreOutcome::DiffersKept;
            item.reason = L"the device holds other bytes under that name, which are kept";
        }
    }

    // Callers return true after this, so one failed item does not end the run.
    void Fail(RestoredItem& item, const std::wstring& reason)
    {
        item.outcome = RestoreOutcome::Failed;
        item.reason = reason;
        Tell(item);
    }

    bool MakeParent(const std::wstring& devicePath, RestoredItem& item)
    {
        try {
            CreateFolderTree(LongPath(ParentFolderOf(devicePath)));
            return true;
        } catch (const CException& e) {
            Fail(item, e.ErrorMessage());
            return false;
        }
    }

    // Always returns true: a folder never ends the run. CreateDirectoryW also fails when the
    // folder has appeared since JudgeDevice looked.
    bool MakeFolder(const BackupEntry& entry, const std::wstring& devicePath, RestoredItem& item)
    {
        if (!MakeParent(devicePath, item))
            return true;
        const std::wstring path = LongPath(devicePath);
        if (!CreateDirectoryW(path.c_str(), nullptr)) {
            Fail(item, SystemErrorText(GetLastError()));
            return true;
        }
        if ((entry.attributes & kRestoredAttributes) != 0)
            SetFileAttributesW(path.c_str(), entry.attributes & kRestoredAttributes);
        item.outcome = RestoreOutcome::Restored;
        Tell(item);
        return true;
    }

    bool CopyIn(const std::wstring& backup, const BackupEntry& entry, const std::wstring& devicePath,
                RestoredItem& item)
    {
        // The stop is checked before each file, and false ends the whole restore.
        if (m_stop.IsRequested())
            return false;
        if (!MakeParent(devicePath, item))
            return true;
        const std::wstring source = LongPath(BackupFilePath(backup, entry.relativePath));
        // The temporary copy sits in the target's own folder, so the later rename stays within
        // that folder.
        const std::wstring temp = LongPath(ParentFolderOf(devicePath) + L"\\" + kRestoreTempName);
        const std::wstring target = LongPath(devicePath);
        CMd5Context digest;
        if (!CopyFileWithCancel(source.c_str(), temp.c_str(), nullptr, nullptr, m_stop, &digest)) {
            const DWORD error = GetLastError();
            // The partial temporary copy is deleted on every failure path; an aborted copy counts
            // as a stop, not a failure.
            DeleteFileW(temp.c_str());
            if (error == ERROR_REQUEST_ABORTED)
                return false;
            Fail(item, L"its saved copy could not be copied: " + SystemErrorText(error));
            return true;
        }
        // The digest is the one computed during the copy, so the copied bytes are checked without
        // reading the file again.
        if (!SameDigest(Md5Hex(digest.Final()), entry.md5)) {
            DeleteFileW(temp.c_str());
            Fail(item, L"its saved copy does not match the MD5 the backup recorded");
            return true;
        }
        // The device's times, every byte on the medium, and only then the real name.
        CHandle file(
            CreateFileW(temp.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        // The file is opened unshared; the last access time is passed as null and left unchanged.
        const bool flushed = file.IsValid() && SetFileTime(file.Get(), &entry.created, nullptr, &entry.written) &&
                             FlushFileBuffers(file.Get());
        // Captured before Close can change the last error; when the open failed it holds
        // CreateFileW's error.
        const DWORD flushError = GetLastError();
        file.Close();
        // Without MOVEFILE_REPLACE_EXISTING the rename fails if a file has taken the name since
        // JudgeDevice, so it is not overwritten.
        if (!flushed || !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            const DWORD error = flushed ? GetLastError() : flushError;
            DeleteFileW(temp.c_str());
            Fail(item, L"it could not be put in place on the device: " + SystemErrorText(error));
            return true;
        }
        // Attributes, read-only among them, are applied only once the file is in place under its
        // name.
        if ((entry.attributes & kRestoredAttributes) != 0)
            SetFileAttributesW(target.c_str(), entry.attributes & kRestoredAttributes);
        item.outcome = RestoreOutcome::Restored;
        Tell(item);
        return true;
    }

    std::wstring m_root;
    const CStopSignal& m_stop;
    const std::function<void(const RestoredItem&)>& m_onItem;
};

// The keys (hashed) of paths a newer backup already gave: 8 bytes each, sorted for lookup.
class CTakenPaths {
public:
    bool Has(ULONGLONG hash) const { return std::binary_search(m_sorted.begin(), m_sorted.end(), hash); }
    // New hashes wait in m_pending and Has does not see them, so a path listed twice in one backup
    // is handled both times; only later backups are filtered.
    void Add(ULONGLONG hash) { m_pending.push_back(hash); }
    // The backup read through: its paths count for the older ones.
    void Commit()
    {
        m_sorted.insert(m_sorted.end(), m_pending.begin(), m_pending.end());
        m_pending.clear();
        // Asks to free the pending buffer so memory stays with the sorted list alone.
        m_pending.shrink_to_fit();
        std::sort(m_sorted.begin(), m_sorted.end());
        m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
    }

private:
    std::vector<ULONGLONG> m_sorted;
    std::vector<ULONGLONG> m_pending;
};

}  // namespace

RestoreTotals RestoreBackups(const std::vector<std::wstring>& folders, const std::wstring& rootPath,
                             const ReleasePathsSource& releasePaths, const CStopSignal& stop,
                             const std::function<void(const RestoredItem&)>& onItem)
{
    // The run's totals collect every outcome and are returned whether the restore ends or stops.
    CRestoreRun run(rootPath, stop, onItem);
    // The release as the backups recorded it; the server only for manifests that do not.
    bool recorded = false, missing = false;
    for (const std::wstring& folder : folders) {
        // The constructor throws on an unreadable manifest, so any such backup ends the restore
        // before the device is touched.
        BackupManifestReader manifest(folder);
        if (!manifest.RecordsRelease()) {
            missing = true;
            continue;
        }
        recorded = true;
        for (const std::wstring& path : manifest.Header().releasePaths)
            run.release.Add(path);
    }
    // releasePaths is called only when some manifest lacks the release's paths; if it throws and
    // no manifest recorded them, the error is rethrown.
    if (missing) {
        try {
            for (const std::wstring& path : releasePaths())
                run.release.Add(path);
        } catch (const CException&) {
            // Offline: the paths a newer backup recorded stand for the release.
            if (!recorded)
                throw;
        }
    }
    // Runs before any entry is written, over the whole root.
    RemoveLeftovers(run.Root(), run.totals.leftoversRemoved, 0);

    CTakenPaths taken;
    for (const std::wstring& folder : folders) {
        BackupManifestReader manifest(folder);
        // How many of the kept problems have been reported; Next can skip bad lines on any call,
        // so new problems are reported after each one.
        size_t problemsTold = 0;
        auto tellProblems = [&] {
            for (; problemsTold < manifest.Problems().size(); ++problemsTold) {
                const ManifestProblem& problem = manifest.Problems()[problemsTold];
                run.Tell({L"", RestoreOutcome::Skipped,
                          L"manifest line " + std::to_wstring(problem.line) + L": " + problem.reason, folder,
                          problem.line});
            }
        };
        for (BackupEntry entry; manifest.Next(entry);) {
            tellProblems();
            // A stop is checked before every entry, even those that will be passed over.
            if (stop.IsRequested()) {
                run.totals.stopped = true;
                return run.totals;
            }
            const ULONGLONG hash = KeyHash(DeviceFileKey(entry.relativePath));
            // Unsaved entries neither claim a path nor are filtered, so they are always reported
            // and an older backup's saved copy can still be restored.
            if (entry.unsavedReason.empty()) {
                if (folders.size() > 1 && taken.Has(hash))
                    continue;  // a newer backup holds this path
                taken.Add(hash);
            }
            if (!run.RestoreOne(folder, entry)) {
                run.totals.stopped = true;
                return run.totals;
            }
        }
        // Reports problems met after the last good entry.
        tellProblems();
        // Problems beyond the kept ones are summed in one item: with 130 problems, 100 are
        // reported one by one and one item says 30 more.
        if (manifest.ProblemCount() > problemsTold)
            run.Tell({L"", RestoreOutcome::Skipped,
                      std::to_wstring(manifest.ProblemCount() - problemsTold) +
                          L" more lines of the manifest could not be read",
                      folder, 0});
        // Commits only after a backup is read through, so its paths block later backups and not
        // itself.
        if (folders.size() > 1)
            taken.Commit();
    }
    return run.totals;
}
