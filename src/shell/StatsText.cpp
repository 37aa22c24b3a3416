/*
 * Turns one group's numbers into display strings. Lines builds the list with the help of Title,
 * Percent and Points, and its order matters to callers: StatsPanel takes the first entry as its
 * title and drops the last, which it draws as bars instead.
 */
#include "StatsText.h"

#include <cmath>

#include "platform/FloatText.h"

namespace StatsText {

std::string Points(float value) { return FloatText::Shortest(value); }

std::string Percent(int part, int whole) {
    // Nothing played or called gives a dash and avoids a division by zero. Halves round up: 1 of 8
    // is 12.5, shown as 13%.
    if (whole <= 0) return "-";
    return std::to_string(static_cast<int>(std::lround(100.0 * part / whole))) + "%";
}

std::string Title(const HistoryStats& s) {
    std::string levels = s.levels;
    // Three bots of one level read as that level.
    const auto comma = levels.find(',');
    // "normal,normal,normal" becomes "normal"; a mixed list stays as it is.
    if (comma != std::string::npos && levels == levels.substr(0, comma) + "," + levels.substr(0, comma) + "," +
                                                   levels.substr(0, comma))
        levels = levels.substr(0, comma);
    return std::string(s.variant == "callbridge" ? "Call Bridge" : "Call Break") + ", " + levels + " bots";
}

std::vector<std::string> Lines(const HistoryStats& s) {
    std::vector<std::string> lines;
    lines.push_back(Title(s));
    lines.push_back("Played " + std::to_string(s.played) + ", won " + std::to_string(s.won) + " (" +
                    Percent(s.won, s.played) + ")");
    lines.push_back("Win streak: current " + std::to_string(s.currentStreak) + ", best " + std::to_string(s.bestStreak));
    // A best total of zero still prints as a number; the dash means there is none.
    lines.push_back("Best total: " + (s.bestTotal ? Points(*s.bestTotal) : std::string("-")));
    lines.push_back("Calls made: " + std::to_string(s.made) + " of " + std::to_string(s.roundsCalled) + " (" +
                    Percent(s.made, s.roundsCalled) + "), exactly: " + std::to_string(s.exact) + " (" +
                    Percent(s.exact, s.roundsCalled) + ")");
    std::string last = "Last totals:";
    for (float t : s.lastTotals) last += " " + Points(t);
    lines.push_back(last);
    return lines;
}

}  // namespace StatsText
