/*
 * Creates, deletes and checks folder trees through the Win32 API. CreateFolderTree recurses up to
 * the first existing ancestor and creates the missing folders on the way back. DeleteFolderTree
 * and DeletePath list entries with FindHandle and remove a link itself without entering it.
 * StaysInsideFolder and IsInsideFolder compare final paths from FinalPathOf; a non-empty result
 * always ends with a backslash, so a prefix match succeeds only on whole folder names. Deletion
 * ignores failures of single entries, while creation throws CRuntimeException.
 */
#include "common/folder_utils.h"

#include <algorithm>
#include <cwctype>

#include "common/errors.h"
#include "common/handles.h"
#include "common/strings.h"

namespace {

bool EndsWithBackslash(const std::wstring& path) { return !path.empty() && path.back() == L'\\'; }

// True for any name ending in '.', which covers "." and "..", the entries that would lead back to
// the folder itself or to its parent.
bool IsDotEntry(const WIN32_FIND_DATAW& entry)
{
    std::wstring name = entry.cFileName;
    return !name.empty() && name.back() == L'.';
}

bool IsFolder(const WIN32_FIND_DATAW& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// A junction or symbolic link: it is removed itself, its target is never entered.
bool IsLink(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Owns one search: the constructor already reads the first match into m_entry, and Next overwrites
// it with the following one, so Entry must be read before Next is called.
class FindHandle {
public:
    // When nothing matches, the handle is INVALID_HANDLE_VALUE, Valid is false and the destructor
    // closes nothing.
    explicit FindHandle(const std::wstring& pattern) : m_handle(FindFirstFileW(pattern.c_str(), &m_entry)) {}
    ~FindHandle()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            FindClose(m_handle);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;

    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    const WIN32_FIND_DATAW& Entry() const { return m_entry; }
    bool Next() { return FindNextFileW(m_handle, &m_entry) != FALSE; }

private:
    WIN32_FIND_DATAW m_entry{};
    HANDLE m_handle;
};

// The path Windows reaches when it opens path, links followed ("\\?\" form); "" when it cannot.
std::wstring FinalPathOf(const std::wstring& path)
{
    // Access 0 asks for no read or write rights, and FILE_FLAG_BACKUP_SEMANTICS lets a folder be
    // opened at all; full sharing keeps the open from failing on files others hold.
    HANDLE handle = CreateFileW(LongPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return L"";
    // 32768 characters covers the longest path the "\\?\" form allows.
    std::wstring buffer(32768, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    // A length at or above the buffer size means it was too small, and the text is not used.
    if (length == 0 || length >= buffer.size())
        return L"";
    buffer.resize(length);
    // The trailing backslash keeps "\\?\C:\dl\" from matching as a prefix of "\\?\C:\dlx\".
    if (!EndsWithBackslash(buffer))
        buffer += L'\\';
    return buffer;
}

bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix)
{
    return text.size() >= prefix.size() &&
           CompareStringOrdinal(text.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// On a folder link, RemoveDirectoryW removes the link entry; the target's contents stay untouched.
void RemoveLink(const std::wstring& path, DWORD attributes)
{
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        RemoveDirectoryW(path.c_str());
    else
        DeleteFileW(path.c_str());
}

}  // namespace

// Examples: "C:\x" gives "\\?\C:\x", and "\\srv\sh\x" gives "\\?\UNC\srv\sh\x", because the UNC
// form drops the two leading backslashes.
std::wstring LongPath(const std::wstring& path)
{
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path;
    if (path.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

namespace {
// Length of the root of path ("C:\", "\\?\C:\", "\\server\share\", "\\?\UNC\server\share\"):
// the part that is never created.
size_t RootLength(const std::wstring& path)
{
    // Examples: "C:\a\b" gives 3 and "\\?\C:\a" gives 7; "\\?\UNC\srv\sh\a" starts at 8 and ends
    // just past the backslash after "sh", so its length is 15.
    size_t start = 0;
    bool unc = false;
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        start = 8;
        unc = true;
    } else if (path.rfind(L"\\\\?\\", 0) == 0) {
        start = 4;
    } else if (path.rfind(L"\\\\", 0) == 0) {
        start = 2;
        unc = true;
    }
    if (!unc)
        return std::min(path.size(), start + 3);
    size_t server = path.find(L'\\', start);
    if (server == std::wstring::npos)
        return path.size();
    size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share + 1;
}
}  // namespace

void CreateFolderTree(const std::wstring& path)
{
    std::wstring folder = path;
    // A root, or anything shorter, already exists or cannot be made, so the recursion ends here.
    if (folder.size() <= RootLength(folder))
        return;
    if (EndsWithBackslash(folder))
        folder.pop_back();

    // An existing folder ends the walk; an existing file of that name cannot become a folder, so
    // this throws.
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return;
        throw CRuntimeException(
            FormatText(L"동일한 이름의 파일이 존재하여 %s폴더를 만들 수 없습니다.", folder.c_str()));
    }

    size_t lastBackslash = folder.rfind(L'\\');
    // Parents are created before this folder; each call strips one name, so the recursion reaches
    // the root.
    if (lastBackslash != std::wstring::npos && lastBackslash > 0)
        CreateFolderTree(folder.substr(0, lastBackslash));
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        DWORD error = GetLastError();
        // ERROR_ALREADY_EXISTS is accepted because the folder may have been made after the
        // attribute check.
        if (error != ERROR_ALREADY_EXISTS)
            throw CRuntimeException(
                FormatText(L"%s\n%s폴더를 만들 수 없습니다.", SystemErrorText(error).c_str(), folder.c_str()));
    }
}

void DeleteFolderTree(const std::wstring& path)
{
    if (path.empty())
        throw CSystemException(ERROR_INVALID_PARAMETER);
    // A trailing backslash lets folder + "*" and folder + name form valid paths.
    std::wstring folder = EndsWithBackslash(path) ? path : path + L"\\";

    std::wstring withoutBackslash = folder.substr(0, folder.size() - 1);
    DWORD attributes = GetFileAttributesW(withoutBackslash.c_str());
    // A link passed in is removed itself, so deletion never follows it into its target.
    if (IsLink(attributes)) {
        RemoveLink(withoutBackslash, attributes);
        return;
    }

    {
        // The block closes the search handle before RemoveDirectoryW runs on the folder it lists.
        FindHandle find(folder + L"*");
        for (bool more = find.Valid(); more; more = find.Next()) {
            const WIN32_FIND_DATAW& entry = find.Entry();
            std::wstring entryPath = folder + entry.cFileName;
            if (IsLink(entry.dwFileAttributes)) {
                RemoveLink(entryPath, entry.dwFileAttributes);
            } else if (IsFolder(entry)) {
                if (!IsDotEntry(entry))
                    DeleteFolderTree(entryPath + L"\\");
            } else {
                // A read-only attribute would make DeleteFileW fail, so it is cleared first.
                SetFileAttributesW(entryPath.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(entryPath.c_str());
            }
        }
    }
    // Fails, without error, when an entry could not be removed.
    RemoveDirectoryW(folder.c_str());
}

void DeletePath(const std::wstring& path)
{
    size_t lastBackslash = path.rfind(L'\\');
    // Keeps the pattern's folder with its backslash, since the search returns bare names; a
    // pattern with no backslash gives "" and names relative to the current folder.
    std::wstring folder = lastBackslash == std::wstring::npos ? L"" : path.substr(0, lastBackslash + 1);

    FindHandle find(path);
    for (bool more = find.Valid(); more; more = find.Next()) {
        const WIN32_FIND_DATAW& entry = find.Entry();
        std::wstring entryPath = folder + entry.cFileName;
        if (IsLink(entry.dwFileAttributes))
            RemoveLink(entryPath, entry.dwFileAttributes);
        else if (IsFolder(entry)) {
            if (!IsDotEntry(entry))
                DeleteFolderTree(entryPath + L"\\");
        } else {
            DeleteFileW(entryPath.c_str());
        }
    }
}

bool StaysInsideFolder(const std::wstring& root, const std::wstring& path)
{
    const std::wstring rootFinal = FinalPathOf(root);
    if (rootFinal.empty())
        return true;
    // Example: root "C:\dl", path "C:\dl\a\b.txt" checks "C:\dl\a" and then the whole path, each
    // against root's final path.
    size_t end = root.size();
    while (end < path.size()) {
        end = path.find(L'\\', end + 1);
        if (end == std::wstring::npos)
            end = path.size();
        std::wstring part = path.substr(0, end);
        // A part ending in a backslash comes from two backslashes in a row and names the same
        // folder as the part before it.
        if (EndsWithBackslash(part))
            continue;
        std::wstring final = FinalPathOf(part);
        if (final.empty())
            return true;  // missing: nothing below it exists either
        if (!StartsWithIgnoringCase(final, rootFinal))
            return false;
    }
    return true;
}

namespace {
// The final path of path ("\\?\" form, ending with "\"), its missing parts appended as written.
std::wstring ResolvedPath(const std::wstring& path)
{
    std::wstring existing = path;
    std::wstring missing;
    while (!existing.empty()) {
        std::wstring final = FinalPathOf(existing);
        if (!final.empty())
            return final + missing;
        while (EndsWithBackslash(existing))
            existing.pop_back();
        const size_t slash = existing.rfind(L'\\');
        if (slash == std::wstring::npos)
            break;
        missing = existing.substr(slash + 1) + L"\\" + missing;
        existing.resize(slash + 1);
    }
    // Reached when no part of path can be opened: the full path is then taken as written, made
    // absolute and turned into the same backslash-ended long form.
    wchar_t full[MAX_PATH * 4] = {};
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
    std::wstring text = length == 0 || length >= MAX_PATH * 4 ? path : std::wstring(full, length);
    if (!EndsWithBackslash(text))
        text += L'\\';
    return LongPath(text);
}
}  // namespace

bool IsInsideFolder(const std::wstring& folder, const std::wstring& path)
{
    // Equal paths count as inside; "C:\ab" is not inside "C:\a", since both resolved forms end
    // with a backslash.
    return StartsWithIgnoringCase(ResolvedPath(path), ResolvedPath(folder));
}

std::wstring DriveRootOf(const std::wstring& path)
{
    // Example: "\\?\E:\x" gives "E:\"; "\\?\UNC\..." loses its prefix but has no drive letter, so
    // it gives "".
    std::wstring plain = path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
    if (plain.size() >= 2 && iswalpha(plain[0]) && plain[1] == L':')
        return plain.substr(0, 2) + L"\\";
    return L"";
}

ULONGLONG GetFileLength(const std::wstring& path)
{
    // An empty file also gives 0, so 0 alone cannot tell a missing file from an empty one.
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file.IsValid() || !GetFileSizeEx(file.Get(), &size))
        return 0;
    return static_cast<ULONGLONG>(size.QuadPart);
}

std::wstring ParentFolderOf(const std::wstring& path)
{
    // Example: "C:\a\b.txt" gives "C:\a", while "C:\x" gives "C:", without a backslash.
    size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}
