/*
 * Turns an update run's status events into three bar lines on a console, or, when output is
 * redirected, one log line per step that begins or ends. OnStatus stores each stage's percentage
 * and counter text in members and calls Draw; OnTick only redraws, which refreshes the elapsed
 * time. Each Draw moves the cursor back three lines over the previous bars, so the bars stay the
 * last three lines written. Announce writes over the first bar and clears m_drawn, so the next
 * Draw writes the bars below the announcement.
 */
#include "cli/progress_display.h"

#include <algorithm>

#include "cli/console.h"
#include "common/string_ids.h"
#include "common/strings.h"
#include "engine/run_texts.h"
#include "engine/update_manager.h"

namespace {
constexpr int kBarWidth = 30;

// Pads to width but never truncates. Bar lines are padded to 78 so that a redraw overwrites what a
// longer earlier line left behind.
std::wstring Pad(std::wstring text, size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), L' ');
    return text;
}

// "[#####-----]" of the given width.
std::wstring ProgressBar(int percent, int width)
{
    // Example: percent 45, width 30 gives 45*30/100 = 13 '#' and 17 '-'. The clamp maps -5 to 0
    // and 120 to 100.
    int filled = std::clamp(percent, 0, 100) * width / 100;
    return L"[" + std::wstring(static_cast<size_t>(filled), L'#') +
           std::wstring(static_cast<size_t>(width - filled), L'-') + L"]";
}
}  // namespace

ProgressDisplay::ProgressDisplay(const CUpdateManager& manager, size_t packageCount)
    : m_manager(manager), m_packageCount(packageCount), m_console(OutputIsConsole()), m_startTick(GetTickCount64())
{
}

void ProgressDisplay::OnStatus(const UpdateStatusEvent& event)
{
    const WORD stage = event.stage;
    const WORD state = event.state;
    const LPARAM lParam = event.lParam;
    const UpdateStatusCounters& counters = event.counters;
    m_downloadSpeed = counters.downloadSpeed;
    // lParam is the zero-based package index; the counter text shows it from 1.
    const int number = static_cast<int>(lParam) + 1;
    const int count = static_cast<int>(m_packageCount);

    switch (stage) {
    case UPDATE_STAGE_DOWNLOAD:
        m_downloadPercent = state == UPDATE_STATE_BEGIN ? 0
                            : state == UPDATE_STATE_END ? 100
                                                        : Percent(counters.packageReceived, counters.packageSize);
        // The string id is the stage's base id plus the state, so the resource strings must follow
        // the order of the state values.
        m_downloadText = LoadFormattedString(IDS_DOWNLOAD_COUNTER + state, number, count);
        // Resume is checked on progress and end events; AnnounceResume itself keeps it to once per
        // package.
        if (state != UPDATE_STATE_BEGIN)
            AnnounceResume(static_cast<int>(lParam));
        if (state != UPDATE_STATE_PROGRESS)
            Log(L"download " + m_downloadText + (state == UPDATE_STATE_END ? L" done" : L""));
        break;
    case UPDATE_STAGE_INSTALL:
        m_installPercent = state == UPDATE_STATE_BEGIN ? 0
                           : state == UPDATE_STATE_END ? 100
                                                       : Percent(counters.stageDone, counters.stageTotal);
        m_installText = LoadFormattedString(IDS_INSTALL_COUNTER + state, number, count);
        if (state != UPDATE_STATE_PROGRESS)
            Log(L"install  " + m_installText + (state == UPDATE_STATE_END ? L" done" : L""));
        break;
    case UPDATE_STAGE_BACKUP:
        // The user's own files on their way to the PC, shown in the install row as TovaloHub does.
        m_installPercent = state == UPDATE_STATE_BEGIN ? 0
                           : state == UPDATE_STATE_END ? 100
                                                       : Percent(counters.stageDone, counters.stageTotal);
        // Here the counter's total is the number of files to back up, not the package count.
        m_installText =
            LoadFormattedString(IDS_INSTALL_COUNTER + state, number, static_cast<int>(m_manager.BackupFileCount()));
        if (state != UPDATE_STATE_PROGRESS)
            Log(L"backup   " + m_installText + (state == UPDATE_STATE_END ? L" done" : L""));
        break;
    case UPDATE_STAGE_FORMAT:
        // Formatting reports no progress: 0 until it ends, then 100, and every state is logged.
        m_installPercent = state == UPDATE_STATE_END ? 100 : 0;
        m_installText = LoadResourceString(IDS_FORMAT_STATUS + state);
        Log(m_installText);
        break;
    case UPDATE_STAGE_RUN:
        // The run stage moves only the overall bar; it sets no text and logs nothing.
        m_overallPercent = state == UPDATE_STATE_BEGIN ? 0
                           : state == UPDATE_STATE_END ? 100
                                                       : Percent(counters.runDone, counters.runTotal);
        break;
    default:
        // Other stages neither change the display nor redraw it.
        return;
    }
    Draw();
}

