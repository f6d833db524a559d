#pragma once
// The platform's HTTP client (WinInet) in asynchronous mode, so that every time limit is ours:
// each call waits for its completion at most the given time and, when that passes, closes the
// request's handles so that nothing stays pending. (Blocking WinInet calls cannot be cut off under
// every platform we run on; asynchronous ones can.) Buffers that WinInet may still fill after a
// time-out belong to the request's callback context, which lives until WinInet reports the
// request handle closing.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class CInetRequest;

// One internet session (InternetOpenW, direct connection, no cache).
class CInetSession {
public:
    explicit CInetSession(const std::wstring& userAgent);
    ~CInetSession();
    CInetSession(const CInetSession&) = delete;
    CInetSession& operator=(const CInetSession&) = delete;

    bool IsOpen() const;
    // Closes the session and with it every request opened on it: pending and later calls fail
    // at once with CSystemException(ERROR_INTERNET_OPERATION_CANCELLED). Safe to call from any
    // thread, more than once.
    void Close();

    // GET url (INTERNET_FLAG_RELOAD | NO_CACHE_WRITE | PRAGMA_NOCACHE plus extraFlags, with these
    // extra header lines, each ending in "\r\n") and wait for the reply headers at most timeoutMs.
    // Throws CSystemException (ERROR_INTERNET_TIMEOUT when the time passed) and CRuntimeException;
    // a URL that is not http(s) throws too.
    std::unique_ptr<CInetRequest> OpenUrl(const std::wstring& url, DWORD timeoutMs, DWORD extraFlags = 0,
                                          const std::wstring& headers = {});

    // POST to url (its query string kept) with these extra header lines and body, waiting at most
    // timeoutMs for the reply headers. Throws like OpenUrl; a URL that does not split or is not
    // http throws CRuntimeException with badUrlMessage.
    std::unique_ptr<CInetRequest> Post(const std::wstring& url, const std::wstring& headers, const std::string& body,
                                       DWORD timeoutMs, const std::wstring& badUrlMessage);

private:
    friend class CInetRequest;
    struct State;
    std::shared_ptr<State> m_state;
};

// One open HTTP request with its reply headers received.
class CInetRequest {
public:
    ~CInetRequest();
    CInetRequest(const CInetRequest&) = delete;
    CInetRequest& operator=(const CInetRequest&) = delete;

    DWORD StatusCode() const;
    // Content-Length as a decimal number (leading digits); false when the header is absent or
    // beyond 64 bits.
    bool ContentLength(ULONGLONG& length) const;
    // The value of the reply header of this name, exactly as sent; false when there is none.
    bool Header(const std::wstring& name, std::wstring& value) const;
    // Reads up to size bytes, waiting at most timeoutMs; returns the count, 0 at the end of the
    // body. Like InternetReadFile it waits until size bytes or the end have arrived. Throws
    // CSystemException on failure (ERROR_INTERNET_TIMEOUT when the time passed, after which the
    // request is closed and every later Read throws).
    DWORD Read(void* buffer, DWORD size, DWORD timeoutMs);

private:
    friend class CInetSession;
    struct Impl;
    explicit CInetRequest(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
