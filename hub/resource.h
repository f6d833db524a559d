#pragma once
// Resource numbers of TovaloHub.

#define IDR_MAINFRAME 128  // the program's icon

// String-table texts used by the start-up (hub/strings.rc).
#define IDS_OLE_INIT_FAILED 100
#define IDS_LIVE_UPDATE_FAILED 1031
