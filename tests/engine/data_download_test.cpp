// The download engine against the local update server.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/handles.h"
#include "common/md5.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "net/continued_digest.h"
#include "net/data_download_http.h"
#include "net/download_record.h"
#include "net/inet_session.h"
#include "tests/engine/served_folder.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

using engine_testing::SampleBytes;
using engine_testing::ServedFolder;
using testing_support::FileExists;
using testing_support::ReadFileBytes;
using testing_support::ServerGate;
using testing_support::TempFolder;
using testing_support::UpdateServerUrl;
using testing_support::WriteFileBytes;

namespace {

// The chunk size the engine reports progress in.
constexpr ULONGLONG kMiB = 1 << 20;

// One observer callback as it was seen. received and total are filled for progress; fetched,
// localPath and receivedMd5 for complete; and the error fields for error.
struct Event {
    std::string kind;  // start, progress, complete, cancel, error
    int index = -1;    // -1: a cancel without a job
    ULONGLONG received = 0;
    LONGLONG total = 0;
    int fetched = -1;
    std::wstring localPath;
    std::wstring receivedMd5;
    int errorCode = 0;          // of a CDownloadException; 0 for other exceptions
    bool runtimeError = false;  // a CRuntimeException with a ready text
    std::wstring errorMessage;
    std::wstring errorDetail;  // of a CAppException
    int64_t resumed = 0;       // the job's resumedBytes at a progress or complete
};

// Records every callback under a lock, because the engine calls it from its own thread while the
// test reads it.
class RecordingObserver : public CDataDownloadObserver {
public:
    void OnDownloadStart(const CDownloadJob& job) override { Add({"start", job.packageIndex}); }
    void OnDownloadProgress(const CDownloadJob& job, ULONGLONG received, LONGLONG total, int) override
    {
        Event event{"progress", job.packageIndex, received, total};
        event.resumed = job.resumedBytes;
        Add(event);
    }
    void OnDownloadComplete(const CDownloadJob& job, int fetched, DWORD) override
    {
        Event event{"complete", job.packageIndex, 0, 0, fetched, job.localPath, job.receivedMd5};
        event.resumed = job.resumedBytes;
        Add(event);
        if (onComplete)
            onComplete(job);
    }
    // A job pointer of null means the stop came before any job began; it is recorded as index -1.
    void OnDownloadCancel(const CDownloadJob* job, DWORD) override { Add({"cancel", job ? job->packageIndex : -1}); }
    void OnDownloadError(const CDownloadJob& job, DWORD, const CException& error) override
    {
        Event event{"error", job.packageIndex};
        if (const auto* download = dynamic_cast<const CDownloadException*>(&error))
            event.errorCode = download->GetErrorCode();
        // True only for a CRuntimeException that is not also a CSystemException.
        event.runtimeError = dynamic_cast<const CRuntimeException*>(&error) != nullptr &&
                             dynamic_cast<const CSystemException*>(&error) == nullptr;
        event.errorMessage = error.ErrorMessage();
        if (const auto* app = dynamic_cast<const CAppException*>(&error))
            event.errorDetail = app->m_strDetail;
        Add(event);
    }

    // Returns a copy taken under the lock, so the caller can iterate while the engine keeps
    // adding.
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    // "start0 progress0 complete0 ..."
    std::string Kinds()
    {
        // Joins each event's kind and index with single spaces, giving a whole run one string to
        // compare.
        std::string text;
        for (const Event& event : Events())
            text += (text.empty() ? "" : " ") + event.kind + std::to_string(event.index);
        return text;
    }

    // Runs on the engine's thread, after the complete event has been recorded.
    std::function<void(const CDownloadJob&)> onComplete;

private:
    void Add(const Event& event)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(event);
    }
    std::mutex m_lock;
    std::vector<Event> m_events;
};

CDownloadSettings ShortLimits(CDownloadSettings settings = CDownloadSettings::TovaloHub())
{
    // 500 ms limits let the hang and stall faults fail in well under a second instead of at the
    // real limits.
    settings.openTimeoutMs = 500;
    settings.readTimeoutMs = 500;
    return settings;
}

class DataDownloadTest : public ::testing::Test {
protected:
    // Every test here fetches from the update server, so each one is skipped when no server URL is
    // set.
    void SetUp() override
    {
        if (UpdateServerUrl().empty())
            GTEST_SKIP() << "the update_server fixture is not running";
    }

