#pragma once
// Lets another thread end the small HTTP requests of one operation at once (a stop on the console
// while the version query waits for its server). Cancel closes the session of the request in
// flight and makes every later request with it fail at once. Any thread; throws nothing.
#include <mutex>

class CInetSession;

class CRequestCancel {
public:
    void Cancel();
    bool IsCancelled() const;

    // Used by CHttpRequestor around one request: false when already cancelled. The session stays
    // attached until Detach, which must come before the session is destroyed.
    bool Attach(CInetSession* session);
    void Detach(CInetSession* session);

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
    CInetSession* m_session = nullptr;
};
