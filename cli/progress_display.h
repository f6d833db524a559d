#pragma once
// Shows an update run on the console: download, install and overall bars with their counters
// and the elapsed time. On a console the three lines are redrawn in place; when the output is
// redirected, one line is written for each step that begins or ends. Called by one thread at a
// time: its owner serializes the run's status events and the ticks.
#include <windows.h>

#include <string>

#include "engine/update_status_sink.h"

class CUpdateManager;

class ProgressDisplay {
public:
    ProgressDisplay(const CUpdateManager& manager, size_t packageCount);

    // Takes one status event of the run, with its counters.
    void OnStatus(const UpdateStatusEvent& event);
    // Redraws the elapsed time (console only).
    void OnTick();
    // Ends the display; redirected output gets the elapsed time.
    void Finish();

private:
    void Draw();
    // One bar line: label, bar, percentage and text, padded to the console's width.
    void WriteBar(const wchar_t* label, int percent, const std::wstring& text);
    // Moves the console's cursor back to the first bar line; false when no bars are drawn there.
    bool MoveAboveBars();
    void Log(const std::wstring& line);
    // A line that stays above the bars on a console and is logged when redirected.
    void Announce(const std::wstring& line);
    void AnnounceResume(int packageIndex);

    const CUpdateManager& m_manager;
    const size_t m_packageCount;
    const bool m_console;
    const ULONGLONG m_startTick;
    bool m_drawn = false;
    int m_resumeShownFor = -1;  // the package whose continued download was last announced

    int m_downloadPercent = 0;
    std::wstring m_downloadText;
    int m_installPercent = 0;
    std::wstring m_installText;
    int m_overallPercent = 0;
    int m_downloadSpeed = 0;  // KB/s, as of the latest event
};
