#pragma once
// Resource numbers of TovaloRefresh: the icon and bitmaps come with the artwork, the string
// table's numbers with every program's in common/string_ids.h.
#include "common/string_ids.h"
#include "refresh/res/artwork_ids.h"
