#include "protocol/setup_list.h"

#include <set>

#include "protocol/text_fields.h"

namespace {
wchar_t FoldAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// How Windows compares two names in one folder, as far as it matters here: either slash, and
// ASCII letters in any case.
std::wstring FileKey(const std::wstring& name)
{
    std::wstring key;
    for (wchar_t c : name)
        key += c == L'/' ? L'\\' : FoldAscii(c);
    return key;
}

bool IsDeviceName(const std::wstring& element)
{
    std::wstring base = FileKey(element.substr(0, element.find(L'.')));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (base == device)
            return true;
    if (base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT"))) {
        wchar_t digit = base[3];
        return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    }
    return false;
}

bool IsSafeElement(const std::wstring& element)
{
    if (element.empty() || element.back() == L'.' || element.back() == L' ')
        return false;
    for (wchar_t c : element)
        if (c < 0x20 || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos)
            return false;
    return !IsDeviceName(element);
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
    if (name.empty() || name[0] == L'\\' || name[0] == L'/')
        return false;
    size_t start = 0;
    for (;;) {
        size_t end = name.find_first_of(L"\\/", start);
        if (!IsSafeElement(name.substr(start, end - start)))
            return false;
        if (end == std::wstring::npos)
            return true;
        start = end + 1;
    }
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
        const std::wstring key = FileKey(entry.fileName);
        for (const std::wstring& file : {key, key + L"_", key + L".BAK"}) {
            if (!files.insert(file).second) {
                reason = L"file " + std::to_wstring(i + 1) + L" shares its name, download or backup with another: \"" +
                         entry.fileName + L"\"";
                return std::nullopt;
            }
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
