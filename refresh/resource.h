#pragma once
// Resource numbers of TovaloRefresh: the icon and bitmaps come with the artwork; the string
// table's numbers are in refresh/update_list.h.
#include "refresh/res/artwork_ids.h"
