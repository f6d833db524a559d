#pragma once
#include <windows.h>

#include <string>

#include "common/stop_signal.h"

enum FormatFileSystem { FORMAT_FAT = 0, FORMAT_FAT32 = 1, FORMAT_NTFS = 2 };

// Formats the drive with the system's format tool (or the shell's dialog, owned by owner, which
// may be nullptr) and verifies it. Throws CFormatException or CAbortException (when stop was
// requested by the time the tool ended).
void FormatDrive(const std::wstring& drivePath, FormatFileSystem fileSystem, const std::wstring& label,
                 const CStopSignal& stop, HWND owner);
