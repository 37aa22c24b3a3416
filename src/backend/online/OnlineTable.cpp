/*
 * Referees one four-seat match between people and bots, writing what each person should be told
 * into an Outbox. Players' decisions come through Handle and Decide, bots' and overdue ones
 * through Tick; both end in Take, which applies the decision, records it as a step and sends
 * events and views. No clock is read here: time comes in as nowMs, and NextDueMs tells when Tick
 * next has work. Fees and prizes are asked in batches and settled in CoinsAnswered. A saved match
 * is its seed and steps, which Load replays.
 */
#include "OnlineTable.h"

#include <sstream>

#include "backend/SecureRandom.h"
#include "seal/Digest.h"
#include "game/MatchRecord.h"
#include "platform/JsonNumbers.h"
#include "platform/Log.h"

using nlohmann::json;

namespace {
// These words are also the saved form. Load knows "waiting" and "playing" and takes any other word
// as over, so changing one changes how kept tables are read.
const char* StateName(OnlineTable::State state) {
    switch (state) {
    case OnlineTable::State::Waiting: return "waiting";
    case OnlineTable::State::Playing: return "playing";
    case OnlineTable::State::Over: break;
    }
    return "over";
}

// The code field of a "refused" message, for a client to act on, while MatchRefusalText gives the
// sentence to show. With no default in the switch, a compiler can warn when a refusal is added
// without a code.
const char* RefusalCode(MatchRefusal refusal) {
    switch (refusal) {
    case MatchRefusal::None: return "None";
    case MatchRefusal::MatchOver: return "MatchOver";
    case MatchRefusal::NoRound: return "NoRound";
    case MatchRefusal::NotYourTurn: return "NotYourTurn";
    case MatchRefusal::NotCalling: return "NotCalling";
    case MatchRefusal::NotPlaying: return "NotPlaying";
    case MatchRefusal::BadCall: return "BadCall";
    case MatchRefusal::NotInHand: return "NotInHand";
    case MatchRefusal::FollowSuit: return "FollowSuit";
    case MatchRefusal::MustTrump: return "MustTrump";
    case MatchRefusal::PlayHigher: return "PlayHigher";
    case MatchRefusal::NoSpadeLead: return "NoSpadeLead";
    }
    return "Refused";
}

// Lists the cards by rising id, so equal hands give equal arrays. An empty mask gives [], not
// null.
json CardNames(CardMask mask) {
    json names = json::array();
    for (int id = 0; id < 52; ++id)
        if (mask & Cards::Bit(id)) names.push_back(Cards::Name(id));
    return names;
}

const char* PhaseName(const Match& match) {
    switch (match.CurrentPhase()) {
    case Match::Phase::Calling: return "calling";
    case Match::Phase::Playing: return "playing";
    case Match::Phase::BeforeRound: return "between";
    case Match::Phase::Over: break;
    }
    return "over";
}

// Reads the random hex text as one unsigned number. stoull throws if the text is not hex or does
// not fit.
uint64_t SecureSeed() { return std::stoull(SecureRandomHex(8), nullptr, 16); }

const char* KindName(OnlineTable::Seat::Kind kind) {
    switch (kind) {
    case OnlineTable::Seat::Kind::Human: return "human";
    case OnlineTable::Seat::Kind::Bot: return "bot";
    case OnlineTable::Seat::Kind::Empty: break;
    }
    return "empty";
}
}  // namespace

bool IsOnlineVariant(const std::string& variant) { return variant == "callbreak" || variant == "callbridge"; }
bool IsOnlineLevel(const std::string& level) { return level == "easy" || level == "normal" || level == "hard"; }

// The limit is 20 bytes, not characters. "a" followed by ten two-byte letters is 21 bytes, so the
// cut splits the last letter; the dump then throws and just "a" is left. The trial dump is needed
// because a name with broken UTF-8 would make the dump of each message carrying it throw. Spaces
// go last, so a name of nothing but spaces becomes "Player".
std::string ShownName(const std::string& name) {
    std::string shown;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) continue;
        if (shown.size() >= 20) break;
        shown += static_cast<char>(c);
    }
    // A cut inside a multi-byte character, or bytes that are not UTF-8, drop to ASCII.
    try {
        (void)json(shown).dump();
    } catch (const json::exception&) {
        std::string ascii;
        for (unsigned char c : shown)
            if (c < 0x80) ascii += static_cast<char>(c);
        shown = ascii;
    }
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    while (!shown.empty() && shown.front() == ' ') shown.erase(shown.begin());
    return shown.empty() ? "Player" : shown;
}

OnlineTable::OnlineTable(std::string code, TableOptions options, const OnlineSettings& settings, int64_t nowMs)
    : code(std::move(code)), options(std::move(options)), settings(settings), createdAtMs(nowMs) {}

// Matches human seats only. Someone who left a running match has a bot in the seat and gets -1
// here, so their later messages are ignored.
int OnlineTable::SeatOf(const std::string& playerId) const {
    for (int s = 0; s < 4; ++s)
        if (seats[s].kind == Seat::Kind::Human && seats[s].person.playerId == playerId) return s;
    return -1;
}

int OnlineTable::Humans() const {
    int humans = 0;
    for (const Seat& seat : seats) humans += seat.kind == Seat::Kind::Human;
    return humans;
}

