#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "OnlineTable.h"
#include "backend/TableStore.h"

// The server's online tables: makes them (create, quick match), seats players by
// code, routes each player's messages to their table, keeps every change in the
// store and brings the unfinished tables back after a restart. Fed by the socket
// layer (messages, sockets opening and closing) and a clock; what it answers goes
// to the sender, addressed to a player (every socket of that player). Safe to call
// from many threads: one lock around everything.
class TableRegistry {
public:
    using Sender = std::function<void(const std::string& playerId, const nlohmann::json& message)>;
    using Clock = std::function<int64_t()>;  // milliseconds

    TableRegistry(OnlineSettings settings, TableStore* store, Sender sender, Clock clock,
                  OnlineServices services = {});

    // The coins and records the tables use (before any table is made or restored).
    void SetServices(OnlineServices services) { this->services = std::move(services); }

    // Takes back every unfinished table kept in the store; false with why when
    // the store cannot be read (a table that cannot be read is skipped and logged).
    bool Restore(std::string& why);

    // A text frame from a logged-in player, or its parsed message.
    void OnText(const std::string& playerId, std::string_view text);
    void OnMessage(const std::string& playerId, const nlohmann::json& message);
    // The player's sockets: the first one opening and the last one closing tell the table.
    void OnSocketOpened(const std::string& playerId);
    void OnSocketClosed(const std::string& playerId);
    // Acts on whatever is due by the clock's now.
    void Tick();
    // When Tick next has something to do (kNever: nothing).
    int64_t NextDueMs();

    size_t TableCount();
    // The code of the unfinished table the player sits at, or empty.
    std::string TableOf(const std::string& playerId);

private:
    void Create(const std::string& playerId, const nlohmann::json& message, int64_t now, Outbox& out);
    void Join(const std::string& playerId, const nlohmann::json& message, int64_t now, Outbox& out);
    void Quick(const std::string& playerId, const nlohmann::json& message, int64_t now, Outbox& out);
    OnlineTable* Seat(OnlineTable& table, const OnlinePerson& person, const std::string& to, int64_t now, Outbox& out);
    OnlineTable* NewTable(TableOptions options, int64_t now);
    // Keeps the table if it changed; frees the players no longer seated; forgets it once over.
    void Settle(const std::string& code);
    std::string TableOfLocked(const std::string& playerId) const;
    void Deliver(Outbox& out);
    void Route(const std::string& playerId, const nlohmann::json& message, int64_t now, Outbox& out);
    OnlinePerson PersonOf(const std::string& playerId, const nlohmann::json& message) const;

    OnlineSettings settings;
    TableStore* store;
    Sender sender;
    Clock clock;
    OnlineServices services;

    std::mutex mutex;
    std::map<std::string, std::unique_ptr<OnlineTable>> tables;  // the unfinished ones, by code
    std::map<std::string, uint64_t> keptVersion;                 // by code: the version last saved
    std::map<std::string, std::string> seatedAt;                 // player -> code
    std::map<std::string, std::set<std::string>> playersAt;      // code -> players seated there
    std::map<std::string, int> sockets;                          // player -> open sockets
};

// {"type":"refused", "to": the message's type, "code", "reason"}.
nlohmann::json RefusedMessage(const std::string& to, const Refusal& refusal);
