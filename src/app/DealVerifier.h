#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What `callbreak verify` found for one match of a record.
struct MatchVerdict {
    enum class Kind {
        Fair,        // the commitment fits the revealed seed and salt, and every deal follows from the seed
        Unsealed,    // no commitment recorded (an older record): every deal follows from the seed
        Unrevealed,  // sealed, but the record stops before the reveal: every deal so far follows from the seed
        Differs,     // a deal, the commitment or the reveal does not fit
    };
    Kind kind = Kind::Fair;
    int line = 0;  // the match line
    uint64_t seed = 0;
    std::string fingerprint;  // the first 8 digits of the commitment, if any
    int deals = 0;            // deals checked
    std::string difference;   // where it differs (with its line), for Differs

    // One line for a person: "fair", "differs: line 12: ..." and so on.
    std::string Describe() const;
};

// Checks match records (JSON Lines, as every host writes them): each match's
// commitment against its revealed seed and salt, and each deal against the deal the
// seed makes. The record's calls and cards are replayed into a Match of its variant
// and seed (a deal of a later round shuffles the round before's cards in the order
// they were played), so a decision the rules refuse is a difference too. The table
// and the runner draw a pause for each computer seat's card from the match's
// generator, an online table draws none: a match is fair when its deals are those of
// one of the two.
class DealVerifier {
public:
    DealVerifier();
    ~DealVerifier();
    DealVerifier(const DealVerifier&) = delete;
    DealVerifier& operator=(const DealVerifier&) = delete;

    // The record's next bytes (a line may span two calls).
    void Feed(std::string_view bytes);
    // The verdicts of the matches fed since the last Finish, in order.
    std::vector<MatchVerdict> Finish();
    // A whole record at once.
    static std::vector<MatchVerdict> Verify(std::string_view records);

private:
    struct State;
    std::unique_ptr<State> state;
};