    // Runs the jobs to their end.
    void RunJobs(CDataDownloadByHttp& engine)
    {
        // Polls every 50 ms for up to 600 rounds, which is 30 seconds. The assertion then fails if
        // the engine is still running.
        engine.SetObserver(&observer);
        engine.Start();
        for (int i = 0; i < 600 && engine.IsRunning(); ++i)
            Sleep(50);
        ASSERT_FALSE(engine.IsRunning()) << "the engine did not finish";
    }

    std::wstring Local(const std::wstring& name) const { return local / name; }

    ServedFolder served;
    TempFolder local;
    RecordingObserver observer;
};

TEST_F(DataDownloadTest, FetchesIntoNewFoldersInChunksOfOneMiB)
{
    // 2.5 MiB in chunks of 1 MiB gives progress at 1 MiB, at 2 MiB and at the full size, which is
    // three progress events.
    std::string body = SampleBytes(2 * kMiB + kMiB / 2, 1);
    CDataDownloadByHttp engine;
    std::wstring path = Local(L"new\\folder\\course.dat");
    // An index of 7 shows that the job's own index, not its position in the list, is passed to
    // every callback.
    engine.AddJob(7, L"course.dat", served.Put(L"course.dat", body), path, static_cast<int64_t>(body.size()));
    RunJobs(engine);

    EXPECT_EQ(observer.Kinds(), "start7 progress7 progress7 progress7 complete7");
    std::vector<Event> events = observer.Events();
    EXPECT_EQ(events[1].received, kMiB);
    EXPECT_EQ(events[2].received, 2 * kMiB);
    EXPECT_EQ(events[3].received, body.size());
    EXPECT_EQ(events[3].total, static_cast<LONGLONG>(body.size()));
    EXPECT_EQ(events[4].fetched, 1);
    EXPECT_EQ(events[4].receivedMd5, Md5HexOf(body.data(), body.size()));
    EXPECT_TRUE(ReadFileBytes(path) == body);
}

TEST_F(DataDownloadTest, SkipsOnlyALocalFileOfExactlyTheJobSize)
{
    std::string body = SampleBytes(5000, 2);
    std::wstring url = served.Put(L"data.bin", body);
    std::string sameSize(body.size(), 'x');
    CDataDownloadByHttp engine;
    // f0 has the job's size but the wrong bytes, f1 is one byte longer and f2 is shorter. Only the
    // exact size is taken as already complete.
    const std::string localContents[] = {sameSize, sameSize + "y", "short"};
    for (int i = 0; i < 3; ++i) {
        WriteFileBytes(Local(L"f" + std::to_wstring(i)), localContents[i]);
        engine.AddJob(i, L"data.bin", url, Local(L"f" + std::to_wstring(i)), static_cast<int64_t>(body.size()));
    }
    // A missing file is not a complete empty one.
    engine.AddJob(3, L"empty.bin", testing_support::RawReplyBase(""), Local(L"empty"), 0);
    // Job 3 has size 0 and no local file, so it is still fetched. Its complete event is events[9],
    // and it creates an empty file.
    RunJobs(engine);

    EXPECT_EQ(observer.Kinds(),
              "start0 complete0 start1 progress1 complete1 start2 progress2 complete2 start3 complete3");
    std::vector<Event> events = observer.Events();
    // events[1] is job 0's complete event. The skipped file reports 0 fetched and no digest.
    EXPECT_EQ(events[1].fetched, 0);
    EXPECT_EQ(events[1].receivedMd5, L"") << "nothing was fetched to digest";
    EXPECT_TRUE(ReadFileBytes(Local(L"f0")) == sameSize) << "a complete-looking file is left alone";
    EXPECT_TRUE(ReadFileBytes(Local(L"f1")) == body);
    EXPECT_TRUE(ReadFileBytes(Local(L"f2")) == body);
    EXPECT_EQ(events[9].fetched, 1);
    EXPECT_TRUE(FileExists(Local(L"empty")));
}