bool OnlineTable::TakesQuickMatch(const std::string& variant) const {
    return state == State::Waiting && options.open && options.variant == variant && Humans() < 4;
}

// The table as one seat sees it: forSeat goes out as "you" and the rest is the same for everyone.
// Player ids stay out of it; the others learn a name and an avatar.
json OnlineTable::TableMessage(int forSeat) const {
    json list = json::array();
    for (int s = 0; s < 4; ++s) {
        const Seat& seat = seats[s];
        json entry = {{"seat", s}, {"kind", KindName(seat.kind)}};
        if (seat.kind == Seat::Kind::Human) {
            entry["name"] = seat.person.name;
            entry["avatar"] = seat.person.avatar;
            entry["connected"] = seat.connected;
            entry["away"] = seat.away;
        } else if (seat.kind == Seat::Kind::Bot) {
            entry["level"] = options.level;
        }
        list.push_back(std::move(entry));
    }
    json message = {{"type", "table"},   {"code", code},       {"variant", options.variant},
                    {"level", options.level}, {"open", options.open}, {"state", StateName(state)},
                    {"creator", creator}, {"you", forSeat},    {"seats", std::move(list)}};
    message["startAt"] = options.startAtMs > 0 ? json(options.startAtMs) : json(nullptr);
    // Once a match exists its seed and salt are fixed, and this commitment lets a client check
    // them when Finish reveals both.
    if (match) message["commitment"] = SealCommitment(seed, salt);
    return message;
}

void OnlineTable::ToAll(const json& message, Outbox& out, int except) const {
    for (int s = 0; s < 4; ++s)
        if (s != except && seats[s].kind == Seat::Kind::Human) out.push_back({seats[s].person.playerId, message});
}

// The seat must hold a person, since the message goes to that seat's player id. The to field
// repeats the type of the message being refused.
void OnlineTable::Refuse(int seat, const std::string& to, const Refusal& refusal, Outbox& out) const {
    out.push_back({seats[seat].person.playerId,
                   {{"type", "refused"}, {"to", to}, {"code", refusal.code}, {"reason", refusal.reason}}});
}

std::optional<Refusal> OnlineTable::Join(const OnlinePerson& person, int64_t nowMs, Outbox& out) {
    // Joining again is how a player catches up: someone already seated gets the table, and the
    // view if there is a match, even after the start. No seat or state changes, so repeating it
    // does no harm.
    if (int seat = SeatOf(person.playerId); seat >= 0) {
        out.push_back({person.playerId, TableMessage(seat)});
        if (match) out.push_back({person.playerId, ViewMessage(seat, nowMs)});
        return std::nullopt;
    }
    if (state != State::Waiting) return Refusal{"TableStarted", "the match at this table has started"};
    // The lowest empty seat is taken, so a seat freed by Leave is filled again before higher ones.
    int free = -1;
    for (int s = 0; s < 4 && free < 0; ++s)
        if (seats[s].kind == Seat::Kind::Empty) free = s;
    if (free < 0) return Refusal{"TableFull", "every seat at this table is taken"};
    Seat& seat = seats[free];
    seat.kind = Seat::Kind::Human;
    seat.person = person;
    seat.person.name = ShownName(person.name);
    seat.connected = true;
    seat.away = false;
    // creator is negative until somebody has sat down, so the first person in gets the right to
    // start the match.
    if (creator < 0) creator = free;
    Changed();
    ToAll({{"type", "joined"}, {"seat", free}, {"name", seat.person.name}, {"avatar", seat.person.avatar}}, out, free);
    out.push_back({person.playerId, TableMessage(free)});
    // A full table with a set start time has nobody left to wait for and starts now. Without a
    // start time it waits for its creator's "start".
    if (Humans() == 4 && options.startAtMs > 0) Start(nowMs, out);
    return std::nullopt;
}

// Messages from anyone without a seat are dropped without an answer. The type is read only from an
// object with a string "type"; anything else counts as empty and is refused as "?".
void OnlineTable::Handle(const std::string& playerId, const json& message, int64_t nowMs, Outbox& out) {
    const int seat = SeatOf(playerId);
    if (seat < 0) return;
    const std::string type = message.is_object() && message.contains("type") && message["type"].is_string()
                                 ? message["type"].get<std::string>()
                                 : "";
    if (type == "start") {
        if (state != State::Waiting) return Refuse(seat, type, {"TableStarted", "the match has started"}, out);
        if (seat != creator) return Refuse(seat, type, {"NotCreator", "only the table's creator starts it"}, out);
        return Start(nowMs, out);
    }
    if (type == "leave") return Leave(seat, nowMs, out);
    if (type == "call" || type == "card") return Decide(seat, type, message, nowMs, out);
    if (type == "back") {
        if (seats[seat].away) SetAway(seat, false, out);
        return;
    }
    Refuse(seat, type.empty() ? "?" : type, {"BadMessage", "not a message this table takes"}, out);
}

// Losing the connection does not make a seat away. The player still has the whole deadline to
// return, and Tick sets away when it passes. Reconnecting clears away at once. A repeated report
// of the same state sends nothing.
void OnlineTable::SetConnected(const std::string& playerId, bool connected, int64_t, Outbox& out) {
    const int seat = SeatOf(playerId);
    if (seat < 0 || seats[seat].connected == connected) return;
    seats[seat].connected = connected;
    ToAll({{"type", "connection"}, {"seat", seat}, {"connected", connected}}, out, seat);
    if (connected && seats[seat].away) SetAway(seat, false, out);
}

