#pragma once
// Creating and deleting folder trees, for the download folder and the device.
#include <windows.h>

#include <string>

// The "\\?\" form of an absolute path, which lifts the 260-character limit; it takes
// backslashes only. A path already in that form is returned as it is.
std::wstring LongPath(const std::wstring& path);

// Creates path and every missing parent; throws CRuntimeException. Takes the "\\?\" form too.
void CreateFolderTree(const std::wstring& path);
// Removes path with everything in it; failures of single entries are ignored.
void DeleteFolderTree(const std::wstring& path);
// Deletes every file matching path (a plain path or a pattern) and removes matching folders.
void DeletePath(const std::wstring& path);
// False when a part of path below root that exists already leads out of root: a symbolic link or
// junction whose target (the final path Windows opens) lies elsewhere. Parts still missing are not
// links. True when root's own final path cannot be had, as there is nothing to hold the parts to.
bool StaysInsideFolder(const std::wstring& root, const std::wstring& path);
// Whether path is folder or lies below it, as Windows resolves both (links followed, letter case
// ignored); a part of path still missing is taken as written below its nearest existing parent.
bool IsInsideFolder(const std::wstring& folder, const std::wstring& path);
// The drive root of an absolute path with a drive letter ("E:\"); "" for any other path.
std::wstring DriveRootOf(const std::wstring& path);
// The folder that path lies in: everything before its last "\" or "/" ("" when there is none).
std::wstring ParentFolderOf(const std::wstring& path);
// Length of the file, 0 when it cannot be opened.
ULONGLONG GetFileLength(const std::wstring& path);
