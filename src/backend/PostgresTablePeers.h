#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "TablePeers.h"

struct pg_conn;

// The servers on one PostgreSQL database, through what PostgreSQL offers:
//  - a server is running while it holds its advisory lock (on its listening
//    connection; a process that dies loses it as its connection closes), and its
//    name is the lock's number;
//  - online_tables.owner names the server that referees a table; a claim is one
//    conditional UPDATE, so one server wins it;
//  - notes go by NOTIFY on the channel of their server ("cb_online_<name>", or
//    "cb_online" to all), JSON arrays of notes; one too large for a NOTIFY waits
//    in online_mail and the NOTIFY carries its id.
class PostgresTablePeers : public TablePeers {
public:
    explicit PostgresTablePeers(const std::string& conninfo);
    ~PostgresTablePeers() override;
    PostgresTablePeers(const PostgresTablePeers&) = delete;
    PostgresTablePeers& operator=(const PostgresTablePeers&) = delete;

    // Connects, takes a name and listens; false with why.
    bool Open(std::string& why);

    const std::string& Self() const override { return self; }
    bool Start(NoteHandler onNote, std::function<void()> beat, std::string& why) override;
    void Stop() override;

    std::optional<std::optional<TableOwner>> SeatOf(const std::string& playerId, std::string& why) override;
    std::optional<std::optional<TableOwner>> OwnerOf(const std::string& code, std::string& why) override;
    std::optional<std::optional<TableOwner>> QuickAt(const std::string& variant, std::string& why) override;
    std::optional<std::vector<std::string>> Orphans(std::string& why) override;
    std::optional<std::optional<StoredTable>> Claim(const std::string& code, std::string& why) override;
    std::optional<std::set<std::string>> Live(std::string& why) override;
    void Send(const std::vector<std::pair<std::string, nlohmann::json>>& notes) override;

    class Connection;

private:
    bool Listen(std::string& why);
    void Loop();
    void Take(const std::string& payload);

    std::string conninfo;
    std::string self;
    std::unique_ptr<Connection> listener;  // the lock and LISTEN; the loop's own
    std::unique_ptr<Connection> queries;   // lookups and claims
    std::unique_ptr<Connection> notes;     // NOTIFY, without waiting for the disk
    std::mutex queriesMutex, notesMutex;
    uint64_t sends = 0;  // under notesMutex
    NoteHandler onNote;
    std::function<void()> beat;
    std::atomic<bool> stopping{false};
    std::thread loop;
};
