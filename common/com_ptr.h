#pragma once
// Owner of a COM interface pointer: one reference, released when the owner lets go. Release every
// pointer before the thread uninitialises COM.
#include <unknwn.h>

#include <utility>

template <class T>
class CComPtr {
public:
    CComPtr() = default;
    // Takes a new reference of its own.
    explicit CComPtr(T* pointer) : m_p(pointer)
    {
        if (m_p != nullptr)
            m_p->AddRef();
    }
    ~CComPtr() { Release(); }
    CComPtr(const CComPtr& other) : CComPtr(other.m_p) {}
    CComPtr(CComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    CComPtr& operator=(CComPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    void Release()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    // Takes over a reference the caller already holds (as a creating call hands out).
    void Attach(T* pointer)
    {
        Release();
        m_p = pointer;
    }
    // For calls that hand out a new reference: CoCreateInstance(..., IID_PPV_ARGS(ptr.Receive())).
    T** Receive()
    {
        Release();
        return &m_p;
    }
    // Asks for another interface of the same object; an empty owner when it has none.
    template <class U>
    CComPtr<U> As() const
    {
        CComPtr<U> other;
        if (m_p != nullptr)
            m_p->QueryInterface(__uuidof(U), reinterpret_cast<void**>(other.Receive()));
        return other;
    }

private:
    T* m_p = nullptr;
};
