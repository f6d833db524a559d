#pragma once
// The servers the programs ask (the version query, the model information files, the setup lists
// and the program files of the PC software) and how long a request may take. Any thread.
#include <windows.h>

#include <string>

class CRequestCancel;

struct UpdateServers {
    std::wstring versionServer;    // scheme, host and port, no trailing "/"
    std::wstring contentServer;    // scheme and host (and port), no trailing "/"
    std::wstring setupListServer;  // TovaloRefresh's setup lists; likewise
    std::wstring releaseServer;    // the program files of a PC software release; likewise
    DWORD timeLimitMs = 10000;
    CRequestCancel* cancel = nullptr;  // ends the requests at once when cancelled; nullptr: never
};

// The build's addresses as the installation may override them (settings/server_settings.h).
UpdateServers ConfiguredUpdateServers();
