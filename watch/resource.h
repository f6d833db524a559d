#pragma once
// Resource numbers of TovaloWatch; included by the code and by TovaloWatch.rc.

#include "common/string_ids.h"      // IDS_APP_TITLE, the application name "TovaloWatch"
#include "watch/res/artwork_ids.h"  // IDR_MAINFRAME (128): the icon; the tray menu shares the number

#define ID_TRAY_START   32775  // "Running Tovalo Quickport"
#define ID_TRAY_AUTORUN 32776  // "Running automatically when Windows starts"
#define ID_APP_EXIT     57665  // "Exit(&X)"
