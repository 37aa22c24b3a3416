#pragma once
#include <functional>
#include <string>

// The scoreboard the match flow shows after each round, implemented by the table's
// presentation (ScoreboardManager) and wired by the scene.
class MatchScoreboard {
public:
    virtual ~MatchScoreboard() = default;
    // Shows the round's (or, with isGameOver, the match's) result; winnerIndex -1 until
    // the end. matchId names the match a prize belongs to (empty: none known).
    virtual void ShowScoreboard(bool isGameOver, int winnerIndex, const std::string& matchId = "") = 0;
    // Hides the panel; callback once it is out of sight (may be null).
    virtual void HideScoreboard(std::function<void()> callback) = 0;
};
