#pragma once
// Resource numbers of TovaloHub; its texts are numbered in common/string_ids.h.
#include "common/string_ids.h"

#define IDR_MAINFRAME 128  // the program's icon

