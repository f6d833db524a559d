#pragma once
// The user's own files on a Tovalo (whatever is not a package path of the model's release), saved
// to the PC before a format erases the drive, and the manifest that describes such a backup.
// Nothing here writes to the device. Any thread; the functions throw the errors named below.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/stop_signal.h"
#include "engine/backup_manifest.h"
#include "protocol/model_information.h"

// A relative device path as Windows tells files apart: "/" read as "\", every part without its
// trailing dots and blanks and upper-cased in every alphabet. Equal keys name one file.
std::wstring DeviceFileKey(const std::wstring& relativePath);

// Every file below rootPath ("E:\") whose path is not a package path of packages. A folder that
// cannot be listed is an unreadable entry of its own (its path ends with "\"); links are not
// followed. Throws nothing.
std::vector<BackupEntry> ListUserFiles(const std::wstring& rootPath, const std::vector<CPackageInfo>& packages);
ULONGLONG TotalSize(const std::vector<BackupEntry>& entries);

// The folder that holds a device's backups: downloadFolder (ending with "\") + "Backup\" + a name
// made of the device's identity without its software version.
std::wstring DeviceBackupsFolder(const std::wstring& downloadFolder, const std::wstring& deviceId);
// A new backup's folder below DeviceBackupsFolder, named by the local time ("20261215-165439").
std::wstring NewBackupFolder(const std::wstring& downloadFolder, const std::wstring& deviceId);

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

// Copies every entry from the device into folder with its times, fills in each entry's digest
// (or marks it unsaved and goes on) and writes the manifest with header last. Throws
// CAbortException when stop is requested, CRuntimeException when the PC side cannot be written.
void TakeBackup(const std::wstring& rootPath, std::vector<BackupEntry>& entries, const std::wstring& folder,
                const BackupManifestHeader& header, const CStopSignal& stop, const BackupProgress& progress);
