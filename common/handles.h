#pragma once
// Owners of operating-system handles: each closes its handle when it goes out of scope.
#include <windows.h>

#include <utility>

// A kernel object handle (mutex, event, process, thread, file). Both null and
// INVALID_HANDLE_VALUE count as no handle.
class CHandle {
public:
    CHandle() = default;
    explicit CHandle(HANDLE handle) : m_handle(handle) {}
    ~CHandle() { Close(); }
    CHandle(CHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    CHandle& operator=(CHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;

    HANDLE Get() const { return m_handle; }
    bool IsValid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    void Close()
    {
        if (IsValid())
            CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle = nullptr;
};

// The process and thread handles that CreateProcessW hands back, each owned: construct it from
// the filled PROCESS_INFORMATION right after the call succeeds.
struct CProcessHandles {
    CProcessHandles() = default;
    explicit CProcessHandles(const PROCESS_INFORMATION& info) : process(info.hProcess), thread(info.hThread) {}
    CHandle process;
    CHandle thread;
};

// An auto- or manual-reset event.
class CEvent : public CHandle {
public:
    CEvent(bool manualReset, bool initiallySet)
        : CHandle(CreateEventW(nullptr, manualReset ? TRUE : FALSE, initiallySet ? TRUE : FALSE, nullptr))
    {
    }
    BOOL Set() const { return SetEvent(Get()); }
    BOOL Reset() const { return ResetEvent(Get()); }
    // true when the event was set within timeoutMs.
    bool Wait(DWORD timeoutMs = INFINITE) const { return WaitForSingleObject(Get(), timeoutMs) == WAIT_OBJECT_0; }
};

// An open registry key.
class CRegistryKey {
public:
    CRegistryKey() = default;
    explicit CRegistryKey(HKEY key) : m_key(key) {}
    ~CRegistryKey() { Close(); }
    CRegistryKey(CRegistryKey&& other) noexcept : m_key(std::exchange(other.m_key, nullptr)) {}
    CRegistryKey& operator=(CRegistryKey&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_key = std::exchange(other.m_key, nullptr);
        }
        return *this;
    }
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    HKEY Get() const { return m_key; }
    // For the Reg*KeyEx calls that hand out a new key; a key held before is closed first.
    HKEY* Receive()
    {
        Close();
        return &m_key;
    }
    void Close()
    {
        if (m_key != nullptr)
            RegCloseKey(m_key);
        m_key = nullptr;
    }

private:
    HKEY m_key = nullptr;
};
