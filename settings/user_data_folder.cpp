#include "settings/user_data_folder.h"

#include <windows.h>

#include <shlobj.h>

#include "common/folder_utils.h"
#include "common/support_log.h"

std::wstring UserDataFolder()
{
    // The environment's value first: it is the same folder on every Windows, and a test or an
    // administrator can point one process elsewhere with it.
    std::wstring folder;
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (length > 1) {
        folder.resize(length);
        length = GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), length);
        folder.resize(length);
    }
    if (folder.empty()) {
        PWSTR known = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known != nullptr)
            folder = known;
        CoTaskMemFree(known);
    }
    if (folder.empty())
        return {};
    if (folder.back() != L'\\')
        folder += L'\\';
    return folder + L"Tovalo Quickport\\";
}

void OpenUserSupportLog(const wchar_t* programName)
{
    if (const std::wstring folder = UserDataFolder(); !folder.empty())
        OpenSupportLog(folder + L"logs\\", programName);
}
