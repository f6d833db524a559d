#include "history/program_start.h"

#include "history/run_journal.h"
#include "settings/user_data_folder.h"

std::vector<RunRecord> StartRunHistory(const wchar_t* programName)
{
    const std::wstring folder = UserDataFolder();
    if (folder.empty())
        return {};
    OpenUserSupportLog(programName);
    return RecordUnfinishedRuns(folder);
}
