#include "DailyBoard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "players/MatchBot.h"
#include "seal/Digest.h"

using nlohmann::json;

namespace {

constexpr int kTop = 100;
// More than the longest Call Bridge match takes.
constexpr size_t kMaxDecisions = 2000;

DailyBoard::Answer Error(int status, const std::string& code, const std::string& message) {
    return {status, json{{"error", code}, {"message", message}}};
}

int64_t Tenths(float points) { return static_cast<int64_t>(std::llround(static_cast<double>(points) * 10.0)); }

double Points(int64_t tenths) { return static_cast<double>(tenths) / 10.0; }

// Round scores as fixed-width text that orders as the scores do, round by round.
std::string RoundKey(const std::vector<float>& rounds) {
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

std::optional<std::vector<MatchDecision>> ReadDecisions(const json& list, std::string& why) {
    if (!list.is_array() || list.size() > kMaxDecisions) {
        why = "\"decisions\" must be a list of at most " + std::to_string(kMaxDecisions) + " calls and cards";
        return std::nullopt;
    }
    std::vector<MatchDecision> decisions;
    for (const json& item : list) {
        if (item.is_object() && item.size() == 1 && item.contains("call") && item["call"].is_number_integer() &&
            item["call"].get<int64_t>() >= 1 && item["call"].get<int64_t>() <= 13) {
            decisions.push_back(MatchDecision::Call(0, item["call"].get<int>()));
            continue;
        }
        const int card = item.is_object() && item.size() == 1 && item.contains("card") && item["card"].is_string()
                             ? Cards::IdOfName(item["card"].get<std::string>())
                             : -1;
        if (card < 0) {
            why = "decision " + std::to_string(decisions.size() + 1) + " is neither {\"call\": 1..13} nor {\"card\": \"H_10\"}";
            return std::nullopt;
        }
        decisions.push_back(MatchDecision::Card(0, card));
    }
    return decisions;
}

json EntryJson(const DailyEntry& entry, int rank) {
    return json{{"rank", rank},
                {"playerId", entry.playerId},
                {"total", Points(entry.totalTenths)},
                {"rounds", json::parse(entry.rounds, nullptr, false)}};
}

}  // namespace

DailyBoard::DailyBoard(DailyStore* store, std::string secret, std::function<int64_t()> now)
    : store(store), secret(std::move(secret)), now(std::move(now)) {}

int64_t DailyBoard::Today() const {
    const int64_t seconds = now ? now()
                                : std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
    return seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
}

std::optional<int64_t> DailyBoard::DayOf(const std::string& date) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' ||
        std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
        return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                          std::chrono::day{static_cast<unsigned>(d)}};
    if (!day.ok() || y < 2000 || y > 9999) return std::nullopt;
    return std::chrono::sys_days{day}.time_since_epoch().count();
}

std::optional<DailyBoard::Answer> DailyBoard::CheckDeal(const std::string& date, const std::string& variant) const {
    if (!store || secret.empty())
        return Error(503, "ServiceUnavailable", "This server keeps no daily leaderboard");
    if (!ParseMatchVariant(variant)) return Error(404, "NotFound", "No such variant: " + variant);
    const auto day = DayOf(date);
    if (!day) return Error(400, "InvalidParams", "The date must be a day written YYYY-MM-DD");
    if (*day > Today()) return Error(403, "NotYet", "That day's deal is not out yet");
    return std::nullopt;
}

ChoiceMemo* DailyBoard::MemoOf(const std::string& date, const std::string& variant) {
    const int64_t today = Today();
    std::lock_guard lock(memoMutex);
    // Days that take no more results give their memory back.
    for (auto it = memos.begin(); it != memos.end();)
        it = *DayOf(it->first.substr(0, 10)) < today - 1 ? memos.erase(it) : std::next(it);
    std::unique_ptr<ChoiceMemo>& memo = memos[date + "/" + variant];
    if (!memo) memo = std::make_unique<ChoiceMemo>();
    return memo.get();
}

DailyBoard::Answer DailyBoard::Seed(const std::string& date, const std::string& variant) const {
    if (auto refused = CheckDeal(date, variant)) return *refused;
    return {200, json{{"date", date}, {"variant", variant}, {"seed", DailySeed(secret, date, variant)}}};
}

