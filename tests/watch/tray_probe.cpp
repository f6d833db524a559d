/*
 * Drives and inspects the desktop the way a user and the shell would, for tests that run a tray
 * program under Wine's X11 driver. Icon windows are found as visible children of the stand-alone
 * tray window, and pop-up menus by their class among the top-level windows of a given process.
 * Clicks go through SendInput, and only after the target is confirmed to be the window under its
 * own middle. Waiting either pumps this thread's messages through PumpMessagesUntil or sleeps in a
 * loop, so the menu helpers also work on a thread with no windows. The registry helpers read and
 * write the per-user Run value and the program's settings key directly.
 */
#include "tests/watch/tray_probe.h"

#include <shellapi.h>

#include <algorithm>

#include "common/handles.h"
#include "tools/window_helpers/png_file.h"
#include "watch/autorun.h"

namespace tray_probe {

namespace {

// Class names of Wine's stand-alone tray and of each icon window inside it; TrayIconWindows
// matches them exactly.
constexpr wchar_t kStandaloneTrayClass[] = L"__winex11_standalone_tray";
constexpr wchar_t kTrayIconClass[] = L"__winex11_tray_icon";
// The system class of pop-up menu windows.
constexpr wchar_t kMenuClass[] = L"#32768";
constexpr wchar_t kSettingsKey[] = L"Software\\Brenmark\\TovaloWatch";

// A class name longer than 63 characters comes back cut short and cannot match any of the
// constants above.
std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

// Carries the wanted process id into the EnumWindows callback and brings the first matching menu
// window back out; found must start as nullptr because the callback only ever sets it.
struct MenuSearch {
    DWORD processId;
    HWND found;
};

// Returning FALSE stops EnumWindows at the first visible menu window of the process, so with
// several menus open only the first in enumeration order is reported.
BOOL CALLBACK FindMenuWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<MenuSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window) && ClassOf(window) == kMenuClass) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// One mouse event with no movement, so it acts wherever the cursor already is; ClickWindow
// positions the cursor before calling it.
void SendMouse(DWORD flags)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

}  // namespace

std::vector<HWND> TrayIconWindows()
{
    std::vector<HWND> icons;
    // If the stand-alone tray does not exist, the loop never starts and the result is empty.
    HWND tray = FindWindowW(kStandaloneTrayClass, nullptr);
    for (HWND child = tray != nullptr ? GetWindow(tray, GW_CHILD) : nullptr; child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == kTrayIconClass && IsWindowVisible(child))
            icons.push_back(child);
    // Sorting by the left edge of each screen rectangle gives left-to-right order whatever the
    // z-order GetWindow walked; std::sort is not stable, so icons with equal left edges keep no
    // fixed order.
    std::sort(icons.begin(), icons.end(), [](HWND a, HWND b) {
        RECT ra, rb;
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.left < rb.left;
    });
    return icons;
}

