/*
 * Runs a match at the table: the Match object holds the rules and the true state, while this class
 * asks seats for decisions, plays animations and keeps the journal. Start creates and seals the
 * match; each round then runs as a chain of callbacks from shuffle to deal, calls, cards, tricks
 * and score. Each decision passes through Match::Apply, whose events reach OnMatchEvent and leave
 * the latest deal, play, trick and score in fields that the later steps read. A resumed match
 * replays its journal first and is then laid out without the dealing animations.
 */
#include "game/GameManager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/CardsHelper.h"
#include "game/GameLogic.h"
#include "game/PlayerAndAI.h"
#include "platform/FloatText.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/SceneObject.h"
#include "platform/Transform.h"
#include "platform/Tween.h"
#include "platform/Ui.h"
#include "platform/VariantPref.h"
#include "shell/CoinSystem.h"
#include "shell/GameBackPanel.h"
#include "shell/PanelStack.h"
#include "shell/RandomBotProfileGenerator.h"

namespace {

// Shortest text that reads back as the same float, '.' as the decimal point.
std::string FormatPoints(float value) {
    return FloatText::Shortest(value);
}

// A null record gives -1, which lies outside the ids that index _objectOf and _recordOf.
int IdOf(const CallBreakCard* card) { return card ? Cards::Id(Rules::ValueOf(card)) : -1; }

}  // namespace

// With a feed, the rules and hands come from outside and the journal is not begun. Without one,
// the variant comes from the player's preference, and the seed from the journal or the random
// source.
void GameManager::Start() {
    if (feed) {
        const MatchRules rules = feed->Rules();
        isCallBreak = rules.isCallBreak();
        _maxRoundCount = isCallBreak ? rules.callBreakRounds : 30;
        trumpSuit = Suit::Spade;
        _match = std::make_unique<Match>(rules, 1);
        _match->SetListener([this](const MatchEvent& e) { OnMatchEvent(e); });
        MatchSealedEvent.Raise(this);
        // Deals at once if DealRound has already left hands waiting; otherwise it returns and
        // DealRound starts the round later.
        InitiateRound();
        return;
    }
    if (!VariantPref::IsCallBridge()) {
        isCallBreak = true;
        _maxRoundCount = 5;
    } else {
        isCallBreak = false;
        _maxRoundCount = 30;
    }
    trumpSuit = Suit::Spade;
    _currCardDistributorIndex = 0;
    // The hosts seed the run's source here (a resumed match keeps its journal's seed).
    MatchStartedEvent.Raise(this);
    // Has to come before the match is built, because BeginJournal fills the _journal whose seed
    // and daily field are read below.
    const bool resuming = keepJournal && BeginJournal();
    MatchRules rules;
    rules.variant = isCallBreak ? MatchVariant::CallBreak : MatchVariant::CallBridge;
    rules.callBreakRounds = _maxRoundCount;
    // A daily deal is dealt from its day's seed, whatever the host seeded.
    const bool daily = keepJournal && !_journal.daily.empty();
    _match = std::make_unique<Match>(rules, resuming || daily ? _journal.seed : Random::LastSeed());
    _match->SetListener([this](const MatchEvent& e) { OnMatchEvent(e); });
    SealMatch(resuming);
}

// The match commits to its seed and salt before its first deal (a resumed match
// keeps its journal's salt); then it starts, or is replayed to where it stood.
void GameManager::SealMatch(bool resuming) {
    _seal = MatchSeal{};
    _seal.seed = _match->Seed();
    MatchSealer* sealer = MatchSealer::Current();
    _seal.salt = keepJournal ? _journal.salt : sealer->NewSalt(_seal.seed);
    // The commitment may arrive after this object is gone, so the callback holds a reference it
    // can check instead of a bare `this`.
    Ref<GameManager> self(this);
    auto sealed = [self, resuming](std::string commitment) {
        GameManager* manager = self.get();
        if (!manager) return;
        manager->_seal.commitment = std::move(commitment);
        MatchSealedEvent.Raise(manager);
        if (resuming)
            manager->BuildTableAtState(manager->Replay());
        else
            manager->InitiateRound();
    };
    // Without a salt there is nothing to commit to, so the match goes on at once with an empty
    // commitment.
    if (_seal.salt.empty()) {
        sealed({});
        return;
    }
    sealer->Commit(_seal.seed, _seal.salt, sealed);
}

