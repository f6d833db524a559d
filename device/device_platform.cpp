/*
 * Implements the device platform over Win32: the methods forward to the matching calls and report
 * failure as false, with GetLastError's code where an error is returned. One global instance is
 * the default. DevicePlatform returns the platform SetDevicePlatform last stored in an atomic
 * pointer, or that instance when none is stored. The non-pure methods are what an implementation
 * inherits unless it overrides them.
 */
#include "device/device_platform.h"

#include <shlobj.h>

#include <atomic>
#include <cwchar>
#include <vector>

#include "common/handles.h"

namespace {

class CWindowsDevicePlatform : public IDevicePlatform {
public:
    DWORD WindowsMajorVersion() override
    {
        // RtlGetVersion reports the true version; GetVersionExW lies to programs without a manifest.
        using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof(info);
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        auto rtlGetVersion =
            ntdll != nullptr
                ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                : nullptr;
        if (rtlGetVersion != nullptr && rtlGetVersion(&info) == 0)
            return info.dwMajorVersion;
        // When RtlGetVersion is missing or fails, 6 is reported, which detection counts as later
        // than XP.
        return 6;
    }

    UINT DriveType(const std::wstring& rootPath) override { return GetDriveTypeW(rootPath.c_str()); }

    bool FileSystemName(const std::wstring& rootPath, std::wstring& name, DWORD& error) override
    {
        wchar_t buffer[MAX_PATH + 1] = {};
        if (!GetVolumeInformationW(rootPath.c_str(), nullptr, 0, nullptr, nullptr, nullptr, buffer, MAX_PATH + 1)) {
            error = GetLastError();
            return false;
        }
        name = buffer;
        return true;
    }

    bool VolumeSerial(const std::wstring& path, DWORD& serial) override
    {
        wchar_t volume[MAX_PATH + 1] = {};
        // The volume is found from path first, so any file or folder on it names it, not only a
        // root.
        if (!GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1))
            return false;
        return GetVolumeInformationW(volume, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) != FALSE;
    }

    bool DiskSpace(const std::wstring& path, ULONGLONG& freeToCaller, ULONGLONG& total, ULONGLONG& totalFree,
                   DWORD& error) override
    {
        ULARGE_INTEGER caller{}, all{}, allFree{};
        if (!GetDiskFreeSpaceExW(path.c_str(), &caller, &all, &allFree)) {
            error = GetLastError();
            return false;
        }
        freeToCaller = caller.QuadPart;
        total = all.QuadPart;
        totalFree = allFree.QuadPart;
        return true;
    }

    bool RunFormatTool(const std::wstring& commandLine) override
    {
        // CreateProcessW may write into its command line, so it gets a terminated copy, not the
        // string's own buffer.
        std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
        writable.push_back(L'\0');
        std::wstring title = L"BrenmarkFormat";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        // Any window the tool shows is placed at 1,1 and sized 1 by 1, on top of CREATE_NO_WINDOW.
        startup.dwFlags = STARTF_USEPOSITION | STARTF_USESIZE;
        startup.dwX = 1;
        startup.dwY = 1;
        startup.dwXSize = 1;
        startup.dwYSize = 1;
        startup.lpTitle = title.data();
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                            &startup, &info))
            return false;
        CProcessHandles process(info);
        // There is no timeout and the exit code is not read: true means only that the tool started
        // and ended.
        WaitForSingleObject(process.process.Get(), INFINITE);
        return true;
    }

    DWORD ShellFormatDrive(HWND owner, UINT drive, UINT formatId, UINT options) override
    {
        return SHFormatDrive(owner, drive, formatId, options);
    }
};

CWindowsDevicePlatform g_windowsPlatform;
std::atomic<IDevicePlatform*> g_installedPlatform{nullptr};

}  // namespace

std::vector<std::wstring> IDevicePlatform::LogicalDriveRoots()
{
    constexpr DWORD kDriveStringsChars = 1024;
    wchar_t driveStrings[kDriveStringsChars] = {};
    // When the buffer is too small, the call returns the size it needs, so a length over 1024,
    // like a failure (0), gives an empty list.
    DWORD length = GetLogicalDriveStringsW(kDriveStringsChars, driveStrings);
    std::vector<std::wstring> roots;
    if (length == 0 || length > kDriveStringsChars)
        return roots;
    // The buffer holds terminated roots ended by an empty one; each step skips a root and its
    // terminator.
    for (const wchar_t* root = driveStrings; *root != L'\0'; root += wcslen(root) + 1)
        roots.emplace_back(root);
    return roots;
}

HANDLE IDevicePlatform::FindFirstEntry(const std::wstring& pattern, WIN32_FIND_DATAW& found)
{
    // Basic information leaves out the short 8.3 name.
    return FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
}

bool IDevicePlatform::FindNextEntry(HANDLE search, WIN32_FIND_DATAW& found)
{
    return FindNextFileW(search, &found) != FALSE;
}

bool IDevicePlatform::WriteToFile(HANDLE file, const std::wstring&, const void* data, DWORD size, DWORD& error)
{
    DWORD written = 0;
    if (!WriteFile(file, data, size, &written, nullptr)) {
        error = GetLastError();
        return false;
    }
    // A call that succeeds but writes fewer bytes is still reported as a failure, with
    // ERROR_WRITE_FAULT.
    if (written != size) {
        error = ERROR_WRITE_FAULT;
        return false;
    }
    return true;
}

IDevicePlatform& DevicePlatform()
{
    IDevicePlatform* installed = g_installedPlatform.load();
    return installed != nullptr ? *installed : g_windowsPlatform;
}

void SetDevicePlatform(IDevicePlatform* platform) { g_installedPlatform.store(platform); }
