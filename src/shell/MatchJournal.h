#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The match's inputs: its variant, seed, bot levels, the seats' profiles, the fee
// and every decision taken, in order. Kept in the data folder and replaced
// atomically (temporary file, fsync, rename) after each of the human's decisions
// and at each round's end, so a killed app can go on where it stopped: the
// decisions replayed into a fresh match give the match as it stood.
struct MatchJournalData {
    struct Decision {
        int round = 0;
        bool isCall = false;
        int call = 0;      // the call, when isCall
        std::string card;  // the card's name ("H_10"), otherwise
        int seat = 0;      // who decided (0 when not written: journals kept only the human's)
    };
    std::string id;                     // the match's own id (its history key)
    std::string variant = "callbreak";  // "callbreak" or "callbridge"
    uint64_t seed = 0;
    // The salt of the match's commitment (32 hex digits; empty: unsealed), so a
    // resumed match reveals what its start committed to.
    std::string salt;
    std::vector<std::string> levels;  // seats 1..3
    std::vector<Decision> decisions;
    // True when decisions hold every seat's (older journals kept only seat 0's; the
    // computer seats' are then played again when the match is replayed).
    bool everySeat = false;
    // The computer seats' names and pictures (RandomBotProfileGenerator's offsets; -1: not kept).
    int avatarOffset = -1;
    int nameOffset = -1;
    int round = 0;              // rounds started
    int roundsScored = 0;
    std::vector<float> totals;  // after the last scored round
    bool finished = false;
    int winner = -1;
    // The prize of a human win, paid once: the device balance before it, and
    // whether it was paid.
    int prize = 0;
    int balanceBefore = 0;
    bool paid = false;
    // The entry fee, charged once in the same way (the lobby writes the journal
    // before it charges).
    int fee = 0;
    int feeBalanceBefore = 0;
    bool feePaid = true;
    // A daily deal's match: its UTC day (YYYY-MM-DD; empty for any other match), and
    // whether its seed came from the server (ranked) or from the date alone.
    std::string daily;
    bool ranked = false;

    bool isCallBreak() const { return variant != "callbridge"; }
    // False for the journal the lobby writes before the table starts the match; true
    // once the table has written the match's inputs (levels, seed, salt, opponents),
    // even before the first decision, so a kill then resumes the same match.
    bool begun() const { return played() || !levels.empty(); }
    // True once a decision was taken: a resume replays them.
    bool played() const { return round > 0 || !decisions.empty(); }
};

class MatchJournal {
public:
    static constexpr const char* FileName = "match-journal.json";
    // A journal is kept beside a preference file (where the coins live) while enabled;
    // otherwise loading finds nothing and saving does nothing.
    static bool Active();
    static std::filesystem::path File();

    enum class Status { None, Ok, SetAside };
    struct Loaded {
        Status status = Status::None;
        MatchJournalData data;
        std::string error;
    };
    // Reads the journal of the data folder. One that cannot be read or makes no
    // sense is moved aside with an error line in the log, never trusted.
    static Loaded Load();
    static bool Save(const MatchJournalData& data, std::string* error = nullptr);
    // Removes the journal (a new match, or the player left the match).
    static void Discard();

    static std::string ToJson(const MatchJournalData& data);
    // False (with why) when the text is not a journal.
    static bool FromJson(const std::string& text, MatchJournalData& data, std::string& why);

    // A fresh match id (not drawn from the match's random source).
    static std::string NewMatchId();

    // The next table scene rebuilds this match instead of starting a new one.
    static void RequestResume(const MatchJournalData& data);
    static std::optional<MatchJournalData>& PendingResume();
    // Settles the prize of a finished journal whose payment a kill may have cut
    // short: pays only when the device balance does not hold it yet. Returns true
    // when it paid.
    static bool SettlePrize(MatchJournalData& data, int deviceBalance, const std::function<void(int)>& pay);

    // Whether table scenes keep a journal (runners without a data folder turn it off).
    static bool& Enabled();
    // Charges the entry fee of a journal whose charge a kill may have cut short,
    // when the device balance does not show it yet. Returns true when it charged.
    static bool SettleFee(MatchJournalData& data, int deviceBalance, const std::function<void(int)>& charge);

    // Called after every durable step (the runner's kill hook).
    static std::function<void()>& AfterDurableStep();
};