// True when a begun match is to be resumed from the journal.
bool GameManager::BeginJournal() {
    std::optional<MatchJournalData>& pending = MatchJournal::PendingResume();
    const RandomBotProfileGenerator* profiles = RandomBotProfileGenerator::instance().get();
    if (pending && pending->played()) {
        _journal = std::move(*pending);
        // Cleared once taken, so that a later start does not resume the same match again.
        pending.reset();
        // A journal from before salts were kept: the match is sealed afresh.
        if (_journal.salt.empty()) _journal.salt = MatchSealer::Current()->NewSalt(_journal.seed);
        Log::Info("Resuming match: " + std::to_string(_journal.decisions.size()) + " decisions");
        return true;
    }
    if (pending) {
        // Written by the lobby before the first deal, or by the table before a kill that
        // came before the first decision: the match starts from here.
        _journal = std::move(*pending);
        pending.reset();
    } else {
        _journal = MatchJournalData{};
    }
    // The table's own inputs (seeded, levelled and profiled from this journal by the
    // host and the scene) keep their salt: the deal fingerprint shown stays the same.
    const bool sealed = !_journal.levels.empty() && !_journal.salt.empty();
    // This must follow the `sealed` check above, which takes filled levels as a sign that the
    // journal was already prepared; setting them earlier would spoil that test.
    _journal.levels = botLevels;
    // The seed has to be settled before the next line, since a new salt is requested for it. A
    // daily deal keeps the seed it came with.
    if (_journal.daily.empty()) _journal.seed = Random::LastSeed();
    if (!sealed) _journal.salt = MatchSealer::Current()->NewSalt(_journal.seed);
    _journal.variant = isCallBreak ? "callbreak" : "callbridge";
    // Tells Replay that the decisions of all four seats are stored, so no computer seat needs to
    // decide again.
    _journal.everySeat = true;
    if (profiles) {
        _journal.avatarOffset = profiles->AvatarOffset();
        _journal.nameOffset = profiles->NameOffset();
    }
    if (_journal.id.empty()) _journal.id = MatchJournal::NewMatchId();
    // Saved before the first deal, so a match stopped before any decision can still be picked up
    // with the same id and salt.
    MatchJournal::Save(_journal);
    return false;
}

// Listener of the match. It only stores what happened and passes it on; the table's animations
// read the stored events afterwards, at their own pace. The code that calls Apply, NextRound or
// DealHands relies on these fields being filled when the call returns.
void GameManager::OnMatchEvent(const MatchEvent& e) {
    if (MatchEventRaised.HasSubscribers()) MatchEventRaised.Raise(this, e);
    using K = MatchEvent::Kind;
    switch (e.kind) {
        case K::Dealt:
            _dealt = e;
            for (PlayerAndAI* seat : playerScripts) seat->OnMatchDealt(*_match);
            break;
        case K::Called: JournalDecision(e); break;
        case K::CardPlayed:
            _lastPlay = e;
            JournalDecision(e);
            break;
        case K::TrickWon: _lastTrick = e; break;
        case K::RoundScored:
            _lastScore = e;
            // OnRoundEnd does not run during a replay, so the scores are collected for
            // BuildTableAtState to show.
            if (_replaying) _replayedScores.push_back(e);
            break;
        default: break;
    }
}

// Replays the journal's decisions into the fresh match; the computer seats of an
// older journal (the human's decisions only) decide again at their levels. Returns
// the decisions taken from the journal.
int GameManager::Replay() {
    // While this is set, JournalDecision gathers decisions in _replayedDecisions instead of adding
    // them to the journal being read.
    _replaying = true;
    _replayedDecisions.clear();
    auto deal = [&] { return _match->NextRound(); };
    size_t taken = 0;
    // A copy, because its size is compared again below after _journal.decisions has been replaced.
    const std::vector<MatchJournalData::Decision> decisions = _journal.decisions;
    while (taken < decisions.size() && !_match->IsOver()) {
        const MatchJournalData::Decision& d = decisions[taken];
        // Dealing uses up no journal entry: the loop comes round again with the same decision and
        // a seat to take it.
        if (_match->CurrentPhase() == Match::Phase::BeforeRound) {
            if (!deal()) break;
            continue;
        }
        const int turn = _match->Turn();
        PlayerAndAI* seat = turn >= 0 && static_cast<size_t>(turn) < playerScripts.size()
                                ? playerScripts[static_cast<size_t>(turn)]
                                : nullptr;
        // Here the entry `d` belongs to the human and stays untaken until the turn reaches seat 0.
        if (!_journal.everySeat && turn != 0) {
            // An older journal: the computer seats play again, as they did.
            const std::optional<MatchDecision> again = seat ? seat->ReplayDecision(*_match) : std::nullopt;
            if (!again || _match->Apply(*again) != MatchRefusal::None) break;
            continue;
        }
        const MatchDecision decision = d.isCall ? MatchDecision::Call(d.seat, d.call)
                                                : MatchDecision::Card(d.seat, Cards::IdOfName(d.card));
        // An entry from another round is never offered to the match, even if the move would be
        // legal there.
        if (d.round != _match->Round() || _match->Apply(decision) != MatchRefusal::None) break;
        if (seat) seat->SkipReplayedDecision();
        ++taken;
    }
    if (taken < decisions.size()) {
        // The journal asks for a decision the match cannot take: play on from here.
        const size_t dropped = decisions.size() - taken;
        Log::Error("Match journal does not fit the match; " + std::to_string(dropped) + " decisions dropped");
    }
    // The human had gone on to the next round before.
    if (_match->CurrentPhase() == Match::Phase::BeforeRound && !_match->IsOver() && _journal.round > _match->Round())
        deal();
    // From here on the journal holds every seat's decisions, as the match took them.
    const bool converted = !_journal.everySeat;
    // Replaces the journal with what the match really accepted: entries that did not fit
    // disappear, and decisions made again by computer seats are added.
    _journal.decisions = std::move(_replayedDecisions);
    _replayedDecisions.clear();
    _journal.everySeat = true;
    if (taken < decisions.size() || converted) MatchJournal::Save(_journal);
    _replaying = false;
    return static_cast<int>(taken);
}

