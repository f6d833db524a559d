/*
 * Builds the user-facing texts of an update run from string-table formats: percentages, elapsed
 * time, a summary of what a check selected, shortened version numbers and the messages about saved
 * and unsaved user files. Each function depends only on its arguments and the string table, and
 * keeps no state between calls.
 */
#include "engine/run_texts.h"

#include <algorithm>

#include "common/string_ids.h"
#include "common/strings.h"

int Percent(ULONGLONG done, ULONGLONG total)
{
    if (total == 0)
        return 0;
    // Going through double keeps done * 100 from overflowing for large byte counts; e.g. 1 of 3
    // gives 33.33, cut to 33.
    return static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
}

std::wstring ElapsedTimeText(ULONGLONG elapsedMs)
{
    // Milliseconds below a whole second are dropped: 3,725,400 ms gives 3725 s, that is 1 hour
    // with 125 s left, so 2 minutes and 5 seconds.
    ULONGLONG seconds = elapsedMs / 1000;
    int hours = static_cast<int>(seconds / 3600);
    int rest = static_cast<int>(seconds % 3600);
    std::wstring hoursText = hours > 0 ? LoadFormattedString(IDS_HOURS, hours) : L"";
    // Minutes appear whenever there are hours, even as zero (1 h 0 min 5 s), and are left out
    // below one minute, where only the seconds text shows.
    std::wstring minutesText = (hours > 0 || rest / 60 > 0) ? LoadFormattedString(IDS_MINUTES, rest / 60) : L"";
    std::wstring secondsText = LoadFormattedString(IDS_SECONDS, rest % 60);
    return LoadFormattedString(IDS_ELAPSED, hoursText.c_str(), minutesText.c_str(), secondsText.c_str());
}

UINT UpdateSummaryMessage(const std::vector<CPackageInfo>& packages)
{
    // Kind 0 counts as software and any other kind as database; an empty list sets neither flag
    // and so gives the up-to-date message.
    bool software = std::any_of(packages.begin(), packages.end(), [](const CPackageInfo& p) { return p.kind == 0; });
    bool database = std::any_of(packages.begin(), packages.end(), [](const CPackageInfo& p) { return p.kind != 0; });
    if (software && database)
        return IDS_BOTH_UPDATES;
    if (software)
        return IDS_SOFTWARE_UPDATE;
    if (database)
        return IDS_DATABASE_UPDATE;
    return IDS_UP_TO_DATE;
}

std::wstring SoftwareVersionText(const std::wstring& version)
{
    if (version.size() < 3)
        return version;
    // Only the first two characters and the last one are used, so "1203" gives "v 1.2.3" just as
    // "123" does; shorter strings are returned as given.
    return FormatText(L"v %s.%s.%s", version.substr(0, 1).c_str(), version.substr(1, 1).c_str(),
                      version.substr(version.size() - 1).c_str());
}

std::wstring DatabaseVersionText(const std::wstring& version)
{
    if (version.size() < 6)
        return version;
    // Skips the first two characters: "19991231" gives 99, 12 and the last two, 31, so "99.12.31".
    return version.substr(2, 2) + L"." + version.substr(4, 2) + L"." + version.substr(version.size() - 2);
}

std::wstring SavedFilesText(const std::wstring& backupFolder, bool deviceFormatted)
{
    return LoadFormattedString(deviceFormatted ? IDS_USER_FILES_SAVED : IDS_USER_FILES_KEPT, backupFolder.c_str());
}

std::wstring UnsavedQuestionText(const std::wstring& rootPath, const std::vector<BackupEntry>& unsaved)
{
    std::wstring paths;
    // Joins at most kShownUnsavedItems paths with newlines, none before the first; the count
    // passed to the format is the full number, so seven items show five paths, an ellipsis line
    // and the number 7.
    for (size_t i = 0; i < unsaved.size() && i < kShownUnsavedItems; ++i)
        paths += (i == 0 ? L"" : L"\n") + DeviceEntryPath(rootPath, unsaved[i].relativePath);
    if (unsaved.size() > kShownUnsavedItems)
        paths += L"\n...";
    return LoadFormattedString(IDS_UNSAVED_QUESTION, static_cast<int>(unsaved.size()), paths.c_str());
}
