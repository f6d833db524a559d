/*
 * Writes the program's text to standard output or error and reads a typed line: control characters
 * are escaped first, then the text goes as wide characters to a console or as UTF-8 bytes to a
 * redirected handle. Results of the writes are not checked, so a failed write is silent.
 */
#include "cli/console.h"

#include <windows.h>

#include <cwchar>
#include <iterator>

namespace {
// GetConsoleMode succeeds only on a console handle, so a file or pipe reads as not a console.
bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

void Write(DWORD which, const std::wstring& raw)
{
    HANDLE handle = GetStdHandle(which);
    // A missing handle or empty text writes nothing.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || raw.empty())
        return;
    const std::wstring text = EscapeControlCharacters(raw);
    DWORD written = 0;
    if (IsConsole(handle)) {
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    std::string bytes = ToUtf8(text);
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
}  // namespace

std::wstring EscapeControlCharacters(const std::wstring& text)
{
    std::wstring escaped;
    escaped.reserve(text.size());
    for (wchar_t c : text) {
        bool control = (c < 0x20 && c != L'\n' && c != L'\t') || (c >= 0x7F && c <= 0x9F);
        if (!control) {
            escaped += c;
            continue;
        }
        wchar_t code[8];
        // Every escaped value is at most 0x9F, so four hex digits and the six-character form
        // always fit the buffer of 8.
        swprintf(code, 8, L"\\u%04x", static_cast<unsigned>(c));
        escaped += code;
    }
    return escaped;
}

void WriteOut(const std::wstring& text) { Write(STD_OUTPUT_HANDLE, text); }
void WriteErr(const std::wstring& text) { Write(STD_ERROR_HANDLE, text); }
bool OutputIsConsole() { return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }
bool InputIsConsole() { return IsConsole(GetStdHandle(STD_INPUT_HANDLE)); }

// Reads up to 256 characters at a time until a CR or LF shows up; typing "ab" and Enter gives
// "ab". A failed or empty read returns "" even after part of a line arrived.
std::wstring ReadConsoleLine()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!IsConsole(input))
        return {};
    std::wstring line;
    wchar_t buffer[256];
    for (;;) {
        DWORD read = 0;
        if (!ReadConsoleW(input, buffer, static_cast<DWORD>(std::size(buffer)), &read, nullptr) || read == 0)
            return {};
        line.append(buffer, read);
        size_t end = line.find_first_of(L"\r\n");
        if (end != std::wstring::npos)
            return line.substr(0, end);
    }
}