void GameManager::JournalDecision(const MatchEvent& e) {
    // Once the player has left, nothing more of the match may reach the journal.
    if (!keepJournal || _left) return;
    MatchJournalData::Decision decision;
    decision.round = e.round;
    decision.seat = e.seat;
    // The event's value has two meanings: the number called for a call, the card's id for a play.
    decision.isCall = e.kind == MatchEvent::Kind::Called;
    if (decision.isCall)
        decision.call = e.value;
    else
        decision.card = Cards::Name(e.value);
    // Decisions that come out of a replay are not saved one by one; Replay puts the whole list
    // into the journal at its end.
    if (_replaying) {
        _replayedDecisions.push_back(std::move(decision));
        return;
    }
    _journal.decisions.push_back(std::move(decision));
    // Durable at the human's decisions and at each round's end; the computer seats'
    // since the last save go with the next one (a replay plays them again otherwise).
    if (e.seat == 0) MatchJournal::Save(_journal);
}

void GameManager::AddToHistory(int winner) {
    if (!MatchJournal::Active()) return;
    HistoryMatch match;
    match.key = _journal.id.empty() ? MatchJournal::NewMatchId() : _journal.id;
    match.finishedAt = MatchHistory::NowUtc();
    match.variant = _journal.variant;
    // Joins the levels with commas and no leading one, so two levels a and b give "a,b".
    for (size_t i = 0; i < _journal.levels.size(); ++i) match.levels += (i ? "," : "") + _journal.levels[i];
    match.seed = _journal.seed;
    for (size_t i = 0; i < 4 && i < _playerPointsSum.size(); ++i) match.totals[i] = _playerPointsSum[i];
    match.winner = winner;
    // One row per finished round, gathered by ShowRound; on a resumed match the replayed rounds
    // are among them.
    match.rounds = _historyRounds;
    MatchHistory history(MatchHistory::DefaultFile());
    if (!history.Add(match)) Log::Error("Match history not saved: " + history.Error());
}

// Expects ShowRound to have run for this round, because the totals and history rows it stores are
// filled there.
void GameManager::JournalRoundEnd(bool isGameOver, int winner) {
    if (!keepJournal || _left) return;
    _journal.round = _roundCount;
    _journal.roundsScored = _roundCount;
    _journal.totals = _playerPointsSum;
    if (isGameOver) {
        AddToHistory(winner);
        _journal.finished = true;
        _journal.winner = winner;
        // Only seat 0, the human, can earn a prize; a computer seat's win stores 0.
        _journal.prize = winner == 0 ? CoinSystem::MatchWinPrize : 0;
        CoinSystem* wallet = CoinSystem::instance().get();
        _journal.balanceBefore = wallet ? wallet->GetCurrentBalance() : 0;
        // Already settled when there is no prize or no wallet to pay into. A win with a wallet
        // stays unpaid in this save, and OnRoundEnd marks it paid after the board has opened.
        _journal.paid = _journal.prize == 0 || !wallet;
    }
    MatchJournal::Save(_journal);
}

void GameManager::Update() {
    if (Input::GetKeyDown(KeyCode::Escape)) PanelStack::BackKey();
}

void GameManager::OnEnable() {
    // The connection is held for as long as the component is enabled; OnDisable drops it, so a
    // disabled table does not react to the event.
    _leaving = GameBackPanel::LeftMatchEvent.Connect([this] { LeaveMatch(); });
}

void GameManager::OnDisable() { _leaving.Disconnect(); }

