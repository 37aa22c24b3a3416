/*
 * Turns the match events raised by GameManager into record lines. The constructor subscribes one
 * handler, which opens a new record on Started and then passes every event, Started included, to
 * the writer.
 */
#include "app/MatchRecorder.h"

#include "game/GameManager.h"
#include "platform/FloatText.h"
#include "players/AI.h"

// sink is declared before writer, so it copies out before the writer moves from it; swapping the
// two fields would break this.
MatchRecorder::MatchRecorder(MatchRecordWriter::Sink out, std::function<uint64_t()> seedOfMatch, std::string humanPolicy)
    : sink(out), writer(std::move(out)), seedOfMatch(std::move(seedOfMatch)), humanPolicy(std::move(humanPolicy)) {
    using GM = GameManager;
    connections.push_back(GM::MatchEventRaised.Connect([this](GM* m, const MatchEvent& e) { OnMatchEvent(m, e); }));
}

MatchRecorder::~MatchRecorder() {
    sink("", true);
}

std::string MatchRecorder::FormatFloat(float value) {
    return FloatText::Shortest(value);
}

void MatchRecorder::OnMatchEvent(GameManager* manager, const MatchEvent& event) {
    if (event.kind == MatchEvent::Kind::Started) {
        std::array<std::string, 4> levels{humanPolicy, "normal", "normal", "normal"};
        for (size_t s = 1; s < manager->playerScripts.size() && s < 4; ++s) {
            // Seat 0 keeps humanPolicy; another seat whose script is not an AI is written as
            // Normal.
            const auto* ai = dynamic_cast<const AI*>(manager->playerScripts[s]);
            levels[s] = std::string(BotLevelName(ai ? ai->level : BotLevel::Normal));
        }
        const Match* match = manager->CurrentMatch();
        writer.Begin(match ? match->Rules().variant : MatchVariant::CallBreak, seedOfMatch ? seedOfMatch() : 0, levels);
        // The match is sealed before its first deal: the match line carries the commitment.
        const MatchSeal& seal = manager->Seal();
        if (seal.IsSealed()) writer.Seal(seal.commitment, seal.seed, seal.salt);
    }
    // Copied on each event, so a change to the public field holds from the next Write.
    writer.flushEachLine = flushEachLine;
    writer.Write(event);
}
