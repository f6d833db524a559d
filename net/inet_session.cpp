#include "net/inet_session.h"

#include <wininet.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "common/errors.h"
#include "common/handles.h"
#include "common/support_log.h"
#include "common/worker_thread.h"

namespace {

// NO_AUTH: a 401 is a plain failure, never a reason to send stored or prompted credentials.
constexpr DWORD kOpenFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                             INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH;

// The requests of one session whose handles are not closed yet. WinInet hands a closed handle's
// number to the next handle at once, and closing a session frees its requests' numbers: a request
// handle closed after its session could close a newer request that got the same number. So the
// session handle is closed only once every request handle on it is.
class OpenRequests {
public:
    void Add()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_count;
    }
    void Remove()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            --m_count;
        }
        m_none.notify_all();
    }
    void WaitForNone()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_none.wait(guard, [this] { return m_count == 0; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_none;
    int m_count = 0;
};

// Everything WinInet may still touch for one request after its owner has given up: the request
// handle, the completion record, and the buffers handed to pending calls. The registry below keeps
// it alive until WinInet announces that the request handle is closing.
struct RequestContext {
    RequestContext() = default;
    RequestContext(const RequestContext&) = delete;
    RequestContext& operator=(const RequestContext&) = delete;

    DWORD_PTR id = 0;
    CEvent completed{true, false};

    std::mutex lock;                 // guards the fields below
    HINTERNET connection = nullptr;  // POST only; no callbacks of its own
    HINTERNET request = nullptr;
    bool pending = false;  // an asynchronous call waits for REQUEST_COMPLETE
    DWORD_PTR asyncResult = 0;
    DWORD asyncError = 0;
    bool handlesClosed = false;  // closed by us; a handle created later is closed on arrival
    bool cancelled = false;      // the session was closed
    // Counted in until its handles are closed (or it is known that none will come); then null.
    std::shared_ptr<OpenRequests> sessionRequests;

    std::wstring headers;
    std::string body;
    std::vector<char> readBuffer;
    DWORD bytesRead = 0;
};

// Maps the context number WinInet hands to the callback onto the live context. A number instead
// of a pointer: a callback that arrives after its context is gone finds nothing and does nothing.
class ContextRegistry {
public:
    std::shared_ptr<RequestContext> Create()
    {
        auto context = std::make_shared<RequestContext>();
        std::lock_guard<std::mutex> guard(m_lock);
        context->id = ++m_lastId;
        m_contexts[context->id] = context;
        return context;
    }
    std::shared_ptr<RequestContext> Find(DWORD_PTR id)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_contexts.find(id);
        return found == m_contexts.end() ? nullptr : found->second;
    }
    void Remove(DWORD_PTR id)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_contexts.erase(id);
    }

private:
    std::mutex m_lock;
    DWORD_PTR m_lastId = 0;
    std::unordered_map<DWORD_PTR, std::shared_ptr<RequestContext>> m_contexts;
};

ContextRegistry& Registry()
{
    static ContextRegistry* registry = new ContextRegistry;  // outlives late callbacks at exit
    return *registry;
}

// Runs work on a thread of its own that nobody waits for.
void RunInBackground(std::function<void()> work)
{
    // A closing needs little stack.
    if (!CWorkerThread::RunDetached(work, 64 * 1024))
        work();
}

// The context's place among its session's open requests, taken once; null when given up before.
std::shared_ptr<OpenRequests> TakeSessionCount(RequestContext& context)
{
    std::lock_guard<std::mutex> guard(context.lock);
    return std::exchange(context.sessionRequests, nullptr);
}

// Closing a request handle (or the session or connection above it) makes WinInet read away the
// rest of the body first, which never ends while a server keeps sending. Handles are therefore
// closed, first then second, in the background: our limits hold, and a process that ends takes
// that thread with it. The request then leaves its session's count.
void CloseRequestInBackground(HINTERNET first, HINTERNET second, std::shared_ptr<OpenRequests> session)
{
    RunInBackground([first, second, session] {
        if (first != nullptr)
            InternetCloseHandle(first);
        if (second != nullptr)
            InternetCloseHandle(second);
        if (session)
            session->Remove();
    });
}

