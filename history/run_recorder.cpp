/*
 * Turns the events of one update run into a RunRecord, mirrors it to a journal file while the run
 * goes on, and appends the finished record to the history at the end. Begin fills the record from
 * the device, release and package list and opens the journal; the per-package and format events
 * update the record and time each step for the support log. End sets the result, appends the
 * history line and only then discards the journal. Event methods do nothing before a successful
 * Begin or after End.
 */
#include "history/run_recorder.h"

#include <algorithm>

#include "common/errors.h"
#include "common/private_text.h"
#include "common/support_log.h"
#include "common/utf8.h"
#include "device/update_target.h"
#include "engine/unit_tag.h"
#include "history/history_file.h"
#include "protocol/model_information.h"
#include "tovalo_version.h"

namespace {

// A journal write may take a twentieth of the time: after a write that cost c counter ticks, a
// throttled write waits 20 times c, at most one second. Example: a 3 ms write defers the next one
// for 60 ms; a 70 ms write would mean 1.4 s, capped at 1 s.
constexpr LONGLONG kJournalCostShare = 20;

LONGLONG PerformanceCounter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

LONGLONG PerformanceFrequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

const char* SourceText(PackageSource source)
{
    switch (source) {
    case PackageSource::PACKAGE_SOURCE_FETCHED:
        return "fetched";
    case PackageSource::PACKAGE_SOURCE_REUSED:
        return "reused";
    case PackageSource::PACKAGE_SOURCE_RESUMED:
        return "resumed";
    default:
        return "";
    }
}

const char* ResultText(RunEnd result)
{
    switch (result) {
    case RunEnd::RUN_END_FINISHED:
        return "finished";
    case RunEnd::RUN_END_FAILED:
        return "failed";
    default:
        return "stopped";
    }
}

std::wstring Milliseconds(ULONGLONG since) { return std::to_wstring(GetTickCount64() - since) + L" ms"; }

}  // namespace

// GetSystemTime gives UTC, which the trailing Z states; the text takes 20 characters, within the
// buffer.
std::string UtcTimeText()
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute, now.wSecond);
    return text;
}

CRunRecorder::CRunRecorder(std::wstring dataFolder) : m_strDataFolder(std::move(dataFolder)) {}

CRunRecorder::~CRunRecorder()
{
    // A begun run without an End is closed as stopped, keeping the last bytesReceived that the
    // events reported.
    if (m_bBegun && !m_bEnded)
        End(RunEnd::RUN_END_STOPPED, m_record.bytesReceived, nullptr);
}

void CRunRecorder::Begin(const RunStart& start)
{
    // Without a data folder there is nowhere to keep a record, and since m_bBegun stays false
    // every later event is ignored.
    if (m_bBegun || m_strDataFolder.empty())
        return;
    try {
        // Runs before this run's journal is opened below; if it throws, the catch leaves m_bBegun
        // false and the recorder does nothing for this run.
        RecordUnfinishedRuns(m_strDataFolder);
        m_bBegun = true;
        m_startTick = GetTickCount64();
        m_pPackages = start.packages;
        m_record.start = m_record.end = UtcTimeText();
        m_record.program = ToUtf8(start.program);
        m_record.version = TOVALO_VERSION_TEXT;
        if (start.device != nullptr) {
            m_record.deviceId = ToUtf8(start.device->GetDeviceId());
            m_record.modelCode = ToUtf8(start.device->GetModelCode());
            m_record.modelName = ToUtf8(start.device->GetModelName());
            m_record.drive = ToUtf8(DriveOf(start.device->GetRootPath()));
            m_record.unitTag = ToUtf8(UnitTag(*start.device));
            m_record.softwareCode = ToUtf8(start.device->GetFirmwareCode());
        }
        if (start.release != nullptr) {
            m_record.firmwareVersion = ToUtf8(start.release->firmwareVersion);
            m_record.databaseVersion = ToUtf8(start.release->databaseVersion);
        }
        m_record.formatted = start.formats;
        m_record.reinstalled = start.reinstalls;
        m_record.result = "unfinished";
        // totalBytes sums every package, while only the first kListedPackages get an entry, each
        // starting with no source and not installed.
        if (m_pPackages != nullptr) {
            m_record.packageCount = m_pPackages->size();
            for (const CPackageInfo& p : *m_pPackages) {
                m_record.totalBytes += static_cast<uint64_t>(p.size);
                if (m_record.packages.size() < kListedPackages)
                    m_record.packages.push_back({ToUtf8(p.fileName), ToUtf8(p.directory), p.kind, p.size, "", false});
            }
        }
        m_journal.Open(m_strDataFolder);
        KeepJournal(true);
        SupportLog(L"update run begins: " + start.program + L" " + FromUtf8(TOVALO_VERSION_TEXT) + L", device " +
                   FromUtf8(m_record.deviceId) + L" (" + FromUtf8(m_record.modelName) + L", software " +
                   FromUtf8(m_record.softwareCode) + L"), release firmware " + FromUtf8(m_record.firmwareVersion) +
                   L" database " + FromUtf8(m_record.databaseVersion) + L", " + std::to_wstring(m_record.packageCount) +
                   L" packages of " + std::to_wstring(m_record.totalBytes) + L" bytes" +
                   (start.formats      ? L", formatting first"
                    : start.reinstalls ? L", reinstalling"
                                       : L""));
    } catch (...) {
    }
}

