// Whole update runs: packages from the local update server onto a device folder, with the status
// messages collected by a message-only window on the test thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <stdexcept>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/handles.h"
#include "common/md5.h"
#include "common/string_ids.h"
#include "common/strings.h"
#include "device/device_platform.h"
#include "device/update_target.h"
#include "engine/unfinished_run.h"
#include "engine/update_manager.h"
#include "net/data_download_http.h"
#include "net/download_record.h"
#include "tests/engine/served_folder.h"
#include "tests/engine/status_collector.h"
#include "tests/support/fake_device_platform.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

using engine_testing::Describe;
using engine_testing::SampleBytes;
using engine_testing::ServedFolder;
using engine_testing::StatusCollector;
using engine_testing::StatusMessage;
using testing_support::FileExists;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::UpdateServerUrl;
using testing_support::WriteFileBytes;

namespace {

constexpr ULONGLONG kMiB = 1 << 20;
constexpr ULONGLONG kGiB = 1ULL << 30;

// Stands in for the HTTP engine where the test must choose the moment: the first job completes at
// once with a large file of zeros, the second fails when the test sets `release`, or is cancelled
// by a stop.
class FirstJobThenFailOnRelease : public CDataDownload {
public:
    explicit FirstJobThenFailOnRelease(HANDLE release) : m_release(release) {}
    ~FirstJobThenFailOnRelease() override { Stop(); }
    void Start() override { StartThread(); }
    void Stop() override
    {
        CWorkerThread::Stop();
        m_jobs.clear();
    }
    DWORD Run() override
    {
        CDownloadJob& first = m_jobs.at(0);
        m_pObserver->OnDownloadStart(first);
        CHandle file(CreateFileW(first.localPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        LARGE_INTEGER size{};
        size.QuadPart = first.size;
        SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN);
        SetEndOfFile(file.Get());
        file.Close();
        m_pObserver->OnDownloadComplete(first, 1, 0);

        CDownloadJob& second = m_jobs.at(1);
        m_pObserver->OnDownloadStart(second);
        if (StopSignal().WaitFor(m_release, 60000))
            m_pObserver->OnDownloadError(second, 0,
                                         CDownloadException(CDownloadException::kReasonOther, second.name.c_str()));
        else
            m_pObserver->OnDownloadCancel(&second, 0);
        return 0;
    }

private:
    HANDLE m_release;
};

std::wstring WithBackslashes(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

size_t IndexOf(const std::vector<StatusMessage>& messages, const StatusMessage& wanted)
{
    return static_cast<size_t>(std::find(messages.begin(), messages.end(), wanted) - messages.begin());
}

class UpdateRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (UpdateServerUrl().empty())
            GTEST_SKIP() << "the update_server fixture is not running";
        CreateDirectoryW(deviceRoot.c_str(), nullptr);
        // The device folder is a removable FAT32 drive; the download drive has room to spare.
        platform.AddDrive(deviceRoot, {DRIVE_REMOVABLE, true, 4 * kGiB, 4 * kGiB - 4096});
        platform.AddDrive(downloadFolder.substr(0, 3), {DRIVE_FIXED, true, 2ULL << 40, 1ULL << 40, 1ULL << 40});
    }
    FakeDrive& DownloadDrive() { return platform.drives[downloadFolder.substr(0, 3)]; }
    void SetDownloadDriveFree(ULONGLONG bytes)
    {
        DownloadDrive().freeBytes = *(DownloadDrive().callerFreeBytes = bytes);
    }

    // A package on the update server with its true size and digest, listed in the model.
    CPackageInfo AddPackage(const std::wstring& fileName, const std::wstring& directory, const std::string& bytes)
    {
        CPackageInfo package = served.PutPackage(fileName, directory, bytes);
        model.packages.push_back(package);
        return package;
    }

    std::unique_ptr<CUpdateManager> NewManager(RunFormat format = RunFormat::RUN_KEEPS_DEVICE,
                                               std::unique_ptr<CDataDownload> download = nullptr)
    {
        return CUpdateManager::Create(downloadFolder, &status, &model, &device, format, std::move(download));
    }

    // Starts a run of the model's packages and waits for its end message.
    void RunAll(CUpdateManager& manager)
    {
        const size_t endsBefore = status.Count(UPDATE_STAGE_RUN, UPDATE_STATE_END);
        manager.m_packages = model.packages;
        ASSERT_TRUE(manager.Start());
        ASSERT_TRUE(
            status.PumpUntil([&] { return status.Count(UPDATE_STAGE_RUN, UPDATE_STATE_END) > endsBefore; }, 120000))
            << Describe(status.Messages());
    }

    // The package's URL through the server's route for a download that breaks off after `cut`
    // bytes the first time it is asked for.
    void InterruptAfter(size_t packageIndex, ULONGLONG cut)
    {
        CPackageInfo& package = model.packages[packageIndex];
        package.url =
            served.FaultUrl(L"interrupted/plain/" + std::to_wstring(cut), package.directory + package.fileName);
    }

    std::wstring DevicePath(const CPackageInfo& package) const
    {
        return WithBackslashes(deviceRoot + package.directory + package.fileName);
    }
    std::string DeviceFile(const CPackageInfo& package) const
    {
        return ReadFileBytes(L"\\\\?\\" + DevicePath(package));
    }
    std::wstring LocalPath(const std::wstring& name) const { return downloadFolder + name; }

    // A run of two packages whose second download fails once the first is on the device.
    void FailAfterTheFirstInstall()
    {
        CPackageInfo first;
        first.fileName = first.url = L"FIRST.DAT";
        first.directory = L"GOLF/";
        first.size = 1000;  // no digest listed: nothing to check
        CPackageInfo second = first;
        second.fileName = second.url = L"SECOND.DAT";
        model.packages = {first, second};
        CHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        status.onMessage = [&](const StatusMessage& message) {
            if (message.stage == UPDATE_STAGE_INSTALL && message.state == UPDATE_STATE_END)
                SetEvent(release.Get());
        };
        auto failing =
            NewManager(RunFormat::RUN_KEEPS_DEVICE, std::make_unique<FirstJobThenFailOnRelease>(release.Get()));
        RunAll(*failing);
        status.onMessage = nullptr;
        ASSERT_EQ(LastMessage(), (StatusMessage{UPDATE_STAGE_RUN, UPDATE_STATE_END, UPDATE_RESULT_FAILED}));
    }

    // A good run of one package served from the update server.
    void SucceedWithOnePackage()
    {
        model.packages.clear();
        AddPackage(L"GCMASTER.DAT", L"GOLF/", SampleBytes(2000, 24));
        StatusCollector runStatus;
        auto manager = CUpdateManager::Create(downloadFolder, &runStatus, &model, &device, RunFormat::RUN_KEEPS_DEVICE);
        manager->m_packages = model.packages;
        ASSERT_TRUE(manager->Start());
        ASSERT_TRUE(runStatus.WaitForRunEnd());
        ASSERT_EQ(runStatus.Messages().back(), (StatusMessage{UPDATE_STAGE_RUN, UPDATE_STATE_END, UPDATE_RESULT_OK}))
            << manager->ErrorText();
    }

