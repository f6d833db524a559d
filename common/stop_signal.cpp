#include "common/stop_signal.h"

#include "common/errors.h"

CStopSignal::CStopSignal() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    if (!m_event.IsValid())
        throw CSystemException(GetLastError());
}

void CStopSignal::Request()
{
    m_requested = true;
    SetEvent(m_event.Get());
}

void CStopSignal::Reset()
{
    m_requested = false;
    ResetEvent(m_event.Get());
}

bool CStopSignal::Wait(DWORD timeoutMs) const
{
    return IsRequested() || WaitForSingleObject(m_event.Get(), timeoutMs) == WAIT_OBJECT_0;
}

bool CStopSignal::WaitFor(HANDLE object, DWORD timeoutMs) const
{
    if (IsRequested())
        return false;
    const HANDLE handles[] = {object, m_event.Get()};
    return WaitForMultipleObjects(2, handles, FALSE, timeoutMs) == WAIT_OBJECT_0;
}

const CStopSignal& CStopSignal::Never()
{
    static const CStopSignal never;
    return never;
}
