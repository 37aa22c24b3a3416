/*
 * Checks that finished matches stored in an SQLite history come back as correct statistics, and
 * that a JSON history of the same matches counts alike. Match() builds the records;
 * MatchHistory::Add stores them and Stats() returns them in groups, one for each pair of variant
 * and bot levels. The JSON side runs ToJson, FromJson and HistoryFile::Stats, with the SQLite
 * result as the expected value. The other tests feed in files and texts that have to be refused
 * with an error message.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "ShellFixture.h"
#include "shell/HistoryFile.h"
#include "shell/MatchHistory.h"
#include "shell/StatsText.h"

namespace {

// A stored match: the human's total, whether it won, and its rounds as (call,
// tricks) of the human; call -1 is a round without calls.
HistoryMatch Match(const std::string& key, const std::string& variant, float total, bool won,
                   std::vector<std::pair<int, int>> rounds, const std::string& levels = "normal,normal,normal") {
    HistoryMatch m;
    m.key = key;
    m.finishedAt = "2026-12-23T17:00:00Z";
    m.variant = variant;
    m.levels = levels;
    // 2^64 - 1 fits neither a signed 64-bit integer nor, exactly, a double, so the JSON round trip
    // below notices a seed that was narrowed on the way.
    m.seed = 18446744073709551615ull;
    m.totals = {total, 1, 2, 3};
    // Seat 0 is the human. The result comes from the winner alone, not from the totals: a match
    // with total -2.5 against 1, 2 and 3 still counts as won when this is 0.
    m.winner = won ? 0 : 2;
    int n = 1;
    for (auto [call, tricks] : rounds) {
        HistoryRound r;
        r.round = n++;
        r.calls = {call, call < 0 ? -1 : 3, call < 0 ? -1 : 3, call < 0 ? -1 : 3};
        r.tricks = {tricks, 3, 3, 4};
        r.scores = {static_cast<float>(tricks), 3, 3, 3.1f};
        m.rounds.push_back(r);
    }
    return m;
}

class MatchHistoryTest : public ShellTest {
protected:
    std::filesystem::path File() { return folder.path / "history.sqlite"; }
};

TEST_F(MatchHistoryTest, EveryNumberComesFromTheStoredMatches) {
    MatchHistory history(File());
    ASSERT_TRUE(history.IsOpen()) << history.Error();
    // Call Break: won, won, lost, won, won, won, lost, won.
    const bool results[] = {true, true, false, true, true, true, false, true};
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(history.Add(Match("b" + std::to_string(i), "callbreak", static_cast<float>(i) - 2.5f, results[i],
                                      {{3, 3}, {4, 5}, {2, 1}, {5, 5}, {1, 0}})))
            << history.Error();
    // Call Bridge: the first round has no calls.
    ASSERT_TRUE(history.Add(Match("g0", "callbridge", 31.2f, true, {{-1, 6}, {4, 4}})));
    ASSERT_TRUE(history.Add(Match("e0", "callbreak", 9, false, {{2, 2}}, "easy,easy,easy")));

    // Groups are ordered by variant and then by levels, not by time of adding: the easy match goes
    // in last and is expected first.
    const std::vector<HistoryStats> groups = history.Stats();
    ASSERT_EQ(groups.size(), 3u);
    const HistoryStats& b = groups[0];
    EXPECT_EQ(b.variant, "callbreak");
    EXPECT_EQ(b.levels, "easy,easy,easy");
    const HistoryStats& n = groups[1];
    EXPECT_EQ(n.levels, "normal,normal,normal");
    EXPECT_EQ(n.played, 8);
    EXPECT_EQ(n.won, 6);
    EXPECT_DOUBLE_EQ(n.winRate, 0.75);
    // Read from the end, one win follows the loss at index 6, so the current streak is 1. The
    // longest run is indexes 3 to 5, which gives 3.
    EXPECT_EQ(n.currentStreak, 1);
    EXPECT_EQ(n.bestStreak, 3);
    ASSERT_TRUE(n.bestTotal.has_value());
    EXPECT_FLOAT_EQ(*n.bestTotal, 4.5f);
    EXPECT_EQ(n.roundsCalled, 40);
    EXPECT_EQ(n.made, 8 * 3);   // 3 of 3, 5 of 4, 5 of 5
    EXPECT_EQ(n.exact, 8 * 2);  // 3 of 3, 5 of 5
    ASSERT_EQ(n.lastTotals.size(), 8u);
    EXPECT_FLOAT_EQ(n.lastTotals.front(), -2.5f);
    EXPECT_FLOAT_EQ(n.lastTotals.back(), 4.5f);
    const HistoryStats& g = groups[2];
    EXPECT_EQ(g.variant, "callbridge");
    // The round with call -1 does not count as called, which leaves 4 tricks on a call of 4, an
    // exact one.
    EXPECT_EQ(g.roundsCalled, 1);
    EXPECT_EQ(g.exact, 1);
    EXPECT_EQ(StatsText::Lines(n)[1], "Played 8, won 6 (75%)");
    EXPECT_EQ(StatsText::Title(n), "Call Break, normal bots");
}

// Add answers true for a key it already holds but keeps the first record: m3 comes again with
// total 99 and a win, yet the count stays 25 with no win. The inner scope destroys the writing
// history first, so the second one, opened with create false, reads what was stored on disk.
TEST_F(MatchHistoryTest, AMatchIsStoredOnceAndTheChartKeepsTheLastTwenty) {
    {
        MatchHistory history(File());
        for (int i = 0; i < 25; ++i)
            ASSERT_TRUE(history.Add(Match("m" + std::to_string(i), "callbreak", static_cast<float>(i), false, {{2, 1}})));
        // The same match again (a resumed match ending twice) changes nothing.
        ASSERT_TRUE(history.Add(Match("m3", "callbreak", 99, true, {{2, 1}})));
    }
    MatchHistory reopened(File(), false);
    EXPECT_EQ(reopened.MatchCount(), 25);
    const HistoryStats s = reopened.Stats().at(0);
    EXPECT_EQ(s.won, 0);
    EXPECT_EQ(s.bestStreak, 0);
    // The oldest totals drop out first: of 0 to 24 the chart keeps 5 to 24, in order of play.
    ASSERT_EQ(s.lastTotals.size(), 20u);
    EXPECT_FLOAT_EQ(s.lastTotals.front(), 5);
    EXPECT_FLOAT_EQ(s.lastTotals.back(), 24);
}

TEST_F(MatchHistoryTest, AFileThatIsNotAHistoryReportsWhyAndStoresNothing) {
    { std::ofstream(File()) << "not a database at all, just text that is long enough to be read"; }
    MatchHistory history(File());
    EXPECT_FALSE(history.Add(Match("x", "callbreak", 1, true, {})));
    EXPECT_FALSE(history.Error().empty());
}

// The page counts its JSON history in code: every number must be the one the
// SQLite queries give for the same matches, also after the JSON round trip.
TEST_F(MatchHistoryTest, TheJsonHistoryCountsWhatTheSqliteStoreCounts) {
    std::vector<HistoryMatch> matches;
    const bool results[] = {true, true, false, true, true, true, false, true, true, false, false, true};
    for (int i = 0; i < 12; ++i)
        matches.push_back(Match("b" + std::to_string(i), "callbreak", static_cast<float>(i) * 1.7f - 5.3f, results[i],
                                {{3, 3}, {4, 5}, {2, 1}, {5, 5}, {1, 0}}));
    // The results repeat win, win, loss, so the best streak is 2. The tricks i % 4 against a call
    // of 2 cover all outcomes: 0 and 1 miss it, 2 is exact, 3 is made but not exact.
    for (int i = 0; i < 23; ++i)  // more than the chart shows, ending with a loss
        matches.push_back(Match("h" + std::to_string(i), "callbreak", static_cast<float>(i % 7), i % 3 != 2,
                                {{2, i % 4}, {8, 8}}, "hard,hard,hard"));
    matches.push_back(Match("g0", "callbridge", 31.2f, true, {{-1, 6}, {4, 4}}));
    matches.push_back(Match("g1", "callbridge", -3, false, {{-1, 2}, {4, 3}}));
    matches.push_back(Match("e0", "callbreak", 9, false, {{2, 2}}, "easy,easy,easy"));
    matches.push_back(Match("z0", "callbreak", 0, true, {}, "easy,normal,hard"));

    MatchHistory history(File());
    for (const HistoryMatch& m : matches) ASSERT_TRUE(history.Add(m)) << history.Error();
    std::vector<HistoryMatch> read;
    std::string error;
    ASSERT_TRUE(HistoryFile::FromJson(HistoryFile::ToJson(matches), read, error)) << error;
    ASSERT_EQ(read.size(), matches.size());
    EXPECT_EQ(read[0].seed, matches[0].seed);
    EXPECT_EQ(read.back().finishedAt, matches.back().finishedAt);

    const std::vector<HistoryStats> want = history.Stats();
    const std::vector<HistoryStats> got = HistoryFile::Stats(read);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].variant + " " + want[i].levels);
        EXPECT_EQ(got[i].variant, want[i].variant);
        EXPECT_EQ(got[i].levels, want[i].levels);
        EXPECT_EQ(got[i].played, want[i].played);
        EXPECT_EQ(got[i].won, want[i].won);
        EXPECT_DOUBLE_EQ(got[i].winRate, want[i].winRate);
        EXPECT_EQ(got[i].currentStreak, want[i].currentStreak);
        EXPECT_EQ(got[i].bestStreak, want[i].bestStreak);
        EXPECT_EQ(got[i].bestTotal, want[i].bestTotal);
        EXPECT_EQ(got[i].roundsCalled, want[i].roundsCalled);
        EXPECT_EQ(got[i].made, want[i].made);
        EXPECT_EQ(got[i].exact, want[i].exact);
        // The totals are compared without a tolerance, so floats such as 1.7f - 5.3f have to come
        // through the JSON text unchanged.
        EXPECT_EQ(got[i].lastTotals, want[i].lastTotals);
    }
}

// FromJson either fills its output or leaves it alone. The vector starts with one match, so a
// cleared output would show size 0 and an appended one size 2. The seed "-1" needs its own check
// because the standard unsigned parsers accept a minus sign and wrap it to 2^64 - 1.
TEST(HistoryFileTest, TextThatIsNotAHistoryIsRefusedAndKeepsWhatWasRead) {
    std::vector<HistoryMatch> kept(1);
    const char* const bad[] = {
        "",
        "not json",
        "[]",
        R"({"matches":{}})",
        R"({"matches":[{"key":"a"}]})",
        R"({"matches":[{"key":"a","finishedAt":"t","variant":"callbreak","levels":"l","seed":"-1",)"
        R"("totals":[0,0,0,0],"winner":0,"rounds":[]}]})",
        R"({"matches":[{"key":"a","finishedAt":"t","variant":"callbreak","levels":"l","seed":"7",)"
        R"("totals":[0,0,0],"winner":0,"rounds":[]}]})",
        R"({"matches":[{"key":"a","finishedAt":"t","variant":"callbreak","levels":"l","seed":"7",)"
        R"("totals":[0,0,0,0],"winner":0,"rounds":[{"round":1,"calls":[1,2,3,"x"],"tricks":[0,0,0,0],)"
        R"("scores":[0,0,0,0]}]}]})",
        // Numbers no int or float holds.
        R"({"matches":[{"key":"a","finishedAt":"t","variant":"callbreak","levels":"l","seed":"7",)"
        R"("totals":[0,0,0,0],"winner":1e300,"rounds":[]}]})",
        R"({"matches":[{"key":"a","finishedAt":"t","variant":"callbreak","levels":"l","seed":"7",)"
        R"("totals":[0,1e39,0,0],"winner":0,"rounds":[]}]})",
        R"({"matches":[{"key":"a","finishedAt":"t","variant":"callbreak","levels":"l","seed":"7",)"
        R"("totals":[0,0,0,0],"winner":0,"rounds":[{"round":1,"calls":[1,2,3,-1e300],"tricks":[0,0,0,0],)"
        R"("scores":[0,0,0,0]}]}]})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(HistoryFile::FromJson(text, kept, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(kept.size(), 1u);
    }
}

// A plain open of a FIFO for reading waits for a writer, so the file type has to be known before
// the open. The link is refused even though it leads to a valid history.
TEST_F(MatchHistoryTest, OnlyARegularFileIsOpenedAndNothingBlocks) {
    const std::filesystem::path real = folder.path / "real.sqlite";
    ASSERT_TRUE(MatchHistory(real).Add(Match("kept", "callbreak", 3, true, {{2, 2}})));
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
    } planted[] = {
        {"FIFO", [](const std::filesystem::path& p) { ::mkfifo(p.c_str(), 0644); }},
        {"link to a history", [&real](const std::filesystem::path& p) { std::filesystem::create_symlink(real, p); }},
        {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
    };
    for (const auto& [name, plant] : planted) {
        for (const bool create : {false, true}) {
            SCOPED_TRACE(std::string(name) + (create ? ", writing" : ", reading"));
            // remove_all clears whatever the previous turn planted, folders included, and removes
            // a link without following it, so the real history stays for the last part.
            std::filesystem::remove_all(File());
            plant(File());
            MatchHistory history(File(), create);
            EXPECT_FALSE(history.IsOpen());
            EXPECT_NE(history.Error().find("not a regular file"), std::string::npos) << history.Error();
            EXPECT_FALSE(history.Add(Match("new", "callbreak", 1, true, {})));
        }
    }
    // Beside the file, SQLite's own files are set aside when they are not regular files.
    std::filesystem::remove_all(File());
    // SQLite names these files by appending the suffix to the whole database name, as in
    // real.sqlite-wal. A leftover is removed first, since mkfifo fails on an existing path.
    for (const char* suffix : {"-journal", "-wal"}) {
        SCOPED_TRACE(suffix);
        const std::filesystem::path sidecar = real.string() + suffix;
        std::filesystem::remove(sidecar);
        ASSERT_EQ(::mkfifo(sidecar.c_str(), 0644), 0);
        MatchHistory kept(real, false);
        ASSERT_TRUE(kept.IsOpen()) << kept.Error();
        EXPECT_EQ(kept.Stats().size(), 1u);
        EXPECT_TRUE(std::filesystem::is_regular_file(sidecar) || !std::filesystem::exists(sidecar));
    }
}

}  // namespace