    StatusMessage LastMessage() const { return status.Messages().empty() ? StatusMessage{} : status.Messages().back(); }

    TempFolder temp;
    const std::wstring downloadFolder = temp.Path() + L"\\download\\";
    const std::wstring deviceRoot = temp.Path() + L"\\device\\";
    CTovaloDisk device{deviceRoot, L"USBSTOR\\Disk&Ven_KX505T&Prod_GPS123&Rev_1.00"};
    CModelInformation model;
    ServedFolder served;
    StatusCollector status;
    FakeDevicePlatform platform;
};

const StatusMessage kRunSucceeded{UPDATE_STAGE_RUN, UPDATE_STATE_END, UPDATE_RESULT_OK};
const StatusMessage kRunFailed{UPDATE_STAGE_RUN, UPDATE_STATE_END, UPDATE_RESULT_FAILED};

TEST_F(UpdateRunTest, OnePackageOfTwoAndAHalfMiBPostsTheExactSequence)
{
    std::string bytes = SampleBytes(2 * kMiB + kMiB / 2, 1);
    CPackageInfo package = AddPackage(L"GCMASTER.DAT", L"GOLF/", bytes);
    auto manager = NewManager();
    RunAll(*manager);

    EXPECT_EQ(Describe(status.Messages()),
              "FFFF0000/0 "
              "00010000/0 FFFF0001/0 00010001/0 FFFF0001/0 00010001/0 FFFF0001/0 00010001/0 00010002/0 "
              "00040000/0 00040001/0 FFFF0001/0 00040001/0 FFFF0001/0 00040001/0 FFFF0001/0 00040002/0 "
              "FFFF0002/0");
    EXPECT_EQ(status.Counters().runTotal, 2 * bytes.size());
    EXPECT_EQ(status.Counters().runDone, 2 * bytes.size());
    EXPECT_EQ(status.Counters().packageReceived, bytes.size());
    EXPECT_EQ(status.Counters().stageDone, bytes.size());
    EXPECT_EQ(status.Counters().stageTotal, bytes.size());
    EXPECT_TRUE(DeviceFile(package) == bytes);
    EXPECT_TRUE(ReadFileBytes(LocalPath(L"GCMASTER.DAT")) == bytes) << "the download folder keeps its files";
}

TEST_F(UpdateRunTest, SeveralPackagesAreInstalledInListOrderOverWhateverHasTheirNames)
{
    std::vector<CPackageInfo> packages = {
        AddPackage(L"KX505T.BIN", L"SYSTEM/", SampleBytes(300 * 1024, 2)),
        AddPackage(L"GCMASTER.DAT", L"GOLF/", SampleBytes(kMiB + 5, 3)),
        AddPackage(L"COURSE.DAT", L"GOLF/", SampleBytes(10000, 4)),
    };
    // A read-only hidden file and a folder in the packages' places.
    CreateDirectoryW((deviceRoot + L"SYSTEM").c_str(), nullptr);
    WriteFileBytes(DevicePath(packages[0]), "old software");
    SetFileAttributesW(DevicePath(packages[0]).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    CreateDirectoryW((deviceRoot + L"GOLF").c_str(), nullptr);
    CreateDirectoryW(DevicePath(packages[1]).c_str(), nullptr);
    WriteFileBytes(DevicePath(packages[1]) + L"\\inside.txt", "in the way");

    auto manager = NewManager();
    RunAll(*manager);

    const auto& messages = status.Messages();
    EXPECT_EQ(messages.front(), (StatusMessage{UPDATE_STAGE_RUN, UPDATE_STATE_BEGIN, 0}));
    EXPECT_EQ(messages.back(), kRunSucceeded);
    EXPECT_EQ(Describe(status.OfStage(UPDATE_STAGE_DOWNLOAD)),
              "00010000/0 00010001/0 00010002/0 "
              "00010000/1 00010001/1 00010001/1 00010002/1 "
              "00010000/2 00010001/2 00010002/2");
    EXPECT_EQ(Describe(status.OfStage(UPDATE_STAGE_INSTALL)),
              "00040000/0 00040001/0 00040002/0 "
              "00040000/1 00040001/1 00040001/1 00040002/1 "
              "00040000/2 00040001/2 00040002/2");
    EXPECT_EQ(status.Count(UPDATE_STAGE_RUN, UPDATE_STATE_PROGRESS),
              status.Count(UPDATE_STAGE_DOWNLOAD, UPDATE_STATE_PROGRESS) +
                  status.Count(UPDATE_STAGE_INSTALL, UPDATE_STATE_PROGRESS));
    for (LPARAM i = 0; i < 3; ++i)
        EXPECT_LT(IndexOf(messages, {UPDATE_STAGE_DOWNLOAD, UPDATE_STATE_END, i}),
                  IndexOf(messages, {UPDATE_STAGE_INSTALL, UPDATE_STATE_BEGIN, i}));
    ULONGLONG total = 300 * 1024 + kMiB + 5 + 10000;
    EXPECT_EQ(status.Counters().runTotal, 2 * total);
    EXPECT_EQ(status.Counters().runDone, 2 * total);
    for (size_t i = 0; i < packages.size(); ++i)
        EXPECT_TRUE(DeviceFile(packages[i]) == SampleBytes(static_cast<size_t>(packages[i].size), 2 + unsigned(i)))
            << i;
}

TEST_F(UpdateRunTest, GoodLocalCopiesAreInstalledWithoutARequestAndBadOnesFetchedAgain)
{
    std::string goodBytes = SampleBytes(7000, 5);
    CPackageInfo good = AddPackage(L"GOOD.DAT", L"GOLF/", goodBytes);
    // A request for it would fail the run.
    model.packages[0].url = UpdateServerUrl() + L"/fault/status/404/GOOD.DAT";
    std::string staleBytes = SampleBytes(6000, 6);
    CPackageInfo stale = AddPackage(L"STALE.DAT", L"GOLF/", staleBytes);
    CreateDirectoryW(downloadFolder.c_str(), nullptr);
    WriteFileBytes(LocalPath(L"GOOD.DAT"), goodBytes);
    WriteFileBytes(LocalPath(L"STALE.DAT"), std::string(staleBytes.size(), 's'));
    SetDownloadDriveFree(staleBytes.size());  // only the stale package counts

    auto manager = NewManager();
    RunAll(*manager);

    EXPECT_EQ(Describe(status.OfStage(UPDATE_STAGE_DOWNLOAD)),
              "00010000/0 00010002/0 00010000/1 00010001/1 00010002/1");
    EXPECT_EQ(LastMessage(), kRunSucceeded);
    EXPECT_EQ(status.Counters().runDone, status.Counters().runTotal);
    EXPECT_TRUE(DeviceFile(good) == goodBytes);
    EXPECT_TRUE(DeviceFile(stale) == staleBytes);
}

// The space check before a run: the packages' sizes against the room the download drive gives the
// caller (not the drive's own free bytes), in MiB rounded to the nearest (halves up) in the text.
// Sizes that add up past 64 bits stay at their largest sum instead of wrapping to a small one.
TEST_F(UpdateRunTest, TheSpaceCheckComparesThePackagesWithTheCallersRoom)
{
    constexpr int kStarts = -1;
    const int64_t largest = INT64_MAX;
    struct Case {
        const char* what;
        std::vector<int64_t> sizes;
        ULONGLONG driveFree;
        ULONGLONG callerFree;
        int shownMiB;  // in the text of the failure, or kStarts
    };
    const Case cases[] = {
        {"one byte short, 1.5 MiB shown as 2", {kMiB + kMiB / 2}, 1ULL << 40, kMiB + kMiB / 2 - 1, 2},
        {"one byte short, just under 1.5 MiB shown as 1", {kMiB + kMiB / 2 - 1}, 1ULL << 40, kMiB + kMiB / 2 - 2, 1},
        {"one byte short of one byte", {1}, 1ULL << 40, 0, 0},
        {"past 64 bits at the end", {largest, largest, 2}, 1ULL << 40, 1ULL << 40, INT_MAX},
        {"past 64 bits in the middle", {largest, 1, largest, largest}, 1ULL << 40, 1ULL << 40, INT_MAX},
        {"the drive has room, the caller not", {3000}, 1ULL << 40, 2999, 0},
        {"exactly enough for the caller, the drive short", {3000}, 2999, 3000, kStarts},
        {"exactly enough", {4321}, 4321, 4321, kStarts},
    };
    unsigned seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadDrive().freeBytes = c.driveFree;
        DownloadDrive().callerFreeBytes = c.callerFree;
        std::vector<CPackageInfo> packages;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const std::wstring name = L"PART" + std::to_wstring(i) + L".DAT";
            if (c.shownMiB == kStarts) {
                packages.push_back(
                    served.PutPackage(name, L"GOLF/", SampleBytes(static_cast<size_t>(c.sizes[i]), seed++)));
                continue;
            }
            // Never fetched: the check fails first.
            CPackageInfo package;
            package.fileName = name;
            package.directory = L"GOLF/";
            package.url = UpdateServerUrl() + L"/fault/status/404/" + name;
            package.size = c.sizes[i];
            packages.push_back(package);
        }
        StatusCollector runStatus;
        auto manager = CUpdateManager::Create(downloadFolder, &runStatus, &model, &device, RunFormat::RUN_KEEPS_DEVICE);
        manager->m_packages = packages;
        if (c.shownMiB == kStarts) {
            ASSERT_TRUE(manager->Start());
            ASSERT_TRUE(runStatus.WaitForRunEnd());
            EXPECT_EQ(runStatus.Messages().back(), kRunSucceeded) << manager->ErrorText();
            continue;
        }
        try {
            manager->Start();
            ADD_FAILURE() << "Start did not fail";
        } catch (const CAppException& e) {
            EXPECT_EQ(e.GetErrorCode(), 33000);
            const std::wstring drive = downloadFolder.substr(0, 3);
            EXPECT_EQ(e.ErrorMessage(), LoadFormattedString(3015, drive.c_str(), drive.c_str(), c.shownMiB));
        }
        runStatus.PumpFor(100);
        EXPECT_TRUE(runStatus.Messages().empty()) << "something ran";
    }
}