void ProgressDisplay::OnTick() { Draw(); }

void ProgressDisplay::Draw()
{
    if (!m_console)
        return;
    MoveAboveBars();
    const std::wstring speed = std::to_wstring(m_downloadSpeed) + L" KB/s";
    WriteBar(L"Download ", m_downloadPercent, m_downloadText + L"  " + speed);
    WriteBar(L"Install  ", m_installPercent, m_installText);
    WriteBar(L"Overall  ", m_overallPercent, ElapsedTimeText(GetTickCount64() - m_startTick));
    m_drawn = true;
}

void ProgressDisplay::WriteBar(const wchar_t* label, int percent, const std::wstring& text)
{
    WriteOut(Pad(label + ProgressBar(percent, kBarWidth) + L" " + std::to_wstring(percent) + L"%  " + text, 78) +
             L"\n");
}

bool ProgressDisplay::MoveAboveBars()
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!m_drawn || !GetConsoleScreenBufferInfo(out, &info))
        return false;
    // After a Draw the cursor sits below the third bar, so three lines up is the first bar: Y 12
    // becomes 9. It is clamped to 0 when fewer than three rows lie above.
    COORD top = {0, static_cast<SHORT>(info.dwCursorPosition.Y >= 3 ? info.dwCursorPosition.Y - 3 : 0)};
    SetConsoleCursorPosition(out, top);
    return true;
}

void ProgressDisplay::Log(const std::wstring& line)
{
    if (!m_console)
        WriteOut(line + L"\n");
}

void ProgressDisplay::Announce(const std::wstring& line)
{
    if (!m_console) {
        WriteOut(line + L"\n");
        return;
    }
    // Written where the bars stand; Draw puts them back underneath.
    if (MoveAboveBars())
        m_drawn = false;
    WriteOut(Pad(line, 78) + L"\n");
}

void ProgressDisplay::AnnounceResume(int packageIndex)
{
    if (packageIndex == m_resumeShownFor)
        return;
    // ResumedAt gives the bytes kept from an earlier download; 0 means the download started from
    // the beginning, which is not announced.
    const ULONGLONG kept = m_manager.ResumedAt(packageIndex);
    if (kept == 0)
        return;
    m_resumeShownFor = packageIndex;
    // Adding half a MiB rounds: 1572864 bytes (1.5 MiB) gives 2097152 >> 20 = 2, and 524287 bytes
    // gives 0.
    const ULONGLONG mib = (kept + (1 << 19)) >> 20;  // to the nearest MiB
    Announce(L"download " + std::to_wstring(packageIndex + 1) + L"/" + std::to_wstring(m_packageCount) +
             L" resumed at " + std::to_wstring(mib) + L" MiB");
}

void ProgressDisplay::Finish()
{
    if (!m_console)
        WriteOut(ElapsedTimeText(GetTickCount64() - m_startTick) + L"\n");
}
