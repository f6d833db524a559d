/*
 * Converts wide text to and from bytes: UTF-8 both ways through the shared helpers, and the
 * thread's ANSI code page into text, where empty, oversized or failing input gives empty text.
 */
#include "common/encoding.h"

#include <windows.h>

#include <climits>

#include "common/utf8.h"

void CUTF8Encoding::Encode(const std::wstring& text, std::vector<char>& bytes) const
{
    std::string utf8 = ToUtf8(text);
    bytes.assign(utf8.begin(), utf8.end());
    bytes.push_back('\0');
}

void CUTF8Encoding::Decode(const char* bytes, size_t count, std::wstring& text) const
{
    text = FromUtf8(std::string_view(bytes, count));
}

std::wstring DecodeAnsi(const char* bytes, size_t count)
{
    if (count == 0 || count > INT_MAX)
        return {};
    // The first call only measures the wide length; the second fills a string of exactly that
    // length.
    int length = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, static_cast<int>(count), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, static_cast<int>(count), text.data(), length);
    return text;
}
