#pragma once
// A scripted stand-in for the drive and system facts, installed for the life of the object.
#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/device_platform.h"

struct FakeDrive {
    UINT type = DRIVE_REMOVABLE;
    bool sizeKnown = true;  // false: the size query fails like a card reader without a card
    ULONGLONG totalBytes = 2ull << 30;
    ULONGLONG freeBytes = 2ull << 30;
    // Free bytes for the caller; unset: half of freeBytes, a quota that tells the two apart.
    std::optional<ULONGLONG> callerFreeBytes;
    std::wstring fileSystem = L"FAT32";
    DWORD volumeSerial = 0x1E5A0C01;
};

struct ShellFormatCall {
    HWND owner;
    UINT drive;
    UINT formatId;
    UINT options;
};

class FakeDevicePlatform : public IDevicePlatform {
public:
    FakeDevicePlatform() { SetDevicePlatform(this); }
    ~FakeDevicePlatform() override { SetDevicePlatform(nullptr); }
    FakeDevicePlatform(const FakeDevicePlatform&) = delete;
    FakeDevicePlatform& operator=(const FakeDevicePlatform&) = delete;

    // Adds a drive ("M:\") after the ones already listed.
    FakeDrive& AddDrive(const std::wstring& root, FakeDrive drive = {})
    {
        roots.push_back(root);
        return drives[root] = drive;
    }

    std::vector<std::wstring> LogicalDriveRoots() override { return roots; }
    DWORD WindowsMajorVersion() override { return majorVersion; }
    UINT DriveType(const std::wstring& rootPath) override
    {
        auto found = drives.find(rootPath);
        return found == drives.end() ? DRIVE_NO_ROOT_DIR : found->second.type;
    }
    bool FileSystemName(const std::wstring& rootPath, std::wstring& name, DWORD& error) override
    {
        auto found = drives.find(rootPath);
        if (found == drives.end() || !found->second.sizeKnown) {
            error = ERROR_NOT_READY;
            return false;
        }
        name = found->second.fileSystem;
        return true;
    }
    bool VolumeSerial(const std::wstring& path, DWORD& serial) override
    {
        auto found = drives.find(path);
        if (found == drives.end() || !found->second.sizeKnown)
            return false;
        serial = found->second.volumeSerial;
        return true;
    }
    bool DiskSpace(const std::wstring& path, ULONGLONG& freeToCaller, ULONGLONG& total, ULONGLONG& totalFree,
                   DWORD& error) override
    {
        auto found = drives.find(path);
        if (found == drives.end() || !found->second.sizeKnown) {
            error = ERROR_NOT_READY;
            return false;
        }
        total = found->second.totalBytes;
        totalFree = found->second.freeBytes;
        freeToCaller = found->second.callerFreeBytes.value_or(totalFree / 2);
        return true;
    }
    bool RunFormatTool(const std::wstring& commandLine) override
    {
        formatCommandLines.push_back(commandLine);
        if (whileFormatToolRuns)
            whileFormatToolRuns();
        return formatToolStarts;
    }
    DWORD ShellFormatDrive(HWND owner, UINT drive, UINT formatId, UINT options) override
    {
        shellFormatCalls.push_back({owner, drive, formatId, options});
        return shellFormatAnswer;
    }

    HANDLE FindFirstEntry(const std::wstring& pattern, WIN32_FIND_DATAW& found) override
    {
        if (const DWORD error = ListingError(pattern, 0)) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        HANDLE search = IDevicePlatform::FindFirstEntry(pattern, found);
        if (search != INVALID_HANDLE_VALUE)
            listings[search] = {pattern, 1};
        return search;
    }
    bool FindNextEntry(HANDLE search, WIN32_FIND_DATAW& found) override
    {
        auto listing = listings.find(search);
        if (listing != listings.end()) {
            if (const DWORD error = ListingError(listing->second.first, listing->second.second++)) {
                SetLastError(error);
                return false;
            }
        }
        return IDevicePlatform::FindNextEntry(search, found);
    }
    bool WriteToFile(HANDLE file, const std::wstring& path, const void* data, DWORD size, DWORD& error) override
    {
        if (writeError) {
            const DWORD scripted = writeError(path);
            if (scripted != ERROR_SUCCESS) {
                error = scripted;
                return false;
            }
        }
        return IDevicePlatform::WriteToFile(file, path, data, size, error);
    }

    DWORD ListingError(const std::wstring& pattern, int entries) const
    {
        return listingError ? listingError(pattern, entries) : ERROR_SUCCESS;
    }

    DWORD majorVersion = 10;
    std::vector<std::wstring> roots;
    std::map<std::wstring, FakeDrive> drives;
    bool formatToolStarts = true;
    std::function<void()> whileFormatToolRuns;
    std::vector<std::wstring> formatCommandLines;
    DWORD shellFormatAnswer = 0;
    std::vector<ShellFormatCall> shellFormatCalls;
    // The error the listing of pattern fails with once it has given entries entries (0: its first
    // call); unset or ERROR_SUCCESS: the listing goes on.
    std::function<DWORD(const std::wstring& pattern, int entries)> listingError;
    std::map<HANDLE, std::pair<std::wstring, int>> listings;  // open listings: pattern, entries given
    // The error a copy's write to path fails with; unset or ERROR_SUCCESS: the write is made.
    std::function<DWORD(const std::wstring& path)> writeError;
};
