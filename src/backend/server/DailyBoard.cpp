/*
 * Turns a submitted list of calls and cards into a scored match, stores the result and ranks it
 * among the day's others. A request first passes CheckDeal, whose success lets later code
 * dereference the parsed date and variant. Submit then replays the match through PlayDaily and
 * keeps its scores as whole tenths plus a sortable round key. A result stored unchecked goes into
 * a queue, from which the checker threads replay it and mark or remove it. memoMutex guards the
 * three per-deal caches and queueMutex the queue and its flags; no replay or store call runs while
 * either is held.
 */
#include "DailyBoard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "backend/server/JsonLog.h"
#include "game/DailyDate.h"
#include "players/MatchBot.h"
#include "seal/Digest.h"

using nlohmann::json;

namespace {

// The default of checkedPlaces is also 100, so with it the listed places are the ones checked
// before storing. Raising this alone would let unchecked entries into the list.
constexpr int kTop = 100;
// More than the longest Call Bridge match takes.
constexpr size_t kMaxDecisions = 2000;

DailyBoard::Answer Error(int status, const std::string& code, const std::string& message) {
    return {status, json{{"error", code}, {"message", message}}};
}

// Scores are compared and stored as integers because floats such as 13.9 are inexact: 13.9f times
// 10 is just under 139 and rounds to 139.
int64_t Tenths(float points) { return static_cast<int64_t>(std::llround(static_cast<double>(points) * 10.0)); }

double Points(int64_t tenths) { return static_cast<double>(tenths) / 10.0; }

// Round scores as fixed-width text that orders as the scores do, round by round.
std::string RoundKey(const std::vector<float>& rounds) {
    // Scores of 3 and -1 give "1030" and "0990", so the key is "10300990". The offset of 1000
    // keeps negative scores free of a minus sign, which would break the text order.
    std::string key;
    for (float score : rounds) {
        // A round scores from -13 to 13.9: 870 to 1139 tenths here, always four digits.
        const int shifted = static_cast<int>(std::clamp<int64_t>(Tenths(score) + 1000, 0, 9999));
        char digits[24];
        std::snprintf(digits, sizeof digits, "%04d", shifted);
        key += digits;
    }
    return key;
}

// Decisions of `seat` (seat 0's or, with seat -1, the other seats', whose seat the
// replay gives).
std::optional<std::vector<MatchDecision>> ReadDecisions(const json& list, std::string& why, const char* name = "decisions") {
    // The length is checked before any item is read, which bounds both the parsing and the replay
    // that follows.
    if (!list.is_array() || list.size() > kMaxDecisions) {
        why = std::string("\"") + name + "\" must be a list of at most " + std::to_string(kMaxDecisions) + " calls and cards";
        return std::nullopt;
    }
    std::vector<MatchDecision> decisions;
    for (const json& item : list) {
        // The range is tested as int64_t before narrowing to int; otherwise 4294967297 would turn
        // into a call of 1. A call out of range, or an object with a second key, falls through to
        // the card test and is refused there.
        if (item.is_object() && item.size() == 1 && item.contains("call") && item["call"].is_number_integer() &&
            item["call"].get<int64_t>() >= 1 && item["call"].get<int64_t>() <= 13) {
            // Each decision is given seat 0 here; PlayDaily sets the real seat on those of the
            // other seats.
            decisions.push_back(MatchDecision::Call(0, item["call"].get<int>()));
            continue;
        }
        const int card = item.is_object() && item.size() == 1 && item.contains("card") && item["card"].is_string()
                             ? Cards::IdOfName(item["card"].get<std::string>())
                             : -1;
        if (card < 0) {
            // The number in the message counts from 1: with two decisions read, the bad item is
            // number 3.
            why = std::string(name) + " " + std::to_string(decisions.size() + 1) +
                  " is neither {\"call\": 1..13} nor {\"card\": \"H_10\"}";
            return std::nullopt;
        }
        decisions.push_back(MatchDecision::Card(0, card));
    }
    return decisions;
}

// The rounds are stored as JSON text and parsed here so that they go out as an array, not as a
// quoted string.
json EntryJson(const DailyEntry& entry, int rank) {
    return json{{"rank", rank},
                {"playerId", entry.playerId},
                {"total", Points(entry.totalTenths)},
                {"rounds", json::parse(entry.rounds, nullptr, false)},
                {"checked", entry.checked}};
}

// Whether a ranks before b (the stores' order).
bool RanksBefore(const DailyEntry& a, const DailyEntry& b) {
    // The first comparison has its sides swapped, so the higher total and then the higher round
    // key come first. On a full tie the earlier submission wins, then the smaller player id. An
    // entry never ranks before itself.
    return std::tie(b.totalTenths, b.roundKey) < std::tie(a.totalTenths, a.roundKey) ||
           (std::tie(a.totalTenths, a.roundKey) == std::tie(b.totalTenths, b.roundKey) &&
            std::tie(a.submittedAt, a.playerId) < std::tie(b.submittedAt, b.playerId));
}

}  // namespace

