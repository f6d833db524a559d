#include <windows.h>

#include <atomic>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/device_check.h"
#include "cli/json_output.h"
#include "cli/progress_display.h"
#include "cli/run_texts.h"
#include "common/errors.h"
#include "common/window_messages.h"
#include "engine/update_manager.h"
#include "framework/handles.h"
#include "framework/strings.h"
#include "settings/settings.h"

namespace {

constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 250;

std::atomic<HWND> g_runWindow{nullptr};
HANDLE g_runEnded = nullptr;  // set once the run has been stopped and released

// Ctrl+C and friends stop the run cleanly instead of killing the process mid-copy. Closing the
// console, logoff and shutdown end the process as soon as the handler returns, so for those the
// handler waits until the run has been stopped.
BOOL WINAPI OnConsoleControl(DWORD event)
{
    HWND window = g_runWindow;
    if (window == nullptr)
        return FALSE;
    PostMessageW(window, WM_STOP_REQUESTED, 0, 0);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(g_runEnded, INFINITE);
    return TRUE;
}

enum class RunOutcome { Succeeded, Failed, Stopped };

// Runs the manager to its end, pumping its status messages on this thread.
RunOutcome FollowRun(CUpdateManager& manager, HWND window, ProgressDisplay* display)
{
    SetTimer(window, kTickTimer, kTickMs, nullptr);
    MSG msg;
    // Leaving the loop without an end message (a quit or a broken queue) is a failure.
    RunOutcome outcome = RunOutcome::Failed;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd != window) {
            DispatchMessageW(&msg);
            continue;
        }
        if (msg.message == WM_STOP_REQUESTED) {
            manager.Stop();
            outcome = RunOutcome::Stopped;
            break;
        }
        if (msg.message == WM_TIMER) {
            if (display != nullptr)
                display->OnTick();
            continue;
        }
        if (msg.message != WM_UPDATE_STATUS)
            continue;
        if (display != nullptr)
            display->OnStatus(msg.wParam, msg.lParam);
        if (UpdateStatusStage(msg.wParam) == UPDATE_STAGE_RUN && UpdateStatusState(msg.wParam) == UPDATE_STATE_END) {
            outcome = msg.lParam == UPDATE_RESULT_OK ? RunOutcome::Succeeded : RunOutcome::Failed;
            break;
        }
    }
    KillTimer(window, kTickTimer);
    return outcome;
}

nlohmann::json PackagesJson(const std::vector<CPackageInfo>& packages)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : packages)
        list.push_back(PackageJson(p));
    return list;
}

}  // namespace

int RunUpdateCommand(const CommandLine& line)
{
    const bool json = line.Has(L"json");
    const bool reinstall = line.Has(L"reinstall");
    DeviceCheck check;
    try {
        check = CheckDevice(line.positional.empty() ? L"" : line.positional[0]);
    } catch (const CException& e) {
        return ReportFailure(e, json, {{"result", "failed"}});
    }

    // A reinstall formats the device and copies every package of the model, as a run after a
    // failed run does.
    std::vector<CPackageInfo> packages = reinstall ? check.model->packages : check.packages;
    if (packages.empty()) {
        if (json)
            WriteJson({{"result", "up-to-date"}, {"packages", nlohmann::json::array()}});
        else
            WriteOut(LoadResourceString(UpdateSummaryMessage(packages)) + L"\n");
        return EXIT_OK;
    }

    HWND window = CreateWindowExW(0, L"STATIC", L"tovalo update", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (window == nullptr)
        return ReportFailure(CSystemException(GetLastError()), json, {{"result", "failed"}});
    CHandle runEnded(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    g_runEnded = runEnded.Get();
    std::unique_ptr<CUpdateManager> manager = CUpdateManager::Create(
        LoadSettings().m_downloadPath, window, check.model.get(), check.device.get(), reinstall ? TRUE : FALSE);
    manager->m_packages = packages;

    if (!json) {
        WriteOut(check.device->GetDisplayName() + L"\n" + LoadResourceString(UpdateSummaryMessage(packages)) + L"\n");
        for (const auto& p : packages)
            WriteOut(L"  " + p.directory + p.fileName + L"\n");
    }

    RunOutcome outcome = RunOutcome::Failed;
    std::wstring error;
    nlohmann::json errorJson;
    try {
        g_runWindow = window;
        SetConsoleCtrlHandler(OnConsoleControl, TRUE);
        if (!manager->Start()) {
            outcome = RunOutcome::Stopped;
        } else {
            ProgressDisplay display(*manager, packages.size());
            outcome = FollowRun(*manager, window, json ? nullptr : &display);
            if (!json)
                display.Finish();
            if (outcome == RunOutcome::Failed) {
                error = manager->ErrorText();
                errorJson = {{"message", ToUtf8(error)}};
            }
        }
    } catch (const CException& e) {
        error = e.ErrorMessage();
        errorJson = ErrorJson(e);
    }
    manager.reset();
    g_runWindow = nullptr;
    SetEvent(runEnded.Get());
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    DestroyWindow(window);

    if (json) {
        const char* result = outcome == RunOutcome::Succeeded ? "ok" : outcome == RunOutcome::Stopped ? "stopped" : "failed";
        nlohmann::json document = {{"result", result}, {"packages", PackagesJson(packages)}};
        if (!errorJson.is_null())
            document["error"] = errorJson;
        WriteJson(document);
    } else if (outcome == RunOutcome::Succeeded) {
        WriteOut(L"The update is complete. Unplug the Tovalo: it restarts by itself to apply it.\n");
    } else if (outcome == RunOutcome::Stopped && error.empty()) {
        WriteErr(L"The update was stopped.\n");
    } else {
        WriteErr(error + L"\n");
    }
    if (outcome == RunOutcome::Succeeded)
        return EXIT_OK;
    return outcome == RunOutcome::Stopped && error.empty() ? EXIT_STOPPED : EXIT_FAILED;
}
