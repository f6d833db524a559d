/*
 * Tells files apart by volume serial and file index rather than by name, and checks that a listed
 * name is the true name of each element it passes through. IdentityOf opens the path for
 * attributes only and hands the handle to IdentityOfHandle. FindOwnExecutable pairs the running
 * module's identity with its long file name; update_list.cpp compares both against each setup list
 * entry.
 */
#include "refresh/installed_file.h"

#include <vector>

#include "common/handles.h"

std::optional<FileIdentity> IdentityOf(const std::wstring& path)
{
    // No access asked: opening for attributes works on a running program too; the flag admits folders.
    CHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.IsValid() ? IdentityOfHandle(file.Get()) : std::nullopt;
}

std::optional<FileIdentity> IdentityOfHandle(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(file, &info))
        return std::nullopt;
    // The index takes nFileIndexHigh as its upper 32 bits and nFileIndexLow as its lower: high 1
    // and low 2 give 0x100000002, which, with the volume serial, names the file whatever path
    // reached it.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool NameIsItsOwn(const std::wstring& folder, const std::wstring& name)
{
    // A name that reaches nothing can stand for no other file, so it passes without the listing
    // walk.
    if (GetFileAttributesW((folder + name).c_str()) == INVALID_FILE_ATTRIBUTES)
        return true;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of(L"\\/", start);
        const std::wstring element = name.substr(start, end - start);
        WIN32_FIND_DATAW found;
        // Without wildcards FindFirstFileW lists the last element of the path under its stored
        // name, so each prefix is checked in turn: for "Sub\TOVA~IBJ.EXE", first "Sub", then the
        // whole name.
        HANDLE find = FindFirstFileW((folder + name.substr(0, end)).c_str(), &found);
        if (find == INVALID_HANDLE_VALUE)
            return false;  // opens, yet is not listed under this name
        FindClose(find);
        // Ordinal and case-insensitive: "tovalo.exe" matches a listing of "Tovalo.exe", but a
        // short name never matches the long name it is listed under.
        if (CompareStringOrdinal(found.cFileName, -1, element.c_str(), static_cast<int>(element.size()), TRUE) !=
            CSTR_EQUAL)
            return false;
        if (end == std::wstring::npos)
            return true;
        start = end + 1;
    }
}

OwnExecutable FindOwnExecutable()
{
    std::vector<wchar_t> buffer(32768);
    const std::wstring path(buffer.data(),
                            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
    // Started through a short path, the module's name is the short one.
    std::wstring name = path;
    // The long name is used only when it fits: a zero result (failure) or one as large as the
    // buffer keeps the module path as reported.
    if (DWORD length = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        length > 0 && length < buffer.size())
        name.assign(buffer.data(), length);
    // The identity comes from the module path itself, so a short path still reaches the same file;
    // the name is whatever follows the last separator.
    return {IdentityOf(path), name.substr(name.find_last_of(L"\\/") + 1)};
}
