/*
 * After a run, offers through the view to put back the files a backup saved, and reports the
 * outcome. No shows a message that names the backup folder. Yes gathers the unit's backups from
 * that folder's parent, makes sure the run's own backup is among them, restores them to the
 * device's root and shows how many files fell under each outcome.
 */
#include "hub/restore_question.h"

#include <algorithm>

#include "common/errors.h"
#include "common/string_ids.h"
#include "common/strings.h"
#include "device/update_target.h"
#include "engine/backup_catalog.h"
#include "engine/backup_restore.h"
#include "hub/update_flow_view.h"

void OfferRestore(IUpdateFlowView& view, const std::wstring& backupFolder, const CTovaloDisk& device,
                  const std::vector<std::wstring>& releasePaths)
{
    // Both the question and the declined message carry the backup folder's path.
    if (!view.AskToRestoreFiles(LoadFormattedString(IDS_RESTORE_QUESTION, backupFolder.c_str()))) {
        view.ShowMessage(LoadFormattedString(IDS_RESTORE_DECLINED, backupFolder.c_str()), MB_OK | MB_ICONINFORMATION);
        return;
    }
    try {
        // The unit's backups sit beside the one just taken.
        const UnitBackups unit =
            SelectUnitBackups(ListBackupsIn(backupFolder.substr(0, backupFolder.find_last_of(L'\\')), false), device);
        // Folders keep the order of unit.taken; the run's backup is put at the front only when it
        // is missing.
        std::vector<std::wstring> folders;
        for (const BackupSummary& backup : unit.taken)
            folders.push_back(backup.folder);
        // The run's own backup always counts, whatever the others' units.
        if (std::find(folders.begin(), folders.end(), backupFolder) == folders.end())
            folders.insert(folders.begin(), backupFolder);
        // CStopSignal::Never() means nothing from here cuts the restore short.
        const RestoreTotals totals = RestoreBackups(
            folders, device.GetRootPath(), [&releasePaths] { return releasePaths; }, CStopSignal::Never(), nullptr);
        const auto count = [&totals](RestoreOutcome outcome) { return static_cast<unsigned>(totals.Count(outcome)); };
        // The fourth number lumps Skipped, Unsaved and Failed together: 2 skipped, 1 unsaved and 0
        // failed show as 3.
        view.ShowMessage(LoadFormattedString(IDS_RESTORE_DONE, count(RestoreOutcome::Restored),
                                             count(RestoreOutcome::AlreadyThere), count(RestoreOutcome::DiffersKept),
                                             count(RestoreOutcome::Skipped) + count(RestoreOutcome::Unsaved) +
                                                 count(RestoreOutcome::Failed),
                                             backupFolder.c_str()),
                         MB_OK | MB_ICONINFORMATION);
    } catch (const CException& error) {
        // A CException from listing or restoring shows as an error instead of the summary message.
        view.ShowError(error);
    }
}
