// TovaloHub's status sink: every begin and end posted in order, progress thinned to what the
// window can show, and the latest counters for the window to read.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "hub/window_status_sink.h"

namespace {

// One step of a run as the sink sees it: an event at a time, or the window taking every message
// that waits in its queue.
struct Step {
    ULONGLONG tick;
    WORD stage;
    WORD state;
    LPARAM lParam;
    bool take = false;
};
constexpr WORD kDownload = UPDATE_STAGE_DOWNLOAD;
constexpr WORD kInstall = UPDATE_STAGE_INSTALL;
constexpr WORD kRun = UPDATE_STAGE_RUN;
constexpr WORD kBegin = UPDATE_STATE_BEGIN;
constexpr WORD kProgress = UPDATE_STATE_PROGRESS;
constexpr WORD kEnd = UPDATE_STATE_END;
const Step kTake{0, 0, 0, 0, true};
constexpr ULONGLONG kPeriod = CWindowStatusSink::kProgressPeriodMs;

std::string Describe(WPARAM wParam, LPARAM lParam)
{
    char text[32];
    std::snprintf(text, sizeof text, "%08llX/%lld", static_cast<unsigned long long>(wParam),
                  static_cast<long long>(lParam));
    return text;
}

// Runs the steps through a sink; each event's runDone is its step's number. Gives what was
// posted, and the runDone the window read with each message it took.
struct Played {
    std::string posted;
    std::vector<ULONGLONG> readByWindow;
};
Played Play(const std::vector<Step>& steps)
{
    ULONGLONG now = 0;
    std::deque<std::pair<WPARAM, LPARAM>> queue;
    Played played;
    CWindowStatusSink sink(
        [&](WPARAM wParam, LPARAM lParam) {
            queue.emplace_back(wParam, lParam);
            if (!played.posted.empty())
                played.posted += ' ';
            played.posted += Describe(wParam, lParam);
        },
        [&] { return now; });
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.take) {
            for (; !queue.empty(); queue.pop_front())
                played.readByWindow.push_back(sink.Received(queue.front().first).runDone);
            continue;
        }
        now = step.tick;
        UpdateStatusEvent event{step.stage, step.state, step.lParam};
        event.counters.runDone = i;
        sink.OnUpdateStatus(event);
    }
    return played;
}

}  // namespace

TEST(WindowStatusSinkTest, ProgressIsThinnedBeginsAndEndsAllComeInOrder)
{
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* posted;
    };
    const Case cases[] = {
        {"progress waits while one of its stage is queued, then goes once taken",
         {{0, kRun, kBegin, 0},
          {0, kRun, kProgress, 0},
          {2 * kPeriod, kRun, kProgress, 0},
          {4 * kPeriod, kRun, kProgress, 0},
          kTake,
          {6 * kPeriod, kRun, kProgress, 0}},
         "FFFF0000/0 FFFF0001/0 FFFF0001/0"},
        {"progress within the period is held back until an event comes after it",
         {{0, kDownload, kBegin, 2},
          {0, kDownload, kProgress, 2},
          kTake,
          {10, kDownload, kProgress, 2},
          {kPeriod - 1, kDownload, kProgress, 2},
          {kPeriod, kDownload, kProgress, 2}},
         "00010000/2 00010001/2 00010001/2"},
        {"the first progress of a step and every begin and end go at once, in order",
         {{0, kDownload, kBegin, 0},
          {0, kDownload, kProgress, 0},
          {1, kDownload, kProgress, 0},
          {2, kDownload, kEnd, 0},
          {2, kInstall, kBegin, 0},
          {3, kDownload, kBegin, 1},
          {3, kInstall, kProgress, 0},
          {4, kDownload, kProgress, 1},
          {5, kInstall, kProgress, 0},
          {6, kInstall, kEnd, 0},
          {7, kRun, kEnd, 0}},
         "00010000/0 00010001/0 00010002/0 00040000/0 00010000/1 00040001/0 00010001/1 00040002/0 FFFF0002/0"},
        {"progress held back of one stage goes with another stage's event once its time has come",
         {{0, kDownload, kBegin, 0},
          {0, kDownload, kProgress, 0},
          kTake,
          {10, kDownload, kProgress, 0},
          {10, kRun, kProgress, 0},
          kTake,
          {kPeriod + 10, kRun, kProgress, 0}},
         "00010000/0 00010001/0 FFFF0001/0 FFFF0001/0 00010001/0"},
        {"an end drops the progress held back of its stage",
         {{0, kInstall, kBegin, 3},
          {0, kInstall, kProgress, 3},
          kTake,
          {10, kInstall, kProgress, 3},
          {20, kInstall, kEnd, 3},
          {2 * kPeriod, kRun, kProgress, 0}},
         "00040000/3 00040001/3 00040002/3 FFFF0001/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Play(c.steps).posted, c.posted);
    }
}

TEST(WindowStatusSinkTest, TheWindowReadsTheLatestCounters)
{
    // Steps 1 to 3 are progress, and only step 1's is posted; the window takes it after step 3,
    // with the begin, and reads step 3's counters with both.
    const Played played =
        Play({{0, kRun, kBegin, 0}, {0, kRun, kProgress, 0}, {1, kRun, kProgress, 0}, {2, kRun, kProgress, 0}, kTake});
    EXPECT_EQ(played.posted, "FFFF0000/0 FFFF0001/0");
    EXPECT_EQ(played.readByWindow, (std::vector<ULONGLONG>{3, 3}));
}

TEST(WindowStatusSinkTest, EveryPostNamesTheStageItCameFromWhateverTheNumberOfStages)
{
    // One window's sink serves run after run: a stage first seen late (after every other) must
    // never be posted under another stage's number, nor another under its number.
    const WORD stages[] = {UPDATE_STAGE_RUN,
                           UPDATE_STAGE_BACKUP,
                           UPDATE_STAGE_UNSAVED,
                           UPDATE_STAGE_FORMAT,
                           UPDATE_STAGE_INSTALL,
                           UPDATE_STAGE_DOWNLOAD,
                           0x0101,
                           0x0102};
    std::vector<Step> steps;
    std::string expected;
    for (int round = 0; round < 2; ++round)
        for (WORD stage : stages) {
            steps.push_back({0, stage, kBegin, -1});
            if (!expected.empty())
                expected += ' ';
            expected += Describe(MakeUpdateStatus(stage, kBegin), -1);
        }
    EXPECT_EQ(Play(steps).posted, expected);
}
