#pragma once
// The user's run history, history.jsonl: one run record a line, oldest first, kept under a bound
// by dropping the oldest lines. Whole lines only: an append is one write, and a trim writes a new
// file that then replaces the old one, so a killed program leaves no part of a line behind.
// Every program may append at once (the history lock orders them: history_lock.h). Nothing here
// throws. Any thread.
#include <windows.h>

#include <string>
#include <vector>

#include "history/run_record.h"

constexpr ULONGLONG kHistoryLimitBytes = 1ULL << 20;

// The history's path in the user data folder dataFolder (ending with "\").
std::wstring HistoryPath(const std::wstring& dataFolder);

// Appends line (without its line end) and drops the oldest lines past limitBytes. False when the
// history cannot be written (a read-only file, no folder, another program holding it too long).
bool AppendHistoryLine(const std::wstring& historyPath, const std::string& line,
                       ULONGLONG limitBytes = kHistoryLimitBytes);

struct HistoryContents {
    std::vector<RunRecord> records;  // oldest first
    size_t damagedLines = 0;         // lines that are not records, skipped
};
// A missing or unreadable history is an empty one.
HistoryContents ReadHistory(const std::wstring& historyPath);