// Closes the request's handles once; a pending call then fails or never reports.
void CloseContextHandles(RequestContext& context)
{
    HINTERNET request = nullptr;
    HINTERNET connection = nullptr;
    bool nothingWillCome = false;
    {
        std::lock_guard<std::mutex> guard(context.lock);
        if (context.handlesClosed)
            return;
        context.handlesClosed = true;
        request = context.request;
        connection = context.connection;
        // Without a request handle or a pending call that may still bring one, nothing will
        // announce a closing.
        nothingWillCome = request == nullptr && !context.pending;
    }
    if (request != nullptr || connection != nullptr)
        CloseRequestInBackground(request, connection, TakeSessionCount(context));
    if (nothingWillCome) {
        if (auto session = TakeSessionCount(context))
            session->Remove();
        Registry().Remove(context.id);
    }
}

void CALLBACK StatusCallback(HINTERNET, DWORD_PTR id, DWORD status, LPVOID info, DWORD)
{
    std::shared_ptr<RequestContext> context = Registry().Find(id);
    if (!context || info == nullptr)
        return;
    switch (status) {
    case INTERNET_STATUS_HANDLE_CREATED: {
        auto created = reinterpret_cast<HINTERNET>(static_cast<INTERNET_ASYNC_RESULT*>(info)->dwResult);
        bool closeNow = false;
        {
            std::lock_guard<std::mutex> guard(context->lock);
            context->request = created;
            closeNow = context->handlesClosed;
        }
        if (closeNow && created != nullptr)  // the owner gave up before the handle existed
            CloseRequestInBackground(created, nullptr, TakeSessionCount(*context));
        break;
    }
    case INTERNET_STATUS_REQUEST_COMPLETE: {
        auto* result = static_cast<INTERNET_ASYNC_RESULT*>(info);
        bool forget = false;
        {
            std::lock_guard<std::mutex> guard(context->lock);
            if (!context->pending)
                break;
            context->pending = false;
            context->asyncResult = result->dwResult;
            context->asyncError = result->dwError;
            forget = context->handlesClosed && context->request == nullptr;
            context->completed.Set();
        }
        if (forget) {
            if (auto session = TakeSessionCount(*context))
                session->Remove();
            Registry().Remove(id);
        }
        break;
    }
    case INTERNET_STATUS_HANDLE_CLOSING: {
        HINTERNET closing = *static_cast<HINTERNET*>(info);
        bool isRequest = false;
        {
            std::lock_guard<std::mutex> guard(context->lock);
            isRequest = closing == context->request;
        }
        if (isRequest)
            Registry().Remove(id);
        break;
    }
    default:
        break;
    }
}

struct AsyncOutcome {
    DWORD_PTR result = 0;  // the call's result: TRUE/FALSE, or a handle
    DWORD error = 0;
};

// Runs one WinInet call that may answer ERROR_IO_PENDING and waits for its completion at most
// timeoutMs. On time-out the request's handles are closed and ERROR_INTERNET_TIMEOUT thrown; a
// closed session throws ERROR_INTERNET_OPERATION_CANCELLED.
template <class Call>
AsyncOutcome RunWithLimit(RequestContext& context, DWORD timeoutMs, Call call)
{
    {
        std::lock_guard<std::mutex> guard(context.lock);
        if (context.cancelled)
            throw CSystemException(ERROR_INTERNET_OPERATION_CANCELLED);
        if (context.handlesClosed)
            throw CSystemException(ERROR_INTERNET_TIMEOUT);
        context.pending = true;
        context.completed.Reset();
    }
    AsyncOutcome outcome;
    outcome.result = call();
    outcome.error = outcome.result ? ERROR_SUCCESS : GetLastError();
    if (outcome.result || outcome.error != ERROR_IO_PENDING) {
        std::lock_guard<std::mutex> guard(context.lock);
        context.pending = false;
        context.completed.Reset();
        return outcome;
    }

    bool completed = context.completed.Wait(timeoutMs);
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> guard(context.lock);
        cancelled = context.cancelled;
        if (!cancelled && completed) {
            outcome.result = context.asyncResult;
            outcome.error = context.asyncResult ? ERROR_SUCCESS : context.asyncError;
            return outcome;
        }
    }
    CloseContextHandles(context);
    throw CSystemException(cancelled ? ERROR_INTERNET_OPERATION_CANCELLED : ERROR_INTERNET_TIMEOUT);
}

