#pragma once
// The backups of a device on the PC (engine/device_backup.h makes them): which there are, oldest
// first, whether each is complete, and which of them belong to the unit now connected. Folder names
// are the time of the backup, in the local time of earlier builds ("20261215-165439") or in UTC
// ("20261215T165439Z"); both are ordered by the moment they name. Any thread; throws nothing
// unless said.
#include <windows.h>

#include <string>
#include <vector>

class CTovaloDisk;

struct BackupSummary {
    std::wstring folder;     // the backup's folder, no trailing "\"
    ULONGLONG takenUtc = 0;  // 100 ns since 1601, UTC; 0 when the name tells no time
    bool complete = false;   // its manifest is there; a folder without one is a partial backup
    bool keyed = false;      // its manifest names the unit's volume serial (earlier ones do not)
    DWORD volumeSerial = 0;  // at backup time, when keyed
    bool formatted = false;  // a format followed and left this serial:
    DWORD serialAfterFormat = 0;
    // Counted from the manifest when asked for.
    ULONGLONG files = 0;
    ULONGLONG bytes = 0;
    ULONGLONG unsaved = 0;
};

// The moment a backup folder's name tells (either form, with or without a "-2" suffix); 0 for
// another name.
ULONGLONG BackupFolderTime(const std::wstring& name);

// Every backup folder of the device identity below downloadFolder, oldest first. With counts the
// manifests are read through (line by line) for the numbers of files, bytes and unsaved items.
std::vector<BackupSummary> ListBackups(const std::wstring& downloadFolder, const std::wstring& deviceId, bool counts);
// The same for the folder that holds one identity's backups (DeviceBackupsFolder).
std::vector<BackupSummary> ListBackupsIn(const std::wstring& backupsFolder, bool counts);

// The newest complete backup of the device identity; "" when there is none.
std::wstring NewestBackup(const std::wstring& downloadFolder, const std::wstring& deviceId);

struct UnitBackups {
    std::vector<BackupSummary> taken;   // this unit's complete backups, newest first
    std::vector<BackupSummary> others;  // complete backups of the identity not known as this unit's
    bool undecided = false;             // none known as this unit's while others exist: ask for --from
};

// The complete backups that belong to the unit with this volume serial (serialKnown false when it
// cannot be read). A backup is the unit's when its serial, or the serial a format after it left,
// links to the device's present serial, through the chain of formats. Backups of earlier builds
// (without a serial) are taken only while no other unit's backup exists.
UnitBackups SelectUnitBackups(const std::vector<BackupSummary>& all, bool serialKnown, DWORD serial);
UnitBackups SelectUnitBackups(const std::vector<BackupSummary>& all, const CTovaloDisk& device);
