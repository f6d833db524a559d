#pragma once
// What TovaloHub's update flow asks of the window that shows it: the looks of the update page, the
// progress rows, and the modal steps (the check popup, the questions and boxes, the update-complete
// dialog). The flow decides; the view only shows. Every call comes on the user-interface thread;
// none throws.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/model_information.h"

class CException;
class CTovaloDisk;
class CUpdateManager;
class IUpdateStatusSink;
enum class RunFormat;

// The new-data marks beside the software and database versions.
struct UpdateMarks {
    bool software = false;
    bool database = false;
    bool operator==(const UpdateMarks&) const = default;
};

// One look of the update page: its message (IDS_CONNECT_DEVICE ... IDS_ERROR_DISCONNECT), the
// connection text, the start button, and the marks when the look sets them (unset: they stay as
// they are). A look that is not connected also empties the model and version texts.
struct UpdateFlowLook {
    UINT message = 0;
    bool connected = false;
    bool startEnabled = false;
    std::optional<UpdateMarks> marks;
    bool operator==(const UpdateFlowLook&) const = default;
};

// The three text-and-bar rows of the progress area, top to bottom.
enum class ProgressRow { Download, Install, Overall };

// The two buttons at one place at the bottom of the update page.
enum class RunButton { Start, Stop };

class IUpdateFlowView {
public:
    virtual ~IUpdateFlowView() = default;

    // The device list's entries in order and the selected one (-1: none).
    virtual void ShowDevices(const std::vector<std::wstring>& names, int selected) = 0;
    virtual void ShowLook(const UpdateFlowLook& look) = 0;
    virtual void ShowModelName(const std::wstring& name) = 0;
    virtual void ShowVersions(const std::wstring& software, const std::wstring& database) = 0;
    // Shows one of the run buttons in place of the other (stop comes enabled; start as it was).
    virtual void ShowRunButton(RunButton button) = 0;
    virtual void EnableRunButton(RunButton button, bool enabled) = 0;

    // The progress area shown (on the update page) or hidden; hiding it enables the device list.
    virtual void ShowProgressArea(bool shown) = 0;
    // A bar back to 0 of 0 to 100, a bar at a percentage, a row's text.
    virtual void RestartBar(ProgressRow row) = 0;
    virtual void ShowBar(ProgressRow row, int percent) = 0;
    virtual void ShowProgressText(ProgressRow row, const std::wstring& text) = 0;
    // The clock that makes the flow show the elapsed time while a run goes on.
    virtual void StartClock() = 0;
    virtual void StopClock() = 0;

    // The modal check of device against model: true with the packages due when it completed,
    // false when it was closed or could not read the device. Both must outlive the call.
    virtual bool RunCheck(const CModelInformation& model, const CTovaloDisk& device,
                          std::vector<CPackageInfo>& packages) = 0;
    // Whether the user wants every package installed again.
    virtual bool AskToReinstall() = 0;
    // Whether the user lets a format erase items the backup could not save (text names them);
    // No is the default answer.
    virtual bool AskToEraseUnsaved(const std::wstring& text) = 0;
    // Whether the user wants the saved files put back now (a yes/no question, default no).
    virtual bool AskToRestoreFiles(const std::wstring& question) = 0;
    virtual void ShowError(const CException& error) = 0;
    virtual void ShowMessage(const std::wstring& text, UINT type) = 0;
    // The modal update-complete dialog; ShowRestartLook switches it, when it is open, to the look
    // that offers its OK (the device has gone or is back).
    virtual void ShowUpdateComplete() = 0;
    virtual void ShowRestartLook() = 0;
};

// How the flow makes and starts its runs: TovaloHub's window makes runs that report to it; tests
// hand out runs they drive themselves.
class IUpdateRuns {
public:
    virtual ~IUpdateRuns() = default;
    // Where a run's status goes once the flow has recorded it: TovaloHub's window sink; null for
    // nowhere.
    virtual IUpdateStatusSink* StatusSink() = 0;
    // A run that reports to sink. May throw the run's creation errors (CException).
    virtual std::unique_ptr<CUpdateManager> CreateRun(const CModelInformation& model, CTovaloDisk& device,
                                                      RunFormat format, IUpdateStatusSink* sink) = 0;
    // CUpdateManager::Start's answer and exceptions.
    virtual BOOL StartRun(CUpdateManager& run) = 0;
};
