/*
 * Runs a match on the local table from decisions that the server has recorded. GameManager deals
 * and asks each seat as usual, but a RemoteSeat answers only when the session's round log holds
 * its call or card. The player's own choice is sent to the server and is likewise played only once
 * it appears in that log. Seats are numbered locally with the player at 0, so server numbers pass
 * through LocalSeat and ServerSeat at the border. The flag awaiting blocks a second decision while
 * one is with the server.
 */
#include "scenes/OnlineTable.h"

#include <algorithm>
#include <cmath>

#include "game/CardsHelper.h"
#include "game/GameManager.h"
#include "game/Rules.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/SceneObject.h"
#include "platform/Texture.h"
#include "platform/Transform.h"
#include "platform/Ui.h"
#include "players/Player.h"
#include "players/PlayerBidManager.h"
#include "presentation/CallbreakPlayerProfile.h"
#include "scenes/ScoreboardNotes.h"
#include "scenes/TableMarks.h"
#include "shell/GameBackPanel.h"
#include "shell/OnlineSession.h"
#include "shell/ShellUi.h"

using nlohmann::json;

namespace {
// A null card gives -1, which matches nothing in TakeCard, as its caller passes only ids from zero
// up.
int IdOf(const CallBreakCard* card) { return card ? Cards::Id(Rules::ValueOf(card)) : -1; }

// The log of the round now on the table, or null without a session, a match or a log for that
// round. CallOf and CardAt turn the null into -1, which the seats read as "not decided yet".
const OnlineSession::Round* CurrentLog(const GameManager* manager) {
    const OnlineSession* session = OnlineSession::instance().get();
    const Match* match = manager ? manager->CurrentMatch() : nullptr;
    return session && match ? session->RoundLog(match->Round()) : nullptr;
}

constexpr Color kRingColor = ShellUi::Gold;
constexpr Color kRingShort{0.95f, 0.35f, 0.25f, 1};
}  // namespace

void RemoteSeat::OnCardsDistributed() {
    for (SceneObject* card : distributedCardsGO) card->SetActive(false);
    if (playerCardTransform) playerCardTransform->SetLocalScale(Vec3(1, 1, 1));
}

// Keeps the request and tries it at once, so a call the server has already sent is answered inside
// this very call. Otherwise the frame updates keep trying.
void RemoteSeat::SetPlayerCallCount(int index, IndexCallback callback) {
    callWanted = std::move(callback);
    callIndex = index;
    Update();
}

void RemoteSeat::GiveCard(const std::vector<CallBreakCard*>& playedCards, int index, CardCallback getCardFromPlayers) {
    // The base class is served first, while the callback is still whole. The next line moves it
    // away.
    PlayerAndAI::GiveCard(playedCards, index, getCardFromPlayers);
    cardWanted = std::move(getCardFromPlayers);
    cardIndex = index;
    Update();
}

void RemoteSeat::Update() {
    if (!table) return;
    if (callWanted) {
        const int call = table->CallOf(seat);
        if (call < 0) return;
        calledTricks = call;
        UpdateTrickCountText();
        // The request is moved out and cleared before the callback runs, because the callback may
        // lead to a new request on this seat. Clearing it afterwards would wipe that new request
        // and stall the seat.
        IndexCallback callback = std::move(callWanted);
        callWanted = {};
        callback(callIndex);
        return;
    }
    if (!cardWanted) return;
    const int id = table->CardAt(table->NextPlayIndex(), seat);
    size_t position = 0;
    // With no card in the log yet, cardWanted stays set and the next frame tries again.
    if (id < 0 || !TakeCard(id, position)) return;
    CardCallback callback = std::move(cardWanted);
    cardWanted = {};
    CallBreakCard* card = distributedCards[position];
    SceneObject* object = distributedCardsGO[position];
    // The two lists run in parallel, so both lose the same position. This happens before the
    // callback, which therefore finds the card already out of the hand.
    distributedCards.erase(distributedCards.begin() + static_cast<std::ptrdiff_t>(position));
    distributedCardsGO.erase(distributedCardsGO.begin() + static_cast<std::ptrdiff_t>(position));
    callback(card, object, cardIndex);
}