void GameManager::LeaveMatch() {
    if (!_match || _match->IsOver()) return;
    // Nothing of the match is kept after this: no journal, no more flow.
    _left = true;
    _match->Leave(0);
}

// Starts the next round if none is running and the match is not over. The match deals first, and
// only then are the cards laid out from the stored deal event; if it refuses, the table stays as
// it was.
void GameManager::InitiateRound() {
    if (_isGameOver || !_match) return;
    if (_isRoundInProgress) {
        Log::Info("Round already in progress");
        return;
    }
    if (feed) {
        // No hands have come from the feed yet; DealRound calls this method again when they do.
        if (!_feedDeal) return;
        const auto [hands, dealer] = *_feedDeal;
        // Taken out before use, so the same hands cannot be dealt a second time.
        _feedDeal.reset();
        if (!_match->DealHands(hands, dealer)) return;
    } else if (!_match->NextRound()) {
        return;
    }
    // Set only after a successful deal, so a refused one does not block the next attempt.
    _isRoundInProgress = true;
    if (scoreboard) scoreboard->HideScoreboard(nullptr);
    _trickCount = 0;
    _trickWinnerIndex = -1;
    _roundCount = _match->Round();
    // The journal's round never moves backwards.
    if (keepJournal) _journal.round = std::max(_journal.round, _roundCount);
    // The deck must be in place first, because SetCardsPlayerGet picks the hands out of _deck and
    // _deckGO by position.
    SetDeck();
    SetCardsPlayerGet();
    Tweens::Delay(
        1,
        [this] {
            Log::Info("Shuffle cards");
            if (gameAnimations) gameAnimations->CardShuffleAnimation(_deckGO, [this] { OnShuffleEnd(); });
        },
        this);
    for (PlayerAndAI* seat : playerScripts) seat->ResetTrickCount();
}

void GameManager::DealRound(const std::array<CardMask, 4>& hands, int dealer) {
    // Stored before the attempt: if a round is still running, or the match does not exist yet, the
    // hands wait here for the next InitiateRound. A further deal replaces the one waiting.
    _feedDeal = std::make_pair(hands, dealer);
    InitiateRound();
}

// Joins a feed's match that is already under way. The rounds missed appear as one row: a made-up
// score event carries the totals both as its scores and as its sums. Skipping 3 rounds thus adds a
// single row and sets the round count to 3. Refused without a feed or during a round.
bool GameManager::SkipRounds(int roundsDone, const std::array<float, 4>& totals) {
    if (!feed || !_match || _isRoundInProgress || !_match->SkipRounds(roundsDone, totals)) return false;
    MatchEvent earlier;
    earlier.kind = MatchEvent::Kind::RoundScored;
    earlier.round = roundsDone;
    earlier.scores = totals;
    earlier.totals = totals;
    AddRoundRow(earlier);
    _roundCount = roundsDone;
    return true;
}

// The 52 card objects and records, made once in the faces' order.
bool GameManager::MakeCardObjects() {
    // A filled first slot means the objects exist; they are kept for the whole match and reused in
    // each round.
    if (_objectOf[0]) return true;
    CardsHelper* helper = gameLogic ? gameLogic->cardsHelper : nullptr;
    if (!helper) return false;
    for (SceneObject* card : helper->GetDeckVisual()) {
        const int id = Cards::IdOfName(card->name);
        // Unknown names are passed over, and of two faces with the same id the first one counts.
        if (id < 0 || _objectOf[static_cast<size_t>(id)]) continue;
        _objectOf[static_cast<size_t>(id)] = card;
        _recordOf[static_cast<size_t>(id)] = helper->GetICard(card->name);
    }
    return std::all_of(_objectOf.begin(), _objectOf.end(), [](const SceneObject* o) { return o != nullptr; });
}

// The deck objects in the order the match shuffled them, face down on the deck spot.
void GameManager::SetDeck() {
    Log::Info("Setting deck");
    // Must be read before MakeCardObjects fills the slot. New objects stay where they were
    // created, while those of later rounds have to be shown again and brought back to the deck
    // spot.
    const bool fresh = !_objectOf[0];
    const bool made = MakeCardObjects();
    _deckGO.clear();
    _deck.clear();
    if (made) {
        // Both lists follow the match's deck order, so a position in _dealt.deck is also valid in
        // _deck and _deckGO.
        for (uint8_t id : _dealt.deck) {
            _deckGO.push_back(_objectOf[id]);
            _deck.push_back(_recordOf[id]);
        }
    }
    if (!fresh && gameLogic && gameLogic->deckParentTransform) {
        const Vec3 at = gameLogic->deckParentTransform->position();
        const Quat faceDown = EulerToQuat(Vec3(-90, 90, 0));
        for (SceneObject* card : _deckGO) {
            card->SetActive(true);
            card->transform()->SetPosition(at);
            card->transform()->SetRotation(faceDown);
        }
    }
    Log::Info("Current deck len = " + std::to_string(_deck.size()));
    if (_deck.size() == 52) {
        Log::Info("GameLogic: Deck set successfully");
    } else {
        Log::Error("GameLogic: Deck not set successfully");
    }
}

