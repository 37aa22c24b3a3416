#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "game/MatchRecord.h"
#include "platform/Event.h"

class CallBreakCard;
class GameManager;
class SceneObject;

// Writes the table's match record while attached: the table's match events become
// the match's events, written by MatchRecordWriter (the text a match alone writes).
// The match line is written once the match is sealed, with its commitment.
class MatchRecorder {
public:
    // seedOfMatch gives the seed reported on each match line; humanPolicy names how
    // seat 0 plays in the match line's "levels" (the bots' levels follow).
    MatchRecorder(std::ostream& out, std::function<uint64_t()> seedOfMatch, std::string humanPolicy = "human");
    ~MatchRecorder();
    MatchRecorder(const MatchRecorder&) = delete;
    MatchRecorder& operator=(const MatchRecorder&) = delete;

    // Hands every line to the system at once (a killed runner keeps what it wrote).
    bool flushEachLine = false;

    // Shortest text that reads back as the same 32-bit float ("4.2", "-4", "1.12").
    static std::string FormatFloat(float value);

private:
    void OnMatchSealed(GameManager* manager);
    void OnCardsDealt(GameManager* manager);
    void OnCallMade(GameManager* manager, int seat);
    void OnCardPlayed(GameManager* manager, int seat, int position, SceneObject* card,
                      const std::vector<SceneObject*>& legal);
    void OnTrickDecided(GameManager* manager, int winner);
    void OnRoundScored(GameManager* manager, const std::vector<float>& scores);
    void OnMatchEnded(GameManager* manager, int winner);
    void Write(const MatchEvent& event);

    std::ostream& out;
    MatchRecordWriter writer;
    std::function<uint64_t()> seedOfMatch;
    std::string humanPolicy;
    // The match events this listens to, dropped with it.
    std::vector<Connection> connections;
};
