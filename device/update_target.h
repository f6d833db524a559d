#pragma once
// The disk an update run writes to: a Tovalo device drive.
#include <windows.h>

#include <string>

class CUpdateTarget {
public:
    virtual ~CUpdateTarget() = default;
    virtual BOOL CheckBeforeCopy(const std::wstring& source, const std::wstring& destination) { return TRUE; }
    virtual std::wstring GetRootPath() const { return m_strRootPath; }
    virtual BOOL IsRemovableDisk() const = 0;
    virtual BOOL IsLocalDisk() const = 0;
    virtual std::wstring GetDisplayName() const = 0;

protected:
    explicit CUpdateTarget(std::wstring rootPath) : m_strRootPath(std::move(rootPath)) {}
    std::wstring m_strRootPath;  // "E:\"
};

class CTovaloDisk : public CUpdateTarget {
public:
    CTovaloDisk(const std::wstring& rootPath, const std::wstring& deviceId);

    BOOL IsRemovableDisk() const override { return TRUE; }
    BOOL IsLocalDisk() const override { return FALSE; }
    std::wstring GetDisplayName() const override;  // "MODEL(E:)"

    std::wstring GetModelCode() const;     // text between "Ven_" and the next "&"
    std::wstring GetModelName() const;     // a final "T" becomes " Turbo"
    std::wstring GetFirmwareCode() const;  // last 3 characters of the "Prod_" field
    ULONGLONG GetTotalBytes() const;       // throws CSystemException
    const std::wstring& GetDeviceId() const { return m_strDeviceId; }

private:
    std::wstring m_strDeviceId;
};

// A device identity without its software version code (the last 3 characters of the "Prod_"
// field), which changes when the device restarts with new software: the same text for one device
// before and after its update.
std::wstring DeviceUnitId(const std::wstring& deviceId);

// "T:" of a root path "T:\", "" when it does not begin with a drive letter.
std::wstring DriveOf(const std::wstring& rootPath);