// Each seat's dealt cards, as the match dealt them: its first trump, then the deck in order.
void GameManager::SetCardsPlayerGet() {
    Log::Info("SetCardsPlayerGet");
    distributingPlayerCards.clear();
    distributingPlayerCardsGO.clear();
    for (size_t s = 0; s < 4; ++s) _dealtTrumpPositions[s] = _dealt.trumpPositions[s];
    // Without a full deck the positions below could point past its end, so the hands stay empty.
    if (_deck.size() != 52) return;
    for (size_t seat = 0; seat < 4; ++seat) {
        std::vector<CallBreakCard*> cards;
        std::vector<SceneObject*> objects;
        // A position in the deck, not a card id; a negative value means the seat has no such card.
        const int trump = _dealt.trumpPositions[seat];
        if (trump >= 0) {
            cards.push_back(_deck[static_cast<size_t>(trump)]);
            objects.push_back(_deckGO[static_cast<size_t>(trump)]);
        }
        for (size_t p = 0; p < _deck.size(); ++p) {
            // The trump card is already at the front and must not be added twice. With trump
            // position 7 and a hand at positions 2, 7 and 9, the order becomes 7, 2, 9.
            if (static_cast<int>(p) == trump || !(_dealt.hands[seat] & Cards::Bit(_dealt.deck[p]))) continue;
            cards.push_back(_deck[p]);
            objects.push_back(_deckGO[p]);
        }
        distributingPlayerCards.push_back(std::move(cards));
        distributingPlayerCardsGO.push_back(std::move(objects));
    }
}

void GameManager::OnShuffleEnd() {
    Tweens::Delay(
        0.5,
        [this] {
            if (gameAnimations)
                gameAnimations->CardsDistributionAnimation(_deckGO, [this] { OnPlayerCardsDistributed(); });
        },
        this);
}

void GameManager::DistributePlayerCards(int i) {
    Log::Info("Distributing player " + std::to_string(i) + " cards");
    // A negative index turns into a huge one here and is rejected by the range check below.
    const auto seat = static_cast<size_t>(i);
    if (seat >= playerScripts.size() || seat >= distributingPlayerCards.size()) return;
    playerScripts[seat]->SetCards(distributingPlayerCards[seat], distributingPlayerCardsGO[seat]);
}

void GameManager::OnPlayerCardsDistributed() {
    Log::Info("Player card distributed round number: " + std::to_string(_roundCount));
    for (PlayerAndAI* seat : playerScripts) seat->OnCardsDistributed();
    CardsDealtEvent.Raise(this);
    // Not every round has calls; one without them is already in the playing phase and goes
    // straight to its first trick.
    if (_match->CurrentPhase() == Match::Phase::Calling)
        AskForCall();
    else
        InitiateHand();
}

void GameManager::AskForCall() {
    const int seat = _match->Turn();
    if (seat < 0 || static_cast<size_t>(seat) >= playerScripts.size()) return;
    // The seat answers through the callback, so this returns before the call is known;
    // OnPlayerCallCountSet then asks the next seat.
    playerScripts[static_cast<size_t>(seat)]->SetPlayerCallCount(seat, [this](int index) { OnPlayerCallCountSet(index); });
}

void GameManager::OnPlayerCallCountSet(int index) {
    if (!_match || _match->IsOver()) return;
    PlayerAndAI* seat = playerScripts[static_cast<size_t>(index)];
    // The callback brings only the seat's index, so the seat must have set calledTricks before it
    // reports.
    const MatchRefusal refusal = _match->Apply(MatchDecision::Call(index, seat->calledTricks));
    if (refusal != MatchRefusal::None) {
        Log::Error("Call of seat " + std::to_string(index) + " refused: " + MatchRefusalText(refusal));
        // A call refused for its value is asked for again. If it is not this seat's turn, the
        // match is waiting for another seat, and asking here could prompt that seat twice.
        if (refusal != MatchRefusal::NotYourTurn) AskForCall();
        return;
    }
    // Only the human's accepted decisions are passed to the feed.
    if (feed && index == 0) feed->Decided(MatchDecision::Call(index, seat->calledTricks));
    CallMadeEvent.Raise(this, index);
    if (_match->CurrentPhase() == Match::Phase::Calling)
        AskForCall();
    else
        InitiateHand();
}