TEST_F(UpdateRunTest, ARunAfterAFailedRunFormatsAndReinstallsEveryPackage)
{
    struct Case {
        ULONGLONG deviceTotal;
        const wchar_t* fileSystemSwitch;
    };
    const Case cases[] = {{2 * kGiB - 1, L"/FS:FAT "}, {2 * kGiB, L"/FS:FAT32 "}};
    AddPackage(L"KX505T.BIN", L"SYSTEM/", SampleBytes(2000, 8));
    AddPackage(L"GCMASTER.DAT", L"GOLF/", SampleBytes(3000, 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceTotal);
        StatusCollector runStatus;
        platform.drives[deviceRoot].totalBytes = c.deviceTotal;
        platform.formatCommandLines.clear();
        auto manager =
            CUpdateManager::Create(downloadFolder, &runStatus, &model, &device, RunFormat::RUN_FORMATS_DEVICE);
        manager->m_packages = {model.packages[1]};  // what the update check chose
        ASSERT_TRUE(manager->Start());
        ASSERT_TRUE(runStatus.WaitForRunEnd());

        const auto& messages = runStatus.Messages();
        EXPECT_EQ(Describe({messages.begin(), messages.begin() + 2}), "FFFF0000/0 00060000/-1");
        size_t formatEnd = IndexOf(messages, {UPDATE_STAGE_FORMAT, UPDATE_STATE_END, -1});
        EXPECT_LT(formatEnd, IndexOf(messages, {UPDATE_STAGE_INSTALL, UPDATE_STATE_BEGIN, 0}));
        EXPECT_EQ(runStatus.Count(UPDATE_STAGE_INSTALL, UPDATE_STATE_END), 2u);
        EXPECT_EQ(messages.back(), kRunSucceeded);
        ASSERT_EQ(platform.formatCommandLines.size(), 1u);
        EXPECT_NE(platform.formatCommandLines[0].find(c.fileSystemSwitch), std::wstring::npos)
            << platform.formatCommandLines[0];
    }
}

TEST_F(UpdateRunTest, TheFormatArgumentAloneDecidesWhetherTheRunFormats)
{
    struct Case {
        RunFormat format;
        bool sink;
        bool formats;
    };
    const Case cases[] = {{RunFormat::RUN_KEEPS_DEVICE, true, false},
                          {RunFormat::RUN_FORMATS_DEVICE, true, true},
                          {RunFormat::RUN_FORMATS_DEVICE, false, true},
                          {RunFormat::RUN_KEEPS_DEVICE, false, false}};
    AddPackage(L"KX505T.BIN", L"SYSTEM/", SampleBytes(2000, 8));
    AddPackage(L"GCMASTER.DAT", L"GOLF/", SampleBytes(3000, 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "formats " << c.formats << ", sink " << c.sink);
        StatusCollector runStatus;
        auto manager = CUpdateManager::Create(downloadFolder, c.sink ? &runStatus : nullptr, &model, &device, c.format);
        manager->m_packages = {model.packages[1]};
        ASSERT_TRUE(manager->Start());
        EXPECT_EQ(manager->FormatsDevice(), c.formats);
        EXPECT_EQ(manager->m_packages.size(), c.formats ? 2u : 1u) << "a format installs every package";
        if (!c.sink) {
            manager->Stop();
            continue;
        }
        ASSERT_TRUE(runStatus.WaitForRunEnd());
        EXPECT_EQ(runStatus.Messages().back(), kRunSucceeded);
        EXPECT_EQ(runStatus.Count(UPDATE_STAGE_FORMAT, UPDATE_STATE_END), c.formats ? 1u : 0u);
    }
}

