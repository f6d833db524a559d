/*
 * Guards the cancel flag and the session in flight with one mutex, so that Cancel, Attach and
 * Detach may run on different threads.
 */
#include "net/request_cancel.h"

#include "net/inet_session.h"

void CRequestCancel::Cancel()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_cancelled = true;
    // Under the lock, so that the session cannot be detached and destroyed meanwhile.
    if (m_session != nullptr)
        m_session->Close();
}

bool CRequestCancel::IsCancelled() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cancelled;
}

bool CRequestCancel::Attach(CInetSession* session)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Refused after Cancel, because Cancel closes only the session attached at that moment.
    if (m_cancelled)
        return false;
    m_session = session;
    return true;
}

void CRequestCancel::Detach(CInetSession* session)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A Detach naming another session leaves the current one attached.
    if (m_session == session)
        m_session = nullptr;
}