bool RemoteSeat::TakeCard(int id, size_t& position) {
    auto find = [id](const PlayerAndAI* seat) {
        for (size_t p = 0; p < seat->distributedCards.size(); ++p)
            if (IdOf(seat->distributedCards[p]) == id) return static_cast<int>(p);
        return -1;
    };
    if (int own = find(this); own >= 0) {
        position = static_cast<size_t>(own);
        return true;
    }
    if (distributedCards.empty()) return false;
    for (RemoteSeat* other : table->Remotes()) {
        if (!other || other == this) continue;
        const int at = find(other);
        if (at < 0) continue;
        // The two hidden cards trade seats and places.
        const auto theirs = static_cast<size_t>(at);
        // The last card of this hand is the one given away, and the wanted card takes over its
        // index.
        const size_t mine = distributedCards.size() - 1;
        Transform* a = distributedCardsGO[mine]->transform();
        Transform* b = other->distributedCardsGO[theirs]->transform();
        // Parents, positions, angles and scales are all read before the first SetParent, since the
        // writes below would overwrite the values the other card still needs.
        Transform* parentA = a->parent();
        Transform* parentB = b->parent();
        const Vec3 posA = a->localPosition(), posB = b->localPosition();
        const Vec3 angA = a->localEulerAngles(), angB = b->localEulerAngles();
        const Vec3 scaleA = a->localScale(), scaleB = b->localScale();
        a->SetParent(parentB, false);
        b->SetParent(parentA, false);
        a->SetLocalPosition(posB);
        a->SetLocalEulerAngles(angB);
        a->SetLocalScale(scaleB);
        b->SetLocalPosition(posA);
        b->SetLocalEulerAngles(angA);
        b->SetLocalScale(scaleA);
        // Cards and objects are swapped alongside the transforms, or a card would show up with
        // another card's object.
        std::swap(distributedCards[mine], other->distributedCards[theirs]);
        std::swap(distributedCardsGO[mine], other->distributedCardsGO[theirs]);
        position = mine;
        return true;
    }
    return false;
}

void OnlineTable::Awake() {
    if (const OnlineSession* session = OnlineSession::instance().get(); session && session->Table().is_object())
        you = session->Table().value("you", 0);
}

void OnlineTable::OnEnable() {
    Ref<OnlineTable> self(this);
    messages = OnlineSession::MessageEvent.Connect([self](const json& message) {
        if (OnlineTable* t = self.get()) t->OnMessage(message);
    });
    // Leaving through the back panel also has to give up the seat at the server, not just close
    // the scene.
    leaving = GameBackPanel::LeftMatchEvent.Connect([] {
        if (OnlineSession* session = OnlineSession::instance().get()) session->Leave();
    });
}

void OnlineTable::OnDisable() {
    messages.Disconnect();
    leaving.Disconnect();
}

MatchRules OnlineTable::Rules() const {
    MatchRules rules;
    const OnlineSession* session = OnlineSession::instance().get();
    const std::string variant = session && session->Table().is_object() ? session->Table().value("variant", "") : "";
    // Anything other than "callbridge" plays as Call Break, including a missing session or table.
    rules.variant = variant == "callbridge" ? MatchVariant::CallBridge : MatchVariant::CallBreak;
    // The first caller is seat 3 in the server's numbering. Converting it gives the same person on
    // every player's screen, though at a different local seat.
    rules.firstCaller = LocalSeat(3);
    rules.handsUnknown = {false, true, true, true};
    rules.drawsPause = {false, false, false, false};
    return rules;
}

void OnlineTable::Start() {
    if (!human) return;
    Ref<OnlineTable> self(this);
    human->offerCall = [self](int count) {
        OnlineTable* t = self.get();
        // OfferCall and OfferCard answer false, which leaves the decision for PlayDueForHuman to
        // carry out. True is returned only when this table is gone.
        return !t || t->OfferCall(count);
    };
    human->offerCard = [self](int id) {
        OnlineTable* t = self.get();
        return !t || t->OfferCard(id);
    };
}

// The table plays the player's decisions once the server has taken them (PlayDueForHuman):
// a tap that crosses the bot's decision at the deadline is refused there and the bot's shows.
bool OnlineTable::OfferCall(int count) {
    // Sent only if nothing is under way and the log has no call for the player, so a double tap or
    // a tap after the bot's call sends nothing.
    if (!awaiting && CallOf(0) < 0) SendDecision({{"type", "call"}, {"tricks", count}});
    return false;
}

