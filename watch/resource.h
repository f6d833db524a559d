#pragma once
// Resource numbers and private messages of TovaloWatch; included by the code and by TovaloWatch.rc.

#include "watch/res/artwork_ids.h"  // IDR_MAINFRAME (128): the icon; the tray menu shares the number

#define ID_TRAY_START 32775    // "Running Tovalo Quickport"
#define ID_TRAY_AUTORUN 32776  // "Running automatically when Windows starts"
#define ID_APP_EXIT 57665      // "Exit(&X)"

#define IDS_WATCH_APP_TITLE 57344  // the application name "TovaloWatch"

#define WM_TRAY_NOTIFY 0x2400   // notification icon callback: wParam icon id, lParam mouse message
#define WM_MEDIA_NOTIFY 0x2450  // shell change notification: wParam item id list pair, lParam event

#define TRAY_ICON_ID 310
