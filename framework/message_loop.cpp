/*
 * Keeps each thread's message filters in a stack-like list and offers every queued message to
 * them, newest first, before the usual translate and dispatch.
 */
#include "framework/message_loop.h"

#include <algorithm>
#include <vector>

namespace {
thread_local std::vector<CMessageFilter*> t_filters;
}  // namespace

void AddMessageFilter(CMessageFilter* filter)
{
    if (filter != nullptr)
        t_filters.push_back(filter);
}

void RemoveMessageFilter(CMessageFilter* filter)
{
    // Searches from the newest end, so a filter that was added twice loses only its latest entry.
    auto found = std::find(t_filters.rbegin(), t_filters.rend(), filter);
    if (found != t_filters.rend())
        t_filters.erase(std::next(found).base());
}

void ProcessQueuedMessage(MSG& message)
{
    // A filter may add or remove filters: walk a copy.
    std::vector<CMessageFilter*> filters = t_filters;
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        if ((*it)->PreTranslateMessage(message))
            return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}
