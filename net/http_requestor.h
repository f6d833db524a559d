#pragma once
// One small HTTP request (the version query, a model information file, a setup list) with a time
// limit for the whole request, returning the reply body.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class CRequestCancel;

class CKeyValuePair {
public:
    CKeyValuePair(std::wstring name, std::wstring value) : m_strName(std::move(name)), m_strValue(std::move(value)) {}
    std::wstring m_strName;
    std::wstring m_strValue;
};

class CHttpRequestor {
public:
    static constexpr DWORD kTimeLimitMs = 10000;
    // Larger replies fail: these requests fetch a few kilobytes, never a package file.
    static constexpr ULONGLONG kMaxReplyBytes = 8 * 1024 * 1024;

    CHttpRequestor(DWORD timeLimitMs, bool post);
    // TovaloRefresh's form: the fixed limit of kTimeLimitMs.
    explicit CHttpRequestor(bool post) : CHttpRequestor(kTimeLimitMs, post) {}

    // Requests made after this end at once when cancel is cancelled (nullptr: never).
    void SetCancel(CRequestCancel* cancel) { m_pCancel = cancel; }

    void AddParam(const std::wstring& name, const std::wstring& value);
    void AddParam(const std::wstring& name, int value);                 // "%d"
    void AddParam(const std::wstring& name, unsigned int value);        // "%u"
    void AddParam(const std::wstring& name, unsigned long long value);  // "%I64u"

    // The parameters as name=value pairs joined by "&", each side percent-encoded.
    std::wstring ParameterText() const;

    // True when a reply with status 200 was read completely; out then holds its body (empty when
    // the reply has no Content-Length). Never throws; every failure is false.
    bool Request(const std::wstring& url, std::vector<char>& out);

    // Why the last Request failed ("" after a success); for diagnostics, never shown to the user.
    const std::wstring& LastError() const { return m_strError; }

private:
    void Send(const std::wstring& url, std::vector<char>& out);

    DWORD m_dwTimeLimit;
    bool m_bPost;
    std::vector<CKeyValuePair> m_params;
    std::wstring m_strError;
    CRequestCancel* m_pCancel = nullptr;
};
