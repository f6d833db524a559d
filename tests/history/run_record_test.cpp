// The run record's JSON line: what it keeps, what it reads back, and what it refuses to read.
#include <gtest/gtest.h>

#include "history/run_record.h"

namespace {

RunRecord SampleRecord()
{
    RunRecord r;
    r.start = "2026-12-15T15:51:19Z";
    r.end = "2026-12-15T15:53:02Z";
    r.program = "TovaloHub";
    r.version = "1.0.0";
    r.deviceId = "\\??\\USBSTOR#Disk&Ven_KX505T&Prod_GPS_122&Rev_1.00#0001&0#{53f56307}";
    r.modelCode = "KX505T";
    r.modelName = "KX505 Turbo";
    r.drive = "T:";
    r.unitTag = "3fa2";
    r.softwareCode = "122";
    r.firmwareVersion = "123";
    r.databaseVersion = "20240501";
    r.formatted = true;
    r.packages = {{"KX505T.BIN", "SYSTEM/", 0, 307200, "fetched", true}, {"GC_JP_01.DAT", "GOLF/", 1, 2048, "", false}};
    r.packageCount = 2;
    r.installedCount = 1;
    r.totalBytes = 309248;
    r.bytesReceived = 307200;
    r.durationMs = 103000;
    r.result = "failed";
    r.error = RunError{23903, "ネットワーク接続が不安定で\nGC_JP_01.DATデータを…", "[Error Code = 903]…"};
    r.backup =
        RunBackup{"C:\\Users\\u\\Documents\\Tovalo\\Backup\\KX505T\\20261215T155119Z",
                  12,
                  2,
                  {{"ROUNDS\\R01.SCR", "the device would not give the file"}, {"\\", "the folder could not be listed"}},
                  true};
    return r;
}

TEST(RunRecord, LineReadsBackAsTheSameRecord)
{
    const RunRecord written = SampleRecord();
    const std::string line = RunRecordLine(written);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one record, one line";
    RunRecord read;
    ASSERT_TRUE(ParseRunRecord(line, read));
    EXPECT_EQ(RunRecordLine(read), line);
    EXPECT_EQ(read.deviceId, written.deviceId);
    EXPECT_TRUE(read.formatted);
    EXPECT_FALSE(read.reinstalled);
    ASSERT_EQ(read.packages.size(), 2u);
    EXPECT_EQ(read.packages[0].source, "fetched");
    EXPECT_TRUE(read.packages[0].installed);
    EXPECT_EQ(read.packages[1].source, "");
    EXPECT_EQ(read.packages[1].size, 2048);
    ASSERT_TRUE(read.error.has_value());
    EXPECT_EQ(read.error->code, 23903);
    EXPECT_EQ(read.error->message, written.error->message);
    EXPECT_EQ(read.durationMs, 103000u);
    ASSERT_TRUE(read.backup.has_value());
    EXPECT_EQ(read.backup->folder, written.backup->folder);
    EXPECT_EQ(read.backup->saved, 12u);
    EXPECT_EQ(read.backup->unsavedCount, 2u);
    ASSERT_EQ(read.backup->unsaved.size(), 2u);
    EXPECT_EQ(read.backup->unsaved[1].path, "\\");
    EXPECT_EQ(read.backup->unsaved[0].reason, written.backup->unsaved[0].reason);
    EXPECT_TRUE(read.backup->deviceFormatted);

    RunRecord finished = SampleRecord();
    finished.result = "finished";
    finished.error.reset();
    finished.backup.reset();
    ASSERT_TRUE(ParseRunRecord(RunRecordLine(finished), read));
    EXPECT_FALSE(read.error.has_value());
    EXPECT_FALSE(read.backup.has_value());
    EXPECT_EQ(RunRecordLine(finished).find("\"error\""), std::string::npos);
}

TEST(RunRecord, WhatIsNotARecordReadsAsFalse)
{
    const std::string whole = RunRecordLine(SampleRecord());
    const std::string cases[] = {
        "",
        "garbage",
        std::string("\x00\xff\xfe binary", 11),
        "[1,2,3]",
        "{}",
        "{\"start\":\"2026-12-15T15:51:19Z\"}",  // no result
        "{\"result\":\"finished\"}",             // no start
        "{\"start\":5,\"result\":\"finished\"}",
        whole.substr(0, whole.size() / 2),  // a line cut short
    };
    for (const std::string& line : cases) {
        RunRecord record;
        EXPECT_FALSE(ParseRunRecord(line, record)) << line;
    }
}

// A line past the size or nesting bound is not read, whatever it holds: the parser's memory grows
// with both. Just within them, a record still reads.
TEST(RunRecord, ALinePastItsBoundsIsNotRead)
{
    const std::string whole = RunRecordLine(SampleRecord());
    auto nested = [&whole](int depth) {
        return whole.substr(0, whole.size() - 1) + ",\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    auto padded = [&whole](size_t size) {
        return whole.substr(0, whole.size() - 1) + ",\"x\":\"" + std::string(size - whole.size() - 7, 'p') + "\"}";
    };
    struct Case {
        const char* what;
        std::string line;
        bool read;
    };
    const Case cases[] = {
        {"nested as deep as allowed", nested(kMaxRecordNesting - 1), true},
        {"nested one deeper", nested(kMaxRecordNesting), false},
        {"nested a million deep", nested(1 << 20), false},
        {"brackets in a string count nothing", padded(4096).replace(whole.size() + 10, 64, std::string(64, '[')), true},
        {"as long as allowed", padded(kMaxRecordLineBytes), true},
        {"one byte longer", padded(kMaxRecordLineBytes + 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunRecord record;
        EXPECT_EQ(ParseRunRecord(c.line, record), c.read);
    }
}

TEST(RunRecord, FieldsOfTheWrongTypeReadAsEmpty)
{
    RunRecord record;
    ASSERT_TRUE(
        ParseRunRecord("{\"start\":\"s\",\"result\":\"failed\",\"durationMs\":-5,\"device\":[1],"
                       "\"packages\":[5,{\"fileName\":7,\"size\":\"big\",\"installed\":1}],\"error\":\"x\"}",
                       record));
    EXPECT_EQ(record.durationMs, 0u);
    EXPECT_EQ(record.deviceId, "");
    ASSERT_EQ(record.packages.size(), 1u);
    EXPECT_EQ(record.packages[0].fileName, "");
    EXPECT_EQ(record.packages[0].size, 0);
    EXPECT_FALSE(record.packages[0].installed);
    EXPECT_FALSE(record.error.has_value());
}

TEST(RunRecord, AHugeRunStaysASmallLine)
{
    RunRecord record = SampleRecord();
    record.packages.assign(100000, RunPackage{"GC_JP_0001.DAT", "GOLF/", 1, 1 << 20, "fetched", true});
    record.packageCount = 100000;
    record.installedCount = 100000;
    // A detail of 10,000 three-byte characters: cut at a character's start.
    std::string detail;
    for (int i = 0; i < 10000; ++i)
        detail += "\xE3\x81\x82";
    record.error->detail = detail;
    record.program = "bad \xC0 UTF-8";

    const std::string line = RunRecordLine(record);
    EXPECT_LT(line.size(), 128u * 1024);
    RunRecord read;
    ASSERT_TRUE(ParseRunRecord(line, read));
    EXPECT_EQ(read.packages.size(), kListedPackages);
    EXPECT_EQ(read.packageCount, 100000u);
    EXPECT_EQ(read.installedCount, 100000u);
    EXPECT_EQ(read.error->detail.size() % 3, 0u);
    EXPECT_LE(read.error->detail.size(), kMaxTextBytes);
    EXPECT_EQ(read.error->detail.substr(0, 3), "\xE3\x81\x82");
}

}  // namespace
