#pragma once
// TovaloSwap: puts TovaloRefresh's pending copy in place once TovaloRefresh has ended, then
// starts TovaloHub with the marker argument. No window, no message, no state between runs.
#include <windows.h>

#include <string>

class CSwapcoreApp {
public:
    // The whole work of the program; always FALSE, so the process ends when it returns.
    BOOL InitInstance();

    const std::wstring& GetModuleFolder();

    std::wstring m_moduleFolder;
};
