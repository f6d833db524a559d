#include "common/encoding.h"

#include <windows.h>

#include <climits>

namespace {
std::wstring DecodeWith(UINT codePage, const char* bytes, size_t count)
{
    if (count == 0 || count > INT_MAX)
        return {};
    int length = MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(count), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(count), text.data(), length);
    return text;
}
}  // namespace

void CUTF8Encoding::Encode(const std::wstring& text, std::vector<char>& bytes) const
{
    bytes.clear();
    if (!text.empty() && text.size() <= INT_MAX) {
        int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
        if (length > 0) {
            bytes.resize(static_cast<size_t>(length));
            WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                                length, nullptr, nullptr);
        }
    }
    bytes.push_back('\0');
}

void CUTF8Encoding::Decode(const char* bytes, size_t count, std::wstring& text) const
{
    text = DecodeWith(CP_UTF8, bytes, count);
}

std::wstring DecodeAnsi(const char* bytes, size_t count) { return DecodeWith(CP_THREAD_ACP, bytes, count); }
