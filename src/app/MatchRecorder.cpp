#include "app/MatchRecorder.h"


#include "game/GameManager.h"
#include "game/PlayerAndAI.h"
#include "platform/FloatText.h"
#include "platform/SceneObject.h"
#include "players/AI.h"

namespace {

void AppendName(std::string& line, const SceneObject* card) {
    line += '"';
    line += card ? card->name : std::string();
    line += '"';
}

void AppendNames(std::string& line, const std::vector<SceneObject*>& cards) {
    line += '[';
    for (size_t i = 0; i < cards.size(); ++i) {
        if (i) line += ',';
        AppendName(line, cards[i]);
    }
    line += ']';
}

template <class T, class Format>
void AppendList(std::string& line, const std::vector<T>& values, Format format) {
    line += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) line += ',';
        line += format(values[i]);
    }
    line += ']';
}

// ,"normal","normal","normal": the level of each computer seat.
std::string BotLevels(const GameManager* manager) {
    std::string text;
    for (size_t s = 1; s < manager->playerScripts.size(); ++s) {
        const auto* ai = dynamic_cast<const AI*>(manager->playerScripts[s]);
        text += ",\"" + std::string(BotLevelName(ai ? ai->level : BotLevel::Normal)) + "\"";
    }
    return text;
}

std::string Int(int v) { return std::to_string(v); }

std::string Head(const char* type, int round) {
    return std::string("{\"type\":\"") + type + "\",\"round\":" + std::to_string(round);
}

}  // namespace

MatchRecorder::MatchRecorder(std::ostream& out, std::function<uint64_t()> seedOfMatch, std::string humanPolicy)
    : out(out), seedOfMatch(std::move(seedOfMatch)), humanPolicy(std::move(humanPolicy)) {
    using GM = GameManager;
    connections.push_back(GM::MatchStartedEvent.Connect([this](GM* m) { OnMatchStarted(m); }));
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

void MatchRecorder::WriteLine(const std::string& line) {
    out << line << '\n';
    if (flushEachLine) out.flush();
}

void MatchRecorder::OnMatchStarted(GameManager* manager) {
    const uint64_t seed = seedOfMatch ? seedOfMatch() : 0;
    WriteLine(std::string("{\"type\":\"match\",\"variant\":\"") + (manager->isCallBreak ? "callbreak" : "callbridge") +
              "\",\"seed\":" + std::to_string(seed) + ",\"levels\":[\"" + humanPolicy + "\"" + BotLevels(manager) + "]}");
}

void MatchRecorder::OnCardsDealt(GameManager* manager) {
    std::string line = Head("deal", manager->RoundCount());
    line += ",\"dealer\":" + std::to_string(manager->DealerIndex()) + ",\"deck\":";
    AppendNames(line, manager->DeckObjects());
    const auto& trumps = manager->DealtTrumpPositions();
    line += ",\"trumps\":";
    AppendList(line, std::vector<int>(trumps.begin(), trumps.end()), Int);
    line += ",\"hands\":[";
    for (size_t s = 0; s < manager->playerScripts.size(); ++s) {
        if (s) line += ',';
        AppendNames(line, manager->playerScripts[s]->distributedCardsGO);
    }
    WriteLine(line + "]}");
}

void MatchRecorder::OnCallMade(GameManager* manager, int seat) {
    const int call = manager->playerScripts[static_cast<size_t>(seat)]->targetHandWinCount;
    WriteLine(Head("call", manager->RoundCount()) + ",\"seat\":" + std::to_string(seat) +
              ",\"call\":" + std::to_string(call) + "}");
}

void MatchRecorder::OnCardPlayed(GameManager* manager, int seat, int position, SceneObject* card,
                                 const std::vector<SceneObject*>& legal) {
    std::string line = Head("play", manager->RoundCount());
    line += ",\"trick\":" + std::to_string(manager->HandCount()) + ",\"seat\":" + std::to_string(seat) +
            ",\"position\":" + std::to_string(position) + ",\"card\":";
    AppendName(line, card);
    line += ",\"legal\":";
    AppendNames(line, legal);
    WriteLine(line + "}");
}

void MatchRecorder::OnTrickDecided(GameManager* manager, int winner) {
    WriteLine(Head("trick", manager->RoundCount()) + ",\"trick\":" + std::to_string(manager->HandCount()) +
              ",\"winner\":" + std::to_string(winner) + "}");
}

void MatchRecorder::OnRoundScored(GameManager* manager, const std::vector<float>& scores) {
    std::string line = Head("round", manager->RoundCount());
    const std::vector<int> tricks(manager->RoundTricks().begin(), manager->RoundTricks().end());
    line += ",\"tricks\":";
    AppendList(line, tricks, Int);
    line += ",\"scores\":";
    AppendList(line, scores, FormatFloat);
    line += ",\"totals\":";
    AppendList(line, manager->PlayerPointsSum(), FormatFloat);
    WriteLine(line + "}");
}

void MatchRecorder::OnMatchEnded(GameManager* manager, int winner) {
    std::string line = std::string("{\"type\":\"end\",\"winner\":") + std::to_string(winner) + ",\"totals\":";
    AppendList(line, manager->PlayerPointsSum(), FormatFloat);
    WriteLine(line + "}");
}
