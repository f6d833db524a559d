#include "protocol/setup_list.h"

#include <set>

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

// Characters Windows refuses in a file name; "\" and "/" separate the path's elements.
bool HasForbiddenCharacter(const std::wstring& name)
{
    for (wchar_t c : name)
        if (c < 0x20 || std::wstring_view(L"<>\"|?*").find(c) != std::wstring_view::npos)
            return true;
    return false;
}
}  // namespace

std::vector<std::wstring> CutSetupListLines(const std::wstring& text)
{
    std::wstring unified;
    unified.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n'))
            unified += text[i];
    return SplitAndTrim(unified, L"\n");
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
    if (lines.size() < 2) {
        reason = L"fewer than 2 lines";
        return std::nullopt;
    }
    const int64_t count = ReadDecimal32(lines[0]);
    if (static_cast<int64_t>(lines.size()) != 3 * count + 2) {
        reason = L"the list names " + std::to_wstring(count) + L" files but has " + std::to_wstring(lines.size()) +
                 L" lines, not 3N + 2";
        return std::nullopt;
    }
    std::vector<SetupListEntry> entries;
    std::set<std::wstring> files;
    for (int64_t i = 0; i < count; ++i) {
        SetupListEntry entry{lines[2 + 3 * i], lines[3 + 3 * i], ReadDecimal64(lines[4 + 3 * i])};
        if (!IsSafeSetupFileName(entry.fileName)) {
            reason = L"file " + std::to_wstring(i + 1) + L" leaves the installation folder: \"" + entry.fileName + L"\"";
            return std::nullopt;
        }
        if (IsWorkingName(entry.fileName)) {
            reason = L"file " + std::to_wstring(i + 1) + L" has the name of a pending copy, a backup or a download: \"" +
                     entry.fileName + L"\"";
            return std::nullopt;
        }
        // Working names are refused above, so the names made from two entries meet only if theirs do.
        if (!files.insert(FileNameKey(entry.fileName)).second) {
            reason = L"file " + std::to_wstring(i + 1) + L" names the same file as another: \"" + entry.fileName + L"\"";
            return std::nullopt;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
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
