#include "app/VerifyCommand.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "app/DealVerifier.h"
#include "app/RecordValidator.h"

int RunVerifyCommand(int argc, char** argv) {
    CLI::App app{"Checks each match of a record: its commitment against the revealed seed and salt, "
                 "and every deal against the seed's"};
    std::string file;
    bool quiet = false;
    app.add_option("FILE", file, "Match records (JSON Lines) of the game, the runner, the page or the server")->required();
    app.add_flag("--quiet", quiet, "Print only the matches that are not fair, and the summary");
    CLI11_PARSE(app, argc, argv);
    DealVerifier verifier;
    std::string error;
    if (!ReadRecordChunks(file, [&verifier](std::string_view bytes) { verifier.Feed(bytes); }, error)) {
        std::cerr << "callbreak verify: " << error << '\n';
        return 2;
    }
    const std::vector<MatchVerdict> verdicts = verifier.Finish();
    int fair = 0, unsealed = 0, unrevealed = 0, differ = 0;
    for (size_t i = 0; i < verdicts.size(); ++i) {
        const MatchVerdict& v = verdicts[i];
        fair += v.kind == MatchVerdict::Kind::Fair;
        unsealed += v.kind == MatchVerdict::Kind::Unsealed;
        unrevealed += v.kind == MatchVerdict::Kind::Unrevealed;
        differ += v.kind == MatchVerdict::Kind::Differs;
        if (quiet && v.kind == MatchVerdict::Kind::Fair) continue;
        std::cout << "match " << i + 1 << " (line " << v.line << ", seed " << v.seed << "): " << v.Describe() << '\n';
    }
    std::cout << "matches: " << verdicts.size() << "; fair: " << fair << "; differ: " << differ
              << "; without a commitment: " << unsealed << "; not revealed: " << unrevealed << std::endl;
    if (verdicts.empty()) {
        std::cerr << "callbreak verify: no match line in " << file << '\n';
        return 1;
    }
    return differ > 0 ? 1 : 0;
}
