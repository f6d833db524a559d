// tovalo.exe whole: the record every update run leaves in the user's history and support log, and
// "tovalo history" and "tovalo --version". Each test gives the program a user data folder of its
// own (LOCALAPPDATA), on the simulated Tovalos of X: (KX505T) and Y: (KX707, releases of the test's
// own).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

#include "common/utf8.h"
#include "tests/support/held_release.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

namespace {

using namespace testing_support;

// Size in bytes of each database package that PublishDatabases asks FaultDatabaseRelease for:
// 65536, that is 64 KiB.
constexpr int kPackageBytes = 65536;

// Quotes the program path so that a path with spaces stays one argument; the arguments follow
// unquoted, exactly as given.
std::wstring TovaloCommand(const std::wstring& arguments)
{
    return L"\"" + ProgramPath(L"cli", L"tovalo.exe") + L"\" " + arguments;
}

// Runs tovalo.exe to the end and captures its output, errors and exit code, with a limit of 120000
// ms, two minutes.
CapturedRun Tovalo(const std::wstring& arguments) { return RunProcessCaptured(TovaloCommand(arguments), 120000); }

// Splits on '\n' with getline, which drops each delimiter and makes no empty last element for a
// trailing newline: "a\nb\n" gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Gives each test its own LOCALAPPDATA, its own download folder and emptied device folders on both
// drives, and restores the environment variable and the DOWNPATH registry value afterwards.
class RunHistory : public ::testing::Test {
protected:
    static constexpr const wchar_t* kConfigKey = L"Software\\Brenmark\\TovaloQuickport\\Config";

    // Once per suite, the program's server settings are pointed at the test update server; they
    // are cleared when the suite ends.
    static void SetUpTestSuite() { ASSERT_TRUE(PointServerSettingsAtUpdateServer()); }
    static void TearDownTestSuite() { ClearServerSettings(); }

