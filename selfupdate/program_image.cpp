/*
 * Decides whether a file is a program of this product. IsProductProgram opens the file denying
 * writers and checks for a whole x64 executable. After closing that handle, it reads the version
 * resource and accepts a translation whose product and company names both match the build's
 * constants.
 */
#include "selfupdate/program_image.h"

#include <windows.h>

#include <vector>

#include "common/handles.h"
#include "selfupdate/image_headers.h"
#include "tovalo_version.h"

namespace {
constexpr wchar_t kProductName[] = L"" TOVALO_PRODUCT_NAME;
constexpr wchar_t kCompanyName[] = L"" TOVALO_COMPANY_NAME;

// A whole x64 executable (not a DLL).
bool HasWholeX64Image(HANDLE file)
{
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS64 nt;
    return IsWholeImage(file, dos, nt) && nt.FileHeader.Machine == IMAGE_FILE_MACHINE_AMD64 &&
           nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC &&
           (nt.FileHeader.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) != 0 &&
           (nt.FileHeader.Characteristics & IMAGE_FILE_DLL) == 0;
}

std::wstring VersionString(const std::vector<BYTE>& info, WORD language, WORD codePage, const wchar_t* name)
{
    wchar_t key[64];
    // The key names a string table by language and code page in hex: 0x0409 and 0x04b0 give
    // \StringFileInfo\040904b0\ProductName.
    swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\%ls", language, codePage, name);
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), key, &value, &length) || value == nullptr || length == 0)
        return {};
    const wchar_t* text = static_cast<const wchar_t*>(value);
    // wcsnlen stops at the first null within length characters, so a counted terminator is not
    // kept.
    return std::wstring(text, wcsnlen(text, length));
}

bool CarriesProductVersion(const std::wstring& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return false;
    std::vector<BYTE> info(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data()))
        return false;
    struct Translation {
        WORD language;
        WORD codePage;
    };
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length) || value == nullptr)
        return false;
    const auto* translations = static_cast<const Translation*>(value);
    // length is in bytes, so 8 bytes give 2 language and code page pairs.
    for (UINT i = 0; i < length / sizeof(Translation); ++i) {
        const Translation& t = translations[i];
        // Both names must match under the same translation.
        if (VersionString(info, t.language, t.codePage, L"ProductName") == kProductName &&
            VersionString(info, t.language, t.codePage, L"CompanyName") == kCompanyName)
            return true;
    }
    return false;
}
}  // namespace

bool IsProductProgram(const std::wstring& path)
{
    {
        CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsValid() || !HasWholeX64Image(file.Get()))
            return false;
    }
    return CarriesProductVersion(path);
}
