#pragma once
// Builds the record of one update run from the run's events: keeps it in a journal while the run
// goes on (so that a killed run is found later), appends it to the user's history at the run's end,
// and writes each step with its time to the support log. Called by one thread at a time (the run's
// status feed calls it from the threads the run reports on). Nothing here throws; a history or log
// that cannot be written costs its record, never the run.
#include <windows.h>

#include <string>
#include <vector>

#include "engine/update_status.h"
#include "history/run_journal.h"
#include "history/run_record.h"

class CAppException;
class CTovaloDisk;
struct CModelInformation;
struct CPackageInfo;

struct RunStart {
    std::wstring program;  // "TovaloHub", "tovalo"
    const CTovaloDisk* device = nullptr;
    const CModelInformation* release = nullptr;
    const std::vector<CPackageInfo>* packages = nullptr;  // the run's own list, by status index
    bool formats = false;
    bool reinstalls = false;
};

enum class RunEnd { RUN_END_FINISHED, RUN_END_FAILED, RUN_END_STOPPED };

class CRunRecorder {
public:
    // dataFolder holds the history, the journals of running runs and the logs (UserDataFolder()).
    explicit CRunRecorder(std::wstring dataFolder);
    // A run that began and never ended is recorded as stopped: its program let go of it.
    ~CRunRecorder();
    CRunRecorder(const CRunRecorder&) = delete;
    CRunRecorder& operator=(const CRunRecorder&) = delete;

    // Also records the runs that earlier programs left unfinished.
    void Begin(const RunStart& start);
    void DownloadBegan(int packageIndex);
    // bytesReceived: what the whole run has received from the servers so far.
    void DownloadEnded(int packageIndex, PackageSource source, ULONGLONG bytesReceived);
    void InstallBegan(int packageIndex);
    void InstallEnded(int packageIndex);
    // The backup a formatting run took before the format; written to the journal at once, so that
    // a run killed afterwards still tells where the files went.
    void BackupTaken(const RunBackup& backup);
    void FormatBegan();
    void FormatEnded();
    // Any sign of progress: keeps the journal up with the events before it.
    void Progress();
    // error: why a failed run failed (nullptr when nothing says). Later calls do nothing.
    void End(RunEnd result, ULONGLONG bytesReceived, const CAppException* error);

    bool HasBegun() const { return m_bBegun; }
    bool HasEnded() const { return m_bEnded; }
    const RunRecord& Record() const { return m_record; }

private:
    std::wstring PackageText(int packageIndex) const;
    RunPackage* Listed(int packageIndex);
    // Writes what changed to the journal unless now is false and the last write was too recent:
    // writing may take a twentieth of the thread's time at most, and waits a second at most.
    void KeepJournal(bool now);
    void Stamp();

    std::wstring m_strDataFolder;
    RunRecord m_record;
    const std::vector<CPackageInfo>* m_pPackages = nullptr;
    CRunJournal m_journal;
    bool m_bBegun = false;
    bool m_bEnded = false;
    ULONGLONG m_startTick = 0;
    LONGLONG m_journalTime = 0;  // performance counter at the last write
    LONGLONG m_journalCost = 0;  // what the last write took, in counter ticks
    bool m_bJournalStale = false;
    ULONGLONG m_downloadTick = 0;
    ULONGLONG m_installTick = 0;
    ULONGLONG m_formatTick = 0;
};

// The current UTC time as the history writes it: "2026-12-15T15:51:19Z".
std::string UtcTimeText();