DailyBoard::DailyBoard(DailyStore* store, std::string secret, std::function<int64_t()> now, int checkedPlaces)
    : store(store), secret(std::move(secret)), now(std::move(now)), checkedPlaces(std::max(1, checkedPlaces)) {
    // The parameter secret has been moved from by now, so the member is tested. Without a store or
    // a secret no checker starts, and CheckDeal answers each request with 503.
    if (!store || this->secret.empty()) return;
    // Entries left unchecked by an earlier run are checked first.
    std::string why;
    for (;;) {
        const auto left = store->Unchecked(DateOfDay(Today() - 1), 1000, why);
        if (!left) {
            JsonLog::Error("daily results left unchecked", {{"reason", why}});
            break;
        }
        unchecked.insert(unchecked.end(), left->begin(), left->end());
        if (left->size() < 1000) break;
    }
    // hardware_concurrency may return 0 when the count is unknown, and fewer than four cores
    // divide to 0; both still give one checker. Sixteen cores give four.
    const unsigned count = std::max(1u, std::thread::hardware_concurrency() / 4);
    // The threads start last, when the queue is filled and the members they use are ready, so the
    // code above needs no lock.
    for (unsigned i = 0; i < count; ++i) checkers.emplace_back([this] { CheckLoop(); });
}

DailyBoard::~DailyBoard() {
    {
        // The flag changes under the mutex so that a checker between testing its condition and
        // going to sleep cannot miss the wake-up.
        std::lock_guard lock(queueMutex);
        stopping = true;
    }
    queued.notify_all();
    // A checker ends the replay it is in before it sees the flag. Entries still queued are dropped
    // from memory only; they stay unchecked in the store, where the next start looks for them.
    for (std::thread& checker : checkers) checker.join();
}

void DailyBoard::CheckLoop() {
    std::unique_lock lock(queueMutex);
    for (;;) {
        queued.wait(lock, [this] { return stopping || !unchecked.empty(); });
        if (stopping) return;
        const DailyEntry entry = std::move(unchecked.front());
        unchecked.pop_front();
        // Counted before the lock is released, so WaitForChecks does not take an empty queue for
        // finished work while this entry is still being replayed.
        ++checking;
        // The replay and the store calls run without the lock, so Submit can queue entries and
        // other checkers can take them meanwhile.
        lock.unlock();
        std::string why;
        if (CheckEntry(entry, why)) {
            if (!store->SetChecked(entry.date, entry.variant, entry.playerId, why))
                JsonLog::Error("daily result not marked checked", {{"reason", why}});
        } else {
            JsonLog::Info("daily result removed",
                          {{"date", entry.date}, {"variant", entry.variant}, {"reason", why}});
            if (!store->Remove(entry.date, entry.variant, entry.playerId, why))
                JsonLog::Error("daily result not removed", {{"reason", why}});
        }
        // The lock must be held again for the counter, for the test of the queue and for the wait
        // at the top of the loop.
        lock.lock();
        --checking;
        if (unchecked.empty() && checking == 0) drained.notify_all();
    }
}

