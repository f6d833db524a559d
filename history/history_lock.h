#pragma once
// The lock that orders every program's writes to the user's run history: the session's named mutex
// kHistoryLockName, made with a security descriptor of its own that lets the signed-in user's
// programs wait on it whoever made it (an elevated program's default one would shut them out).
// Where a mutex of that name exists that cannot be opened (made by another program under a
// descriptor that shuts this one out), a lock file beside the history stands in, so that no line is
// lost for the lock. Nothing here throws. Any thread.
#include <windows.h>

#include <string>

#include "common/handles.h"

constexpr wchar_t kHistoryLockName[] = L"Local\\TovaloQuickportHistory";

// The history's mutex, made or opened with wait and release rights; invalid when neither can be.
CHandle OpenHistoryMutex();

class CHistoryLock {
public:
    // Waits at most waitMs for the lock of the history at historyPath.
    CHistoryLock(const std::wstring& historyPath, DWORD waitMs);
    ~CHistoryLock();
    CHistoryLock(const CHistoryLock&) = delete;
    CHistoryLock& operator=(const CHistoryLock&) = delete;

    bool Held() const { return m_held; }

private:
    bool HoldLockFile(const std::wstring& historyPath, DWORD waitMs);

    CHandle m_mutex;
    CHandle m_file;  // the stand-in lock file, deleted when closed
    bool m_held = false;
};
