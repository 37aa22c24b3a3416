#pragma once
#include <string>
#include <vector>

#include "shell/MatchHistory.h"

// The stats of one group in words, for the lobby's panel and the command line.
namespace StatsText {
// "Call Break, normal bots"
std::string Title(const HistoryStats& stats);
// Title, then played/won, streaks, best total, calls, and the last totals.
std::vector<std::string> Lines(const HistoryStats& stats);
// "25%" (whole percent, '.' never needed).
std::string Percent(int part, int whole);
std::string Points(float value);
}  // namespace StatsText
