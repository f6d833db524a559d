/*
 * Carries out "tovalo restore": it requires an explicit drive, finds the device, chooses the
 * backup folders, and passes them to RestoreBackups. A callback prints each restored item as a
 * text line, or streams it as an element of the JSON "files" array. CConsoleStop bridges Ctrl+C to
 * the restore's stop signal through a watcher thread for the length of the run. The totals decide
 * the summary and the exit status: stopped outranks failed, and failed outranks ok.
 */
#include <windows.h>

#include <thread>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/device_check.h"
#include "cli/json_output.h"
#include "cli/json_stream.h"
#include "cli/stop_request.h"
#include "common/errors.h"
#include "common/support_log.h"
#include "common/utf8.h"
#include "engine/backup_catalog.h"
#include "engine/backup_manifest.h"
#include "engine/backup_restore.h"
#include "protocol/model_loader.h"
#include "protocol/update_servers.h"
#include "settings/settings.h"

namespace {

// JSON keys for the six outcomes. CountsJson casts 0 to 5 to RestoreOutcome, so these enum values
// must run in this order from 0.
const char* OutcomeKey(RestoreOutcome outcome)
{
    switch (outcome) {
    case RestoreOutcome::Restored:
        return "restored";
    case RestoreOutcome::AlreadyThere:
        return "alreadyThere";
    case RestoreOutcome::DiffersKept:
        return "differsKept";
    case RestoreOutcome::Skipped:
        return "skipped";
    case RestoreOutcome::Unsaved:
        return "unsaved";
    case RestoreOutcome::Failed:
        return "failed";
    }
    return "";
}

// Each text is padded to 14 characters so the paths after it line up.
const wchar_t* OutcomeText(RestoreOutcome outcome)
{
    switch (outcome) {
    case RestoreOutcome::Restored:
        return L"restored      ";
    case RestoreOutcome::AlreadyThere:
        return L"already there ";
    case RestoreOutcome::DiffersKept:
        return L"differs, kept ";
    case RestoreOutcome::Skipped:
        return L"skipped       ";
    case RestoreOutcome::Unsaved:
        return L"not saved     ";
    case RestoreOutcome::Failed:
        return L"failed        ";
    }
    return L"";
}

// The text after the last backslash; with no backslash, npos + 1 wraps to 0 and the whole string
// is returned.
std::wstring FolderName(const std::wstring& folder) { return folder.substr(folder.find_last_of(L'\\') + 1); }

// Ctrl+C raises the restore's stop signal, read between files and during a copy.
class CConsoleStop {
public:
    // Both events are manual-reset and start unset. The watcher requests the stop only when
    // m_event, index 0 of the wait, is set. m_done only wakes the thread so it can end.
    CConsoleStop()
        : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        InstallStopHandler();
        m_target = std::make_unique<RunStopTarget>(m_event.Get());
        m_watcher = std::thread([this] {
            HANDLE events[] = {m_event.Get(), m_done.Get()};
            if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0)
                m_signal.Request();
        });
    }
    ~CConsoleStop()
    {
        // m_done releases the watcher, which is joined before the members and their handles are
        // destroyed, since the thread still waits on them.
        SetEvent(m_done.Get());
        m_watcher.join();
        m_target.reset();
    }
    const CStopSignal& Signal() const { return m_signal; }

private:
    CStopSignal m_signal;
    CHandle m_event;
    CHandle m_done;
    std::unique_ptr<RunStopTarget> m_target;
    std::thread m_watcher;
};

// The backups to restore: the one named, or every complete one of the unit. Throws
// CRuntimeException when there is none, or when units of the identity cannot be told apart.
std::vector<std::wstring> ChosenBackups(const CommandLine& line, const CTovaloDisk& device)
{
    const std::wstring from = line.Option(L"from");
    if (!from.empty()) {
        // A named folder is taken only if it holds the manifest a complete backup ends with;
        // nothing else about it is checked here.
        if (GetFileAttributesW(BackupManifestPath(from).c_str()) == INVALID_FILE_ATTRIBUTES)
            throw CRuntimeException(L"There is no complete backup in " + from +
                                    L": it holds no manifest.txt (a backup cut off before its end).");
        return {from};
    }
    const std::wstring downloadFolder = LoadSettings().m_downloadPath;
    const UnitBackups unit = SelectUnitBackups(ListBackups(downloadFolder, device.GetDeviceId(), false), device);
    // Several units of this identity are present and none can be matched to this device: the user
    // must name one, and the candidates are listed.
    if (unit.undecided) {
        std::wstring text =
            L"This PC holds backups of more than one Tovalo of this kind, and none is known as the "
            L"one on " +
            device.GetRootPath() + L". Name the backup to restore with --from FOLDER:";
        for (const BackupSummary& backup : unit.others)
            text += L"\n  " + backup.folder;
        throw CRuntimeException(text);
    }
    std::vector<std::wstring> folders;
    for (const BackupSummary& backup : unit.taken)
        folders.push_back(backup.folder);
    if (folders.empty())
        throw CRuntimeException(L"There is no backup of " + device.GetDisplayName() + L" in " + downloadFolder + L".");
    return folders;
}

nlohmann::json ItemJson(const RestoredItem& item)
{
    nlohmann::json object = {{"outcome", OutcomeKey(item.outcome)}, {"backup", ToUtf8(item.backup)}};
    // Items that come from an unreadable manifest line, or that carry no path, are keyed by their
    // manifest line number; all others by their path.
    if (item.manifestLine != 0 || item.relativePath.empty())
        object["manifestLine"] = item.manifestLine;
    else
        object["path"] = ToUtf8(item.relativePath);
    if (!item.reason.empty())
        object["reason"] = ToUtf8(item.reason);
    return object;
}

