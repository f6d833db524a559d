#pragma once
// The table of "tovalo history": one row a run, within 79 columns (date, device as its owner knows
// it, result, installed and listed packages, size, duration). Never throws but std::bad_alloc. Any thread.
#include <string>

#include "history/run_record.h"

std::wstring HistoryTableHeader();
std::wstring HistoryTableRow(const RunRecord& record);

// Parts of a row, exposed for their tests.
std::wstring LocalTimeText(const std::string& utcText);      // "2026-12-15 16:51"; the text cut when unreadable
std::wstring ShortDeviceText(const std::string& deviceId);   // the device's serial, at most 10 characters
std::wstring HistoryDeviceText(const RunRecord& record);     // "KX505 Turbo (T:) #3fa2", at most 22 characters
std::wstring SizeText(unsigned long long bytes);             // "512 B", "12.3 MiB", "1.2 GiB"
std::wstring DurationText(unsigned long long milliseconds);  // "12s", "3m 05s", "2h 07m"
