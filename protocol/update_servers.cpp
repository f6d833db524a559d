#include "protocol/update_servers.h"

#include "settings/server_settings.h"
#include "net/http_requestor.h"

UpdateServers ConfiguredUpdateServers()
{
    return UpdateServers{VersionServerBase(), ContentServerBase(), CHttpRequestor::kTimeLimitMs};
}
