#pragma once
// Where the version query and the model information files go, and how long a request may take.
#include <windows.h>

#include <string>

class CRequestCancel;

struct UpdateServers {
    std::wstring versionServer;  // scheme, host and port, no trailing "/"
    std::wstring contentServer;  // scheme and host (and port), no trailing "/"
    DWORD timeLimitMs = 10000;
    CRequestCancel* cancel = nullptr;  // ends the requests at once when cancelled; nullptr: never
};

// The build's addresses as the installation may override them (settings/server_settings.h).
UpdateServers ConfiguredUpdateServers();
