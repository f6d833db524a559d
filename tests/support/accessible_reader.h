#pragma once
// What a screen reader reads of a window: its client object's name, role and value through
// AccessibleObjectFromWindow, as MSAA clients ask for them; and the name changes announced to them.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct AccessibleRead {
    bool found = false;  // the object could be had
    std::wstring name;
    LONG role = 0;
    std::wstring value;
};

// Reads window's client object on this thread (which must have COM initialised).
AccessibleRead ReadAccessible(HWND window);

// Records the EVENT_OBJECT_NAMECHANGE events of this process while it lives; they arrive as the
// thread dispatches its messages.
class NameChangeRecorder {
public:
    NameChangeRecorder();
    ~NameChangeRecorder();
    NameChangeRecorder(const NameChangeRecorder&) = delete;
    NameChangeRecorder& operator=(const NameChangeRecorder&) = delete;

    // The windows announced with OBJID_CLIENT so far, in order.
    const std::vector<HWND>& Announced() const;
    // How many of them were window.
    int CountFor(HWND window) const;
    // Announces marker and dispatches messages until it arrives: every earlier event has arrived
    // then too. false when it never came.
    bool Settle(HWND marker);
};

}  // namespace testing_support