std::wstring CRunRecorder::PackageText(int packageIndex) const
{
    // An out-of-range index or a missing list still gives a numbered label; numbering is
    // one-based, so index 0 shows as package 1.
    if (m_pPackages == nullptr || packageIndex < 0 || static_cast<size_t>(packageIndex) >= m_pPackages->size())
        return L"package " + std::to_wstring(packageIndex + 1);
    const CPackageInfo& p = (*m_pPackages)[static_cast<size_t>(packageIndex)];
    return L"package " + std::to_wstring(packageIndex + 1) + L"/" + std::to_wstring(m_pPackages->size()) + L" " +
           p.directory + p.fileName + L" (" + std::to_wstring(p.size) + L" bytes)";
}

RunPackage* CRunRecorder::Listed(int packageIndex)
{
    // Packages past the listed ones have no entry, and callers then update only the counts.
    if (packageIndex < 0 || static_cast<size_t>(packageIndex) >= m_record.packages.size())
        return nullptr;
    return &m_record.packages[static_cast<size_t>(packageIndex)];
}

void CRunRecorder::DownloadBegan(int packageIndex)
{
    if (!m_bBegun || m_bEnded)
        return;
    m_downloadTick = GetTickCount64();
}

void CRunRecorder::DownloadEnded(int packageIndex, PackageSource source, ULONGLONG bytesReceived)
{
    if (!m_bBegun || m_bEnded)
        return;
    try {
        if (RunPackage* p = Listed(packageIndex))
            p->source = SourceText(source);
        m_record.bytesReceived = bytesReceived;
        SupportLog(PackageText(packageIndex) + L": " + FromUtf8(SourceText(source)) + L" in " +
                   Milliseconds(m_downloadTick));
        // Throttled, since download ends may come often; a skipped write leaves the journal stale
        // for Progress to catch up.
        KeepJournal(false);
    } catch (...) {
    }
}

void CRunRecorder::InstallBegan(int packageIndex)
{
    if (!m_bBegun || m_bEnded)
        return;
    m_installTick = GetTickCount64();
}

void CRunRecorder::InstallEnded(int packageIndex)
{
    if (!m_bBegun || m_bEnded)
        return;
    try {
        if (RunPackage* p = Listed(packageIndex))
            p->installed = true;
        ++m_record.installedCount;
        SupportLog(PackageText(packageIndex) + L": installed in " + Milliseconds(m_installTick));
        // At once: once per package, and a kill right after must still find the package installed.
        KeepJournal(true);
    } catch (...) {
    }
}