// Starts the match from Waiting, by the creator, by a full table or by the start time. The order
// matters: seats are settled, the seed and salt drawn, the match made, and the table sent with its
// commitment, all before the first deal.
void OnlineTable::Start(int64_t nowMs, Outbox& out) {
    state = State::Playing;
    for (int s = 0; s < 4; ++s) {
        Seat& seat = seats[s];
        if (seat.kind == Seat::Kind::Empty) seat.kind = Seat::Kind::Bot;
        // Who sat here at the start is kept apart from the seat, because Leave may turn it into a
        // bot's later. The fee is still owed by feePlayer then, and the record still says "human".
        startedHuman[s] = seat.kind == Seat::Kind::Human;
        feePlayer[s] = startedHuman[s] ? seat.person.playerId : "";
        feeDue[s] = startedHuman[s] && settings.entryFee > 0;
    }
    seed = services && services->drawSeed ? services->drawSeed() : SecureSeed();
    salt = RandomSaltHex();  // the match is sealed before its first deal: the table shows the commitment
    match = std::make_unique<Match>(Rules(), seed);
    // Events are gathered while the match changes and sent afterwards by SendEvents. The listener
    // holds this table's address, so the table must stay where it is while the match lives.
    match->SetListener([this](const MatchEvent& event) { events.push_back(event); });
    const BotLevel level = ParseBotLevel(options.level).value_or(BotLevel::Normal);
    bots.clear();
    // People's seats get a bot too: it decides when its person is away or has left.
    for (int s = 0; s < 4; ++s) bots.emplace_back(level, s);
    Changed();
    for (int s = 0; s < 4; ++s)
        if (seats[s].kind == Seat::Kind::Human) out.push_back({seats[s].person.playerId, TableMessage(s)});
    // With a fee to collect, the deal waits for CoinsAnswered. With no fee or no coin service
    // coinsAsked stays false and the cards are dealt now.
    AskCoins();
    if (coinsAsked) dealOnCoins = true;  // the first deal once the fees are answered
    else DealNext(nowMs, out);
}

// The live match, the replay for the record and the replay in Load are all built from these rules.
// They must agree, or the recorded steps would meet other hands and be refused.
MatchRules OnlineTable::Rules() const {
    MatchRules rules;
    rules.variant = options.variant == "callbridge" ? MatchVariant::CallBridge : MatchVariant::CallBreak;
    // The default pause draws stay (the server's bots wait by its clock, not by these): a
    // seed deals online as at the table, so `callbreak verify` replays the deals.
    return rules;
}

// Taken from the start of the match, not from the present seats: a person replaced by a bot
// halfway is still "human" in the record.
std::array<std::string, 4> OnlineTable::Levels() const {
    std::array<std::string, 4> levels;
    for (int s = 0; s < 4; ++s) levels[s] = startedHuman[s] ? "human" : options.level;
    return levels;
}

// A finished match is not done while a fee or the prize is still owed, because the retry needs
// this table's debts.
bool OnlineTable::IsDone() const {
    if (state != State::Over || prizeDue) return false;
    for (bool due : feeDue)
        if (due) return false;
    return true;
}

void OnlineTable::DealNext(int64_t nowMs, Outbox& out) {
    if (!match->NextRound()) return;
    // Each bot is told of the deal, those behind people included, in the same order as in Replay,
    // so that a reloaded table's bots stand where these do.
    for (MatchBot& bot : bots) bot.OnDeal(*match);
    // Set before the views go out, since their deadline is counted from it.
    turnSinceMs = nowMs;
    SendEvents(nowMs, out);
    SendViews(nowMs, out);
}

// The one way a decision enters the match. The caller has already checked it, so a refusal here is
// logged as an error and leaves steps as they were.
void OnlineTable::Take(const MatchDecision& decision, bool bot, int64_t nowMs, Outbox& out) {
    byBot = bot;
    if (match->Apply(decision) != MatchRefusal::None) {
        Log::Error("online table " + code + ": a checked decision was refused");
        return;
    }
    // Recorded after Apply accepted it and before the views, whose "step" is the number of steps
    // so far. With 7 steps before, the views now say 8.
    steps.push_back({decision.seat, decision.kind == MatchDecision::Kind::Call, decision.value, bot});
    Changed();
    turnSinceMs = nowMs;
    SendEvents(nowMs, out);
    SendViews(nowMs, out);
    if (match->IsOver()) Finish(out);
}

