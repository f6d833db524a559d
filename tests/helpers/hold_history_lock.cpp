// Stand-in for another program that has made the run history's mutex: hold_history_lock <how> <event>
// makes it, with the history's own descriptor when how is "history", else with how as SDDL, sets
// the named event, and keeps it until it is ended. Exits with 2 when it cannot make it.
#include <windows.h>
#include <sddl.h>

#include <string>

#include "history/history_lock.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 1;
    const std::wstring how = argv[1];
    CHandle mutex;
    if (how == L"history") {
        mutex = OpenHistoryMutex();
    } else {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(how.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            return 2;
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        mutex = CHandle(CreateMutexW(&attributes, FALSE, kHistoryLockName));
        LocalFree(descriptor);
    }
    if (!mutex.IsValid())
        return 2;
    HANDLE made = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (made != nullptr) {
        SetEvent(made);
        CloseHandle(made);
    }
    Sleep(INFINITE);
    return 0;
}
