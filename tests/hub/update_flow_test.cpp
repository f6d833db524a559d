// TovaloHub's update flow without a window: a view that records what it is told to show and answers
// the check as a script says, runs that are made but never started (their status messages are
// sent by the test), simulated Tovalos on the fake device platform, and the model information from
// the local update server.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/string_ids.h"
#include "device/update_target.h"
#include "engine/unfinished_run.h"
#include "engine/update_manager.h"
#include "engine/update_status.h"
#include "hub/update_flow.h"
#include "tests/support/fake_device_platform.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"
#include "tools/window_helpers/hub_process.h"

namespace {

using namespace testing_support;
using namespace window_helpers;

// What the check finds due, out of the model's packages.
enum class Due { Everything, Software, Database, Nothing, Closed };

// The update page as the flow has told it to look.
class RecordingView : public IUpdateFlowView {
public:
    void ShowDevices(const std::vector<std::wstring>& names, int selected) override
    {
        devices = names;
        this->selected = selected;
    }
    void ShowLook(const UpdateFlowLook& look) override
    {
        looks.push_back(look.message);
        message = look.message;
        connected = look.connected;
        startEnabled = look.startEnabled;
        if (look.marks)
            marks = *look.marks;
        if (!look.connected)
            model = software = database = L"";
    }
    void ShowModelName(const std::wstring& name) override { model = name; }
    void ShowVersions(const std::wstring& softwareText, const std::wstring& databaseText) override
    {
        software = softwareText;
        database = databaseText;
    }
    void ShowRunButton(RunButton button) override { stopShown = button == RunButton::Stop; }
    void EnableRunButton(RunButton button, bool enabled) override
    {
        (button == RunButton::Stop ? stopEnabled : startEnabled) = enabled;
    }
    void ShowProgressArea(bool shown) override { progressShown = shown; }
    void RestartBar(ProgressRow row) override { bars[static_cast<size_t>(row)] = 0; }
    void ShowBar(ProgressRow row, int percent) override { bars[static_cast<size_t>(row)] = percent; }
    void ShowProgressText(ProgressRow row, const std::wstring& text) override
    {
        texts[static_cast<size_t>(row)] = text;
    }
    void StartClock() override { clock = true; }
    void StopClock() override { clock = false; }
    bool RunCheck(const CModelInformation& modelInfo, const CTovaloDisk& device,
                  std::vector<CPackageInfo>& packages) override
    {
        checkedRoots.push_back(device.GetRootPath());
        if (duringCheck)
            duringCheck();
        if (due == Due::Closed)
            return false;
        for (const CPackageInfo& package : modelInfo.packages) {
            const bool isSoftware = package.kind == 0;
            if (due == Due::Everything || (due == Due::Software && isSoftware) || (due == Due::Database && !isSoftware))
                packages.push_back(package);
        }
        return true;
    }
    bool AskToReinstall() override { return false; }
    bool AskToEraseUnsaved(const std::wstring& text) override
    {
        boxes.push_back(L"question: " + text);
        CountModal();
        return eraseUnsaved;
    }
    bool AskToRestoreFiles(const std::wstring& question) override
    {
        questions.push_back(question);
        return restoreAnswer;
    }
    void ShowError(const CException& error) override
    {
        boxes.push_back(L"error: " + error.ErrorMessage());
        CountModal();
    }
    void ShowMessage(const std::wstring& text, UINT) override
    {
        boxes.push_back(text);
        CountModal();
    }
    void ShowUpdateComplete() override
    {
        ++completeDialogs;
        CountModal();
    }
    // A box or dialog over a stop button that no longer stops anything.
    void CountModal() { modalsOverStop += stopShown ? 1 : 0; }
    void ShowRestartLook() override {}

    Due due = Due::Everything;
    bool restoreAnswer = false;
    std::vector<std::wstring> questions;
    std::function<void()> duringCheck;  // what happens while the check is open

