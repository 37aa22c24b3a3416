#pragma once
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "OnlineSettings.h"

// A person at a table: the account and what the others see of it.
struct OnlinePerson {
    std::string playerId;
    std::string name;
    int avatar = 0;
};

// A message for every socket of one player.
struct Outgoing {
    std::string playerId;
    nlohmann::json message;
};
using Outbox = std::vector<Outgoing>;

// Why a message was refused: a code a program reads and a sentence for people.
struct Refusal {
    std::string code;
    std::string reason;
};

// How a table was made.
struct TableOptions {
    std::string variant = "callbreak";  // "callbreak" or "callbridge"
    std::string level = "normal";       // the bots': "easy", "normal" or "hard"
    bool open = false;                  // quick match may seat anyone here
    int64_t startAtMs = 0;              // starts by itself then (or when full); 0: the creator starts it
};

inline constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// One online table, as a plain value fed by messages and a clock (milliseconds):
// the waiting room (seats, creator, start), then the match it referees. Whatever
// a player should learn goes to the outbox; the table never reads a clock or a
// socket itself, so a test drives it message by message.
class OnlineTable {
public:
    enum class State { Waiting, Playing, Over };
    struct Seat {
        enum class Kind { Empty, Human, Bot };
        Kind kind = Kind::Empty;
        OnlinePerson person;
        bool connected = false;
        bool away = false;
    };

    OnlineTable(std::string code, TableOptions options, const OnlineSettings& settings, int64_t nowMs);

    // Seats a person at the first free seat (the first one to sit is the creator).
    // A person already seated keeps the seat and gets the table again.
    std::optional<Refusal> Join(const OnlinePerson& person, int64_t nowMs, Outbox& out);
    // A message from a seated player: start, call, card, leave.
    void Handle(const std::string& playerId, const nlohmann::json& message, int64_t nowMs, Outbox& out);
    // The player's first socket opened or last one closed.
    void SetConnected(const std::string& playerId, bool connected, int64_t nowMs, Outbox& out);
    // Acts on what is due by now: the start of a waiting table, a deadline, a bot's turn.
    void Tick(int64_t nowMs, Outbox& out);
    // When Tick next has something to do (kNever: nothing).
    int64_t NextDueMs() const;

    const std::string& Code() const { return code; }
    const TableOptions& Options() const { return options; }
    State CurrentState() const { return state; }
    bool IsOver() const { return state == State::Over; }
    int SeatOf(const std::string& playerId) const;
    const Seat& SeatAt(int seat) const { return seats[static_cast<size_t>(seat)]; }
    int Humans() const;
    // A waiting open table with a free seat: quick match may seat someone here.
    bool TakesQuickMatch(const std::string& variant) const;
    // Raised by every change worth keeping.
    uint64_t Version() const { return version; }

    // The whole table as kept in the store, and back (nullptr with why on a bad document).
    nlohmann::json Save() const;
    static std::unique_ptr<OnlineTable> Load(const nlohmann::json& saved, const OnlineSettings& settings,
                                             int64_t nowMs, std::string& why);

    // The "table" message: the seats and the state, for one seat (-1: a watcher).
    nlohmann::json TableMessage(int forSeat) const;

private:
    void Start(int64_t nowMs, Outbox& out);
    void Leave(int seat, int64_t nowMs, Outbox& out);
    void Close(Outbox& out);
    void ToAll(const nlohmann::json& message, Outbox& out, int except = -1) const;
    void Refuse(int seat, const std::string& to, const Refusal& refusal, Outbox& out) const;
    void Changed() { ++version; }

    std::string code;
    TableOptions options;
    OnlineSettings settings;
    State state = State::Waiting;
    int64_t createdAtMs = 0;
    int creator = -1;
    std::array<Seat, 4> seats{};
    uint64_t version = 1;
};

// "callbreak"/"callbridge" and "easy"/"normal"/"hard".
bool IsOnlineVariant(const std::string& variant);
bool IsOnlineLevel(const std::string& level);
// A name to show: printable, at most 20 bytes, trimmed; "Player" when nothing is left.
std::string ShownName(const std::string& name);
