#include "game/GameManager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "game/GameLogic.h"
#include "game/PlayerAndAI.h"
#include "platform/FloatText.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/Random.h"
#include "platform/SceneObject.h"
#include "platform/Tween.h"
#include "platform/Ui.h"
#include "shell/CoinSystem.h"
#include "shell/PanelStack.h"

namespace {

// Shortest text that reads back as the same float, '.' as the decimal point.
std::string FormatPoints(float value) {
    return FloatText::Shortest(value);
}

// One decimal place, computed in double precision, halves to the even neighbour.
float RoundToTenth(float value) {
    return static_cast<float>(std::nearbyint(static_cast<double>(value) * 10.0) / 10.0);
}

}  // namespace

void GameManager::Start() {
    if (Prefs::GetInt("IsCallBreak", 0) == 0) {
        isCallBreak = true;
        _maxRoundCount = 5;
    } else {
        isCallBreak = false;
        _maxRoundCount = 30;
    }
    trumpCardType = CardType::Spade;
    _currCardDistributorIndex = 0;
    MatchStartedEvent.Raise(this);
    if (keepJournal) BeginJournal();
    SealMatch();
}

void GameManager::SealMatch() {
    _seal = MatchSeal{};
    _seal.seed = keepJournal ? _journal.seed : Random::LastSeed();
    MatchSealer* sealer = MatchSealer::Current();
    _seal.salt = keepJournal ? _journal.salt : sealer->NewSalt(_seal.seed);
    Ref<GameManager> self(this);
    auto sealed = [self](std::string commitment) {
        GameManager* manager = self.get();
        if (!manager) return;
        manager->_seal.commitment = std::move(commitment);
        MatchSealedEvent.Raise(manager);
        manager->InitiateRound();
    };
    if (_seal.salt.empty()) {
        sealed({});
        return;
    }
    sealer->Commit(_seal.seed, _seal.salt, sealed);
}

void GameManager::BeginJournal() {
    std::optional<MatchJournalData>& pending = MatchJournal::PendingResume();
    if (pending && !pending->begun()) {
        // Written by the lobby before the first deal: the match starts from here.
        _journal = std::move(*pending);
        pending.reset();
        _journal.levels = botLevels;
        MatchJournal::rebuilding = false;
        _journal.seed = Random::LastSeed();
        _journal.salt = MatchSealer::Current()->NewSalt(_journal.seed);
        _journal.variant = isCallBreak ? "callbreak" : "callbridge";
        if (_journal.id.empty()) _journal.id = MatchJournal::NewMatchId();
        MatchJournal::Save(_journal);
        return;
    }
    if (pending) {
        _journal = std::move(*pending);
        pending.reset();
        Random::Seed(_journal.seed);
        // A journal from before salts were kept: the match is sealed afresh.
        if (_journal.salt.empty()) _journal.salt = MatchSealer::Current()->NewSalt(_journal.seed);
        _replay.assign(_journal.decisions.begin(), _journal.decisions.end());
        MatchJournal::rebuilding = !_replay.empty();
        Log::Info("Resuming match: " + std::to_string(_replay.size()) + " decisions");
        return;
    }
    MatchJournal::rebuilding = false;
    _journal = MatchJournalData{};
    _journal.id = MatchJournal::NewMatchId();
    _journal.variant = isCallBreak ? "callbreak" : "callbridge";
    _journal.seed = Random::LastSeed();
    _journal.salt = MatchSealer::Current()->NewSalt(_journal.seed);
    _journal.levels = botLevels;
    MatchJournal::Save(_journal);
}

bool GameManager::TakeReplayedCall(int& call) {
    if (_replay.empty() || !_replay.front().isCall) return false;
    call = _replay.front().call;
    _replay.pop_front();
    ++_replayedDecisions;
    return true;
}

bool GameManager::TakeReplayedCard(std::string& card) {
    if (_replay.empty() || _replay.front().isCall) return false;
    card = _replay.front().card;
    _replay.pop_front();
    ++_replayedDecisions;
    return true;
}

void GameManager::RejectReplayedDecision() {
    if (_replayedDecisions <= 0) return;
    --_replayedDecisions;
    const size_t dropped = _replay.size() + 1;
    _replay.clear();
    _journal.decisions.resize(_journal.decisions.size() - std::min(dropped, _journal.decisions.size()));
    MatchJournal::rebuilding = false;
    Log::Error("Match journal does not fit the match; " + std::to_string(dropped) + " decisions dropped");
    MatchJournal::Save(_journal);
}

