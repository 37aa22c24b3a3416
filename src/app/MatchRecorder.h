#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Event.h"

class CallBreakCard;
class GameManager;
class SceneObject;

// Writes the match record as JSON Lines while attached: one line per match start,
// deal, call, played card, decided trick, scored round and match end, in the
// order they happen. Card names are the card objects' names ("H_10").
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
    void OnMatchStarted(GameManager* manager);
    void OnCardsDealt(GameManager* manager);
    void OnCallMade(GameManager* manager, int seat);
    void OnCardPlayed(GameManager* manager, int seat, int position, SceneObject* card,
                      const std::vector<SceneObject*>& legal);
    void OnTrickDecided(GameManager* manager, int winner);
    void OnRoundScored(GameManager* manager, const std::vector<float>& scores);
    void OnMatchEnded(GameManager* manager, int winner);
    void WriteLine(const std::string& line);

    std::ostream& out;
    std::function<uint64_t()> seedOfMatch;
    std::string humanPolicy;
    // The match events this listens to, dropped with it.
    std::vector<Connection> connections;
};
