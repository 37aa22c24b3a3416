/*
 * Turns a match journal into JSON and back, keeps it in the data folder and settles payments a
 * kill may have interrupted. Save writes the text from ToJson, and Load accepts a file only if
 * FromJson passes every check. The switch, the hook and the match waiting to be resumed share one
 * JournalState per app context. The two Settle methods decide by comparing the device balance with
 * the one noted in the journal, so that balance has to be noted before any coins move.
 */
#include "MatchJournal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <nlohmann/json.hpp>

#include "platform/AppContext.h"
#include "platform/Audio.h"
#include "platform/DataDir.h"
#include "platform/Engine.h"
#include "platform/JsonNumbers.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/SafeFile.h"
#include "seal/SealMessage.h"

namespace {
using nlohmann::json;

// FromJson refuses any other number. Keys that may be absent, such as salt, everySeat, profiles
// and daily, are read with defaults and so need no new version.
constexpr int kVersion = 1;
// Far more than any match holds (a Call Bridge match ends long before).
constexpr size_t kMaxDecisions = 20000;

// The context's journal settings and the match waiting to be resumed.
struct JournalState {
    bool enabled = true;
    std::function<void()> afterDurableStep;
    std::optional<MatchJournalData> pending;
};
JournalState& State() { return AppContext::Current().Part<JournalState>(); }

std::optional<MatchJournalData>& Pending() { return State().pending; }

bool IsCardName(const std::string& name) {
    // The length is tested first, so the indexing stays in range. "H_10" passes; "H_1" has a valid
    // length but fails the rank list.
    if (name.size() < 3 || name.size() > 4 || name[1] != '_') return false;
    if (std::string("HCDS").find(name[0]) == std::string::npos) return false;
    static const char* ranks[] = {"2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"};
    const std::string rank = name.substr(2);
    return std::any_of(std::begin(ranks), std::end(ranks), [&](const char* r) { return rank == r; });
}

// YYYY-MM-DD in digits (the day itself is the daily deal's to check).
bool IsDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}
}  // namespace

std::filesystem::path MatchJournal::File() { return DataDir::File(FileName); }

bool MatchJournal::Active() { return Enabled() && !Prefs::FilePath().empty(); }

bool& MatchJournal::Enabled() { return State().enabled; }

std::function<void()>& MatchJournal::AfterDurableStep() { return State().afterDurableStep; }

std::string MatchJournal::NewMatchId() {
    static std::random_device device;
    char text[17];
    // The first draw fills the upper 32 bits and the second the lower ones. Printed with leading
    // zeros that is always 16 digits, which with the terminator fill the 17 bytes.
    const uint64_t id = (static_cast<uint64_t>(device()) << 32) ^ device();
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(id));
    return text;
}


std::string MatchJournal::ToJson(const MatchJournalData& d) {
    json decisions = json::array();
    for (const auto& decision : d.decisions) {
        json item = {{"round", decision.round}};
        // Seat 0 is left out, and FromJson reads a missing seat as 0.
        if (decision.seat != 0) item["seat"] = decision.seat;
        // Exactly one of the two keys is written; FromJson tells a call from a card by the
        // presence of "call".
        if (decision.isCall)
            item["call"] = decision.call;
        else
            item["card"] = decision.card;
        decisions.push_back(std::move(item));
    }
    json out = {{"version", kVersion},   {"id", d.id},   {"variant", d.variant},         {"seed", d.seed},
                {"salt", d.salt},        {"levels", d.levels},    {"decisions", decisions},       {"round", d.round},
                {"roundsScored", d.roundsScored}, {"totals", d.totals}, {"finished", d.finished},
                {"winner", d.winner},    {"prize", d.prize},             {"balanceBefore", d.balanceBefore},
                {"paid", d.paid},        {"fee", d.fee},                 {"feeBalanceBefore", d.feeBalanceBefore},
                {"feePaid", d.feePaid}};
    if (d.everySeat) out["everySeat"] = true;
    // Offsets that were not kept are left out altogether, because FromJson refuses negative ones.
    if (d.avatarOffset >= 0) out["profiles"] = {d.avatarOffset, d.nameOffset};
    if (!d.daily.empty()) out["daily"] = {{"date", d.daily}, {"ranked", d.ranked}};
    return out.dump() + "\n";
}

