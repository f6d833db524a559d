#pragma once
#include <windows.h>

#include <string>

enum FormatFileSystem { FORMAT_FAT = 0, FORMAT_FAT32 = 1, FORMAT_NTFS = 2 };

// Formats the drive with the system's format tool (or the shell's dialog, owned by owner, which
// may be nullptr) and verifies it. Throws CFormatException or CAbortException (when *cancelFlag
// is 1 after the tool ended).
void FormatDrive(const std::wstring& drivePath, FormatFileSystem fileSystem, const std::wstring& label,
                 volatile LONG* cancelFlag, HWND owner);
