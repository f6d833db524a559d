#pragma once
// Texts of an update run and its check, as the main window words them; tovalo.exe shows the same.
#include <windows.h>

#include <string>
#include <vector>

#include "engine/device_backup.h"
#include "protocol/model_information.h"

// done * 100 / total in floating point, cut toward zero; 0 for a total of 0.
int Percent(ULONGLONG done, ULONGLONG total);

// Text 3016 with the hours (3012, only when there are hours), minutes (3013, when there are hours
// or minutes) and seconds (3014) of the elapsed milliseconds.
std::wstring ElapsedTimeText(ULONGLONG elapsedMs);

// The string-table message (10002 to 10005) for the packages an update check selected.
UINT UpdateSummaryMessage(const std::vector<CPackageInfo>& packages);

// "v 1.2.3" from the software version "123": its first, second and last character.
std::wstring SoftwareVersionText(const std::wstring& version);
// "24.05.01" from the database version "20240501": characters 3-4, 5-6 and the last two.
std::wstring DatabaseVersionText(const std::wstring& version);

// Where the user's own files were saved: text 3031 when the device was formatted (its files
// erased), else text 3034 (saved, and the device not erased).
std::wstring SavedFilesText(const std::wstring& backupFolder, bool deviceFormatted);
// Text 3033: how many items the backup could not save and the first kShownUnsavedItems of their
// paths on the device at rootPath, one a line ("..." after them when there are more).
constexpr size_t kShownUnsavedItems = 5;
std::wstring UnsavedQuestionText(const std::wstring& rootPath, const std::vector<BackupEntry>& unsaved);
