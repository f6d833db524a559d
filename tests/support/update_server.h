#pragma once
// The local update server that the "update_server" ctest fixture starts (tools/update_server).
#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// Its base URL, "http://127.0.0.1:PORT" without a trailing "/"; "" when it is not running.
std::wstring UpdateServerUrl();

// The installation's server settings (HKLM ...\Servers, VersionServer and ContentServer) name
// the local update server; false when it is not running or the settings cannot be written.
bool PointServerSettingsAtUpdateServer();
// Removes those settings again.
void ClearServerSettings();

// A URL on it whose reply is exactly body (status 200 with Content-Length), whatever path
// follows: UpdateServerUrl() + "/raw/<hex of body>".
std::wstring RawReplyBase(const std::string& body);

// The first count bytes of the server's fault bodies: byte i is 'a' + i % 26.
std::string FaultBody(size_t count);

// Publishes a model information file on the server for model (its "tkind"): the versions.conf
// line "MODEL grant FOLDER 01" (added once) and FOLDER\01\modelinfo\MODEL_INFO.txt, replaced whole
// in one step, since the server reads it anew on every request. false when it cannot be written.
bool PublishModelInformation(const std::string& model, const std::string& folder, const std::string& modelFile);

// A model information file for software 100 whose packages are database files (kind 1, groups 0,
// 1, ... in the order of names, in GOLF/), each the first packageBytes fault-body bytes, fetched
// from faultRoute on the server (for example "/fault/status/404" or "/fault/slow/65536/40").
std::string FaultDatabaseRelease(const std::vector<std::string>& names, size_t packageBytes,
                                 const std::string& faultRoute);

// A gate of the local update server: requests through Route() after the first `passing` wait at the
// server until Open(), so that a test acts while a run provably waits for a reply, where a slow
// body would leave it racing a sleep. Each gate has a name of its own; it opens on destruction, so
// no request it held outlives the test.
class ServerGate {
public:
    explicit ServerGate(size_t passing = 0);
    ~ServerGate();
    ServerGate(const ServerGate&) = delete;
    ServerGate& operator=(const ServerGate&) = delete;

    // The server route through the gate that goes on as rest ("" or "/fault/slow/65536/40"): the
    // base URL's path part, for example FaultDatabaseRelease(names, bytes, gate.Route()).
    std::string Route(const std::string& rest = "") const;
    // Waits up to timeoutMs until at least count requests wait at the gate.
    bool WaitUntilHeld(size_t count, DWORD timeoutMs = 60000) const;
    // Waits up to timeoutMs until at least count requests came through the gate, held or not.
    bool WaitUntilArrived(size_t count, DWORD timeoutMs = 60000) const;
    // How many requests came through the gate so far (held or not); SIZE_MAX when the server did
    // not answer.
    size_t Arrived() const;
    void Open();

private:
    std::string m_name;
    size_t m_passing;
};

}  // namespace testing_support
