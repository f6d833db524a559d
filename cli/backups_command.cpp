/*
 * Lists the backups of the connected device found under the download folder, either as text or as
 * a JSON document. It finds the device, lists its backups, and asks SelectUnitBackups which of
 * them are this unit's. Each listed backup is then marked by matching its folder against those.
 * Any CException from these steps becomes the reported failure, in whichever form was chosen.
 */
#include <windows.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/device_check.h"
#include "cli/json_output.h"
#include "cli/json_stream.h"
#include "common/errors.h"
#include "common/utf8.h"
#include "engine/backup_catalog.h"
#include "settings/settings.h"

namespace {

// A FILETIME count shown in local time. Zero, or a conversion that fails, gives "(unknown time)".
std::wstring TimeText(ULONGLONG utc)
{
    if (utc == 0)
        return L"(unknown time)";
    // Splits the 64-bit value into the low and high DWORDs in FILETIME's field order.
    FILETIME universal{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
    SYSTEMTIME u{}, local{};
    if (!FileTimeToSystemTime(&universal, &u) || !SystemTimeToTzSpecificLocalTime(nullptr, &u, &local))
        return L"(unknown time)";
    wchar_t text[32];
    swprintf(text, 32, L"%04u-%02u-%02u %02u:%02u:%02u", local.wYear, local.wMonth, local.wDay, local.wHour,
             local.wMinute, local.wSecond);
    return text;
}

// The JSON form stays in UTC with a trailing Z. Zero or an unconvertible value gives "", so the
// field is still written, just empty.
std::string UtcText(ULONGLONG utc)
{
    FILETIME universal{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
    SYSTEMTIME u{};
    if (utc == 0 || !FileTimeToSystemTime(&universal, &u))
        return "";
    char text[32];
    snprintf(text, 32, "%04u-%02u-%02uT%02u:%02u:%02uZ", u.wYear, u.wMonth, u.wDay, u.wHour, u.wMinute, u.wSecond);
    return text;
}

// High word first. For example, 0x1A2B3C4D gives "1A2B-3C4D".
std::wstring SerialText(DWORD serial)
{
    wchar_t text[16];
    swprintf(text, 16, L"%04X-%04X", static_cast<unsigned>(serial >> 16), static_cast<unsigned>(serial & 0xFFFF));
    return text;
}

// Which unit a backup is of, as the restore of the device on the drive would take it.
std::wstring UnitText(const BackupSummary& backup, bool thisUnit)
{
    // A partial backup shows neither a serial nor the this-unit mark.
    if (!backup.complete)
        return L"partial";
    std::wstring text = backup.keyed ? L"volume " + SerialText(backup.volumeSerial) : L"no volume serial";
    return text + (thisUnit ? L", this unit" : L"");
}

}  // namespace

int RunBackupsCommand(const CommandLine& line)
{
    const bool json = line.Has(L"json");
    try {
        std::unique_ptr<CTovaloDisk> device = FindDevice(DriveArgument(line));
        const std::vector<BackupSummary> all = ListBackups(LoadSettings().m_downloadPath, device->GetDeviceId(), true);
        const UnitBackups unit = SelectUnitBackups(all, *device);
        // Backups are matched to this unit by folder path, with a linear scan of unit.taken for
        // each backup.
        auto isThisUnit = [&unit](const BackupSummary& backup) {
            for (const BackupSummary& taken : unit.taken)
                if (taken.folder == backup.folder)
                    return true;
            return false;
        };
        if (json) {
            JsonStream document;
            document.Field("device", ToUtf8(device->GetRootPath()));
            document.Field("undecided", unit.undecided);
            // The array is written one object at a time through the index callback.
            document.Array("backups", all.size(), [&](size_t i) {
                const BackupSummary& b = all[i];
                nlohmann::json object = {{"folder", ToUtf8(b.folder)}, {"takenUtc", UtcText(b.takenUtc)},
                                         {"complete", b.complete},     {"files", b.files},
                                         {"bytes", b.bytes},           {"unsaved", b.unsaved},
                                         {"thisUnit", isThisUnit(b)}};
                // The volumeSerial field appears only for keyed backups.
                if (b.keyed)
                    object["volumeSerial"] = ToUtf8(SerialText(b.volumeSerial));
                return object;
            });
            document.Finish();
            return EXIT_OK;
        }
        WriteOut(device->GetDisplayName() + L"\n");
        if (all.empty()) {
            WriteOut(L"There is no backup of this Tovalo in " + LoadSettings().m_downloadPath + L".\n");
            return EXIT_OK;
        }
        // Printed in the reverse of ListBackups' order.
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            WriteOut(L"  " + TimeText(it->takenUtc) + L"  " + std::to_wstring(it->files) + L" files, " +
                     std::to_wstring(it->bytes) + L" bytes, " + std::to_wstring(it->unsaved) + L" not saved  (" +
                     UnitText(*it, isThisUnit(*it)) + L")\n    " + it->folder + L"\n");
        }
        // The note follows the whole list, so every candidate folder for --from is already on
        // screen.
        if (unit.undecided)
            WriteOut(L"None of these is known as this unit's: tovalo restore needs --from FOLDER.\n");
        return EXIT_OK;
    } catch (const CException& e) {
        return ReportFailure(e, json);
    }
}
