/*
 * Counts statistics over a list of matches and turns the list into JSON text and back. The
 * statistics are those of seat 0: its wins, totals, calls and tricks. In reading, every problem is
 * thrown as an exception and caught in one place, and the caller's list is replaced only after the
 * whole text has been read.
 */
#include "HistoryFile.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>

#include "platform/JsonNumbers.h"

namespace HistoryFile {

namespace {

constexpr size_t kChartLength = 20;

template <typename T>
nlohmann::json Four(const std::array<T, 4>& values) {
    return nlohmann::json(std::vector<T>(values.begin(), values.end()));
}

// Reads exactly four numbers or throws, so a short or long list never leaves a partly filled
// array. The number check also refuses null, which the JSON library writes for a float that is not
// finite.
template <typename T>
std::array<T, 4> FourOf(const nlohmann::json& j) {
    if (!j.is_array() || j.size() != 4) throw std::invalid_argument("expected four numbers");
    std::array<T, 4> values{};
    for (size_t i = 0; i < 4; ++i) {
        if (!j[i].is_number()) throw std::invalid_argument("expected four numbers");
        if constexpr (std::is_integral_v<T>)
            values[i] = WholeNumber<T>(j[i]);
        else
            values[i] = FiniteFloat(j[i]);
    }
    return values;
}

}  // namespace

std::vector<HistoryStats> Stats(const std::vector<HistoryMatch>& matches) {
    // Call Break first, then by variant and levels.
    auto order = [](const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b) {
        // False sorts before true, so every variant other than "callbridge" comes first; the names
        // and then the levels settle the rest.
        return std::make_tuple(a.first == "callbridge", a.first, a.second) <
               std::make_tuple(b.first == "callbridge", b.first, b.second);
    };
    std::map<std::pair<std::string, std::string>, HistoryStats, decltype(order)> groups(order);
    std::map<std::pair<std::string, std::string>, int, decltype(order)> streak(order);
    for (const HistoryMatch& m : matches) {
        const auto id = std::make_pair(m.variant, m.levels);
        HistoryStats& g = groups[id];
        g.variant = m.variant;
        g.levels = m.levels;
        ++g.played;
        const bool won = m.winner == 0;
        if (won) {
            ++g.won;
            // The running count lives outside the result and returns to 0 on a loss. Win, win,
            // loss, win gives a best streak of 2 and a current streak of 1, which is why the
            // matches must come oldest first.
            g.bestStreak = std::max(g.bestStreak, ++streak[id]);
        } else {
            streak[id] = 0;
        }
        g.currentStreak = streak[id];
        // The first match sets the best total whatever its sign; starting from 0 would hide a best
        // total that is negative.
        g.bestTotal = g.bestTotal ? std::max(*g.bestTotal, m.totals[0]) : m.totals[0];
        for (const HistoryRound& r : m.rounds) {
            // A round with a negative call counts neither as called nor as made or exact.
            if (r.calls[0] < 0) continue;
            ++g.roundsCalled;
            // Made includes exact: a call of 3 with 3 tricks raises both counts, with 4 tricks
            // only this one.
            if (r.tricks[0] >= r.calls[0]) ++g.made;
            if (r.tricks[0] == r.calls[0]) ++g.exact;
        }
        g.lastTotals.push_back(m.totals[0]);
        // Drops the oldest total, so the chart keeps the newest 20 in playing order.
        if (g.lastTotals.size() > kChartLength) g.lastTotals.erase(g.lastTotals.begin());
    }
    std::vector<HistoryStats> out;
    for (auto& [id, g] : groups) {
        // A group exists only once a match has been counted in it, so played is at least 1. The
        // cast avoids integer division: 3 wins of 4 give 0.75, not 0.
        g.winRate = static_cast<double>(g.won) / g.played;
        out.push_back(std::move(g));
    }
    return out;
}

std::string ToJson(const std::vector<HistoryMatch>& matches) {
    nlohmann::json list = nlohmann::json::array();
    for (const HistoryMatch& m : matches) {
        nlohmann::json rounds = nlohmann::json::array();
        for (const HistoryRound& r : m.rounds)
            rounds.push_back(
                {{"round", r.round}, {"calls", Four(r.calls)}, {"tricks", Four(r.tricks)}, {"scores", Four(r.scores)}});
        // As text the seed keeps all its digits even in readers that hold JSON numbers as doubles,
        // which are exact only up to 2^53.
        list.push_back({{"key", m.key},
                        {"finishedAt", m.finishedAt},
                        {"variant", m.variant},
                        {"levels", m.levels},
                        {"seed", std::to_string(m.seed)},
                        {"totals", Four(m.totals)},
                        {"winner", m.winner},
                        {"rounds", std::move(rounds)}});
    }
    return nlohmann::json{{"matches", std::move(list)}}.dump() + "\n";
}

bool FromJson(const std::string& text, std::vector<HistoryMatch>& matches, std::string& error) {
    std::vector<HistoryMatch> read;
    try {
        const nlohmann::json doc = nlohmann::json::parse(text);
        const nlohmann::json& list = doc.at("matches");
        if (!list.is_array()) throw std::invalid_argument("matches is not a list");
        for (const nlohmann::json& j : list) {
            HistoryMatch m;
            m.key = j.at("key").get<std::string>();
            m.finishedAt = j.at("finishedAt").get<std::string>();
            m.variant = j.at("variant").get<std::string>();
            m.levels = j.at("levels").get<std::string>();
            const std::string seed = j.at("seed").get<std::string>();
            size_t used = 0;
            m.seed = std::stoull(seed, &used);
            // std::stoull alone would read "12x" as 12 and wrap "-1" round to a huge value; the
            // used length and the first character catch these. Empty text already throws inside
            // std::stoull.
            if (used != seed.size() || seed.empty() || seed[0] == '-') throw std::invalid_argument("bad seed");
            m.totals = FourOf<float>(j.at("totals"));
            m.winner = WholeNumber<int>(j.at("winner"));
            const nlohmann::json& rounds = j.at("rounds");
            if (!rounds.is_array()) throw std::invalid_argument("rounds is not a list");
            for (const nlohmann::json& r : rounds) {
                HistoryRound round;
                round.round = WholeNumber<int>(r.at("round"));
                round.calls = FourOf<int>(r.at("calls"));
                round.tricks = FourOf<int>(r.at("tricks"));
                round.scores = FourOf<float>(r.at("scores"));
                m.rounds.push_back(round);
            }
            // One match without a key refuses the whole text, not just that match.
            if (m.key.empty()) throw std::invalid_argument("a match without a key");
            read.push_back(std::move(m));
        }
    } catch (const std::exception& e) {
        // The JSON library's errors and those of std::stoull derive from std::exception too, so
        // they end here like the ones thrown above.
        error = std::string("not a match history: ") + e.what();
        return false;
    }
    matches = std::move(read);
    return true;
}

std::string NowUtc() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    // Fills the local tm, where std::gmtime would return a buffer shared by the whole process.
    gmtime_r(&now, &tm);
    char buf[32];
    // Fixed-width fields from year down to second make these texts sort in time order.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace HistoryFile
