/*
 * Runs the verify subcommand in one of two ways. Normally the record is streamed in chunks into a
 * DealVerifier, whose verdicts are printed one per match, tallied by kind and turned into the exit
 * code. With --knew the record is read whole instead, and the seats' views in one trick are
 * printed without checking any deal.
 */
#include "app/VerifyCommand.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "game/BotKnowledge.h"
#include "app/DealVerifier.h"
#include "app/RecordValidator.h"

namespace {

// --knew M.R.T: each seat's view before its card of that trick, from the record alone.
int PrintKnowledge(const std::string& file, const std::string& which) {
    int match = 0, round = 0, trick = 0;
    char tail = 0;
    // The %c catches trailing text: 2.1.5 fills three fields and passes, 2.1.5x fills four and is
    // refused, and so is 2.1, which fills two.
    if (std::sscanf(which.c_str(), "%d.%d.%d%c", &match, &round, &trick, &tail) != 3 || match < 1 || round < 1 ||
        trick < 1 || trick > 13) {
        std::cerr << "callbreak verify: --knew takes MATCH.ROUND.TRICK, each from 1 (a trick up to 13)\n";
        return 2;
    }
    std::string content, error;
    if (!ReadRecordText(file, content, error)) {
        std::cerr << "callbreak verify: " << error << '\n';
        return 2;
    }
    const auto known = KnowledgeAt(content, match, round, trick, error);
    if (!known) {
        std::cerr << "callbreak verify: " << error << '\n';
        return 1;
    }
    std::cout << "match " << match << ", round " << round << ", trick " << trick
              << ": what each seat knew when it played\n";
    for (const SeatView& view : known->views) std::cout << DescribeView(view);
    return 0;
}

}  // namespace

int RunVerifyCommand(int argc, char** argv) {
    CLI::App app{"Checks each match of a record: its commitment against the revealed seed and salt, "
                 "and every deal against the seed's"};
    std::string file, knew;
    bool quiet = false;
    app.add_option("FILE", file, "Match records (JSON Lines) of the game, the runner, the page or the server")->required();
    app.add_flag("--quiet", quiet, "Print only the matches that are not fair, and the summary");
    app.add_option("--knew", knew, "MATCH.ROUND.TRICK: print what each seat's view held when it played in that trick");
    CLI11_PARSE(app, argc, argv);
    if (!knew.empty()) return PrintKnowledge(file, knew);
    DealVerifier verifier;
    std::string error;
    if (!ReadRecordChunks(file, [&verifier](std::string_view bytes) { verifier.Feed(bytes); }, error)) {
        std::cerr << "callbreak verify: " << error << '\n';
        return 2;
    }
    // Finish is called once the whole file has been fed; a read failure returns above, before any
    // verdict is printed.
    const std::vector<MatchVerdict> verdicts = verifier.Finish();
    int fair = 0, unsealed = 0, unrevealed = 0, differ = 0;
    for (size_t i = 0; i < verdicts.size(); ++i) {
        const MatchVerdict& v = verdicts[i];
        fair += v.kind == MatchVerdict::Kind::Fair;
        unsealed += v.kind == MatchVerdict::Kind::Unsealed;
        unrevealed += v.kind == MatchVerdict::Kind::Unrevealed;
        differ += v.kind == MatchVerdict::Kind::Differs;
        if (quiet && v.kind == MatchVerdict::Kind::Fair) continue;
        // The number counts the verdicts that --quiet skips too, so a lone differing third match
        // still prints as match 3.
        std::cout << "match " << i + 1 << " (line " << v.line << ", seed " << v.seed << "): " << v.Describe() << '\n';
    }
    std::cout << "matches: " << verdicts.size() << "; fair: " << fair << "; differ: " << differ
              << "; without a commitment: " << unsealed << "; not revealed: " << unrevealed << std::endl;
    if (verdicts.empty()) {
        std::cerr << "callbreak verify: no match line in " << file << '\n';
        return 1;
    }
    // Only a differing match fails the run: a record whose matches are all unsealed or unrevealed
    // still returns 0. One without matches has already returned 1.
    return differ > 0 ? 1 : 0;
}
