#pragma once
// The parsed model information file of one device model and its package records.
// Portable: no Windows API.
#include <cstdint>
#include <string>
#include <vector>

struct CPackageInfo {
    int32_t kind = 0;    // 0 device software; 1 database compared by size and MD5; 2, 3 by size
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

struct CModelInformation {
    std::wstring mainVersion;
    std::wstring subVersion;
    std::wstring modelCode;
    std::wstring firmwareVersion;
    std::wstring databaseVersion;
    std::wstring domain;
    std::vector<CPackageInfo> packages;
};
