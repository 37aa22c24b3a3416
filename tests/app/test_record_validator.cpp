/*
 * Plays one seeded match through the simulator and feeds its JSON lines, intact or damaged, back
 * to RecordValidator. A test copies the recorded lines, alters the copy and hands it to Check,
 * which turns it into text again, so the validator parses the damage just as it would from a file.
 * Errors are matched by a phrase through Mentions. The last test skips the recording and gives
 * ValidateFile real paths that cannot be read as a record.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>

#include "SimTestSupport.h"

namespace {

using json = nlohmann::json;
using Lines = std::vector<json>;

// One recorded Call Break match, read once for all the cases below.
const Lines& RecordedMatch() {
    // The lambda runs at the first call only. Callers share the result, so a test that wants to
    // change lines must copy them first.
    static const Lines lines = [] {
        ScratchRecord record("one.jsonl");
        RunSim(Matches(1, "callbreak", 9, "random", record.file));
        Lines out;
        std::istringstream in(record.Text());
        // A line that is not valid JSON, an empty one included, makes parse throw. The static then
        // stays uninitialised and the next test to ask plays the match again.
        for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
        return out;
    }();
    return lines;
}

RecordReport Check(const Lines& lines, bool allowAbandoned = false) {
    // dump() escapes line breaks inside strings, so each object takes exactly one line, as the
    // validator's line-by-line format needs.
    std::stringstream text;
    for (const json& j : lines) text << j.dump() << '\n';
    RecordValidator validator;
    validator.allowAbandoned = allowAbandoned;
    return validator.Validate(text);
}

// Returns lines.size() when no line has the type. Callers index with the result unchecked, so the
// type must be present; a resize to it would simply cut nothing.
size_t FirstOf(const Lines& lines, const std::string& type) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i]["type"] == type) return i;
    return lines.size();
}

// One matching error is enough. A single change may upset several checks, so the other errors and
// their order do not matter.
bool Mentions(const RecordReport& report, const std::string& words) {
    for (const std::string& e : report.errors)
        if (e.find(words) != std::string::npos) return true;
    return false;
}

// change edits a private copy of the recorded lines in place, and expected is a phrase that some
// resulting error must contain.
struct Tamper {
    const char* name;
    std::function<void(Lines&)> change;
    const char* expected;
};

TEST(RecordValidator, AcceptsTheRunnersOwnRecord) {
    const RecordReport report = Check(RecordedMatch());
    EXPECT_TRUE(report.ok()) << (report.errors.empty() ? "" : report.errors.front());
    EXPECT_EQ(report.completeMatches, 1);
    // Five rounds, each playing out four hands of 13 cards: 5 * 52 = 260 plays.
    EXPECT_EQ(report.plays, 5 * 52);
}

TEST(RecordValidator, AcceptsMatchLinesWithTheirLevelsAndOldOnesWithout) {
    Lines lines = RecordedMatch();
    // Seat 0 has the "random" level given to Matches, the other three seats play at "normal". This
    // also proves the field exists, so the erase below really removes something.
    EXPECT_EQ(lines[0]["levels"], json::parse(R"(["random","normal","normal","normal"])"));
    lines[0].erase("levels");
    const RecordReport report = Check(lines);
    EXPECT_TRUE(report.ok()) << (report.errors.empty() ? "" : report.errors.front());
}

TEST(RecordValidator, AcceptsSealedMatchesAndOlderOnesWithoutCommitmentOrReveal) {
    Lines lines = RecordedMatch();
    ASSERT_TRUE(lines.front().contains("commitment"));
    ASSERT_TRUE(lines.back().contains("reveal"));
    // Both fields have to go together: a commitment without a reveal, or a reveal without a
    // commitment, is an error of its own in the tamper cases below.
    lines.front().erase("commitment");
    lines.back().erase("reveal");
    const RecordReport report = Check(lines);
    EXPECT_TRUE(report.ok()) << (report.errors.empty() ? "" : report.errors.front());
}

TEST(RecordValidator, CatchesEveryKindOfTamperedRecord) {
    // Adding 1 modulo 4 gives a seat that is valid but wrong, with 3 wrapping to 0. The huge
    // numbers guard against narrowing: a round of 2^32 + 1 cut to 32 bits would read as 1, the
    // right round, so the range must be checked on the full value.
    const std::vector<Tamper> cases{
        {"end dropped", [](Lines& l) { l.pop_back(); }, "stops before its end"},
        {"repeated card", [](Lines& l) { auto& d = l[FirstOf(l, "deal")]["deck"]; d[1] = d[0]; }, "repeats a card"},
        {"calls swapped", [](Lines& l) { std::swap(l[FirstOf(l, "call")], l[FirstOf(l, "call") + 1]); }, "out of the order"},
        {"trick winner", [](Lines& l) { auto& t = l[FirstOf(l, "trick")]["winner"]; t = (t.get<int>() + 1) % 4; },
         "trick winner should be"},
        {"total", [](Lines& l) { l[FirstOf(l, "round")]["totals"][2] = 99; }, "totals differ"},
        {"score", [](Lines& l) { l[FirstOf(l, "round")]["scores"][0] = 0.5; }, "round scores differ"},
        {"seat", [](Lines& l) { auto& p = l[FirstOf(l, "play")]["seat"]; p = (p.get<int>() + 1) % 4; }, "out of turn"},
        {"hand order",
         [](Lines& l) {
             // Swapping the first and last of the 13 cards leaves the hand with the same cards, so
             // nothing but their order can be at fault.
             auto& h = l[FirstOf(l, "deal")]["hands"][1];
             std::swap(h[0], h[12]);
         },
         "hand order"},
        {"winner of the match", [](Lines& l) { l.back()["winner"] = (l.back()["winner"].get<int>() + 1) % 4; },
         "match winner should be"},
        {"unknown level", [](Lines& l) { l[0]["levels"][2] = "genius"; }, "unknown level of seat 2"},
        {"three levels", [](Lines& l) { l[0]["levels"].erase(3); }, "levels is not four names"},
        {"a play before the calls", [](Lines& l) { l.erase(l.begin() + static_cast<long>(FirstOf(l, "call"))); },
         "before every seat called"},
        {"call of the lowest int", [](Lines& l) { l[FirstOf(l, "call")]["call"] = INT_MIN; }, "out of range"},
        {"call beyond 64 bits", [](Lines& l) { l[FirstOf(l, "call")]["call"] = 1e30; }, "out of range"},
        {"trump offset by 2^32",
         [](Lines& l) {
             // The low 32 bits stay the same: an id of 5, say, would become 4294967301 and narrow
             // back to 5.
             auto& p = l[FirstOf(l, "deal")]["trumps"][0];
             p = p.get<int64_t>() + (int64_t{1} << 32);
         },
         "is not a distinct spade"},
        {"round offset by 2^32", [](Lines& l) { l[FirstOf(l, "deal")]["round"] = (int64_t{1} << 32) + 1; },
         "numbered otherwise"},
        {"huge score", [](Lines& l) { l[FirstOf(l, "round")]["scores"][0] = 1e300; }, "round scores differ"},
        {"short commitment", [](Lines& l) { l[0]["commitment"] = "d6ac06dc"; }, "commitment is not 64 hex digits"},
        {"reveal dropped", [](Lines& l) { l.back().erase("reveal"); }, "ends without revealing"},
        {"reveal of an unsealed match", [](Lines& l) { l[0].erase("commitment"); }, "a reveal without a commitment"},
        {"salt of upper-case digits",
         [](Lines& l) { l.back()["reveal"]["salt"] = "ABCDEF0123456789ABCDEF0123456789"; }, "reveal is not a seed"},
        {"revealed seed", [](Lines& l) { l.back()["reveal"]["seed"] = 10; }, "revealed seed is not the match's"},
    };
    for (const Tamper& t : cases) {
        // Every case starts from a fresh copy, so one change cannot hide or cause the error of the
        // next.
        Lines lines = RecordedMatch();
        t.change(lines);
        const RecordReport report = Check(lines);
        EXPECT_TRUE(Mentions(report, t.expected)) << t.name << ": " << (report.errors.empty() ? "no error" : report.errors.front());
    }
}

TEST(RecordValidator, CatchesAnOpeningLeadWithATrumpWhileOtherSuitsAreHeld) {
    Lines lines = RecordedMatch();
    // deal and lead refer into lines, so no line may be added or removed while they are in use.
    const json& deal = lines[FirstOf(lines, "deal")];
    json& lead = lines[FirstOf(lines, "play")];
    const int seat = lead["seat"].get<int>();
    std::string spade;
    // There is no break, so the last spade of the leader's hand is taken. It comes from that
    // seat's own cards, which makes the lead illegal by suit and not for being a card the seat
    // lacks.
    for (const json& card : deal["hands"][static_cast<size_t>(seat)])
        if (card.get<std::string>().rfind("S_", 0) == 0) spade = card.get<std::string>();
    ASSERT_FALSE(spade.empty());
    lead["card"] = spade;
    EXPECT_TRUE(Mentions(Check(lines), "played an illegal card " + spade));
}

// A match the player left ends with a "left" line and is accepted as it is; one
// that simply stops is still reported.
TEST(RecordValidator, AcceptsAMatchEndedByALeftLineAndStillReportsOneThatStops) {
    Lines lines = RecordedMatch();
    // A sealed match reveals its seed and salt on its last line, a left one too.
    const json end = lines[FirstOf(lines, "end")];
    // end is a copy because the resize below destroys the line it came from. Without the reveal, a
    // left line would fail for that reason and not for the round or seat under test.
    const auto leftLine = [&end](int round, int seat) {
        json line = {{"type", "left"}, {"round", round}, {"seat", seat}};
        if (end.contains("reveal")) line["reveal"] = end["reveal"];
        return line;
    };
    // Stops just before the first trick line, still in round 1, which is why a left line for round
    // 1 fits and one for round 2 does not.
    lines.resize(FirstOf(lines, "trick"));
    Lines left = lines;
    left.push_back(leftLine(1, 0));
    // A whole match after the left one shows that the validator starts afresh: two matches seen,
    // one complete, one left.
    const Lines again = RecordedMatch();
    left.insert(left.end(), again.begin(), again.end());
    const RecordReport report = Check(left);
    EXPECT_TRUE(report.ok()) << (report.errors.empty() ? "" : report.errors.front());
    EXPECT_EQ(report.matches, 2);
    EXPECT_EQ(report.completeMatches, 1);
    EXPECT_EQ(report.leftMatches, 1);
    EXPECT_TRUE(Mentions(Check(lines), "the match stops before its end"));
    struct Bad { json line; const char* expected; };
    // Seats run from 0 to 3, so 4 is the first one out of range.
    const Bad bad[] = {{leftLine(2, 0), "numbered otherwise"}, {leftLine(1, 4), "unknown seat"}};
    for (const Bad& b : bad) {
        Lines wrong = lines;
        wrong.push_back(b.line);
        EXPECT_TRUE(Mentions(Check(wrong), b.expected)) << b.line.dump();
    }
    Lines afterLeft = lines;
    afterLeft.push_back(leftLine(1, 0));
    // The left line closes the match, so even a line that was valid before it now belongs to no
    // match.
    afterLeft.push_back(lines.back());
    EXPECT_TRUE(Mentions(Check(afterLeft), "before any match line"));
}

TEST(RecordValidator, AcceptsAnAbandonedMatchOnlyWhenAskedTo) {
    Lines lines = RecordedMatch();
    // The first match loses its first round line and all after it, and a whole match follows. The
    // same text must fail by default and pass with allowAbandoned, counting as a match but not as
    // a complete one.
    lines.resize(FirstOf(lines, "round"));
    const Lines again = RecordedMatch();
    lines.insert(lines.end(), again.begin(), again.end());
    EXPECT_FALSE(Check(lines).ok());
    const RecordReport lenient = Check(lines, true);
    EXPECT_TRUE(lenient.ok()) << (lenient.errors.empty() ? "" : lenient.errors.front());
    EXPECT_EQ(lenient.matches, 2);
    EXPECT_EQ(lenient.completeMatches, 1);
}

}  // namespace

TEST(RecordValidator, FilesThatCannotBeReadAndLinesNestedTooDeepAreErrors) {
    ScratchRecord scratch("records.jsonl");
    const auto fifo = scratch.dir / "fifo";
    // Opening a FIFO for reading blocks until a writer comes, so a validator that opened it
    // plainly would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The temporary streams close at the end of their statements, so the text is on disk before it
    // is read. Neither text is valid JSON, yet the depth must be what is reported: in the second,
    // a parser would already stop at a brace directly after a brace.
    std::ofstream(scratch.dir / "deep.jsonl") << std::string(200000, '[') << "\n";
    std::ofstream(scratch.dir / "deep-object.jsonl") << "{\"type\":" << std::string(100000, '{') << "\n";
    struct Case {
        std::string path, expected;
    };
    const std::vector<Case> cases = {
        {"", "cannot read"},
        {scratch.dir.string(), "not a regular file"},
        {fifo.string(), "not a regular file"},
        {(scratch.dir / "missing.jsonl").string(), "cannot read"},
        {(scratch.dir / "deep.jsonl").string(), "nested deeper"},
        {(scratch.dir / "deep-object.jsonl").string(), "nested deeper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const RecordReport report = RecordValidator().ValidateFile(c.path);
        EXPECT_FALSE(report.ok());
        EXPECT_TRUE(Mentions(report, c.expected)) << (report.errors.empty() ? "no error" : report.errors.front());
    }
}
