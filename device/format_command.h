#pragma once
// The command line of the system's format tool.
#include <string>

#include "device/format_drive.h"

// The volume label as format.com takes it unquoted: letters, digits, "_" and "-", at most 11
// characters on FAT and FAT32 (32 on NTFS). Blanks become "_" ("KX505 Turbo" -> "KX505_Turbo");
// any other label becomes "TOVALO", so that the device's identity can never add a switch.
std::wstring SafeVolumeLabel(const std::wstring& label, FormatFileSystem fileSystem);

struct FormatToolOptions {
    std::wstring systemFolder;  // without a trailing "\"
    std::wstring drivePath;     // "E:\"
    std::wstring label;         // already safe
    FormatFileSystem fileSystem = FORMAT_FAT;
    bool quick = true;
    unsigned clusterSize = 32768;
};

// "<system>\format.com E: /V:<label> /Y /FS:<fs> /Q /A:32K"
std::wstring FormatToolCommandLine(const FormatToolOptions& options);
