/*
 * Keeps download records on disk, one file per local path, named by the MD5 hex of that path's
 * case-folded UTF-8 text plus ".resume" and stored in the records subfolder of the download
 * folder. Write formats a record, writes it to a ".tmp" file beside it, flushes it and moves it
 * over the old record; if formatting, writing or moving fails, it deletes the old record. Read
 * refuses files over kMaxRecordBytes before parsing. ResumableLength combines Read with the local
 * file's length. Every method returns at once, with nothing, "", false or 0, when the folder is
 * empty.
 */
#include "net/download_record.h"

#include <cwctype>
#include <string>

#include "common/folder_utils.h"
#include "common/handles.h"
#include "common/md5.h"
#include "common/utf8.h"

namespace {

// Far more than a record of the longest URL needs; a larger file is not one of ours.
constexpr DWORD kMaxRecordBytes = 64 * 1024;

// Lowers each character with towlower under the current C locale, so "C:\DL\Map.dat" and
// "c:\dl\map.dat" compare equal and share one record name.
std::wstring FoldCase(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b) { return FoldCase(a) == FoldCase(b); }

// False for a missing path or a folder; the two 32-bit halves are joined, e.g. high 1 and low 16
// give 4294967312.
bool LengthOf(const std::wstring& path, ULONGLONG& length)
{
    WIN32_FILE_ATTRIBUTE_DATA found{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &found) ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    length = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    return true;
}

// A path's first component below folder, as Windows reads it: without trailing dots and blanks.
std::wstring FirstComponent(const std::wstring& relative)
{
    // With no separator the whole rest is taken, so a path naming the records folder itself also
    // matches; e.g. "DownloadRecords. \a" gives "DownloadRecords".
    std::wstring first = relative.substr(0, relative.find_first_of(L"\\/"));
    while (!first.empty() && (first.back() == L'.' || first.back() == L' '))
        first.pop_back();
    return first;
}

}  // namespace

CDownloadRecords::CDownloadRecords(std::wstring downloadFolder) : m_folder(std::move(downloadFolder))
{
    // The trailing "\" makes the prefix test in IsInRecordsFolder match whole components only, and
    // lets RecordPath append names directly.
    if (!m_folder.empty() && m_folder.back() != L'\\')
        m_folder += L'\\';
}

bool CDownloadRecords::IsInRecordsFolder(const std::wstring& localPath) const
{
    // E.g. folder "C:\dl\" and path "c:\DL\DownloadRecords \a.dat": the prefix matches ignoring
    // case and the trimmed first component is "DownloadRecords", so the result is true.
    if (m_folder.empty() || localPath.size() < m_folder.size() ||
        !EqualsIgnoringCase(localPath.substr(0, m_folder.size()), m_folder))
        return false;
    return EqualsIgnoringCase(FirstComponent(localPath.substr(m_folder.size())), kDownloadRecordsFolder);
}

std::wstring CDownloadRecords::RecordPath(const std::wstring& localPath) const
{
    if (m_folder.empty())
        return L"";
    // Folded before hashing so that paths differing only in letter case, which Windows treats as
    // one file, map to the same record.
    const std::string key = ToUtf8(FoldCase(localPath));
    return m_folder + kDownloadRecordsFolder + L"\\" + Md5HexOf(key.data(), key.size()) + L".resume";
}

std::optional<DownloadRecord> CDownloadRecords::Read(const std::wstring& localPath) const
{
    if (m_folder.empty())
        return std::nullopt;
    CHandle file(CreateFileW(RecordPath(localPath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return std::nullopt;
    // One byte past the cap is allocated so an oversized file shows itself: once total exceeds
    // kMaxRecordBytes the read stops and nothing is returned, and the buffer is never asked for
    // zero bytes.
    std::string text(kMaxRecordBytes + 1, '\0');
    DWORD total = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), text.data() + total, static_cast<DWORD>(text.size()) - total, &got, nullptr))
            return std::nullopt;
        if (got == 0)
            break;
        total += got;
        if (total > kMaxRecordBytes)
            return std::nullopt;
    }
    text.resize(total);
    return ParseDownloadRecord(text);
}

bool CDownloadRecords::Write(const std::wstring& localPath, const DownloadRecord& record) const
{
    if (m_folder.empty())
        return false;
    std::optional<std::string> text = FormatDownloadRecord(record);
    // An unwritable or oversized record removes the old one, so a stale record cannot describe the
    // new partial file.
    if (!text || text->size() > kMaxRecordBytes) {
        Delete(localPath);
        return false;
    }
    const std::wstring path = RecordPath(localPath);
    const std::wstring temporary = path + L".tmp";
    try {
        // CreateFolderTree may throw; this failure leaves any old record in place.
        CreateFolderTree(m_folder + kDownloadRecordsFolder);
    } catch (...) {
        return false;
    }
    {
        CHandle file(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        // Flushed before the move: the move must never publish a record whose bytes are not there.
        if (!file.IsValid() ||
            !WriteFile(file.Get(), text->data(), static_cast<DWORD>(text->size()), &written, nullptr) ||
            written != text->size() || !FlushFileBuffers(file.Get())) {
            // The handle is closed first because DeleteFileW fails on a file still open without
            // delete sharing.
            file = CHandle();
            DeleteFileW(temporary.c_str());
            Delete(localPath);
            return false;
        }
    }
    // The complete new record replaces the old one in one step; MOVEFILE_WRITE_THROUGH returns
    // only once the move is on disk.
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        Delete(localPath);
        return false;
    }
    return true;
}

void CDownloadRecords::Delete(const std::wstring& localPath) const
{
    if (m_folder.empty())
        return;
    const std::wstring path = RecordPath(localPath);
    // Clears attributes such as read-only that would make DeleteFileW fail.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

ULONGLONG CDownloadRecords::ResumableLength(const std::wstring& localPath, const std::wstring& url, ULONGLONG size,
                                            const std::wstring& md5, DownloadRecord* record) const
{
    ULONGLONG length = 0;
    // E.g. listed size 1000 and a matching record: a 400-byte local file gives 400, while an empty
    // file, one of 1000 bytes or more, or no listed digest gives 0.
    if (m_folder.empty() || md5.empty() || !LengthOf(localPath, length) || length == 0 || length >= size)
        return 0;
    std::optional<DownloadRecord> found = Read(localPath);
    // Url and size must match exactly and md5 ignoring case; without a validator no If-Range could
    // be sent.
    if (!found || found->url != url || found->size != size || !EqualsIgnoringCase(found->md5, md5) ||
        found->Validator().empty())
        return 0;
    if (record != nullptr)
        *record = std::move(*found);
    return length;
}
