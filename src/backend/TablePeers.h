#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TableStore.h"

// Where an unfinished table is refereed: its code and the server that owns it,
// and whether that server is still running.
struct TableOwner {
    std::string code;
    std::string owner;
    bool alive = false;
};

// The other servers on the same store. Each table has one owner, the server that
// referees it; a server forwards its players' messages for a table it does not own
// to the owner, and the owner's messages for those players come back the same way.
// A server that stops (or loses the store) owns nothing: any other takes its tables
// over. Every call may be made from any thread; a nullopt answer is a store failure
// (with why).
class TablePeers {
public:
    // A note from another server, on the peers' own thread, in the order sent.
    using NoteHandler = std::function<void(const nlohmann::json& note)>;

    virtual ~TablePeers() = default;

    // This server's name among the live ones.
    virtual const std::string& Self() const = 0;
    // Starts taking notes; beat runs about every second (on the same thread).
    virtual bool Start(NoteHandler onNote, std::function<void()> beat, std::string& why) = 0;
    virtual void Stop() = 0;

    // The unfinished table a player sits at, the unfinished table of a code, and a
    // waiting open table of the variant refereed by another live server.
    virtual std::optional<std::optional<TableOwner>> SeatOf(const std::string& playerId, std::string& why) = 0;
    virtual std::optional<std::optional<TableOwner>> OwnerOf(const std::string& code, std::string& why) = 0;
    virtual std::optional<std::optional<TableOwner>> QuickAt(const std::string& variant, std::string& why) = 0;
    // The unfinished tables whose owner is gone.
    virtual std::optional<std::vector<std::string>> Orphans(std::string& why) = 0;
    // Makes this server the owner of an unfinished table whose owner is gone, at
    // most one server wins; the table as kept, or none when it is not free.
    virtual std::optional<std::optional<StoredTable>> Claim(const std::string& code, std::string& why) = 0;
    // The names of the servers running now (this one included).
    virtual std::optional<std::set<std::string>> Live(std::string& why) = 0;

    // Sends notes, each to one server (by name) or to every server ("*"); the
    // notes to one server arrive in the order given. Lost when the server is gone.
    virtual void Send(const std::vector<std::pair<std::string, nlohmann::json>>& notes) = 0;
};
