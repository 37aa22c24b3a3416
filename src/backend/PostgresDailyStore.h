#pragma once
#include <condition_variable>
#include <mutex>
#include <vector>
#include <string>

#include "DailyStore.h"

struct pg_conn;

// The daily leaderboards in a PostgreSQL database, shared by every server on it: a
// call borrows one of a fixed number of libpq connections of its own (each reopened
// at its next use when it breaks), so calls from many threads overlap. Entries
// added at the same time are inserted together (one statement, one commit).
class PostgresDailyStore : public DailyStore {
public:
    explicit PostgresDailyStore(std::string conninfo, int connections = 8);
    ~PostgresDailyStore() override;
    PostgresDailyStore(const PostgresDailyStore&) = delete;
    PostgresDailyStore& operator=(const PostgresDailyStore&) = delete;

    bool IsOpen() const { return schemaReady; }
    const std::string& OpenError() const { return openError; }

    CB_DAILY_STORE_CALLS

private:
    // An entry waiting for its group's insert, and the answer.
    struct PendingAdd {
        const DailyEntry* entry;
        std::optional<bool> added;
        std::string why;
        bool done = false;
    };
    void AddGroup(const std::vector<PendingAdd*>& group);

    // A connection borrowed for one call, given back when it goes.
    class Lease {
    public:
        explicit Lease(PostgresDailyStore& store);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        // The open connection, or null with why.
        pg_conn* Ready(std::string& why);

    private:
        PostgresDailyStore& store;
        pg_conn*& conn;
    };
    pg_conn*& Borrow();
    void GiveBack(pg_conn*& conn);
    bool EnsureSchema(pg_conn* conn, std::string& why);

    std::mutex mutex;
    std::condition_variable returned;
    std::string conninfo;
    std::vector<pg_conn*> connections;
    std::vector<bool> lent;
    bool schemaReady = false;
    std::string openError;

    std::mutex addMutex;
    std::condition_variable addsDone;
    std::vector<PendingAdd*> queuedAdds;
    bool adding = false;  // a caller is inserting a group
};
