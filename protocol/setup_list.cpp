#include "protocol/setup_list.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "protocol/file_name_case.h"
#include "protocol/relative_path.h"
#include "protocol/text_fields.h"

namespace {
wchar_t FoldAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Names TovaloRefresh makes beside a listed file; a list naming one would have its bytes taken
// for a pending copy, a backup or a download in progress.
bool IsWorkingName(const std::wstring& name)
{
    for (const wchar_t* suffix : {kPendingSuffix, kBackupSuffix, kPartialSuffix})
        if (EndsWithIgnoringCase(name, suffix))
            return true;
    return false;
}

// An element of the 8.3 short-name shape that holds a "~" (TOVALO~1.EXE, TOVA~IBJ.EXE): Windows
// opens a file under such a name whose own name is another, so the list would replace a file it
// does not name. Refused whatever the installation holds, so that every reader gives one verdict.
bool HasShortNameElement(const std::wstring& name)
{
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of(L"\\/", start);
        const std::wstring_view element = std::wstring_view(name).substr(start, end - start);
        const size_t dot = element.find(L'.');
        const std::wstring_view base = element.substr(0, dot);
        const size_t extension = dot == std::wstring_view::npos ? 0 : element.size() - dot - 1;
        const bool oneDot = dot == std::wstring_view::npos || element.find(L'.', dot + 1) == std::wstring_view::npos;
        if (base.find(L'~') != std::wstring_view::npos && !base.empty() && base.size() <= 8 && extension <= 3 && oneDot)
            return true;
        if (end == std::wstring::npos)
            return false;
        start = end + 1;
    }
}

// Characters Windows refuses in a file name; "\" and "/" separate the path's elements.
bool HasForbiddenCharacter(const std::wstring& name)
{
    for (wchar_t c : name)
        if (c < 0x20 || std::wstring_view(L"<>\"|?*").find(c) != std::wstring_view::npos)
            return true;
    return false;
}
// One line after another of a decoded list, without holding them all: the text is cut at line
// feeds (a carriage return right before one belongs to it), runs of them count as one cut, and
// each piece is trimmed of white space.
class SetupListLineCursor {
public:
    explicit SetupListLineCursor(const std::wstring& text) : m_text(text) {}

    bool Next(std::wstring_view& line)
    {
        for (;;) {
            if (m_position >= m_text.size())
                return false;
            size_t end = m_text.find(L'\n', m_position);
            if (end == std::wstring::npos)
                end = m_text.size();
            size_t pieceEnd = end;
            if (pieceEnd < m_text.size() && pieceEnd > m_position && m_text[pieceEnd - 1] == L'\r')
                --pieceEnd;
            const size_t pieceStart = m_position;
            m_position = end + 1;
            if (pieceEnd == pieceStart)
                continue;  // an empty line: no line at all
            line = Trimmed(std::wstring_view(m_text).substr(pieceStart, pieceEnd - pieceStart));
            return true;
        }
    }

private:
    static std::wstring_view Trimmed(std::wstring_view piece)
    {
        while (!piece.empty() && IsWhiteSpace(piece.front()))
            piece.remove_prefix(1);
        while (!piece.empty() && IsWhiteSpace(piece.back()))
            piece.remove_suffix(1);
        return piece;
    }

    const std::wstring& m_text;
    size_t m_position = 0;
};

// A name's letter-case key as a number: equal keys (FileNameKey) give equal numbers.
uint64_t FileKeyHash(const std::wstring& name)
{
    uint64_t hash = 14695981039346656037ULL;
    for (wchar_t c : name) {
        hash ^= static_cast<uint64_t>(c == L'/' ? L'\\' : FileNameUpper(c));
        hash *= 1099511628211ULL;
    }
    return hash;
}

// The first two entries that are one file for Windows, as "i, j" (j > i), or nullopt. Sorting
// numbers, not names: a list at the size cap may hold a million entries.
std::optional<std::pair<size_t, size_t>> FindSameFile(const std::vector<SetupListEntry>& entries)
{
    std::vector<std::pair<uint64_t, uint32_t>> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(FileKeyHash(entries[i].fileName), static_cast<uint32_t>(i));
    std::sort(keys.begin(), keys.end());
    std::optional<std::pair<size_t, size_t>> first;
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size() && keys[j].first == keys[i].first; ++j)
            if (FileNameKey(entries[keys[i].second].fileName) == FileNameKey(entries[keys[j].second].fileName) &&
                (!first || keys[j].second < first->second))
                first = std::pair<size_t, size_t>(keys[i].second, keys[j].second);
    return first;
}

