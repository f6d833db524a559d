#pragma once
// Feeds an update run's record from what its program sees of the run today: the manager it
// started and the status messages (WM_UPDATE_STATUS) the manager posts. The thread that receives
// those messages calls these. Nothing here throws.
#include <windows.h>

#include <memory>

#include "history/run_recorder.h"

class CException;
class CTovaloDisk;
class CUpdateManager;
struct CModelInformation;

// The record of a run the manager has just started for device with release. reinstalls: the run
// installs every package again at the user's request.
std::unique_ptr<CRunRecorder> BeginRunRecord(const wchar_t* program, const CTovaloDisk& device,
                                             const CModelInformation& release, const CUpdateManager& manager,
                                             bool reinstalls);

// One status message of the run; the end message ends the record.
void RecordRunStatus(CRunRecorder& record, const CUpdateManager& manager, WPARAM wParam, LPARAM lParam);

// The run was stopped (a stopped run posts no end message).
void RecordRunStopped(CRunRecorder& record, const CUpdateManager& manager);

// A run whose manager failed to start with error: recorded as failed at once.
void RecordRunFailedToStart(const wchar_t* program, const CTovaloDisk& device, const CModelInformation& release,
                            const CUpdateManager& manager, bool reinstalls, const CException& error);
