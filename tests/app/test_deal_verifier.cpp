/*
 * Runs match records through the deal verifier and through the reconstruction of what a seat knew,
 * and checks the answers. Records come from the simulator or from a match driven by hand. The
 * tampering cases take a record as lines, alter one or two of them, join the text again and
 * compare the verdict's kind and wording. Simulated records are kept per variant in one static map
 * that several tests share, so a test copies the lines before changing them. Lines must be looked
 * up before they are rewritten, since the rewriting changes what the lookup matches on.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "SimTestSupport.h"
#include "game/BotKnowledge.h"
#include "app/DealVerifier.h"
#include "game/MatchRecord.h"
#include "players/MatchBot.h"
#include "seal/Digest.h"

namespace {

using json = nlohmann::json;
using Lines = std::vector<std::string>;
using Kind = MatchVerdict::Kind;

// Drops the newlines; empty text gives no lines at all, which Recorded relies on to tell whether a
// record was made.
Lines Split(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Ends the last line with a newline too, so a record cut between lines still ends in a whole line.
std::string Join(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Two recorded matches of each variant, read once for all the cases below.
const Lines& Recorded(const std::string& variant) {
    // Lives until the program ends. A map's elements stay where they are when others are added, so
    // a reference returned for one variant outlasts the making of the other.
    static std::map<std::string, Lines> made;
    Lines& lines = made[variant];
    if (lines.empty()) {
        ScratchRecord record("two.jsonl");
        RunSim(Matches(2, variant, 31, "random", record.file));
        lines = Split(record.Text());
    }
    return lines;
}

// Finds the n-th line of a type, counting from 1 over the whole record, not within a match or
// round. It compares the raw start of the line, so "type" has to be the first key, written without
// spaces. The countdown runs only on lines that match. If there are too few, the result is the
// line count, one past the last index.
size_t Nth(const Lines& lines, const std::string& type, int n = 1) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("{\"type\":\"" + type + "\"", 0) == 0 && --n == 0) return i;
    return lines.size();
}

// Rewrites line i through its JSON (the verifier reads fields, not the text's order).
void Edit(Lines& lines, size_t i, const std::function<void(json&)>& change) {
    // An index past the end throws here, so a failed lookup cannot pass as an edit. The dump below
    // writes the keys in alphabetical order, so an edited line may no longer begin with its type
    // and Nth would then miss it.
    json j = json::parse(lines.at(i));
    change(j);
    lines[i] = j.dump();
}

std::string Describe(const std::vector<MatchVerdict>& verdicts) {
    std::string text;
    for (const MatchVerdict& v : verdicts) text += v.Describe() + "\n";
    return text;
}

}  // namespace

// Every path the runner can take (both variants, each level, a driven or computer
// human seat) writes matches whose commitments and deals check out.
TEST(DealVerifier, ConfirmsEverySeededMatchOfTheRunner) {
    struct Case {
        const char* variant;
        const char* human;
        const char* bots;
        int matches;
    };
    // With 10, the first case runs 40 matches; a sanitizer build runs 4.
    const int n = CB_SANITIZED_BUILD ? 1 : 10;
    const Case cases[] = {{"callbreak", "random", "normal", 4 * n}, {"callbreak", "ai", "easy", n},
                          {"callbreak", "easy", "hard", 1},         {"callbridge", "random", "normal", n},
                          {"callbridge", "hard", "easy", 1}};
    for (const Case& c : cases) {
        ScratchRecord record("run.jsonl");
        SimOptions options = Matches(c.matches, c.variant, 500, c.human, record.file);
        options.bots = c.bots;
        ASSERT_TRUE(RunSim(options).ok());
        const auto verdicts = DealVerifier::Verify(record.Text());
        ASSERT_EQ(verdicts.size(), static_cast<size_t>(c.matches)) << c.variant << " " << c.human;
        for (const MatchVerdict& v : verdicts) {
            EXPECT_EQ(v.kind, Kind::Fair) << c.variant << " " << c.human << " " << c.bots << ": " << v.Describe();
            EXPECT_EQ(v.fingerprint.size(), 8u);
            EXPECT_GE(v.deals, 5);
        }
    }
}

// Applies one change at a time to the first match and expects the verdict to name the place, while
// the second match keeps its own.
TEST(DealVerifier, SaysWhereATamperedMatchDiffers) {
    struct Tamper {
        const char* name;
        std::function<void(Lines&)> change;
        // Only a part of the description, so a case can leave out details such as the card.
        const char* expected;  // in the first match's verdict
    };
    // The wording shows which difference is found first. Swapping entries 1 and 2 of the drawn
    // spades leaves seat 0 right, so seat 1 is named. Dropping play 40, the fourth card of trick
    // 10, leaves the match waiting for that card when the next line's seat plays.
    const std::vector<Tamper> cases{
        {"two cards of the first deck swapped",
         [](Lines& l) { Edit(l, Nth(l, "deal"), [](json& d) { std::swap(d["deck"][0], d["deck"][51]); }); },
         "the deal of round 1: the deck is not the seed's shuffle"},
        {"a card moved between two hands of round 3",
         [](Lines& l) {
             Edit(l, Nth(l, "deal", 3), [](json& d) { std::swap(d["hands"][0][0], d["hands"][2][0]); });
         },
         "the deal of round 3: the hand of seat 0 is not the seed's"},
        {"the spades drawn first changed",
         [](Lines& l) { Edit(l, Nth(l, "deal", 2), [](json& d) { std::swap(d["trumps"][1], d["trumps"][2]); }); },
         "the deal of round 2: the spade drawn for seat 1"},
        {"another seed on the match line",
         [](Lines& l) { Edit(l, 0, [](json& m) { m["seed"] = 32; }); }, "the deal of round 1: the deck"},
        {"the order the first round was played in",
         [](Lines& l) {
             // Four cards make a trick, so plays 1 and 5 lead the first two tricks. Both places
             // are found before either line is rewritten.
             const size_t a = Nth(l, "play", 1), b = Nth(l, "play", 5);
             json first = json::parse(l[a]), fifth = json::parse(l[b]);
             std::swap(first["card"], fifth["card"]);
             l[a] = first.dump();
             l[b] = fifth.dump();
         },
         "the match refuses the card"},
        {"a revealed salt changed",
         [](Lines& l) { Edit(l, Nth(l, "end"), [](json& e) { e["reveal"]["salt"] = std::string(32, '0'); }); },
         "the commitment does not fit the revealed seed and salt"},
        {"the commitment changed",
         [](Lines& l) { Edit(l, 0, [](json& m) { m["commitment"] = std::string(64, 'a'); }); },
         "the commitment does not fit"},
        {"a revealed seed that is not the match's",
         [](Lines& l) { Edit(l, Nth(l, "end"), [](json& e) { e["reveal"]["seed"] = 7; }); },
         "the revealed seed is not the match's seed"},
        {"a reveal without a commitment",
         [](Lines& l) { Edit(l, 0, [](json& m) { m.erase("commitment"); }); }, "a reveal without a commitment"},
        {"a line that is not JSON", [](Lines& l) { l[Nth(l, "play", 9)] = "{\"type\":\"play\",\"card"; },
         "not a JSON object"},
        {"a round short of a card", [](Lines& l) { l.erase(l.begin() + static_cast<long>(Nth(l, "play", 40))); },
         "not your turn"},
    };
    for (const char* variant : {"callbreak", "callbridge"})
        for (const Tamper& t : cases) {
            SCOPED_TRACE(std::string(variant) + ": " + t.name);
            // A copy, so the change does not reach the shared record or the next case.
            Lines lines = Recorded(variant);
            t.change(lines);
            const auto verdicts = DealVerifier::Verify(Join(lines));
            ASSERT_EQ(verdicts.size(), 2u) << Describe(verdicts);
            EXPECT_EQ(verdicts[0].kind, Kind::Differs) << Describe(verdicts);
            EXPECT_NE(verdicts[0].Describe().find(t.expected), std::string::npos) << Describe(verdicts);
            EXPECT_EQ(verdicts[1].kind, Kind::Fair) << "the other match of the record stays fair";
        }
}

TEST(DealVerifier, OlderRecordsAndCutOnesAreCheckedAsFarAsTheyGo) {
    Lines old = Recorded("callbreak");
    // Both fields go together: a reveal left without its commitment would count as a difference,
    // not as an unsealed match.
    for (size_t i = 0; i < old.size(); ++i)
        if (old[i].rfind("{\"type\":\"match\"", 0) == 0) Edit(old, i, [](json& m) { m.erase("commitment"); });
        else if (old[i].rfind("{\"type\":\"end\"", 0) == 0) Edit(old, i, [](json& e) { e.erase("reveal"); });
    for (const MatchVerdict& v : DealVerifier::Verify(Join(old))) {
        EXPECT_EQ(v.kind, Kind::Unsealed) << v.Describe();
        EXPECT_EQ(v.deals, 5);
    }
    Lines cut = Recorded("callbreak");
    // Keeps the third deal and the nine lines after it. The first match loses its end line, and
    // with it the reveal, and the second match is gone entirely.
    cut.resize(Nth(cut, "deal", 3) + 10);
    const auto verdicts = DealVerifier::Verify(Join(cut));
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].kind, Kind::Unrevealed) << verdicts[0].Describe();
    EXPECT_EQ(verdicts[0].deals, 3);
    EXPECT_TRUE(DealVerifier::Verify("").empty());
    // With no match line before them, a broken line and a stray deal belong to no match and give
    // no verdict.
    EXPECT_TRUE(DealVerifier::Verify("not json\n{\"type\":\"deal\"}\n").empty());
}

// An online table's record: four seats of the server's, none drawing pauses (the
// server's clock paces its bots), written by the match record writer with its seal.
TEST(DealVerifier, ConfirmsAnOnlineTablesRecordWhoseSeatsDrawNoPauses) {
    for (const MatchVariant variant : {MatchVariant::CallBreak, MatchVariant::CallBridge}) {
        MatchRules rules;
        rules.variant = variant;
        rules.drawsPause = {false, false, false, false};
        const uint64_t seed = 4242;
        Match match(rules, seed);
        std::ostringstream record;
        MatchRecordWriter writer(record);
        writer.Begin(variant, seed, {"human", "human", "hard", "hard"});
        const std::string salt = RandomSaltHex();
        writer.Seal(SealCommitment(seed, salt), seed, salt);
        // Four Normal bots choose the cards although the record names two people and two hard
        // seats; the verdict is still expected to be fair.
        std::array<MatchBot, 4> seats{MatchBot(BotLevel::Normal, 0), MatchBot(BotLevel::Normal, 1),
                                      MatchBot(BotLevel::Normal, 2), MatchBot(BotLevel::Normal, 3)};
        // Set before the first round starts, so the first deal is recorded and reaches the bots
        // before one of them has to decide.
        match.SetListener([&](const MatchEvent& e) {
            writer.Write(e);
            if (e.kind == MatchEvent::Kind::Dealt)
                for (MatchBot& seat : seats) seat.OnDeal(match);
        });
        // Before a round no seat has a move, so the round is started and the loop looks again;
        // otherwise the seat to move makes one.
        while (!match.IsOver()) {
            if (match.CurrentPhase() == Match::Phase::BeforeRound) {
                match.NextRound();
                continue;
            }
            ASSERT_EQ(match.Apply(seats[static_cast<size_t>(match.Turn())].Decide(match)), MatchRefusal::None);
        }
        const auto verdicts = DealVerifier::Verify(record.str());
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(verdicts[0].kind, Kind::Fair) << verdicts[0].Describe();
        EXPECT_GE(verdicts[0].deals, 5);
        Lines lines = Split(record.str());
        // The counterpart to the fair verdict: without drawn pauses, a card moved between two
        // hands must still be noticed.
        Edit(lines, Nth(lines, "deal", 2), [](json& d) { std::swap(d["hands"][0][0], d["hands"][1][0]); });
        EXPECT_EQ(DealVerifier::Verify(Join(lines))[0].kind, Kind::Differs);
    }
}

// What each seat knew at a trick, from the record alone: its own hand, and of the
// others only what play showed; their real cards are always among what it allows.
TEST(BotKnowledge, EachSeatsViewHoldsItsOwnHandAndOnlyWhatPlayShowedOfTheOthers) {
    const std::string record = Join(Recorded("callbreak"));
    // The first, middle and last of a round's 13 tricks; in the last, a seat has one card left.
    for (const int trick : {1, 7, 13}) {
        std::string why;
        const auto known = KnowledgeAt(record, 2, 3, trick, why);
        ASSERT_TRUE(known) << why;
        for (int seat = 0; seat < 4; ++seat) {
            const SeatView& view = known->views[static_cast<size_t>(seat)];
            EXPECT_EQ(view.seat, seat);
            EXPECT_EQ(Cards::Count(view.hand), 13 - (trick - 1));
            // Another seat's view is taken at its own turn. If it played earlier in this trick,
            // its hand there still holds that card, and this mask takes it out.
            CardMask played = 0;
            for (int p = 0; p < view.playCount; ++p) played |= Cards::Bit(view.plays[static_cast<size_t>(p)].card);
            for (int other = 0; other < 4; ++other) {
                if (other == seat) continue;
                // The other's cards at this moment: its hand at its own turn of the trick, less what it had played.
                const CardMask real = known->views[static_cast<size_t>(other)].hand & ~played;
                EXPECT_EQ(view.mayHold[static_cast<size_t>(other)] & view.hand, 0u);
                // A subset test: the view may allow cards the other seat lacks, but must not rule
                // out one it holds.
                EXPECT_EQ(real & ~view.mayHold[static_cast<size_t>(other)], 0u)
                    << "seat " << seat << " ruled out a card seat " << other << " held";
            }
        }
        EXPECT_NE(DescribeView(known->views[1]).find("seat 1 held: "), std::string::npos);
    }
    std::string why;
    // A match of this variant has five rounds, so round 6 does not exist; below, match 3 is past
    // the record's two.
    EXPECT_FALSE(KnowledgeAt(record, 2, 6, 1, why));
    EXPECT_NE(why.find("no trick 1 of round 6 in match 2"), std::string::npos) << why;
    EXPECT_FALSE(KnowledgeAt(record, 3, 1, 1, why));
}