TEST_F(UpdateRunTest, ADownloadErrorDuringACopyAbortsItAndEndsTheRunWithTheDownloadText)
{
    CPackageInfo big;
    big.fileName = L"BIG.DAT";
    big.directory = L"GOLF/";
    big.url = L"http://unused/BIG.DAT";
    big.size = static_cast<int64_t>(128 * kMiB);  // no digest listed: nothing to check
    CPackageInfo next = big;
    next.fileName = next.url = L"NEXT.DAT";
    model.packages = {big, next};
    CHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    status.onMessage = [&](const StatusMessage& message) {
        if (message.stage == UPDATE_STAGE_INSTALL && message.state == UPDATE_STATE_PROGRESS)
            SetEvent(release.Get());
    };
    auto manager = NewManager(RunFormat::RUN_KEEPS_DEVICE, std::make_unique<FirstJobThenFailOnRelease>(release.Get()));
    RunAll(*manager);

    EXPECT_EQ(LastMessage(), kRunFailed);
    EXPECT_EQ(status.Count(UPDATE_STAGE_INSTALL, UPDATE_STATE_END), 0u);
    EXPECT_EQ(manager->ErrorText(), LoadFormattedString(3021, L"NEXT.DAT"));
    EXPECT_FALSE(FileExists(L"\\\\?\\" + DevicePath(big))) << "the partial copy is deleted";
}

