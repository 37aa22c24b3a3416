/*
 * Keeps the record of daily matches in a JSON file and turns finished match journals into results.
 * Callers load a State, change it through Begin, Record, Left or TakeAnswer and then call Save
 * themselves, as none of those four writes to disk. Begin gives the journal and its entry the same
 * match id, and Record and Left accept only a journal with that id. Record replays the decisions,
 * so the score comes from the rules and not from the journal. A ranked result is then offered by
 * NextToSend until its entry is marked sent or refused.
 */
#include "scenes/DailyDeal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "game/DailyDate.h"
#include "game/Match.h"
#include "platform/DataDir.h"
#include "platform/Device.h"
#include "platform/FloatText.h"
#include "platform/JsonNumbers.h"
#include "platform/Log.h"
#include "platform/SafeFile.h"

using nlohmann::json;

namespace {
// Load accepts this number alone, so raising it sets existing files aside unless Load also learns
// to read the older form.
constexpr int kVersion = 1;

// Turns YYYY-MM-DD into days since 1970-01-01, so 1970-01-02 gives 1 and neighbouring days differ
// by one.
std::optional<int64_t> DayOfDate(const std::string& date) {
    int y = 0;
    unsigned m = 0, d = 0;
    char tail = 0;
    // The extra %c detects trailing text: a clean date fills exactly three fields, and a fourth
    // means something follows the day.
    if (date.size() != 10 || std::sscanf(date.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
    // Catches well-formed dates that do not exist, such as 2023-02-29.
    if (!ymd.ok()) return std::nullopt;
    return std::chrono::sys_days{ymd}.time_since_epoch().count();
}

json ScoreJson(const DailyDeal::Score& score) { return json{{"total", score.total}, {"rounds", score.rounds}}; }

// Optional fields are written only when set, and EntryOf reads a missing one as unset. The others
// are required there, so a new required key would make files written before it unreadable.
json EntryJson(const DailyDeal::Entry& e) {
    json out = {{"date", e.date},         {"variant", e.variant}, {"seed", e.seed},   {"ranked", e.ranked},
                {"matchId", e.matchId},   {"finished", e.finished}, {"left", e.left}, {"you", ScoreJson(e.you)},
                {"sent", e.sent},         {"serverStreak", e.serverStreak}};
    if (e.hard) out["hard"] = ScoreJson(*e.hard);
    if (!e.submission.is_null()) out["submission"] = e.submission;
    if (!e.refused.empty()) out["refused"] = e.refused;
    if (e.rank) out["rank"] = *e.rank;
    return out;
}

// Throws on the first missing or bad field. Load catches that and gives up the whole file, not
// just this entry.
DailyDeal::Entry EntryOf(const json& in) {
    DailyDeal::Entry e;
    e.date = in.at("date").get<std::string>();
    e.variant = in.at("variant").get<std::string>();
    // Dates are compared as text elsewhere, which follows the calendar only for this fixed-width
    // form, so others are turned away here.
    if (!DayOfDate(e.date) || !ParseMatchVariant(e.variant)) throw std::invalid_argument("bad day or variant");
    e.seed = WholeNumber<uint64_t>(in.at("seed"));
    e.ranked = in.at("ranked").get<bool>();
    e.matchId = in.at("matchId").get<std::string>();
    e.finished = in.at("finished").get<bool>();
    e.left = in.at("left").get<bool>();
    const auto you = DailyDeal::ScoreOf(in.at("you"));
    if (!you) throw std::invalid_argument("bad result");
    e.you = *you;
    if (in.contains("hard")) {
        e.hard = DailyDeal::ScoreOf(in.at("hard"));
        // A missing Hard result is fine, but one that is present and unreadable counts as damage
        // to the file.
        if (!e.hard) throw std::invalid_argument("bad Hard seat result");
    }
    if (in.contains("submission")) e.submission = in.at("submission");
    e.sent = in.at("sent").get<bool>();
    e.refused = in.value("refused", std::string());
    if (in.contains("rank")) e.rank = WholeNumber<int>(in.at("rank"));
    e.serverStreak = WholeNumber<int>(in.at("serverStreak"));
    return e;
}

// A journal decision as a match decision; nullopt for a card name that is no card.
std::optional<MatchDecision> DecisionOf(const MatchJournalData::Decision& d) {
    if (d.isCall) return MatchDecision::Call(d.seat, d.call);
    const int card = Cards::IdOfName(d.card);
    if (card < 0) return std::nullopt;
    return MatchDecision::Card(d.seat, card);
}

// The seat is not written. Record keeps seat 0 apart from the other seats, and within each list
// only the order of play tells the decisions apart.
json DecisionJson(const MatchDecision& d) {
    return d.kind == MatchDecision::Kind::Call ? json{{"call", d.value}} : json{{"card", Cards::Name(d.value)}};
}
}  // namespace

std::filesystem::path DailyDeal::File() { return DataDir::File(FileName); }

// Serves both the saved file and the server's answers, so nothing about the shape is assumed. A
// missing key or a value of the wrong type throws inside and comes out as nullopt, as does a list
// of more than 200 rounds.
std::optional<DailyDeal::Score> DailyDeal::ScoreOf(const json& value) {
    try {
        Score score;
        score.total = FiniteFloat(value.at("total"));
        const json& rounds = value.at("rounds");
        if (!rounds.is_array() || rounds.size() > 200) return std::nullopt;
        for (const json& r : rounds) score.rounds.push_back(FiniteFloat(r));
        return score;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

DailyDeal::State DailyDeal::Load() {
    State state;
    if (!MatchJournal::Active()) return state;
    const SafeFile::ReadResult read = SafeFile::Read(File());
    // No file yet is the normal first start, so it gives an empty state without an error line.
    if (read.status == SafeFile::ReadStatus::Missing) return state;
    std::string why = read.error;
    if (read.status == SafeFile::ReadStatus::Ok) {
        try {
            const json in = json::parse(read.content);
            if (WholeNumber<int>(in.at("version")) != kVersion) throw std::invalid_argument("unknown version");
            for (const auto& [key, seed] : in.at("seeds").items()) state.seeds[key] = WholeNumber<uint64_t>(seed);
            for (const json& entry : in.at("entries")) state.entries.push_back(EntryOf(entry));
            return state;
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
    // Moving the unreadable file away keeps its content from being replaced by the next Save. If
    // the move fails, the log line says so and the caller still gets an empty state.
    std::string moveError;
    const auto aside = SafeFile::MoveAside(File(), &moveError);
    Log::Error("Daily deals cannot be read (" + why + "); set aside as " +
               (aside ? aside->string() : "nothing: " + moveError));
    // A fresh State, because the one above may already hold the seeds and entries read before the
    // failure.
    return State{};
}

// Pruning affects only what is written; the caller's state keeps its old days. With the journal
// inactive nothing is written and the result is still true, so callers do not take it for a
// failure.
bool DailyDeal::Save(const State& state) {
    if (!MatchJournal::Active()) return true;
    // Days long gone leave the file (a ranked result still waiting for the server stays).
    const std::string oldest = Today(KeptDays);
    json seeds = json::object();
    // A key begins with its ten-character date, as in "2024-05-01/callbreak", and such dates sort
    // as text. Seeds dated yesterday or later are kept.
    for (const auto& [key, seed] : state.seeds)
        if (key.substr(0, 10) >= Today(1)) seeds[key] = seed;
    json entries = json::array();
    for (const Entry& e : state.entries)
        if (e.date >= oldest || (e.ranked && e.finished && !e.sent)) entries.push_back(EntryJson(e));
    const json out = {{"version", kVersion}, {"seeds", seeds}, {"entries", entries}};
    std::string why;
    if (!SafeFile::WriteAtomically(File(), out.dump() + "\n", &why)) {
        Log::Error("Daily deals not saved: " + why);
        return false;
    }
    // Runs the hook, if one is set, only after the write has succeeded. The first pair of brackets
    // fetches the function and the second calls it.
    if (MatchJournal::AfterDurableStep()) MatchJournal::AfterDurableStep()();
    return true;
}

std::string DailyDeal::Today(int daysBack) {
    const auto now = std::chrono::floor<std::chrono::days>(Device::Now());
    return DateOfDay(now.time_since_epoch().count() - daysBack);
}

// The pointer leads into state.entries, so adding an entry, as Begin may do, can leave it
// dangling. If two entries match, the first one is returned.
DailyDeal::Entry* DailyDeal::Find(State& state, const std::string& date, const std::string& variant) {
    for (Entry& e : state.entries)
        if (e.date == date && e.variant == variant) return &e;
    return nullptr;
}

const DailyDeal::Entry* DailyDeal::Find(const State& state, const std::string& date, const std::string& variant) {
    // Casting const away is sound because the other overload only reads, and the result is const
    // again on return.
    return Find(const_cast<State&>(state), date, variant);
}

int DailyDeal::Streak(const State& state) {
    // A set, so finishing both variants on one day counts that day once.
    std::set<int64_t> days;
    for (const Entry& e : state.entries)
        if (e.finished)
            if (auto day = DayOfDate(e.date)) days.insert(*day);
    const int64_t today = *DayOfDate(Today());
    // A day not yet played does not break the run: with days 7, 8 and 9 finished and today being
    // 10, counting starts at 9 and gives 3. Once 10 is finished too it gives 4.
    int64_t expected = days.count(today) ? today : today - 1;
    int streak = 0;
    while (days.count(expected)) {
        ++streak;
        --expected;
    }
    // The server may know of a longer run than this device, so the larger number wins: 3 here and
    // 12 there gives 12. Only entries from yesterday on count, since an older figure may belong to
    // a run that has ended.
    for (const Entry& e : state.entries)
        if (e.date >= Today(1)) streak = std::max(streak, e.serverStreak);
    return streak;
}

MatchJournalData DailyDeal::Begin(State& state, const std::string& variant, const std::string& date, uint64_t seed,
                                  bool ranked) {
    MatchJournalData journal;
    // This id is copied into the entry below and ties the two together for Record and Left.
    journal.id = MatchJournal::NewMatchId();
    journal.variant = variant;
    journal.seed = seed;
    journal.levels = {"hard", "hard", "hard"};
    journal.daily = date;
    journal.ranked = ranked;
    // A fee of zero marked as paid leaves nothing to charge for this match.
    journal.fee = 0;
    journal.feePaid = true;
    Entry entry;
    entry.date = date;
    entry.variant = variant;
    entry.seed = seed;
    entry.ranked = ranked;
    entry.matchId = journal.id;
    // An entry for the same date and variant is replaced where it stands, so its place in the
    // sending order stays, and a journal of the earlier match no longer fits it.
    if (Entry* old = Find(state, date, variant))
        *old = entry;
    else
        state.entries.push_back(entry);
    return journal;
}

// Each failure sets why and returns false through the comma operator. The entry is changed only
// after the whole replay has succeeded, so a rejected journal leaves the state as it was.
bool DailyDeal::Record(State& state, const MatchJournalData& journal, std::string& why) {
    if (journal.daily.empty()) return why = "not a daily match", false;
    Entry* entry = Find(state, journal.daily, journal.variant);
    if (!entry || entry->matchId != journal.id) return why = "the day's deal was started by another match", false;
    if (entry->finished) return why = "taken already", false;
    const auto variant = ParseMatchVariant(journal.variant);
    if (!variant) return why = "unknown variant", false;
    MatchRules rules;
    rules.variant = *variant;
    Match match(rules, journal.seed);
    Score you;
    json decisions = json::array(), others = json::array();
    // The listener must be in place before the first decision, as seat 0's round scores are
    // collected from the events the replay raises.
    match.SetListener([&](const MatchEvent& e) {
        if (e.kind == MatchEvent::Kind::RoundScored) you.rounds.push_back(e.scores[0]);
    });
    // The journal holds calls and cards but no round starts, so the replay opens the next round
    // itself whenever the match stands between rounds.
    for (const MatchJournalData::Decision& d : journal.decisions) {
        while (match.CurrentPhase() == Match::Phase::BeforeRound && !match.IsOver()) match.NextRound();
        const auto decision = DecisionOf(d);
        if (!decision) return why = "a decision names no card", false;
        // The rules judge each decision again, and one refusal rejects the whole journal.
        const MatchRefusal refusal = match.Apply(*decision);
        if (refusal != MatchRefusal::None) return why = std::string("a decision is refused: ") + MatchRefusalText(refusal), false;
        (d.seat == 0 ? decisions : others).push_back(DecisionJson(*decision));
    }
    if (!match.IsOver()) return why = "the match is not over", false;
    you.total = match.Totals()[0];
    entry->finished = true;
    entry->you = you;
    // Only a ranked match has something for the server; an unranked one keeps just its score.
    if (entry->ranked) entry->submission = json{{"decisions", decisions}, {"others", others}};
    return true;
}

// Does nothing when the entry belongs to another match or is already finished, so a result once
// recorded is not marked as left.
void DailyDeal::Left(State& state, const MatchJournalData& journal) {
    Entry* entry = Find(state, journal.daily, journal.variant);
    if (entry && entry->matchId == journal.id && !entry->finished) entry->left = true;
}

// Goes by list order and changes nothing, so the same entry comes back until the caller sets sent
// or refused on it.
DailyDeal::Entry* DailyDeal::NextToSend(State& state) {
    for (Entry& e : state.entries)
        if (e.ranked && e.finished && !e.sent && e.refused.empty() && !e.submission.is_null()) return &e;
    return nullptr;
}

// Each part is optional, and one that is missing or of the wrong type leaves the entry's earlier
// value alone. The contains checks are needed because [] on a const json object must not be given
// an absent key.
void DailyDeal::TakeAnswer(Entry& entry, const json& answer) {
    if (!answer.is_object()) return;
    if (answer.contains("hardSeat"))
        if (auto hard = ScoreOf(answer["hardSeat"])) entry.hard = hard;
    if (answer.contains("streak") && answer["streak"].is_number_integer()) entry.serverStreak = answer["streak"].get<int>();
    const json* own = answer.contains("you") ? &answer["you"] : &answer;  // a leaderboard, or a submission's answer
    // The rank is read the same way from either shape: {"you": {"rank": 4}} and {"rank": 4} both
    // give 4.
    if (own->is_object() && own->contains("rank") && (*own)["rank"].is_number_integer())
        entry.rank = (*own)["rank"].get<int>();
}

// Rounds to one decimal by way of tenths: 8.26 becomes 82.6, then 83, then 8.3.
std::string DailyDeal::ScoreText(float points) { return FloatText::Shortest(static_cast<float>(std::round(points * 10)) / 10); }

std::string DailyDeal::VariantTitle(const std::string& variant) {
    // Any name other than CallBridge gets the Call Break title, unknown ones included.
    return variant == CallBridge ? "Call Bridge" : "Call Break";
}

// The order of the tests decides the text: left comes before unfinished, since a match that was
// left is normally unfinished too. A total of 12.34 against 9.5, sent and ranked third, reads "You
// 12.3, Hard bot in your seat 9.5, rank 3". A sent result without a rank gets no ending.
std::string DailyDeal::StatusLine(const Entry* e) {
    if (!e) return "Not played yet";
    if (e->left) return "Left before the end";
    if (!e->finished) return "Started: resume it to finish";
    std::string line = "You " + ScoreText(e->you.total);
    line += e->hard ? ", Hard bot in your seat " + ScoreText(e->hard->total) : ", Hard bot: working it out";
    if (!e->ranked) line += " (unranked)";
    else if (!e->refused.empty()) line += " (not ranked: refused)";
    else if (!e->sent) line += " (waiting for the server)";
    else if (e->rank) line += ", rank " + std::to_string(*e->rank);
    return line;
}
