#pragma once
// TovaloHub's update flow without a window: the connected Tovalos and the selected one, the check
// of the selected device against its model's release, the start, status, stop and end of an update
// run, the memory of the units whose last run failed, and the look each state gives the update
// page, told to an IUpdateFlowView. User-interface thread only (the check and the run do their work
// on threads of their own behind the view and the run). Nothing throws out of it: errors go to the
// view's ShowError.
#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/update_target.h"
#include "engine/update_manager.h"
#include "engine/update_status_sink.h"
#include "history/run_status_feed.h"
#include "hub/update_flow_view.h"
#include "protocol/model_information.h"

// The counters a status message is shown with.
struct UpdateRunCounters {
    int packageCount = 0;
    ULONGLONG packageReceived = 0;
    ULONGLONG packageSize = 0;
    ULONGLONG stageDone = 0;
    ULONGLONG stageTotal = 0;
    ULONGLONG runDone = 0;
    ULONGLONG runTotal = 0;
    int backupFileCount = 0;
};

// The look of a device state, IDS_CONNECT_DEVICE (no device) to IDS_UP_TO_DATE: connected and start
// enabled with a device, and the marks of the updates the state names.
UpdateFlowLook DeviceStateLook(UINT code);

class CUpdateFlow {
public:
    // view and runs must outlive the flow.
    CUpdateFlow(IUpdateFlowView& view, IUpdateRuns& runs);
    ~CUpdateFlow();
    CUpdateFlow(const CUpdateFlow&) = delete;
    CUpdateFlow& operator=(const CUpdateFlow&) = delete;

    // Rescans the devices and checks the selected one when the selection is new. Nothing while a
    // run or a check goes on.
    void RefreshDeviceList();
    // The shell reported a drive or medium change that concerns Tovalos, or the user asked for a
    // rescan: now, or once the open check has closed (its thread reads the devices). Nothing
    // while a run goes on.
    void OnDrivesChanged();
    // The user selected entry index of the device list: checks it (during a run: once it ends).
    void OnDeviceSelected(int index);
    void StartUpdate();
    // Stops a running update, then checks the device again.
    void StopUpdate();
    // A status message of the running update (stage and state in wParam, package index or result
    // in lParam) with the run's latest counters; the run's end ends the run. Nothing when no run
    // goes on.
    void OnUpdateStatus(WPARAM wParam, LPARAM lParam, const UpdateStatusCounters& counters);
    // The view's clock: the elapsed time of the run.
    void OnClockTick();
    // The window goes: a running update is stopped, nothing starts any more.
    void OnWindowGoing();

    // Takes a run made and started elsewhere as the running one and shows its progress area; the
    // run buttons and the elapsed time are the caller's (the window's tests drive a run's status
    // messages this way, without a clock that changes a text under them).
    void FollowRun(std::unique_ptr<CUpdateManager> run);

    bool Running() const { return m_run != nullptr; }
    // The model information of the selected device; nullptr before a check or after a failed load.
    const CModelInformation* ModelInformation() const { return m_modelInfo.get(); }

private:
    int SelectedDeviceIndex() const;
    void CheckSelectedDevice();
    void RunUpdateCheck(CTovaloDisk& device);
    void ShowRunning();
    // Stops and deletes a running manager and puts the page at rest with IDS_ERROR_DISCONNECT.
    void EndRunAfterStop();
    void OnUpdateEnded(LPARAM result);
    // The run waits: may the format erase the items its backup could not save?
    void AskAboutUnsavedItems();
    // Once a run that took a backup has ended however it ended: where the user's files are.
    void ShowSavedFiles(const CUpdateManager& run);
    void ShowStatus(WORD stage, WORD state, LPARAM lParam, const UpdateRunCounters& counters);
    void ShowStageStatus(ProgressRow row, UINT counterText, WORD state, int percent, int number, int count);
    void ShowNoDevice();

    IUpdateFlowView& m_view;
    IUpdateRuns& m_runs;

    std::vector<std::unique_ptr<CTovaloDisk>> m_devices;  // in device-list order
    int m_selected = -1;                                  // index into m_devices, -1 for none
    std::unique_ptr<CModelInformation> m_modelInfo;       // of the selected device
    std::wstring m_modelDevice;                           // the device m_modelInfo was loaded for
    std::vector<CPackageInfo> m_packagesToUpdate;
    std::wstring m_packagesDevice;                // the device m_packagesToUpdate was chosen for
    std::unique_ptr<CRunStatusFeed> m_runFeed;    // of the latest run, for the user's history
    std::unique_ptr<CUpdateManager> m_run;        // null while no update runs
    std::wstring m_runUnitKey;                    // the unfinished-run key of the device being updated
    std::unique_ptr<CTovaloDisk> m_runDevice;     // a copy of the device being updated, for the restore offer
    std::vector<std::wstring> m_runReleasePaths;  // the release's package paths of that run
    ULONGLONG m_startTick = 0;
    // The units (unfinished-run keys) whose last run ended with an error after it had begun writing
    // to the device: the next run on such a unit formats it first. Per unit, so that a failure on one device never
    // formats another.
    std::set<std::wstring> m_failedRunUnits;

    bool m_checkRunning = false;      // the check is open: its thread reads m_devices
    bool m_rescanDeferred = false;    // a rescan was asked for while it was open
    bool m_selectionPending = false;  // the selection changed during a run: check it when the run ends
    bool m_going = false;             // the window is going: no rescan, query or check starts
};
