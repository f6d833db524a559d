/*
 * Runs the check of one Tovalo: finds the device, compares its files either with an offline bundle
 * named by --from or with the release the servers give, then reports the device, the release, the
 * due packages, an unfinished run and the unit's backups, as one JSON document or as text. A stop
 * or an error during the search or the comparison ends the command through ReportStopped or
 * ReportFailure before anything of the result is written.
 */
#include <windows.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/device_check.h"
#include "cli/device_name.h"
#include "cli/json_output.h"
#include "cli/json_stream.h"
#include "cli/offline_bundle.h"
#include "cli/stop_request.h"
#include "common/errors.h"
#include "common/strings.h"
#include "engine/backup_catalog.h"
#include "engine/device_backup.h"
#include "engine/run_texts.h"
#include "settings/settings.h"

int RunCheckCommand(const CommandLine& line)
{
    // json picks the output form throughout, and in JSON form the owner's name line below is left
    // out so that standard output holds only the document.
    const bool json = line.Has(L"json");
    // Installed before any work, since StopRequested and StopRequestCancel are asked during the
    // bundle's opening, the server requests and the comparison.
    InstallStopHandler();
    // Declared outside the try because every catch returns, so past the try check always holds a
    // device and a release.
    DeviceCheck check;
    try {
        std::unique_ptr<CTovaloDisk> device = FindDevice(DriveArgument(line));
        if (!json)
            WriteOut(OwnerDeviceName(*device) + L"\n");
        if (line.Has(L"from")) {
            // An offline bundle, every file of it checked before the device is looked at.
            OfflineBundle bundle =
                OpenBundle(line.Option(L"from"), device->GetModelCode(), device->GetModelName(), StopRequested);
            // The bundle's release replaces the server's: CheckDeviceAgainst asks no server, so no
            // request cancel is passed.
            check = CheckDeviceAgainst(std::move(device), std::move(bundle.model), StopRequested);
        } else {
            // StopRequestCancel lets a stop end a server request in flight rather than wait for
            // it.
            check = CheckDevice(std::move(device), StopRequested, StopRequestCancel());
        }
    } catch (const CAbortException&) {
        // A stop gets its own report and status, apart from failures.
        return ReportStopped(L"The check was stopped.", json);
    } catch (const CException& e) {
        return ReportFailure(e, json);
    }

    // Worked out once from the due packages so both output forms carry the same wording.
    const std::wstring message = LoadResourceString(UpdateSummaryMessage(check.packages));
    // Files of the user's that a formatting run saved, for "tovalo restore" to put back.
    // Every complete backup of this unit counts; the newest is named.
    const UnitBackups unit = SelectUnitBackups(
        ListBackups(LoadSettings().m_downloadPath, check.device->GetDeviceId(), false), *check.device);
    // The front entry is the one named as newest; "" means no backup, and both forms then leave
    // every backup line out.
    const std::wstring backup = unit.taken.empty() ? std::wstring() : unit.taken.front().folder;
    if (json) {
        JsonStream document;
        document.BeginObject("device");
        document.Fields({{"rootPath", ToUtf8(check.device->GetRootPath())},
                         {"modelCode", ToUtf8(check.device->GetModelCode())},
                         {"modelName", ToUtf8(check.device->GetModelName())},
                         {"firmwareCode", ToUtf8(check.device->GetFirmwareCode())}});
        document.EndObject();
        document.Model("release", *check.model);
        document.Packages("packages", check.packages);
        document.Field("message", ToUtf8(message));
        document.Field("unfinishedRun", check.unfinishedRun);
        // "backup" repeats the first folder of "backups", which lists every folder of unit.taken
        // in its order.
        if (!backup.empty()) {
            document.Field("backup", ToUtf8(backup));
            document.Array("backups", unit.taken.size(), [&unit](size_t i) { return ToUtf8(unit.taken[i].folder); });
        }
        document.Finish();
        return EXIT_OK;
    }

    const CModelInformation& model = *check.model;
    WriteOut(L"  software on the device: " + SoftwareVersionText(check.device->GetFirmwareCode()) + L"\n");
    WriteOut(L"  current software:       " + SoftwareVersionText(model.firmwareVersion) + L"\n");
    WriteOut(L"  current database:       " + DatabaseVersionText(model.databaseVersion) + L"\n\n");
    if (check.unfinishedRun)
        WriteOut(kUnfinishedRunText);
    // With one backup the line reads "saved before a format in FOLDER"; with 3 it reads "in 3
    // backups, the newest in FOLDER".
    if (!backup.empty())
        WriteOut(L"Your own files from this Tovalo were saved before a format in " +
                 (unit.taken.size() == 1 ? std::wstring()
                                         : std::to_wstring(unit.taken.size()) + L" backups, the newest in ") +
                 backup + L" (tovalo restore puts them back; tovalo backups lists them).\n");
    WriteOut(message + L"\n");
    // Kind 0 is shown as software and any other kind as database; the path is directory and
    // fileName joined as given.
    for (const auto& p : check.packages) {
        WriteOut(std::wstring(p.kind == 0 ? L"  software  " : L"  database  ") + p.directory + p.fileName + L"  (" +
                 std::to_wstring(p.size) + L" bytes)\n");
    }
    return EXIT_OK;
}
