/*
 * Fills UpdateServers from the configured server bases and the requestor's time limit; cancel
 * stays nullptr, so these requests are never cancelled.
 */
#include "protocol/update_servers.h"

#include "net/http_requestor.h"
#include "settings/server_settings.h"

UpdateServers ConfiguredUpdateServers()
{
    UpdateServers servers;
    servers.versionServer = VersionServerBase();
    servers.contentServer = ContentServerBase();
    servers.setupListServer = SetupListServerBase();
    servers.releaseServer = ReleaseServerBase();
    servers.timeLimitMs = CHttpRequestor::kTimeLimitMs;
    return servers;
}
