/*
 * Reads a Tovalo device's model, firmware and size from its root path and its device identity
 * string, whose fields run from a marker such as "Ven_" up to the next "&". DeviceUnitId and
 * DriveOf are free helpers that work on the same kinds of strings.
 */
#include "device/update_target.h"

#include <algorithm>

#include "common/errors.h"
#include "common/strings.h"
#include "device/device_platform.h"

namespace {

// The text after marker up to the next "&"; empty when either is missing.
std::wstring IdentityField(const std::wstring& identity, const wchar_t* marker)
{
    size_t start = identity.find(marker);
    if (start == std::wstring::npos)
        return {};
    start += std::char_traits<wchar_t>::length(marker);
    size_t end = identity.find(L'&', start);
    // A field at the end of the string, with no "&" after it, counts as missing.
    if (end == std::wstring::npos)
        return {};
    return identity.substr(start, end - start);
}

}  // namespace

CTovaloDisk::CTovaloDisk(const std::wstring& rootPath, const std::wstring& deviceId)
    : CUpdateTarget(rootPath), m_strDeviceId(deviceId)
{
}

std::wstring CTovaloDisk::GetDisplayName() const
{
    // "E:\" with model code "AB12T" gives "AB12 Turbo(E:)".
    std::wstring driveLetter = m_strRootPath.substr(0, 1);
    return FormatText(L"%s(%s:)", GetModelName().c_str(), driveLetter.c_str());
}

std::wstring CTovaloDisk::GetModelCode() const { return IdentityField(m_strDeviceId, L"Ven_"); }

std::wstring CTovaloDisk::GetModelName() const
{
    std::wstring code = GetModelCode();
    if (!code.empty() && code.back() == L'T')
        return code.substr(0, code.size() - 1) + L" Turbo";
    return code;
}

std::wstring CTovaloDisk::GetFirmwareCode() const
{
    std::wstring product = IdentityField(m_strDeviceId, L"Prod_");
    // "Prod_XY1204&" gives "204"; a field of 3 or fewer characters is returned whole.
    return product.size() <= 3 ? product : product.substr(product.size() - 3);
}

ULONGLONG CTovaloDisk::GetTotalBytes() const
{
    ULONGLONG freeToCaller = 0, total = 0, totalFree = 0;
    DWORD error = 0;
    if (!DevicePlatform().DiskSpace(m_strRootPath, freeToCaller, total, totalFree, error))
        throw CSystemException(error);
    return total;
}

std::wstring DriveOf(const std::wstring& rootPath)
{
    // Either letter case passes and is kept: "e:\" gives "e:", and a UNC path gives "".
    if (rootPath.size() >= 2 && rootPath[1] == L':' &&
        ((rootPath[0] >= L'A' && rootPath[0] <= L'Z') || (rootPath[0] >= L'a' && rootPath[0] <= L'z')))
        return rootPath.substr(0, 2);
    return L"";
}

std::wstring DeviceUnitId(const std::wstring& deviceId)
{
    std::wstring product = IdentityField(deviceId, L"Prod_");
    if (product.empty())
        return deviceId;
    // A non-empty field implies an "&" after it, so end is found. "Ven_AB&Prod_XY1204&Rev_1"
    // becomes "Ven_AB&Prod_XY1&Rev_1"; when the field has 3 or fewer characters, only "Prod_"
    // stays.
    size_t end = deviceId.find(L'&', deviceId.find(L"Prod_"));
    size_t cut = std::min<size_t>(product.size(), 3);
    return deviceId.substr(0, end - cut) + deviceId.substr(end);
}