bool OnlineTable::OfferCard(int cardId) {
    if (!awaiting && CardAt(NextPlayIndex(), 0) < 0) SendDecision({{"type", "card"}, {"card", Cards::Name(cardId)}});
    return false;
}

void OnlineTable::SendDecision(json message) {
    OnlineSession* session = OnlineSession::instance().get();
    if (!session) return;
    const json& view = session->View();
    if (view.is_object() && view.value("turn", -1) == you && view["step"].is_number_integer()) message["step"] = view["step"];
    // Set only when there is a session to send through. It is cleared by a refusal, by a new
    // "table" message, or when PlayDueForHuman carries the decision out.
    awaiting = true;
    session->Send(message);
}

// The server refused the player's call or card; the turn stays open unless the server's
// bot decided it at the deadline (its call or card arrived before the refusal).
void OnlineTable::RefusedDecision(const json& message) {
    awaiting = false;
    const std::string code = message.value("code", "");
    // These codes mean that the turn has already been decided, so the note says so and the bid
    // panel stays shut.
    const bool overtaken = code == "Late" || code == "NotYourTurn" || code == "AlreadyCalled" || code == "AlreadyPlayed";
    Log::Info("Online: your " + message.value("to", "") + " was refused: " + message.value("reason", code));
    if (marks) marks->ShowNote(overtaken ? "Too late: the computer played for you" : message.value("reason", "Refused"), 2.5f);
    // Only a call needs its panel raised again, and only while the player's call request is still
    // open.
    if (!overtaken && message.value("to", "") == "call" && human && human->IsCallRequestOpen()) Player::ShowBidPanelEvent.Raise();
}

void OnlineTable::Decided(const MatchDecision&) {
    // Every decision of the player's seat is the server's by now (taken from its messages).
}

int OnlineTable::CallOf(int localSeat) const {
    const OnlineSession::Round* log = CurrentLog(manager);
    return log ? log->calls[static_cast<size_t>(ServerSeat(localSeat))] : -1;
}

int OnlineTable::CardAt(int k, int localSeat) const {
    const OnlineSession::Round* log = CurrentLog(manager);
    // An index past the end of the log means the play has not arrived yet.
    if (!log || k < 0 || static_cast<size_t>(k) >= log->plays.size()) return -1;
    const auto& [seat, card] = log->plays[static_cast<size_t>(k)];
    // A play made by a different seat also gives -1, so a seat that asks out of turn never takes
    // someone else's card.
    return seat == ServerSeat(localSeat) ? Cards::IdOfName(card) : -1;
}

int OnlineTable::NextPlayIndex() const {
    const Match* match = manager ? manager->CurrentMatch() : nullptr;
    // Counts the cards already on the local table: after two full tricks and three cards of the
    // next it gives 2 * 4 + 3 = 11, the zero-based index of the twelfth play. The log may be ahead
    // of this, and the table then catches up card by card.
    return match ? match->TricksPlayed() * 4 + match->TrickSize() : 0;
}

void OnlineTable::Update() {
    DealWhenReady();
    PlayDueForHuman();
    ShowSeats();
    ShowRing();
    const OnlineSession* session = OnlineSession::instance().get();
    if (notes && session) notes->SetFeePaid(session->FeePaid());
    const bool lost = session && (session->CurrentState() == OnlineSession::State::Reconnecting ||
                                  session->CurrentState() == OnlineSession::State::Connecting);
    if (connectionText) {
        // The text's parent is switched, so the box around the message goes with it.
        SceneObject* box = connectionText->transform()->parent()->gameObject();
        if (box->activeSelf() != lost) box->SetActive(lost);
    }
}