// Opens the next trick, or ends the round. It runs after the calls and again after each trick's
// animation, so the match's phase alone tells whether there is more to play.
void GameManager::InitiateHand() {
    _playedCardsGO.clear();
    _playedCards.clear();
    if (_match->CurrentPhase() != Match::Phase::Playing || _match->TrickSize() != 0) {
        // After the player has left there is no score to show, so the flow simply stops here.
        if (!_left) OnRoundEnd();
        return;
    }
    _trickCount = _match->TricksPlayed() + 1;
    if (_trickWinnerIndex == -1) {
        const std::string d = std::to_string(_currCardDistributorIndex);
        Log::Info("seqIndex = " + d + " currCardDistributorIndex = " + d);
    }
    // The order is copied for the whole trick, because seats are still looked up by position after
    // the match has taken the last card.
    _trickSequence.assign(4, 0);
    for (int p = 0; p < 4; ++p) _trickSequence[static_cast<size_t>(p)] = _match->SeatAt(p);
    AskForCard(0);
}

// `position` counts cards in the trick and is not a seat: with the order 2,3,0,1, position 0 asks
// seat 2.
void GameManager::AskForCard(int position) {
    const int seat = _trickSequence[static_cast<size_t>(position)];
    SeatTurnEvent.Raise(this, seat);
    playerScripts[static_cast<size_t>(seat)]->GiveCard(
        _playedCards, position,
        [this](CallBreakCard* card, SceneObject* object, int i) { SetPlayedCardFromPlayer(card, object, i); });
}

std::vector<SceneObject*> GameManager::LegalObjectsOf(const PlayerAndAI* seat) const {
    std::vector<SceneObject*> legal;
    for (int position : seat->PlayableCardsIndexes())
        if (position >= 0 && static_cast<size_t>(position) < seat->distributedCardsGO.size())
            legal.push_back(seat->distributedCardsGO[static_cast<size_t>(position)]);
    return legal;
}

// Receives a seat's card, lets the match judge it and then shows it. The table's lists change only
// once the card is accepted, so _playedCards stays in step with the match. `i` is the position in
// the trick that AskForCard passed on.
void GameManager::SetPlayedCardFromPlayer(CallBreakCard* card, SceneObject* cardObject, int i) {
    if (!_match || _match->IsOver()) return;
    const int seat = _trickSequence[static_cast<size_t>(i)];
    const MatchRefusal refusal = _match->Apply(MatchDecision::Card(seat, IdOf(card)));
    if (refusal != MatchRefusal::None) {
        Log::Error("Card of seat " + std::to_string(seat) + " refused: " + MatchRefusalText(refusal));
        return;
    }
    if (feed && seat == 0) feed->Decided(MatchDecision::Card(seat, IdOf(card)));
    _playedCardsGO.push_back(cardObject);
    _playedCards.push_back(card);
    // The list of legal cards is built only when somebody listens.
    if (CardPlayedEvent.HasSubscribers())
        CardPlayedEvent.Raise(this, seat, i, card, cardObject, LegalObjectsOf(playerScripts[static_cast<size_t>(seat)]));
    auto animate = [this, cardObject, i, seat] {
        if (gameAnimations)
            gameAnimations->PlayerPlayedCardsAnimation(cardObject, i, seat,
                                                       [this](int at) { OnPlayedCardsAnimationComplete(at); });
    };
    if (!_match->Rules().drawsPause[static_cast<size_t>(seat)]) {
        animate();
        return;
    }
    // Stretches the drawn pause over the allowed span: with limits 1 and 2, a pause of 0 waits 1
    // second, 0.5 waits 1.5 and 1 waits 2.
    const auto pause = static_cast<float>(_lastPlay.pause * (maxPlayerCardDur - minPlayerCardDur) + minPlayerCardDur);
    Tweens::Delay(pause, animate, this);
}

void GameManager::OnPlayedCardsAnimationComplete(int i) {
    const int next = i + 1;
    // Positions run from 0 to 3, so after position 3 the trick is complete.
    if (next > 3) {
        DeclareWinner();
        return;
    }
    AskForCard(next);
}

