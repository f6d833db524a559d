/*
 * Finds a device's backup folders, reads each folder's time from its name and its state from its
 * manifest and format record, and picks the backups that belong to the connected unit.
 * ListBackupsIn produces summaries sorted oldest first, and NewestBackup and SelectUnitBackups
 * both rely on that order. SelectUnitBackups links backups through volume serials that formats
 * chain together.
 */
#include "engine/backup_catalog.h"

#include <algorithm>
#include <cwchar>
#include <set>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "device/device_platform.h"
#include "device/update_target.h"
#include "engine/backup_manifest.h"
#include "engine/device_backup.h"

namespace {

bool Digits(const std::wstring& text, size_t start, size_t count, WORD& value)
{
    value = 0;
    for (size_t i = start; i < start + count; ++i) {
        if (i >= text.size() || text[i] < L'0' || text[i] > L'9')
            return false;
        // Digits accumulate left to right, so "2026" builds 2, 20, 202, 2026; any non-digit, or
        // running past the end of the string, fails.
        value = static_cast<WORD>(value * 10 + (text[i] - L'0'));
    }
    return true;
}

ULONGLONG FileTimeValue(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The "-2", "-3" ... that tells apart backups of one second; 1 without.
unsigned SuffixNumber(const std::wstring& name, size_t stampLength)
{
    if (name.size() <= stampLength + 1 || name[stampLength] != L'-')
        return 1;
    // "...-12" gives 12; a suffix that is not a number gives 0.
    return static_cast<unsigned>(wcstoul(name.c_str() + stampLength + 1, nullptr, 10));
}

}  // namespace

ULONGLONG BackupFolderTime(const std::wstring& name)
{
    SYSTEMTIME time{};
    // "20261215T165439Z" has 'T' at 8 and 'Z' at 15, while "20261215-165439" has '-' at 8. In both
    // forms the date sits at 0-7 and the time at 9-14.
    const bool utc = name.size() >= 16 && name[8] == L'T' && name[15] == L'Z';
    const bool local = name.size() >= 15 && name[8] == L'-';
    if ((!utc && !local) || !Digits(name, 0, 4, time.wYear) || !Digits(name, 4, 2, time.wMonth) ||
        !Digits(name, 6, 2, time.wDay) || !Digits(name, 9, 2, time.wHour) || !Digits(name, 11, 2, time.wMinute) ||
        !Digits(name, 13, 2, time.wSecond))
        return 0;
    const size_t length = utc ? 16 : 15;
    // Anything after the stamp must begin a "-" suffix, so "20261215T165439Zx" gives 0.
    if (name.size() > length && name[length] != L'-')
        return 0;
    SYSTEMTIME universal = time;
    // Earlier builds named backups in local time: read back in the zone rules that held then.
    if (local && !TzSpecificLocalTimeToSystemTime(nullptr, &time, &universal))
        return 0;
    FILETIME value{};
    // Fields such as month 13 make the conversion fail, and the name then gives 0.
    if (!SystemTimeToFileTime(&universal, &value))
        return 0;
    // Backups of one second keep their order by the suffix, below a second's resolution.
    return FileTimeValue(value) + std::min(SuffixNumber(name, length), 9999u);
}

std::vector<BackupSummary> ListBackups(const std::wstring& downloadFolder, const std::wstring& deviceId, bool counts)
{
    return ListBackupsIn(DeviceBackupsFolder(downloadFolder, deviceId), counts);
}

std::vector<BackupSummary> ListBackupsIn(const std::wstring& backups, bool counts)
{
    std::vector<BackupSummary> list;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(LongPath(backups + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, 0);
    // A missing or unreadable folder gives an empty list.
    if (search == INVALID_HANDLE_VALUE)
        return list;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L".." || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            continue;
        BackupSummary summary;
        summary.folder = backups + L"\\" + name;
        summary.takenUtc = BackupFolderTime(name);
        summary.formatted = SerialAfterFormat(summary.folder, summary.serialAfterFormat);
        // A folder whose manifest cannot be opened, or whose reading throws, still stays in the
        // list but is marked incomplete.
        try {
            BackupManifestReader manifest(summary.folder);
            summary.complete = true;
            // keyed needs the versioned form and a nonzero serial; a legacy manifest has neither.
            summary.keyed = manifest.RecordsRelease() && manifest.Header().volumeSerial != 0;
            summary.volumeSerial = manifest.Header().volumeSerial;
            if (counts) {
                for (BackupEntry entry; manifest.Next(entry);) {
                    if (!entry.unsavedReason.empty())
                        ++summary.unsaved;
                    else if (!entry.folder) {
                        ++summary.files;
                        summary.bytes += entry.size;
                    }
                }
            }
        } catch (const CException&) {
            summary.complete = false;
        }
        list.push_back(summary);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Folders whose names give no time (0) sort first, and equal times fall back to the folder
    // name for a fixed order.
    std::sort(list.begin(), list.end(), [](const BackupSummary& a, const BackupSummary& b) {
        return a.takenUtc != b.takenUtc ? a.takenUtc < b.takenUtc : a.folder < b.folder;
    });
    return list;
}

std::wstring NewestBackup(const std::wstring& downloadFolder, const std::wstring& deviceId)
{
    const std::vector<BackupSummary> all = ListBackups(downloadFolder, deviceId, false);
    // Walks from the newest end and skips partial backups.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->complete)
            return it->folder;
    return L"";
}

UnitBackups SelectUnitBackups(const std::vector<BackupSummary>& all, bool serialKnown, DWORD serial)
{
    std::set<DWORD> unitSerials;
    // With no known serial, nothing starts the chain, so no backup gets marked.
    if (serialKnown)
        unitSerials.insert(serial);
    std::vector<bool> mine(all.size(), false);
    // Each format gives a new serial: follow the chain back from the present one.
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t i = 0; i < all.size(); ++i) {
            const BackupSummary& b = all[i];
            if (mine[i] || !b.complete || !b.keyed)
                continue;
            if (unitSerials.count(b.volumeSerial) != 0 || (b.formatted && unitSerials.count(b.serialAfterFormat))) {
                mine[i] = grew = true;
                unitSerials.insert(b.volumeSerial);
                if (b.formatted)
                    unitSerials.insert(b.serialAfterFormat);
            }
        }
    }
    UnitBackups result;
    bool otherUnits = false;
    // Becomes true when some complete, keyed backup stayed unlinked to this unit.
    for (size_t i = 0; i < all.size(); ++i)
        otherUnits = otherUnits || (all[i].complete && all[i].keyed && !mine[i]);
    // Walked backwards so that taken and others come out newest first; partial backups go into
    // neither.
    for (size_t i = all.size(); i-- > 0;) {
        const BackupSummary& b = all[i];
        if (!b.complete)
            continue;
        if (mine[i] || (!b.keyed && !otherUnits))
            result.taken.push_back(b);
        else
            result.others.push_back(b);
    }
    result.undecided = otherUnits && std::none_of(mine.begin(), mine.end(), [](bool m) { return m; });
    if (result.undecided)
        result.taken.clear();
    return result;
}

UnitBackups SelectUnitBackups(const std::vector<BackupSummary>& all, const CTovaloDisk& device)
{
    DWORD serial = 0;
    // When the serial cannot be read, serialKnown is false and the serial value goes unused.
    const bool known = DevicePlatform().VolumeSerial(device.GetRootPath(), serial);
    return SelectUnitBackups(all, known, serial);
}
