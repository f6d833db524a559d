#pragma once
// The text of a download record: what an interrupted package download leaves beside its partial
// local file so that the next download of the same file can ask only for the rest. Portable: no
// Windows API. Nothing here throws but std::bad_alloc.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct DownloadRecord {
    std::wstring url;
    uint64_t size = 0;          // the listed size
    std::wstring md5;           // the listed digest
    std::wstring etag;          // the reply's ETag, exactly as sent; empty when it had none
    std::wstring lastModified;  // the reply's Last-Modified, exactly as sent; empty when it had none

    // What If-Range carries: the ETag, else Last-Modified; empty when the reply had neither.
    const std::wstring& Validator() const { return etag.empty() ? lastModified : etag; }
};

// The record as UTF-8 lines; nullopt when a field holds a line break or a control character and
// so cannot be written as one line.
std::optional<std::string> FormatDownloadRecord(const DownloadRecord& record);

// A record written by FormatDownloadRecord; nullopt for anything else (truncated, reordered,
// another version, a size that is not a plain decimal number).
std::optional<DownloadRecord> ParseDownloadRecord(std::string_view text);
