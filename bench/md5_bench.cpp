// The Windows half of the MD5 benchmark (bench/md5_bench.sh drives it and times md5sum):
//   md5_bench generate <file> <MiB>   writes incompressible pseudo-random bytes
//   md5_bench hash <file>             CMd5Digest::FileDigest, its time and our peak memory
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "common/md5.h"

namespace {

// A mebibyte, used both as the write chunk in Generate and as the divisor that turns the
// working-set byte count into MiB.
constexpr std::uint64_t kMiB = 1024 * 1024;

// The absolute counter value in seconds; only the difference between two calls means anything,
// which is how Hash uses it.
double Seconds()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The process's peak working set so far, in MiB. A peak never falls, so Hash prints it before and
// after the digest to show what the digest added.
double PeakWorkingSetMiB()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.PeakWorkingSetSize) / static_cast<double>(kMiB);
}

// Fills one 1 MiB chunk per step from the running xorshift state and writes it. Each chunk
// continues the sequence rather than repeating the last one. A failed or short write ends the loop
// and returns 1, leaving a shorter file; 0 means every mebibyte was written in full.
int Generate(const std::wstring& path, std::uint64_t mebibytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    // 1 MiB as 131072 64-bit words, with one state step per word.
    std::vector<std::uint64_t> chunk(kMiB / sizeof(std::uint64_t));
    // A fixed nonzero seed: xorshift never leaves a zero state, and a fixed seed gives the same
    // file on every run.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    bool ok = true;
    for (std::uint64_t i = 0; ok && i < mebibytes; ++i) {
        for (auto& word : chunk) {  // xorshift64
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        DWORD written = 0;
        ok = WriteFile(file, chunk.data(), static_cast<DWORD>(kMiB), &written, nullptr) && written == kMiB;
    }
    CloseHandle(file);
    return ok ? 0 : 1;
}

// Returns 1 when the digest comes back empty, and prints "-" in its place.
int Hash(const std::wstring& path)
{
    double peakBefore = PeakWorkingSetMiB();
    double start = Seconds();
    std::wstring digest = CMd5Digest::FileDigest(path);
    double elapsed = Seconds() - start;
    std::printf("digest %ls\nseconds %.6f\npeak_mib %.1f %.1f\n", digest.empty() ? L"-" : digest.c_str(), elapsed,
                peakBefore, PeakWorkingSetMiB());
    return digest.empty() ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // With no argument the mode is empty and falls through to usage. The counts must match
    // exactly, so an extra argument also prints usage and returns 2.
    std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"generate" && argc == 4)
        return Generate(argv[2], std::wcstoull(argv[3], nullptr, 10));
    if (mode == L"hash" && argc == 3)
        return Hash(argv[2]);
    std::fprintf(stderr, "usage: md5_bench generate <file> <MiB> | md5_bench hash <file>\n");
    return 2;
}
