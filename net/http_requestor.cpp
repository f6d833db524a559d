#include "net/http_requestor.h"

#include <wininet.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>

#include "common/errors.h"
#include "net/inet_session.h"
#include "net/percent_encoding.h"
#include "net/request_cancel.h"

namespace {
const wchar_t* const kUserAgent = L"BrenmarkQuickport";
const wchar_t* const kFormContentType = L"Content-Type: application/x-www-form-urlencoded\r\n";
const wchar_t* const kBadUrlText = L"올바른 URL형식이 아닙니다.";
const wchar_t* const kNoReplyText = L"서버에서 응답이 없습니다.";
const wchar_t* const kTooLargeText = L"응답이 너무 큽니다.";
const wchar_t* const kCutShortText = L"응답이 중간에 끊어졌습니다.";

// Milliseconds left until deadline (a GetTickCount64 value), 0 once it has passed.
DWORD Remaining(ULONGLONG deadline)
{
    ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
}

// Reads the reply of a status-200 request: exactly Content-Length bytes, or nothing without it.
void ReadReply(CInetRequest& request, ULONGLONG deadline, std::vector<char>& out)
{
    if (request.StatusCode() != 200)
        throw CRuntimeException(kNoReplyText);
    ULONGLONG length = 0;
    if (!request.ContentLength(length))
        return;
    if (length > CHttpRequestor::kMaxReplyBytes)
        throw CRuntimeException(kTooLargeText);
    out.resize(static_cast<size_t>(length));
    size_t received = 0;
    while (received < out.size()) {
        DWORD count =
            request.Read(out.data() + received, static_cast<DWORD>(out.size() - received), Remaining(deadline));
        if (count == 0)
            throw CRuntimeException(kCutShortText);
        received += count;
    }
}
}  // namespace

CHttpRequestor::CHttpRequestor(DWORD timeLimitMs, bool post) : m_dwTimeLimit(timeLimitMs), m_bPost(post) {}

void CHttpRequestor::AddParam(const std::wstring& name, const std::wstring& value)
{
    m_params.emplace_back(name, value);
}
void CHttpRequestor::AddParam(const std::wstring& name, int value) { AddParam(name, std::to_wstring(value)); }
void CHttpRequestor::AddParam(const std::wstring& name, unsigned int value) { AddParam(name, std::to_wstring(value)); }
void CHttpRequestor::AddParam(const std::wstring& name, unsigned long long value)
{
    AddParam(name, std::to_wstring(value));
}

std::wstring CHttpRequestor::ParameterText() const
{
    std::wstring text;
    for (const CKeyValuePair& pair : m_params) {
        if (!text.empty())
            text += L'&';
        text += PercentEncode(pair.m_strName) + L'=' + PercentEncode(pair.m_strValue);
    }
    return text;
}

bool CHttpRequestor::Request(const std::wstring& url, std::vector<char>& out)
{
    out.clear();
    m_strError.clear();
    try {
        Send(url, out);
        return true;
    } catch (const CException& e) {
        m_strError = e.ErrorMessage();
    } catch (const std::bad_alloc&) {
        m_strError = kTooLargeText;
    } catch (const std::exception& e) {
        std::string what = e.what();
        m_strError.assign(what.begin(), what.end());
    }
    out.clear();
    return false;
}

// The whole request, open and every read, shares one deadline: the asynchronous session gives up
// each call when its share of the time is used, which stands in for a worker thread whose
// handle is closed at the limit.
void CHttpRequestor::Send(const std::wstring& url, std::vector<char>& out)
{
    const ULONGLONG deadline = GetTickCount64() + m_dwTimeLimit;
    const std::wstring parameters = ParameterText();
    CInetSession session(kUserAgent);
    // Declared after the session: detached before the session is closed and destroyed.
    struct CancelScope {
        CRequestCancel* cancel;
        CInetSession* session;
        ~CancelScope()
        {
            if (cancel != nullptr)
                cancel->Detach(session);
        }
    } cancelScope{m_pCancel, &session};
    if (m_pCancel != nullptr && !m_pCancel->Attach(&session))
        throw CSystemException(ERROR_INTERNET_OPERATION_CANCELLED);
    std::unique_ptr<CInetRequest> request;
    if (m_bPost) {
        std::string body(parameters.begin(), parameters.end());  // pure ASCII once encoded
        request =
            session.Post(url, parameters.empty() ? L"" : kFormContentType, body, Remaining(deadline), kBadUrlText);
    } else {
        request = session.OpenUrl(parameters.empty() ? url : url + L"?" + parameters, Remaining(deadline));
    }
    ReadReply(*request, deadline, out);
}