    std::vector<std::wstring> devices;
    int selected = -2;
    std::vector<UINT> looks;  // every look's message, in order
    UINT message = 0;
    bool connected = false;
    bool startEnabled = false;
    UpdateMarks marks;
    std::wstring model, software, database;
    bool stopShown = false;
    bool stopEnabled = false;
    bool progressShown = false;
    int bars[3] = {-1, -1, -1};
    std::wstring texts[3];
    bool clock = false;
    std::vector<std::wstring> checkedRoots;
    std::vector<std::wstring> boxes;
    bool eraseUnsaved = false;  // the answer to the question about unsaved items
    int completeDialogs = 0;
    int modalsOverStop = 0;
};

// Runs that are made for real but never started: the test sends their status messages.
class HeldRuns : public IUpdateRuns {
public:
    IUpdateStatusSink* StatusSink() override { return nullptr; }
    std::unique_ptr<CUpdateManager> CreateRun(const CModelInformation& model, CTovaloDisk& device, RunFormat format,
                                              IUpdateStatusSink* sink) override
    {
        made.push_back({device.GetRootPath(), format == RunFormat::RUN_FORMATS_DEVICE});
        return CUpdateManager::Create(L"C:\\unused\\", sink, &model, &device, format);
    }
    BOOL StartRun(CUpdateManager& run) override
    {
        packageCounts.push_back(run.m_packages.size());
        return TRUE;
    }

    struct Made {
        std::wstring root;
        bool formatFirst;
    };
    std::vector<Made> made;
    std::vector<size_t> packageCounts;
};

class UpdateFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PointServerSettingsAtUpdateServer()) << "the update server is not running";
        for (const wchar_t* drive : {L"J:", L"W:"})
            ASSERT_TRUE(SetDriveIdentity(drive, kIdentity));
        // The run history goes to a folder of the test's own.
        m_hadUserData = GetEnvironmentVariableW(L"LOCALAPPDATA", m_savedUserData, MAX_PATH) != 0;
        SetEnvironmentVariableW(L"LOCALAPPDATA", m_userData.Path().c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableW(L"LOCALAPPDATA", m_hadUserData ? m_savedUserData : nullptr);
        for (const wchar_t* drive : {L"J:", L"W:"})
            SetDriveIdentity(drive, L"");
        ClearServerSettings();
    }

    void Plug(const wchar_t* root, DWORD serial) { m_drives.AddDrive(root).volumeSerial = serial; }
    void Unplug(const wchar_t* root)
    {
        std::erase(m_drives.roots, root);
        m_drives.drives.erase(root);
    }
    // A status message of the running update, as the window hands it on.
    void Status(WORD stage, WORD state, LPARAM lParam)
    {
        m_flow.OnUpdateStatus(MakeUpdateStatus(stage, state), lParam, UpdateStatusCounters{});
    }

    static constexpr wchar_t kIdentity[] =
        L"\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0009&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

    FakeDevicePlatform m_drives;
    TempFolder m_userData{L"tovalo flow user data "};
    bool m_hadUserData = false;
    wchar_t m_savedUserData[MAX_PATH] = L"";
    RecordingView m_view;
    HeldRuns m_runs;
    CUpdateFlow m_flow{m_view, m_runs};
};

