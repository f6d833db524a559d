// Benchmark: one whole update run (download from the update server, copy onto a device folder)
// timed from Start to the run's end, with the process's peak working set.
// usage: bench_update_run DOWNLOAD_FOLDER DEVICE_FOLDER {URL SIZE MD5 DIRECTORY FILE_NAME}...
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/handles.h"
#include "common/utf8.h"
#include "device/update_target.h"
#include "engine/update_manager.h"

namespace {

// Queries the frequency on every call. For example, 30,000,000 ticks at 10,000,000 per second
// gives 3.0.
double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// When each package's download and install began and ended, and how the run ended. Hears the
// run on its threads; the main thread reads it once ended is set.
class RunTimeline : public IUpdateStatusSink {
public:
    // Set by wmain through a reference just before Start, so every timeline line is timed from the
    // start of the run.
    LARGE_INTEGER started{};
    // Appended from the callback without a lock; wmain reads it only after the wait on ended and
    // after the manager is gone.
    std::vector<std::string> lines;
    // A manual-reset event that starts unset. Once set it stays set, so a wait that begins after
    // SetEvent still returns at once.
    CHandle ended{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // The lParam of the run-end event, which wmain compares with UPDATE_RESULT_OK.
    LPARAM result = 0;

    void OnUpdateStatus(const UpdateStatusEvent& event) override
    {
        const WORD stage = event.stage;
        const WORD state = event.state;
        // Progress events are dropped, so the timeline has one line per stage transition. Any
        // state other than begin or progress prints as "ends".
        if ((stage == UPDATE_STAGE_DOWNLOAD || stage == UPDATE_STAGE_INSTALL) && state != UPDATE_STATE_PROGRESS) {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            // A line longer than 96 characters is cut short by snprintf instead of overflowing.
            char line[96];
            std::snprintf(line, sizeof line, "  %6.2f s  package %lld %s %s", Seconds(started, now),
                          static_cast<long long>(event.lParam), stage == UPDATE_STAGE_DOWNLOAD ? "download" : "install",
                          state == UPDATE_STATE_BEGIN ? "begins" : "ends");
            lines.push_back(line);
        }
        // The result is stored before SetEvent, so the main thread finds it already set once the
        // wait returns.
        if (stage == UPDATE_STAGE_RUN && state == UPDATE_STATE_END) {
            result = event.lParam;
            SetEvent(ended.Get());
        }
    }
};

// For example, "C:\dl" becomes "C:\dl\", "C:\dl\" stays as it is, and an empty path stays empty.
std::wstring WithTrailingBackslash(std::wstring path)
{
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // After the two folders, arguments must come in groups of five. For example, argc 13 is two
    // packages, and argc 10 is refused.
    if (argc < 3 || (argc - 3) % 5 != 0) {
        std::fwprintf(stderr,
                      L"usage: bench_update_run DOWNLOAD_FOLDER DEVICE_FOLDER "
                      L"{URL SIZE MD5 DIRECTORY FILE_NAME}...\n");
        return 2;
    }
    const std::wstring downloadFolder = WithTrailingBackslash(argv[1]);
    const std::wstring deviceRoot = WithTrailingBackslash(argv[2]);
    CModelInformation model;
    ULONGLONG totalBytes = 0;
    for (int i = 3; i + 4 < argc; i += 5) {
        CPackageInfo package;
        package.url = argv[i];
        package.size = _wcstoi64(argv[i + 1], nullptr, 10);
        package.md5 = argv[i + 2];
        package.directory = argv[i + 3];
        package.fileName = argv[i + 4];
        // The sum of the listed sizes, not of the bytes actually transferred; it feeds the MiB/s
        // figure.
        totalBytes += static_cast<ULONGLONG>(package.size);
        model.packages.push_back(package);
    }
    // The device folder must exist before the disk object is built over it.
    CreateFolderTree(deviceRoot);

    RunTimeline timeline;
    CTovaloDisk device(deviceRoot, L"USBSTOR\\Disk&Ven_KX505T&Prod_BENCH123&Rev_1.00");
    LARGE_INTEGER& started = timeline.started;
    LARGE_INTEGER finished;
    std::wstring error;
    {
        auto manager = CUpdateManager::Create(downloadFolder, &timeline, &model, &device, RunFormat::RUN_KEEPS_DEVICE);
        manager->m_packages = model.packages;
        QueryPerformanceCounter(&started);
        // Start can fail by returning false or by throwing CException. Either way error is set and
        // the wait below is skipped, since only a started run is waited on.
        try {
            if (!manager->Start())
                error = L"the run did not start";
        } catch (const CException& e) {
            error = e.ErrorMessage();
        }
        if (error.empty())
            WaitForSingleObject(timeline.ended.Get(), INFINITE);
        // Taken before the manager's block closes, so tearing the manager down is not counted in
        // the run's time.
        QueryPerformanceCounter(&finished);
        // ErrorText is read while the manager still exists.
        if (error.empty() && timeline.result != UPDATE_RESULT_OK)
            error = manager->ErrorText();
    }

    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    // The timeline and figures are printed even when the run failed; the failure is then reported
    // and the exit code is 1.
    double seconds = Seconds(started, finished);
    std::printf("packages %zu, bytes %llu\n", model.packages.size(), totalBytes);
    for (const std::string& line : timeline.lines)
        std::printf("%s\n", line.c_str());
    // For example, 209,715,200 bytes in 4 s gives 200 MiB / 4 = 50.0 MiB/s.
    std::printf("update run: %.2f s (%.1f MiB/s downloaded and installed)\n", seconds,
                static_cast<double>(totalBytes) / (1 << 20) / seconds);
    std::printf("peak working set: %.1f MiB\n", static_cast<double>(memory.PeakWorkingSetSize) / (1 << 20));
    if (!error.empty()) {
        std::fprintf(stderr, "the run failed: %s\n", ToUtf8(error).c_str());
        return 1;
    }
    return 0;
}
