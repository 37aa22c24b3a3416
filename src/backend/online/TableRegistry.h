#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <boost/asio/thread_pool.hpp>

#include "OnlineTable.h"
#include "backend/RateLimiter.h"
#include "backend/TablePeers.h"
#include "backend/TableStore.h"

// The server's online tables: makes them (create, quick match), seats players by
// code, routes each player's messages to their table, keeps every change in the
// store and brings the unfinished tables back after a restart. Fed by the socket
// layer (messages, sockets opening and closing) and a clock; what it answers goes
// to the sender, addressed to a player (every socket of that player). Safe to call
// from many threads: one lock around everything. The sender may be called from
// several threads at once once a committer is set, never two at once for one player.
//
// Nothing a change says goes out before the change is kept: the changed tables are
// saved together (one write to the store for every change since the last one),
// then what they said is sent, in order. Without a committer each call does that
// before it returns; with one, calls queue and wake it and it calls Flush.
//
// With peers (other servers on the same store) each table is refereed by one
// server, its owner: a message of a player seated at another server's table goes
// there, and that server's messages for the player come back; the tables of a
// server that stopped are taken over by the next server that needs one of them or
// beats.
class TableRegistry {
public:
    using Sender = std::function<void(const std::string& playerId, const nlohmann::json& message)>;
    using Clock = std::function<int64_t()>;  // milliseconds
    using BatchSender = std::function<void(const std::string& playerId, const std::vector<nlohmann::json>& messages)>;

    TableRegistry(OnlineSettings settings, TableStore* store, Sender sender, Clock clock,
                  OnlineServices services = {});
    ~TableRegistry();

    // The coins and records the tables use (before any table is made or restored).
    void SetServices(OnlineServices services) { this->services = std::move(services); }
    // The other servers on the store (before Restore; not owned).
    void SetPeers(TablePeers* peers) { this->peers = peers; }
    // A thread that calls Flush when woken (before any message). From then on a
    // flush makes the documents and sends the messages on a few threads at once,
    // and the fees and prizes are made on threads of their own, without the lock:
    // a table deals once its fees are answered, then wakes the committer.
    // Without one, each call makes them before it returns.
    void SetCommitter(std::function<void()> wake);
    // Makes no more coin changes (those not made yet are still due in the kept
    // tables); waits for the ones under way. Before whatever the committer wakes goes.
    void Stop();
    // Where a flush sends all it has for one player at once, in order (before any
    // message); unset: the sender, a message at a time.
    void SetBatchSender(BatchSender batch) { batchSender = std::move(batch); }
    // Saves every changed table in one write, then sends what they said; a store
    // that fails keeps both for a retry a second later (NextDueMs says when).
    void Flush();
    // A note from another server, and the peers' beat: takes over the tables of
    // servers gone, forgets the sockets they had.
    void OnNote(const nlohmann::json& note);
    void Beat();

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
    // What is said, in order, once kept: to a player's sockets here (server empty)
    // or a note to another server ("*": every one). code: the table it came from.
    struct Unsent {
        std::string code;
        std::string server;
        std::string playerId;
        nlohmann::json message;
    };

    // A table's newest state to write: its row, and until Flush fills the row's
    // document, the copy it is made from (outside the lock).
    struct Unsaved {
        StoredTable row;
        std::optional<OnlineTable::Snapshot> copy;
    };

