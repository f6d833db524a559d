#pragma once
// Questions about any drive, and the list of removable drives.
#include <windows.h>

#include <string>
#include <vector>

class CVolume {
public:
    explicit CVolume(std::wstring rootPath) : m_strRootPath(std::move(rootPath)) {}
    virtual ~CVolume() = default;

    const std::wstring& GetRootPath() const { return m_strRootPath; }
    std::wstring GetFileSystemName() const;  // throws CSystemException
    ULONGLONG GetTotalBytes() const;         // throws CSystemException
    ULONGLONG GetFreeBytes() const;          // throws CSystemException

    // Removable drives larger than 1024 bytes, in the system's drive order.
    static void ListRemovableVolumes(std::vector<CVolume>& volumes);

private:
    std::wstring m_strRootPath;
};
