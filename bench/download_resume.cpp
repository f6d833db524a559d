// Benchmark: one package download by the download engine, timed from Start to its end, with the
// bytes that came over the network and the bytes kept from an interrupted earlier download.
// usage: bench_download_resume URL SIZE MD5 LOCAL_FILE [--kill-at BYTES]
// --kill-at ends the process abruptly (TerminateProcess, as a kill does) once BYTES of the file
// are on disk, leaving whatever a killed download leaves.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>

#include "common/errors.h"
#include "common/utf8.h"
#include "net/data_download_http.h"

namespace {

class Observer : public CDataDownloadObserver {
public:
    explicit Observer(ULONGLONG killAt) : m_killAt(killAt) {}

    void OnDownloadStart(const CDownloadJob&) override {}
    void OnDownloadProgress(const CDownloadJob& job, ULONGLONG received, LONGLONG, int) override
    {
        if (m_firstProgress.QuadPart == 0)
            QueryPerformanceCounter(&m_firstProgress);
        QueryPerformanceCounter(&m_lastProgress);
        m_received = received - static_cast<ULONGLONG>(job.resumedBytes);
        if (m_killAt != 0 && received >= m_killAt) {
            std::printf("killed at %llu bytes\n", received);
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 9);
        }
    }
    void OnDownloadComplete(const CDownloadJob& job, int, DWORD) override
    {
        m_resumed = static_cast<ULONGLONG>(job.resumedBytes);
        m_md5 = job.receivedMd5;
        m_done = true;
    }
    void OnDownloadCancel(const CDownloadJob*, DWORD) override { m_error = L"cancelled"; }
    void OnDownloadError(const CDownloadJob&, DWORD, const CException& error) override
    {
        m_error = error.ErrorMessage();
    }

    const ULONGLONG m_killAt;
    LARGE_INTEGER m_firstProgress{};
    LARGE_INTEGER m_lastProgress{};  // the last byte arrived
    std::atomic<ULONGLONG> m_received{0};
    ULONGLONG m_resumed = 0;
    std::wstring m_md5;
    std::wstring m_error;
    bool m_done = false;
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5 && !(argc == 7 && std::wcscmp(argv[5], L"--kill-at") == 0)) {
        std::fwprintf(stderr, L"usage: bench_download_resume URL SIZE MD5 LOCAL_FILE [--kill-at BYTES]\n");
        return 2;
    }
    const std::wstring md5 = argv[3];
    const int64_t size = _wcstoi64(argv[2], nullptr, 10);
    Observer observer(argc == 7 ? _wcstoui64(argv[6], nullptr, 10) : 0);
    CDataDownloadByHttp engine(CDownloadSettings::TovaloHub());
    engine.SetObserver(&observer);
    engine.AddJob(0, L"package", argv[1], argv[4], size, md5);

    LARGE_INTEGER frequency, started, finished;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);
    engine.Start();
    while (engine.IsRunning())
        Sleep(5);
    QueryPerformanceCounter(&finished);
    const double seconds =
        static_cast<double>(finished.QuadPart - started.QuadPart) / static_cast<double>(frequency.QuadPart);

    if (!observer.m_done) {
        std::fprintf(stderr, "the download failed: %s\n", ToUtf8(observer.m_error).c_str());
        return 1;
    }
    std::printf("download: %.2f s\n", seconds);
    auto since = [&](const LARGE_INTEGER& moment) {
        return static_cast<double>(moment.QuadPart - started.QuadPart) / static_cast<double>(frequency.QuadPart);
    };
    std::printf("first progress after: %.2f s\n", since(observer.m_firstProgress));
    // The rest of the time the whole file's digest was still being completed.
    std::printf("last byte after: %.2f s\n", since(observer.m_lastProgress));
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ticks = [](const FILETIME& time) {
        return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    std::printf("processor time: %.2f s\n", static_cast<double>(ticks(kernel) + ticks(user)) / 1e7);
    std::printf("received over the network: %llu bytes\n", observer.m_received.load());
    std::printf("kept from before: %llu bytes\n", observer.m_resumed);
    // The digest covers the whole file, the kept part read back from disk included.
    const bool digestOk = _wcsicmp(observer.m_md5.c_str(), md5.c_str()) == 0;
    std::printf("whole-file digest: %s\n", digestOk ? "matches the listed one" : "DIFFERS");
    return digestOk ? 0 : 1;
}