TEST_F(UpdateRunTest, StopDuringACopyDeletesThePartialFileAndPostsNoEnd)
{
    CPackageInfo big;
    big.fileName = big.url = L"BIG.DAT";
    big.directory = L"GOLF/";
    big.size = static_cast<int64_t>(128 * kMiB);
    CPackageInfo next = big;
    next.fileName = next.url = L"NEXT.DAT";
    model.packages = {big, next};
    CHandle neverReleased(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    auto manager =
        NewManager(RunFormat::RUN_KEEPS_DEVICE, std::make_unique<FirstJobThenFailOnRelease>(neverReleased.Get()));
    manager->m_packages = model.packages;
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(status.PumpUntil([&] { return status.Count(UPDATE_STAGE_INSTALL, UPDATE_STATE_PROGRESS) > 0; }, 60000));
    manager->Stop();
    status.PumpFor(300);

    EXPECT_EQ(status.Count(UPDATE_STAGE_RUN, UPDATE_STATE_END), 0u);
    EXPECT_EQ(status.Count(UPDATE_STAGE_INSTALL, UPDATE_STATE_END), 0u);
    EXPECT_FALSE(FileExists(L"\\\\?\\" + DevicePath(big)));
}

TEST_F(UpdateRunTest, ARunWaitingForItsDownloadRefusesASecondStartAndStopsWithoutAnEnd)
{
    CPackageInfo package;
    package.fileName = L"HANG.DAT";
    package.directory = L"GOLF/";
    package.url = UpdateServerUrl() + L"/fault/hang/HANG.DAT";
    package.size = 100;
    model.packages = {package};
    auto manager = NewManager();
    manager->m_packages = model.packages;
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(status.PumpUntil([&] { return status.Messages().size() >= 2; }, 10000));
    try {
        manager->Start();
        ADD_FAILURE() << "a second Start did not fail";
    } catch (const CAppException& e) {
        EXPECT_EQ(e.GetErrorCode(), 20000);
    }
    manager->Stop();
    status.PumpFor(1500);

    EXPECT_EQ(Describe(status.Messages()), "FFFF0000/0 00010000/0");
}

TEST_F(UpdateRunTest, ACorruptedDownloadIsDeletedAndFailsTheRunBeforeItsInstall)
{
    CPackageInfo unlisted = AddPackage(L"NOSUM.DAT", L"GOLF/", SampleBytes(1000, 10));
    model.packages[0].md5.clear();  // no digest listed: installed as it comes
    CPackageInfo corrupt = AddPackage(L"GCMASTER.DAT", L"GOLF/", SampleBytes(5000, 11));
    model.packages[1].md5 = Md5HexOf("other", 5);
    auto manager = NewManager();
    RunAll(*manager);

    EXPECT_EQ(LastMessage(), kRunFailed);
    // Damaged data, not an unstable network.
    EXPECT_EQ(manager->ErrorText(), LoadFormattedString(3026, L"GCMASTER.DAT"));
    EXPECT_EQ(manager->RunError().GetErrorCode(), 23903);
    EXPECT_NE(manager->RunError().m_strDetail.find(model.packages[1].md5), std::wstring::npos);
    EXPECT_EQ(Describe(status.OfStage(UPDATE_STAGE_INSTALL)), "00040000/0 00040001/0 00040002/0");
    EXPECT_FALSE(FileExists(LocalPath(L"GCMASTER.DAT"))) << "the next run fetches it again";
    EXPECT_FALSE(FileExists(DevicePath(corrupt)));
    EXPECT_TRUE(DeviceFile(unlisted) == SampleBytes(1000, 10));
}

// Two packages of one file name in different device folders, after a large one: each keeps a
// local file of its own, so the second download cannot replace the first before its install.
TEST_F(UpdateRunTest, PackagesSharingAFileNameEachInstallTheirOwnBytes)
{
    AddPackage(L"LARGE.DAT", L"GOLF/", SampleBytes(6 << 20, 20));
    CPackageInfo data = AddPackage(L"X.DB", L"DATA/", SampleBytes(100000, 21));
    CPackageInfo map = AddPackage(L"x.db", L"MAP/", SampleBytes(50000, 22));
    auto manager = NewManager();
    RunAll(*manager);

    EXPECT_EQ(LastMessage(), kRunSucceeded) << manager->ErrorText();
    EXPECT_TRUE(DeviceFile(data) == SampleBytes(100000, 21));
    EXPECT_TRUE(DeviceFile(map) == SampleBytes(50000, 22));
}

// A long name and the 8.3 short name the file system gave it name one file. A package listed by the
// short name must not write through it: the run fails, and the long-named file keeps its bytes.
TEST_F(UpdateRunTest, APackageNamingAnotherFileByItsShortNameFailsTheRunAndKeepsThatFile)
{
    CPackageInfo list = AddPackage(L"COURSELIST.DB", L"GOLF/", SampleBytes(3000, 30));
    CreateDirectoryW((deviceRoot + L"GOLF").c_str(), nullptr);
    WriteFileBytes(DevicePath(list), "an older course list");
    wchar_t shortPath[MAX_PATH] = L"";
    ASSERT_GT(GetShortPathNameW(DevicePath(list).c_str(), shortPath, MAX_PATH), 0u);
    std::wstring shortName = shortPath;
    shortName = shortName.substr(shortName.rfind(L'\\') + 1);
    ASSERT_NE(shortName, L"COURSELIST.DB") << "the file system gave no short name";
    // Served and downloaded under a name of its own: the server's and the download folder's files
    // have short names too.
    AddPackage(L"ALIAS.DB", L"GOLF/", SampleBytes(2000, 31));
    model.packages[1].fileName = shortName;

    auto manager = NewManager();
    RunAll(*manager);

    EXPECT_EQ(LastMessage(), kRunFailed);
    EXPECT_EQ(manager->ErrorText(), LoadFormattedString(IDS_INSTALL_FAILED, shortName.c_str()));
    EXPECT_NE(manager->RunError().m_strDetail.find(L"COURSELIST.DB"), std::wstring::npos)
        << testing::PrintToString(manager->RunError().m_strDetail);
    EXPECT_TRUE(DeviceFile(list) == SampleBytes(3000, 30)) << "the long-named file was written through its short name";
    EXPECT_EQ(status.Count(UPDATE_STAGE_INSTALL, UPDATE_STATE_END), 1u);
}

// Stands in for the HTTP engine: reports every job fetched with the listed digest, but leaves
// other bytes in the local file, as a file changed after its check would be.
class ReportsOneDigestLeavesOtherBytes : public CDataDownload {
public:
    explicit ReportsOneDigestLeavesOtherBytes(std::vector<std::wstring> digests) : m_digests(std::move(digests)) {}
    ~ReportsOneDigestLeavesOtherBytes() override { Stop(); }
    void Start() override { StartThread(); }
    void Stop() override
    {
        CWorkerThread::Stop();
        m_jobs.clear();
    }
    DWORD Run() override
    {
        for (CDownloadJob& job : m_jobs) {
            m_pObserver->OnDownloadStart(job);
            WriteFileBytes(job.localPath, std::string(static_cast<size_t>(job.size), 'z'));
            job.receivedMd5 = m_digests.at(job.packageIndex);
            m_pObserver->OnDownloadComplete(job, 1, 0);
        }
        return 0;
    }

private:
    std::vector<std::wstring> m_digests;
};

// What is checked is what reaches the device: a copy whose bytes are not the release's is removed
// from the device, its local file too, and the run fails with that cause. A software package
// (kind 0) promises no digest and is held to its length only.
TEST_F(UpdateRunTest, ACopyWhoseBytesDifferFromTheDigestIsRemovedAndFailsTheRun)
{
    CPackageInfo software = AddPackage(L"KX505T.BIN", L"SYSTEM/", SampleBytes(2000, 24));
    CPackageInfo package = AddPackage(L"GCMASTER.DAT", L"GOLF/", SampleBytes(3000, 23));
    auto manager = NewManager(RunFormat::RUN_KEEPS_DEVICE, std::make_unique<ReportsOneDigestLeavesOtherBytes>(
                                                               std::vector<std::wstring>{software.md5, package.md5}));
    RunAll(*manager);

    EXPECT_EQ(LastMessage(), kRunFailed);
    EXPECT_EQ(manager->ErrorText(), LoadFormattedString(3027, L"GCMASTER.DAT"));
    const CAppException error = manager->RunError();
    EXPECT_EQ(error.GetErrorCode(), 25000);
    EXPECT_EQ(error.m_strDetail,
              LoadFormattedString(3028, DevicePath(package).c_str(),
                                  Md5HexOf(std::string(3000, 'z').data(), 3000).c_str(), package.md5.c_str()));
    EXPECT_EQ(status.Count(UPDATE_STAGE_INSTALL, UPDATE_STATE_END), 1u);
    EXPECT_TRUE(DeviceFile(software) == std::string(2000, 'z')) << "its length is all it promises";
    EXPECT_FALSE(FileExists(L"\\\\?\\" + DevicePath(package)));
    EXPECT_FALSE(FileExists(LocalPath(L"GCMASTER.DAT"))) << "the next run fetches it again";
}

// A run that began writing to the device is recorded as unfinished, for the device whatever
// software it restarts with, until a run ends well.
TEST_F(UpdateRunTest, ARunThatFailsAfterAnInstallIsRecordedUntilARunEndsWell)
{
    const CTovaloDisk otherSoftware{deviceRoot, L"USBSTOR\\Disk&Ven_KX505T&Prod_GPS124&Rev_1.00"};
    ClearUnfinishedRun(UnfinishedRunKey(device));
    FailAfterTheFirstInstall();
    EXPECT_TRUE(HasUnfinishedRun(device));
    EXPECT_TRUE(HasUnfinishedRun(otherSoftware));
    EXPECT_FALSE(HasUnfinishedRun(CTovaloDisk{deviceRoot, L"USBSTOR\\Disk&Ven_KX707&Prod_GPS124&Rev_1.00"}));

    SucceedWithOnePackage();
    EXPECT_FALSE(HasUnfinishedRun(otherSoftware));
}

// Two units of one model on one port share their USB identity: unit A is cut off between a
// database and its index, then unit B is updated whole. B's good run must not clear A's record,
// or A, plugged back, would pass for up to date with its old index.
TEST_F(UpdateRunTest, AGoodRunOnAnotherUnitOfTheSameIdentityKeepsTheRecord)
{
    FakeDrive& drive = platform.drives[deviceRoot];
    drive.volumeSerial = 0xA0A0A0A0;
    const std::wstring unitA = UnfinishedRunKey(device);
    ClearUnfinishedRun(unitA);
    FailAfterTheFirstInstall();
    ASSERT_TRUE(HasUnfinishedRun(device));

    drive.volumeSerial = 0xB0B0B0B0;  // unit B in A's place
    const std::wstring unitB = UnfinishedRunKey(device);
    EXPECT_NE(unitA, unitB);
    EXPECT_FALSE(HasUnfinishedRun(device)) << "B inherits A's record";
    SucceedWithOnePackage();
    EXPECT_FALSE(HasUnfinishedRun(unitB));
    EXPECT_TRUE(HasUnfinishedRun(unitA)) << "B's good run cleared A's record";

    drive.volumeSerial = 0xA0A0A0A0;  // A plugged back
    EXPECT_TRUE(HasUnfinishedRun(device));
    ClearUnfinishedRun(unitA);
}

// A format gives the volume a new serial: a run that formats and then fails records the unit by its
// new serial, so the formatted device is still known to need every package.
TEST_F(UpdateRunTest, ARunThatFormatsRecordsTheUnitByItsNewVolumeSerial)
{
    FakeDrive& drive = platform.drives[deviceRoot];
    drive.volumeSerial = 0xE0E0E0E0;
    const std::wstring formatted = UnfinishedRunKey(device);
    drive.volumeSerial = 0xD0D0D0D0;
    const std::wstring before = UnfinishedRunKey(device);
    ASSERT_NE(before, formatted);
    ClearUnfinishedRun(before);
    ClearUnfinishedRun(formatted);
    platform.whileFormatToolRuns = [&drive] { drive.volumeSerial = 0xE0E0E0E0; };
    AddPackage(L"GCMASTER.DAT", L"GOLF/", SampleBytes(3000, 31));
    model.packages[0].url = served.FaultUrl(L"status/404", L"GOLF/GCMASTER.DAT");  // fails after the format

    StatusCollector runStatus;
    auto manager = CUpdateManager::Create(downloadFolder, &runStatus, &model, &device, RunFormat::RUN_FORMATS_DEVICE);
    manager->m_packages = model.packages;
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(runStatus.WaitForRunEnd());
    platform.whileFormatToolRuns = nullptr;

    EXPECT_EQ(runStatus.Count(UPDATE_STAGE_FORMAT, UPDATE_STATE_END), 1u);
    EXPECT_EQ(runStatus.Messages().back(), kRunFailed);
    EXPECT_TRUE(HasUnfinishedRun(formatted)) << "the formatted unit is not known by its new serial";
    EXPECT_TRUE(HasUnfinishedRun(device));
    ClearUnfinishedRun(before);
    ClearUnfinishedRun(formatted);
}

TEST_F(UpdateRunTest, ARecordUnderTheIdentityAloneHoldsForEveryUnitUntilAGoodRun)
{
    FakeDrive& drive = platform.drives[deviceRoot];
    drive.volumeSerial = 0xC0C0C0C0;
    const std::wstring unit = UnfinishedRunKey(device);
    const std::wstring identity = unit.substr(0, unit.rfind(L'|'));
    ASSERT_NE(unit, identity);
    ClearUnfinishedRun(unit);
    RecordUnfinishedRun(identity);  // as earlier builds named every record

    EXPECT_TRUE(HasUnfinishedRun(device));
    SucceedWithOnePackage();
    EXPECT_FALSE(HasUnfinishedRun(identity));
    EXPECT_FALSE(HasUnfinishedRun(device));
}

TEST_F(UpdateRunTest, ALockedLocalFileIsDownloadedUnderAnotherNameAndInstalledFromThere)
{
    std::string bytes = SampleBytes(9000, 12);
    CPackageInfo package = AddPackage(L"GCMASTER.DAT", L"GOLF/", bytes);
    CreateDirectoryW(downloadFolder.c_str(), nullptr);
    CHandle held(CreateFileW(LocalPath(L"GCMASTER.DAT").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.IsValid());
    auto manager = NewManager();
    RunAll(*manager);

    EXPECT_EQ(LastMessage(), kRunSucceeded);
    EXPECT_TRUE(ReadFileBytes(LocalPath(L"GCMASTER(1).DAT")) == bytes);
    EXPECT_TRUE(DeviceFile(package) == bytes);
}

TEST_F(UpdateRunTest, APackageURLWithoutASlashNamesTheLocalFileWhole)
{
    std::string bytes = SampleBytes(3000, 13);
    CPackageInfo package = AddPackage(L"GCMASTER.DAT", L"GOLF/", bytes);
    model.packages[0].url = L"GCMASTER.DAT";  // not fetchable: only the local copy can serve
    CreateDirectoryW(downloadFolder.c_str(), nullptr);
    WriteFileBytes(LocalPath(L"GCMASTER.DAT"), bytes);
    auto manager = NewManager();
    RunAll(*manager);

    EXPECT_EQ(LastMessage(), kRunSucceeded);
    EXPECT_TRUE(DeviceFile(package) == bytes);
}

TEST_F(UpdateRunTest, ADevicePathLongerThan260CharactersIsCopied)
{
    std::string bytes = SampleBytes(5000, 14);
    AddPackage(L"GCMASTER.DAT", L"GOLF/", bytes);
    model.packages[0].directory =
        std::wstring(90, L'a') + L"/" + std::wstring(90, L'b') + L"/" + std::wstring(90, L'c') + L"/";
    ASSERT_GT(DevicePath(model.packages[0]).size(), 260u);
    auto manager = NewManager();
    RunAll(*manager);

    EXPECT_EQ(LastMessage(), kRunSucceeded) << manager->ErrorText().size();
    EXPECT_TRUE(DeviceFile(model.packages[0]) == bytes);
}

TEST_F(UpdateRunTest, AnInstallThatCannotCreateItsFolderFailsWithText3020)
{
    CPackageInfo package = AddPackage(L"GCMASTER.DAT", L"GOLF/", SampleBytes(1000, 15));
    WriteFileBytes(deviceRoot + L"GOLF", "a file where the folder belongs");
    auto manager = NewManager();
    RunAll(*manager);

    EXPECT_EQ(LastMessage(), kRunFailed);
    EXPECT_EQ(manager->ErrorText(), LoadFormattedString(3020, L"GCMASTER.DAT"));
    EXPECT_EQ(Describe(status.OfStage(UPDATE_STAGE_INSTALL)), "00040000/0");
}

TEST_F(UpdateRunTest, NothingSelectedAsksWhetherToReinstallEverything)
{
    AddPackage(L"KX505T.BIN", L"SYSTEM/", SampleBytes(1500, 16));
    {
        auto unasked = NewManager();
        EXPECT_FALSE(unasked->Start()) << "nobody to ask: declined";
        int asked = 0;
        auto manager = NewManager();
        manager->m_confirmReinstall = [&] { return ++asked, false; };
        EXPECT_FALSE(manager->Start());
        EXPECT_EQ(asked, 1);
    }
    status.PumpFor(200);
    EXPECT_TRUE(status.Messages().empty());

    auto manager = NewManager();
    manager->m_confirmReinstall = [] { return true; };
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(status.WaitForRunEnd());
    EXPECT_EQ(LastMessage(), kRunSucceeded);
    EXPECT_EQ(status.Count(UPDATE_STAGE_INSTALL, UPDATE_STATE_END), 1u);
}

TEST_F(UpdateRunTest, AnEmptyModelReinstalledEndsAtOnce)
{
    auto manager = NewManager();
    manager->m_confirmReinstall = [] { return true; };
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(status.WaitForRunEnd());
    EXPECT_EQ(Describe(status.Messages()), "FFFF0000/0 FFFF0002/0");
}

}  // namespace

namespace {

TEST_F(UpdateRunTest, AFailedFormatEndsTheRunWithText22000AndInstallsNothing)
{
    struct Case {
        const char* what;
        std::function<void()> formatTool;
    };
    const Case cases[] = {
        {"a standard exception", [] { throw std::runtime_error("format tool broke"); }},
        {"a system error", [] { throw CSystemException(ERROR_WRITE_PROTECT); }},
        {"an error of the run's own kind", [] { throw CAppException(25000); }},
    };
    AddPackage(L"GCMASTER.DAT", L"GOLF/", SampleBytes(3000, 18));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform.whileFormatToolRuns = c.formatTool;
        StatusCollector runStatus;
        auto manager =
            CUpdateManager::Create(downloadFolder, &runStatus, &model, &device, RunFormat::RUN_FORMATS_DEVICE);
        manager->m_packages = model.packages;
        ASSERT_TRUE(manager->Start());
        ASSERT_TRUE(runStatus.WaitForRunEnd());

        EXPECT_EQ(runStatus.Messages().back(), kRunFailed);
        EXPECT_EQ(runStatus.Count(UPDATE_STAGE_FORMAT, UPDATE_STATE_END), 0u);
        EXPECT_TRUE(runStatus.OfStage(UPDATE_STAGE_INSTALL).empty()) << Describe(runStatus.Messages());
        EXPECT_EQ(manager->ErrorText(), LoadResourceString(22000));
    }
}

TEST_F(UpdateRunTest, AFailedDeviceCopyFailsWithText3020AndWritesNothing)
{
    std::string bytes = SampleBytes(3 * kMiB, 19);
    CPackageInfo package = AddPackage(L"GCMASTER.DAT", L"GOLF/", bytes);
    // Another program holds the device file without sharing: the copy cannot replace it.
    CreateDirectoryW((deviceRoot + L"GOLF").c_str(), nullptr);
    CHandle held(CreateFileW(DevicePath(package).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(held.IsValid());
    auto manager = NewManager();
    RunAll(*manager);
    held.Close();

    EXPECT_EQ(LastMessage(), kRunFailed);
    EXPECT_EQ(status.Count(UPDATE_STAGE_INSTALL, UPDATE_STATE_END), 0u);
    EXPECT_EQ(manager->ErrorText(), LoadFormattedString(3020, L"GCMASTER.DAT"));
    EXPECT_EQ(ReadFileBytes(DevicePath(package)), "") << "nothing of the new file is left on the device";
}

// Stands in for the HTTP engine: reports the one job fetched into the given local file.
class ReportsTheJobFetchedInto : public CDataDownload {
public:
    explicit ReportsTheJobFetchedInto(std::wstring localPath) : m_localPath(std::move(localPath)) {}
    ~ReportsTheJobFetchedInto() override { Stop(); }
    void Start() override { StartThread(); }
    void Stop() override
    {
        CWorkerThread::Stop();
        m_jobs.clear();
    }
    DWORD Run() override
    {
        CDownloadJob& job = m_jobs.at(0);
        m_pObserver->OnDownloadStart(job);
        job.localPath = m_localPath;
        m_pObserver->OnDownloadComplete(job, 1, 0);
        return 0;
    }

private:
    std::wstring m_localPath;
};

// A copy that fails after it has written part of the file: the source is a kernel attribute file,
// which claims 4096 bytes and ends after a few, so the read fails half-way through the copy.
TEST_F(UpdateRunTest, ACopyThatFailsHalfWayLeavesNoPartOfItsFile)
{
    const std::wstring shortSource = L"Z:\\sys\\devices\\system\\cpu\\online";
    std::string readable = ReadFileBytes(shortSource);
    ASSERT_TRUE(FileExists(shortSource));
    ASSERT_GT(readable.size(), 0u);
    CPackageInfo package = AddPackage(L"KX505T.BIN", L"SYSTEM/", "");
    model.packages[0].size = 4096;
    ASSERT_LT(readable.size(), 4096u) << "the source reads whole: no failure half-way";
    auto manager = NewManager(RunFormat::RUN_KEEPS_DEVICE, std::make_unique<ReportsTheJobFetchedInto>(shortSource));
    RunAll(*manager);

    EXPECT_EQ(LastMessage(), kRunFailed);
    EXPECT_EQ(status.Count(UPDATE_STAGE_INSTALL, UPDATE_STATE_END), 0u);
    EXPECT_EQ(manager->ErrorText(), LoadFormattedString(3020, L"KX505T.BIN"));
    EXPECT_FALSE(FileExists(L"\\\\?\\" + DevicePath(package))) << "a part of the copy is left on the device";
}

TEST_F(UpdateRunTest, ASoftwarePackageIsHeldToItsLengthNotToTheListedDigest)
{
    std::string software = SampleBytes(4000, 20);
    CPackageInfo fetched = AddPackage(L"KX505T.BIN", L"SYSTEM/", software);
    model.packages[0].md5 = std::wstring(32, L'0');
    // A complete local copy of a software package is reused on its length alone.
    std::string reusedBytes = SampleBytes(2500, 21);
    CPackageInfo reused = AddPackage(L"KX505T.SUB", L"SYSTEM/", reusedBytes);
    model.packages[1].md5 = std::wstring(32, L'f');
    model.packages[1].url = UpdateServerUrl() + L"/fault/status/404/KX505T.SUB";
    CreateDirectoryW(downloadFolder.c_str(), nullptr);
    WriteFileBytes(LocalPath(L"KX505T.SUB"), reusedBytes);
    auto manager = NewManager();
    RunAll(*manager);

    EXPECT_EQ(LastMessage(), kRunSucceeded) << testing::PrintToString(manager->ErrorText());
    EXPECT_TRUE(DeviceFile(fetched) == software);
    EXPECT_TRUE(DeviceFile(reused) == reusedBytes);
}

// A download that broke off is continued by the next run: the kept part counts as done once, and
// the device gets the whole file.
TEST_F(UpdateRunTest, TheNextRunContinuesAnInterruptedDownload)
{
    const std::string bytes = SampleBytes(3 * kMiB + 7, 30);
    CPackageInfo package = AddPackage(L"GC_JP_01.DAT", L"GOLF/", bytes);
    InterruptAfter(0, kMiB + kMiB / 2);
    auto manager = NewManager();
    RunAll(*manager);
    ASSERT_EQ(LastMessage(), kRunFailed);
    const ULONGLONG kept = GetFileLength(LocalPath(L"GC_JP_01.DAT"));
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, bytes.size());
    SetDownloadDriveFree(bytes.size() - kept);  // room for the rest is enough

    RunAll(*manager);
    EXPECT_EQ(LastMessage(), kRunSucceeded) << manager->ErrorText();
    EXPECT_EQ(manager->ResumedAt(0), kept);
    EXPECT_EQ(manager->ResumedPackages().size(), 1u);
    EXPECT_EQ(status.Counters().runDone, status.Counters().runTotal) << "the kept part is counted once";
    EXPECT_TRUE(DeviceFile(package) == bytes);
    EXPECT_FALSE(FileExists(CDownloadRecords(downloadFolder).RecordPath(LocalPath(L"GC_JP_01.DAT"))));
}

// The whole file's digest still decides: a kept part that changed on disk behind its record makes
// the continued file fail it, and the same run fetches the file whole, from the start.
TEST_F(UpdateRunTest, AContinuedFileThatFailsTheDigestIsFetchedWholeInTheSameRun)
{
    const std::string bytes = SampleBytes(2 * kMiB + 3, 31);
    CPackageInfo package = AddPackage(L"GC_JP_01.MAP", L"GOLF/", bytes);
    InterruptAfter(0, kMiB + 100);
    const std::wstring local = LocalPath(L"GC_JP_01.MAP");
    auto manager = NewManager();
    RunAll(*manager);
    ASSERT_EQ(LastMessage(), kRunFailed);
    ASSERT_TRUE(FileExists(CDownloadRecords(downloadFolder).RecordPath(local)));
    const ULONGLONG kept = GetFileLength(local);
    WriteFileBytes(local, std::string(static_cast<size_t>(kept), 'x'));

    RunAll(*manager);
    EXPECT_EQ(LastMessage(), kRunSucceeded) << manager->ErrorText();
    EXPECT_EQ(manager->ResumedAt(0), 0u) << "fetched whole in the end";
    EXPECT_EQ(manager->PackageSourceOf(0), PackageSource::PACKAGE_SOURCE_FETCHED);
    EXPECT_EQ(manager->BytesReceived(), bytes.size() - kept + bytes.size()) << "the rest, then the whole file";
    EXPECT_EQ(status.Counters().runDone, status.Counters().runTotal) << "the bar never counts a byte twice";
    EXPECT_TRUE(DeviceFile(package) == bytes);
    EXPECT_FALSE(FileExists(CDownloadRecords(downloadFolder).RecordPath(local)));
}

// Two packages of one file name have numbered local files, each with a record of its own.
TEST_F(UpdateRunTest, PackagesSharingAFileNameContinueTheirOwnDownloads)
{
    CPackageInfo data = AddPackage(L"X.DB", L"DATA/", SampleBytes(kMiB + 500, 32));
    CPackageInfo map = AddPackage(L"X.DB", L"MAP/", SampleBytes(2 * kMiB + 500, 33));
    InterruptAfter(1, kMiB + 200);
    auto manager = NewManager();
    RunAll(*manager);
    ASSERT_EQ(LastMessage(), kRunFailed);
    ASSERT_FALSE(FileExists(CDownloadRecords(downloadFolder).RecordPath(LocalPath(L"X.DB"))));
    ASSERT_TRUE(FileExists(CDownloadRecords(downloadFolder).RecordPath(LocalPath(L"X(1).DB"))));
    const ULONGLONG kept = GetFileLength(LocalPath(L"X(1).DB"));

    RunAll(*manager);
    EXPECT_EQ(LastMessage(), kRunSucceeded) << manager->ErrorText();
    EXPECT_EQ(manager->ResumedAt(0), 0u);
    EXPECT_EQ(manager->ResumedAt(1), kept);
    EXPECT_TRUE(DeviceFile(data) == SampleBytes(kMiB + 500, 32));
    EXPECT_TRUE(DeviceFile(map) == SampleBytes(2 * kMiB + 500, 33));
}

// A package named like another's download record in the old place (X.DB.resume beside X.DB) is a
// package like any other: the records live in a folder of their own, and a device is updated
// correctly by the run that continues the interrupted X.DB and by the run after it.
TEST_F(UpdateRunTest, APackageNamedLikeAnothersDownloadRecordIsAPackageLikeAnyOther)
{
    const std::string map = SampleBytes(2 * kMiB + 500, 40);
    const std::string data = SampleBytes(3000, 41);
    AddPackage(L"X.DB", L"MAP/", map);
    AddPackage(L"X.DB.resume", L"DATA/", data);
    model.packages[1].kind = 0;  // software: held to its length alone
    InterruptAfter(0, kMiB + 200);
    auto manager = NewManager();
    RunAll(*manager);
    ASSERT_EQ(LastMessage(), kRunFailed);
    const ULONGLONG kept = GetFileLength(LocalPath(L"X.DB"));
    ASSERT_GT(kept, 0u);
    ASSERT_FALSE(FileExists(LocalPath(L"X.DB.resume"))) << "the record is not written where a package goes";
    ASSERT_TRUE(FileExists(CDownloadRecords(downloadFolder).RecordPath(LocalPath(L"X.DB"))));

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        RunAll(*manager);
        EXPECT_EQ(LastMessage(), kRunSucceeded) << manager->ErrorText();
        EXPECT_EQ(manager->ResumedAt(0), run == 1 ? kept : 0u);
        EXPECT_TRUE(DeviceFile(model.packages[0]) == map);
        EXPECT_TRUE(DeviceFile(model.packages[1]) == data);
        EXPECT_TRUE(ReadFileBytes(LocalPath(L"X.DB.resume")) == data);
    }
}

// Stands in for the HTTP engine: every job completes at once with a local file of these bytes (a
// file that something else wrote over, when they are not the package's).
class CompletesWithBytes : public CDataDownload {
public:
    explicit CompletesWithBytes(std::string bytes) : m_bytes(std::move(bytes)) {}
    ~CompletesWithBytes() override { Stop(); }
    void Start() override { StartThread(); }
    void Stop() override
    {
        CWorkerThread::Stop();
        m_jobs.clear();
    }
    DWORD Run() override
    {
        for (CDownloadJob& job : m_jobs) {
            m_pObserver->OnDownloadStart(job);
            WriteFileBytes(job.localPath, m_bytes);
            job.receivedMd5 = Md5HexOf(m_bytes.data(), m_bytes.size());
            localPaths.push_back(job.localPath);
            m_pObserver->OnDownloadComplete(job, 1, 0);
        }
        return 0;
    }
    std::vector<std::wstring> localPaths;  // read once the run has ended

private:
    std::string m_bytes;
};

// A package's local file never lies in the records folder: one named into it (letter case and a
// trailing dot aside) is downloaded beside it.
TEST_F(UpdateRunTest, APackageNamedIntoTheRecordsFolderIsDownloadedBesideIt)
{
    const std::string bytes = SampleBytes(5000, 42);
    CPackageInfo package = AddPackage(L"A.DB", L"GOLF/", bytes);
    model.packages[0].url = L"http://127.0.0.1:1/GOLF/downloadrecords.\\A.DB";
    auto download = std::make_unique<CompletesWithBytes>(bytes);
    CompletesWithBytes& engine = *download;
    auto manager = NewManager(RunFormat::RUN_KEEPS_DEVICE, std::move(download));
    RunAll(*manager);
    EXPECT_EQ(LastMessage(), kRunSucceeded) << manager->ErrorText();
    EXPECT_TRUE(DeviceFile(package) == bytes);
    ASSERT_EQ(engine.localPaths.size(), 1u);
    EXPECT_FALSE(CDownloadRecords(downloadFolder).IsInRecordsFolder(engine.localPaths[0])) << engine.localPaths[0];
    EXPECT_EQ(ParentFolderOf(engine.localPaths[0]) + L"\\", downloadFolder);
}

// A software package (no digest listed) is held to its length before it goes onto the device.
TEST_F(UpdateRunTest, ASoftwarePackageOfTheWrongLengthNeverReachesTheDevice)
{
    CPackageInfo package = AddPackage(L"TOVALO.BIN", L"SYSTEM/", SampleBytes(4096, 43));
    ASSERT_EQ(package.kind, 0);
    auto manager = NewManager(RunFormat::RUN_KEEPS_DEVICE,
                              std::make_unique<CompletesWithBytes>("Tovalo download record 1\\nurl http://x\\n"));
    RunAll(*manager);
    EXPECT_EQ(LastMessage(), kRunFailed);
    EXPECT_EQ(manager->ErrorText(), LoadFormattedString(3026, L"TOVALO.BIN"));
    EXPECT_NE(manager->RunError().m_strDetail.find(L"4096"), std::wstring::npos) << manager->RunError().m_strDetail;
    EXPECT_FALSE(FileExists(DevicePath(package)));
    EXPECT_FALSE(FileExists(LocalPath(L"TOVALO.BIN"))) << "fetched again by the next run";
}

}  // namespace
