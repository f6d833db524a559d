#pragma once
// The system's exception classes. They are thrown by value and caught by reference
// (catch (const CAppException& e)); the most specific class is caught first. They carry their
// texts (message, code, detail) and show nothing: the framework shows them
// (framework/error_report.h). Any thread; the constructors that load a string-table text read
// the running program's table.
#include <windows.h>

#include <string>

// Base of every exception the programs throw.
class CException {
public:
    virtual ~CException() = default;

    // Copies the message for the user into buffer, cut to maxChars (terminator included).
    // Returns FALSE when the exception has no message.
    virtual BOOL GetErrorMessage(LPWSTR buffer, UINT maxChars) const;

    // The message as GetErrorMessage gives it into a 512-character buffer ("" when none).
    std::wstring ErrorMessage() const;
};

// Errors whose code names a string-table text for the user (11000-13000, 20000-33000).
class CAppException : public CException {
public:
    explicit CAppException(int code);
    // message: the text for the user, or nullptr for the string-table text of code.
    CAppException(int code, const wchar_t* message);
    // Wraps cause: its message becomes the detail when it has one.
    CAppException(int code, const wchar_t* message, const CException& cause);
    // The form the server protocols use: string-table message, detail given (or the message).
    static CAppException WithDetail(int code, const std::wstring& detail);

    BOOL GetErrorMessage(LPWSTR buffer, UINT maxChars) const override;
    virtual int GetErrorCode() const { return m_nCode; }

    int m_nCode;
    std::wstring m_strMessage;
    std::wstring m_strDetail;  // travels with the error, never shown to the user
};

class CDownloadException : public CAppException {
public:
    enum { kCode = 23000, kReasonDenied = 2, kReasonDiskFull = 3, kReasonOther = 903 };
    // name may be nullptr: the message then stays text 23000.
    CDownloadException(int reason, const wchar_t* name);
    CDownloadException(const wchar_t* name, const CException& cause);
    int GetErrorCode() const override { return m_nCode + m_nReason; }

    int m_nReason;
};

class CFormatException : public CAppException {
public:
    enum { kCode = 22000 };
    // cause may be nullptr.
    CFormatException(const std::wstring& drive, const CException* cause);
    CFormatException(int reason, const std::wstring& drive, const std::wstring& extra);
    int GetErrorCode() const override { return m_nCode + m_nReason; }

    int m_nReason;
};

// Errors that carry a ready message text.
class CRuntimeException : public CException {
public:
    explicit CRuntimeException(UINT stringId);
    explicit CRuntimeException(std::wstring message) : m_strMessage(std::move(message)) {}

    BOOL GetErrorMessage(LPWSTR buffer, UINT maxChars) const override;

    std::wstring m_strMessage;
};

class CSystemException : public CRuntimeException {
public:
    explicit CSystemException(DWORD error);
    DWORD m_dwError;
};

// Cancellation requested by the user (the stop command) or by a failed partner thread.
class CUserException : public CException {};
class CAbortException : public CUserException {};

// The system's message for an error number; the network message table when the system has
// none; "" when neither knows it. Trailing line breaks are removed.
std::wstring SystemErrorText(DWORD error);