// What the scan of the drives and the check of the selected Tovalo give the page.
TEST_F(UpdateFlowTest, TheScanAndTheCheckGiveThePageItsState)
{
    struct Case {
        const char* name;
        bool tovalo;
        Due due;
        UINT message;
        bool connected;
        bool start;
        UpdateMarks marks;
    };
    const Case cases[] = {
        {"no device", false, Due::Everything, IDS_CONNECT_DEVICE, false, false, {false, false}},
        {"software and database due", true, Due::Everything, IDS_BOTH_UPDATES, true, true, {true, true}},
        {"software due", true, Due::Software, IDS_SOFTWARE_UPDATE, true, true, {true, false}},
        {"database due", true, Due::Database, IDS_DATABASE_UPDATE, true, true, {false, true}},
        {"up to date", true, Due::Nothing, IDS_UP_TO_DATE, true, false, {false, false}},
        // The marks of the earlier state stay.
        {"check closed", true, Due::Closed, IDS_ERROR_DISCONNECT, true, true, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingView view;
        view.marks = {true, true};
        view.due = c.due;
        CUpdateFlow flow(view, m_runs);
        Unplug(L"J:\\");
        if (c.tovalo)
            Plug(L"J:\\", 0x1111);
        flow.RefreshDeviceList();

        EXPECT_EQ(view.message, c.message);
        EXPECT_EQ(view.connected, c.connected);
        EXPECT_EQ(view.startEnabled, c.start);
        EXPECT_EQ(view.marks, c.marks);
        EXPECT_TRUE(view.boxes.empty());
        EXPECT_EQ(view.devices, c.tovalo ? std::vector<std::wstring>{L"KX505 Turbo(J:)"} : std::vector<std::wstring>{});
        EXPECT_EQ(view.selected, c.tovalo ? 0 : -1);
        EXPECT_EQ(view.checkedRoots.size(), c.tovalo ? 1u : 0u);
        EXPECT_EQ(view.model, c.tovalo ? L"KX505 Turbo" : L"");
        EXPECT_EQ(view.software.empty(), !c.tovalo);
        EXPECT_EQ(flow.ModelInformation() != nullptr, c.tovalo);
        EXPECT_FALSE(view.progressShown);
    }
}

// A run from its start to its end (good, failed or stopped): the looks on the way, the boxes and
// dialogs, and what the end leaves for the next run on the same unit.
TEST_F(UpdateFlowTest, ARunShowsItsProgressAndItsEndDecidesTheNextRun)
{
    struct Case {
        const char* name;
        std::function<void()> end;
        std::vector<UINT> looks;  // from the start on
        size_t boxes;
        int completeDialogs;
        bool nextFormatsFirst;
    };
    const Case cases[] = {
        {"ends well",
         [this] { Status(UPDATE_STAGE_RUN, UPDATE_STATE_END, UPDATE_RESULT_OK); },
         {IDS_UPDATING, IDS_UP_TO_DATE, IDS_BOTH_UPDATES},
         0,
         1,
         false},
        // A held run never reaches the device: its failure formats nothing (the runs that do are
        // below, in AFailedRunFormatsTheDeviceNextOnlyOnceItHadWrittenToIt).
        {"fails",
         [this] { Status(UPDATE_STAGE_RUN, UPDATE_STATE_END, UPDATE_RESULT_FAILED); },
         {IDS_UPDATING, IDS_ERROR_DISCONNECT, IDS_BOTH_UPDATES},
         1,
         0,
         false},
        {"is stopped",
         [this] { m_flow.StopUpdate(); },
         {IDS_UPDATING, IDS_ERROR_DISCONNECT, IDS_BOTH_UPDATES},
         0,
         0,
         false},
    };
    Plug(L"J:\\", 0x2222);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_flow.RefreshDeviceList();
        ASSERT_EQ(m_view.message, IDS_BOTH_UPDATES);
        m_view.looks.clear();
        m_runs.made.clear();

        m_flow.StartUpdate();
        ASSERT_TRUE(m_flow.Running());
        ASSERT_EQ(m_runs.made.size(), 1u);
        EXPECT_EQ(m_runs.made[0].root, L"J:\\");
        EXPECT_TRUE(m_view.progressShown);
        EXPECT_TRUE(m_view.stopShown);
        EXPECT_TRUE(m_view.clock);

        Status(UPDATE_STAGE_DOWNLOAD, UPDATE_STATE_BEGIN, 1);
        EXPECT_EQ(m_view.bars[0], 0);
        EXPECT_EQ(m_view.texts[0], L"02 / " + std::wstring(m_runs.packageCounts.back() < 10 ? L"0" : L"") +
                                       std::to_wstring(m_runs.packageCounts.back()));
        Status(UPDATE_STAGE_DOWNLOAD, UPDATE_STATE_END, 1);
        EXPECT_EQ(m_view.bars[0], 100);
        // The format locks stop until it has ended.
        Status(UPDATE_STAGE_FORMAT, UPDATE_STATE_BEGIN, -1);
        EXPECT_FALSE(m_view.stopEnabled);
        Status(UPDATE_STAGE_FORMAT, UPDATE_STATE_END, -1);
        EXPECT_TRUE(m_view.stopEnabled);
        Status(UPDATE_STAGE_RUN, UPDATE_STATE_BEGIN, 0);
        EXPECT_EQ(m_view.bars[2], 0);

        const size_t boxesBefore = m_view.boxes.size();
        const int dialogsBefore = m_view.completeDialogs;
        c.end();
        EXPECT_FALSE(m_flow.Running());
        EXPECT_EQ(m_view.looks, c.looks);
        EXPECT_EQ(m_view.boxes.size() - boxesBefore, c.boxes);
        EXPECT_EQ(m_view.completeDialogs - dialogsBefore, c.completeDialogs);
        EXPECT_EQ(m_view.modalsOverStop, 0);
        EXPECT_FALSE(m_view.progressShown);
        EXPECT_FALSE(m_view.stopShown);
        EXPECT_FALSE(m_view.clock);
        EXPECT_TRUE(m_view.startEnabled);

        // A message after the end changes nothing.
        const std::vector<UINT> looks = m_view.looks;
        Status(UPDATE_STAGE_RUN, UPDATE_STATE_END, UPDATE_RESULT_OK);
        EXPECT_EQ(m_view.looks, looks);

        // The next run on the unit formats it first only after a failed one; a good run forgets
        // the failure.
        m_flow.StartUpdate();
        ASSERT_EQ(m_runs.made.size(), 2u);
        EXPECT_EQ(m_runs.made[1].formatFirst, c.nextFormatsFirst);
        Status(UPDATE_STAGE_RUN, UPDATE_STATE_END, UPDATE_RESULT_OK);
        EXPECT_FALSE(m_flow.Running());
    }
}

