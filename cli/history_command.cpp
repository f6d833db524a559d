/*
 * Lists recorded update runs, newest record first, either as a table or as one JSON line per run.
 * A drive argument limits the list to one device, and --limit sets how many runs are shown.
 * Unfinished runs are recorded before the history file is read, and the records are then walked
 * from the last one backwards. Lines the reader could not parse are only counted, and that count
 * goes to standard error after the list, so JSON output stays clean.
 */
#include <windows.h>

#include <algorithm>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/device_check.h"
#include "cli/error_text.h"
#include "cli/history_table.h"
#include "common/errors.h"
#include "common/utf8.h"
#include "device/update_target.h"
#include "history/history_file.h"
#include "history/run_journal.h"
#include "settings/user_data_folder.h"

namespace {

// --limit's value: a whole number from 1; 0 when it is anything else.
size_t LimitOf(const std::wstring& text)
{
    // Nine digits at most keep the value below 10^9, so stoul can neither overflow nor throw. "0"
    // parses to 0 and is refused like any other bad text.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        return 0;
    return static_cast<size_t>(std::stoul(text));
}

}  // namespace

int RunHistoryCommand(const CommandLine& line)
{
    // SIZE_MAX means that, without --limit, the loop's shown < limit test never ends the walk.
    size_t limit = SIZE_MAX;
    if (line.Has(L"limit")) {
        limit = LimitOf(line.Option(L"limit"));
        if (limit == 0) {
            WriteErr(L"--limit takes a whole number from 1, not \"" + line.Option(L"limit") +
                     L"\"\n\nUsage: tovalo history [DRIVE] [--json] [--limit N]\n");
            return EXIT_USAGE;
        }
    }
    std::wstring unit;  // the device of the drive argument, without its software version
    // A device that cannot be found or read ends the command with its error text, before any
    // history is read.
    if (DriveArgument(line) != 0) {
        try {
            unit = DeviceUnitId(FindDevice(DriveArgument(line))->GetDeviceId());
        } catch (const CException& e) {
            WriteErr(ErrorText(e));
            return EXIT_FAILED;
        }
    }

    const std::wstring folder = UserDataFolder();
    RecordUnfinishedRuns(folder);
    HistoryContents history = ReadHistory(HistoryPath(folder));
    const bool json = line.Has(L"json");
    size_t shown = 0;
    // Only matching records count toward the limit. With --limit 2, for example, skipped records
    // of other devices never use up a slot.
    for (auto it = history.records.rbegin(); it != history.records.rend() && shown < limit; ++it) {
        if (!unit.empty() && DeviceUnitId(FromUtf8(it->deviceId)) != unit)
            continue;
        if (json) {
            WriteOut(FromUtf8(RunRecordLine(*it)) + L"\n");
        } else {
            // The header goes out just before the first matching row, so an empty table has no
            // header.
            if (shown == 0)
                WriteOut(HistoryTableHeader());
            WriteOut(HistoryTableRow(*it));
        }
        ++shown;
    }
    // With --json nothing is written when no run matches, so standard output holds run records
    // only.
    if (shown == 0 && !json)
        WriteOut(unit.empty() ? L"No update run is recorded.\n" : L"No update run of this Tovalo is recorded.\n");
    if (history.damagedLines != 0)
        WriteErr(std::to_wstring(history.damagedLines) + L" line(s) of " + HistoryPath(folder) +
                 L" are not run records and were skipped.\n");
    return EXIT_OK;
}