    void Create(const std::string& playerId, const nlohmann::json& message, int64_t now, Outbox& out);
    void Join(const std::string& playerId, const nlohmann::json& message, int64_t now, Outbox& out);
    void Quick(const std::string& playerId, const nlohmann::json& message, int64_t now, Outbox& out);
    OnlineTable* Seat(OnlineTable& table, const OnlinePerson& person, const std::string& to, int64_t now, Outbox& out);
    // Why the player may not take a seat that costs the entry fee, or nullopt.
    std::optional<Refusal> CannotPay(const std::string& playerId) const;
    // Why the player may not ask for a seat now (too many asked for), or nullopt.
    std::optional<Refusal> TooManyJoins(const std::string& playerId, int64_t now);
    OnlineTable* NewTable(TableOptions options, int64_t now);
    // Queues the table's state if it changed; frees the players no longer seated; forgets it once over.
    void Settle(const std::string& code);
    std::string TableOfLocked(const std::string& playerId) const;
    // Moves what the tables said to the unsent queue (and to the servers where the player has sockets).
    void Queue(Outbox& out, const std::string& code);
    // The table may have changed: when it is next due is read again before the clock acts.
    void Touch(const std::string& code) {
        if (!code.empty()) touched.insert(code);
    }
    // Brings the due times of the touched tables up to date.
    void Reindex();
    void Handle(const std::string& playerId, const nlohmann::json& message, int hops);
    void Route(const std::string& playerId, const nlohmann::json& message, int64_t now, Outbox& out, int hops);
    OnlinePerson PersonOf(const std::string& playerId, const nlohmann::json& message) const;
    void Done();
    // Makes the coin changes the tables asked for, a few tables at a time, and gives
    // each table its answers; with a committer on the coin threads, else inline.
    void MakeCoins();
    void Deliver(std::vector<Unsent>& items);
    // Runs work(lane) for each lane, spread over the lanes' threads; returns when all are done.
    void Spread(size_t lanes, const std::function<void(size_t lane)>& work);
    Unsaved Stored(const OnlineTable& table) const;
    // A kept table taken into this server; false (logged) when it cannot be read.
    bool Adopt(const StoredTable& row, int64_t now);
    // Several servers.
    bool Elsewhere(const std::string& playerId, const std::string& type, const nlohmann::json& message, int64_t now,
                   Outbox& out, int hops);
    void Forward(const std::string& server, const std::string& playerId, const nlohmann::json& message, int hops);
    bool TakeOver(const std::string& code, int64_t now, Outbox& out);
    void Lose(const std::string& code, std::vector<Unsent>& items);
    void Unseat(const std::string& playerId);
    int LocalSockets(const std::string& playerId) const;
    bool Connected(const std::string& playerId) const;
    void SetRemote(const std::string& playerId, const std::string& server, int count, int64_t now, Outbox& out);

    OnlineSettings settings;
    TableStore* store;
    Sender sender;
    BatchSender batchSender;
    Clock clock;
    OnlineServices services;
    TablePeers* peers = nullptr;
    std::function<void()> committer;
    std::unique_ptr<boost::asio::thread_pool> lanes;  // with a committer: the flush's helpers
    RateLimiter joins;  // create, join and quick per player
    std::unique_ptr<boost::asio::thread_pool> coinThreads;  // with a committer: the coin changes

    std::mutex mutex;
    std::map<std::string, std::unique_ptr<OnlineTable>> tables;  // the unfinished ones, by code
    std::map<std::string, uint64_t> keptVersion;                 // by code: the version last queued for the store
    std::map<std::string, std::string> seatedAt;                 // player -> code
    std::map<std::string, std::set<std::string>> playersAt;      // code -> players seated there
    std::map<std::string, int> sockets;                          // player -> open sockets
    // When each table is next due, so the clock looks only at the tables due; the
    // tables touched since are read again first.
    std::set<std::pair<int64_t, std::string>> dueSet;
    std::map<std::string, int64_t> dueOf;
    std::set<std::string> touched;
    // Kept and said, not yet written and sent.
    std::map<std::string, Unsaved> unsaved;  // by code, the newest state
    std::vector<Unsent> unsent;
    bool flushing = false;
    int64_t retryAtMs = 0;
    // Coin changes asked for by the tables, not yet made, and the threads making them.
    struct CoinWork {
        std::string code;
        std::vector<OnlineTable::CoinAsk> asks;
    };
    std::deque<CoinWork> coinWork;
    size_t coinMakers = 0;
    bool stopping = false;
    // Several servers: the sockets at other servers of players seated here, and the
    // tables elsewhere of players with sockets here.
    std::map<std::string, std::map<std::string, int>> remoteSockets;  // player -> server -> sockets
    std::map<std::string, TableOwner> remoteSeat;                     // player -> table and owner
};

// {"type":"refused", "to": the message's type, "code", "reason"}.
nlohmann::json RefusedMessage(const std::string& to, const Refusal& refusal);
