// The record of a run from its events: the history line at its end, the journal while it goes on,
// and the runs that a killed program left behind.
#include <gtest/gtest.h>

#include <windows.h>

#include "common/errors.h"
#include "device/update_target.h"
#include "history/history_file.h"
#include "history/run_journal.h"
#include "history/run_recorder.h"
#include "protocol/model_information.h"
#include "tests/support/test_support.h"

using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

namespace {

const wchar_t kDeviceId[] = L"\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0001&0#{53f56307}";

struct RunFixture {
    CTovaloDisk device{L"X:\\", kDeviceId};
    CModelInformation release;
    std::vector<CPackageInfo> packages;

    RunFixture()
    {
        release.firmwareVersion = L"123";
        release.databaseVersion = L"20240501";
        CPackageInfo software;
        software.fileName = L"KX505T.BIN";
        software.directory = L"SYSTEM/";
        software.size = 307200;
        CPackageInfo course;
        course.kind = 1;
        course.fileName = L"GC_JP_01.DAT";
        course.directory = L"GOLF/";
        course.size = 2048;
        packages = {software, course};
    }

    RunStart Start() const
    {
        RunStart start;
        start.program = L"tovalo";
        start.device = &device;
        start.release = &release;
        start.packages = &packages;
        return start;
    }
};

std::vector<std::wstring> JournalFiles(const std::wstring& dataFolder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dataFolder + L"running\\*.json").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        names.push_back(dataFolder + L"running\\" + data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

TEST(RunRecorder, AFailedRunLeavesItsWholeRecord)
{
    TempFolder folder;
    const std::wstring data = folder.Path() + L"\\";
    RunFixture run;
    {
        CRunRecorder recorder(data);
        RunStart start = run.Start();
        start.formats = true;
        recorder.Begin(start);
        recorder.DownloadBegan(0);
        recorder.DownloadEnded(0, PackageSource::PACKAGE_SOURCE_FETCHED, 307200);
        recorder.InstallBegan(0);
        recorder.InstallEnded(0);
        recorder.DownloadBegan(1);
        CDownloadException error(CDownloadException::kReasonOther, L"GC_JP_01.DAT");
        recorder.End(RunEnd::RUN_END_FAILED, 307300, &error);
        recorder.End(RunEnd::RUN_END_FINISHED, 0, nullptr);  // too late: changes nothing
    }
    HistoryContents history = ReadHistory(HistoryPath(data));
    ASSERT_EQ(history.records.size(), 1u);
    const RunRecord& r = history.records[0];
    EXPECT_EQ(r.result, "failed");
    EXPECT_EQ(r.program, "tovalo");
    EXPECT_FALSE(r.version.empty());
    // What the recorder takes from the device, the release and the package list it was given.
    EXPECT_EQ(r.deviceId, "\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0001&0#{53f56307}");
    EXPECT_TRUE(r.formatted);
    EXPECT_FALSE(r.reinstalled);
    EXPECT_EQ(r.modelCode, "KX505T");
    EXPECT_EQ(r.modelName, "KX505 Turbo");
    EXPECT_EQ(r.softwareCode, "122");
    EXPECT_EQ(r.firmwareVersion, "123");
    EXPECT_EQ(r.databaseVersion, "20240501");
    EXPECT_EQ(r.packageCount, 2u);
    EXPECT_EQ(r.installedCount, 1u);
    EXPECT_EQ(r.totalBytes, 309248u);
    EXPECT_EQ(r.bytesReceived, 307300u);
    ASSERT_EQ(r.packages.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(r.packages[i].fileName, i == 0 ? "KX505T.BIN" : "GC_JP_01.DAT");
        EXPECT_EQ(r.packages[i].directory, i == 0 ? "SYSTEM/" : "GOLF/");
        EXPECT_EQ(r.packages[i].kind, run.packages[i].kind);
        EXPECT_EQ(r.packages[i].size, run.packages[i].size);
    }
    EXPECT_EQ(r.packages[0].source, "fetched");
    EXPECT_TRUE(r.packages[0].installed);
    EXPECT_EQ(r.packages[1].source, "");
    EXPECT_FALSE(r.packages[1].installed);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->code, 23903);
    // The message the user was shown, with the package's name in it, not only the code.
    EXPECT_EQ(r.error->message,
              "ネットワーク接続が不安定でGC_JP_01."
              "DATデータをダウンロードすることができません。\nしばらくしてから再試行してください。");
    EXPECT_NE(r.error->detail.find("[Error Code = 903]"), std::string::npos);
    // UTC times of the form "2026-12-15T15:51:19Z".
    for (const std::string& time : {r.start, r.end}) {
        ASSERT_EQ(time.size(), 20u) << time;
        EXPECT_TRUE(time[4] == '-' && time[7] == '-' && time[10] == 'T' && time[13] == ':' && time[16] == ':' &&
                    time[19] == 'Z')
            << time;
    }
    EXPECT_LE(r.start, r.end);
    EXPECT_TRUE(JournalFiles(data).empty()) << "the journal goes with the run's end";
}

// A release may list very many packages: the record lists the first ones and counts them all.
TEST(RunRecorder, ARunOfManyPackagesListsTheFirstAndCountsThemAll)
{
    TempFolder folder;
    const std::wstring data = folder.Path() + L"\\";
    RunFixture run;
    run.packages.clear();
    uint64_t total = 0;
    for (size_t i = 0; i < kListedPackages + 5; ++i) {
        CPackageInfo p;
        p.kind = 1;
        p.fileName = L"GC_" + std::to_wstring(i) + L".DAT";
        p.directory = L"GOLF/";
        p.size = static_cast<int64_t>(1000 + i);
        total += 1000 + i;
        run.packages.push_back(p);
    }
    {
        CRunRecorder recorder(data);
        recorder.Begin(run.Start());
        // The last package, beyond the listed ones: counted, never listed.
        const int last = static_cast<int>(kListedPackages + 4);
        recorder.DownloadEnded(last, PackageSource::PACKAGE_SOURCE_REUSED, 0);
        recorder.InstallEnded(last);
        recorder.End(RunEnd::RUN_END_FINISHED, 0, nullptr);
    }
    HistoryContents history = ReadHistory(HistoryPath(data));
    ASSERT_EQ(history.records.size(), 1u);
    const RunRecord& r = history.records[0];
    EXPECT_EQ(r.result, "finished");
    EXPECT_EQ(r.packageCount, kListedPackages + 5);
    EXPECT_EQ(r.installedCount, 1u);
    EXPECT_EQ(r.totalBytes, total);
    ASSERT_EQ(r.packages.size(), kListedPackages);
    EXPECT_EQ(r.packages.back().fileName, "GC_" + std::to_string(kListedPackages - 1) + ".DAT");
    for (const RunPackage& p : r.packages)
        EXPECT_FALSE(p.installed) << p.fileName;
}

TEST(RunRecorder, ARunLetGoOfWithoutAnEndIsRecordedAsStopped)
{
    TempFolder folder;
    const std::wstring data = folder.Path() + L"\\";
    RunFixture run;
    {
        CRunRecorder recorder(data);
        recorder.Begin(run.Start());
    }
    HistoryContents history = ReadHistory(HistoryPath(data));
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].result, "stopped");
    EXPECT_FALSE(history.records[0].error.has_value());
}

