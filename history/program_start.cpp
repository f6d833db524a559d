/*
 * Opens the support log, then moves records left by killed or crashed runs into the history and
 * returns the records it moved.
 */
#include "history/program_start.h"

#include "common/support_log.h"

#include "history/run_journal.h"
#include "settings/user_data_folder.h"

std::vector<RunRecord> StartRunHistory(const wchar_t* programName)
{
    const std::wstring folder = UserDataFolder();
    // Without a user data folder, no log is opened and nothing is swept.
    if (folder.empty())
        return {};
    OpenUserSupportLog(programName);
    UnfinishedRuns runs = RecordUnfinishedRuns(folder);
    if (runs.damaged != 0)
        SupportLog(L"damaged run journals skipped: " + std::to_wstring(runs.damaged));
    return std::move(runs.recorded);
}
