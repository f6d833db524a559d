/*
 * Reads each server address from the Servers subkey, falling back to the value built in at compile
 * time. It then strips trailing slashes, which keeps the headers' promise of no trailing "/".
 */
#include "settings/server_settings.h"

#include "common/registry.h"
#include "settings/product_key.h"

namespace {
std::wstring Setting(const wchar_t* name, const wchar_t* builtIn)
{
    std::wstring value = ReadRegistryString(std::wstring(kProductKey) + L"\\Servers", name, builtIn);
    while (!value.empty() && value.back() == L'/')
        value.pop_back();
    return value;
}
}  // namespace

std::wstring VersionServerBase() { return Setting(L"VersionServer", TOVALO_VERSION_SERVER); }
std::wstring ContentServerBase() { return Setting(L"ContentServer", TOVALO_CONTENT_SERVER); }
std::wstring WebHost() { return Setting(L"WebHost", TOVALO_WEB_HOST); }
std::wstring SetupListServerBase() { return Setting(L"SetupListServer", TOVALO_SETUP_LIST_SERVER); }
std::wstring ReleaseServerBase() { return Setting(L"ReleaseServer", TOVALO_RELEASE_SERVER); }
