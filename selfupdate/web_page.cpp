/*
 * Builds Internet Explorer's path from the shell's Program Files folder and opens an address in it
 * through StartAtUserLevel.
 */
#include "selfupdate/web_page.h"

#include <windows.h>
#include <shlobj.h>

#include "common/errors.h"
#include "selfupdate/user_level_start.h"

std::wstring InternetExplorerPath()
{
    wchar_t programFiles[MAX_PATH] = {};
    HRESULT result =
        SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, programFiles);
    // A Win32 error code carried inside the HRESULT is passed on as is; any other facility is
    // reported as ERROR_PATH_NOT_FOUND.
    if (FAILED(result))
        throw CSystemException(HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result)
                                                                          : ERROR_PATH_NOT_FOUND);
    return std::wstring(programFiles) + L"\\Internet Explorer\\iexplore.exe";
}

void OpenWebPage(const std::wstring& address)
{
    // TovaloHub runs elevated; the browser must not.
    StartAtUserLevel(InternetExplorerPath(), L"\"" + address + L"\"");
}
