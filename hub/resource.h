#pragma once
// Resource numbers of TovaloHub.

#include "hub/res/artwork_ids.h"  // the icon and the bitmaps

// String-table texts used by the start-up (hub/strings.rc).
#define IDS_OLE_INIT_FAILED 100
#define IDS_LIVE_UPDATE_FAILED 1031
