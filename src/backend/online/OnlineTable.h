#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OnlineSettings.h"
#include "game/Match.h"
#include "players/MatchBot.h"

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

// What a table needs from the server: coins changed once per key, and a place for
// the finished match's record.
struct OnlineServices {
    // Adds (or subtracts) amount once per player and key; the new balance, or
    // nullopt with why when the store could not (the table tries again later).
    std::function<std::optional<int64_t>(const std::string& playerId, int64_t amount, bool add,
                                         const std::string& key, std::string& why)>
        changeCoins;
    // The player's balance in the tables' currency (0 when the account holds none),
    // or nullopt with why when the store could not say; unset: no one is checked.
    std::function<std::optional<int64_t>(const std::string& playerId, std::string& why)> balanceOf;
    // The finished match's record (JSON Lines, each line ending in a newline).
    std::function<void(const std::string& code, const std::string& record)> writeRecord;
    // A fresh seed for a deal; the secure random source when unset.
    std::function<uint64_t()> drawSeed;
};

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
    // The server's coins and records (not owned; may be null: no coins, no records).
    void SetServices(const OnlineServices* services) { this->services = services; }

    // A message from a seated player: start, call, card, back, leave.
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
    // Over, with its fees and prize settled: nothing more to do or keep.
    bool IsDone() const;
    // The match being played (null while waiting).
    const Match* CurrentMatch() const { return match.get(); }
    uint64_t Seed() const { return seed; }
    int SeatOf(const std::string& playerId) const;
    const Seat& SeatAt(int seat) const { return seats[static_cast<size_t>(seat)]; }
    int Humans() const;
    // A waiting open table with a free seat: quick match may seat someone here.
    bool TakesQuickMatch(const std::string& variant) const;
    // Raised by every change worth keeping.
    uint64_t Version() const { return version; }

    // A change of a person's coins the table asks for (the fee of a seat, or the prize):
    // made by the caller, away from whatever guards the table, and answered.
    struct CoinAsk {
        std::string playerId;
        int64_t amount = 0;
        bool add = false;
        std::string key;   // once per player and key
        std::string what;  // "fee" or "prize"
        int seat = -1;     // the fee's seat; -1: the prize
    };
    struct CoinAnswer {
        CoinAsk ask;
        std::optional<int64_t> balance;  // nullopt: not made
        std::string why;
    };
    // The changes to make now; each is asked once until its answer comes.
    std::vector<CoinAsk> TakeCoinAsks() { return std::exchange(coinAsks, {}); }
    // The answers to every change asked: a fee or prize made is sent to its player,
    // one not made is asked again a second later. A started table deals once its
    // fees are answered, an ended one says it is over once its prize is.
    void CoinsAnswered(const std::vector<CoinAnswer>& answers, int64_t nowMs, Outbox& out);
    // Changes asked and not answered yet (an ended table still has "coins" and "over" to say).
    bool CoinsAwaited() const { return coinsAsked; }

    // The whole table as kept in the store, and back (nullptr with why on a bad document).
    nlohmann::json Save() const;
    // What Save writes, copied (a few hundred bytes): made into the document later,
    // away from whatever guards the table.
    struct Snapshot;
    Snapshot Copy() const;
    static std::unique_ptr<OnlineTable> Load(const nlohmann::json& saved, const OnlineSettings& settings,
                                             int64_t nowMs, std::string& why);

    // The "table" message: the seats and the state, for one seat (-1: a watcher).
    nlohmann::json TableMessage(int forSeat) const;
    // The "view" message of one seat: what that seat may know, and nothing more.
    nlohmann::json ViewMessage(int seat, int64_t nowMs) const;

    // One decision taken, as kept: the seat, a call or a card, and who made it.
    struct Step {
        int seat = 0;
        bool call = false;
        int value = 0;
        bool byBot = false;
        friend bool operator==(const Step&, const Step&) = default;
    };

private:
    void Decide(int seat, const std::string& type, const nlohmann::json& message, int64_t nowMs, Outbox& out);
    // Takes a decision the match accepts; sends its events and every seat's view.
    void Take(const MatchDecision& decision, bool byBot, int64_t nowMs, Outbox& out);
    void DealNext(int64_t nowMs, Outbox& out);
    void SendEvents(int64_t nowMs, Outbox& out);
    void SendViews(int64_t nowMs, Outbox& out) const;
    void SetAway(int seat, bool away, Outbox& out);
    // Asks for the fees and the prize due (unless answers are awaited).
    void AskCoins();
    void Finish(Outbox& out);
    MatchRules Rules() const;
    std::array<std::string, 4> Levels() const;
    int64_t TurnDueMs() const;
    // Replays the kept steps into a fresh match (and the bots); false when one is refused.
    bool Replay(Match& into, std::vector<MatchBot>* bots) const;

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
    const OnlineServices* services = nullptr;

    // The match: its seed, the steps so far (kept), and what is due next.
    uint64_t seed = 0;
    std::string salt;  // the seal's: the commitment is shown at the start, both revealed at the end
    std::vector<Step> steps;
    std::unique_ptr<Match> match;
    std::vector<MatchBot> bots;
    std::vector<MatchEvent> events;  // the match's events not sent yet
    std::array<bool, 4> startedHuman{};
    std::array<int, 4> lateStep{-1, -1, -1, -1};  // the last step a seat's bot took at its deadline
    int64_t turnSinceMs = 0;
    int64_t nextRoundAtMs = 0;
    bool byBot = false;
    // Coins: the fee of each seat that started as a person, and the prize.
    std::array<bool, 4> feeDue{};
    std::array<std::string, 4> feePlayer;
    bool prizeDue = false;
    int prizeSeat = -1;
    std::string prizePlayer;
    bool coinsRetry = false;
    int64_t coinsRetryAtMs = 0;
    std::vector<CoinAsk> coinAsks;  // to be taken by the caller
    bool coinsAsked = false;        // asked, not yet answered
    bool dealOnCoins = false;       // started: the first deal waits for the fees' answers
    nlohmann::json heldOver;        // ended: "over" waits for the prize's answer
};

struct OnlineTable::Snapshot {
    std::string code;
    TableOptions options;
    int64_t createdAtMs = 0;
    State state = State::Waiting;
    int creator = -1;
    std::array<Seat, 4> seats{};
    bool playing = false;  // a match was dealt: the fields below count
    uint64_t seed = 0;
    std::string salt;
    std::vector<Step> steps;
    std::array<bool, 4> startedHuman{};
    std::array<std::string, 4> feePlayer;
    std::array<bool, 4> feeDue{};
    bool prizeDue = false;
    std::string prizePlayer;
    int prizeSeat = -1;
    std::array<int, 4> lateStep{};

    // The document Save gives.
    nlohmann::json Json() const;
};

// "callbreak"/"callbridge" and "easy"/"normal"/"hard".
bool IsOnlineVariant(const std::string& variant);
bool IsOnlineLevel(const std::string& level);
// A name to show: printable, at most 20 bytes, trimmed; "Player" when nothing is left.
std::string ShownName(const std::string& name);
