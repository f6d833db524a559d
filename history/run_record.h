#pragma once
// One update run as the user's history keeps it: one JSON object on one line of history.jsonl.
// Portable: no Windows API. Texts are UTF-8. Nothing here throws for bad input: a line that is not
// a record reads as false.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RunPackage {
    std::string fileName;
    std::string directory;
    int kind = 0;
    int64_t size = 0;
    // How the package's file came to the PC: "fetched", "reused" (a complete earlier download),
    // "resumed" (an earlier partial download finished); "" while its download has not ended.
    std::string source;
    bool installed = false;
};

struct RunError {
    int code = 0;
    std::string message;
    std::string detail;
};

struct RunUnsavedItem {
    std::string path;  // relative to the device's root
    std::string reason;
};

// The user's own files a formatting run saved to the PC before the format.
struct RunBackup {
    std::string folder;
    uint64_t saved = 0;                   // files saved
    uint64_t unsavedCount = 0;            // items that could not be saved, all of them
    std::vector<RunUnsavedItem> unsaved;  // the first kListedPackages of them
    bool deviceFormatted = false;         // the format ran to its end: the device's files are erased
};

struct RunRecord {
    std::string start;  // UTC, ISO 8601: "2026-12-15T15:51:19Z"
    std::string end;
    std::string program;
    std::string version;
    std::string deviceId;  // the device's USB storage identity
    std::string modelCode;
    std::string modelName;
    std::string drive;            // "T:", where the device was during the run
    std::string unitTag;          // engine/unit_tag.h; "" in records of earlier builds
    std::string softwareCode;     // the software version code the device ran at the start
    std::string firmwareVersion;  // of the release
    std::string databaseVersion;
    bool formatted = false;    // the run formatted the device first
    bool reinstalled = false;  // the run installed every package again
    // The first kListedPackages of the run; the counts and totalBytes cover them all.
    std::vector<RunPackage> packages;
    uint64_t packageCount = 0;
    uint64_t installedCount = 0;
    uint64_t totalBytes = 0;
    uint64_t bytesReceived = 0;
    uint64_t durationMs = 0;
    std::string result;  // "finished", "failed", "stopped" or "unfinished"
    std::optional<RunError> error;
    std::optional<RunBackup> backup;
};

// A release may list a hundred thousand packages; a record must stay far below the history's bound.
constexpr size_t kListedPackages = 200;
// Longer texts (an error's detail, say) are cut to this many bytes, at a character's start.
constexpr size_t kMaxTextBytes = 4096;

// What a line must stay within to be read as a record: a longer line, or one whose arrays and
// objects nest deeper, is not one of ours (and would cost its reader unbounded memory).
constexpr size_t kMaxRecordLineBytes = 1 << 20;
constexpr int kMaxRecordNesting = 8;

// The record as one line of JSON, without a line end.
std::string RunRecordLine(const RunRecord& record);
// Reads one line; false (record unspecified) when it is not a record, or past the bounds above.
bool ParseRunRecord(std::string_view line, RunRecord& record);
