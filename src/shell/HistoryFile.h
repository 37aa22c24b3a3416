#pragma once
#include <string>
#include <vector>

#include "shell/MatchHistory.h"

// The match history as plain data: the stats panel's numbers counted over a list of
// matches, and the list as JSON text. The page keeps its history this way; the
// desktop's SQLite store answers the same numbers with its queries.
namespace HistoryFile {
// One group per variant and levels, Call Break first; matches oldest first.
std::vector<HistoryStats> Stats(const std::vector<HistoryMatch>& matches);
std::string ToJson(const std::vector<HistoryMatch>& matches);
// False with error when the text is not a history this code wrote.
bool FromJson(const std::string& text, std::vector<HistoryMatch>& matches, std::string& error);
// UTC now as the history stores it, "2026-12-23T17:30:00Z".
std::string NowUtc();
}  // namespace HistoryFile