void GameManager::FinishRebuilding() {
    if (!MatchJournal::rebuilding) return;
    MatchJournal::rebuilding = false;
    if (!_replay.empty()) {
        // The journal asks for a decision the table cannot take: play on from here.
        Log::Error("Match journal does not fit the match; " + std::to_string(_replay.size()) +
                   " decisions dropped");
        _journal.decisions.resize(_journal.decisions.size() - _replay.size());
        _replay.clear();
        MatchJournal::Save(_journal);
    }
    Log::Info("Match resumed at round " + std::to_string(_roundCount));
}

void GameManager::JournalDecision(MatchJournalData::Decision decision) {
    if (!keepJournal) return;
    if (_replayedDecisions > 0) {
        --_replayedDecisions;
        // The last replayed decision: stop here, or at the round's end when that was
        // reached before.
        if (_replay.empty() && _journal.roundsScored < _roundCount) FinishRebuilding();
        return;
    }
    FinishRebuilding();
    _journal.decisions.push_back(std::move(decision));
    MatchJournal::Save(_journal);
}

void GameManager::AddToHistory(int winner) {
    if (!MatchJournal::Active()) return;
    HistoryMatch match;
    match.key = _journal.id.empty() ? MatchJournal::NewMatchId() : _journal.id;
    match.finishedAt = MatchHistory::NowUtc();
    match.variant = _journal.variant;
    for (size_t i = 0; i < _journal.levels.size(); ++i) match.levels += (i ? "," : "") + _journal.levels[i];
    match.seed = _journal.seed;
    for (size_t i = 0; i < 4 && i < _playerPointsSum.size(); ++i) match.totals[i] = _playerPointsSum[i];
    match.winner = winner;
    match.rounds = _historyRounds;
    MatchHistory history(MatchHistory::DefaultFile());
    if (!history.Add(match)) Log::Error("Match history not saved: " + history.Error());
}

void GameManager::JournalRoundEnd(bool isGameOver, int winner) {
    if (!keepJournal) return;
    _journal.round = _roundCount;
    _journal.roundsScored = _roundCount;
    _journal.totals = _playerPointsSum;
    if (isGameOver) {
        FinishRebuilding();
        AddToHistory(winner);
        _journal.finished = true;
        _journal.winner = winner;
        _journal.prize = winner == 0 ? CoinSystem::MatchWinPrize : 0;
        CoinSystem* wallet = CoinSystem::instance.get();
        _journal.balanceBefore = wallet ? wallet->GetCurrentBalance() : 0;
        _journal.paid = _journal.prize == 0 || !wallet;
        MatchJournal::Save(_journal);
        return;
    }
    if (MatchJournal::rebuilding && !_replay.empty()) {
        // The human went on to the next round before: go on once the board is up.
        Tweens::Delay(1, [this] { InitiateRound(); }, this);
        return;
    }
    FinishRebuilding();
    MatchJournal::Save(_journal);
}

void GameManager::Update() {
    if (Input::GetKeyDown(KeyCode::Escape)) PanelStack::BackKey();
}

