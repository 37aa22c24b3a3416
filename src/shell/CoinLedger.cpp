/*
 * Keeps each pending coin change as one preference key that holds everything but the amount, which
 * is the key's value. Nothing is cached: the readers go through Parse at each call, so they see
 * what is stored at that moment. Record and Remove each make a single Prefs::Update and then run
 * the durable-step hook. The next order number comes from the last stored entry, so numbering
 * starts again at 1 once the ledger has emptied.
 */
#include "CoinLedger.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "MatchJournal.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "services/BackendClient.h"

namespace {
constexpr const char* kPrefix = "CoinLedger.";

// Accepts 1 to 64 ASCII letters, digits, '-' or '_'. A dot must stay out, since it separates the
// fields of a key and would shift those behind it.
bool IsWord(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'))
            return false;
    return true;
}

// Empty parts are kept: "a..b" gives "a", "" and "b", so Parse sees the gap and refuses it through
// IsWord.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}
}  // namespace

void CoinLedger::AfterDurableStep() {
    if (MatchJournal::AfterDurableStep()) MatchJournal::AfterDurableStep()();
}

std::string CoinLedger::PrefsKey(const CoinLedgerEntry& entry) {
    char order[24];
    // The leading zeros make text order equal number order; without them "10" would sort before
    // "2".
    std::snprintf(order, sizeof order, "%010lld", entry.order);
    std::string key = std::string(kPrefix) + order + "." + entry.kind + "." + entry.key;
    if (!entry.matchId.empty()) key += "." + entry.matchId;
    return key;
}

std::optional<CoinLedgerEntry> CoinLedger::Parse(const std::string& prefsKey, int value) {
    if (prefsKey.rfind(kPrefix, 0) != 0) return std::nullopt;
    const std::vector<std::string> parts = Split(prefsKey.substr(std::char_traits<char>::length(kPrefix)));
    if (parts.size() < 3 || parts.size() > 4) return std::nullopt;
    CoinLedgerEntry entry;
    // Checked before std::stoll, which throws on text without digits; ten digits always fit a long
    // long.
    if (parts[0].size() != 10 || parts[0].find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    entry.order = std::stoll(parts[0]);
    entry.kind = parts[1];
    entry.key = parts[2];
    if (parts.size() == 4) entry.matchId = parts[3];
    if (!IsWord(entry.kind) || !IsWord(entry.key) || (parts.size() == 4 && !IsWord(entry.matchId))) return std::nullopt;
    entry.amount = value;
    return entry;
}

std::vector<CoinLedgerEntry> CoinLedger::Entries() {
    std::vector<CoinLedgerEntry> entries;
    for (const std::string& key : Prefs::KeysWithPrefix(kPrefix)) {
        if (auto entry = Parse(key, Prefs::GetInt(key)))
            entries.push_back(*entry);
        else
            Log::Error("CoinLedger: the preference key \"" + key + "\" is not a coin change; it is left alone");
    }
    return entries;  // the zero-padded order sorts them
}

int CoinLedger::PendingSum() {
    long long sum = 0;
    // Added up in 64 bits, so the sum cannot wrap before it is clamped.
    for (const CoinLedgerEntry& entry : Entries()) sum += entry.amount;
    return static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
}

std::optional<CoinLedgerEntry> CoinLedger::Oldest() {
    // A key that does not parse is passed over, so it cannot hide the entries behind it.
    for (const std::string& key : Prefs::KeysWithPrefix(kPrefix))
        if (auto entry = Parse(key, Prefs::GetInt(key))) return entry;
    return std::nullopt;
}

bool CoinLedger::Empty() { return !Oldest(); }

CoinLedgerEntry CoinLedger::Record(const std::string& kind, int amount, const std::string& matchId,
                                   const std::map<std::string, int>& alsoSet) {
    CoinLedgerEntry entry;
    const std::vector<CoinLedgerEntry> entries = Entries();
    // Entries come in key order, so the last one has the highest number.
    entry.order = entries.empty() ? 1 : entries.back().order + 1;
    entry.kind = kind;
    entry.amount = amount;
    entry.key = BackendClient::NewChangeKey();
    // An id that could not be read back from a key is left out; the change itself is still
    // recorded.
    entry.matchId = IsWord(matchId) ? matchId : "";
    std::map<std::string, int> values = alsoSet;
    values[PrefsKey(entry)] = amount;
    Prefs::Update(values);
    AfterDurableStep();
    return entry;
}

void CoinLedger::Remove(const CoinLedgerEntry& entry, const std::map<std::string, int>& alsoSet) {
    // The key is rebuilt from the entry's fields, so the caller must pass the entry as it was
    // recorded or read.
    Prefs::Update(alsoSet, {PrefsKey(entry)});
    AfterDurableStep();
}
