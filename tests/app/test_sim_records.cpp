/*
 * Plays seeded card matches through RunSim and judges them by the JSON-lines record they write to
 * a scratch file. Matches builds the options from a match count, variant, first seed, human policy
 * and record path, and some tests then adjust the bots, the pace or the use of the table. The
 * record either goes to RecordValidator, which checks it against the rules, or is compared byte
 * for byte with a second run or with pinned text and digests. The log sink and the AI and tips
 * switches outlive a test, so the tests that change them restore them before an assertion can
 * return early.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "SimTestSupport.h"
#include "app/MatchRecorder.h"
#include "platform/Log.h"
#include "players/AI.h"
#include "scenes/FirstMatchTips.h"

namespace {

// Joins at most five errors, one to a line, for a failure message. A report without errors gives
// an empty string, and the cap keeps a badly broken record from flooding the test output.
std::string FirstErrors(const RecordReport& report) {
    std::string text;
    for (size_t i = 0; i < report.errors.size() && i < 5; ++i) text += report.errors[i] + "\n";
    return text;
}

// One parameter set: the rules to play and the policy that drives the human seat.
struct VariantCase {
    const char* variant;
    const char* human;
};

class WholeMatches : public ::testing::TestWithParam<VariantCase> {};

// Plays seeds 11 to 16 for the given variant and policy. The run's own result is asserted before
// the record is validated, so a failed run reports its own error and not the broken record it left
// behind.
TEST_P(WholeMatches, PlayToTheirEndWithRecordsThatFollowTheRules) {
    ScratchRecord record("r.jsonl");
    const SimResult result = RunSim(Matches(6, GetParam().variant, 11, GetParam().human, record.file));
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.matches, 6);
    // A match adds one win to one of the four seats, so the sum has to equal the match count; a
    // match with no winner or with two would shift it.
    EXPECT_EQ(result.wins[0] + result.wins[1] + result.wins[2] + result.wins[3], 6);
    const RecordReport report = RecordValidator().ValidateFile(record.file);
    EXPECT_TRUE(report.ok()) << FirstErrors(report);
    EXPECT_EQ(report.matches, 6);
    EXPECT_EQ(report.completeMatches, 6);
}

// The name generator joins variant and policy, as in callbreak_random, so a failing combination
// can be read from the test's name.
INSTANTIATE_TEST_SUITE_P(BothVariantsAndPolicies, WholeMatches,
                         ::testing::Values(VariantCase{"callbreak", "random"}, VariantCase{"callbreak", "ai"},
                                           VariantCase{"callbridge", "random"}, VariantCase{"callbridge", "ai"}),
                         [](const auto& info) { return std::string(info.param.variant) + "_" + info.param.human; });

// Two runs with equal options must agree in the whole file, so nothing that varies between runs,
// such as a clock time or a path, may enter the record.
TEST(SimRecords, TheSameSeedWritesAByteIdenticalRecord) {
    ScratchRecord first("a.jsonl");
    ScratchRecord second("b.jsonl");
    ASSERT_TRUE(RunSim(Matches(3, "callbridge", 42, "random", first.file)).ok());
    ASSERT_TRUE(RunSim(Matches(3, "callbridge", 42, "random", second.file)).ok());
    // Two empty files would also compare equal, so the text must hold something before the
    // comparison means anything.
    EXPECT_FALSE(first.Text().empty());
    EXPECT_EQ(first.Text(), second.Text());
    ScratchRecord other("c.jsonl");
    // The neighbouring seed guards against a runner that ignores its seed: matches 43 to 45 must
    // not read like matches 42 to 44.
    ASSERT_TRUE(RunSim(Matches(3, "callbridge", 43, "random", other.file)).ok());
    EXPECT_NE(first.Text(), other.Text());
}

// Seeds count up by one within a run: starting at 100, the third match is seed 102. The pinned
// commitments and salt also fix how both are derived from the seed, so a change there fails here
// even when the play is unaltered.
TEST(SimRecords, EachMatchLineCarriesTheSeedThatReplaysIt) {
    ScratchRecord run("run.jsonl");
    ASSERT_TRUE(RunSim(Matches(3, "callbreak", 100, "ai", run.file)).ok());
    const std::string text = run.Text();
    // The commitment (SHA-256 over the seed and the runner's salt for it) follows the levels.
    const std::string levels = ",\"levels\":[\"ai\",\"normal\",\"normal\",\"normal\"],\"commitment\":\"";
    EXPECT_NE(text.find("{\"type\":\"match\",\"variant\":\"callbreak\",\"seed\":100" + levels +
                        "d6ac06dcaac42477febd774ded49cf33d6f8bb10e3dbbe51c19976e9715b8bc6\"}"),
              std::string::npos);
    EXPECT_NE(text.find("{\"type\":\"match\",\"variant\":\"callbreak\",\"seed\":102" + levels +
                        "0404ac26076993bea2a56c082bf36041997378ec27fdb77019e445394766a60a\"}"),
              std::string::npos);
    // The end line gives away the seed and salt behind the commitment, which lets a reader of the
    // record recompute the hash.
    EXPECT_NE(text.find(",\"reveal\":{\"seed\":100,\"salt\":\"8188cf03b835be817f819dde259ab0eb\"}}\n"), std::string::npos);
    ScratchRecord replay("replay.jsonl");
    ASSERT_TRUE(RunSim(Matches(1, "callbreak", 102, "ai", replay.file)).ok());
    // The record of seed 102 played alone must appear unbroken inside the longer run. That holds
    // only while a match takes nothing over from the matches before it.
    EXPECT_NE(text.find(replay.Text()), std::string::npos);
}

// Records written before the levels existed replay: everything but the match line
// is what the computer player of today wrote then (a digest of three matches), the
// end line's reveal of seed and salt aside (added later, its only change).
TEST(SimRecords, TodaysSeedsStillReplayAtTheNormalLevel) {
    // Digests of seeds 7 to 9 in each variant. A change in dealing, in the computer player's
    // choices or in the line format alters them, even if the matches stay legal.
    const std::pair<const char*, uint64_t> pinned[] = {{"callbreak", 0xd9232b538ee83c16ull},
                                                       {"callbridge", 0xf17a0923151b5c48ull}};
    for (const auto& [variant, digest] : pinned) {
        ScratchRecord record("old.jsonl");
        ASSERT_TRUE(RunSim(Matches(3, variant, 7, "ai", record.file)).ok());
        std::istringstream lines(record.Text());
        // The 64-bit FNV-1a start value; the loop below mixes in the remaining bytes one by one,
        // so their order counts as well as their values.
        uint64_t hash = 0xcbf29ce484222325ull;
        for (std::string line; std::getline(lines, line);) {
            // Match lines carry the levels, which the pinned digests do not cover, so they stay
            // out of the hash.
            if (line.rfind("{\"type\":\"match\"", 0) == 0) continue;
            if (line.rfind("{\"type\":\"end\"", 0) == 0) {
                const size_t reveal = line.find(",\"reveal\":{");
                ASSERT_NE(reveal, std::string::npos) << line;
                // The two closing braces belong to the reveal object and to the line itself. This
                // check ensures that the reveal is the last member, so cutting from its comma to
                // the end loses nothing else; one brace is then put back to close the line.
                ASSERT_EQ(line.substr(line.size() - 2), "}}");
                line = line.substr(0, reveal) + "}";
            }
            // getline drops the newline, so it is added again to hash the bytes as they stand in
            // the file. Reading them as unsigned char keeps values above 127 from being
            // sign-extended across the 64-bit hash.
            for (unsigned char c : line + "\n") hash = (hash ^ c) * 0x100000001b3ull;
        }
        EXPECT_EQ(hash, digest) << variant;
    }
}

// Each level, on the bot seats and on the driven human seat: legal play over
// seeded matches, and a seed replays byte for byte.
struct LevelCase {
    // The driven human seat may use a level or the random policy; the bots value applies to the
    // other three seats.
    const char* human;
    const char* bots;
};

class Levels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(Levels, PlayLegallyAndReplayASeedByteForByte) {
    // Sanitizer builds run far slower, so they play one match per variant instead of twelve.
    const int matches = CB_SANITIZED_BUILD ? 1 : 12;
    for (const char* variant : {"callbreak", "callbridge"}) {
        ScratchRecord first("a.jsonl");
        ScratchRecord again("b.jsonl");
        SimOptions options = Matches(matches, variant, 300, GetParam().human, first.file);
        options.bots = GetParam().bots;
        const SimResult result = RunSim(options);
        ASSERT_TRUE(result.ok()) << result.error;
        const RecordReport report = RecordValidator().ValidateFile(first.file);
        EXPECT_TRUE(report.ok()) << variant << ": " << FirstErrors(report);
        EXPECT_EQ(report.completeMatches, matches);
        // The human seat comes first and the three bots follow: the case random and easy must give
        // random, easy, easy, easy in the match line.
        const std::string levels = std::string(",\"levels\":[\"") + GetParam().human + "\",\"" + GetParam().bots +
                                   "\",\"" + GetParam().bots + "\",\"" + GetParam().bots + "\"],\"commitment\":\"";
        EXPECT_NE(first.Text().find(levels), std::string::npos);
        // The same options are used again with only the file and the count changed, so seed 300 is
        // played with the same levels.
        options.record = again.file;
        options.matches = 1;
        ASSERT_TRUE(RunSim(options).ok());
        // The single match must equal the start of the longer record. Comparing a prefix works
        // because the record opens directly with its first match.
        EXPECT_EQ(first.Text().substr(0, again.Text().size()), again.Text()) << variant;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, Levels,
                         ::testing::Values(LevelCase{"random", "easy"}, LevelCase{"random", "hard"},
                                           LevelCase{"ai", "normal"}, LevelCase{"hard", "normal"},
                                           LevelCase{"easy", "hard"}),
                         [](const auto& info) { return std::string(info.param.human) + "_" + info.param.bots; });

// In the window Hard thinks on a worker and answers on the main thread; the match
// it plays is the one it plays inline.
TEST(SimRecords, HardThinkingOffTheMainThreadPlaysTheSameMatch) {
    ScratchRecord inline_("inline.jsonl");
    ScratchRecord threaded("threaded.jsonl");
    SimOptions options = Matches(1, "callbreak", 77, "random", inline_.file);
    options.bots = "hard";
    ASSERT_TRUE(RunSim(options).ok());
    // The switch is static and would carry over into later tests. It is turned off again before
    // the result is asserted, because a failed ASSERT returns from the test at once.
    AI::thinkOffMainThread = true;
    options.record = threaded.file;
    const SimResult result = RunSim(options);
    AI::thinkOffMainThread = false;
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(inline_.Text(), threaded.Text());
}

TEST(SimRecords, ACallBreakMatchHasFiveRoundsAndEveryOtherLineInOrder) {
    ScratchRecord record("r.jsonl");
    ASSERT_TRUE(RunSim(Matches(1, "callbreak", 5, "random", record.file)).ok());
    std::istringstream lines(record.Text());
    std::string line;
    // Counts lines by their type. Five rounds with four seats give 20 calls, 52 cards a round give
    // 260 plays, and 13 tricks a round give 65.
    int deals = 0, calls = 0, plays = 0, tricks = 0, rounds = 0, ends = 0;
    while (std::getline(lines, line)) {
        // rfind with position 0 matches only at the start of the line, so the type is not picked
        // up from the middle of another line; the comparison adds 1 or 0.
        deals += line.rfind("{\"type\":\"deal\"", 0) == 0;
        calls += line.rfind("{\"type\":\"call\"", 0) == 0;
        plays += line.rfind("{\"type\":\"play\"", 0) == 0;
        tricks += line.rfind("{\"type\":\"trick\"", 0) == 0;
        rounds += line.rfind("{\"type\":\"round\"", 0) == 0;
        ends += line.rfind("{\"type\":\"end\"", 0) == 0;
    }
    EXPECT_EQ(deals, 5);
    EXPECT_EQ(calls, 20);
    EXPECT_EQ(plays, 5 * 52);
    EXPECT_EQ(tricks, 5 * 13);
    EXPECT_EQ(rounds, 5);
    EXPECT_EQ(ends, 1);
}

// 4.2f is not exactly 4.2, and printing its exact value would show a long tail of digits. The
// shortest text that parses to the same float is expected, with no decimal part for whole numbers.
TEST(MatchRecorderFormat, FloatsUseTheShortestTextThatReadsBack) {
    EXPECT_EQ(MatchRecorder::FormatFloat(4.2f), "4.2");
    EXPECT_EQ(MatchRecorder::FormatFloat(-4.0f), "-4");
    EXPECT_EQ(MatchRecorder::FormatFloat(1.12f), "1.12");
    EXPECT_EQ(MatchRecorder::FormatFloat(0.0f), "0");
    EXPECT_EQ(MatchRecorder::FormatFloat(31.3f), "31.3");
}

// The soak: 2,000 seeded matches of each variant (fewer under sanitizers), in
// chunks of consecutive seeds so the test runner can spread them over cores.
constexpr int kSoakChunks = 8;
// 2,000 over 8 chunks is 250 matches each; the chunk count has to divide 2,000 evenly or the
// remainder is not played.
constexpr int kSoakMatchesPerChunk = CB_SANITIZED_BUILD ? 4 : 2000 / kSoakChunks;

class Soak : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(Soak, SeededMatchesKeepEveryRule) {
    const auto [variant, chunk] = GetParam();
    ScratchRecord record("soak.jsonl");
    // Chunks take adjoining seed ranges without overlap. With 250 matches each, chunk 0 plays 2026
    // to 2275, chunk 1 starts at 2276 and chunk 7 ends at 4025.
    const uint64_t firstSeed = 2026 + static_cast<uint64_t>(chunk) * kSoakMatchesPerChunk;
    const SimResult result = RunSim(Matches(kSoakMatchesPerChunk, variant, firstSeed, "random", record.file));
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.matches, kSoakMatchesPerChunk);
    const RecordReport report = RecordValidator().ValidateFile(record.file);
    EXPECT_TRUE(report.ok()) << FirstErrors(report);
    EXPECT_EQ(report.completeMatches, kSoakMatchesPerChunk);
}

// Combine crosses two variants with chunks 0 to 7 (the end of Range is left out), which makes 16
// tests with names such as callbridge_3.
INSTANTIATE_TEST_SUITE_P(BothVariants, Soak,
                         ::testing::Combine(::testing::Values("callbreak", "callbridge"),
                                            ::testing::Range(0, kSoakChunks)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace

namespace {

// The human's decisions, not the moments it takes them, make the match: the same
// seed played at different thinking paces writes one record. Round 4 of Call
// Break has the human lead right after its own call, while the bid panel slides
// away over the hand.
struct PaceCase {
    const char* variant;
    const char* human;
};

class Pace : public ::testing::TestWithParam<PaceCase> {};

// The quick run keeps the default pace and serves as the reference. The delay lists mix zero,
// short and long waits, so a decision that depended on the moment it was taken would show up as a
// different record.
TEST_P(Pace, OneSeedPlayedAtDifferentPacesWritesOneRecord) {
    ScratchRecord quick("quick.jsonl");
    ASSERT_TRUE(RunSim(Matches(2, GetParam().variant, 10, GetParam().human, quick.file)).ok());
    for (const std::vector<double>& think :
         {std::vector<double>{0.05}, std::vector<double>{0.45, 2.2, 0, 5.1}, std::vector<double>{0, 0, 0.3}}) {
        ScratchRecord slow("slow.jsonl");
        // The options are built anew for each pace, so the delays are the one setting, besides the
        // file, that differs from the quick run.
        SimOptions options = Matches(2, GetParam().variant, 10, GetParam().human, slow.file);
        options.think = think;
        ASSERT_TRUE(RunSim(options).ok());
        EXPECT_EQ(quick.Text(), slow.Text()) << "think " << think.front() << " (" << think.size() << " delays)";
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, Pace,
                         ::testing::Values(PaceCase{"callbreak", "random"}, PaceCase{"callbridge", "random"},
                                           PaceCase{"callbreak", "ai"}),
                         [](const auto& info) { return std::string(info.param.variant) + "_" + info.param.human; });

}  // namespace

// The match alone writes the table's record, byte for byte, for every policy and
// level in both variants.
class WithoutTable : public ::testing::TestWithParam<LevelCase> {};

// Seeds 900 onward are played twice from one set of options, with just the record path and noTable
// changed between the runs. A difference in the text therefore comes from the table path itself.
TEST_P(WithoutTable, WritesTheRecordOfTheTablePath) {
    const int matches = CB_SANITIZED_BUILD ? 1 : 4;
    for (const char* variant : {"callbreak", "callbridge"}) {
        ScratchRecord table("table.jsonl");
        ScratchRecord alone("alone.jsonl");
        SimOptions options = Matches(matches, variant, 900, GetParam().human, table.file);
        options.bots = GetParam().bots;
        ASSERT_TRUE(RunSim(options).ok());
        options.record = alone.file;
        options.noTable = true;
        const SimResult result = RunSim(options);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.matches, matches);
        ASSERT_FALSE(table.Text().empty());
        EXPECT_EQ(alone.Text(), table.Text()) << variant;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPolicyAndLevel, WithoutTable,
                         ::testing::Values(LevelCase{"random", "normal"}, LevelCase{"ai", "easy"},
                                           LevelCase{"easy", "hard"}, LevelCase{"hard", "normal"}),
                         [](const auto& info) { return std::string(info.param.human) + "_" + info.param.bots; });
namespace {
// The first match's notes show in `callbreak sim` as in the window (the runner's
// human gets past them: they take no touch and no time) and change nothing: the
// record of a seed is the same byte for byte with the notes on and off.
TEST(SimRecords, TheFirstMatchNotesShowAndLeaveTheRecordAsItWas) {
    std::vector<std::string> notes;
    // The sink keeps the note lines and drops other log text while it is installed. It holds a
    // reference to the local notes, so the previous sink must be back before this test returns.
    const Log::Sink previous = Log::SetSink([&](LogLevel, const std::string& text) {
        if (text.rfind("First match note: ", 0) == 0) notes.push_back(text);
    });
    ScratchRecord taught("taught.jsonl");
    ScratchRecord plain("plain.jsonl");
    // Results are kept as flags and asserted after the sink and the switch are restored; asserting
    // here could return early and leave both changed for later tests.
    const bool ok = RunSim(Matches(2, "callbreak", 77, "random", taught.file)).ok();
    // Taken between the runs: the run with notes off must add none, so the list still has this
    // size at the end.
    const size_t shown = notes.size();
    FirstMatchTips::enabled = false;
    const bool okPlain = RunSim(Matches(2, "callbreak", 77, "random", plain.file)).ok();
    FirstMatchTips::enabled = true;
    Log::SetSink(previous);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(okPlain);
    // Four notes over two matches: had the second match shown them again, the count would be
    // higher.
    EXPECT_EQ(shown, 4u) << "the notes did not all show in the first match";
    EXPECT_EQ(notes.size(), shown);
    EXPECT_FALSE(taught.Text().empty());
    EXPECT_EQ(taught.Text(), plain.Text());
}
}  // namespace