// Turns the gathered events into messages and empties the list. "by" comes from the last Take and
// goes for the whole batch. A "dealt" message carries no cards: each hand goes out in its own
// player's view.
void OnlineTable::SendEvents(int64_t nowMs, Outbox& out) {
    const char* by = byBot ? "bot" : "player";
    for (const MatchEvent& e : events) {
        switch (e.kind) {
        case MatchEvent::Kind::Dealt:
            ToAll({{"type", "dealt"}, {"round", e.round}, {"dealer", e.dealer}}, out);
            break;
        case MatchEvent::Kind::Called:
            ToAll({{"type", "called"}, {"seat", e.seat}, {"tricks", e.value}, {"by", by}}, out);
            break;
        case MatchEvent::Kind::CardPlayed:
            ToAll({{"type", "played"}, {"seat", e.seat}, {"card", Cards::Name(e.value)}, {"by", by}}, out);
            break;
        case MatchEvent::Kind::TrickWon: {
            json cards = json::array();
            for (uint8_t id : e.cards) cards.push_back(Cards::Name(id));
            ToAll({{"type", "trick"}, {"winner", e.seat}, {"cards", std::move(cards)}}, out);
            break;
        }
        case MatchEvent::Kind::RoundScored:
            ToAll({{"type", "scored"},
                   {"round", e.round},
                   {"calls", e.calls},
                   {"tricks", e.tricks},
                   {"scores", e.scores},
                   {"totals", e.totals}},
                  out);
            // Tick asks for this time as soon as Take returns. Left at its old value, it would let
            // the next round be dealt without the pause.
            nextRoundAtMs = nowMs + settings.roundPauseMs;
            break;
        default: break;
        }
    }
    events.clear();
}

// Everything a client needs to draw the match from nothing, so a returning player needs no earlier
// messages. It must not be called before Start has made the match. The hand is the one seat's own;
// the other fields are the same for everybody, apart from "you" and "legal".
json OnlineTable::ViewMessage(int seat, int64_t nowMs) const {
    const SeatView view = match->View(seat);
    json trick = json::array();
    for (int p = 0; p < match->TrickSize(); ++p)
        trick.push_back({{"seat", match->SeatAt(p)}, {"card", Cards::Name(match->TrickCard(p))}});
    json plays = json::array();
    for (int i = 0; i < view.playCount; ++i)
        plays.push_back({view.plays[static_cast<size_t>(i)].seat, Cards::Name(view.plays[static_cast<size_t>(i)].card)});
    json away = json::array();
    // A bot's seat counts as away, so the list tells which seats play by themselves.
    for (const Seat& s : seats) away.push_back(s.kind == Seat::Kind::Human ? s.away : s.kind == Seat::Kind::Bot);
    const int turn = match->Turn();
    json message = {{"type", "view"},
                    {"you", seat},
                    {"variant", options.variant},
                    {"round", match->Round()},
                    {"phase", PhaseName(*match)},
                    {"dealer", match->Dealer()},
                    {"hand", CardNames(view.hand)},
                    {"calls", view.calls},
                    {"tricks", view.tricksTaken},
                    {"trick", std::move(trick)},
                    {"plays", std::move(plays)},
                    {"firstLeader", view.firstLeader},
                    {"totals", match->Totals()},
                    {"turn", turn},
                    {"step", steps.size()},
                    {"away", std::move(away)}};
    const int64_t due = TurnDueMs();
    // Time left, not a clock time, so the client's clock need not agree with the server's. A card
    // turn begun at 100000 with 15 seconds is due at 115000; at 104000 this says 11000. It is 0
    // once overdue, and null when nobody has the turn.
    message["deadlineIn"] = turn >= 0 && due != kNever ? json(std::max<int64_t>(0, due - nowMs)) : json(nullptr);
    if (turn == seat && match->CurrentPhase() == Match::Phase::Playing) message["legal"] = CardNames(match->Legal());
    return message;
}

void OnlineTable::SendViews(int64_t nowMs, Outbox& out) const {
    for (int s = 0; s < 4; ++s)
        if (seats[s].kind == Seat::Kind::Human) out.push_back({seats[s].person.playerId, ViewMessage(s, nowMs)});
}

// Sent to the seat's own player as well. Callers check first that the flag really changes.
void OnlineTable::SetAway(int seat, bool away, Outbox& out) {
    seats[seat].away = away;
    Changed();
    ToAll({{"type", "away"}, {"seat", seat}, {"away", away}}, out);
}

// When the table must next act in play. For a turn begun at 100000 with the default settings, a
// bot or an away seat is due at 100700, a person's call at 120000 and a person's card at 115000.
// kNever while the fees hold back the first deal, which keeps Tick from dealing early.
int64_t OnlineTable::TurnDueMs() const {
    if (state != State::Playing || !match || match->IsOver() || dealOnCoins) return kNever;
    if (match->CurrentPhase() == Match::Phase::BeforeRound) return nextRoundAtMs;
    const int turn = match->Turn();
    if (turn < 0) return kNever;
    const Seat& seat = seats[turn];
    if (seat.kind != Seat::Kind::Human || seat.away) return turnSinceMs + settings.botDelayMs;
    const int64_t seconds =
        match->CurrentPhase() == Match::Phase::Calling ? settings.callSeconds : settings.cardSeconds;
    return turnSinceMs + seconds * 1000;
}