std::optional<DailyBoard::Result> DailyBoard::Replay(MatchVariant variant, uint64_t seed,
                                                     const std::vector<MatchDecision>& decisions, std::string& why,
                                                     ChoiceMemo* memo) {
    MatchRules rules;
    rules.variant = variant;
    Match match(rules, seed);
    std::array<MatchBot, 3> bots{MatchBot(BotLevel::Hard, 1), MatchBot(BotLevel::Hard, 2), MatchBot(BotLevel::Hard, 3)};
    for (MatchBot& bot : bots) bot.UseMemo(memo);
    Result result;
    match.SetListener([&](const MatchEvent& e) {
        if (e.kind == MatchEvent::Kind::Dealt)
            for (MatchBot& bot : bots) bot.OnDeal(match);
        if (e.kind == MatchEvent::Kind::RoundScored) result.rounds.push_back(e.scores[0]);
    });
    size_t next = 0;
    while (!match.IsOver()) {
        if (match.CurrentPhase() == Match::Phase::BeforeRound) {
            match.NextRound();
            continue;
        }
        const int seat = match.Turn();
        if (seat == 0 && next == decisions.size()) {
            why = "the decisions end in round " + std::to_string(match.Round()) + ", before the match does";
            return std::nullopt;
        }
        const MatchDecision decision = seat == 0 ? decisions[next++] : bots[static_cast<size_t>(seat - 1)].Decide(match);
        const MatchRefusal refusal = match.Apply(decision);
        if (refusal != MatchRefusal::None) {
            why = seat == 0 ? "decision " + std::to_string(next) + " is refused: " + MatchRefusalText(refusal)
                            : std::string("a computer seat's decision is refused: ") + MatchRefusalText(refusal);
            return std::nullopt;
        }
    }
    if (next != decisions.size()) {
        why = "the match is over after decision " + std::to_string(next) + " of " + std::to_string(decisions.size());
        return std::nullopt;
    }
    result.total = match.Totals()[0];
    return result;
}

DailyBoard::Answer DailyBoard::Submit(const std::string& playerId, const std::string& date, const std::string& variant,
                                      const std::string& body) {
    if (auto refused = CheckDeal(date, variant)) return *refused;
    if (*DayOf(date) < Today() - 1)
        return Error(403, "TooLate", "That day's leaderboard takes no more results");
    const json request = json::parse(body, nullptr, false);
    if (!request.is_object() || !request.contains("decisions"))
        return Error(400, "InvalidParams", "The body must be {\"decisions\": [...]}");
    std::string why;
    const auto decisions = ReadDecisions(request["decisions"], why);
    if (!decisions) return Error(400, "InvalidParams", why);
    const auto result =
        Replay(*ParseMatchVariant(variant), DailySeed(secret, date, variant), *decisions, why, MemoOf(date, variant));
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
    const auto added = store->Add(entry, why);
    if (!added) return Error(503, "ServiceUnavailable", why);
    if (!*added) return Error(409, "AlreadySubmitted", "This account already has a result for that day's deal");
    const auto ranked = store->RankOf(date, variant, playerId, why);
    if (!ranked || !*ranked) return Error(503, "ServiceUnavailable", why);
    return {201, EntryJson((*ranked)->first, (*ranked)->second)};
}

DailyBoard::Answer DailyBoard::Leaderboard(const std::string& playerId, const std::string& date,
                                           const std::string& variant) const {
    if (auto refused = CheckDeal(date, variant)) return *refused;
    std::string why;
    const auto top = store->Top(date, variant, kTop, why);
    const auto own = top ? store->RankOf(date, variant, playerId, why) : std::nullopt;
    if (!top || !own) return Error(503, "ServiceUnavailable", why);
    json list = json::array();
    for (size_t i = 0; i < top->size(); ++i) list.push_back(EntryJson((*top)[i], static_cast<int>(i) + 1));
    return {200, json{{"date", date},
                      {"variant", variant},
                      {"top", list},
                      {"you", *own ? EntryJson((*own)->first, (*own)->second) : json(nullptr)}}};
}
