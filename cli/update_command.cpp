#include <windows.h>

#include <atomic>
#include <cwctype>
#include <map>
#include <mutex>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/device_check.h"
#include "cli/device_name.h"
#include "cli/error_text.h"
#include "cli/json_output.h"
#include "cli/json_stream.h"
#include "cli/offline_bundle.h"
#include "cli/progress_display.h"
#include "cli/stop_request.h"
#include "common/errors.h"
#include "common/handles.h"
#include "common/string_ids.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "engine/run_texts.h"
#include "engine/update_manager.h"
#include "history/run_status_feed.h"
#include "net/folder_download.h"
#include "settings/settings.h"

namespace {

constexpr DWORD kTickMs = 250;

// What the run installs: what the check found due; every package again (the Yes answer to the
// reinstall question); or, as after a failed run, a formatted device and every package.
enum class RunKind { Due, Reinstall, Format };

enum class RunOutcome { Succeeded, Failed, Stopped, Declined };

// Hears the run on the threads it reports on: shows each event (one at a time with the main
// thread's ticks) and tells the main thread when the run has ended.
class ConsoleRunSink : public IUpdateStatusSink {
public:
    ConsoleRunSink()
        : m_ended(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_question(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
    }

    // Set before the run starts; null shows nothing.
    void Show(ProgressDisplay* display)
    {
        std::lock_guard<std::mutex> guard(m_csDisplay);
        m_display = display;
    }
    HANDLE Ended() const { return m_ended.Get(); }
    // Set when the run waits for the answer about the items its backup could not save.
    HANDLE Question() const { return m_question.Get(); }
    bool Succeeded() const { return m_result == UPDATE_RESULT_OK; }
    bool Declined() const { return m_result == UPDATE_RESULT_DECLINED; }

    void OnUpdateStatus(const UpdateStatusEvent& event) override
    {
        std::lock_guard<std::mutex> guard(m_csDisplay);
        if (m_display != nullptr)
            m_display->OnStatus(event);
        if (event.stage == UPDATE_STAGE_UNSAVED && event.state == UPDATE_STATE_BEGIN)
            SetEvent(m_question.Get());
        if (event.stage == UPDATE_STAGE_RUN && event.state == UPDATE_STATE_END) {
            m_result = event.lParam;
            SetEvent(m_ended.Get());
        }
    }

    // Main thread.
    void Tick()
    {
        std::lock_guard<std::mutex> guard(m_csDisplay);
        if (m_display != nullptr)
            m_display->OnTick();
    }

private:
    CHandle m_ended;
    CHandle m_question;
    std::mutex m_csDisplay;
    ProgressDisplay* m_display = nullptr;
    std::atomic<LPARAM> m_result{UPDATE_RESULT_FAILED};
};

// Lists the items the backup could not save and asks on the console whether the format may erase
// them; without a console the answer is no.
bool EraseUnsavedItems(const CUpdateManager& manager, const CTovaloDisk& device)
{
    const std::vector<BackupEntry> unsaved = manager.UnsavedItems();
    WriteErr(L"\n" + std::to_wstring(unsaved.size()) + L" item(s) on " + device.GetDisplayName() +
             L" could not be saved to the PC:\n");
    for (const BackupEntry& entry : unsaved)
        WriteErr(L"  " + DeviceEntryPath(device.GetRootPath(), entry.relativePath) + L": " + entry.unsavedReason +
                 L"\n");
    if (!InputIsConsole()) {
        WriteErr(L"The format would erase them: without a console it is refused; --discard-unsaved erases them.\n");
        return false;
    }
    WriteErr(L"Formatting erases them. Format anyway? [y/N] ");
    std::wstring answer = ReadConsoleLine();
    for (wchar_t& c : answer)
        c = static_cast<wchar_t>(std::towlower(c));
    return answer == L"y" || answer == L"yes";
}

// Waits for the run's end or a stop request, ticking the display meanwhile and answering the
// run's question about unsaved items.
RunOutcome FollowRun(CUpdateManager& manager, ConsoleRunSink& sink, HANDLE stopRequest, CRunStatusFeed& record,
                     const CTovaloDisk& device)
{
    const HANDLE events[] = {sink.Ended(), stopRequest, sink.Question()};
    for (;;) {
        const DWORD woken = WaitForMultipleObjects(3, events, FALSE, kTickMs);
        if (woken == WAIT_TIMEOUT) {
            sink.Tick();
            continue;
        }
        if (woken == WAIT_OBJECT_0 + 2) {
            manager.AnswerUnsavedItems(EraseUnsavedItems(manager, device) && !StopRequested());
            continue;
        }
        if (woken == WAIT_OBJECT_0)
            return sink.Succeeded()  ? RunOutcome::Succeeded
                   : sink.Declined() ? RunOutcome::Declined
                                     : RunOutcome::Failed;
        if (woken == WAIT_OBJECT_0 + 1) {
            manager.Stop();
            record.RunStopped();
            return RunOutcome::Stopped;
        }
        // The wait itself failed: the run is stopped and counts as failed.
        manager.Stop();
        record.RunStopped();
        return RunOutcome::Failed;
    }
}

// Formatting erases the whole device, so it is done only on a Yes typed on the console.
bool ConfirmFormat(const CTovaloDisk& device)
{
    WriteErr(L"Formatting erases everything on " + device.GetDisplayName() +
             L"; then every package of the current release is installed. Format it? [y/N] ");
    std::wstring answer = ReadConsoleLine();
    for (wchar_t& c : answer)
        c = static_cast<wchar_t>(std::towlower(c));
    return answer == L"y" || answer == L"yes";
}

// The backup a formatting run took: its folder, the files saved, whether the device was formatted
// and every item not saved, with its reason.
nlohmann::json BackupJson(const CUpdateManager& manager)
{
    nlohmann::json unsaved = nlohmann::json::array();
    for (const BackupEntry& entry : manager.UnsavedItems())
        unsaved.push_back({{"path", ToUtf8(entry.relativePath)}, {"reason", ToUtf8(entry.unsavedReason)}});
    return {{"folder", ToUtf8(manager.BackupFolder())},
            {"saved", manager.SavedFileCount()},
            {"deviceFormatted", manager.DeviceFormatted()},
            {"unsaved", unsaved}};
}

}  // namespace

int RunUpdateCommand(const CommandLine& line)
{
    const bool json = line.Has(L"json");
    const RunKind kind = line.Has(L"format")      ? RunKind::Format
                         : line.Has(L"reinstall") ? RunKind::Reinstall
                                                  : RunKind::Due;
    const bool confirmed = line.Has(L"yes");
    const bool discardUnsaved = line.Has(L"discard-unsaved");
    if (kind == RunKind::Format && !confirmed && !InputIsConsole()) {
        WriteErr(L"--format erases the device: confirm it on a console, or add --yes.\n");
        return EXIT_USAGE;
    }
    const std::wstring stoppedText = L"The update was stopped.";
    InstallStopHandler();
    DeviceCheck check;
    std::map<std::wstring, std::wstring> bundleFiles;  // with --from: each package's file, by URL
    try {
        std::unique_ptr<CTovaloDisk> device = FindDevice(DriveArgument(line));
        if (!json)
            WriteOut(OwnerDeviceName(*device) + L"\n");
        if (line.Has(L"from")) {
            // An offline bundle, every file of it checked before the device is looked at.
            OfflineBundle bundle =
                OpenBundle(line.Option(L"from"), device->GetModelCode(), device->GetModelName(), StopRequested);
            bundleFiles = std::move(bundle.filesByUrl);
            check = CheckDeviceAgainst(std::move(device), std::move(bundle.model), StopRequested);
        } else {
            check = CheckDevice(std::move(device), StopRequested, StopRequestCancel());
        }
    } catch (const CAbortException&) {
        return ReportStopped(stoppedText, json);
    } catch (const CException& e) {
        return ReportFailure(e, json, {{"result", "failed"}});
    }

    // One list of the run's packages at a time: a release may list a hundred thousand. A run after a
    // failed run takes the release's whole list itself, so the release keeps it then.
    std::vector<CPackageInfo> packages;
    if (kind == RunKind::Format) {
        packages = check.model->packages;
    } else {
        packages = kind == RunKind::Due ? std::move(check.packages) : std::move(check.model->packages);
        std::vector<CPackageInfo>().swap(check.model->packages);
    }
    if (packages.empty()) {
        if (json)
            WriteJson({{"result", "up-to-date"}, {"packages", nlohmann::json::array()}});
        else
            WriteOut(LoadResourceString(UpdateSummaryMessage(packages)) + L"\n");
        return EXIT_OK;
    }
    if (kind == RunKind::Format && !confirmed && !ConfirmFormat(*check.device)) {
        if (StopRequested())
            return ReportStopped(stoppedText, json);
        if (json)
            WriteJson({{"result", "declined"}, {"packages", nlohmann::json::array()}});
        WriteErr(L"Nothing was changed.\n");
        return EXIT_FAILED;
    }
    if (StopRequested())
        return ReportStopped(stoppedText, json);

    CHandle stopRequest(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stopRequest.IsValid())
        return ReportFailure(CSystemException(GetLastError()), json, {{"result", "failed"}});
    if (!json) {
        WriteOut(LoadResourceString(UpdateSummaryMessage(packages)) + L"\n");
        for (const auto& p : packages)
            WriteOut(L"  " + p.directory + p.fileName + L"\n");
    }

    RunOutcome outcome = RunOutcome::Failed;
    std::wstring error;
    std::wstring backupFolder;  // where the user's own files went before a format
    bool deviceFormatted = false;
    nlohmann::json backupJson;
    nlohmann::json errorJson;
    nlohmann::json resumed = nlohmann::json::array();
    {
        // Outlives the manager: closing the console waits until the run has been stopped.
        RunStopTarget stopTarget(stopRequest.Get());
        ConsoleRunSink console;
        CRunStatusFeed record(L"tovalo", *check.device, *check.model, kind == RunKind::Reinstall, &console);
        std::unique_ptr<ProgressDisplay> display;
        std::unique_ptr<CUpdateManager> manager;
        const size_t packageCount = packages.size();
        try {
            manager = CUpdateManager::Create(
                LoadSettings().m_downloadPath, &record, check.model.get(), check.device.get(),
                kind == RunKind::Format ? RunFormat::RUN_FORMATS_DEVICE : RunFormat::RUN_KEEPS_DEVICE,
                line.Has(L"from") ? std::make_unique<CFolderDownload>(std::move(bundleFiles)) : nullptr);
            manager->m_packages = std::move(packages);
            manager->m_bDiscardUnsaved = discardUnsaved;
            record.Follow(*manager);
            if (!json)
                display = std::make_unique<ProgressDisplay>(*manager, packageCount);
            console.Show(display.get());
            if (!manager->Start()) {
                outcome = RunOutcome::Stopped;
            } else {
                outcome = FollowRun(*manager, console, stopRequest.Get(), record, *check.device);
                if (display)
                    display->Finish();
                if (outcome == RunOutcome::Failed) {
                    // The detail names the cause where the message keeps to its fixed wording.
                    const CAppException failure = manager->RunError();
                    error = ErrorText(failure);
                    errorJson = ErrorJson(failure);
                }
            }
        } catch (const CException& e) {
            outcome = RunOutcome::Failed;
            error = ErrorText(e);
            errorJson = ErrorJson(e);
            if (manager)
                record.RunFailedToStart(e);
        }
        if (manager) {
            manager->Stop();  // the run has ended or failed to start: its list is free to take back
            backupFolder = manager->BackupFolder();
            deviceFormatted = manager->DeviceFormatted();
            if (!backupFolder.empty())
                backupJson = BackupJson(*manager);
            for (const auto& [index, bytes] : manager->ResumedPackages()) {
                const CPackageInfo& package = manager->m_packages[static_cast<size_t>(index)];
                resumed.push_back({{"directory", ToUtf8(package.directory)},
                                   {"fileName", ToUtf8(package.fileName)},
                                   {"resumedAtBytes", bytes}});
            }
            packages = std::move(manager->m_packages);
        }
    }

    if (json) {
        // Streamed: a release's package list can be far larger than a document should be.
        const char* result = outcome == RunOutcome::Succeeded  ? "ok"
                             : outcome == RunOutcome::Stopped  ? "stopped"
                             : outcome == RunOutcome::Declined ? "declined"
                                                               : "failed";
        JsonStream document;
        document.Field("result", result);
        document.Packages("packages", packages);
        // The downloads that continued an interrupted one, with the bytes they kept.
        if (!resumed.empty())
            document.Field("resumed", resumed);
        if (!errorJson.is_null())
            document.Field("error", errorJson);
        if (!backupJson.is_null())
            document.Field("backup", backupJson);
        document.Finish();
    } else if (outcome == RunOutcome::Succeeded) {
        WriteOut(L"The update is complete. Unplug the Tovalo: it restarts by itself to apply it.\n");
    } else if (outcome == RunOutcome::Stopped) {
        WriteErr(stoppedText + L"\n");
    } else if (outcome == RunOutcome::Declined) {
        WriteErr(L"Nothing was formatted: the items above could not be saved and were kept on the device.\n");
    } else {
        WriteErr(error);
    }
    if (!json && !backupFolder.empty())
        WriteOut(SavedFilesText(backupFolder, deviceFormatted) + L"\n");
    if (outcome == RunOutcome::Succeeded)
        return EXIT_OK;
    return outcome == RunOutcome::Stopped ? EXIT_STOPPED : EXIT_FAILED;
}