// Judges a player's call or card. The checks run from the table's state, through the message's
// form, to the turn and the rules, so the player hears the most telling reason and not just that
// it is not their turn.
void OnlineTable::Decide(int seat, const std::string& type, const json& message, int64_t nowMs, Outbox& out) {
    if (state == State::Waiting) return Refuse(seat, type, {"NotStarted", "the match has not started"}, out);
    if (state == State::Over) return Refuse(seat, type, {"MatchOver", MatchRefusalText(MatchRefusal::MatchOver)}, out);
    Tick(nowMs, out);  // a deadline that has passed is acted on first
    // Tick may have played the last card of the match, so the state is looked at again.
    if (state != State::Playing) return Refuse(seat, type, {"MatchOver", MatchRefusalText(MatchRefusal::MatchOver)}, out);
    // Sending a call or card shows that the player is back, even when the message itself is
    // refused below.
    if (seats[seat].away) SetAway(seat, false, out);
    const bool call = type == "call";
    int value = -1;
    if (call) {
        auto tricks = message.find("tricks");
        if (tricks == message.end() || !tricks->is_number_integer())
            return Refuse(seat, type, {"BadMessage", "a call has a whole number of tricks"}, out);
        // Clamped before it is narrowed to int: 4294967297 would otherwise turn into 1 and pass as
        // a proper call. Clamped it is 99 and refused.
        value = std::clamp<int64_t>(tricks->get<int64_t>(), -1, 99);
        if (value < 1 || value > 12) return Refuse(seat, type, {"BadCall", "a call is 1 to 12 tricks"}, out);
    } else {
        auto card = message.find("card");
        if (card != message.end() && card->is_string()) value = Cards::IdOfName(card->get<std::string>());
        if (value < 0) return Refuse(seat, type, {"BadMessage", "a card is named like \"S_A\" or \"H_10\""}, out);
    }
    // The step is optional. When sent, it is the "step" of the view the player was answering, and
    // it must equal the number of steps now, or the answer belongs to a turn already gone.
    auto step = message.find("step");
    if (step != message.end()) {
        if (!step->is_number_integer()) return Refuse(seat, type, {"BadMessage", "a step is a whole number"}, out);
        if (step->get<int64_t>() != static_cast<int64_t>(steps.size())) {
            // Say a card for step 7 comes just after its deadline. The Tick above let the bot
            // play, so there are 8 steps and lateStep is 7: the player is told "Late". Any other
            // old step is simply over.
            if (step->get<int64_t>() == lateStep[seat])
                return Refuse(seat, type, {"Late", "the deadline passed: your bot decided for you"}, out);
            return Refuse(seat, type, {"NotYourTurn", "that turn is over"}, out);
        }
    }
    if (match->CurrentPhase() == Match::Phase::BeforeRound)
        return Refuse(seat, type, {"NoRound", MatchRefusalText(MatchRefusal::NoRound)}, out);
    // An answer without a step can be late as well. It is, when this seat's latest step is the one
    // its bot took at the deadline and is of the same kind, call or card.
    int last = -1;
    for (int i = static_cast<int>(steps.size()) - 1; i >= 0 && last < 0; --i)
        if (steps[i].seat == seat) last = i;
    const bool lateAnswer = last >= 0 && last == lateStep[seat] && steps[last].call == call;
    // If the turn has come round to this seat again, the message is taken as an answer to the new
    // turn.
    if (match->Turn() != seat && lateAnswer)
        return Refuse(seat, type, {"Late", "the deadline passed: your bot decided for you"}, out);
    if (call && match->Calls()[seat] >= 0)
        return Refuse(seat, type, {"AlreadyCalled", "you have called this round"}, out);
    if (call && match->CurrentPhase() == Match::Phase::Playing)
        return Refuse(seat, type, {"NotCalling", MatchRefusalText(MatchRefusal::NotCalling)}, out);
    if (!call && match->CurrentPhase() == Match::Phase::Calling)
        return Refuse(seat, type, {"NotPlaying", MatchRefusalText(MatchRefusal::NotPlaying)}, out);
    if (match->Turn() != seat) {
        // A seat that already has a card in the present trick gets a clearer reason than the
        // general one.
        for (int p = 0; p < match->TrickSize(); ++p)
            if (!call && match->SeatAt(p) == seat)
                return Refuse(seat, type, {"AlreadyPlayed", "you have played to this trick"}, out);
        return Refuse(seat, type, {"NotYourTurn", MatchRefusalText(MatchRefusal::NotYourTurn)}, out);
    }
    const MatchDecision decision = call ? MatchDecision::Call(seat, value) : MatchDecision::Card(seat, value);
    // Check changes nothing, so a move against the rules is refused here without touching the
    // match or its steps.
    if (MatchRefusal refusal = match->Check(decision); refusal != MatchRefusal::None)
        return Refuse(seat, type, {RefusalCode(refusal), MatchRefusalText(refusal)}, out);
    Take(decision, false, nowMs, out);
}

// Puts whatever is owed into coinAsks, one batch at a time; the results come back through
// CoinsAnswered. Without a coin service the debts are dropped, since nothing could settle them and
// IsDone would stay false.
void OnlineTable::AskCoins() {
    coinsRetry = false;
    if (!services || !services->changeCoins) {
        feeDue = {};
        prizeDue = false;
        return;
    }
    if (coinsAsked) return;  // what is still due once the answers are in is asked then
    // The key is the same on each retry of a debt: table "ABCD" gives "table:ABCD:fee". The people
    // at a table share the fee's key, so it tells one payment from another only together with the
    // player id.
    auto ask = [&](const std::string& playerId, int64_t amount, bool add, const char* what, int seat) {
        coinAsks.push_back({playerId, amount, add, "table:" + code + ":" + what, what, seat});
    };
    for (int s = 0; s < 4; ++s)
        if (feeDue[s]) ask(feePlayer[s], settings.entryFee, false, "fee", s);
    if (prizeDue) ask(prizePlayer, settings.prize, true, "prize", -1);
    coinsAsked = !coinAsks.empty();
}

