/*
 * Connects the table registry to the sockets, the store, the records folder and the peers. A table
 * message runs on a socket's worker: the registry handles it, then Wake tells the clock thread to
 * tick and flush. The clock thread otherwise sleeps until the registry's next deadline. The mutex
 * guards only the two flags and the set of sockets, and is not held during calls into the
 * registry, which may call Wake and so take it again.
 */
#include "OnlineService.h"

#include <chrono>

#include "JsonLog.h"
#include "SocketHub.h"
#include "backend/StoreSchema.h"

namespace {
// The hub answers a type that has no handler with UnknownType, so a new table message must be
// listed here to reach the registry.
const char* const kTableTypes[] = {"create", "join", "quick", "start", "call", "card", "back", "leave", "reconnect"};
}  // namespace

int64_t OnlineService::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

OnlineService::OnlineService(SocketHub& hub, ServerStore& store, TableStore& tables, const OnlineSettings& settings,
                             const std::string& recordsDir, TablePeers* peers)
    : hub(hub),
      store(store),
      settings(settings),
      peers(peers),
      registry(
          settings, &tables, [&hub](const std::string& playerId, const nlohmann::json& message) { hub.SendToPlayer(playerId, message); },
          &OnlineService::NowMs, {}) {
    if (!recordsDir.empty()) records.emplace(recordsDir);
    OnlineServices services;
    services.changeCoins = [this](const std::string& playerId, int64_t amount, bool add, const std::string& key,
                                  std::string& why) -> std::optional<int64_t> {
        auto changed = this->store.ChangeCurrency(playerId, CurrencyChange{this->settings.currency, amount, add, key});
        if (!changed.Ok()) {
            // A failed change gives no value and puts the store's message in why; a successful one
            // gives the new balance.
            why = changed.error.message;
            return std::nullopt;
        }
        return changed.value->balance;
    };
    services.balanceOf = [this](const std::string& playerId, std::string& why) -> std::optional<int64_t> {
        auto balances = this->store.GetBalances(playerId);
        if (!balances.Ok()) {
            why = balances.error.message;
            return std::nullopt;
        }
        auto it = balances.value->find(this->settings.currency);
        // A player with no entry for the currency has 0, which is an answer; only a failed store
        // call gives no value.
        return it == balances.value->end() ? 0 : it->second;
    };
    // Without a records folder writeRecord stays unset.
    if (records)
        services.writeRecord = [this](const std::string& code, const std::string& record) {
            std::string why;
            if (!records->Append(record, UnixSecondsNow(), why))
                JsonLog::Error("an online match record was not written", {{"table", code}, {"reason", why}});
        };
    registry.SetServices(std::move(services));
    registry.SetPeers(peers);
    // A commit asked for by the registry is not done on the calling thread; it only wakes the
    // clock thread, which flushes.
    registry.SetCommitter([this] { Wake(); });
    registry.SetBatchSender([&hub](const std::string& playerId, const std::vector<nlohmann::json>& messages) {
        hub.SendAllToPlayer(playerId, messages);
    });
}

OnlineService::~OnlineService() { Stop(); }

bool OnlineService::Start(std::string& why) {
    if (records && !records->Ready(why)) return false;
    // Tables are restored before peers, handlers and the clock start, so that none of them reaches
    // a registry still without its kept tables. A failure up to here leaves no clock thread
    // behind.
    if (!registry.Restore(why)) return false;
    if (peers && !peers->Start([this](const nlohmann::json& note) { registry.OnNote(note); },
                               [this] { registry.Beat(); }, why))
        return false;
    for (const char* type : kTableTypes)
        hub.OnMessage(type, [this](const SocketMessage& m) {
            Seen(m.playerId, m.socketId);
            registry.OnMessage(m.playerId, m.body);
            Wake();
        });
    hub.OnClose([this](const std::string& playerId, uint64_t socketId) {
        {
            std::lock_guard lock(mutex);
            // A socket that never sent a table message was not announced to the registry, so its
            // closing is not reported either.
            if (sockets.erase({playerId, socketId}) == 0) return;
        }
        registry.OnSocketClosed(playerId);
        Wake();
    });
    clock = std::thread([this] { ClockLoop(); });
    JsonLog::Info("online tables ready", {{"tables", registry.TableCount()},
                                          {"server", peers ? peers->Self() : std::string()}});
    return true;
}

void OnlineService::Stop() {
    {
        std::lock_guard lock(mutex);
        // Set under the mutex so that the clock thread cannot test the flag, miss the notify and
        // then sleep on.
        stopping = true;
    }
    wake.notify_all();
    if (peers) peers->Stop();
    registry.Stop();  // the coin changes under way wake this service: before it goes
    // A second Stop, such as the destructor's after an explicit one, finds no thread to join and
    // skips the last flush.
    if (clock.joinable()) {
        clock.join();
        registry.Flush();  // what is queued still goes
    }
}

void OnlineService::Seen(const std::string& playerId, uint64_t socketId) {
    {
        std::lock_guard lock(mutex);
        // Only the first table message of a socket gets past this; later ones find the pair
        // already in the set.
        if (!sockets.insert({playerId, socketId}).second) return;
    }
    registry.OnSocketOpened(playerId);
}

void OnlineService::Wake() {
    {
        std::lock_guard lock(mutex);
        woken = true;
    }
    wake.notify_all();
}

void OnlineService::ClockLoop() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        lock.unlock();
        registry.Tick();
        registry.Flush();
        const int64_t due = registry.NextDueMs();
        lock.lock();
        if (stopping) break;
        // Something arrived while the lock was off, so due may be out of date: go round again
        // instead of sleeping on it.
        if (woken) {
            woken = false;
            continue;
        }
        if (due == kNever) {
            wake.wait(lock, [this] { return stopping || woken; });
        } else {
            // Deadlines are system-clock milliseconds, the same scale as the NowMs given to the
            // registry.
            const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(due));
            wake.wait_until(lock, at, [this] { return stopping || woken; });
        }
        // Cleared before the next pass, which does the work the flag stood for; a Wake during that
        // pass sets it again.
        woken = false;
    }
}