void DailyBoard::WaitForChecks() {
    std::unique_lock lock(queueMutex);
    drained.wait(lock, [this] { return stopping || (unchecked.empty() && checking == 0); });
}

bool DailyBoard::CheckEntry(const DailyEntry& entry, std::string& why) {
    const auto variant = ParseMatchVariant(entry.variant);
    const json list = json::parse(entry.decisions, nullptr, false);
    const auto decisions = variant ? ReadDecisions(list, why) : std::nullopt;
    // The comma operator sets why, keeping the inner reason at its end, and then returns false.
    if (!decisions) return why = "the stored decisions do not read back: " + why, false;
    const auto result = Replay(*variant, DailySeed(secret, entry.date, entry.variant), *decisions, why,
                               MemoOf(entry.date, entry.variant));
    if (!result) return why = "against the server's own computer seats: " + why, false;
    // Total and round key are compared in tenths, never as floats. The key also catches a match
    // with the same total but other round scores.
    if (Tenths(result->total) != entry.totalTenths || RoundKey(result->rounds) != entry.roundKey)
        return why = "the server's own computer seats give another result", false;
    return true;
}

int64_t DailyBoard::Today() const {
    const int64_t seconds = now ? now()
                                : std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
    // Division truncates toward zero, so negative times are shifted to round down: -1 second gives
    // (-1 - 86399) / 86400 = -1, the day before the epoch, not day 0.
    return seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
}

std::optional<int64_t> DailyBoard::DayOf(const std::string& date) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The size test comes first so that positions 4 and 7 exist. The trailing %c must find
    // nothing: a fourth value read means characters are left after the day.
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' ||
        std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
        return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                          std::chrono::day{static_cast<unsigned>(d)}};
    // ok() refuses days the calendar lacks, such as 2023-02-29. The earliest accepted date,
    // 2000-01-01, gives 10957.
    if (!day.ok() || y < 2000 || y > 9999) return std::nullopt;
    return std::chrono::sys_days{day}.time_since_epoch().count();
}

// Seed, Submit and Leaderboard call this first. Once it returns nullopt, DayOf and
// ParseMatchVariant are known to succeed for these arguments, so those methods dereference the
// results without another test.
std::optional<DailyBoard::Answer> DailyBoard::CheckDeal(const std::string& date, const std::string& variant) const {
    if (!store || secret.empty())
        return Error(503, "ServiceUnavailable", "This server keeps no daily leaderboard");
    if (!ParseMatchVariant(variant)) return Error(404, "NotFound", "No such variant: " + variant);
    const auto day = DayOf(date);
    if (!day) return Error(400, "InvalidParams", "The date must be a day written YYYY-MM-DD");
    if (*day > Today()) return Error(403, "NotYet", "That day's deal is not out yet");
    return std::nullopt;
}

// Takes memoMutex, which is not recursive, so a caller must not hold it.
ChoiceMemo* DailyBoard::MemoOf(const std::string& date, const std::string& variant) {
    const int64_t today = Today();
    std::lock_guard lock(memoMutex);
    // Days that take no more results give their memory back.
    for (auto it = memos.begin(); it != memos.end();)
        it = *DayOf(it->first.substr(0, 10)) < today - 1 ? memos.erase(it) : std::next(it);
    // Keys are the date, a slash and the variant, so the first ten characters are the day. If
    // today is day 20000, entries of 19999 and 20000 stay and older ones go.
    for (auto it = lastPlaces.begin(); it != lastPlaces.end();)
        it = *DayOf(it->first.substr(0, 10)) < today - 1 ? lastPlaces.erase(it) : std::next(it);
    for (auto it = hardSeats.begin(); it != hardSeats.end();)
        it = *DayOf(it->first.substr(0, 10)) < today - 1 ? hardSeats.erase(it) : std::next(it);
    // A new key yields an empty pointer, filled on the next line; later replays of the same deal
    // then share that memo.
    std::unique_ptr<ChoiceMemo>& memo = memos[date + "/" + variant];
    if (!memo) memo = std::make_unique<ChoiceMemo>();
    return memo.get();
}

