#pragma once
// Records an update run in the user's history as it goes: a status sink that keeps the run's
// record from the events the manager reports and passes every event on to the program's own sink
// (TovaloHub's window, tovalo's console). The record begins with the run's begin event and ends
// with its end event, or with RunStopped. OnUpdateStatus is called as the sink interface says (the
// run's worker and download threads, one at a time); the other operations on the thread that owns
// the manager, never during its Start or while OnUpdateStatus may run except RunStopped, which is
// called once Stop has returned. Nothing here throws.
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "engine/update_status_sink.h"
#include "history/run_recorder.h"

class CException;
class CTovaloDisk;
class CUpdateManager;
struct CModelInformation;

class CRunStatusFeed : public IUpdateStatusSink {
public:
    // program: "TovaloHub" or "tovalo". reinstalls: the run installs every package again at the
    // user's request. next hears every event once it is recorded (nothing when null). The device,
    // release and next must outlive the feed.
    CRunStatusFeed(const wchar_t* program, const CTovaloDisk& device, const CModelInformation& release, bool reinstalls,
                   IUpdateStatusSink* next);
    CRunStatusFeed(const CRunStatusFeed&) = delete;
    CRunStatusFeed& operator=(const CRunStatusFeed&) = delete;

    // The manager that reports to this feed, named before its Start: its package list, format and
    // errors go into the record.
    void Follow(const CUpdateManager& manager) { m_pManager = &manager; }

    void OnUpdateStatus(const UpdateStatusEvent& event) override;

    // The run was stopped (a stopped run reports no end).
    void RunStopped();
    // The manager failed to start with error: the run is recorded as failed at once.
    void RunFailedToStart(const CException& error);

private:
    std::unique_ptr<CRunRecorder> BeginRecord() const;
    // Once the manager has taken its backup: into the record, once.
    void RecordBackup();

    const std::wstring m_strProgram;
    const CTovaloDisk& m_device;
    const CModelInformation& m_release;
    const bool m_bReinstalls;
    IUpdateStatusSink* const m_pNext;
    const CUpdateManager* m_pManager = nullptr;
    std::mutex m_csRecord;  // the run's threads, then the owner's after a stop
    std::unique_ptr<CRunRecorder> m_record;
    bool m_bBackupRecorded = false;
};
