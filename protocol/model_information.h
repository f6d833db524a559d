#pragma once
// The parsed model information file of one device model and its package records.
// Portable: no Windows API.
#include <cstdint>
#include <string>
#include <vector>

struct CPackageInfo {
    int32_t kind = 0;  // 0 device software; 1 database compared by size and MD5; 2, 3 by size
    int32_t group = 0;
    std::wstring fileName;
    std::wstring md5;        // 32 lower-case hex digits, compared case-sensitively
    std::wstring directory;  // relative to the device root, carries its own trailing separator
    std::wstring url;        // domain/mainVersion/subVersion/modelCode/directory fileName
    int64_t size = 0;
};

// The package's file on the device whose root path is rootPath: root, directory and fileName
// joined with nothing between them, each "/" written as "\". Windows reads both as separators, but
// the long-path form ("\\?\") through which the install writes takes only "\": the check and the
// install look at the same file because both take their path from here.
inline std::wstring DevicePathOf(const std::wstring& rootPath, const CPackageInfo& package)
{
    std::wstring path = rootPath + package.directory + package.fileName;
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    return path;
}

// The package's device file as a path below the device root: "\\" between the components and
// none empty ("GOLF//A.DB" and "GOLF/A.DB" name one file). Names still compare as the file system
// does, without regard to case.
inline std::wstring DeviceFileName(const CPackageInfo& package)
{
    std::wstring path;
    std::wstring joined = package.directory + package.fileName;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find_first_of(L"/\\", start);
        if (end == std::wstring::npos)
            end = joined.size();
        if (end > start) {
            if (!path.empty())
                path += L'\\';
            path.append(joined, start, end - start);
        }
        start = end + 1;
    }
    return path;
}

struct CModelInformation {
    std::wstring mainVersion;
    std::wstring subVersion;
    std::wstring modelCode;
    std::wstring firmwareVersion;
    std::wstring databaseVersion;
    std::wstring domain;
    std::vector<CPackageInfo> packages;
};