// Another device selected while a run goes on is checked only once the run has ended, and the next
// run goes to it; a failure on the first device never formats the second.
TEST_F(UpdateFlowTest, ASelectionDuringARunIsCheckedWhenItEnds)
{
    Plug(L"J:\\", 0x3333);
    Plug(L"W:\\", 0x4444);
    m_flow.RefreshDeviceList();
    ASSERT_EQ(m_view.devices.size(), 2u);
    ASSERT_EQ(m_view.checkedRoots, std::vector<std::wstring>{L"J:\\"});

    m_flow.StartUpdate();
    ASSERT_TRUE(m_flow.Running());
    const CModelInformation* model = m_flow.ModelInformation();
    m_flow.OnDeviceSelected(1);
    m_flow.OnDrivesChanged();  // no rescan while the run goes on
    EXPECT_EQ(m_view.checkedRoots.size(), 1u);
    EXPECT_EQ(m_flow.ModelInformation(), model);
    EXPECT_EQ(m_view.message, IDS_UPDATING);

    Status(UPDATE_STAGE_RUN, UPDATE_STATE_END, UPDATE_RESULT_FAILED);
    EXPECT_EQ(m_view.selected, 1);
    EXPECT_EQ(m_view.checkedRoots, (std::vector<std::wstring>{L"J:\\", L"W:\\"}));
    EXPECT_EQ(m_view.message, IDS_BOTH_UPDATES);

    m_flow.StartUpdate();
    ASSERT_EQ(m_runs.made.size(), 2u);
    EXPECT_EQ(m_runs.made[1].root, L"W:\\");
    EXPECT_FALSE(m_runs.made[1].formatFirst);
    m_flow.StopUpdate();
}

// A drive change while the check is open waits until it has closed (the check reads the devices).
TEST_F(UpdateFlowTest, ADriveChangeDuringTheCheckRescansAfterIt)
{
    Plug(L"J:\\", 0x5555);
    m_view.duringCheck = [this] {
        m_view.duringCheck = nullptr;
        Unplug(L"J:\\");
        m_flow.OnDrivesChanged();
        EXPECT_EQ(m_view.devices.size(), 1u) << "rescanned while the check read the device";
    };
    m_flow.RefreshDeviceList();
    EXPECT_TRUE(m_view.devices.empty());
    EXPECT_EQ(m_view.message, IDS_CONNECT_DEVICE);
    EXPECT_FALSE(m_view.startEnabled);
    EXPECT_EQ(m_flow.ModelInformation(), nullptr);
}

// Start without a device says so; the window's end stops a run and starts nothing after.
TEST_F(UpdateFlowTest, StartWithoutADeviceAndTheWindowsEnd)
{
    m_flow.RefreshDeviceList();
    m_flow.StartUpdate();
    EXPECT_FALSE(m_flow.Running());
    EXPECT_EQ(m_view.boxes, std::vector<std::wstring>{StringTableText(IDS_NO_DEVICE_CONNECTED)});
    EXPECT_TRUE(m_runs.made.empty());

    Plug(L"J:\\", 0x6666);
    m_flow.RefreshDeviceList();
    m_flow.StartUpdate();
    ASSERT_TRUE(m_flow.Running());
    m_flow.OnWindowGoing();
    EXPECT_FALSE(m_flow.Running());
    EXPECT_EQ(m_flow.ModelInformation(), nullptr);
    const size_t checks = m_view.checkedRoots.size();
    m_flow.RefreshDeviceList();
    m_flow.OnDeviceSelected(0);
    m_flow.StartUpdate();
    EXPECT_EQ(m_view.checkedRoots.size(), checks);
    EXPECT_EQ(m_runs.made.size(), 1u);
}