void GameManager::DeclareWinner() {
    Log::Info("Declaring winner");
    // The match named the winner when it took the fourth card; nothing is worked out again here.
    _trickWinnerIndex = _lastTrick.seat;
    // Turns the winning seat into its place in the trick: with the order 2,3,0,1 and winner 0, the
    // card at index 2 is the winning one.
    const auto at = std::find(_trickSequence.begin(), _trickSequence.end(), _trickWinnerIndex);
    const auto w = static_cast<size_t>(at - _trickSequence.begin());
    SceneObject* winningCard = w < _playedCardsGO.size() ? _playedCardsGO[w] : nullptr;
    for (PlayerAndAI* seat : playerScripts) seat->SetPlayedCards(_playedCards);
    TrickDecidedEvent.Raise(this, _trickWinnerIndex);
    Tweens::Delay(
        trickHoldDuration,
        [this, winningCard] {
            if (!gameAnimations || !winningCard) return;
            // The first callback raises the winner's count, the second opens the next trick or
            // ends the round.
            gameAnimations->TrickWinnerCardsAnimation(
                _playedCardsGO, winningCard, _trickWinnerIndex, [this](int winner) { UpdatePlayerTricksWon(winner); },
                [this] { InitiateHand(); });
        },
        this);
}

void GameManager::UpdatePlayerTricksWon(int /*winnerIndex*/) {
    // The stored winner is used and not the animation's argument; -1 means that no trick has been
    // won.
    if (_trickWinnerIndex < 0 || static_cast<size_t>(_trickWinnerIndex) >= playerScripts.size()) return;
    playerScripts[static_cast<size_t>(_trickWinnerIndex)]->PlayerWonTrick();
}

void GameManager::AddRoundRow(const MatchEvent& scored) {
    SceneObject* row = nullptr;
    if (roundListPr) {
        row = roundListPr();
        if (row && matchResultContentTransform) row->transform()->SetParent(matchResultContentTransform, false);
    }
    for (size_t i = 0; i < playerScripts.size() && i < 4; ++i) {
        // The event's totals already include the earlier rounds, so they replace the sum; adding
        // them would count those rounds twice.
        _playerPointsSum[i] = scored.totals[i];
        if (i < matchPointsSumTexts.size() && matchPointsSumTexts[i])
            matchPointsSumTexts[i]->text = FormatPoints(_playerPointsSum[i]);
        if (row && static_cast<int>(i) < row->transform()->childCount())
            if (Text* cell = row->transform()->GetChild(static_cast<int>(i))->gameObject()->GetComponent<Text>())
                cell->text = FormatPoints(scored.scores[i]);
        // Cleared for the next round. On a resumed table this runs before BuildTableAtState writes
        // the current counts back.
        playerScripts[i]->tricksWon = 0;
    }
}

// The round's row, history and counters from the match's score (the view's part of a round's end).
void GameManager::ShowRound(const MatchEvent& scored) {
    for (size_t i = 0; i < 4; ++i) {
        _roundTricks[i] = scored.tricks[i];
        const int call = scored.calls[i];
        // Outside Call Break the first round has no calls to compare with, so it is not reported.
        if (!(isCallBreak || scored.round > 1)) continue;
        if (scored.tricks[i] < call)
            Log::Info("Player " + std::to_string(i) + " didnt meet the target trick count = " + std::to_string(call));
        else if (isCallBreak)
            Log::Info("Extra points = " + FormatPoints(Rules::OverTrickFraction(scored.tricks[i] - call)));
    }
    AddRoundRow(scored);
    HistoryRound row;
    row.round = scored.round;
    for (size_t i = 0; i < 4; ++i) {
        row.calls[i] = scored.calls[i];
        row.tricks[i] = scored.tricks[i];
        row.scores[i] = scored.scores[i];
    }
    _historyRounds.push_back(row);
}

// Closes the round in a fixed order: ShowRound brings the totals and history up to date, the
// listeners hear the score, the journal is saved from those totals, and only then does the board
// open.
void GameManager::OnRoundEnd() {
    Log::Info("Round ended");
    // Allows InitiateRound to start the next round.
    _isRoundInProgress = false;
    const MatchEvent& scored = _lastScore;
    ShowRound(scored);
    _currCardDistributorIndex = _match->Dealer();
    Log::Info("Curr card distributor index = " + std::to_string(_currCardDistributorIndex));
    const std::vector<float> scores(scored.scores.begin(), scored.scores.end());
    RoundScoredEvent.Raise(this, scores);
    const bool isGameOver = _match->IsOver();
    // -1 stands for no winner while the match goes on.
    const int winner = isGameOver ? _match->Winner() : -1;
    if (isGameOver) {
        _isGameOver = true;
        MatchEndedEvent.Raise(this, winner);
    }
    JournalRoundEnd(isGameOver, winner);
    if (scoreboard) scoreboard->ShowScoreboard(isGameOver, winner, _journal.id);
    if (isGameOver && keepJournal && !_journal.paid) {
        // The board pays a win as it opens.
        _journal.paid = true;
        MatchJournal::Save(_journal);
    }
}