HWND WaitForNewTrayIcon(const std::vector<HWND>& before, DWORD timeoutMs)
{
    HWND found = nullptr;
    PumpMessagesUntil(
        [&] {
            for (HWND icon : TrayIconWindows())
                if (std::find(before.begin(), before.end(), icon) == before.end())
                    found = icon;
            // Every pass rebuilds the icon list; when PumpMessagesUntil times out, found is still
            // nullptr and that is returned.
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

bool ShellHasIcon(HWND owner, UINT iconId)
{
    NOTIFYICONDATAW data = {sizeof data};
    data.hWnd = owner;
    data.uID = iconId;
    data.uFlags = 0;
    // cbSize comes from the aggregate initialiser and every other field is zero. With uFlags 0 the
    // NIM_MODIFY changes nothing, so its success serves only as a presence test.
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// The bottom-right pixel, for example (1919, 1079) on a 1920 by 1080 primary screen.
void ParkCursor() { SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1); }

bool ClickWindow(HWND window, MouseAction action, DWORD timeoutMs)
{
    RECT area;
    GetWindowRect(window, &area);
    // Example: a window with left 100, right 124, top 1056 and bottom 1080 gives the point (112,
    // 1068).
    const POINT middle = {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    // Pumping while waiting lets this thread's own windows finish appearing or moving before the
    // covering check can succeed.
    if (!PumpMessagesUntil([&] { return WindowFromPoint(middle) == window; }, timeoutMs))
        return false;
    SetCursorPos(middle.x, middle.y);
    switch (action) {
    case MouseAction::RightClick:
        SendMouse(MOUSEEVENTF_RIGHTDOWN);
        SendMouse(MOUSEEVENTF_RIGHTUP);
        break;
    case MouseAction::LeftClick:
        SendMouse(MOUSEEVENTF_LEFTDOWN);
        SendMouse(MOUSEEVENTF_LEFTUP);
        break;
    case MouseAction::LeftDoubleClick:
        // Two full down/up pairs are sent back to back with no pause between them.
        for (int i = 0; i < 2; ++i) {
            SendMouse(MOUSEEVENTF_LEFTDOWN);
            SendMouse(MOUSEEVENTF_LEFTUP);
        }
        break;
    }
    return true;
}

// The same search as WaitForPopupMenu, but a single pass with no waiting.
bool PopupMenuShown(DWORD processId)
{
    MenuSearch search = {processId, nullptr};
    EnumWindows(FindMenuWindow, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
}

HWND WaitForPopupMenu(DWORD processId, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        MenuSearch search = {processId, nullptr};
        EnumWindows(FindMenuWindow, reinterpret_cast<LPARAM>(&search));
        // The deadline is checked only after a search, so even a timeout of 0 searches once. The
        // unsigned subtraction keeps the elapsed time right across a GetTickCount wrap.
        if (search.found != nullptr || GetTickCount() - start > timeoutMs)
            return search.found;
        // Sleeping instead of pumping lets this run on a thread that has no windows, such as a
        // test's menu-answering thread.
        Sleep(20);
    }
}

void PressMenuKeys(HWND menuWindow, const std::vector<UINT>& virtualKeys)
{
    for (UINT key : virtualKeys) {
        // Posted, not sent, so the call returns at once; the keys are handled in the order given
        // by the modal loop on the thread that shows the menu.
        PostMessageW(menuWindow, WM_KEYDOWN, key, 1);
        PostMessageW(menuWindow, WM_KEYUP, key, 0xC0000001);
    }
}

void TypeMenuCharacter(HWND menuWindow, wchar_t character) { PostMessageW(menuWindow, WM_CHAR, character, 1); }

std::vector<MenuItem> ReadShownMenu(HWND menuWindow)
{
    constexpr UINT kGetMenuHandle = 0x01E1;  // MN_GETHMENU
    // The menu window is asked for the menu handle it displays, which is then read with the
    // ordinary menu functions.
    auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, kGetMenuHandle, 0, 0));
    std::vector<MenuItem> items;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = L"";
        MENUITEMINFOW info = {sizeof info};
        info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = text;
        // cch counts characters, so a longer item text is cut to fit the buffer.
        info.cch = 256;
        // An item whose information cannot be read is left out, so the result can be shorter than
        // GetMenuItemCount.
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info))
            continue;
        MenuItem item;
        item.id = info.wID;
        item.separator = (info.fType & MFT_SEPARATOR) != 0;
        // Separators get empty text whatever the buffer holds.
        item.text = item.separator ? L"" : text;
        item.checked = (info.fState & MFS_CHECKED) != 0;
        items.push_back(item);
    }
    return items;
}

bool SaveScreenPng(const RECT& area, const std::wstring& path)
{
    int width = area.right - area.left;
    int height = area.bottom - area.top;
    // An empty or inverted rectangle fails before any GDI object is made.
    if (width <= 0 || height <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool saved = false;
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY)) {
            // GdiFlush makes sure the BitBlt has finished writing into the section before bits is
            // read directly.
            GdiFlush();
            std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
            const auto* bgrx = static_cast<const uint8_t*>(bits);
            // Each pixel is stored as blue, green, red and an unused byte, and the loop reorders
            // it to red, green, blue. Example: a 10 by 4 area has 40 pixels and gives 120 output
            // bytes; pixel 5 takes section bytes 22, 21 and 20 into output bytes 15, 16 and 17.
            for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
                rgb[i * 3] = bgrx[i * 4 + 2];
                rgb[i * 3 + 1] = bgrx[i * 4 + 1];
                rgb[i * 3 + 2] = bgrx[i * 4];
            }
            saved = window_helpers::WritePng(path, width, height, rgb);
        }
        // The old bitmap is put back before DeleteObject, because a bitmap still selected into a
        // device context cannot be deleted.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return saved;
}

bool ReadRunValue(std::wstring& data, DWORD& type)
{
    CRegistryKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_QUERY_VALUE, key.Receive()) != ERROR_SUCCESS)
        return false;
    wchar_t buffer[1024] = L"";
    // size is in bytes; a value larger than the 1024-character buffer makes the query fail, and
    // the function returns false.
    DWORD size = sizeof buffer;
    if (RegQueryValueExW(key.Get(), kAutoRunValueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return false;
    // The byte count becomes a character count, and any stored terminator is kept. A quoted
    // ten-character path written with its null takes 22 bytes and yields 11 characters, the last
    // of them the null character.
    data.assign(buffer, size / sizeof(wchar_t));
    return true;
}

void WriteRunValue(const std::wstring& data)
{
    // The size counts the terminating null, so ReadRunValue later finds it at the end of the data.
    RegSetKeyValueW(HKEY_CURRENT_USER, kRunKeyPath, kAutoRunValueName, REG_SZ, data.c_str(),
                    static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

void DeleteRunValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKeyPath, kAutoRunValueName); }

bool ReadAutoRunSetting(DWORD& value)
{
    DWORD size = sizeof value;
    // RRF_RT_REG_DWORD makes a value of any other type fail instead of being read.
    return RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, L"AutoRun", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
           ERROR_SUCCESS;
}

void WriteAutoRunSetting(DWORD value)
{
    RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, L"AutoRun", REG_DWORD, &value, sizeof value);
}

void ForgetTovaloWatch()
{
    // Neither result is checked, so this can be called whether or not the value and the key exist.
    DeleteRunValue();
    RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
}

}  // namespace tray_probe
