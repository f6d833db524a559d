#pragma once
// Texts of an update run's progress, as the main window words them.
#include <windows.h>

#include <string>
#include <vector>

#include "protocol/model_information.h"

// done * 100 / total in floating point, cut toward zero; 0 for a total of 0.
int Percent(ULONGLONG done, ULONGLONG total);

// Text 3016 with the hours (3012, only when there are hours), minutes (3013, when there are hours
// or minutes) and seconds (3014) of the elapsed milliseconds.
std::wstring ElapsedTimeText(ULONGLONG elapsedMs);

// The string-table message (10002 to 10005) for the packages an update check selected.
UINT UpdateSummaryMessage(const std::vector<CPackageInfo>& packages);

// "[#####-----]" of the given width.
std::wstring ProgressBar(int percent, int width);