// Requests carry no credentials: "http://user:secret@host/" would send them in clear text.
bool HasUserInformation(const URL_COMPONENTSW& parts)
{
    return parts.dwUserNameLength > 0 || parts.dwPasswordLength > 0 ||
           (parts.lpszHostName != nullptr && parts.lpszHostName > parts.lpszScheme &&
            std::wstring_view(parts.lpszScheme, static_cast<size_t>(parts.lpszHostName - parts.lpszScheme))
                    .find(L'@') != std::wstring_view::npos);
}

DWORD ErrorOr(DWORD error, DWORD fallback) { return error != ERROR_SUCCESS ? error : fallback; }

// What support needs of every request: the server's status line, or why there was no reply.
void LogReply(const wchar_t* method, const std::wstring& url, HINTERNET request)
{
    wchar_t version[32] = L"";
    wchar_t text[128] = L"";
    DWORD status = 0;
    DWORD size = sizeof version;
    HttpQueryInfoW(request, HTTP_QUERY_VERSION, version, &size, nullptr);
    size = sizeof status;
    HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
    size = sizeof text;
    HttpQueryInfoW(request, HTTP_QUERY_STATUS_TEXT, text, &size, nullptr);
    SupportLog(std::wstring(method) + L" " + UrlForLog(url) + L": " + version + L" " + std::to_wstring(status) + L" " +
               text);
}

void LogNoReply(const wchar_t* method, const std::wstring& url, DWORD error)
{
    SupportLog(std::wstring(method) + L" " + UrlForLog(url) + L": no reply, error " + std::to_wstring(error) + L" " +
               SystemErrorText(error));
}

}  // namespace

struct CInetSession::State {
    std::mutex lock;
    HINTERNET session = nullptr;
    bool closed = false;
    std::shared_ptr<OpenRequests> openRequests = std::make_shared<OpenRequests>();
    std::vector<std::weak_ptr<RequestContext>> requests;  // for Close: every request still open

    // A new request context and the session handle to open it on, or a throw when the session
    // is closed.
    std::shared_ptr<RequestContext> NewRequest(HINTERNET& sessionHandle)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (session == nullptr)
            throw CSystemException(closed ? ERROR_INTERNET_OPERATION_CANCELLED : ERROR_INVALID_HANDLE);
        std::erase_if(requests, [](const std::weak_ptr<RequestContext>& weak) {
            auto context = weak.lock();
            if (!context)
                return true;
            std::lock_guard<std::mutex> contextGuard(context->lock);
            return context->handlesClosed;
        });
        auto context = Registry().Create();
        openRequests->Add();
        context->sessionRequests = openRequests;
        requests.push_back(context);
        sessionHandle = session;
        return context;
    }
};

struct CInetRequest::Impl {
    std::shared_ptr<RequestContext> context;

    HINTERNET Handle() const
    {
        std::lock_guard<std::mutex> guard(context->lock);
        return context->handlesClosed ? nullptr : context->request;
    }
};

CInetSession::CInetSession(const std::wstring& userAgent) : m_state(std::make_shared<State>())
{
    HINTERNET session =
        InternetOpenW(userAgent.c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    if (session == nullptr)
        return;
    if (InternetSetStatusCallbackW(session, StatusCallback) == INTERNET_INVALID_STATUS_CALLBACK) {
        InternetCloseHandle(session);
        return;
    }
    m_state->session = session;
}

CInetSession::~CInetSession() { Close(); }

bool CInetSession::IsOpen() const
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->session != nullptr;
}

