#pragma once
// The manifest of a backup of the user's own files (manifest.txt in the backup's folder): which
// unit it was taken from, the release's paths at that time, and one entry per saved file, folder
// or unsaved item. Written whole or not at all; read line by line with bounded memory, a bad line
// skipped with its reason, never fatal. The earlier form (six tab-separated fields, names written
// raw) still reads. Any thread; the functions throw the errors named below.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

struct BackupEntry {
    std::wstring relativePath;  // below the device root, "\" between the parts
    ULONGLONG size = 0;
    FILETIME created{};
    FILETIME written{};
    std::wstring md5;            // of the bytes saved; "" when not saved
    DWORD attributes = 0;        // read-only, hidden, system, archive as listed on the device
    bool folder = false;         // a folder entry (so that empty folders come back)
    std::wstring unsavedReason;  // "" = saved; else why it is not in the backup
};

struct BackupManifestHeader {
    std::wstring deviceIdentity;             // the USB identity without its software version
    DWORD volumeSerial = 0;                  // of the device at backup time: tells units of one identity apart
    std::wstring takenUtc;                   // ISO 8601 UTC
    std::vector<std::wstring> releasePaths;  // the release's package paths at backup time
};

// The manifest's path in a backup's folder.
std::wstring BackupManifestPath(const std::wstring& folder);

// Writes manifest.txt last, each byte flushed and renamed into place write-through: a manifest is
// whole or absent, and a folder without one is a partial backup. Throws CSystemException.
void WriteBackupManifest(const std::wstring& folder, const BackupManifestHeader& header,
                         const std::vector<BackupEntry>& entries);

// The volume serial the device got from a format that followed the backup in folder, so that the
// unit is still recognised by its new serial. Recording throws CSystemException; reading gives
// false when nothing is recorded.
void RecordSerialAfterFormat(const std::wstring& folder, DWORD serial);
bool SerialAfterFormat(const std::wstring& folder, DWORD& serial);

struct ManifestProblem {
    ULONGLONG line = 0;   // 1-based
    std::wstring reason;  // English, for the user
};

// Reads a manifest entry by entry. Memory stays bounded whatever the file's size: one line at a
// time (a line longer than a path can be is skipped), and only the first problems are kept.
class BackupManifestReader {
public:
    // Opens folder's manifest and reads its header; throws CRuntimeException when it cannot be read.
    explicit BackupManifestReader(const std::wstring& folder);
    ~BackupManifestReader();
    BackupManifestReader(const BackupManifestReader&) = delete;
    BackupManifestReader& operator=(const BackupManifestReader&) = delete;

    const BackupManifestHeader& Header() const;
    // Whether the manifest lists the release's paths (the earlier form does not).
    bool RecordsRelease() const;
    // The next good entry; false at the end of the file. Bad lines are skipped and counted.
    bool Next(BackupEntry& entry);
    ULONGLONG ProblemCount() const;
    const std::vector<ManifestProblem>& Problems() const;  // the first kKeptProblems of them

    static constexpr size_t kKeptProblems = 100;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The text of a manifest entry's fields, as both forms escape or parse them; exposed for tests.
std::string EscapeManifestText(const std::wstring& text);
bool UnescapeManifestText(const std::string& text, std::wstring& result);
