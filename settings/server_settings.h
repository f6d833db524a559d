#pragma once
// Addresses of the outside servers: built in, and overridable by the installation under
// HKLM\Software\Brenmark\TovaloQuickport\Servers (values VersionServer, ContentServer, WebHost).
#include <string>

std::wstring VersionServerBase();  // scheme, host and port, no trailing "/"
std::wstring ContentServerBase();  // scheme and host (and port), no trailing "/"
std::wstring WebHost();            // host name (and port) of the maker's web pages
