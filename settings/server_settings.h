#pragma once
// Addresses of the outside servers: built in, and overridable by the installation under
// HKLM\Software\Brenmark\TovaloQuickport\Servers (values VersionServer, ContentServer, WebHost,
// SetupListServer, ReleaseServer).
#include <string>

std::wstring VersionServerBase();    // scheme, host and port, no trailing "/"
std::wstring ContentServerBase();    // scheme and host (and port), no trailing "/"
std::wstring WebHost();              // host name (and port) of the maker's web pages
std::wstring SetupListServerBase();  // TovaloRefresh's setup lists; scheme, host and port, no trailing "/"
std::wstring ReleaseServerBase();    // the program files of a release; scheme, host and port, no trailing "/"
