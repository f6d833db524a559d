#include "history/program_start.h"

#include "common/support_log.h"
#include "history/run_journal.h"
#include "settings/user_data_folder.h"

std::vector<RunRecord> StartRunHistory(const wchar_t* programName)
{
    const std::wstring folder = UserDataFolder();
    if (folder.empty())
        return {};
    OpenSupportLog(folder + L"logs\\", programName);
    return RecordUnfinishedRuns(folder);
}
