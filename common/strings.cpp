#include "common/strings.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::wstring LoadResourceString(UINT id)
{
    const wchar_t* text = nullptr;
    // With a zero buffer size LoadStringW hands out a pointer into the resource itself.
    int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr)
        return {};
    return std::wstring(text, static_cast<size_t>(length));
}

std::wstring FormatTextV(const wchar_t* format, va_list args)
{
    va_list counting;
    va_copy(counting, args);
    int length = _vscwprintf(format, counting);
    va_end(counting);
    if (length <= 0)
        return {};
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
    int written = _vsnwprintf(buffer.data(), buffer.size(), format, args);
    return std::wstring(buffer.data(), written < 0 ? 0 : static_cast<size_t>(written));
}

std::wstring FormatText(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = FormatTextV(format, args);
    va_end(args);
    return text;
}

std::wstring LoadFormattedString(UINT id, ...)
{
    std::wstring format = LoadResourceString(id);
    if (format.empty())
        return {};
    va_list args;
    va_start(args, id);
    std::wstring text = FormatTextV(format.c_str(), args);
    va_end(args);
    return text;
}
