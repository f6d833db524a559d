#include "history/program_start.h"

#include "common/support_log.h"
#include "history/run_journal.h"
#include "settings/user_data_folder.h"

void StartRunHistory(const wchar_t* programName)
{
    const std::wstring folder = UserDataFolder();
    if (folder.empty())
        return;
    OpenSupportLog(folder + L"logs\\", programName);
    if (const size_t damaged = RecordUnfinishedRuns(folder))
        SupportLog(L"damaged run journals skipped: " + std::to_wstring(damaged));
}
