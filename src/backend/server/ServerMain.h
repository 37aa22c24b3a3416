#pragma once
#include <httplib.h>

#include "BackendApi.h"

// Sets up the HTTP server's worker pool and mounts the API on it. Further routes
// (static files, say) are added to the server after this call.
void BuildServer(httplib::Server& server, BackendApi& api, const ServerSettings& settings);