// The next round deals once its hand is known and the scoreboard of the last has shown a while.
void OnlineTable::DealWhenReady() {
    const OnlineSession* session = OnlineSession::instance().get();
    const Match* match = manager ? manager->CurrentMatch() : nullptr;
    if (!session || !match || manager->IsRoundInProgress() || manager->IsGameOver() || match->IsOver()) return;
    // Tried only before the first deal. When rounds are skipped, this frame ends here and the next
    // one deals with the match's new round number.
    if (match->Round() == 0 && CatchUp(*session)) return;
    const int next = match->Round() + 1;
    const OnlineSession::Round* log = session->RoundLog(next);
    // The hand and dealer may not be known yet, so the deal waits until all 13 cards are listed
    // and the dealer is set.
    if (!log || log->hand.size() != 13 || log->dealer < 0) return;
    if (match->Round() > 0 && !caughtUp) {
        // A negative value means the wait has not begun. It starts on the first frame on which the
        // next hand is known, not at the end of the last round. After a catch-up there is no
        // scoreboard to look at, so the wait is skipped.
        if (boardSince < 0) boardSince = Engine::Time();
        if (Engine::Time() - boardSince < BoardSeconds) return;
    }
    boardSince = -1;
    caughtUp = false;
    std::array<CardMask, 4> hands{};
    for (const std::string& name : log->hand)
        if (const int id = Cards::IdOfName(name); id >= 0) hands[0] |= Cards::Bit(id);
    // The others' cards are unknown: stand-ins, 13 a seat.
    int seat = 1, count = 0;
    // The 39 cards outside the player's 13 are handed out in id order, 13 each to seats 1, 2 and
    // 3. The seat counter reaches 4 only after the last of them is given.
    for (int id = 0; id < 52; ++id) {
        if (hands[0] & Cards::Bit(id)) continue;
        hands[static_cast<size_t>(seat)] |= Cards::Bit(id);
        if (++count == 13) ++seat, count = 0;
    }
    roundShown = next;
    manager->DealRound(hands, LocalSeat(log->dealer));
}

// The table opens in a later round of the match (the app was started again while the
// player sat at it): the rounds before count with the server's totals, and the round
// in play is dealt and its decisions so far are played from the view. True when it skipped.
bool OnlineTable::CatchUp(const OnlineSession& session) {
    const json& view = session.View();
    if (!view.is_object() || !view["round"].is_number_integer() || !view["totals"].is_array()) return false;
    const int round = view["round"].get<int>();
    const std::string phase = view.value("phase", "");
    // Between rounds the reported round is already finished, so round 3 means 3 done. In other
    // phases it is still being played, and round 3 means 2 done.
    const int done = phase == "between" ? round : round - 1;
    // With no finished round there is nothing to skip, and the normal first deal goes on.
    if (done < 1 || view["totals"].size() != 4) return false;
    std::array<float, 4> totals{};
    for (int s = 0; s < 4; ++s) {
        const json& total = view["totals"][static_cast<size_t>(s)];
        if (!total.is_number()) return false;
        // The server lists totals by its own seats, so each is stored under the local seat it
        // belongs to.
        totals[static_cast<size_t>(LocalSeat(s))] = total.get<float>();
    }
    if (!manager->SkipRounds(done, totals)) return false;
    caughtUp = true;
    Log::Info("Online: the table goes on from round " + std::to_string(done + 1));
    return true;
}

// The server's bot decided for the player (the deadline passed): the table plays it as the player's.
void OnlineTable::PlayDueForHuman() {
    const Match* match = manager ? manager->CurrentMatch() : nullptr;
    // The player's accepted decisions come through here too, not only those the bot made at the
    // deadline. Turn 0 is the player's.
    if (!match || !human || match->Turn() != 0) return;
    if (match->CurrentPhase() == Match::Phase::Calling) {
        const int call = CallOf(0);
        // The log can be ahead of the table, so a known call waits until the player's seat has
        // been asked for one.
        if (call < 0 || !human->IsCallRequestOpen()) return;
        awaiting = false;
        // The panel may still be open if the bot called first, and it has to go before the call is
        // made without it.
        if (bids) bids->HideBidPanel();
        human->CallForced(call);
        return;
    }
    const int id = CardAt(NextPlayIndex(), 0);
    // As with calls, the card is held back until the player's seat is choosing one.
    if (id < 0 || !human->IsSelectingCard()) return;
    awaiting = false;
    human->PlayForced(id);
}

// Takes a server seat, unlike the local numbers used by the calls and plays. An unknown seat gives
// an empty name, for which OnMessage writes "A player".
std::string OnlineTable::SeatName(int serverSeat) const {
    const OnlineSession* session = OnlineSession::instance().get();
    if (!session || !session->Table().is_object()) return "";
    for (const json& seat : session->Table().value("seats", json::array()))
        if (seat.value("seat", -1) == serverSeat) return seat.value("name", "");
    return "";
}