DailyBoard::Answer DailyBoard::Seed(const std::string& date, const std::string& variant) const {
    if (auto refused = CheckDeal(date, variant)) return *refused;
    return {200, json{{"date", date}, {"variant", variant}, {"seed", DailySeed(secret, date, variant)}}};
}

namespace {

// Seat 0's decisions in a match on the seed, the other seats' from others (in the
// order they come) or, without them, from three Hard seats.
std::optional<DailyBoard::Result> PlayDaily(MatchVariant variant, uint64_t seed, const std::vector<MatchDecision>& decisions,
                                       const std::vector<MatchDecision>* others, ChoiceMemo* memo, std::string& why) {
    MatchRules rules;
    rules.variant = variant;
    Match match(rules, seed);
    std::array<MatchBot, 3> bots{MatchBot(BotLevel::Hard, 1), MatchBot(BotLevel::Hard, 2), MatchBot(BotLevel::Hard, 3)};
    for (MatchBot& bot : bots) bot.UseMemo(memo);
    DailyBoard::Result result;
    // The listener runs while the match advances: the bots see each deal only when they are the
    // ones playing, and seat 0's score is collected as each round is scored.
    match.SetListener([&](const MatchEvent& e) {
        if (e.kind == MatchEvent::Kind::Dealt && !others)
            for (MatchBot& bot : bots) bot.OnDeal(match);
        if (e.kind == MatchEvent::Kind::RoundScored) result.rounds.push_back(e.scores[0]);
    });
    // Each counter is the index of the next decision and, once raised, the number from 1 of the
    // decision just taken, as the refusal texts use it.
    size_t next = 0;
    size_t nextOther = 0;
    while (!match.IsOver()) {
        if (match.CurrentPhase() == Match::Phase::BeforeRound) {
            match.NextRound();
            continue;
        }
        const int seat = match.Turn();
        // Tested before the list is read, so a list that is too short becomes a refusal instead of
        // a read past its end.
        if (seat == 0 && next == decisions.size()) {
            why = "the decisions end in round " + std::to_string(match.Round()) + ", before the match does";
            return std::nullopt;
        }
        if (seat != 0 && others && nextOther == others->size()) {
            why = "the other seats' decisions end in round " + std::to_string(match.Round()) + ", before the match does";
            return std::nullopt;
        }
        MatchDecision decision;
        if (seat == 0) {
            decision = decisions[next++];
        } else if (others) {
            decision = (*others)[nextOther++];
            // The sent lists name no seats, so the seat whose turn it is takes the next decision.
            decision.seat = seat;
        } else {
            decision = bots[static_cast<size_t>(seat - 1)].Decide(match);
        }
        // Decisions of all seats pass the same rules, whether they were sent or chosen by a bot.
        const MatchRefusal refusal = match.Apply(decision);
        if (refusal != MatchRefusal::None) {
            why = seat == 0 ? "decision " + std::to_string(next) + " is refused: " + MatchRefusalText(refusal)
                  : others ? "the other seats' decision " + std::to_string(nextOther) +
                                 " is refused: " + MatchRefusalText(refusal)
                           : std::string("a computer seat's decision is refused: ") + MatchRefusalText(refusal);
            return std::nullopt;
        }
    }
    // Left-over decisions refuse the match too, so a list must fit the match exactly.
    if (next != decisions.size()) {
        why = "the match is over after decision " + std::to_string(next) + " of " + std::to_string(decisions.size());
        return std::nullopt;
    }
    if (others && nextOther != others->size()) {
        why = "the match is over after the other seats' decision " + std::to_string(nextOther) + " of " +
              std::to_string(others->size());
        return std::nullopt;
    }
    result.total = match.Totals()[0];
    return result;
}

}  // namespace

std::optional<DailyBoard::Result> DailyBoard::Replay(MatchVariant variant, uint64_t seed,
                                                     const std::vector<MatchDecision>& decisions, std::string& why,
                                                     ChoiceMemo* memo) {
    return PlayDaily(variant, seed, decisions, nullptr, memo, why);
}

