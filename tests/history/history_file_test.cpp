// The history file: appends of whole lines, the bound, and files that cannot be written or read.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

#include "history/history_file.h"
#include "tests/support/test_support.h"

using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

namespace {

// A record line of exactly size bytes (size of at least 500), told apart by number.
std::string RecordLineOfSize(int number, size_t size)
{
    RunRecord record;
    record.start = "2026-12-15T15:51:19Z";
    record.result = "finished";
    record.program = "tovalo";
    record.durationMs = static_cast<uint64_t>(number);
    std::string line = RunRecordLine(record);
    const size_t pad = size - line.size();
    record.version = std::string(std::min<size_t>(pad, 4000), 'v');
    record.deviceId = std::string(pad - record.version.size(), 'd');
    line = RunRecordLine(record);
    EXPECT_EQ(line.size(), size);
    return line;
}

std::vector<uint64_t> Numbers(const HistoryContents& history)
{
    std::vector<uint64_t> numbers;
    for (const RunRecord& r : history.records)
        numbers.push_back(r.durationMs);
    return numbers;
}

TEST(HistoryFile, AppendsCreateFolderAndFileAndReadBackOldestFirst)
{
    TempFolder folder;
    const std::wstring path = HistoryPath(folder / L"Tovalo Quickport\\");
    EXPECT_TRUE(AppendHistoryLine(path, RecordLineOfSize(1, 600)));
    EXPECT_TRUE(AppendHistoryLine(path, RecordLineOfSize(2, 700)));
    EXPECT_EQ(ReadFileBytes(path), RecordLineOfSize(1, 600) + "\n" + RecordLineOfSize(2, 700) + "\n");
    HistoryContents history = ReadHistory(path);
    EXPECT_EQ(Numbers(history), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(history.damagedLines, 0u);

    // Never a second line hidden in one record.
    EXPECT_FALSE(AppendHistoryLine(path, "{}\n{}"));
    EXPECT_EQ(ReadHistory(path).records.size(), 2u);
}

TEST(HistoryFile, AHistoryAtItsLimitDropsItsOldestLinesOnly)
{
    TempFolder folder;
    const std::wstring path = folder / L"history.jsonl";
    const ULONGLONG limit = 10 * 1000;
    // Ten lines of 1000 bytes with their line ends: exactly at the limit.
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(AppendHistoryLine(path, RecordLineOfSize(i, 999), limit));
    ASSERT_EQ(ReadFileBytes(path).size(), limit);

    struct Case {
        size_t size;  // of the new line, without its end
        std::vector<uint64_t> kept;
    };
    const Case cases[] = {
        {999, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},  // one line makes room for one
        {1000, {4, 5, 6, 7, 8, 9, 10, 11, 12}},   // one byte more than the oldest: two go
        {5500, {9, 10, 11, 12, 13}},
    };
    int number = 11;
    for (const Case& c : cases) {
        ASSERT_TRUE(AppendHistoryLine(path, RecordLineOfSize(number++, c.size), limit));
        const std::string bytes = ReadFileBytes(path);
        EXPECT_LE(bytes.size(), limit);
        HistoryContents history = ReadHistory(path);
        EXPECT_EQ(Numbers(history), c.kept) << c.size;
        EXPECT_EQ(history.damagedLines, 0u);
    }
    EXPECT_FALSE(testing_support::FileExists(path + L".new"));
}

// Two writers at once against the default bound of 1 MiB: every record of each is kept whole and in
// its order, the file stays within the bound, and only the oldest records make room.
TEST(HistoryFile, TwoWritersAtTheDefaultBoundKeepWholeLinesAndTheNewest)
{
    TempFolder folder;
    const std::wstring path = folder / L"history.jsonl";
    // 1000 lines of 1000 bytes with their line ends: 1,000,000 bytes, just below 1 MiB.
    std::string before;
    for (int i = 0; i < 1000; ++i)
        before += RecordLineOfSize(i, 999) + "\n";
    WriteFileBytes(path, before);

    constexpr int kEach = 40;
    auto writer = [&path](int first, std::atomic<int>& failures) {
        for (int i = 0; i < kEach; ++i)
            if (!AppendHistoryLine(path, RecordLineOfSize(first + i, 999)))
                ++failures;
    };
    std::atomic<int> failures{0};
    std::thread a(writer, 10000, std::ref(failures));
    std::thread b(writer, 20000, std::ref(failures));
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);

    const std::string bytes = ReadFileBytes(path);
    EXPECT_LE(bytes.size(), kHistoryLimitBytes);
    HistoryContents history = ReadHistory(path);
    EXPECT_EQ(history.damagedLines, 0u);
    // 1 MiB holds 1048 lines of 1000 bytes: the 80 new ones and the newest 968 of the old.
    const std::vector<uint64_t> numbers = Numbers(history);
    ASSERT_EQ(numbers.size(), 1048u);
    std::vector<uint64_t> old, first, second;
    for (uint64_t n : numbers)
        (n >= 20000 ? second : n >= 10000 ? first : old).push_back(n);
    std::vector<uint64_t> expectedOld(968);
    std::iota(expectedOld.begin(), expectedOld.end(), 32);
    EXPECT_EQ(old, expectedOld);
    EXPECT_TRUE(std::equal(old.begin(), old.end(), numbers.begin())) << "an old line after a new one";
    for (const auto& [written, from] : {std::pair(first, 10000), std::pair(second, 20000)}) {
        std::vector<uint64_t> expected(kEach);
        std::iota(expected.begin(), expected.end(), static_cast<uint64_t>(from));
        EXPECT_EQ(written, expected);
    }
}

TEST(HistoryFile, GarbageStaysAndTheRecordStillComes)
{
    TempFolder folder;
    const std::wstring path = folder / L"history.jsonl";
    WriteFileBytes(path, std::string("\x00\x01garbage\xff\n{\"half\": ", 20));
    EXPECT_TRUE(AppendHistoryLine(path, RecordLineOfSize(7, 600)));
    HistoryContents history = ReadHistory(path);
    EXPECT_EQ(Numbers(history), std::vector<uint64_t>{7});
    EXPECT_EQ(history.damagedLines, 2u);

    // Garbage past the limit without a line break: the trim finds no whole old line to keep.
    WriteFileBytes(path, std::string(3000, 'x'));
    EXPECT_TRUE(AppendHistoryLine(path, RecordLineOfSize(8, 600), 2000));
    EXPECT_EQ(ReadFileBytes(path), RecordLineOfSize(8, 600) + "\n");
}

// Lines past a record's bounds between records (a record nested too deep, megabytes of nesting) are
// counted as damaged; the records read.
TEST(HistoryFile, LinesPastTheRecordBoundsAreCountedAsDamaged)
{
    TempFolder folder;
    const std::wstring path = folder / L"history.jsonl";
    const std::string record = RecordLineOfSize(3, 600);
    const std::string tooDeep = record.substr(0, record.size() - 1) + ",\"x\":" + std::string(kMaxRecordNesting, '[') +
                                std::string(kMaxRecordNesting, ']') + "}";
    WriteFileBytes(path, RecordLineOfSize(1, 600) + "\n" + tooDeep + "\n" + std::string(3 << 20, '[') + "\n" +
                             RecordLineOfSize(2, 600) + "\n");
    HistoryContents history = ReadHistory(path);
    EXPECT_EQ(Numbers(history), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(history.damagedLines, 2u);
}

TEST(HistoryFile, AReadOnlyHistoryIsLeftAsItIs)
{
    TempFolder folder;
    const std::wstring path = folder / L"history.jsonl";
    const std::string before = RecordLineOfSize(1, 600) + "\n";
    WriteFileBytes(path, before);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(AppendHistoryLine(path, RecordLineOfSize(2, 600)));
    EXPECT_FALSE(AppendHistoryLine(path, RecordLineOfSize(3, 600), 700));
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(Numbers(ReadHistory(path)), std::vector<uint64_t>{1});
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(HistoryFile, AMissingHistoryReadsEmpty)
{
    TempFolder folder;
    HistoryContents history = ReadHistory(folder / L"none.jsonl");
    EXPECT_TRUE(history.records.empty());
    EXPECT_EQ(history.damagedLines, 0u);
}

}  // namespace
