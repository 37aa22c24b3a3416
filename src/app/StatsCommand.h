#pragma once
#include <string>
#include <vector>

#include "shell/MatchHistory.h"

// The history's numbers as JSON.
std::string StatsJson(const std::vector<HistoryStats>& groups);

// `callbreak stats [--data-dir D] [--json]`. Returns the exit code.
int RunStatsCommand(int argc, char** argv);