    void SetUp() override
    {
        // A run an earlier test stopped or failed leaves its device recorded as unfinished.
        ForgetUnfinishedRuns();
        // Both drive letters come from environment variables, and a missing one ends the test in
        // SetUp before any device is touched.
        m_drive = DriveLetterFromEnvironment(L"TOVALO_TEST_DEVICE_DRIVE");
        m_slowDrive = DriveLetterFromEnvironment(L"TOVALO_TEST_SLOW_DRIVE");
        ASSERT_FALSE(m_drive.empty());
        ASSERT_FALSE(m_slowDrive.empty());
        EmptyDevice(m_drive);
        EmptyDevice(m_slowDrive);
        wchar_t saved[MAX_PATH] = L"";
        // GetEnvironmentVariableW returns 0 when the variable is absent, so TearDown can tell an
        // unset LOCALAPPDATA from a set one and remove it rather than restore a value.
        m_hadLocalAppData = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH) != 0;
        m_savedLocalAppData = saved;
        // Inherited by every tovalo.exe this test starts.
        SetEnvironmentVariableW(L"LOCALAPPDATA", m_data.Path().c_str());
        // A download folder of the test's own: every package is fetched, none left by another test.
        const std::wstring downloads = m_data / L"downloads\\";
        // The byte count covers the terminating null: (size + 1) times sizeof(wchar_t).
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kConfigKey, L"DOWNPATH", REG_SZ, downloads.c_str(),
                                  static_cast<DWORD>((downloads.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    void TearDown() override
    {
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kConfigKey, L"DOWNPATH");
        // Passing nullptr deletes the variable, which restores the case where the test run started
        // without LOCALAPPDATA.
        SetEnvironmentVariableW(L"LOCALAPPDATA", m_hadLocalAppData ? m_savedLocalAppData.c_str() : nullptr);
    }

    // Deletes the files directly inside \SYSTEM and \GOLF and then the folders themselves. A
    // folder that does not exist is skipped, and RemoveDirectoryW removes a folder only once it is
    // empty.
    static void EmptyDevice(const std::wstring& drive)
    {
        for (const wchar_t* folder : {L"\\SYSTEM", L"\\GOLF"}) {
            std::wstring path = drive + folder;
            WIN32_FIND_DATAW data;
            HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
            if (find == INVALID_HANDLE_VALUE)
                continue;
            do {
                DeleteFileW((path + L"\\" + data.cFileName).c_str());
            } while (FindNextFileW(find, &data));
            FindClose(find);
            RemoveDirectoryW(path.c_str());
        }
    }

    // The program's data folder under the LOCALAPPDATA this test set; it holds history.jsonl, logs
    // and running.
    std::wstring DataFolder() const { return m_data / L"Tovalo Quickport"; }
    std::wstring HistoryFile() const { return DataFolder() + L"\\history.jsonl"; }

    // The records "tovalo history --json" gives, newest first.
    std::vector<nlohmann::json> Records(const std::wstring& arguments = L"")
    {
        // Extra arguments are appended right after --json, so callers start them with a space. A
        // line that is not JSON makes parse throw, which fails the test.
        CapturedRun run = Tovalo(L"history --json" + arguments);
        EXPECT_EQ(run.exitCode, 0u) << run.errors;
        std::vector<nlohmann::json> records;
        for (const std::string& line : Lines(run.output))
            records.push_back(nlohmann::json::parse(line));
        return records;
    }

    // Every day file of the support log, joined.
    std::string LogText() const
    {
        std::string text;
        WIN32_FIND_DATAW data;
        const std::wstring logs = DataFolder() + L"\\logs\\";
        // Files come in FindFirstFileW order, not sorted; with no logs folder or no log file, the
        // result is empty.
        HANDLE find = FindFirstFileW((logs + L"*.log").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return text;
        do {
            text += ReadFileBytes(logs + data.cFileName);
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return text;
    }

    // Y:'s release: software 100 as the device runs, and databases served from faultRoute.
    static void PublishDatabases(const std::vector<std::string>& names, const std::string& faultRoute)
    {
        // Each listed database is kPackageBytes long.
        ASSERT_TRUE(PublishModelInformation("KX707", "SLOW", FaultDatabaseRelease(names, kPackageBytes, faultRoute)));
    }

    // An update of Y: in a process of its own, its output discarded; killed at the end if still running.
    struct RunningUpdate {
        PROCESS_INFORMATION process = {};
        // The process is ended with exit code 99 and given up to 10 s to go before both handles
        // are closed; an update that was never started still has a null handle and is left alone.
        ~RunningUpdate()
        {
            if (process.hProcess == nullptr)
                return;
            TerminateProcess(process.hProcess, 99);
            WaitForSingleObject(process.hProcess, 10000);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
    };
    bool StartUpdate(const std::wstring& arguments, RunningUpdate& run, DWORD flags = CREATE_NO_WINDOW)
    {
        // CreateProcessW may write into its command-line argument, so it gets the string's own
        // writable buffer rather than a literal.
        std::wstring commandLine = TovaloCommand(arguments);
        // cb is the first member and is set by aggregate initialisation; all other members are
        // zero.
        STARTUPINFOW startup = {sizeof startup};
        // No handles are inherited. The interrupted-run test passes CREATE_NEW_CONSOLE in place of
        // the default CREATE_NO_WINDOW.
        return CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                              &run.process) != FALSE;
    }

    TempFolder m_data;
    std::wstring m_drive;
    std::wstring m_slowDrive;
    bool m_hadLocalAppData = false;
    std::wstring m_savedLocalAppData;
};

TEST_F(RunHistory, AFinishedRunLeavesItsRecordAndItsSteps)
{
    // A full update of X:, with its result printed as JSON.
    CapturedRun update = Tovalo(L"update " + m_drive + L" --json");
    ASSERT_EQ(update.exitCode, 0u) << update.output << update.errors;

    std::vector<nlohmann::json> records = Records();
    ASSERT_EQ(records.size(), 1u);
    const nlohmann::json& r = records[0];
    EXPECT_EQ(r["result"], "finished");
    EXPECT_EQ(r["program"], "tovalo");
    // The record's version must match the one the version command itself reports.
    EXPECT_EQ(r["version"], nlohmann::json::parse(Tovalo(L"version --json").output)["version"]);
    EXPECT_NE(r["device"]["id"].get<std::string>().find("Ven_KX505T&Prod_GPS_122"), std::string::npos);
    EXPECT_EQ(r["device"]["modelCode"], "KX505T");
    EXPECT_EQ(r["device"]["modelName"], "KX505 Turbo");
    EXPECT_EQ(r["device"]["softwareCode"], "122");
    // The sample release the server generates (tools/update_server/make_release.py's defaults).
    EXPECT_EQ(r["release"]["firmwareVersion"], "123");
    EXPECT_EQ(r["release"]["databaseVersion"], "20240501");
    EXPECT_EQ(r["formatted"], false);
    EXPECT_EQ(r["reinstalled"], false);
    EXPECT_EQ(r["packageCount"], 5);
    EXPECT_EQ(r["installedCount"], 5);
    // The test's own download folder held nothing: every package was fetched whole.
    const std::pair<const char*, uint64_t> expected[] = {{"KX505T.BIN", 300 * 1024},
                                                         {"GCMASTER.DAT", 1024 * 1024},
                                                         {"GC_JP_01.DAT", 1024 * 1024},
                                                         {"GC_JP_01.IDX", 256 * 1024},
                                                         {"GC_JP_01.MAP", 256 * 1024}};
    ASSERT_EQ(r["packages"].size(), 5u);
    // Sum of the five sizes: 307200 + 1048576 + 1048576 + 262144 + 262144 = 2928640 bytes, all of
    // which must have been received.
    uint64_t releaseBytes = 0;
    for (size_t i = 0; i < 5; ++i) {
        const auto& p = r["packages"][i];
        EXPECT_EQ(p["fileName"], expected[i].first);
        EXPECT_EQ(p["size"], expected[i].second) << p;
        EXPECT_EQ(p["installed"], true) << p;
        EXPECT_EQ(p["source"], "fetched") << p;
        releaseBytes += expected[i].second;
    }
    EXPECT_EQ(r["bytesReceived"], releaseBytes);
    // Start and end are compared as strings, which orders them in time only while both use the
    // same fixed-width timestamp form.
    EXPECT_LE(r["start"].get<std::string>(), r["end"].get<std::string>());
    EXPECT_FALSE(r.contains("error"));

    const std::string log = LogText();
    EXPECT_NE(log.find("update run begins: tovalo"), std::string::npos) << log;
    // The log names the request, a POST to the update server's URL, and then the reply's status
    // line.
    EXPECT_NE(log.find("POST " + ToUtf8(UpdateServerUrl())), std::string::npos) << log;
    EXPECT_NE(log.find(": HTTP/1.1 200 OK"), std::string::npos) << log;
    EXPECT_NE(log.find("GC_JP_01.DAT ("), std::string::npos) << log;
    EXPECT_NE(log.find("installed in "), std::string::npos) << log;
    EXPECT_NE(log.find("update run finished after "), std::string::npos) << log;

    // The table: a header and one row, within 79 columns, naming the device as "tovalo devices"
    // does; only for the device it names.
    std::string name;
    const nlohmann::json devices = nlohmann::json::parse(Tovalo(L"devices --json").output);
    for (const auto& d : devices["devices"])
        if (d["rootPath"] == ToUtf8(m_drive + L"\\"))
            name = d["name"];
    // rfind with position 0 can only match at the start, so this is a starts-with test: the model
    // name, the drive in parentheses, then '#'.
    EXPECT_EQ(name.rfind("KX505 Turbo (" + ToUtf8(m_drive) + ") #", 0), 0u) << name;
    EXPECT_EQ(r["device"]["drive"], ToUtf8(m_drive));
    // The last four characters of that name are the unit tag stored in the record.
    EXPECT_EQ(name.substr(name.size() - 4), r["device"]["unitTag"]);
    CapturedRun table = Tovalo(L"history");
    EXPECT_EQ(table.exitCode, 0u);
    std::vector<std::string> lines = Lines(table.output);
    ASSERT_EQ(lines.size(), 2u) << table.output;
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(lines[0].rfind("DATE", 0), 0u);
    EXPECT_NE(lines[1].find(" " + name + " finished"), std::string::npos) << lines[1];
    // The row shows installed packages over planned ones, here 5/5.
    EXPECT_NE(lines[1].find(" 5/5 "), std::string::npos) << lines[1];
    CapturedRun ofDrive = Tovalo(L"history " + m_drive);
    // Filtering by X: keeps the same header and row.
    EXPECT_EQ(Lines(ofDrive.output).size(), 2u) << ofDrive.output << ofDrive.errors;
    // For a drive with no recorded run, the output is a sentence, not an empty table.
    EXPECT_EQ(Tovalo(L"history " + m_slowDrive).output, "No update run of this Tovalo is recorded.\n");
}

TEST_F(RunHistory, AFailedRunRecordsItsErrorAndTheLogTheServersReply)
{
    // A name never downloaded whole, so no earlier run left a copy to reuse.
    PublishDatabases({"UNSERVED404.DAT"}, "/fault/status/404");
    // No --json here; the failed download makes the run exit with status 1.
    CapturedRun update = Tovalo(L"update " + m_slowDrive);
    ASSERT_EQ(update.exitCode, 1u) << update.output << update.errors;

    std::vector<nlohmann::json> records = Records();
    ASSERT_EQ(records.size(), 1u);
    const nlohmann::json& r = records[0];
    EXPECT_EQ(r["result"], "failed");
    EXPECT_EQ(r["device"]["modelCode"], "KX707");
    // The record keeps both the error's code and its fixed user message; the message names the
    // file but not the HTTP status.
    EXPECT_EQ(r["error"]["code"], 23903);
    EXPECT_EQ(r["error"]["message"],
              "ネットワーク接続が不安定でUNSERVED404."
              "DATデータをダウンロードすることができません。\nしばらくしてから再試行してください。");
    ASSERT_EQ(r["packages"].size(), 1u);
    EXPECT_EQ(r["packages"][0]["installed"], false);
    // The package was never obtained, so it has no source, shown as JSON null.
    EXPECT_EQ(r["packages"][0]["source"], nullptr);
    EXPECT_EQ(r["installedCount"], 0);
    EXPECT_EQ(r["bytesReceived"], 0);

    // The fixed message hides the cause; the log has the server's answer and the error's code.
    const std::string log = LogText();
    // The route followed by a slash shows that the package was requested under the fault route.
    EXPECT_NE(log.find("/fault/status/404/"), std::string::npos) << log;
    EXPECT_NE(log.find(" 404 "), std::string::npos) << log;
    EXPECT_NE(log.find("error 23903: "), std::string::npos) << log;
    EXPECT_NE(log.find("update run failed after "), std::string::npos) << log;
}

// A run interrupted while its first package is on the device and the second waits at the server:
// stopped with Ctrl+C it records itself at once; killed, its journal is all that is left, and the
// next start records it as unfinished.
struct Interruption {
    // Used as the test name suffix and printed for the parameter.
    const char* name;
    // True ends the update with TerminateProcess; false sends it Ctrl+C.
    bool kill;
    // The result the history record must show afterwards.
    const char* result;
};

// Lets gtest print a parameter by its name instead of its bytes in test output.
void PrintTo(const Interruption& how, std::ostream* out) { *out << how.name; }

class InterruptedRun : public RunHistory, public ::testing::WithParamInterface<Interruption> {
protected:
    // The record in the run's journal (running\*.json), null while there is none.
    nlohmann::json JournalRecord() const
    {
        WIN32_FIND_DATAW data;
        const std::wstring folder = DataFolder() + L"\\running\\";
        // Only the first journal that FindFirstFileW finds is read.
        HANDLE find = FindFirstFileW((folder + L"*.json").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return nullptr;
        FindClose(find);
        const std::string bytes = ReadFileBytes(folder + data.cFileName);
        // Only the first line is parsed, with exceptions off. A journal caught mid-write parses as
        // a discarded value, which the caller's is_object() check rejects.
        return nlohmann::json::parse(bytes.substr(0, bytes.find('\n')), nullptr, false);
    }
};

TEST_P(InterruptedRun, IsRecordedWithWhatItInstalled)
{
    const Interruption& how = GetParam();
    // Publishes a KX707 release of FIRST.DAT and SECOND.DAT for Y:, whose second download is held
    // back.
    HeldSecondPackage release("KX707", "SLOW", m_slowDrive);
    ASSERT_TRUE(release.Published());
    RunningUpdate run;
    // The update gets a console of its own; run's destructor kills it if a check below fails
    // first.
    ASSERT_TRUE(StartUpdate(L"update " + m_slowDrive, run, CREATE_NEW_CONSOLE));
    ASSERT_TRUE(release.WaitUntilFirstOnDeviceAndSecondHeld());
    // The journal is written as soon as a package is installed: nothing else happens while the
    // second download waits at the gate, so a journal kept only on later progress stays behind.
    auto firstInJournal = [&] {
        const nlohmann::json journal = JournalRecord();
        return journal.is_object() && journal["packages"].size() == 2u && journal["packages"][0]["installed"] == true;
    };
    bool journalled = false;
    // Polls every 20 ms and gives up after 30 s of GetTickCount64 time.
    for (ULONGLONG start = GetTickCount64(); !journalled && GetTickCount64() - start < 30000; Sleep(20))
        journalled = firstInJournal();
    ASSERT_TRUE(journalled) << "the journal does not show the first package installed: " << JournalRecord();

    if (how.kill) {
        // Ended as the task manager ends a program: no chance to write anything.
        ASSERT_TRUE(TerminateProcess(run.process.hProcess, 1));
        WaitForSingleObject(run.process.hProcess, 10000);
        // No other tovalo.exe has started yet, so the history must still be empty here.
        EXPECT_EQ(ReadFileBytes(HistoryFile()), "") << "nothing recorded it yet";
    } else {
        // A helper program sends Ctrl+C to the update's process id; the helper must itself finish
        // with 0 within 20 s.
        ProcessResult pressed = RunProcess(
            L"\"" + ProgramPath(L"tests", L"press_ctrl_c.exe") + L"\" " + std::to_wstring(run.process.dwProcessId),
            20000);
        ASSERT_TRUE(pressed.finished && pressed.exitCode == 0);
        ASSERT_EQ(WaitForSingleObject(run.process.hProcess, 20000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(run.process.hProcess, &code);
        // A run stopped with Ctrl+C exits with status 130.
        EXPECT_EQ(code, 130u);
    }
    // The simulated device must report no fault, whichever way the run was ended.
    EXPECT_EQ(release.DeviceFault(), "");

    // In the killed case, this history command is the next start, which turns the journal into the
    // unfinished record.
    std::vector<nlohmann::json> records = Records();
    ASSERT_EQ(records.size(), 1u);
    const nlohmann::json& r = records[0];
    EXPECT_EQ(r["result"], how.result);
    EXPECT_FALSE(r.contains("error"));
    EXPECT_EQ(r["device"]["modelCode"], "KX707");
    EXPECT_EQ(r["packageCount"], 2);
    ASSERT_EQ(r["packages"].size(), 2u);
    EXPECT_EQ(r["packages"][0]["fileName"], "FIRST.DAT");
    EXPECT_EQ(r["packages"][0]["installed"], true);
    EXPECT_EQ(r["packages"][0]["source"], "fetched");
    EXPECT_EQ(r["packages"][1]["fileName"], "SECOND.DAT");
    EXPECT_EQ(r["packages"][1]["installed"], false);
    EXPECT_EQ(r["installedCount"], 1);
    // The first package whole, nothing of the held second.
    EXPECT_EQ(r["bytesReceived"], HeldSecondPackage::kPackageBytes);
    // Recorded once: the next start finds nothing more.
    EXPECT_EQ(Records().size(), 1u);
}

// The lambda names each instance after its parameter, giving the tests .../StoppedWithCtrlC and
// .../Killed.
INSTANTIATE_TEST_SUITE_P(RunHistory, InterruptedRun,
                         ::testing::Values(Interruption{"StoppedWithCtrlC", false, "stopped"},
                                           Interruption{"Killed", true, "unfinished"}),
                         [](const ::testing::TestParamInfo<Interruption>& info) { return info.param.name; });

TEST_F(RunHistory, AReadOnlyOrGarbageHistoryDoesNotDisturbARun)
{
    CreateDirectoryW(DataFolder().c_str(), nullptr);
    // One valid line that the program must leave unchanged while it cannot write the file.
    const std::string kept = "{\"start\":\"2026-01-01T00:00:00Z\",\"result\":\"finished\"}\n";
    WriteFileBytes(HistoryFile(), kept);
    SetFileAttributesW(HistoryFile().c_str(), FILE_ATTRIBUTE_READONLY);
    CapturedRun first = Tovalo(L"update " + m_drive + L" --json");
    EXPECT_EQ(first.exitCode, 0u) << first.output << first.errors;
    // The update's own JSON result stays ok even though its record could not be written.
    EXPECT_EQ(nlohmann::json::parse(first.output)["result"], "ok");
    SetFileAttributesW(HistoryFile().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadFileBytes(HistoryFile()), kept);

    // 22 bytes, NULs included: a garbage line followed by the unterminated start of a record.
    WriteFileBytes(HistoryFile(), std::string("\x00\x01\x02 not json\n{\"start\":", 22));
    CapturedRun second = Tovalo(L"update " + m_drive + L" --reinstall --json");
    EXPECT_EQ(second.exitCode, 0u) << second.output << second.errors;
    EXPECT_EQ(nlohmann::json::parse(second.output)["result"], "ok");

    CapturedRun history = Tovalo(L"history --json");
    EXPECT_EQ(history.exitCode, 0u);
    std::vector<std::string> lines = Lines(history.output);
    ASSERT_EQ(lines.size(), 1u) << history.output;
    // The single record is the reinstall run; because it is valid, it was not joined onto the
    // unterminated line before it.
    EXPECT_EQ(nlohmann::json::parse(lines[0])["reinstalled"], true);
    // Both damaged lines are skipped and counted in a warning on the error stream.
    EXPECT_NE(history.errors.find("2 line(s) of"), std::string::npos) << history.errors;
}

TEST_F(RunHistory, HistoryOfAnEmptyANormalAndADamagedFile)
{
    CapturedRun empty = Tovalo(L"history");
    EXPECT_EQ(empty.exitCode, 0u);
    // With no history file, the text form prints a sentence and the JSON form prints nothing, and
    // both succeed.
    EXPECT_EQ(empty.output, "No update run is recorded.\n");
    EXPECT_EQ(empty.errors, "");
    CapturedRun emptyJson = Tovalo(L"history --json");
    EXPECT_EQ(emptyJson.exitCode, 0u);
    EXPECT_EQ(emptyJson.output, "");

    // Oldest first in the file: runs 1 to 4, the third of another Tovalo.
    std::string xDevice;
    const std::string devices = Tovalo(L"devices --json").output;
    const nlohmann::json list = nlohmann::json::parse(devices);
    for (const auto& d : list["devices"])
        if (d["rootPath"] == ToUtf8(m_drive + L"\\"))
            xDevice = d["identity"];
    ASSERT_FALSE(xDevice.empty()) << devices;
    // Run n lasts n × 61000 ms and totals n × 1536000 bytes, with n % 4 of 3 packages installed.
    // For example, run 4 gives 244000 ms = 4m 04s, 6144000 bytes ≈ 5.9 MiB and 0/3.
    auto record = [](int n, const std::string& device, const char* result) {
        return "{\"start\":\"2026-12-0" + std::to_string(n) + "T10:00:00Z\",\"result\":\"" + result +
               "\",\"durationMs\":" + std::to_string(n * 61000) +
               ",\"device\":{\"id\":" + nlohmann::json(device).dump() +
               ",\"modelName\":\"KX505 Turbo\"},\"packageCount\":3,\"installedCount\":" + std::to_string(n % 4) +
               ",\"totalBytes\":" + std::to_string(n * 1536000) + "}\n";
    };
    // Same model and software as X:, but a different id, so run 3 belongs to another Tovalo.
    const std::string other = "\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#OTHER&0#{53f56307}";
    CreateDirectoryW(DataFolder().c_str(), nullptr);
    // Between runs 2 and 3 sits a line cut off mid-key, which reading must skip.
    WriteFileBytes(HistoryFile(), record(1, xDevice, "finished") + record(2, xDevice, "failed") +
                                      "{\"start\": \"2026-12-02T11:00:00Z\", \"res\n" + record(3, other, "stopped") +
                                      record(4, xDevice, "unfinished"));

    std::vector<nlohmann::json> all = Records();
    ASSERT_EQ(all.size(), 4u);
    // Newest first: run 4 leads and run 1 comes last, and the damaged line is not counted.
    EXPECT_EQ(all[0]["result"], "unfinished");
    EXPECT_EQ(all[3]["result"], "finished");
    std::vector<nlohmann::json> limited = Records(L" --limit 2");
    ASSERT_EQ(limited.size(), 2u);
    // The two newest runs are 4 and 3.
    EXPECT_EQ(limited[1]["result"], "stopped");
    std::vector<nlohmann::json> ofX = Records(L" " + m_drive);
    ASSERT_EQ(ofX.size(), 3u);
    // Only runs 4, 2 and 1 belong to X:, in that order.
    EXPECT_EQ(ofX[1]["result"], "failed");

    CapturedRun table = Tovalo(L"history --limit 3");
    EXPECT_EQ(table.exitCode, 0u);
    // Reading reports the one damaged line on the error stream.
    EXPECT_NE(table.errors.find("1 line(s) of"), std::string::npos) << table.errors;
    std::vector<std::string> lines = Lines(table.output);
    ASSERT_EQ(lines.size(), 4u) << table.output;
    // Run 3: 4608000 bytes ≈ 4.4 MiB and 183000 ms = 3m 03s. Run 2: 3072000 bytes ≈ 2.9 MiB and
    // 122000 ms = 2m 02s.
    const std::string expectedEnds[] = {"unfinished         0/3  5.9 MiB  4m 04s",
                                        "stopped            3/3  4.4 MiB  3m 03s",
                                        "failed             2/3  2.9 MiB  2m 02s"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(lines[i + 1].size(), 80u);
        EXPECT_NE(lines[i + 1].find(expectedEnds[i]), std::string::npos) << lines[i + 1];
    }
    // Run 3's row, the second data row, must contain OTHER, which only its device id contains.
    EXPECT_NE(lines[2].find(" OTHER "), std::string::npos) << lines[2];

    // A limit of zero, a non-number, a negative number and a missing value are each usage errors
    // with status 2.
    for (const wchar_t* bad : {L"history --limit 0", L"history --limit x", L"history --limit -1", L"history --limit"}) {
        CapturedRun usage = Tovalo(bad);
        EXPECT_EQ(usage.exitCode, 2u) << testing::PrintToString(std::wstring(bad));
    }
}

TEST(Version, VersionAndBuildInTextAndJson)
{
    CapturedRun text = Tovalo(L"--version");
    EXPECT_EQ(text.exitCode, 0u);
    nlohmann::json json = nlohmann::json::parse(Tovalo(L"version --json").output);
    EXPECT_EQ(json["program"], "tovalo");
    const std::string version = json["version"];
    // The version has exactly two dots, so three parts.
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
    EXPECT_FALSE(json["build"].get<std::string>().empty());
    // The text form is the program name, the version, and the build in parentheses.
    EXPECT_EQ(text.output, "tovalo " + version + " (" + json["build"].get<std::string>() + ")\n");
    // The option form takes the command's options too.
    CapturedRun optionJson = Tovalo(L"--version --json");
    EXPECT_EQ(optionJson.exitCode, 0u);
    // Parsing with exceptions off turns bad output into a discarded value, which fails the
    // comparison instead of throwing.
    EXPECT_EQ(nlohmann::json::parse(optionJson.output, nullptr, false), json) << optionJson.output;
    EXPECT_EQ(Tovalo(L"--version --limit 3").exitCode, 2u) << "an option the command lacks is a usage error";
}

}  // namespace
