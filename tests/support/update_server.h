#pragma once
// The local update server that the "update_server" ctest fixture starts (tools/update_server).
#include <string>

namespace testing_support {

// Its base URL, "http://127.0.0.1:PORT" without a trailing "/"; "" when it is not running.
std::wstring UpdateServerUrl();

// A URL on it whose reply is exactly body (status 200 with Content-Length), whatever path
// follows: UpdateServerUrl() + "/raw/<hex of body>".
std::wstring RawReplyBase(const std::string& body);

// The first count bytes of the server's fault bodies: byte i is 'a' + i % 26.
std::string FaultBody(size_t count);

}  // namespace testing_support
