#pragma once
// Resource numbers of TovaloHub; its texts are numbered in common/string_ids.h.
#include "common/string_ids.h"

#include "hub/res/artwork_ids.h"  // the icon and the bitmaps

