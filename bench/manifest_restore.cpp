// Memory and time of a restore over a 64 MiB manifest (or the size given): prints the peak working set and the seconds
// of reading the manifest alone and of a restore that judges every entry (two backups of the same
// paths, so the older one's paths are looked up among the newer's). The saved copies are absent,
// so each entry ends at its copy: the figures are of the manifest and the bookkeeping, not of disk.
#include <windows.h>

#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/backup_manifest.h"
#include "engine/backup_restore.h"

namespace {

constexpr size_t kMiB = 1 << 20;

double PeakWorkingSetMiB()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.PeakWorkingSetSize) / static_cast<double>(kMiB);
}

// A manifest of at least 64 MiB of file entries, names of 40 to 60 characters in 100 folders.
size_t WriteManifest(const std::wstring& folder, size_t mib)
{
    CreateDirectoryW(folder.c_str(), nullptr);
    FILE* file = _wfopen((folder + L"\\manifest.txt").c_str(), L"wb");
    fputs("# Tovalo backup manifest 2\nunit\tX\nvolume\t00001234\nrelease\tSYSTEM/KX505T.BIN\n", file);
    size_t bytes = 0, lines = 0;
    char line[256];
    while (bytes < mib * kMiB) {
        const int n = snprintf(line, sizeof line,
                               "file\t%zu\t0123456789abcdef0123456789abcdef\t1\t2\t00000020\tROUNDS%02zu\\round "
                               "of the user number %09zu.scr\t\n",
                               lines % 5000, lines % 100, lines);
        fwrite(line, 1, static_cast<size_t>(n), file);
        bytes += static_cast<size_t>(n);
        ++lines;
    }
    fclose(file);
    return lines;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2 && argc != 3) {
        fwprintf(stderr, L"usage: bench_manifest_restore WORKFOLDER [MIB (64)]\n");
        return 2;
    }
    const std::wstring work = argv[1];
    CreateDirectoryW(work.c_str(), nullptr);
    const std::wstring newer = work + L"\\20261217T100000Z", older = work + L"\\20261216T100000Z";
    const std::wstring device = work + L"\\device\\";
    CreateDirectoryW(device.c_str(), nullptr);
    const size_t mib = argc == 3 ? static_cast<size_t>(_wtoi(argv[2])) : 64;
    const size_t lines = WriteManifest(newer, mib);
    WriteManifest(older, mib);
    printf("manifest: %zu MiB, %zu entries, twice\n", mib, lines);

    auto start = std::chrono::steady_clock::now();
    size_t read = 0;
    {
        BackupManifestReader reader(newer);
        for (BackupEntry entry; reader.Next(entry);)
            ++read;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("read alone: %zu entries in %.1f s, peak working set %.1f MiB\n", read, seconds, PeakWorkingSetMiB());

    start = std::chrono::steady_clock::now();
    const RestoreTotals totals = RestoreBackups({newer, older}, device, nullptr, CStopSignal::Never(), nullptr);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("restore of both: %zu judged (%zu failed at the absent copy) in %.1f s, peak working set %.1f MiB\n",
           totals.Count(RestoreOutcome::Failed) + totals.Count(RestoreOutcome::Skipped),
           totals.Count(RestoreOutcome::Failed), seconds, PeakWorkingSetMiB());
    return 0;
}
