#pragma once
// Resource numbers of TovaloHub; its texts are numbered in common/string_ids.h.
#include "common/string_ids.h"

#include "hub/res/artwork_ids.h"  // the icon and the bitmaps

// Commands and controls of the main window and its dialogs.
#define IDC_TAB_UPDATE        6000
#define IDC_TAB_GOLF_LIST     6001
#define IDC_CLOSE             8100
#define IDC_MINIMIZE          8101
#define IDC_HOME              8103
#define IDC_HELP_PAGE         8105
#define IDC_START_UPDATE      8106
#define IDC_STOP_UPDATE       8107
#define IDC_DRIVE_LIST        8110
#define IDC_PROGRESS_DOWNLOAD 8111
#define IDC_PROGRESS_INSTALL  8112
#define IDC_PROGRESS_OVERALL  8113
#define IDC_DONT_SHOW_AGAIN   8126
