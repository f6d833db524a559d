#include "net/download_record.h"

#include <cwctype>
#include <string>

#include "common/handles.h"

namespace {

// Far more than a record of the longest URL needs; a larger file is not one of ours.
constexpr DWORD kMaxRecordBytes = 64 * 1024;

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

bool LengthOf(const std::wstring& path, ULONGLONG& length)
{
    WIN32_FILE_ATTRIBUTE_DATA found{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &found) ||
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    length = (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    return true;
}

}  // namespace

std::wstring DownloadRecordPath(const std::wstring& localPath) { return localPath + L".resume"; }

std::optional<DownloadRecord> ReadDownloadRecord(const std::wstring& localPath)
{
    CHandle file(CreateFileW(DownloadRecordPath(localPath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return std::nullopt;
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

bool WriteDownloadRecord(const std::wstring& localPath, const DownloadRecord& record)
{
    std::optional<std::string> text = FormatDownloadRecord(record);
    if (!text || text->size() > kMaxRecordBytes) {
        DeleteDownloadRecord(localPath);
        return false;
    }
    const std::wstring path = DownloadRecordPath(localPath);
    const std::wstring temporary = path + L".tmp";
    {
        CHandle file(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        // Flushed before the move: the move must never publish a record whose bytes are not there.
        if (!file.IsValid() ||
            !WriteFile(file.Get(), text->data(), static_cast<DWORD>(text->size()), &written, nullptr) ||
            written != text->size() || !FlushFileBuffers(file.Get())) {
            file = CHandle();
            DeleteFileW(temporary.c_str());
            DeleteDownloadRecord(localPath);
            return false;
        }
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        DeleteDownloadRecord(localPath);
        return false;
    }
    return true;
}

void DeleteDownloadRecord(const std::wstring& localPath)
{
    const std::wstring path = DownloadRecordPath(localPath);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

ULONGLONG ResumableLength(const std::wstring& localPath, const std::wstring& url, ULONGLONG size,
                          const std::wstring& md5, DownloadRecord* record)
{
    ULONGLONG length = 0;
    if (md5.empty() || !LengthOf(localPath, length) || length == 0 || length >= size)
        return 0;
    std::optional<DownloadRecord> found = ReadDownloadRecord(localPath);
    if (!found || found->url != url || found->size != size || !EqualsIgnoringCase(found->md5, md5) ||
        found->Validator().empty())
        return 0;
    if (record != nullptr)
        *record = std::move(*found);
    return length;
}
