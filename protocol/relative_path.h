#pragma once
// Names that a server hands us to join below a local folder (the device root, the download
// folder, the installation folder). Portable: no Windows API.
#include <string>

// True when path, joined to a folder, names something inside that folder and means the same
// thing to Windows as it reads: it does not start with "\" or "/", holds no ":" (drive letters,
// streams), and none of its components
// - climbs out (".." or a run of dots and blanks that Windows reads as ".."),
// - ends in a dot or a blank (Windows drops those, so "A.DB." would name "A.DB"),
// - is a DOS device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$), with or without
//   an extension: Windows opens the device instead of a file.
// Empty components (a trailing separator, "a//b") are allowed; so is the empty path.
bool IsSafeRelativePath(const std::wstring& path);