// Runs of which the first really runs (downloads and installs from the update server): its status
// is kept, and handed to the flow on the test's thread once the run has ended, as the window's
// messages would be. Later runs are only made, like HeldRuns'.
class LiveRuns : public IUpdateRuns, public IUpdateStatusSink {
public:
    explicit LiveRuns(const std::wstring& downloadFolder) : m_downloadFolder(downloadFolder) {}
    IUpdateStatusSink* StatusSink() override { return this; }
    std::unique_ptr<CUpdateManager> CreateRun(const CModelInformation& model, CTovaloDisk& device, RunFormat format,
                                              IUpdateStatusSink* sink) override
    {
        formatFirst.push_back(format == RunFormat::RUN_FORMATS_DEVICE);
        return CUpdateManager::Create(m_downloadFolder, sink, &model, &device, format);
    }
    BOOL StartRun(CUpdateManager& run) override { return formatFirst.size() == 1 ? run.Start() : TRUE; }
    void OnUpdateStatus(const UpdateStatusEvent& event) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(event);
        if (event.stage == UPDATE_STAGE_RUN && event.state == UPDATE_STATE_END)
            SetEvent(m_ended.Get());
    }
    // Waits for the live run's end, then hands the flow every status it reported.
    bool DeliverRun(CUpdateFlow& flow)
    {
        if (WaitForSingleObject(m_ended.Get(), 60000) != WAIT_OBJECT_0)
            return false;
        std::vector<UpdateStatusEvent> events;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            events.swap(m_events);
        }
        for (const UpdateStatusEvent& event : events)
            flow.OnUpdateStatus(MakeUpdateStatus(event.stage, event.state), event.lParam, event.counters);
        return true;
    }

    std::vector<bool> formatFirst;  // of every run made, in order

private:
    std::wstring m_downloadFolder;
    std::mutex m_lock;
    std::vector<UpdateStatusEvent> m_events;
    CHandle m_ended{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// Only a run that failed once it had begun writing to the device formats it next time: one whose
// download failed (a 404) never touched the device, and the next run is an ordinary one. The Tovalo
// on J: is known to the fake platform only, so the run's first write to it (its first package) is
// where that run fails.
TEST_F(UpdateFlowTest, AFailedRunFormatsTheDeviceNextOnlyOnceItHadWrittenToIt)
{
    ASSERT_EQ(GetFileAttributesW(L"J:\\"), INVALID_FILE_ATTRIBUTES) << "J: exists in the test prefix";
    constexpr wchar_t kServedIdentity[] =
        L"\\??\\USBSTOR#Disk&Ven_KX606&Prod_GPS_100&Rev_1.00#0012&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    ASSERT_TRUE(SetDriveIdentity(L"J:", kServedIdentity));
    TempFolder downloads{L"tovalo flow downloads "};
    // The download folder's drive has room; it is no Tovalo.
    m_drives.AddDrive(downloads.Path().substr(0, 3), {DRIVE_FIXED, true, 1ULL << 40, 1ULL << 40, 1ULL << 40});
    struct Case {
        const char* name;
        const char* route;  // where the release's packages are fetched from
        bool written;
        bool nextFormatsFirst;
    };
    const Case cases[] = {
        {"the download fails (404)", "/fault/status/404", false, false},
        {"the first write to the device fails", "/fault/slow/4096/1", true, true},
    };
    DWORD serial = 0x7070;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PublishModelInformation("KX606", "FLOW", FaultDatabaseRelease({"FIRST.DAT"}, 4096, c.route)));
        Unplug(L"J:\\");
        Plug(L"J:\\", ++serial);
        RecordingView view;
        LiveRuns runs(downloads.Path() + L"\\" + std::to_wstring(serial) + L"\\");
        CUpdateFlow flow(view, runs);
        flow.RefreshDeviceList();
        ASSERT_EQ(view.message, IDS_DATABASE_UPDATE);
        const std::wstring unitKey = UnfinishedRunKey(CTovaloDisk(L"J:\\", kServedIdentity));
        ClearUnfinishedRun(unitKey);

        flow.StartUpdate();
        ASSERT_TRUE(flow.Running());
        ASSERT_TRUE(runs.DeliverRun(flow)) << "the run did not end";
        EXPECT_FALSE(flow.Running());
        ASSERT_EQ(view.boxes.size(), 1u) << "the run's error";
        EXPECT_NE(view.boxes[0].find(L"FIRST.DAT"), std::wstring::npos) << testing::PrintToString(view.boxes[0]);
        EXPECT_EQ(HasUnfinishedRun(unitKey), c.written);

        flow.StartUpdate();
        ASSERT_EQ(runs.formatFirst, (std::vector<bool>{false, c.nextFormatsFirst}));
        flow.OnUpdateStatus(MakeUpdateStatus(UPDATE_STAGE_RUN, UPDATE_STATE_END), UPDATE_RESULT_OK,
                            UpdateStatusCounters{});
        ClearUnfinishedRun(unitKey);
    }
}

}  // namespace
