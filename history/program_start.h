#pragma once
// What a program that may run updates does as it starts: opens the support log (logs\ in the
// user data folder) under its name, and records the runs that an earlier program left unfinished
// (killed or crashed) in the history, which it answers. Never throws. The program's main thread.
#include <vector>

#include "history/run_record.h"

std::vector<RunRecord> StartRunHistory(const wchar_t* programName);
