#include "app/MatchRecorder.h"

#include "game/GameManager.h"
#include "game/PlayerAndAI.h"
#include "platform/FloatText.h"
#include "platform/SceneObject.h"
#include "players/AI.h"

namespace {

int IdOf(const SceneObject* card) { return card ? Cards::IdOfName(card->name) : -1; }

CardMask MaskOf(const std::vector<SceneObject*>& cards) {
    CardMask mask = 0;
    for (const SceneObject* card : cards)
        if (const int id = IdOf(card); id >= 0) mask |= Cards::Bit(id);
    return mask;
}

template <class T, class U>
void CopyFour(std::array<T, 4>& to, const U& from) {
    for (size_t i = 0; i < 4 && i < from.size(); ++i) to[i] = static_cast<T>(from[i]);
}

}  // namespace

MatchRecorder::MatchRecorder(std::ostream& out, std::function<uint64_t()> seedOfMatch, std::string humanPolicy)
    : out(out), writer(out), seedOfMatch(std::move(seedOfMatch)), humanPolicy(std::move(humanPolicy)) {
    using GM = GameManager;
    connections.push_back(GM::MatchSealedEvent.Connect([this](GM* m) { OnMatchSealed(m); }));
    connections.push_back(GM::CardsDealtEvent.Connect([this](GM* m) { OnCardsDealt(m); }));
    connections.push_back(GM::CallMadeEvent.Connect([this](GM* m, int seat) { OnCallMade(m, seat); }));
    connections.push_back(GM::CardPlayedEvent.Connect(
        [this](GM* m, int seat, int position, CallBreakCard*, SceneObject* card, const std::vector<SceneObject*>& legal) {
            OnCardPlayed(m, seat, position, card, legal);
        }));
    connections.push_back(GM::TrickDecidedEvent.Connect([this](GM* m, int w) { OnTrickDecided(m, w); }));
    connections.push_back(
        GM::RoundScoredEvent.Connect([this](GM* m, const std::vector<float>& scores) { OnRoundScored(m, scores); }));
    connections.push_back(GM::MatchEndedEvent.Connect([this](GM* m, int w) { OnMatchEnded(m, w); }));
}

MatchRecorder::~MatchRecorder() {
    out.flush();
}

std::string MatchRecorder::FormatFloat(float value) {
    return FloatText::Shortest(value);
}

void MatchRecorder::Write(const MatchEvent& event) {
    writer.flushEachLine = flushEachLine;
    writer.Write(event);
}

void MatchRecorder::OnMatchSealed(GameManager* manager) {
    std::array<std::string, 4> levels{humanPolicy, "normal", "normal", "normal"};
    for (size_t s = 1; s < manager->playerScripts.size() && s < 4; ++s) {
        const auto* ai = dynamic_cast<const AI*>(manager->playerScripts[s]);
        levels[s] = std::string(BotLevelName(ai ? ai->level : BotLevel::Normal));
    }
    writer.Begin(manager->isCallBreak ? MatchVariant::CallBreak : MatchVariant::CallBridge,
                 seedOfMatch ? seedOfMatch() : 0, levels);
    const MatchSeal& seal = manager->Seal();
    if (seal.IsSealed()) writer.Seal(seal.commitment, seal.seed, seal.salt);
    Write(MatchEvent{});
}

void MatchRecorder::OnCardsDealt(GameManager* manager) {
    MatchEvent e;
    e.kind = MatchEvent::Kind::Dealt;
    e.round = manager->RoundCount();
    e.dealer = manager->DealerIndex();
    const auto& deck = manager->DeckObjects();
    for (size_t p = 0; p < e.deck.size() && p < deck.size(); ++p) e.deck[p] = static_cast<uint8_t>(IdOf(deck[p]));
    CopyFour(e.trumpPositions, manager->DealtTrumpPositions());
    for (size_t s = 0; s < 4 && s < manager->playerScripts.size(); ++s)
        e.hands[s] = MaskOf(manager->playerScripts[s]->distributedCardsGO);
    Write(e);
}

void MatchRecorder::OnCallMade(GameManager* manager, int seat) {
    MatchEvent e;
    e.kind = MatchEvent::Kind::Called;
    e.round = manager->RoundCount();
    e.seat = seat;
    e.value = manager->playerScripts[static_cast<size_t>(seat)]->targetHandWinCount;
    Write(e);
}

void MatchRecorder::OnCardPlayed(GameManager* manager, int seat, int position, SceneObject* card,
                                 const std::vector<SceneObject*>& legal) {
    MatchEvent e;
    e.kind = MatchEvent::Kind::CardPlayed;
    e.round = manager->RoundCount();
    e.trick = manager->HandCount();
    e.seat = seat;
    e.position = position;
    e.value = IdOf(card);
    e.legal = MaskOf(legal);
    Write(e);
}

void MatchRecorder::OnTrickDecided(GameManager* manager, int winner) {
    MatchEvent e;
    e.kind = MatchEvent::Kind::TrickWon;
    e.round = manager->RoundCount();
    e.trick = manager->HandCount();
    e.seat = winner;
    Write(e);
}

void MatchRecorder::OnRoundScored(GameManager* manager, const std::vector<float>& scores) {
    MatchEvent e;
    e.kind = MatchEvent::Kind::RoundScored;
    e.round = manager->RoundCount();
    CopyFour(e.tricks, manager->RoundTricks());
    CopyFour(e.scores, scores);
    CopyFour(e.totals, manager->PlayerPointsSum());
    Write(e);
}

void MatchRecorder::OnMatchEnded(GameManager* manager, int winner) {
    MatchEvent e;
    e.kind = MatchEvent::Kind::MatchOver;
    e.round = manager->RoundCount();
    e.seat = winner;
    CopyFour(e.totals, manager->PlayerPointsSum());
    Write(e);
}
