/*
 * Installs a pool factory that httplib calls once it listens, hence the copied thread count, then
 * mounts the API.
 */
#include "ServerMain.h"

void BuildServer(httplib::Server& server, BackendApi& api, const ServerSettings& settings) {
    const size_t threads = static_cast<size_t>(settings.threads);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    api.Mount(server);
}
