#pragma once
// Owners of GDI objects and device contexts: each gives its object back when it goes out of scope.
// Use them on the thread that owns the window they draw on.
#include <windows.h>

#include <utility>

// A GDI object (bitmap, font, brush, pen) deleted with DeleteObject. Never delete an object while it
// is selected into a DC: select the old one back first (CSelectObject does).
template <class T>
class CGdiObject {
public:
    CGdiObject() = default;
    explicit CGdiObject(T handle) : m_handle(handle) {}
    ~CGdiObject() { Reset(); }
    CGdiObject(CGdiObject&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    CGdiObject& operator=(CGdiObject&& other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.m_handle, nullptr));
        return *this;
    }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    T Get() const { return m_handle; }
    operator T() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    void Reset(T handle = nullptr)
    {
        if (m_handle != nullptr)
            DeleteObject(m_handle);
        m_handle = handle;
    }
    T Release() { return std::exchange(m_handle, nullptr); }

private:
    T m_handle = nullptr;
};

using CBitmap = CGdiObject<HBITMAP>;
using CFont = CGdiObject<HFONT>;
using CBrush = CGdiObject<HBRUSH>;
using CPen = CGdiObject<HPEN>;

// Selects an object into a DC and selects the previous one back at the end of the scope.
class CSelectObject {
public:
    CSelectObject(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(object != nullptr ? SelectObject(dc, object) : nullptr)
    {
    }
    ~CSelectObject()
    {
        if (m_previous != nullptr)
            SelectObject(m_dc, m_previous);
    }
    CSelectObject(const CSelectObject&) = delete;
    CSelectObject& operator=(const CSelectObject&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

// The DC of a WM_PAINT. Painting begins (BeginPaint) the first time the DC is used and ends with
// the object, so a handler that does not draw leaves the message to the default handling.
class CPaintDC {
public:
    explicit CPaintDC(HWND window) : m_window(window) {}
    ~CPaintDC()
    {
        if (m_dc != nullptr)
            EndPaint(m_window, &m_paint);
    }
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC Get()
    {
        if (m_dc == nullptr)
            m_dc = BeginPaint(m_window, &m_paint);
        return m_dc;
    }
    operator HDC() { return Get(); }
    const PAINTSTRUCT& Paint()
    {
        Get();
        return m_paint;
    }

private:
    HWND m_window;
    HDC m_dc = nullptr;
    PAINTSTRUCT m_paint{};
};

// The client-area DC of a window (GetDC / ReleaseDC), for drawing outside WM_PAINT.
class CClientDC {
public:
    explicit CClientDC(HWND window) : m_window(window), m_dc(GetDC(window)) {}
    ~CClientDC()
    {
        if (m_dc != nullptr)
            ReleaseDC(m_window, m_dc);
    }
    CClientDC(const CClientDC&) = delete;
    CClientDC& operator=(const CClientDC&) = delete;

    HDC Get() const { return m_dc; }
    operator HDC() const { return m_dc; }

private:
    HWND m_window;
    HDC m_dc;
};

// A memory DC compatible with another DC (the screen when nullptr), deleted at the end.
class CMemoryDC {
public:
    explicit CMemoryDC(HDC compatibleWith = nullptr) : m_dc(CreateCompatibleDC(compatibleWith)) {}
    ~CMemoryDC()
    {
        if (m_dc != nullptr)
            DeleteDC(m_dc);
    }
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    HDC Get() const { return m_dc; }
    operator HDC() const { return m_dc; }

private:
    HDC m_dc;
};

// A memory DC with a bitmap of its own of width x height compatible with reference, selected in
// for the life of the object: an off-screen image.
class COffscreenImage {
public:
    COffscreenImage(HDC reference, int width, int height)
        : m_dc(reference), m_bitmap(CreateCompatibleBitmap(reference, width, height)), m_select(m_dc, m_bitmap)
    {
    }
    HDC Get() const { return m_dc; }
    operator HDC() const { return m_dc; }
    bool IsValid() const { return m_dc.Get() != nullptr && m_bitmap; }

private:
    CMemoryDC m_dc;
    CBitmap m_bitmap;  // destroyed after m_select has put the DC's own bitmap back
    CSelectObject m_select;
};
