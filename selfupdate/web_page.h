#pragma once
// Opening a web page of the maker in Internet Explorer.
#include <string>

// "<Program Files>\Internet Explorer\iexplore.exe"; the Program Files folder is asked from the
// shell and created when missing, with the message-box owner as owner. Throws CSystemException.
std::wstring InternetExplorerPath();

// Starts Internet Explorer with address (quoted) at the signed-in user's own level
// (StartAtUserLevel). Throws the CSystemException of StartProcess when the browser cannot be
// started.
void OpenWebPage(const std::wstring& address);
