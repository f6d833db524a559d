/*
 * Builds the program's exceptions and their texts. Each application exception keeps a short
 * message for the user and a longer detail. CopyCut copies a message into a caller's buffer, cut
 * to fit and zero-terminated, and ErrorMessage reads any exception back through such a buffer.
 * Messages come from the string table when no text is passed. System error numbers are looked up
 * with FormatMessage in the system, then netmsg.dll, then wininet.dll.
 */
#include "common/errors.h"

#include <algorithm>

#include "common/string_ids.h"
#include "common/strings.h"

namespace {
constexpr UINT kErrorBufferChars = 512;

BOOL CopyCut(const std::wstring& text, LPWSTR buffer, UINT maxChars)
{
    // A null or zero-sized buffer still reports success with nothing written; with maxChars 4,
    // "abcdef" becomes "abc" and a zero.
    if (buffer == nullptr || maxChars == 0)
        return TRUE;
    size_t count = std::min<size_t>(text.size(), maxChars - 1);
    std::copy_n(text.data(), count, buffer);
    buffer[count] = L'\0';
    return TRUE;
}

std::wstring TextOrTable(int code, const wchar_t* message)
{
    // A null message makes the code double as the string-table id.
    return message != nullptr ? std::wstring(message) : LoadResourceString(static_cast<UINT>(code));
}
}  // namespace

// The base has no message, so ErrorMessage gives empty text for it.
BOOL CException::GetErrorMessage(LPWSTR, UINT) const { return FALSE; }

std::wstring CException::ErrorMessage() const
{
    wchar_t buffer[kErrorBufferChars] = {};
    if (!GetErrorMessage(buffer, kErrorBufferChars))
        return {};
    return buffer;
}

CAppException::CAppException(int code) : CAppException(code, nullptr) {}

CAppException::CAppException(int code, const wchar_t* message)
    : m_nCode(code), m_strMessage(TextOrTable(code, message)), m_strDetail(m_strMessage)
{
}

CAppException::CAppException(int code, const wchar_t* message, const CException& cause) : CAppException(code, message)
{
    wchar_t buffer[kErrorBufferChars] = {};
    // The detail takes the cause's message only when the cause reports one; otherwise it keeps
    // what the delegated constructor set.
    if (cause.GetErrorMessage(buffer, kErrorBufferChars))
        m_strDetail = buffer;
}

CAppException CAppException::WithDetail(int code, const std::wstring& detail)
{
    CAppException e(code);
    // An empty detail leaves the one set by the code's constructor.
    if (!detail.empty())
        e.m_strDetail = detail;
    return e;
}

BOOL CAppException::GetErrorMessage(LPWSTR buffer, UINT maxChars) const
{
    return CopyCut(m_strMessage, buffer, maxChars);
}

CDownloadException::CDownloadException(int reason, const wchar_t* name) : CAppException(kCode), m_nReason(reason)
{
    // Without a name the message stays the one for kCode, and the detail still leads with the
    // reason number.
    if (name != nullptr) {
        UINT text = reason == kReasonDenied     ? IDS_DOWNLOAD_ACCESS
                    : reason == kReasonDiskFull ? IDS_DOWNLOAD_DISK_FULL
                                                : IDS_DOWNLOAD_FAILED;
        m_strMessage = LoadFormattedString(text, name);
    }
    m_strDetail = FormatText(L"[Error Code = %d]%s", reason, m_strMessage.c_str());
}

CDownloadException::CDownloadException(const wchar_t* name, const CException& cause)
    : CAppException(kCode), m_nReason(kReasonOther)
{
    m_strMessage = LoadFormattedString(IDS_DOWNLOAD_FAILED, name != nullptr ? name : L"");
    m_strDetail = cause.ErrorMessage();
}

CFormatException::CFormatException(const std::wstring& drive, const CException* cause)
    : CAppException(kCode), m_nReason(0)
{
    m_strDetail = FormatText(L"%s 드라이브를 포맷할 수 없습니다.", drive.c_str());
    // The cause's text is added after a space only when it is not empty.
    if (cause != nullptr) {
        std::wstring causeText = cause->ErrorMessage();
        if (!causeText.empty())
            m_strDetail += L" " + causeText;
    }
}

CFormatException::CFormatException(int reason, const std::wstring& drive, const std::wstring& extra)
    : CAppException(kCode), m_nReason(reason)
{
    m_strDetail = FormatText(L"%s 드라이브를 포맷할 수 없습니다. %s", drive.c_str(), extra.c_str());
}

CRuntimeException::CRuntimeException(UINT stringId) : m_strMessage(LoadResourceString(stringId)) {}

BOOL CRuntimeException::GetErrorMessage(LPWSTR buffer, UINT maxChars) const
{
    return CopyCut(m_strMessage, buffer, maxChars);
}

CSystemException::CSystemException(DWORD error) : CRuntimeException(SystemErrorText(error)), m_dwError(error) {}

namespace {
std::wstring FormatMessageText(DWORD flags, HMODULE module, DWORD error)
{
    LPWSTR text = nullptr;
    DWORD length = FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, module, error,
                                  0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring result;
    if (length > 0 && text != nullptr)
        result.assign(text, length);
    // The buffer FormatMessage allocated is freed whether or not any text was copied.
    if (text != nullptr)
        LocalFree(text);
    // Trailing line breaks and spaces are trimmed so that the text can be joined into one line.
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' '))
        result.pop_back();
    return result;
}
}  // namespace

std::wstring SystemErrorText(DWORD error)
{
    std::wstring text = FormatMessageText(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error);
    if (!text.empty())
        return text;
    // WinInet's numbers (12xxx) have their texts in wininet.dll alone.
    for (const wchar_t* library : {L"netmsg.dll", L"wininet.dll"}) {
        // Loaded as data only, to read its message table, and freed right after.
        HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (module == nullptr)
            continue;
        text = FormatMessageText(FORMAT_MESSAGE_FROM_HMODULE, module, error);
        FreeLibrary(module);
        if (!text.empty())
            return text;
    }
    // Empty when no source knows the number.
    return {};
}