// The table as the replayed match stands: the scored rounds on the board, the
// hands in the seats, the trick in progress on the table, the calls and counts on
// the labels; then the seat whose turn it is is asked (or the board waits for the
// next round). Nothing is animated but the human's hand settling into its arc.
void GameManager::BuildTableAtState(int replayed) {
    // Comes first, because it fills the totals and history that the board and the journal need,
    // and clears the seats' trick counts that are set again below.
    for (const MatchEvent& scored : _replayedScores) ShowRound(scored);
    _replayedScores.clear();
    _roundCount = _match->Round();
    _currCardDistributorIndex = _match->Dealer();
    if (!MakeCardObjects()) return;
    const Vec3 deckSpot = gameLogic && gameLogic->deckParentTransform ? gameLogic->deckParentTransform->position() : Vec3(0);
    // Every card starts out hidden on the deck spot; only those in a hand or in the current trick
    // are placed again below.
    for (SceneObject* card : _objectOf) {
        card->SetActive(false);
        card->transform()->SetPosition(deckSpot);
    }
    const Match::Phase phase = _match->CurrentPhase();
    // Between rounds or after the end there is no hand to lay out and nobody to ask, so the board
    // opens and the method stops.
    if (phase == Match::Phase::BeforeRound || phase == Match::Phase::Over) {
        _isRoundInProgress = false;
        if (phase == Match::Phase::Over) _isGameOver = true;
        for (PlayerAndAI* seat : playerScripts) seat->ResetTrickCount();
        Log::Info("Match resumed at round " + std::to_string(_roundCount));
        MatchResumedEvent.Raise(this, replayed);
        if (scoreboard) scoreboard->ShowScoreboard(_isGameOver, _isGameOver ? _match->Winner() : -1);
        return;
    }
    _isRoundInProgress = true;
    _deckGO.clear();
    _deck.clear();
    // _dealt was filled by the replay's last deal, so the deck matches the round in progress.
    for (uint8_t id : _dealt.deck) {
        _deckGO.push_back(_objectOf[id]);
        _deck.push_back(_recordOf[id]);
    }
    for (size_t s = 0; s < 4; ++s) _dealtTrumpPositions[s] = _dealt.trumpPositions[s];
    // The hands as they are now, in the seats' holders.
    distributingPlayerCards.assign(4, {});
    distributingPlayerCardsGO.assign(4, {});
    for (size_t seat = 0; seat < 4 && seat < playerScripts.size(); ++seat) {
        // Walks the cards still held, lowest id first, by clearing one bit per pass; cards already
        // played are no longer in the mask.
        for (CardMask hand = _match->Hand(static_cast<int>(seat)); hand; hand &= hand - 1) {
            const auto id = static_cast<size_t>(Cards::Lowest(hand));
            distributingPlayerCards[seat].push_back(_recordOf[id]);
            distributingPlayerCardsGO[seat].push_back(_objectOf[id]);
        }
        if (gameAnimations) gameAnimations->PlaceHand(static_cast<int>(seat), distributingPlayerCardsGO[seat]);
        PlayerAndAI* s = playerScripts[seat];
        s->SetCards(distributingPlayerCards[seat], distributingPlayerCardsGO[seat]);
        s->OnCardsDistributed();
        s->tricksWon = _match->TricksTaken()[seat];
        s->calledTricks = _match->Calls()[seat];
        // A negative call means this seat has not called yet, so its label is reset instead of
        // showing a count.
        if (s->calledTricks >= 0)
            s->UpdateTrickCountText();
        else
            s->ResetTrickCount();
    }
    Log::Info("Match resumed at round " + std::to_string(_roundCount));
    MatchResumedEvent.Raise(this, replayed);
    if (phase == Match::Phase::Calling) {
        AskForCall();
        return;
    }
    // The trick in progress lies on the table.
    _trickCount = _match->TricksPlayed() + 1;
    // The winner of a trick leads the next one, so the seat at position 0 is the last winner;
    // before the first trick there is none.
    _trickWinnerIndex = _match->TricksPlayed() == 0 ? -1 : _match->SeatAt(0);
    _trickSequence.assign(4, 0);
    for (int p = 0; p < 4; ++p) _trickSequence[static_cast<size_t>(p)] = _match->SeatAt(p);
    _playedCards.clear();
    _playedCardsGO.clear();
    for (int p = 0; p < _match->TrickSize(); ++p) {
        const auto id = static_cast<size_t>(_match->TrickCard(p));
        _playedCards.push_back(_recordOf[id]);
        _playedCardsGO.push_back(_objectOf[id]);
        if (gameAnimations) gameAnimations->PlacePlayedCard(_objectOf[id], _match->SeatAt(p));
    }
    // The number of cards on the table is also the next position: with two cards down, position 2
    // is asked.
    AskForCard(_match->TrickSize());
}
