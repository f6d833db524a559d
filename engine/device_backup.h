#pragma once
// The user's own files on a Tovalo (whatever is not a package path of the model's release), saved
// to the PC before a format erases the drive, and the manifest that describes such a backup.
// Nothing here writes to the device. What cannot be saved (a file the device will not give, a
// folder that cannot be listed or whose listing ends with an error) is an unsaved item, named with
// its reason; a failure to write on the PC side fails the backup. Any thread; the functions throw
// the errors named below.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/stop_signal.h"
#include "engine/backup_manifest.h"
#include "protocol/model_information.h"

// The relative path an unsaved item of the device's root folder carries.
constexpr wchar_t kRootEntry[] = L"\\";

// Where an entry lies on the device, as a person reads it: "E:\ROUNDS\R01.SCR", "E:\" for the root.
std::wstring DeviceEntryPath(const std::wstring& rootPath, const std::wstring& relativePath);
// The entries that are not in the backup.
std::vector<BackupEntry> UnsavedEntries(const std::vector<BackupEntry>& entries);

// A relative device path as Windows tells files apart: "/" read as "\", every part without its
// trailing dots and blanks and upper-cased in every alphabet. Equal keys name one file.
std::wstring DeviceFileKey(const std::wstring& relativePath);

// Every file below rootPath ("E:\") whose path is not a package path of packages, and every folder
// that is not a folder of the release (folder entries). A folder that cannot be listed (the root
// included) or whose listing ends with an error is an unsaved folder entry; links are not
// followed. Throws nothing.
std::vector<BackupEntry> ListUserFiles(const std::wstring& rootPath, const std::vector<CPackageInfo>& packages);
ULONGLONG TotalSize(const std::vector<BackupEntry>& entries);

// The folder that holds a device's backups: downloadFolder (ending with "\") + "Backup\" + a name
// made of the device's identity without its software version.
std::wstring DeviceBackupsFolder(const std::wstring& downloadFolder, const std::wstring& deviceId);
// A new backup's folder below DeviceBackupsFolder, named by the UTC time ("20261215T165439Z").
std::wstring NewBackupFolder(const std::wstring& downloadFolder, const std::wstring& deviceId);
// Throws CRuntimeException (text 3032, naming the DOWNPATH setting) when the download folder lies on
// the device at rootPath or on any drive that is a Tovalo: a backup there would be erased with the
// files it saves.
void RefuseBackupOnDevice(const std::wstring& downloadFolder, const std::wstring& rootPath);
// Removes the device's backups that have no manifest (a stopped or killed run's), except one that
// a run is still taking. Throws nothing.
void RemovePartialBackups(const std::wstring& downloadFolder, const std::wstring& deviceId);

// Where the backup in folder keeps the file with this relative path.
std::wstring BackupFilePath(const std::wstring& folder, const std::wstring& relativePath);

class CTovaloDisk;

// The header a backup of device taken now records: its unit (identity and volume serial, 0 when
// the serial cannot be read), the UTC time and the package paths of the release.
BackupManifestHeader NewBackupHeader(const CTovaloDisk& device, const std::vector<CPackageInfo>& packages);
// After a format of device that followed the backup in folder: records the new volume serial
// beside it, so that restore still knows the unit. Throws nothing: without it restore asks
// for the backup by name.
void NoteFormattedUnit(const std::wstring& folder, const CTovaloDisk& device);

// Reports of TakeBackup: a file begins (its index in entries), bytes of it were saved, it ended.
struct BackupProgress {
    std::function<void(size_t index)> fileBegins;
    std::function<void(ULONGLONG bytes)> bytesSaved;
    std::function<void(size_t index)> fileEnds;
};

// Copies every file entry from the device into folder with its times, each copy flushed to the
// disk, fills in each entry's digest (or its unsaved reason when the device will not give it, and
// goes on) and writes the manifest with header last (engine/backup_manifest.h). Device files are
// read sharing reads, writes and deletes. Throws CAbortException when stop is requested,
// CRuntimeException (text 3018) when any write on the PC side fails: the backup is then
// incomplete and must not be relied on.
void TakeBackup(const std::wstring& rootPath, std::vector<BackupEntry>& entries, const std::wstring& folder,
                const BackupManifestHeader& header, const CStopSignal& stop, const BackupProgress& progress);
