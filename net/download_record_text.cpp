/*
 * Turns a DownloadRecord into UTF-8 text and back: a fixed first line, then "name value" lines for
 * url, size, md5, etag and last-modified in that order, then "end", each line ending with "\n".
 * Parsing accepts only exactly that shape with nothing after the last line. Both directions refuse
 * values holding control characters.
 */
#include "net/download_record_text.h"

#include <array>
#include <charconv>

#include "common/utf8.h"

namespace {

constexpr std::string_view kFirstLine = "Tovalo download record 1";
constexpr std::string_view kLastLine = "end";
// The fields in the order they are written; each line is "name value".
constexpr std::array<std::string_view, 5> kFields = {"url", "size", "md5", "etag", "last-modified"};

// Refuses C0 controls and DEL, so a "\n" inside a value cannot break the line structure; "a\tb" is
// refused too.
bool IsOneLine(std::wstring_view text)
{
    for (wchar_t c : text)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// The next line of text without its "\n"; false when no complete line is left.
bool NextLine(std::string_view& text, std::string_view& line)
{
    size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return false;
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return true;
}

// Digits only, so signs are refused, and at most 20 of them, the length of 18446744073709551615;
// from_chars still rejects larger 20-digit values as out of range.
bool ParseSize(std::string_view text, uint64_t& size)
{
    if (text.empty() || text.size() > 20)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    auto result = std::from_chars(text.data(), text.data() + text.size(), size);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

std::optional<std::string> FormatDownloadRecord(const DownloadRecord& record)
{
    // The size is written as plain decimal digits, which ParseSize reads back.
    const std::array<std::wstring, 5> values = {record.url, std::to_wstring(record.size), record.md5, record.etag,
                                                record.lastModified};
    std::string text(kFirstLine);
    text += '\n';
    for (size_t i = 0; i < kFields.size(); ++i) {
        if (!IsOneLine(values[i]))
            return std::nullopt;
        text += std::string(kFields[i]) + ' ' + ToUtf8(values[i]) + '\n';
    }
    text += std::string(kLastLine) + '\n';
    return text;
}

std::optional<DownloadRecord> ParseDownloadRecord(std::string_view text)
{
    std::string_view line;
    if (!NextLine(text, line) || line != kFirstLine)
        return std::nullopt;
    std::array<std::string_view, 5> values;
    for (size_t i = 0; i < kFields.size(); ++i) {
        // The value follows the name and one space: "size 1048576" gives "1048576", an empty etag
        // written as "etag " gives "", while "size" or "sizes 5" is refused.
        if (!NextLine(text, line) || line.size() <= kFields[i].size() ||
            line.substr(0, kFields[i].size()) != kFields[i] || line[kFields[i].size()] != ' ')
            return std::nullopt;
        values[i] = line.substr(kFields[i].size() + 1);
    }
    // "end" must be the last line, with its "\n" and nothing after it.
    if (!NextLine(text, line) || line != kLastLine || !text.empty())
        return std::nullopt;

    DownloadRecord record;
    if (!ParseSize(values[1], record.size))
        return std::nullopt;
    record.url = FromUtf8(values[0]);
    record.md5 = FromUtf8(values[2]);
    record.etag = FromUtf8(values[3]);
    record.lastModified = FromUtf8(values[4]);
    // Bytes inside lines are not checked before decoding, so a control character such as a tab is
    // caught only here.
    if (!IsOneLine(record.url) || !IsOneLine(record.md5) || !IsOneLine(record.etag) || !IsOneLine(record.lastModified))
        return std::nullopt;
    return record;
}
