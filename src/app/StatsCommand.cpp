/*
 * Reports the stored match history as readable lines or as JSON. The command resolves the data
 * folder, reads the grouped statistics if a history file exists, and passes the groups to one of
 * the two formatters. A missing file simply leaves the list of groups empty, which counts as
 * success; a history that exists but cannot be opened is an error.
 */
#include "app/StatsCommand.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/DataDir.h"
#include "shell/StatsText.h"

namespace {
// The float as the double its shortest text reads as (17.3, not 17.299999237060547).
double Clean(float value) { return std::stod(StatsText::Points(value)); }
}  // namespace

std::string StatsJson(const std::vector<HistoryStats>& groups) {
    // The explicit array makes an empty list print as [] where a default JSON value would print
    // null.
    nlohmann::json out = {{"groups", nlohmann::json::array()}};
    for (const HistoryStats& g : groups) {
        nlohmann::json item = {{"variant", g.variant},
                               {"levels", g.levels},
                               {"played", g.played},
                               {"won", g.won},
                               {"winRate", g.winRate},
                               {"currentStreak", g.currentStreak},
                               {"bestStreak", g.bestStreak},
                               {"bestTotal", g.bestTotal ? nlohmann::json(Clean(*g.bestTotal)) : nlohmann::json(nullptr)},
                               {"roundsCalled", g.roundsCalled},
                               {"callsMade", g.made},
                               {"callsExact", g.exact},
                               {"lastTotals", nlohmann::json::array()}};
        for (float t : g.lastTotals) item["lastTotals"].push_back(Clean(t));
        out["groups"].push_back(std::move(item));
    }
    // The library keeps object keys sorted, so they come out alphabetically and not in the order
    // written above.
    return out.dump(2);
}

int RunStatsCommand(int argc, char** argv) {
    CLI::App app{"Prints how the player played: per variant and bot levels, from the stored matches"};
    std::string dataDir;
    bool json = false;
    auto* dataOpt = app.add_option("--data-dir", dataDir, "Folder holding the match history");
    app.add_flag("--json", json, "Print JSON");
    CLI11_PARSE(app, argc, argv);
    // An absent option is passed on as an empty optional, so Resolve can tell it from a folder
    // that was named.
    const std::filesystem::path folder =
        DataDir::Resolve(*dataOpt ? std::optional<std::string>(dataDir) : std::optional<std::string>());
    const std::filesystem::path file = folder / MatchHistory::FileName;
    std::vector<HistoryStats> groups;
    // Checked first so that a folder without history gives an empty report, not an open error.
    if (std::filesystem::exists(file)) {
        MatchHistory history(file, false);
        if (!history.IsOpen()) {
            std::cerr << "callbreak stats: " << history.Error() << '\n';
            return 1;
        }
        groups = history.Stats();
    }
    if (json) {
        // Comes before the test for empty groups, so a program reading the output gets valid JSON
        // even when no match is stored.
        std::cout << StatsJson(groups) << std::endl;
        return 0;
    }
    if (groups.empty()) {
        std::cout << "No finished matches stored in " << folder.string() << std::endl;
        return 0;
    }
    for (const HistoryStats& g : groups) {
        for (const std::string& line : StatsText::Lines(g)) std::cout << line << '\n';
        std::cout << '\n';
    }
    std::cout.flush();
    return 0;
}