DailyBoard::Result DailyBoard::HardSeat(MatchVariant variant, uint64_t seed, ChoiceMemo* memo) {
    SeatResult seat = HardSeatResult(variant, seed, memo);
    return {seat.total, std::move(seat.rounds)};
}

// The match is played outside the lock, so two requests may both work out a missing result; the
// later one simply overwrites the entry. The variant must already be known to parse.
json DailyBoard::HardSeatJson(const std::string& date, const std::string& variant) {
    const std::string key = date + "/" + variant;
    std::optional<Result> known;
    {
        std::lock_guard lock(memoMutex);
        if (const auto found = hardSeats.find(key); found != hardSeats.end()) known = found->second;
    }
    if (!known) {
        known = HardSeat(*ParseMatchVariant(variant), DailySeed(secret, date, variant), MemoOf(date, variant));
        std::lock_guard lock(memoMutex);
        hardSeats.insert_or_assign(key, *known);
    }
    json rounds = json::array();
    for (float score : known->rounds) rounds.push_back(Points(Tenths(score)));
    return json{{"total", Points(Tenths(known->total))}, {"rounds", rounds}};
}

std::optional<int> DailyBoard::StreakOf(const std::string& playerId, const std::string& date, std::string& why) {
    const int64_t day = *DayOf(date);
    // Ten years back at most.
    const auto days = store->DaysOf(playerId, DateOfDay(day - 3650), date, why);
    if (!days) return std::nullopt;
    // A day without a result yet does not break the streak: counting then starts at the day
    // before.
    int64_t expected = !days->empty() && (*days)[0] == date ? day : day - 1;
    int streak = 0;
    for (const std::string& played : *days) {
        const auto number = DayOf(played);
        // Relies on the days coming newest first. For date 05 with days 05, 04 and 02, expected
        // goes 5, 4, 3 and the 02 ends the loop with a streak of 2. A day listed twice is above
        // the lowered expected, so it counts once.
        if (!number || *number > expected) continue;
        if (*number < expected) break;
        ++streak;
        --expected;
    }
    return streak;
}

std::optional<DailyBoard::Result> DailyBoard::ReplayGiven(MatchVariant variant, uint64_t seed,
                                                          const std::vector<MatchDecision>& decisions,
                                                          const std::vector<MatchDecision>& others, std::string& why) {
    return PlayDaily(variant, seed, decisions, &others, nullptr, why);
}