// Takes the results of one batch. An answer without a balance leaves its debt standing for a
// retry; one with a balance clears the debt and tells the player. A fee is reported as a negative
// change: -100 for an entry fee of 100.
void OnlineTable::CoinsAnswered(const std::vector<CoinAnswer>& answers, int64_t nowMs, Outbox& out) {
    coinsAsked = false;
    for (const CoinAnswer& answer : answers) {
        const CoinAsk& ask = answer.ask;
        if (!answer.balance) {
            Log::Error("online table " + code + ": the " + ask.what + " of " + ask.playerId + " waits: " + answer.why);
            coinsRetry = true;
            continue;
        }
        out.push_back({ask.playerId,
                       {{"type", "coins"}, {"balance", *answer.balance}, {"change", ask.add ? ask.amount : -ask.amount},
                        {"reason", ask.what}}});
        Changed();
        // AskCoins gives the prize seat -1, which is how the two kinds of debt are told apart
        // here.
        if (ask.seat >= 0) feeDue[static_cast<size_t>(ask.seat)] = false;
        else prizeDue = false;
    }
    // Tick asks again once a second has passed. With no failures, a prize that fell due while the
    // fees were being answered is asked for right away.
    if (coinsRetry) coinsRetryAtMs = nowMs + 1000;
    else if (prizeDue || feeDue != std::array<bool, 4>{}) AskCoins();  // fell due meanwhile
    // The deal goes ahead even if a fee failed; that fee is retried during play. The flag is
    // cleared first, because TurnDueMs gives kNever while it is set and the first views would show
    // no deadline.
    if (dealOnCoins) {
        dealOnCoins = false;
        DealNext(nowMs, out);
    }
    // The held result goes out when no batch is under way, so it follows the prize's "coins". If
    // the prize failed, the result does not wait for the retry.
    if (!coinsAsked && !heldOver.is_null()) ToAll(std::exchange(heldOver, nullptr), out);
}

// Closes the match: notes the prize, asks for it, builds the record and announces the result.
void OnlineTable::Finish(Outbox& out) {
    state = State::Over;
    const int winner = match->Winner();
    // A prize needs a person in the winning seat at the end. Someone who left has a bot there, and
    // nothing is paid for that seat.
    if (winner >= 0 && seats[winner].kind == Seat::Kind::Human && settings.prize > 0) {
        prizeDue = true;
        prizePlayer = seats[winner].person.playerId;
        prizeSeat = winner;
    }
    Changed();
    // Asked before the result is built, because coinsAsked decides below whether that result is
    // held. If fees are still being answered this returns at once, and CoinsAnswered asks for the
    // prize later.
    AskCoins();
    // Every card of every round has been shown by now: the record hides nothing more.
    std::ostringstream record;
    MatchRecordWriter writer(record);
    writer.Begin(Rules().variant, seed, Levels());
    writer.Seal(SealCommitment(seed, salt), seed, salt);
    // The record is written by playing the steps again on a fresh match with the writer listening,
    // not from the live events. This also shows that seed and steps are enough to rebuild the
    // match; if they are not, no record is written or sent.
    Match replay(Rules(), seed);
    replay.SetListener([&writer](const MatchEvent& event) { writer.Write(event); });
    const bool replayed = Replay(replay, nullptr);
    if (!replayed) Log::Error("online table " + code + ": its record does not replay");
    json over = {{"type", "over"},
                 {"winner", winner},
                 {"totals", match->Totals()},
                 {"prize", prizeSeat >= 0 ? settings.prize : 0},
                 {"reveal", {{"seed", seed}, {"salt", salt}}},
                 {"record", replayed ? record.str() : ""}};
    if (coinsAsked) heldOver = std::move(over);  // after the prize's "coins"
    else ToAll(over, out);
    if (replayed && services && services->writeRecord) services->writeRecord(code, record.str());
}

// Plays the recorded steps into a match not yet dealt, dealing whenever a round is about to begin.
// It returns false at the first step the rules refuse. No deal follows the last step, so steps
// that end with a round leave the match before the next one. Each step's seat must be 0 to 3,
// since it picks the bot.
bool OnlineTable::Replay(Match& into, std::vector<MatchBot>* replayBots) const {
    for (const Step& step : steps) {
        if (into.CurrentPhase() == Match::Phase::BeforeRound) {
            if (!into.NextRound()) return false;
            if (replayBots)
                for (MatchBot& bot : *replayBots) bot.OnDeal(into);
        }
        if (replayBots && step.byBot) (void)(*replayBots)[step.seat].Decide(into);  // the bot's generator moves on
        const MatchDecision decision =
            step.call ? MatchDecision::Call(step.seat, step.value) : MatchDecision::Card(step.seat, step.value);
        if (into.Apply(decision) != MatchRefusal::None) return false;
    }
    return true;
}

