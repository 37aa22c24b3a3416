#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

// The wallet's coin changes that the back-end has not yet been seen to apply, in
// the order they were made. They live in the preference file beside the device
// balance ("CoinKey"), one key per change, so that a change and the balance it
// leaves are stored in one atomic write: "CoinLedger.<order>.<kind>.<key>" or
// "CoinLedger.<order>.<kind>.<key>.<match id>", whose value is the signed amount.
struct CoinLedgerEntry {
    long long order = 0;
    std::string kind;     // CoinLedger::Fee, Prize, DailyBonus or Surplus
    int amount = 0;       // negative for a fee
    std::string key;      // unique; sent as the change's idempotency key
    std::string matchId;  // empty when the change belongs to no match
};

class CoinLedger {
public:
    static constexpr const char* Fee = "fee";
    static constexpr const char* Prize = "prize";
    static constexpr const char* DailyBonus = "bonus";
    // What the device held beyond the back-end at a reconciliation.
    static constexpr const char* Surplus = "surplus";

    // Stores a new entry and the preference values in one durable write (the device
    // balance, usually), then runs the durable-step hook. Returns the entry.
    static CoinLedgerEntry Record(const std::string& kind, int amount, const std::string& matchId,
                                  const std::map<std::string, int>& alsoSet);
    // Every entry, oldest first. Keys that do not read as entries are left alone.
    static std::vector<CoinLedgerEntry> Entries();
    static std::optional<CoinLedgerEntry> Oldest();
    static bool Empty();
    // The sum of the entries' amounts (kept within 32 bits).
    static int PendingSum();
    // Removes an entry and stores the preference values in one durable write, then
    // runs the durable-step hook.
    static void Remove(const CoinLedgerEntry& entry, const std::map<std::string, int>& alsoSet = {});
    // The runner's kill hook (MatchJournal::AfterDurableStep()), when one is set.
    static void AfterDurableStep();

    static std::string PrefsKey(const CoinLedgerEntry& entry);
    // The entry a preference key and its value describe; nullopt when the key is not one.
    static std::optional<CoinLedgerEntry> Parse(const std::string& prefsKey, int value);
};