// The entries of a list of lineCount lines that next hands out in order.
template <typename NextLine>
std::optional<std::vector<SetupListEntry>> ReadEntries(size_t lineCount, NextLine next, std::wstring& reason)
{
    if (lineCount < 2) {
        reason = L"fewer than 2 lines";
        return std::nullopt;
    }
    std::wstring_view line;
    next(line);
    const int64_t count = ReadDecimal32(std::wstring(line));
    if (count > static_cast<int64_t>(kMaxSetupListFiles)) {
        reason = L"the list names " + std::to_wstring(count) + L" files, more than the " +
                 std::to_wstring(kMaxSetupListFiles) + L" a release may have";
        return std::nullopt;
    }
    if (static_cast<int64_t>(lineCount) != 3 * count + 2) {
        reason = L"the list names " + std::to_wstring(count) + L" files but has " + std::to_wstring(lineCount) +
                 L" lines, not 3N + 2";
        return std::nullopt;
    }
    next(line);  // free text
    std::vector<SetupListEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        SetupListEntry entry;
        next(line);
        entry.fileName = line;
        next(line);
        entry.md5 = line;
        next(line);
        entry.size = ReadDecimal64(std::wstring(line));
        if (!IsSafeSetupFileName(entry.fileName)) {
            reason =
                L"file " + std::to_wstring(i + 1) + L" leaves the installation folder: \"" + entry.fileName + L"\"";
            return std::nullopt;
        }
        if (HasShortNameElement(entry.fileName)) {
            reason =
                L"file " + std::to_wstring(i + 1) + L" has the form of a short (8.3) name: \"" + entry.fileName + L"\"";
            return std::nullopt;
        }
        if (IsWorkingName(entry.fileName)) {
            reason = L"file " + std::to_wstring(i + 1) +
                     L" has the name of a pending copy, a backup or a download: \"" + entry.fileName + L"\"";
            return std::nullopt;
        }
        entries.push_back(std::move(entry));
    }
    // Working names are refused above, so the names made from two entries meet only if theirs do.
    if (auto same = FindSameFile(entries)) {
        reason = L"file " + std::to_wstring(same->second + 1) + L" names the same file as file " +
                 std::to_wstring(same->first + 1) + L": \"" + entries[same->second].fileName + L"\"";
        return std::nullopt;
    }
    return entries;
}
}  // namespace

std::vector<std::wstring> CutSetupListLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    SetupListLineCursor cursor(text);
    for (std::wstring_view line; cursor.Next(line);)
        lines.emplace_back(line);
    return lines;
}

bool IsSafeSetupFileName(const std::wstring& name)
{
    // Empty elements would name a folder ("res\") or hide one ("res\\x").
    const bool emptyElement = name.empty() || name.back() == L'\\' || name.back() == L'/' ||
                              name.find(L"\\\\") != std::wstring::npos || name.find(L"//") != std::wstring::npos ||
                              name.find(L"\\/") != std::wstring::npos || name.find(L"/\\") != std::wstring::npos;
    return !emptyElement && !HasForbiddenCharacter(name) && IsSafeRelativePath(name);
}

std::optional<std::vector<SetupListEntry>> ReadSetupListLines(const std::vector<std::wstring>& lines,
                                                              std::wstring& reason)
{
    size_t next = 0;
    return ReadEntries(
        lines.size(),
        [&](std::wstring_view& line) {
            if (next == lines.size())
                return false;
            line = lines[next++];
            return true;
        },
        reason);
}

std::optional<std::vector<SetupListEntry>> ReadSetupListText(const std::wstring& text, std::wstring& reason)
{
    size_t count = 0;
    SetupListLineCursor counter(text);
    for (std::wstring_view line; counter.Next(line);)
        ++count;
    SetupListLineCursor cursor(text);
    return ReadEntries(
        count, [&](std::wstring_view& line) { return cursor.Next(line); }, reason);
}

bool SameDigest(const std::wstring& a, const std::wstring& b)
{
    if (a.empty() || a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}
