#pragma once
// The message loop's hook: filters see each queued message before it is translated and dispatched
// (a dialog's keys, a hosted control's accelerators). Filters belong to the thread that adds them;
// the newest runs first.
#include <windows.h>

class CMessageFilter {
public:
    // true when the message was consumed: it is then neither translated nor dispatched.
    virtual bool PreTranslateMessage(MSG& message) = 0;

protected:
    ~CMessageFilter() = default;
};

void AddMessageFilter(CMessageFilter* filter);
void RemoveMessageFilter(CMessageFilter* filter);

// Adds a filter for the life of the object.
class CMessageFilterScope {
public:
    explicit CMessageFilterScope(CMessageFilter* filter) : m_filter(filter) { AddMessageFilter(filter); }
    ~CMessageFilterScope() { RemoveMessageFilter(m_filter); }
    CMessageFilterScope(const CMessageFilterScope&) = delete;
    CMessageFilterScope& operator=(const CMessageFilterScope&) = delete;

private:
    CMessageFilter* m_filter;
};

// Offers message to the filters, then translates and dispatches it unless one consumed it.
void ProcessQueuedMessage(MSG& message);