void OnlineTable::ShowSeats() {
    const OnlineSession* session = OnlineSession::instance().get();
    if (!session || !session->Table().is_object()) return;
    for (const json& seat : session->Table().value("seats", json::array())) {
        const int local = LocalSeat(seat.value("seat", 0));
        const auto i = static_cast<size_t>(local);
        const std::string kind = seat.value("kind", "");
        // The player's own profile is left alone. A bot's seat keeps the name and picture it
        // already had, since only human entries are copied.
        if (local != 0 && profiles[i]) {
            CallbreakPlayerProfile* profile = profiles[i];
            const std::string name = seat.value("name", "");
            if (kind == "human" && !name.empty() && profile->playerName != name) {
                profile->playerName = name;
                if (profile->playerNameText) profile->playerNameText->text = name;
            }
            if (profile->playerImage && kind == "human")
                profile->playerImage->sprite = TextureRegistry::Get("avatar_" + std::to_string(seat.value("avatar", 0) % 6));
        }
        // "COMPUTER" takes precedence, then "OFFLINE", then "AWAY". Missing fields count as
        // connected and present, which leaves the mark blank.
        if (Text* mark = seatMarks[i]) {
            const std::string text = kind == "bot"                     ? "COMPUTER"
                                     : !seat.value("connected", true) ? "OFFLINE"
                                     : seat.value("away", false)      ? "AWAY"
                                                                       : "";
            if (mark->text != text) mark->text = text;
        }
    }
}

void OnlineTable::ShowRing() {
    const OnlineSession* session = OnlineSession::instance().get();
    // Static, so that the reference below has a lasting object to refer to when there is no
    // session.
    static const json none;
    const json& view = session ? session->View() : none;
    const bool live = view.is_object() && view["turn"].is_number_integer() && view["deadlineIn"].is_number();
    const int turn = live ? LocalSeat(view["turn"].get<int>()) : -1;
    const double left = live ? session->DeadlineLeftMs() : 0;
    const double total = live ? std::max(1.0, view["deadlineIn"].get<double>()) : 1;
    // The ring is measured against at least 20 seconds for a call and 15 for a card. If a view
    // arrives with 6000 ms left on a card, the ring starts at 6000 / 15000, or 40 percent, instead
    // of looking full. A longer deadline raises the scale, so it still begins full.
    const double full = std::max(total, live && view.value("phase", "") == "calling" ? 20000.0 : 15000.0);
    // Rounding up keeps one dot lit until the time has really run out.
    const int lit = static_cast<int>(std::ceil(RingDots * std::clamp(left / full, 0.0, 1.0)));
    for (size_t s = 0; s < 4; ++s)
        for (int d = 0; d < static_cast<int>(rings[s].size()); ++d) {
            Image* dot = rings[s][static_cast<size_t>(d)];
            // Without a live turn the number is -1, which matches no seat, so all the rings go
            // dark.
            const bool on = static_cast<int>(s) == turn && d < lit;
            if (dot->gameObject()->activeSelf() != on) dot->gameObject()->SetActive(on);
            dot->color = left < 5000 ? kRingShort : kRingColor;
        }
    if (deadlineText) {
        const bool close = turn == 0 && left > 0 && left < CloseDeadlineMs;
        // Rounded up to whole seconds, so 4200 ms reads as 5 s.
        deadlineText->text = close ? "Your turn: " + std::to_string(static_cast<int>(std::ceil(left / 1000))) + " s left" : "";
    }
}

void OnlineTable::OnMessage(const json& message) {
    const std::string type = message.value("type", "");
    // The server answers again after a new socket or a new referee: the turn is open again.
    if (type == "table") awaiting = false;
    // Handled before the seat test below, which would drop a refusal that carries no seat.
    if (type == "refused" && (message.value("to", "") == "call" || message.value("to", "") == "card")) {
        RefusedDecision(message);
        return;
    }
    const int seat = message.value("seat", -1);
    // The notes are about other players, so messages without a seat or about the player's own end
    // here.
    if (seat < 0 || seat == you || !marks) return;
    const std::string name = SeatName(seat);
    if (type == "joined") marks->ShowNote(message.value("name", "Someone") + " joined", 2.5f);
    if (type == "replaced") marks->ShowNote((name.empty() ? "A player" : name) + " left: a computer plays the seat", 3);
    // The two connection tests use opposite defaults, so a message without the field shows neither
    // note.
    if (type == "connection" && !message.value("connected", true))
        marks->ShowNote((name.empty() ? "A player" : name) + " lost the connection", 2.5f);
    if (type == "connection" && message.value("connected", false))
        marks->ShowNote((name.empty() ? "A player" : name) + " is back", 2);
}