TEST(RunRecorder, AKilledRunIsFoundByTheNextStartAndOnlyThen)
{
    TempFolder folder;
    const std::wstring data = folder.Path() + L"\\";
    RunFixture run;
    CRunRecorder recorder(data);
    recorder.Begin(run.Start());
    recorder.InstallEnded(0);
    recorder.Progress();
    std::vector<std::wstring> journals = JournalFiles(data);
    ASSERT_EQ(journals.size(), 1u);

    // Held by its run: no sweep takes it.
    RecordUnfinishedRuns(data);
    EXPECT_EQ(JournalFiles(data).size(), 1u);
    EXPECT_TRUE(ReadHistory(HistoryPath(data)).records.empty());

    // What a killed program leaves: the same journal, held by nobody. A cut second line (a kill in
    // the middle of a rewrite) does not matter.
    const std::string journal = ReadFileBytes(journals[0]);
    WriteFileBytes(data + L"running\\99-1.json", journal + "{\"start\":\"cut");
    WriteFileBytes(data + L"running\\99-2.json", "not a record");
    RecordUnfinishedRuns(data);
    EXPECT_EQ(JournalFiles(data), journals) << "both left-overs are gone, the running one stays";
    HistoryContents history = ReadHistory(HistoryPath(data));
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].result, "unfinished");
    EXPECT_EQ(history.records[0].modelCode, "KX505T");
    EXPECT_EQ(history.records[0].packageCount, 2u);

    recorder.End(RunEnd::RUN_END_STOPPED, 0, nullptr);
    EXPECT_EQ(ReadHistory(HistoryPath(data)).records.size(), 2u);
    EXPECT_TRUE(JournalFiles(data).empty());
}

// Journals are read at every start: one past a record line's bounds (a good first line with megabytes
// after it, megabytes of nesting) is deleted unread and counted; the good one is recorded.
TEST(RunRecorder, JournalsPastTheirBoundsAreSkippedAndCounted)
{
    TempFolder folder;
    const std::wstring data = folder.Path() + L"\\";
    RunRecord record;
    record.start = "2026-12-15T15:51:19Z";
    record.result = "running";
    const std::string line = RunRecordLine(record) + "\n";
    CreateDirectoryW((data + L"running").c_str(), nullptr);
    WriteFileBytes(data + L"running\\1-1.json", line + std::string(4 << 20, 'x'));
    WriteFileBytes(data + L"running\\1-2.json", std::string(4 << 20, '['));
    WriteFileBytes(data + L"running\\1-3.json", line);

    EXPECT_EQ(RecordUnfinishedRuns(data).damaged, 2u);
    EXPECT_TRUE(JournalFiles(data).empty());
    HistoryContents history = ReadHistory(HistoryPath(data));
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].result, "unfinished");
}

TEST(RunRecorder, AnUnwritableFolderCostsTheRecordAndNothingElse)
{
    TempFolder folder;
    WriteFileBytes(folder / L"file", "a file where the folder should be");
    const std::wstring data = folder / L"file\\";
    RunFixture run;
    CRunRecorder recorder(data);
    recorder.Begin(run.Start());
    recorder.DownloadEnded(0, PackageSource::PACKAGE_SOURCE_REUSED, 0);
    recorder.InstallEnded(0);
    CAppException error(33000);
    recorder.End(RunEnd::RUN_END_FAILED, 0, &error);
    EXPECT_TRUE(recorder.HasEnded());
    EXPECT_EQ(recorder.Record().result, "failed");
    EXPECT_EQ(recorder.Record().packages[0].source, "reused");
}

}  // namespace