DailyBoard::Answer DailyBoard::Submit(const std::string& playerId, const std::string& date, const std::string& variant,
                                      const std::string& body) {
    if (auto refused = CheckDeal(date, variant)) return *refused;
    if (*DayOf(date) < Today() - 1)
        return Error(403, "TooLate", "That day's leaderboard takes no more results");
    // Parsing without exceptions turns a malformed body into a discarded value, which is not an
    // object and so gets the 400 below.
    const json request = json::parse(body, nullptr, false);
    if (!request.is_object() || !request.contains("decisions"))
        return Error(400, "InvalidParams", "The body must be {\"decisions\": [...]}");
    std::string why;
    const auto decisions = ReadDecisions(request["decisions"], why);
    if (!decisions) return Error(400, "InvalidParams", why);
    std::optional<std::vector<MatchDecision>> others;
    if (request.contains("others")) {
        others = ReadDecisions(request["others"], why, "others");
        if (!others) return Error(400, "InvalidParams", why);
    }
    const MatchVariant kind = *ParseMatchVariant(variant);
    const uint64_t seed = DailySeed(secret, date, variant);
    // With the other seats' decisions sent, the rules check them all now and the Hard
    // seats' replay waits (below the checked places) for the checker.
    const auto result = others ? ReplayGiven(kind, seed, *decisions, *others, why)
                               : Replay(kind, seed, *decisions, why, MemoOf(date, variant));
    if (!result) return Error(422, "Refused", "The match does not follow from these decisions: " + why);
    DailyEntry entry;
    entry.date = date;
    entry.variant = variant;
    entry.playerId = playerId;
    entry.totalTenths = Tenths(result->total);
    entry.roundKey = RoundKey(result->rounds);
    json rounds = json::array();
    for (float score : result->rounds) rounds.push_back(Points(Tenths(score)));
    entry.rounds = rounds.dump();
    entry.decisions = request["decisions"].dump();
    entry.submittedAt = now ? now()
                            : std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
    // Without the others list the replay above already used the server's Hard seats, so nothing is
    // left to check.
    entry.checked = !others;
    if (others) {
        const std::string key = date + "/" + variant;
        bool below = false;
        {
            std::lock_guard lock(memoMutex);
            const auto known = lastPlaces.find(key);
            // A remembered last place that ranks before this entry settles the matter without a
            // store read.
            below = known != lastPlaces.end() && RanksBefore(known->second, entry);
        }
        // The outer optional is empty when the store fails; the inner one is empty when no entry
        // holds that place yet.
        std::optional<std::optional<DailyEntry>> last;
        if (!below) {
            last = store->At(date, variant, checkedPlaces, why);
            if (!last) return Error(503, "ServiceUnavailable", why);
            if (*last) {
                std::lock_guard lock(memoMutex);
                lastPlaces.insert_or_assign(key, **last);
            }
        }
        // When below is set, last was never read, and the short circuit keeps it from being
        // dereferenced. An entry is checked at once if the place is free or if it beats the
        // holder.
        if (!below && (!*last || RanksBefore(entry, **last))) {
            if (!CheckEntry(entry, why))
                return Error(422, "Refused", "The match does not follow from these decisions: " + why);
            entry.checked = true;
        }
    }
    const auto added = store->Add(entry, why);
    if (!added) return Error(503, "ServiceUnavailable", why);
    // The store reports a second result for the same player, day and variant as false, apart from
    // a failure, which is nullopt.
    if (!*added) return Error(409, "AlreadySubmitted", "This account already has a result for that day's deal");
    if (!entry.checked) {
        {
            std::lock_guard lock(queueMutex);
            // Queued only after the store has the entry, since the checker marks or removes it
            // there.
            unchecked.push_back(entry);
        }
        queued.notify_one();
    }
    const auto ranked = store->RankOf(date, variant, playerId, why);
    if (!ranked) return Error(503, "ServiceUnavailable", why);
    const auto streak = StreakOf(playerId, date, why);
    if (!streak) return Error(503, "ServiceUnavailable", why);
    // A checker may have taken the unchecked entry already: checked, or removed (no rank).
    json answer = *ranked ? EntryJson((*ranked)->first, (*ranked)->second) : EntryJson(entry, 0);
    if (!*ranked) answer["rank"] = nullptr;
    answer["hardSeat"] = HardSeatJson(date, variant);
    answer["streak"] = *streak;
    return {201, answer};
}

DailyBoard::Answer DailyBoard::Leaderboard(const std::string& playerId, const std::string& date,
                                           const std::string& variant) {
    if (auto refused = CheckDeal(date, variant)) return *refused;
    std::string why;
    const auto top = store->Top(date, variant, kTop, why);
    // Each read runs only if the one before it succeeded, so why holds the reason of the first
    // failure.
    const auto own = top ? store->RankOf(date, variant, playerId, why) : std::nullopt;
    const auto streak = own ? StreakOf(playerId, date, why) : std::nullopt;
    if (!top || !own || !streak) return Error(503, "ServiceUnavailable", why);
    json list = json::array();
    for (size_t i = 0; i < top->size(); ++i) list.push_back(EntryJson((*top)[i], static_cast<int>(i) + 1));
    // A player without a result on this deal gets null for "you", but still a streak and the Hard
    // seat's score.
    return {200, json{{"date", date},
                      {"variant", variant},
                      {"top", list},
                      {"you", *own ? EntryJson((*own)->first, (*own)->second) : json(nullptr)},
                      {"hardSeat", HardSeatJson(date, variant)},
                      {"streak", *streak}}};
}
