#pragma once
// The few facts about drives and the system that Wine cannot produce, behind one interface.
// The real implementation asks Windows; tests install a fake with SetDevicePlatform.
#include <windows.h>

#include <string>
#include <vector>

class IDevicePlatform {
public:
    virtual ~IDevicePlatform() = default;
    // The drive roots GetLogicalDriveStringsW names, in its order ("C:\\", ...).
    virtual std::vector<std::wstring> LogicalDriveRoots();
    virtual DWORD WindowsMajorVersion() = 0;
    virtual UINT DriveType(const std::wstring& rootPath) = 0;  // GetDriveTypeW
    // GetVolumeInformationW's file-system name; false with error set on failure.
    virtual bool FileSystemName(const std::wstring& rootPath, std::wstring& name, DWORD& error) = 0;
    // GetVolumeInformationW's serial number of the volume holding path; false when it cannot be read.
    virtual bool VolumeSerial(const std::wstring& path, DWORD& serial) = 0;
    // GetDiskFreeSpaceExW; false with error set on failure.
    virtual bool DiskSpace(const std::wstring& path, ULONGLONG& freeToCaller, ULONGLONG& total, ULONGLONG& totalFree,
                           DWORD& error) = 0;
    // Starts the format tool with this command line and waits for it to end; false when it
    // could not be started.
    virtual bool RunFormatTool(const std::wstring& commandLine) = 0;
    // SHFormatDrive.
    virtual DWORD ShellFormatDrive(HWND owner, UINT drive, UINT formatId, UINT options) = 0;
    // FindFirstFileExW (basic information) and FindNextFileW of a listing of the device's files; on
    // failure INVALID_HANDLE_VALUE or false, with the last error set. FindClose ends the listing.
    virtual HANDLE FindFirstEntry(const std::wstring& pattern, WIN32_FIND_DATAW& found);
    virtual bool FindNextEntry(HANDLE search, WIN32_FIND_DATAW& found);
    // WriteFile of all size bytes to file, opened at path; false with error set when they were not
    // all written (a quota, a file too large for the drive's file system, a lost share).
    virtual bool WriteToFile(HANDLE file, const std::wstring& path, const void* data, DWORD size, DWORD& error);
};

IDevicePlatform& DevicePlatform();
// Installs a replacement (tests); nullptr restores the real platform.
void SetDevicePlatform(IDevicePlatform* platform);
