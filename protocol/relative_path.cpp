#include "protocol/relative_path.h"

#include <algorithm>
#include <array>

namespace {

wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Windows matches a device name against the part before the first dot, blanks at its end dropped.
bool IsDosDeviceName(const std::wstring& component)
{
    std::wstring base = component.substr(0, component.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(), AsciiUpper);
    static const std::array<const wchar_t*, 6> kNames = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    if (std::find(kNames.begin(), kNames.end(), base) != kNames.end())
        return true;
    // COM and LPT with one digit; Windows also counts the superscript digits 1 to 3.
    if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0)) {
        wchar_t digit = base[3];
        return (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' || digit == L'\u00b3';
    }
    return false;
}

bool IsSafeComponent(const std::wstring& component)
{
    if (component.empty())
        return true;
    // Covers ".." and every run of dots and blanks, which all end in a dot or a blank.
    if (component.back() == L'.' || component.back() == L' ')
        return false;
    return !IsDosDeviceName(component);
}

}  // namespace

bool IsSafeRelativePath(const std::wstring& path)
{
    if (!path.empty() && (path[0] == L'\\' || path[0] == L'/'))
        return false;
    if (path.find(L':') != std::wstring::npos)
        return false;
    size_t start = 0;
    for (;;) {
        size_t end = path.find_first_of(L"\\/", start);
        if (!IsSafeComponent(path.substr(start, end - start)))
            return false;
        if (end == std::wstring::npos)
            return true;
        start = end + 1;
    }
}