void GameManager::InitiateRound() {
    if (_isGameOver) return;
    if (_isRoundInProgress) {
        Log::Info("Round already in progress");
        return;
    }
    _isRoundInProgress = true;
    if (scoreboard) scoreboard->HideScoreboard(nullptr);
    _handCount = 0;
    _handWinnerIndex = -1;
    _roundCount += 1;
    if (keepJournal) _journal.round = std::max(_journal.round, _roundCount);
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

void GameManager::SetDeck() {
    if (gameLogic) gameLogic->SetDeck(_deckGO, _deck, _prevRoundDeckGO, _prevRoundDeck);
}

void GameManager::SetCardsPlayerGet() {
    Log::Info("SetCardsPlayerGet");
    distributingPlayerCards.clear();
    distributingPlayerCardsGO.clear();
    std::vector<int> trumpPositions;
    for (size_t p = 0; p < _deck.size(); ++p)
        if (_deck[p]->GetCardType() == trumpCardType) trumpPositions.push_back(static_cast<int>(p));
    _dealtTrumpPositions = {-1, -1, -1, -1};
    for (int seat = 0; seat < 4 && !trumpPositions.empty(); ++seat) {
        const int pick = Random::Range(0, static_cast<int>(trumpPositions.size()));
        const int position = trumpPositions[static_cast<size_t>(pick)];
        trumpPositions.erase(trumpPositions.begin() + pick);
        _dealtTrumpPositions[static_cast<size_t>(seat)] = position;
        distributingPlayerCards.push_back({_deck[static_cast<size_t>(position)]});
        distributingPlayerCardsGO.push_back({_deckGO[static_cast<size_t>(position)]});
    }
    size_t seat = 0;
    for (size_t p = 0; p < _deck.size() && seat < distributingPlayerCards.size(); ++p) {
        if (std::find(_dealtTrumpPositions.begin(), _dealtTrumpPositions.end(), static_cast<int>(p)) !=
            _dealtTrumpPositions.end())
            continue;
        distributingPlayerCards[seat].push_back(_deck[p]);
        distributingPlayerCardsGO[seat].push_back(_deckGO[p]);
        if (static_cast<int>(distributingPlayerCards[seat].size()) >= playerCardsCount) ++seat;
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
    const auto seat = static_cast<size_t>(i);
    if (seat >= playerScripts.size() || seat >= distributingPlayerCards.size()) return;
    playerScripts[seat]->SetCards(distributingPlayerCards[seat], distributingPlayerCardsGO[seat]);
}

void GameManager::OnPlayerCardsDistributed() {
    Log::Info("Player card distributed round number: " + std::to_string(_roundCount));
    for (PlayerAndAI* seat : playerScripts) seat->OnCardsDistributed();
    CardsDealtEvent.Raise(this);
    if (_roundCount == 1 && !isCallBreak)
        InitiateHand();
    else
        SetPlayerCallCounts();
}

void GameManager::SetPlayerCallCounts() {
    const int last = static_cast<int>(playerScripts.size()) - 1;
    playerScripts.back()->SetPlayerCallCount(last, [this](int index) { OnPlayerCallCountSet(index); });
}

void GameManager::OnPlayerCallCountSet(int index) {
    CallMadeEvent.Raise(this, index);
    if (index == 0) {
        MatchJournalData::Decision decision;
        decision.round = _roundCount;
        decision.isCall = true;
        decision.call = playerScripts[0]->targetHandWinCount;
        JournalDecision(std::move(decision));
    }
    if (index == 0) {
        InitiateHand();
        return;
    }
    playerScripts[static_cast<size_t>(index - 1)]->SetPlayerCallCount(
        index - 1, [this](int next) { OnPlayerCallCountSet(next); });
}

void GameManager::InitiateHand() {
    _playedCardsGO.clear();
    _playedCards.clear();
    if (_handCount >= playerCardsCount) {
        OnRoundEnd();
        return;
    }
    _handCount += 1;
    _handSequence = gameLogic->GetCurrentHandSequence(_currCardDistributorIndex, _handWinnerIndex, _roundCount);
    GetPlayerCards();
}

void GameManager::GetPlayerCards() {
    SeatTurnEvent.Raise(this, _handSequence[0]);
    playerScripts[static_cast<size_t>(_handSequence[0])]->GiveCard(
        _playedCards, 0, [this](CallBreakCard* card, SceneObject* object, int i) {
            SetPlayedCardFromPlayer(card, object, i);
        });
}

std::vector<SceneObject*> GameManager::LegalObjectsOf(const PlayerAndAI* seat) const {
    std::vector<SceneObject*> legal;
    for (int position : seat->PlayableCardsIndexes())
        if (position >= 0 && static_cast<size_t>(position) < seat->distributedCardsGO.size())
            legal.push_back(seat->distributedCardsGO[static_cast<size_t>(position)]);
    return legal;
}

void GameManager::SetPlayedCardFromPlayer(CallBreakCard* card, SceneObject* cardObject, int i) {
    currHandCards.push_back(card);
    _playedCardsGO.push_back(cardObject);
    _playedCards.push_back(card);
    const int seat = _handSequence[static_cast<size_t>(i)];
    if (CardPlayedEvent.HasSubscribers())
        CardPlayedEvent.Raise(this, seat, i, card, cardObject, LegalObjectsOf(playerScripts[static_cast<size_t>(seat)]));
    if (seat == 0 && cardObject) {
        MatchJournalData::Decision decision;
        decision.round = _roundCount;
        decision.card = cardObject->name;
        JournalDecision(std::move(decision));
    }
    auto animate = [this, cardObject, i, seat] {
        if (gameAnimations)
            gameAnimations->PlayerPlayedCardsAnimation(cardObject, i, seat,
                                                       [this](int at) { OnPlayedCardsAnimationComplete(at); });
    };
    if (seat == 0) {
        animate();
        return;
    }
    const double r = Random::Value();
    const auto pause = static_cast<float>(r * (maxPlayerCardDur - minPlayerCardDur) + minPlayerCardDur);
    Tweens::Delay(pause, animate, this);
}

void GameManager::OnPlayedCardsAnimationComplete(int i) {
    const int next = i + 1;
    if (next > 3) {
        DeclareWinner();
        return;
    }
    SeatTurnEvent.Raise(this, _handSequence[static_cast<size_t>(next)]);
    playerScripts[static_cast<size_t>(_handSequence[static_cast<size_t>(next)])]->GiveCard(
        _playedCards, next, [this](CallBreakCard* card, SceneObject* object, int at) {
            SetPlayedCardFromPlayer(card, object, at);
        });
}

void GameManager::DeclareWinner() {
    Log::Info("Declaring winner");
    currHandCards.clear();
    const int w = gameLogic->GetWInnerIndex(_playedCards);
    SceneObject* winningCard = _playedCardsGO[static_cast<size_t>(w)];
    _handWinnerIndex = _handSequence[static_cast<size_t>(w)];
    _prevRoundDeck.insert(_prevRoundDeck.end(), _playedCards.begin(), _playedCards.end());
    _prevRoundDeckGO.insert(_prevRoundDeckGO.end(), _playedCardsGO.begin(), _playedCardsGO.end());
    for (PlayerAndAI* seat : playerScripts) seat->SetPlayedCards(_playedCards);
    TrickDecidedEvent.Raise(this, _handWinnerIndex);
    Tweens::Delay(
        trickHoldDuration,
        [this, winningCard] {
            if (!gameAnimations) return;
            gameAnimations->HandWinnerCardsAnimation(
                _playedCardsGO, winningCard, _handWinnerIndex, [this](int winner) { UpdatePlayerHandWinCount(winner); },
                [this] { InitiateHand(); });
        },
        this);
}

void GameManager::UpdatePlayerHandWinCount(int /*winnerIndex*/) {
    if (_handWinnerIndex < 0 || static_cast<size_t>(_handWinnerIndex) >= playerScripts.size()) return;
    playerScripts[static_cast<size_t>(_handWinnerIndex)]->PlayerWonHand();
}

bool GameManager::AddRoundRow(const std::vector<float>& scores) {
    SceneObject* row = nullptr;
    if (roundListPr) {
        row = roundListPr();
        if (row && matchResultContentTransform) row->transform()->SetParent(matchResultContentTransform, false);
    }
    bool over = false;
    for (size_t i = 0; i < playerScripts.size() && i < scores.size(); ++i) {
        _playerPointsSum[i] = RoundToTenth(_playerPointsSum[i] + scores[i]);
        if (i < matchPointsSumTexts.size() && matchPointsSumTexts[i])
            matchPointsSumTexts[i]->text = FormatPoints(_playerPointsSum[i]);
        if (row && static_cast<int>(i) < row->transform()->childCount())
            if (Text* cell = row->transform()->GetChild(static_cast<int>(i))->gameObject()->GetComponent<Text>())
                cell->text = FormatPoints(scores[i]);
        playerScripts[i]->handWinCount = 0;
        if (_playerPointsSum[i] >= 30.0f && !isCallBreak) over = true;
    }
    return over;
}

void GameManager::OnRoundEnd() {
    Log::Info("Round ended");
    _isRoundInProgress = false;
    const std::vector<float> scores = gameLogic->GetPlayerScores(_roundCount, playerScripts);
    for (size_t i = 0; i < playerScripts.size() && i < _roundTricks.size(); ++i)
        _roundTricks[i] = playerScripts[i]->handWinCount;
    const bool reachedThirty = AddRoundRow(scores);
    HistoryRound row;
    row.round = _roundCount;
    const bool called = isCallBreak || _roundCount > 1;
    for (size_t i = 0; i < 4 && i < playerScripts.size(); ++i) {
        row.calls[i] = called ? playerScripts[i]->targetHandWinCount : -1;
        row.tricks[i] = _roundTricks[i];
        if (i < scores.size()) row.scores[i] = scores[i];
    }
    _historyRounds.push_back(row);
    _currCardDistributorIndex = _currCardDistributorIndex == 0 ? 3 : _currCardDistributorIndex - 1;
    Log::Info("Curr card distributor index = " + std::to_string(_currCardDistributorIndex));
    RoundScoredEvent.Raise(this, scores);
    const bool isGameOver = isCallBreak ? _roundCount == _maxRoundCount : reachedThirty;
    const int winner = isGameOver ? GetMatchWinnerIndex() : -1;
    if (isGameOver) MatchEndedEvent.Raise(this, winner);
    JournalRoundEnd(isGameOver, winner);
    if (scoreboard) scoreboard->ShowScoreboard(isGameOver, winner, _journal.id);
    if (isGameOver && keepJournal && !_journal.paid) {
        // The board pays a win as it opens.
        _journal.paid = true;
        MatchJournal::Save(_journal);
    }
}

int GameManager::GetMatchWinnerIndex() {
    _isGameOver = true;
    const auto first = _playerPointsSum.begin();
    const auto last = first + std::min<std::ptrdiff_t>(4, static_cast<std::ptrdiff_t>(_playerPointsSum.size()));
    return static_cast<int>(std::max_element(first, last) - first);
}