// On failure d may already be partly filled, so callers must use it only when the result is true.
// A missing key or a wrong type throws inside and comes out as why.
bool MatchJournal::FromJson(const std::string& text, MatchJournalData& d, std::string& why) {
    try {
        const json in = json::parse(text);
        if (WholeNumber<int>(in.at("version")) != kVersion) {
            why = "unknown version";
            return false;
        }
        d = MatchJournalData{};
        d.id = in.at("id").get<std::string>();
        if (d.id.size() > 64) {
            why = "bad id";
            return false;
        }
        d.variant = in.at("variant").get<std::string>();
        if (d.variant != "callbreak" && d.variant != "callbridge") {
            why = "unknown variant";
            return false;
        }
        d.seed = WholeNumber<uint64_t>(in.at("seed"));
        d.salt = in.value("salt", std::string());
        // An empty salt is valid and means an unsealed match; only a salt that is present has its
        // form checked.
        if (!d.salt.empty() && !SealFormat::IsSaltHex(d.salt)) {
            why = "bad salt";
            return false;
        }
        d.levels = in.at("levels").get<std::vector<std::string>>();
        const json& decisions = in.at("decisions");
        if (!decisions.is_array() || decisions.size() > kMaxDecisions) {
            why = "bad decisions";
            return false;
        }
        // Rounds may repeat or rise but never fall: 1, 1, 2 is accepted and 2, 1 is refused.
        // Starting at 1 also matters for the counter check at the end.
        int lastRound = 1;
        for (const json& item : decisions) {
            MatchJournalData::Decision decision;
            decision.round = WholeNumber<int>(item.at("round"));
            if (decision.round < lastRound || decision.round < 1) {
                why = "decisions out of order";
                return false;
            }
            lastRound = decision.round;
            decision.seat = item.contains("seat") ? WholeNumber<int>(item.at("seat")) : 0;
            if (decision.seat < 0 || decision.seat > 3) {
                why = "bad seat";
                return false;
            }
            if (item.contains("call")) {
                decision.isCall = true;
                decision.call = WholeNumber<int>(item.at("call"));
                // A round has 13 tricks, so no call can be higher.
                if (decision.call < 1 || decision.call > 13) {
                    why = "bad call";
                    return false;
                }
            } else {
                decision.card = item.at("card").get<std::string>();
                if (!IsCardName(decision.card)) {
                    why = "bad card";
                    return false;
                }
            }
            d.decisions.push_back(std::move(decision));
        }
        d.round = WholeNumber<int>(in.at("round"));
        d.roundsScored = WholeNumber<int>(in.at("roundsScored"));
        const json& totals = in.at("totals");
        // Looping over a JSON object would visit its values, so without this test an object would
        // pass for a list.
        if (!totals.is_array()) throw std::invalid_argument("totals is not a list");
        for (const json& total : totals) d.totals.push_back(FiniteFloat(total));
        d.finished = in.at("finished").get<bool>();
        d.winner = WholeNumber<int>(in.at("winner"));
        d.prize = WholeNumber<int>(in.at("prize"));
        d.balanceBefore = WholeNumber<int>(in.at("balanceBefore"));
        d.paid = in.at("paid").get<bool>();
        d.fee = WholeNumber<int>(in.at("fee"));
        d.feeBalanceBefore = WholeNumber<int>(in.at("feeBalanceBefore"));
        d.feePaid = in.at("feePaid").get<bool>();
        d.everySeat = in.contains("everySeat") && in.at("everySeat").get<bool>();
        if (in.contains("profiles")) {
            const json& list = in.at("profiles");
            if (!list.is_array()) throw std::invalid_argument("profiles is not a list");
            std::vector<int> profiles;
            for (const json& offset : list) profiles.push_back(WholeNumber<int>(offset));
            // Both offsets must be there together and lie in 0 to 1000; otherwise the whole
            // journal is refused.
            if (profiles.size() != 2 || profiles[0] < 0 || profiles[1] < 0 || profiles[0] > 1000 || profiles[1] > 1000) {
                why = "bad profiles";
                return false;
            }
            d.avatarOffset = profiles[0];
            d.nameOffset = profiles[1];
        }
        if (in.contains("daily")) {
            const json& daily = in.at("daily");
            d.daily = daily.at("date").get<std::string>();
            d.ranked = daily.at("ranked").get<bool>();
            if (!IsDate(d.daily)) {
                why = "bad daily date";
                return false;
            }
        }
        // The fields are checked against each other: with round 3, two scored rounds pass but a
        // decision from round 4 does not. The max lets through the lobby's journal, which has
        // round 0 and no decisions while lastRound is still 1. A winner of -1 means none yet.
        if (d.round < 0 || d.roundsScored < 0 || d.roundsScored > d.round || lastRound > std::max(1, d.round) ||
            d.prize < 0 || d.fee < 0 || d.winner < -1 || d.winner > 3) {
            why = "inconsistent counters";
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

MatchJournal::Loaded MatchJournal::Load() {
    Loaded loaded;
    if (!Active()) return loaded;
    const auto file = File();
    const SafeFile::ReadResult read = SafeFile::Read(file);
    if (read.status == SafeFile::ReadStatus::Missing) return loaded;
    // Starts with the read error, which stays when reading failed because FromJson is then not
    // called; otherwise FromJson supplies the reason.
    std::string why = read.error;
    if (read.status == SafeFile::ReadStatus::Ok && FromJson(read.content, loaded.data, why)) {
        loaded.status = Status::Ok;
        return loaded;
    }
    // The data may be half filled here, so callers go by the status and use it only on Ok.
    loaded.status = Status::SetAside;
    loaded.error = why;
    std::string moveError;
    // Moving keeps the unreadable file for a later look, and once it has succeeded the next load
    // finds no journal instead of the same error.
    const auto aside = SafeFile::MoveAside(file, &moveError);
    Log::Error("Match journal cannot be read (" + why + "); set aside as " +
               (aside ? aside->string() : "nothing: " + moveError) + "; no match to resume");
    return loaded;
}

bool MatchJournal::Save(const MatchJournalData& data, std::string* error) {
    // Keeping no journal counts as success, so callers need not treat that case apart.
    if (!Active()) return true;
    std::string why;
    const bool ok = SafeFile::WriteAtomically(File(), ToJson(data), &why);
    if (!ok) {
        Log::Error("Match journal not saved: " + why);
        if (error) *error = why;
        return false;
    }
    // Runs only once the new journal is written. The test is needed because calling an empty
    // std::function throws.
    if (AfterDurableStep()) AfterDurableStep()();
    return true;
}

void MatchJournal::Discard() {
    if (!Active()) return;
    std::error_code ec;
    // The folder is synced only if a file was really removed; without that, a power loss could
    // bring the old journal back.
    if (std::filesystem::remove(File(), ec)) SafeFile::SyncFolder(File().parent_path());
}

// Held in memory only and replaced by a later request. PendingResume hands out the slot itself, so
// a caller can also empty it, as the lobby does before a new match.
void MatchJournal::RequestResume(const MatchJournalData& data) { Pending() = data; }

std::optional<MatchJournalData>& MatchJournal::PendingResume() { return Pending(); }

// With 400 noted and a prize of 300, a device balance of 400 pays, while 700 only marks the prize
// as paid. Any other balance is also taken as paid, so the prize is never given twice.
bool MatchJournal::SettlePrize(MatchJournalData& data, int deviceBalance, const std::function<void(int)>& pay) {
    if (!data.finished || data.paid) return false;
    // The prize goes to the device balance first; a balance that already holds it
    // was paid before the kill.
    const bool payNow = data.prize > 0 && deviceBalance == data.balanceBefore;
    if (payNow && pay) pay(data.prize);
    // Marked after paying: a kill in between leaves paid false on disk, and the next run finds the
    // changed balance and does not pay again.
    data.paid = true;
    Save(data);
    return payNow;
}

// Works like the prize but needs no finished match, since the fee is due from the start. With 500
// noted and a fee of 100, a balance of 500 charges and 400 does not.
bool MatchJournal::SettleFee(MatchJournalData& data, int deviceBalance, const std::function<void(int)>& charge) {
    if (data.feePaid) return false;
    const bool chargeNow = data.fee > 0 && deviceBalance == data.feeBalanceBefore;
    if (chargeNow && charge) charge(data.fee);
    // Set even when nothing was charged, so a fee of 0 or one already taken is not looked at
    // again.
    data.feePaid = true;
    Save(data);
    return chargeNow;
}