void OnlineTable::Leave(int seat, int64_t nowMs, Outbox& out) {
    // Copied first, because the seat is wiped below and the leaver must still get an answer.
    const std::string playerId = seats[seat].person.playerId;
    if (state == State::Waiting) {
        seats[seat] = Seat{};
        ToAll({{"type", "left"}, {"seat", seat}}, out);
        out.push_back({playerId, {{"type", "left"}, {"seat", seat}}});
        if (Humans() == 0) return Close(out);
        // The right to start passes to the lowest seat with a person in it. Without this nobody
        // could start a table that has no start time.
        if (seat == creator)
            for (int s = 0; s < 4; ++s)
                if (seats[s].kind == Seat::Kind::Human) {
                    creator = s;
                    break;
                }
        Changed();
        // Sent whole to those who remain, since the creator may have changed.
        for (int s = 0; s < 4; ++s)
            if (seats[s].kind == Seat::Kind::Human) out.push_back({seats[s].person.playerId, TableMessage(s)});
        return;
    }
    if (state != State::Playing) return;
    // The bot takes over in the middle of play. turnSinceMs stays, so if it was the leaver's turn
    // the bot acts once botDelayMs has passed since the turn began, which may already be so.
    seats[seat].kind = Seat::Kind::Bot;
    seats[seat].person = OnlinePerson{};
    seats[seat].away = false;
    Changed();
    ToAll({{"type", "replaced"}, {"seat", seat}, {"level", options.level}}, out);
    out.push_back({playerId, {{"type", "left"}, {"seat", seat}}});
    SendViews(nowMs, out);
}

// Ends a table whose last person left before the start: there is no match, so there is no prize,
// no result message and no record.
void OnlineTable::Close(Outbox&) {
    state = State::Over;
    Changed();
}

// Does everything due by nowMs: a timed start, a retry of coins, then the deals and turns. Decide
// calls it too, so it must stay harmless when nothing is due.
void OnlineTable::Tick(int64_t nowMs, Outbox& out) {
    if (state == State::Waiting && options.startAtMs > 0 && nowMs >= options.startAtMs) Start(nowMs, out);
    if (coinsRetry && !coinsAsked && nowMs >= coinsRetryAtMs) AskCoins();
    // Every turn that fell due, in order (with no pauses a table of bots plays out here).
    while (state == State::Playing && TurnDueMs() <= nowMs) {
        if (match->CurrentPhase() == Match::Phase::BeforeRound) {
            DealNext(nowMs, out);
            continue;
        }
        // This is a seat, not -1: TurnDueMs gives kNever when nobody has the turn.
        const int turn = match->Turn();
        if (seats[turn].kind == Seat::Kind::Human && !seats[turn].away) {
            SetAway(turn, true, out);
            // Read before Take adds the bot's step, so it is the index that step will get. Decide
            // compares against it to answer "Late".
            lateStep[turn] = static_cast<int>(steps.size());
        }
        Take(bots[turn].Decide(*match), true, nowMs, out);
    }
}

// The next time Tick has something to do, or kNever. A retry counts only while no batch is out, as
// in Tick; otherwise this could name a time at which Tick does nothing.
int64_t OnlineTable::NextDueMs() const {
    int64_t due = kNever;
    if (state == State::Waiting && options.startAtMs > 0) due = options.startAtMs;
    if (state == State::Playing) due = TurnDueMs();
    if (coinsRetry && !coinsAsked) due = std::min(due, coinsRetryAtMs);
    return due;
}

json OnlineTable::Save() const { return Copy().Json(); }

// The values are given by position, so they must keep the order of Snapshot's members. The match
// itself is not copied, just whether there is one: seed and steps stand for it.
OnlineTable::Snapshot OnlineTable::Copy() const {
    return {code,  options,      createdAtMs, state,  creator,  seats,       match != nullptr, seed,    salt,
            steps, startedHuman, feePlayer,   feeDue, prizeDue, prizePlayer, prizeSeat,        lateStep};
}

json OnlineTable::Snapshot::Json() const {
    json list = json::array();
    for (const Seat& seat : seats) {
        json entry = {{"kind", KindName(seat.kind)}};
        if (seat.kind == Seat::Kind::Human)
            entry.update({{"player", seat.person.playerId}, {"name", seat.person.name}, {"avatar", seat.person.avatar}});
        list.push_back(std::move(entry));
    }
    json saved = {{"code", code},
                  {"variant", options.variant},
                  {"level", options.level},
                  {"open", options.open},
                  {"startAt", options.startAtMs},
                  {"createdAt", createdAtMs},
                  {"state", StateName(state)},
                  {"creator", creator},
                  {"seats", std::move(list)}};
    // A table without a match is complete here. The fields below are the ones Load asks for when
    // the state is not waiting.
    if (!playing) return saved;
    json kept = json::array();
    // A step is a short array: [2,"card",17,false] is seat 2 playing card id 17 by its own choice.
    // Load reads it by position.
    for (const Step& step : steps) kept.push_back({step.seat, step.call ? "call" : "card", step.value, step.byBot});
    json away = json::array();
    for (const Seat& seat : seats) away.push_back(seat.away);
    // Kept as text because many JSON readers hold numbers as doubles, which lose digits above
    // 2^53. One wrong digit would deal other cards.
    saved.update({{"seed", std::to_string(seed)},
                  {"salt", salt},
                  {"steps", std::move(kept)},
                  {"startedHuman", startedHuman},
                  {"feePlayers", feePlayer},
                  {"feeDue", feeDue},
                  {"prizeDue", prizeDue},
                  {"prizePlayer", prizePlayer},
                  {"prizeSeat", prizeSeat},
                  {"lateStep", lateStep},
                  {"away", std::move(away)}});
    return saved;
}