void CInetSession::Close()
{
    HINTERNET session = nullptr;
    std::vector<std::weak_ptr<RequestContext>> requests;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->closed = true;
        session = m_state->session;
        m_state->session = nullptr;
        requests.swap(m_state->requests);
    }
    for (auto& weak : requests) {
        auto context = weak.lock();
        if (!context)
            continue;
        {
            std::lock_guard<std::mutex> guard(context->lock);
            context->cancelled = true;
            context->completed.Set();  // a waiting call returns at once
        }
        CloseContextHandles(*context);
    }
    if (session != nullptr) {
        RunInBackground([session, openRequests = m_state->openRequests] {
            openRequests->WaitForNone();
            InternetCloseHandle(session);
        });
    }
}

std::unique_ptr<CInetRequest> CInetSession::OpenUrl(const std::wstring& url, DWORD timeoutMs, DWORD extraFlags,
                                                    const std::wstring& headers)
{
    URL_COMPONENTSW parts = {sizeof parts};
    parts.dwSchemeLength = 1;
    parts.dwHostNameLength = 1;
    parts.dwUserNameLength = 1;
    parts.dwPasswordLength = 1;
    if (!InternetCrackUrlW(url.c_str(), 0, 0, &parts))
        throw CSystemException(ErrorOr(GetLastError(), ERROR_INTERNET_INVALID_URL));
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        throw CSystemException(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    if (HasUserInformation(parts))
        throw CSystemException(ERROR_INTERNET_INVALID_URL);

    HINTERNET session = nullptr;
    std::shared_ptr<RequestContext> context = m_state->NewRequest(session);
    auto impl = std::make_unique<CInetRequest::Impl>();
    impl->context = context;
    CInetRequest request(std::move(impl));  // closes the handles if anything below throws
    {
        // The context keeps the header text for as long as WinInet may read it.
        std::lock_guard<std::mutex> guard(context->lock);
        context->headers = headers;
    }

    AsyncOutcome outcome = RunWithLimit(*context, timeoutMs, [&] {
        return reinterpret_cast<DWORD_PTR>(
            InternetOpenUrlW(session, url.c_str(), context->headers.empty() ? nullptr : context->headers.c_str(),
                             static_cast<DWORD>(context->headers.size()), kOpenFlags | extraFlags, context->id));
    });
    if (!outcome.result) {
        const DWORD error = ErrorOr(outcome.error, ERROR_INTERNET_CONNECTION_ABORTED);
        LogNoReply(L"GET", url, error);
        throw CSystemException(error);
    }
    {
        std::lock_guard<std::mutex> guard(context->lock);
        context->request = reinterpret_cast<HINTERNET>(outcome.result);
    }
    LogReply(L"GET", url, reinterpret_cast<HINTERNET>(outcome.result));
    return std::unique_ptr<CInetRequest>(new CInetRequest(std::move(request.m_impl)));
}

std::unique_ptr<CInetRequest> CInetSession::Post(const std::wstring& url, const std::wstring& headers,
                                                 const std::string& body, DWORD timeoutMs,
                                                 const std::wstring& badUrlMessage)
{
    URL_COMPONENTSW parts = {sizeof parts};
    parts.dwSchemeLength = 1;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    parts.dwUserNameLength = 1;
    parts.dwPasswordLength = 1;
    if (!InternetCrackUrlW(url.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTP ||
        parts.dwHostNameLength == 0 || HasUserInformation(parts))
        throw CRuntimeException(badUrlMessage);
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                          std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (object.empty())
        object = L"/";

    HINTERNET session = nullptr;
    std::shared_ptr<RequestContext> context = m_state->NewRequest(session);
    auto impl = std::make_unique<CInetRequest::Impl>();
    impl->context = context;
    CInetRequest request(std::move(impl));

    // The connection handle does no network work; context 0 keeps its callbacks away.
    HINTERNET connection =
        InternetConnectW(session, host.c_str(), parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (connection == nullptr)
        throw CSystemException(ErrorOr(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT));
    {
        std::lock_guard<std::mutex> guard(context->lock);
        context->connection = connection;
    }
    HINTERNET handle =
        HttpOpenRequestW(connection, L"POST", object.c_str(), nullptr, nullptr, nullptr, kOpenFlags, context->id);
    if (handle == nullptr)
        throw CSystemException(ErrorOr(GetLastError(), ERROR_INTERNET_INTERNAL_ERROR));
    {
        std::lock_guard<std::mutex> guard(context->lock);
        context->request = handle;
        context->headers = headers;
        context->body = body;
    }

    AsyncOutcome outcome = RunWithLimit(*context, timeoutMs, [&] {
        return static_cast<DWORD_PTR>(HttpSendRequestW(
            handle, context->headers.empty() ? nullptr : context->headers.c_str(),
            static_cast<DWORD>(context->headers.size()), context->body.empty() ? nullptr : context->body.data(),
            static_cast<DWORD>(context->body.size())));
    });
    if (!outcome.result) {
        const DWORD error = ErrorOr(outcome.error, ERROR_INTERNET_CONNECTION_ABORTED);
        LogNoReply(L"POST", url, error);
        throw CSystemException(error);
    }
    LogReply(L"POST", url, handle);
    return std::unique_ptr<CInetRequest>(new CInetRequest(std::move(request.m_impl)));
}

CInetRequest::CInetRequest(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

CInetRequest::~CInetRequest()
{
    if (m_impl)
        CloseContextHandles(*m_impl->context);
}

DWORD CInetRequest::StatusCode() const
{
    HINTERNET handle = m_impl->Handle();
    DWORD status = 0;
    DWORD size = sizeof status;
    if (handle == nullptr ||
        !HttpQueryInfoW(handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return 0;
    return status;
}

bool CInetRequest::ContentLength(ULONGLONG& length) const
{
    HINTERNET handle = m_impl->Handle();
    wchar_t text[64] = {};
    DWORD size = sizeof text;
    if (handle == nullptr || !HttpQueryInfoW(handle, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr))
        return false;
    // Decimal digits after optional blanks; reading stops at the first other character.
    const wchar_t* digit = text;
    while (*digit == L' ' || *digit == L'\t')
        ++digit;
    length = 0;
    for (; *digit >= L'0' && *digit <= L'9'; ++digit) {
        ULONGLONG next = length * 10 + static_cast<ULONGLONG>(*digit - L'0');
        if (next / 10 != length)
            return false;  // more than 64 bits can hold: no usable length
        length = next;
    }
    return true;
}

bool CInetRequest::Header(const std::wstring& name, std::wstring& value) const
{
    HINTERNET handle = m_impl->Handle();
    if (handle == nullptr || name.empty())
        return false;
    // HTTP_QUERY_CUSTOM takes the header's name in the buffer and returns its value there.
    std::vector<wchar_t> buffer(std::max<size_t>(name.size() + 1, 256));
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::copy(name.begin(), name.end(), buffer.begin());
        buffer[name.size()] = L'\0';
        DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (HttpQueryInfoW(handle, HTTP_QUERY_CUSTOM, buffer.data(), &size, nullptr)) {
            value.assign(buffer.data(), std::min<size_t>(size / sizeof(wchar_t), buffer.size()));
            return true;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
        buffer.resize(std::max<size_t>(size / sizeof(wchar_t) + 1, name.size() + 1));
    }
    return false;
}

DWORD CInetRequest::Read(void* buffer, DWORD size, DWORD timeoutMs)
{
    if (size == 0)
        return 0;
    RequestContext& context = *m_impl->context;
    AsyncOutcome outcome = RunWithLimit(context, timeoutMs, [&] {
        // Safe to touch: no call is pending on these buffers (checked above under the lock).
        context.readBuffer.resize(size);
        context.bytesRead = 0;
        return static_cast<DWORD_PTR>(
            InternetReadFile(context.request, context.readBuffer.data(), size, &context.bytesRead));
    });
    if (!outcome.result)
        throw CSystemException(ErrorOr(outcome.error, ERROR_INTERNET_CONNECTION_ABORTED));
    DWORD count = std::min(context.bytesRead, size);
    std::memcpy(buffer, context.readBuffer.data(), count);
    return count;
}
