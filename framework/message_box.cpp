/*
 * Shows message boxes captioned with the application title and owned by the window kept in an
 * atomic global, adding an icon chosen from the buttons when the caller gives none.
 */
#include "framework/message_box.h"

#include <atomic>

#include "common/strings.h"

namespace {
std::atomic<HWND> g_owner{nullptr};
}  // namespace

UINT WithDefaultIcon(UINT type)
{
    if ((type & MB_ICONMASK) != 0)
        return type;
    switch (type & MB_TYPEMASK) {
    case MB_OK:
    case MB_OKCANCEL:
        return type | MB_ICONEXCLAMATION;
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return type | MB_ICONQUESTION;
    // Other button sets, such as Retry/Cancel, get no icon.
    default:
        return type;
    }
}

HWND SetMessageBoxOwner(HWND owner) { return g_owner.exchange(owner); }

HWND GetMessageBoxOwner()
{
    HWND owner = g_owner;
    // A stored owner that has since been destroyed yields nullptr, so the box then has no owner.
    return owner != nullptr && IsWindow(owner) ? owner : nullptr;
}

int AppMessageBox(const std::wstring& text, UINT type)
{
    std::wstring title = LoadResourceString(IDS_APP_TITLE);
    return MessageBoxW(GetMessageBoxOwner(), text.c_str(), title.c_str(), WithDefaultIcon(type));
}

int AppMessageBox(UINT stringId, UINT type) { return AppMessageBox(LoadResourceString(stringId), type); }
