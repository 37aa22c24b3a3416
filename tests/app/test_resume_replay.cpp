/*
 * Plays a match with a data folder, shortens the journal it left there, and resumes from the
 * shortened copy in a second folder. The journal is edited as a structure between FromJson and
 * ToJson, so it must stay consistent with the decisions kept. Comparing the two record files then
 * shows whether replay and continued play rebuild the same match.
 */
#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "platform/SafeFile.h"
#include "shell/MatchJournal.h"

namespace {

struct ReplayCase {
    const char* variant;
    const char* bots;
    bool humanOnly;  // the journal as older versions wrote it: the human's decisions only
    int kept;        // decisions of the whole match kept (of the human's, with humanOnly)
};

class ResumeReplay : public ::testing::TestWithParam<ReplayCase> {};

// A journal cut at some decision resumes into the match it came from: the resumed
// run's record is the uninterrupted run's, byte for byte.
TEST_P(ResumeReplay, AJournalCutShortResumesIntoTheSameMatch) {
    const ReplayCase c = GetParam();
    ScratchRecord whole("whole.jsonl");
    const auto wholeDir = whole.dir / "whole", cutDir = whole.dir / "cut";
    std::filesystem::create_directories(wholeDir);
    std::filesystem::create_directories(cutDir);
    SimOptions options = Matches(1, c.variant, 31, "easy", whole.file);
    options.bots = c.bots;
    options.dataDir = wholeDir.string();
    ASSERT_TRUE(RunSim(options).ok());
    MatchJournalData j;
    std::string why;
    ASSERT_TRUE(MatchJournal::FromJson(SafeFile::Read(wholeDir / MatchJournal::FileName).content, j, why)) << why;
    ASSERT_TRUE(j.everySeat);
    std::vector<MatchJournalData::Decision> kept;
    for (const auto& d : j.decisions) {
        // With humanOnly the count covers seat 0 alone: a kept of 7 passes over the other seats
        // until seven of its decisions are found.
        if (static_cast<int>(kept.size()) >= c.kept) break;
        if (!c.humanOnly || d.seat == 0) kept.push_back(d);
    }
    ASSERT_FALSE(kept.empty());
    j.decisions = kept;
    j.everySeat = !c.humanOnly;
    // The progress fields must agree with the last decision kept: one in round 3 means two rounds
    // scored. The fields after them undo the ending that the finished match wrote.
    j.round = kept.back().round;
    j.roundsScored = j.round - 1;
    j.finished = false;
    j.paid = false;
    j.prize = 0;
    j.winner = -1;
    ASSERT_TRUE(SafeFile::WriteAtomically(cutDir / MatchJournal::FileName, MatchJournal::ToJson(j)));
    ScratchRecord resumed("resumed.jsonl");
    // Variant and seed are not set here, so the journal has to supply them. The levels must equal
    // the first run's, or the decisions after the cut would differ.
    SimOptions again;
    again.human = "easy";
    again.bots = c.bots;
    again.dataDir = cutDir.string();
    again.resume = true;
    again.record = resumed.file;
    const SimResult r = RunSim(again);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(r.resumed);
    EXPECT_GT(r.replayedDecisions, 0);
    EXPECT_EQ(resumed.Text(), whole.Text());
}

INSTANTIATE_TEST_SUITE_P(Journals, ResumeReplay,
                         ::testing::Values(ReplayCase{"callbreak", "easy", false, 150},
                                           ReplayCase{"callbreak", "hard", true, 40},
                                           ReplayCase{"callbridge", "normal", false, 61},
                                           ReplayCase{"callbridge", "easy", true, 7}),
                         [](const auto& info) {
                             // The name leaves out kept, so two cases differing only in that
                             // number would clash; gtest needs unique names.
                             return std::string(info.param.variant) + "_" + info.param.bots +
                                    (info.param.humanOnly ? "_humanOnly" : "_everySeat");
                         });

}  // namespace
