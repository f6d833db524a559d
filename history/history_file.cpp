#include "history/history_file.h"

#include <algorithm>
#include <string_view>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/handles.h"
#include "history/history_lock.h"

namespace {

// Held for an append and its trim; a program that holds it longer than this costs a record,
// never the caller's time.
constexpr DWORD kLockWaitMs = 1000;
// A history that someone replaced with something huge is read from its end, this much at most.
constexpr ULONGLONG kMaxReadBytes = 4 * kHistoryLimitBytes;

bool WriteAll(HANDLE file, std::string_view bytes)
{
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

bool ReadAt(HANDLE file, ULONGLONG offset, std::string& bytes, size_t count)
{
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN))
        return false;
    bytes.resize(count);
    size_t done = 0;
    while (done < count) {
        DWORD read = 0;
        if (!ReadFile(file, bytes.data() + done, static_cast<DWORD>(std::min<size_t>(count - done, 1 << 20)), &read,
                      nullptr))
            return false;
        if (read == 0)
            break;
        done += read;
    }
    bytes.resize(done);
    return true;
}

// The newest whole lines of the file that fit room bytes: read from the end, cut after the first
// line break that leaves them within room.
bool NewestLines(HANDLE file, ULONGLONG size, ULONGLONG room, std::string& kept)
{
    kept.clear();
    if (room == 0 || size == 0)
        return true;
    const ULONGLONG from = size > room ? size - room : 0;
    std::string tail;
    // One byte before the window tells whether it starts at a line's start.
    const ULONGLONG readFrom = from > 0 ? from - 1 : 0;
    if (!ReadAt(file, readFrom, tail, static_cast<size_t>(size - readFrom)))
        return false;
    size_t start = 0;
    if (from > 0) {
        size_t lineEnd = tail.find('\n');
        if (lineEnd == std::string::npos)
            return true;  // not one whole line fits
        start = lineEnd + 1;
    }
    kept = tail.substr(start);
    if (!kept.empty() && kept.back() != '\n')
        kept += '\n';  // a last line that a damaged file left without its end
    if (kept.size() > room) {
        // Only when the last line lacked its end: drop the oldest line of what is left.
        size_t lineEnd = kept.find('\n');
        kept = lineEnd + 1 < kept.size() ? kept.substr(lineEnd + 1) : std::string();
    }
    return true;
}

bool ReplaceWithLines(const std::wstring& path, const std::string& content)
{
    const std::wstring temporary = path + L".new";
    {
        CHandle file(
            CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsValid())
            return false;
        if (!WriteAll(file.Get(), content) || !FlushFileBuffers(file.Get())) {
            file = CHandle();
            DeleteFileW(temporary.c_str());
            return false;
        }
    }
    if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}

}  // namespace

std::wstring HistoryPath(const std::wstring& dataFolder) { return dataFolder + L"history.jsonl"; }

bool AppendHistoryLine(const std::wstring& historyPath, const std::string& line, ULONGLONG limitBytes)
{
    try {
        if (line.size() + 1 > limitBytes || line.find('\n') != std::string::npos)
            return false;
        CHistoryLock lock(historyPath, kLockWaitMs);
        if (!lock.Held())
            return false;
        // Windows refuses to write a read-only file; said here too, as some hosts of Windows
        // programs let an administrator write one anyway.
        const DWORD attributes = GetFileAttributesW(historyPath.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            return false;
        CreateFolderTree(ParentFolderOf(historyPath));
        CHandle file(CreateFileW(historyPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsValid())
            return false;
        LARGE_INTEGER sizeValue = {};
        if (!GetFileSizeEx(file.Get(), &sizeValue))
            return false;
        const ULONGLONG size = static_cast<ULONGLONG>(sizeValue.QuadPart);
        std::string last;
        if (size > 0 && !ReadAt(file.Get(), size - 1, last, 1))
            return false;
        // A file that ends inside a line (damaged, or written by something else) gets its end first.
        const std::string record = (last == "\n" || size == 0 ? "" : "\n") + line + "\n";
        if (size + record.size() <= limitBytes) {
            LARGE_INTEGER end = {};
            return SetFilePointerEx(file.Get(), end, nullptr, FILE_END) && WriteAll(file.Get(), record);
        }
        std::string kept;
        if (!NewestLines(file.Get(), size, limitBytes - (line.size() + 1), kept))
            return false;
        file = CHandle();
        return ReplaceWithLines(historyPath, kept + line + "\n");
    } catch (...) {
        return false;
    }
}

HistoryContents ReadHistory(const std::wstring& historyPath)
{
    HistoryContents contents;
    try {
        CHandle file(CreateFileW(historyPath.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size = {};
        if (!file.IsValid() || !GetFileSizeEx(file.Get(), &size))
            return contents;
        const ULONGLONG total = static_cast<ULONGLONG>(size.QuadPart);
        const ULONGLONG from = total > kMaxReadBytes ? total - kMaxReadBytes : 0;
        std::string bytes;
        if (!ReadAt(file.Get(), from, bytes, static_cast<size_t>(total - from)))
            return contents;
        size_t start = 0;
        if (from > 0) {
            start = bytes.find('\n');
            start = start == std::string::npos ? bytes.size() : start + 1;
        }
        while (start < bytes.size()) {
            size_t end = bytes.find('\n', start);
            if (end == std::string::npos)
                end = bytes.size();
            std::string_view text(bytes.data() + start, end - start);
            if (!text.empty() && text.back() == '\r')
                text.remove_suffix(1);
            if (!text.empty()) {
                RunRecord record;
                if (ParseRunRecord(text, record))
                    contents.records.push_back(std::move(record));
                else
                    ++contents.damagedLines;
            }
            start = end + 1;
        }
    } catch (...) {
    }
    return contents;
}
