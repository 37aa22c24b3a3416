#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "backend/ServerStore.h"
#include "backend/TableStore.h"
#include "backend/online/DailyRecords.h"
#include "backend/online/TableRegistry.h"

class SocketHub;

// The online tables on the server's sockets: each table message type goes from the
// hub to the registry, the registry's answers go to every socket of their player;
// a clock thread acts on deadlines and commits (saves the changed tables together,
// then sends what they said); coins go through the store with a key per change;
// finished matches go to the records folder; notes from other servers on the
// store come through the peers.
class OnlineService {
public:
    // recordsDir empty: no records. store, tables and peers (null: this server
    // alone on its store) outlive the service.
    OnlineService(SocketHub& hub, ServerStore& store, TableStore& tables, const OnlineSettings& settings,
                  const std::string& recordsDir, TablePeers* peers = nullptr);
    ~OnlineService();
    OnlineService(const OnlineService&) = delete;
    OnlineService& operator=(const OnlineService&) = delete;

    // Registers the handlers (before the server runs), takes back the kept tables
    // and starts the clock; false with why.
    bool Start(std::string& why);
    void Stop();

    TableRegistry& Registry() { return registry; }

private:
    static int64_t NowMs();
    void Wake();
    void ClockLoop();
    void Seen(const std::string& playerId, uint64_t socketId);

    SocketHub& hub;
    ServerStore& store;
    OnlineSettings settings;
    TablePeers* peers;
    std::optional<DailyRecords> records;
    TableRegistry registry;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool woken = false;
    std::thread clock;
    std::set<std::pair<std::string, uint64_t>> sockets;  // the sockets a table message came from
};