TEST_F(DataDownloadTest, AFailedFetchEndsTheListWithReason903)
{
    const std::wstring server = UpdateServerUrl();
    struct Case {
        const char* what;
        std::wstring url;
        int64_t size;
        bool fileWritten;  // the bytes that came stay in the local file
        // True when the error detail is the same text as the message; otherwise the detail is a
        // system or network error text.
        bool ownDetail;    // an unusable reply: its own message is the detail; else the system's text
        // Most failures happen before any body arrives; only the cut-short case reports progress
        // first.
        const char* events = "start0 error0";
    };
    const Case cases[] = {
        {"status 404", server + L"/fault/status/404/a.dat", 20, false, true},
        {"no Content-Length", server + L"/fault/no-length/a.dat", 30, false, true},
        {"Content-Length other than the size", server + L"/fault/wrong-length/100/100/a.dat", 99, false, true},
        {"connection dropped mid-body", server + L"/fault/cut-short/4000/a.dat", 4000, true, true,
         "start0 progress0 error0"},
        {"open never answered", server + L"/fault/hang/a.dat", 10, false, false},
        {"read stalls", server + L"/fault/stall-after/100/a.dat", 201, true, false},
        {"not an HTTP URL", L"ftp://127.0.0.1/a.dat", 10, false, true},
        {"not a URL at all", L"a.dat", 10, false, true},
        {"unknown host", L"http://tovalo.invalid/a.dat", 10, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingObserver recorder;
        CDataDownloadByHttp engine(ShortLimits());
        engine.SetObserver(&recorder);
        std::wstring path = Local(L"a.dat");
        DeleteFileW(path.c_str());
        engine.AddJob(0, L"a.dat", c.url, path, c.size);
        // The second job shows that one failure ends the whole list: b.dat must never be fetched.
        engine.AddJob(1, L"b.dat", served.Put(L"b.dat", "never fetched"), Local(L"b.dat"), 13);
        engine.Start();
        // Polls every 20 ms for up to 600 rounds, about 12 seconds, which the short limits keep
        // well ahead of.
        for (int i = 0; i < 600 && engine.IsRunning(); ++i)
            Sleep(20);

        ASSERT_EQ(recorder.Kinds(), c.events);
        Event error = recorder.Events().back();
        // The same code and the same message for every cause. Only the detail tells them apart.
        EXPECT_EQ(error.errorCode, 23903);
        EXPECT_EQ(error.errorMessage, LoadFormattedString(3021, L"a.dat"));
        // Network failures carry WinInet's own text, which lives in wininet.dll's message table.
        EXPECT_FALSE(error.errorDetail.empty());
        EXPECT_EQ(error.errorDetail == error.errorMessage, c.ownDetail) << testing::PrintToString(error.errorDetail);
        EXPECT_EQ(FileExists(path), c.fileWritten);
        EXPECT_FALSE(FileExists(Local(L"b.dat")));
    }
}

TEST(NumberedFileName, InsertsTheCounterBeforeTheFileNamesExtension)
{
    struct Case {
        const wchar_t* path;
        int n;
        const wchar_t* expected;
    };
    // The counter goes before the file name's last extension. Dots in folder names are ignored,
    // and a name without an extension gets the counter at its end.
    const Case cases[] = {
        {L"C:\\dl\\map.dat", 1, L"C:\\dl\\map(1).dat"},
        {L"C:\\dl\\map.tar.gz", 12, L"C:\\dl\\map.tar(12).gz"},
        {L"C:\\dl\\README", 2, L"C:\\dl\\README(2)"},
        {L"C:\\v1.2\\README", 3, L"C:\\v1.2\\README(3)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberedFileName(c.path, c.n), c.expected) << c.path;
}

// Holds a file open without sharing, like another program writing it.
CHandle HoldOpen(const std::wstring& path)
{
    // CREATE_ALWAYS makes the file if needed, and a share mode of 0 keeps the engine from opening
    // it.
    return CHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST_F(DataDownloadTest, ALockedLocalFileIsReplacedByTheNextFreeNumberedName)
{
    std::string body = SampleBytes(3000, 3);
    CHandle first = HoldOpen(Local(L"map.dat"));
    // With map.dat and map(1).dat both held, map(2).dat is the first free numbered name.
    CHandle second = HoldOpen(Local(L"map(1).dat"));
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    CDataDownloadByHttp engine;
    engine.AddJob(0, L"map.dat", served.Put(L"map.dat", body), Local(L"map.dat"), static_cast<int64_t>(body.size()));
    RunJobs(engine);

    ASSERT_EQ(observer.Kinds(), "start0 progress0 complete0");
    EXPECT_EQ(observer.Events()[2].localPath, Local(L"map(2).dat"));
    EXPECT_TRUE(ReadFileBytes(Local(L"map(2).dat")) == body);
}

TEST_F(DataDownloadTest, RenamingGivesUpAfterItsLimitWithReason2)
{
    std::vector<CHandle> held;
    held.push_back(HoldOpen(Local(L"map.dat")));
    // Every name the engine may try, the plain one and each numbered one up to the limit, is held.
    // Renaming has nowhere left to go.
    for (int n = 1; n <= CDataDownloadByHttp::kMaxRenameAttempts; ++n)
        held.push_back(HoldOpen(Local(NumberedFileName(L"map.dat", n))));
    CDataDownloadByHttp engine;
    engine.AddJob(0, L"map.dat", served.Put(L"map.dat", "abc"), Local(L"map.dat"), 3);
    RunJobs(engine);

    ASSERT_EQ(observer.Kinds(), "start0 error0");
    EXPECT_EQ(observer.Events()[1].errorCode, 23002);
    EXPECT_EQ(observer.Events()[1].errorMessage, LoadFormattedString(3023, L"map.dat"));
}

TEST_F(DataDownloadTest, StopBetweenJobsReportsTheJobBefore)
{
    CDataDownloadByHttp engine;
    HANDLE firstDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Signals the test, then keeps the engine thread inside job 0's completion until the stop is
    // requested, for at most 5 seconds. This makes the stop land between the two jobs every time.
    observer.onComplete = [&](const CDownloadJob&) {
        SetEvent(firstDone);
        for (int i = 0; i < 500 && !engine.IsStopRequested(); ++i)
            Sleep(10);
    };
    engine.SetObserver(&observer);
    engine.AddJob(0, L"a", served.Put(L"a", "first"), Local(L"a"), 5);
    engine.AddJob(1, L"b", served.Put(L"b", "second"), Local(L"b"), 6);
    engine.Start();
    ASSERT_EQ(WaitForSingleObject(firstDone, 10000), WAIT_OBJECT_0);
    engine.Stop();
    CloseHandle(firstDone);

    // The cancel carries the index of the job that had just finished. Job 1 never starts and
    // writes no file.
    EXPECT_EQ(observer.Kinds(), "start0 progress0 complete0 cancel0");
    EXPECT_FALSE(FileExists(Local(L"b")));
}

TEST_F(DataDownloadTest, StopCutsAStalledReadShortAsACancelWithinASecond)
{
    // The real 200 s read limit: only the stop can end this read early.
    CDataDownloadByHttp engine;
    engine.SetObserver(&observer);
    // A gate that holds nothing, to see the request reach the server: its reply then stalls.
    ServerGate arrival(1);
    // 201 bytes are listed but the reply stalls after 100, so the read waits on the server.
    engine.AddJob(0, L"a", UpdateServerUrl() + FromUtf8(arrival.Route("/fault/stall-after/100/a")), Local(L"a"), 201);
    engine.Start();
    ASSERT_TRUE(arrival.WaitUntilArrived(1));
    ULONGLONG before = GetTickCount64();
    engine.Stop();
    // Stop returns in under a second even though the read limit is far longer.
    EXPECT_LT(GetTickCount64() - before, 1000u);

    EXPECT_EQ(observer.Kinds(), "start0 cancel0");
    EXPECT_FALSE(engine.IsRunning());
}

// Seams into the engine's own thread: a stop that lands at a chosen moment, so the race is
// certain rather than lucky.
class StopAtMoment : public CDataDownloadByHttp {
public:
    enum Moment { BeforeFirstJob, AfterReplyOpened };
    StopAtMoment(Moment moment, const CDownloadSettings& settings) : CDataDownloadByHttp(settings), m_moment(moment) {}
    // Stops the engine thread, which calls this class's overrides, before this object's own
    // members are destroyed.
    ~StopAtMoment() override { Stop(); }
    DWORD Run() override
    {
        // The stop is requested before the base Run starts the first job.
        if (m_moment == BeforeFirstJob)
            RequestStop();
        return CDataDownloadByHttp::Run();
    }

protected:
    std::unique_ptr<CInetRequest> OpenUrl(const CDownloadJob& job, const std::wstring& headers) override
    {
        // The reply is opened first, so the stop is requested while the engine is checking its
        // headers.
        std::unique_ptr<CInetRequest> reply = CDataDownloadByHttp::OpenUrl(job, headers);
        if (m_moment == AfterReplyOpened)
            RequestStop();
        return reply;
    }

private:
    Moment m_moment;
};

TEST_F(DataDownloadTest, AStopIsACancelWhereverItLands)
{
    // A reply of status 500 would otherwise end as an error, so a cancel event shows that the stop
    // was seen first.
    const std::wstring refused = UpdateServerUrl() + L"/fault/status/500/a";
    struct Case {
        const char* what;
        StopAtMoment::Moment moment;
        CDownloadSettings settings;
        const char* events;
    };
    // A cancel before the first job has no job, and its index is -1.
    const Case cases[] = {
        {"before the first job", StopAtMoment::BeforeFirstJob, CDownloadSettings::TovaloHub(), "cancel-1"},
        {"during the header checks", StopAtMoment::AfterReplyOpened, CDownloadSettings::TovaloHub(), "start0 cancel0"},
        {"during the header checks, TovaloRefresh's flavour", StopAtMoment::AfterReplyOpened,
         CDownloadSettings::TovaloRefresh(), "start0 cancel0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingObserver recorder;
        StopAtMoment engine(c.moment, c.settings);
        engine.SetObserver(&recorder);
        engine.AddJob(0, L"a", refused, Local(L"a"), 10);
        engine.Start();
        // Polls every 20 ms for up to 500 rounds, about 10 seconds.
        for (int i = 0; i < 500 && engine.IsRunning(); ++i)
            Sleep(20);
        EXPECT_EQ(recorder.Kinds(), c.events);
        EXPECT_FALSE(FileExists(Local(L"a")));
    }
}

TEST_F(DataDownloadTest, TovaloRefreshFlavourFetchesEverythingAndNeverRenames)
{
    std::string body = SampleBytes(800, 4);
    std::wstring url = served.Put(L"TovaloHub.exe", body);
    // A local file of the right size is fetched all the same under these settings.
    WriteFileBytes(Local(L"complete.exe"), std::string(body.size(), 'x'));
    // The held file cannot be replaced, and these settings try no numbered name, so job 1 fails
    // and no locked(1).exe appears.
    CHandle locked = HoldOpen(Local(L"locked.exe"));
    CDataDownloadByHttp engine(ShortLimits(CDownloadSettings::TovaloRefresh()));
    engine.AddJob(0, L"TovaloHub.exe", url, Local(L"complete.exe"), static_cast<int64_t>(body.size()));
    engine.AddJob(1, L"TovaloHub.exe", url, Local(L"locked.exe"), static_cast<int64_t>(body.size()));
    RunJobs(engine);

    ASSERT_EQ(observer.Kinds(), "start0 progress0 complete0 start1 error1");
    EXPECT_TRUE(ReadFileBytes(Local(L"complete.exe")) == body);
    EXPECT_EQ(observer.Events()[4].errorCode, 23002);
    EXPECT_FALSE(FileExists(Local(L"locked(1).exe")));
}

TEST_F(DataDownloadTest, TovaloRefreshFlavourReportsABadReplyAsText40002)
{
    const std::wstring server = UpdateServerUrl();
    // A bad status, an open that never answers and a wrong length each end in the same fixed text.
    for (const std::wstring& url :
         {server + L"/fault/status/404/x", server + L"/fault/hang/x", server + L"/fault/wrong-length/10/10/x"}) {
        SCOPED_TRACE(std::string(url.begin(), url.end()));
        RecordingObserver recorder;
        CDataDownloadByHttp engine(ShortLimits(CDownloadSettings::TovaloRefresh()));
        engine.SetObserver(&recorder);
        engine.AddJob(0, L"x", url, Local(L"x"), 11);
        engine.Start();
        for (int i = 0; i < 600 && engine.IsRunning(); ++i)
            Sleep(20);

        ASSERT_EQ(recorder.Kinds(), "start0 error0");
        EXPECT_TRUE(recorder.Events()[1].runtimeError);
        EXPECT_EQ(recorder.Events()[1].errorMessage,
                  L"It is not possible to download the update file.\nPlease try again later");
    }
}

// The records of downloads into the folder that path lies in.
CDownloadRecords RecordsBeside(const std::wstring& path) { return CDownloadRecords(ParentFolderOf(path) + L"\\"); }

// One engine run of one job to its end; its events.
std::vector<Event> FetchOnce(const std::wstring& url, const std::wstring& path, size_t size, const std::wstring& md5,
                             const CDownloadSettings& settings = CDownloadSettings::TovaloHub())
{
    RecordingObserver recorder;
    CDataDownloadByHttp engine(settings);
    engine.KeepRecordsIn(RecordsBeside(path).Folder());
    engine.SetObserver(&recorder);
    engine.AddJob(0, L"course.dat", url, path, static_cast<int64_t>(size), md5);
    engine.Start();
    for (int i = 0; i < 1200 && engine.IsRunning(); ++i)
        Sleep(50);
    EXPECT_FALSE(engine.IsRunning()) << "the engine did not finish";
    return recorder.Events();
}

// A 206 that disagrees with the range asked for (another start, another total) is no reason to
// fail: the same fetch takes the whole file at once.
TEST_F(DataDownloadTest, AnInterruptedDownloadContinuesOnlyWhereTheServerAgrees)
{
    const std::string body = SampleBytes(3 * kMiB + 1234, 8);
    const std::wstring md5 = Md5HexOf(body.data(), body.size());
    // The server breaks off after 1.5 MiB of the 3 MiB + 1234 byte body.
    const std::wstring cut = std::to_wstring(kMiB + kMiB / 2);
    struct Case {
        const wchar_t* mode;  // how the server answers after the first request broke off
        bool recorded;        // the broken-off fetch leaves a record
        bool resumed;         // the next fetch continues; else it fetches the whole file
    };
    // Each mode is how the server answers the next request. The first fetch breaks off at the cut
    // in every case.
    const Case cases[] = {
        {L"plain", true, true},        {L"last-modified-only", true, true}, {L"ignore-range", true, false},
        {L"changed", true, false},     {L"no-validator", false, false},     {L"range-elsewhere", true, false},
        {L"range-total", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.mode)));
        const std::wstring name = std::wstring(c.mode) + L".dat";
        served.Put(name, body);
        const std::wstring url = served.FaultUrl(L"interrupted/" + std::wstring(c.mode) + L"/" + cut, name);
        const std::wstring path = Local(name);

        // The first fetch must fail with part of the file kept. The checks that follow confirm a
        // partial length strictly between 0 and the full size.
        ASSERT_EQ(FetchOnce(url, path, body.size(), md5).back().kind, "error");
        const ULONGLONG kept = GetFileLength(path);
        ASSERT_GT(kept, 0u);
        ASSERT_LT(kept, body.size());
        // Without a validator from the server, no record is written and so nothing can be
        // continued.
        EXPECT_EQ(FileExists(RecordsBeside(path).RecordPath(path)), c.recorded);

        std::vector<Event> events = FetchOnce(url, path, body.size(), md5);
        ASSERT_EQ(events.back().kind, "complete");
        // A continued fetch reports the kept length as resumedBytes; a whole fetch reports 0.
        EXPECT_EQ(events.back().resumed, c.resumed ? static_cast<int64_t>(kept) : 0);
        EXPECT_EQ(events.back().receivedMd5, md5);
        EXPECT_TRUE(ReadFileBytes(path) == body);
        EXPECT_FALSE(FileExists(RecordsBeside(path).RecordPath(path))) << "a complete file has nothing to continue";
        // The kept part counts as received from the first report on: the bar never goes back.
        ASSERT_EQ(events[1].kind, "progress");
        // A continued fetch's first progress is the kept length. A whole fetch's first progress is
        // one full chunk of 1 MiB, or the full size if it is smaller.
        EXPECT_EQ(events[1].received, c.resumed ? kept : std::min<ULONGLONG>(kMiB, body.size()));
        ULONGLONG before = 0;
        // Every progress event has the full size as its total, and received always grows, even
        // when a continued fetch falls back to fetching the whole file.
        for (const Event& event : events) {
            if (event.kind != "progress")
                continue;
            EXPECT_EQ(event.total, static_cast<LONGLONG>(body.size()));
            EXPECT_GT(event.received, before);
            before = event.received;
        }
    }
}

TEST_F(DataDownloadTest, APartialFileOrRecordThatDoesNotMatchIsNotContinued)
{
    const std::string body = SampleBytes(2 * kMiB + 99, 9);
    const std::wstring md5 = Md5HexOf(body.data(), body.size());
    // Reads the record beside the file, applies the change and writes it back. An ASSERT inside it
    // returns from this lambda only, not from the test.
    auto changeRecord = [](const std::wstring& path, const std::function<void(DownloadRecord&)>& change) {
        std::optional<DownloadRecord> record = RecordsBeside(path).Read(path);
        ASSERT_TRUE(record.has_value());
        change(*record);
        ASSERT_TRUE(RecordsBeside(path).Write(path, *record));
    };
    struct Case {
        const char* what;
        std::function<void(const std::wstring& path)> tamper;
        bool resumed;
        // True when the digest reported on complete equals the listed MD5.
        bool digestMatches;        // the whole file's digest still finds what the disk holds
        // The value "-" is taken below to mean the job lists no digest at all.
        std::wstring jobMd5 = {};  // empty: the listed one
        CDownloadSettings settings = CDownloadSettings::TovaloHub();
    };
    const Case cases[] = {
        {"nothing changed", [](const std::wstring&) {}, true, true},
        {"the partial file is longer than the listed size",
         [&](const std::wstring& path) { WriteFileBytes(path, body + "more"); }, false, true},
        // Continued, then refused by the whole file's digest: fetched whole in the same fetch.
        {"the partial file changed behind the record",
         [](const std::wstring& path) { WriteFileBytes(path, std::string(GetFileLength(path), 'x')); }, false, true},
        {"the record names another URL",
         [&](const std::wstring& path) { changeRecord(path, [](DownloadRecord& r) { r.url += L"?other"; }); }, false,
         true},
        {"the record names another digest",
         [&](const std::wstring& path) {
             changeRecord(path, [](DownloadRecord& r) { r.md5 = std::wstring(32, L'0'); });
         },
         false, true},
        {"the record names another size",
         [&](const std::wstring& path) { changeRecord(path, [](DownloadRecord& r) { r.size += 1; }); }, false, true},
        {"the record is garbage",
         [](const std::wstring& path) {
             // A record whose second line is made of control bytes cannot be parsed, so it is
             // ignored.
             WriteFileBytes(RecordsBeside(path).RecordPath(path), "url http://x\n\x01\xff");
         },
         false, true},
        {"the job lists no digest", [](const std::wstring&) {}, false, true, L"-"},
    };
    // Each case gets its own file name, so no record or partial file is carried over from an
    // earlier case.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = L"hostile" + std::to_wstring(++n) + L".dat";
        served.Put(name, body);
        // This cut leaves just over 1 MiB on disk and a record beside it.
        const std::wstring url = served.FaultUrl(L"interrupted/plain/" + std::to_wstring(kMiB + 10), name);
        const std::wstring path = Local(name);
        ASSERT_EQ(FetchOnce(url, path, body.size(), md5).back().kind, "error");
        ASSERT_TRUE(FileExists(RecordsBeside(path).RecordPath(path)));
        c.tamper(path);

        std::vector<Event> events = FetchOnce(url, path, body.size(), c.jobMd5 == L"-" ? L"" : md5);
        ASSERT_EQ(events.back().kind, "complete");
        EXPECT_EQ(events.back().resumed != 0, c.resumed);
        EXPECT_EQ(events.back().receivedMd5 == md5, c.digestMatches);
        // Compares the reported digest with a fresh MD5 of the bytes on disk, whichever way the
        // file was fetched.
        EXPECT_EQ(events.back().receivedMd5, Md5HexOf(ReadFileBytes(path).data(), ReadFileBytes(path).size()))
            << "the digest covers the whole file as it is on disk";
    }
}

TEST_F(DataDownloadTest, TovaloRefreshFlavourLeavesNoRecordAndFetchesWhole)
{
    const std::string body = SampleBytes(kMiB + kMiB / 2, 10);
    const std::wstring md5 = Md5HexOf(body.data(), body.size());
    served.Put(L"TovaloHub.exe", body);
    const std::wstring url = served.FaultUrl(L"interrupted/plain/" + std::to_wstring(kMiB / 2), L"TovaloHub.exe");
    const std::wstring path = Local(L"TovaloHub.exe_");
    const CDownloadSettings refresh = CDownloadSettings::TovaloRefresh();
    ASSERT_EQ(FetchOnce(url, path, body.size(), md5, refresh).back().kind, "error");
    // These settings write no record when a fetch breaks off, so the next fetch starts from byte
    // 0.
    EXPECT_FALSE(FileExists(RecordsBeside(path).RecordPath(path)));
    std::vector<Event> events = FetchOnce(url, path, body.size(), md5, refresh);
    ASSERT_EQ(events.back().kind, "complete");
    EXPECT_EQ(events.back().resumed, 0);
    EXPECT_TRUE(ReadFileBytes(path) == body);
}

TEST(DownloadRecordText, ReadsBackOnlyWhatItWrote)
{
    // The URL has non-ASCII characters and the size is 2^40, so the text must keep wide characters
    // and 64-bit sizes.
    DownloadRecord record{L"http://127.0.0.1:8080/2024A/01/KX505T/GOLF/\u30b3\u30fc\u30b9.DAT", 1ULL << 40,
                          L"0123456789abcdef0123456789abcdef", L"\"186a0-1\"", L"Tue, 15 Dec 2026 15:57:03 GMT"};
    std::optional<std::string> text = FormatDownloadRecord(record);
    ASSERT_TRUE(text.has_value());
    std::optional<DownloadRecord> back = ParseDownloadRecord(*text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->url, record.url);
    EXPECT_EQ(back->size, record.size);
    EXPECT_EQ(back->md5, record.md5);
    // Validator returns the entity tag when there is one and falls back to the Last-Modified text
    // when it is empty.
    EXPECT_EQ(back->Validator(), record.etag);
    record.etag.clear();
    EXPECT_EQ(ParseDownloadRecord(*FormatDownloadRecord(record))->Validator(), record.lastModified);

    const std::string good = *text;
    // Each variant breaks the text in one way: empty, cut short, with bytes after the end, a
    // different version header, a sign in the size, an upper-case key, or a repeated size line.
    // Each must be refused.
    const std::string broken[] = {
        "",
        good.substr(0, good.size() - 4),                            // cut before its last line
        good.substr(0, good.size() - 1),                            // cut inside its last line
        good + "x",                                                 // something after the end
        "Tovalo download record 2" + good.substr(good.find('\n')),  // another version
        [&] {
            std::string t = good;
            // Replaces the first digit of the size value with a minus sign.
            t.replace(t.find("size ") + 5, 1, "-");
            return t;
        }(),
        [&] {
            std::string t = good;
            t.replace(t.find("size "), 4, "SIZE");
            return t;
        }(),
        [&] {
            std::string t = good;
            // Puts a second size line ahead of the md5 line.
            t.insert(t.find("md5 "), "size 1\n");
            return t;
        }(),
    };
    for (const std::string& text : broken)
        EXPECT_FALSE(ParseDownloadRecord(text).has_value()) << text;
    // A CR LF in the URL would start a new line in the record, so formatting refuses the record.
    record.url += L"\r\nIf-Range: x";
    EXPECT_FALSE(FormatDownloadRecord(record).has_value()) << "a field must stay one line";
}

// The digest of kept bytes on disk followed by bytes appended while they are read back, whether the
// reading is still behind (a large kept part) or has caught up (a small one).
TEST(ContinuedDigest, CoversTheKeptPartOnDiskThenEveryAppendedByte)
{
    TempFolder folder;
    // A 10-byte kept part is read back at once, while one of 9 MiB + 3 is still being read as the
    // appends arrive.
    for (size_t keptBytes : {size_t{10}, size_t{9 * kMiB + 3}}) {
        SCOPED_TRACE(keptBytes);
        const std::string kept = SampleBytes(keptBytes, 11);
        const std::wstring path = folder / L"continued.dat";
        WriteFileBytes(path, kept);
        // FILE_SHARE_READ lets the digest read the file while this handle keeps writing to its
        // end.
        CHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(SetFilePointerEx(file.Get(), LARGE_INTEGER{}, nullptr, FILE_END));
        // The digest reads back the first kept.size() bytes from disk; Appended adds the bytes
        // written after them.
        CContinuedDigest digest(path, kept.size(), CStopSignal::Never());
        std::string whole = kept;
        for (unsigned i = 0; i < 5; ++i) {
            const std::string more = SampleBytes(300000 + i, 20 + i);
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(file.Get(), more.data(), static_cast<DWORD>(more.size()), &written, nullptr));
            // Each block is passed to the digest only after it has been written to the file.
            digest.Appended(reinterpret_cast<const BYTE*>(more.data()), static_cast<DWORD>(more.size()));
            whole += more;
            // The pause after the first append gives the background read time to progress, so both
            // orders of reading and appending occur.
            Sleep(i == 0 ? 50 : 0);
        }
        EXPECT_EQ(Md5Hex(digest.Finish()), Md5HexOf(whole.data(), whole.size()));
    }
}

TEST(ContinuedDigest, AShortFileOrAStopEndsItWithAnError)
{
    TempFolder folder;
    const std::wstring path = folder / L"short.dat";
    WriteFileBytes(path, SampleBytes(1000, 12));
    // The file holds 1000 bytes but 5000 are said to be kept, so the read back runs short and
    // Finish throws a CSystemException.
    CContinuedDigest shorter(path, 5000, CStopSignal::Never());
    EXPECT_THROW(shorter.Finish(), CSystemException);
    CStopSignal stop;
    stop.Request();
    // The stop is requested before the digest starts, so Finish throws a CAbortException instead
    // of a result.
    CContinuedDigest stopped(path, 1000, stop);
    EXPECT_THROW(stopped.Finish(), CAbortException);
    // A missing file throws from the constructor itself, before Finish is ever called.
    EXPECT_THROW(CContinuedDigest(folder / L"missing.dat", 10, CStopSignal::Never()), CSystemException);
}

}  // namespace