void CRunRecorder::BackupTaken(const RunBackup& backup)
{
    if (!m_bBegun || m_bEnded)
        return;
    m_record.backup = backup;
    SupportLog(L"backup taken: " + std::to_wstring(backup.saved) + L" files saved, " +
               std::to_wstring(backup.unsavedCount) + L" items unsaved");
    KeepJournal(true);
}

void CRunRecorder::FormatBegan()
{
    if (!m_bBegun || m_bEnded)
        return;
    m_formatTick = GetTickCount64();
    SupportLog(L"formatting the device");
}

void CRunRecorder::FormatEnded()
{
    if (!m_bBegun || m_bEnded)
        return;
    SupportLog(L"device formatted in " + Milliseconds(m_formatTick));
    // Without a backup there is no deviceFormatted to set, so nothing new goes to the journal.
    if (m_record.backup) {
        // A run killed from here on erased the device: the next start says so beside the folder.
        m_record.backup->deviceFormatted = true;
        KeepJournal(true);
    }
}

void CRunRecorder::End(RunEnd result, ULONGLONG bytesReceived, const CAppException* error)
{
    if (!m_bBegun || m_bEnded)
        return;
    // Set before the work, so a second End, or the destructor's, does nothing even if the try
    // below fails.
    m_bEnded = true;
    try {
        m_record.result = ResultText(result);
        m_record.bytesReceived = bytesReceived;
        // An error is kept only for a failed run, so a finished or stopped run never carries one
        // even when error is given; its message and detail pass through ScrubPrivateText first.
        if (error != nullptr && result == RunEnd::RUN_END_FAILED)
            m_record.error = RunError{error->GetErrorCode(), ToUtf8(ScrubPrivateText(error->m_strMessage)),
                                      ToUtf8(ScrubPrivateText(error->m_strDetail))};
        Stamp();
        std::wstring summary =
            L"update run " + FromUtf8(m_record.result) + L" after " + std::to_wstring(m_record.durationMs) + L" ms: " +
            std::to_wstring(m_record.installedCount) + L" of " + std::to_wstring(m_record.packageCount) +
            L" packages installed, " + std::to_wstring(m_record.bytesReceived) + L" bytes received";
        SupportLog(summary);
        if (m_record.error)
            SupportLog(L"error " + std::to_wstring(m_record.error->code) + L": " + error->m_strMessage + L"; detail: " +
                       error->m_strDetail);
        // A failed append costs only a log line, and the journal is still discarded below.
        if (!AppendHistoryLine(HistoryPath(m_strDataFolder), RunRecordLine(m_record)))
            SupportLog(L"the run could not be added to the history " + HistoryPath(m_strDataFolder));
    } catch (...) {
    }
    m_pPackages = nullptr;  // the run's list may go with its manager now
    // Only now: a kill before the history holds the record leaves the journal to tell of the run.
    m_journal.Discard();
}

void CRunRecorder::Stamp()
{
    m_record.end = UtcTimeText();
    m_record.durationMs = GetTickCount64() - m_startTick;
}

void CRunRecorder::Progress()
{
    // Writes only when an earlier event left the journal stale, and then still under the throttle.
    if (m_bBegun && !m_bEnded && m_bJournalStale) {
        try {
            KeepJournal(false);
        } catch (...) {
        }
    }
}

void CRunRecorder::KeepJournal(bool now)
{
    const LONGLONG start = PerformanceCounter();
    // Marked stale first, so a write the throttle skips stays pending until Progress or the next
    // event.
    m_bJournalStale = true;
    // PerformanceFrequency is ticks per second, so the wait never exceeds one second; before any
    // write m_journalCost is 0, so the first throttled call writes.
    const LONGLONG wait = std::min(kJournalCostShare * m_journalCost, PerformanceFrequency());
    if (!now && start - m_journalTime < wait)
        return;
    m_bJournalStale = false;
    // Stamped before writing, so a journal left behind shows when it was last written and how long
    // the run had gone on.
    Stamp();
    m_journal.Write(RunRecordLine(m_record));
    m_journalTime = PerformanceCounter();
    // The cost covers serializing and writing, in the same counter ticks as the wait.
    m_journalCost = m_journalTime - start;
}