// Rebuilds a table from Json's form, or gives null with why. Missing keys and wrong types throw
// inside and are caught at the end, so a damaged text does not get out as an exception or as a
// half-made table.
std::unique_ptr<OnlineTable> OnlineTable::Load(const json& saved, const OnlineSettings& settings, int64_t nowMs,
                                               std::string& why) {
    try {
        TableOptions options;
        options.variant = saved.at("variant").get<std::string>();
        options.level = saved.at("level").get<std::string>();
        options.open = saved.at("open").get<bool>();
        options.startAtMs = WholeNumber<int64_t>(saved.at("startAt"));
        if (!IsOnlineVariant(options.variant) || !IsOnlineLevel(options.level)) {
            why = "unknown variant or level";
            return nullptr;
        }
        auto table = std::make_unique<OnlineTable>(saved.at("code").get<std::string>(), options, settings,
                                                   WholeNumber<int64_t>(saved.at("createdAt")));
        const std::string state = saved.at("state").get<std::string>();
        table->state = state == "waiting" ? State::Waiting : state == "playing" ? State::Playing : State::Over;
        table->creator = WholeNumber<int>(saved.at("creator"));
        const json& list = saved.at("seats");
        if (!list.is_array() || list.size() != 4) {
            why = "a table has four seats";
            return nullptr;
        }
        for (size_t s = 0; s < 4; ++s) {
            Seat& seat = table->seats[s];
            const std::string kind = list[s].at("kind").get<std::string>();
            seat.kind = kind == "human" ? Seat::Kind::Human : kind == "bot" ? Seat::Kind::Bot : Seat::Kind::Empty;
            if (seat.kind == Seat::Kind::Human) {
                seat.person = {list[s].at("player").get<std::string>(), list[s].at("name").get<std::string>(),
                               WholeNumber<int>(list[s].at("avatar"))};
                seat.connected = false;  // until the player's socket comes back
            }
        }
        if (table->state != State::Waiting) {
            table->seed = std::stoull(saved.at("seed").get<std::string>());
            table->salt = saved.at("salt").get<std::string>();
            for (const json& step : saved.at("steps"))
                table->steps.push_back({WholeNumber<int>(step.at(0)), step.at(1).get<std::string>() == "call",
                                        WholeNumber<int>(step.at(2)), step.at(3).get<bool>()});
            table->startedHuman = saved.at("startedHuman").get<std::array<bool, 4>>();
            table->feePlayer = saved.at("feePlayers").get<std::array<std::string, 4>>();
            table->feeDue = saved.at("feeDue").get<std::array<bool, 4>>();
            table->prizeDue = saved.at("prizeDue").get<bool>();
            table->prizePlayer = saved.at("prizePlayer").get<std::string>();
            table->prizeSeat = WholeNumber<int>(saved.at("prizeSeat"));
            const json& late = saved.at("lateStep");
            if (!late.is_array() || late.size() != 4) throw std::invalid_argument("lateStep is not four numbers");
            for (size_t s = 0; s < 4; ++s) table->lateStep[s] = WholeNumber<int>(late[s]);
            const auto away = saved.at("away").get<std::array<bool, 4>>();
            for (size_t s = 0; s < 4; ++s) table->seats[s].away = away[s];
            // Checked before the replay, which uses the seat as an index into the bots.
            for (const Step& step : table->steps)
                if (step.seat < 0 || step.seat > 3) {
                    why = "a step names no seat";
                    return nullptr;
                }
            const BotLevel level = ParseBotLevel(options.level).value_or(BotLevel::Normal);
            // Fresh bots of the same level; the replay moves them on to where the saved ones
            // stood.
            for (int s = 0; s < 4; ++s) table->bots.emplace_back(level, s);
            table->match = std::make_unique<Match>(table->Rules(), table->seed);
            if (!table->Replay(*table->match, &table->bots)) {
                why = "its steps do not replay";
                return nullptr;
            }
            // Set after the replay, so that old events are not sent to the players again. The
            // pointer stays good when the unique_ptr is handed on, because the table itself does
            // not move.
            table->match->SetListener([t = table.get()](const MatchEvent& event) { t->events.push_back(event); });
            table->turnSinceMs = nowMs;  // a turn's deadline starts again with the server
            // If the replay ended between rounds, the next Tick deals at once. This covers a round
            // that was dealt but had no step yet: the replay leaves it undealt, and the same seed
            // deals it again.
            table->nextRoundAtMs = nowMs;
            // A batch that was out when the table was saved left its debts marked as due, so they
            // are asked again on the next Tick under the same keys.
            table->coinsRetry = table->prizeDue || table->feeDue != std::array<bool, 4>{};
            table->coinsRetryAtMs = nowMs;
            if (table->state == State::Playing && table->match->IsOver()) table->state = State::Over;
        }
        return table;
    } catch (const std::exception& e) {  // nlohmann's and WholeNumber's
        why = e.what();
        return nullptr;
    }
}