nlohmann::json CountsJson(const RestoreTotals& totals)
{
    nlohmann::json counts = nlohmann::json::object();
    for (int i = 0; i < 6; ++i)
        counts[OutcomeKey(static_cast<RestoreOutcome>(i))] = totals.counts[i];
    // Sits beside the six outcome counts in the same object.
    counts["leftoversRemoved"] = totals.leftoversRemoved;
    return counts;
}

std::wstring CountsText(const RestoreTotals& totals)
{
    return L"Restored " + std::to_wstring(totals.Count(RestoreOutcome::Restored)) + L", already there " +
           std::to_wstring(totals.Count(RestoreOutcome::AlreadyThere)) + L", differing and kept " +
           std::to_wstring(totals.Count(RestoreOutcome::DiffersKept)) + L", skipped " +
           std::to_wstring(totals.Count(RestoreOutcome::Skipped)) + L", not saved " +
           std::to_wstring(totals.Count(RestoreOutcome::Unsaved)) + L", failed " +
           std::to_wstring(totals.Count(RestoreOutcome::Failed)) + L".";
}

}  // namespace

int RunRestoreCommand(const CommandLine& line)
{
    const bool json = line.Has(L"json");
    // Unlike the other drive commands, restore has no default device; a missing drive is a usage
    // error.
    if (DriveArgument(line) == 0) {
        WriteErr(L"a DRIVE is needed: restore never guesses which Tovalo to write to\n");
        return EXIT_USAGE;
    }
    std::unique_ptr<CTovaloDisk> device;
    std::vector<std::wstring> folders;
    try {
        device = FindDevice(DriveArgument(line));
        folders = ChosenBackups(line, *device);
    } catch (const CException& e) {
        // Failures before any file is touched are reported as a whole, with result "failed".
        return ReportFailure(e, json, {{"result", "failed"}});
    }
    // The release's paths are never written; the server is asked only for manifests that lack them.
    const std::wstring modelCode = device->GetModelCode();
    // Called only when RestoreBackups needs the release's paths. It captures modelCode by
    // reference, which outlives the call because modelCode lives until this function returns.
    const ReleasePathsSource releasePaths = [&modelCode] {
        std::vector<std::wstring> paths;
        for (const CPackageInfo& package : LoadModelInformation(L"", modelCode, ConfiguredUpdateServers())->packages)
            paths.push_back(package.directory + package.fileName);
        return paths;
    };

    // Ctrl+C handling is in place before any output or copying begins, and lasts until the
    // function returns.
    CConsoleStop stop;
    std::unique_ptr<JsonStream> document;
    if (json) {
        document = std::make_unique<JsonStream>();
        document->Field("device", ToUtf8(device->GetRootPath()));
        nlohmann::json list = nlohmann::json::array();
        for (const std::wstring& folder : folders)
            list.push_back(ToUtf8(folder));
        document->Field("backups", list);
        document->BeginArray("files");
    } else {
        WriteOut(device->GetDisplayName() + L" from " + (folders.size() == 1 ? folders[0] : L"these backups:") + L"\n");
        if (folders.size() > 1)
            for (const std::wstring& folder : folders)
                WriteOut(L"  " + folder + L"\n");
    }
    // With several backups, each text line names the backup folder the file came from.
    const bool several = folders.size() > 1;
    auto onItem = [&](const RestoredItem& item) {
        if (document) {
            document->Element(ItemJson(item));
            return;
        }
        std::wstring text = OutcomeText(item.outcome) + (item.relativePath.empty() ? L"(manifest)" : item.relativePath);
        if (several)
            text += L"  [" + FolderName(item.backup) + L"]";
        if (!item.reason.empty())
            text += L"  (" + item.reason + L")";
        WriteOut(text + L"\n");
    };
    RestoreTotals totals;
    try {
        totals = RestoreBackups(folders, device->GetRootPath(), releasePaths, stop.Signal(), onItem);
    } catch (const CException& e) {
        // In JSON mode the open "files" array is closed and the result and error are added, so the
        // document still ends well-formed.
        if (!document)
            return ReportFailure(e, false);
        SupportLogError(e);
        document->EndArray();
        document->Field("result", "failed");
        document->Field("error", ErrorJson(e));
        document->Finish();
        return EXIT_FAILED;
    }
    const size_t failed = totals.Count(RestoreOutcome::Failed);
    // A stop reports "stopped" even when some files failed.
    const char* result = totals.stopped ? "stopped" : failed != 0 ? "failed" : "ok";
    if (document) {
        document->EndArray();
        document->Field("counts", CountsJson(totals));
        document->Field("result", result);
        if (failed != 0 && !totals.stopped)
            document->Field("error", {{"message", ToUtf8(std::to_wstring(failed) + L" files could not be restored.")}});
        document->Finish();
    } else {
        // Copies left on the device by an earlier restore and removed during this one are reported
        // before the counts.
        if (totals.leftoversRemoved != 0)
            WriteOut(L"Removed " + std::to_wstring(totals.leftoversRemoved) +
                     L" temporary copies an earlier restore left on the device.\n");
        WriteOut(CountsText(totals) + L"\n");
        if (totals.stopped)
            WriteErr(L"The restore was stopped: the files listed above are done, the others stay in the backup.\n");
        else if (failed != 0)
            WriteErr(std::to_wstring(failed) + L" files could not be restored; they stay in the backup.\n");
    }
    // The same order as the result: stopped, then failed, then ok.
    return totals.stopped ? EXIT_STOPPED : failed != 0 ? EXIT_FAILED : EXIT_OK;
}
