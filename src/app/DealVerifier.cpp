#include "app/DealVerifier.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

#include "app/RecordValidator.h"
#include "platform/Random.h"
#include "seal/Digest.h"
#include "seal/SealMessage.h"

namespace {

constexpr int kSpade = 3;

// The deck of a match's first round: clubs, diamonds, hearts, spades, each 2 to ace.
std::vector<int> FreshDeck() {
    std::vector<int> deck;
    for (int suit : {1, 2, 0, 3})
        for (int rank = 0; rank < 13; ++rank) deck.push_back(suit * 13 + rank);
    return deck;
}

struct Deal {
    std::vector<int> deck;
    std::array<int, 4> trumps{-1, -1, -1, -1};
    std::array<std::vector<int>, 4> hands;
};

// The table's deal: two shuffles, each by a generator seeded from the match's; then
// each seat a spade drawn from those in the deck, then the deck in order, 13 a seat.
Deal DealFrom(Rng& source, std::vector<int> deck) {
    Deal deal;
    for (int pass = 0; pass < 2; ++pass) {
        Rng shuffle(source.Next());
        for (int i = 0; i < static_cast<int>(deck.size()); ++i)
            std::swap(deck[static_cast<size_t>(shuffle.Range(0, i + 1))], deck[static_cast<size_t>(i)]);
    }
    std::vector<int> trumpAt;
    for (size_t p = 0; p < deck.size(); ++p)
        if (deck[p] / 13 == kSpade) trumpAt.push_back(static_cast<int>(p));
    std::vector<bool> given(deck.size());
    for (size_t seat = 0; seat < 4 && !trumpAt.empty(); ++seat) {
        const int pick = source.Range(0, static_cast<int>(trumpAt.size()));
        const int position = trumpAt[static_cast<size_t>(pick)];
        trumpAt.erase(trumpAt.begin() + pick);
        deal.trumps[seat] = position;
        deal.hands[seat].push_back(deck[static_cast<size_t>(position)]);
        given[static_cast<size_t>(position)] = true;
    }
    size_t seat = 0;
    for (size_t p = 0; p < deck.size() && seat < 4; ++p) {
        if (given[p]) continue;
        deal.hands[seat].push_back(deck[p]);
        if (deal.hands[seat].size() >= 13) ++seat;
    }
    for (auto& hand : deal.hands) std::sort(hand.begin(), hand.end());
    deal.deck = std::move(deck);
    return deal;
}

using Element = simdjson::dom::element;

// Card ids of a list of names; nothing when one is not a card.
std::optional<std::vector<int>> CardList(simdjson::simdjson_result<Element> names) {
    simdjson::dom::array list;
    if (names.get_array().get(list)) return std::nullopt;
    std::vector<int> ids;
    ids.reserve(list.size());
    for (Element name : list) {
        std::string_view text;
        const int id = name.get_string().get(text) ? -1 : RecordCardId(text);
        if (id < 0) return std::nullopt;
        ids.push_back(id);
    }
    return ids;
}

std::optional<int64_t> Integer(simdjson::simdjson_result<Element> value) {
    int64_t v = 0;
    if (value.get_int64().get(v)) return std::nullopt;
    return v;
}

std::optional<uint64_t> Unsigned(simdjson::simdjson_result<Element> value) {
    uint64_t v = 0;
    if (value.get_uint64().get(v)) return std::nullopt;
    return v;
}

// Follows one match at a time.
class Replay {
public:
    explicit Replay(std::vector<MatchVerdict>& out) : out(out) {}

    void Line(int number, Element j) {
        line = number;
        std::string_view kind;
        if (j["type"].get_string().get(kind)) return;
        if (kind == "match") return OnMatch(j);
        if (!open) return;
        if (kind == "deal") return OnDeal(j);
        if (kind == "play") return OnPlay(j);
        if (kind == "end" || kind == "left") return OnLast(j);
    }

    // A line inside a match that is not a record line.
    void Unreadable(int number) {
        line = number;
        if (open) Differ("not a JSON object");
    }

    // The record ends (or a new match begins) with this match still open.
    void Close() {
        if (!open) return;
        if (verdict.kind != MatchVerdict::Kind::Differs)
            verdict.kind = commitment.empty() ? MatchVerdict::Kind::Unsealed : MatchVerdict::Kind::Unrevealed;
        Emit();
    }

private:
    std::vector<MatchVerdict>& out;
    bool open = false;
    int line = 0;
    MatchVerdict verdict;
    std::string commitment;
    Rng source{1};
    std::vector<int> roundPlays;
    int round = 0;
    int dealer = 0;

    bool Differs() const { return verdict.kind == MatchVerdict::Kind::Differs; }
    void Differ(const std::string& what) {
        if (Differs()) return;
        verdict.kind = MatchVerdict::Kind::Differs;
        verdict.difference = "line " + std::to_string(line) + ": " + what;
    }
    void Emit() {
        out.push_back(verdict);
        open = false;
    }

    void OnMatch(Element j) {
        Close();
        open = true;
        verdict = MatchVerdict{};
        verdict.line = line;
        commitment.clear();
        roundPlays.clear();
        round = 0;
        dealer = 0;
        const auto seed = Unsigned(j["seed"]);
        if (!seed) return Differ("the match line has no seed");
        verdict.seed = *seed;
        source = Rng(verdict.seed);
        Element sealed;
        if (j["commitment"].get(sealed)) return;  // an unsealed match
        std::string_view text;
        if (sealed.get_string().get(text) || !SealFormat::IsCommitmentHex(text))
            return Differ("the commitment is not 64 hex digits");
        commitment = std::string(text);
        verdict.fingerprint = SealFormat::Fingerprint(commitment);
    }

    void OnDeal(Element j) {
        if (Differs()) return;
        ++round;
        if (round > 1 && roundPlays.size() != 52)
            return Differ("round " + std::to_string(round - 1) + " played " + std::to_string(roundPlays.size()) +
                          " cards, not 52: the next deal cannot be made again");
        const Deal expected = DealFrom(source, round == 1 ? FreshDeck() : roundPlays);
        roundPlays.clear();
        const std::string which = "the deal of round " + std::to_string(round);
        if (Integer(j["round"]) != round) return Differ(which + " is numbered otherwise");
        if (Integer(j["dealer"]) != dealer) return Differ(which + ": the dealer should be seat " + std::to_string(dealer));
        dealer = dealer == 0 ? 3 : dealer - 1;
        const auto deck = CardList(j["deck"]);
        if (!deck || *deck != expected.deck) return Differ(which + ": the deck is not the seed's shuffle");
        simdjson::dom::array trumps, hands;
        const bool trumpsRead = !j["trumps"].get_array().get(trumps) && trumps.size() == 4;
        const bool handsRead = !j["hands"].get_array().get(hands) && hands.size() == 4;
        for (size_t seat = 0; seat < 4; ++seat)
            if (!trumpsRead || Integer(trumps.at(seat)) != expected.trumps[seat])
                return Differ(which + ": the spade drawn for seat " + std::to_string(seat) + " is not the seed's");
        for (size_t seat = 0; seat < 4; ++seat) {
            auto hand = handsRead ? CardList(hands.at(seat)) : std::nullopt;
            if (hand) std::sort(hand->begin(), hand->end());
            if (!hand || *hand != expected.hands[seat])
                return Differ(which + ": the hand of seat " + std::to_string(seat) + " is not the seed's");
        }
        ++verdict.deals;
    }

    void OnPlay(Element j) {
        if (Differs()) return;
        std::string_view card;
        const int id = j["card"].get_string().get(card) ? -1 : RecordCardId(card);
        const auto seat = Integer(j["seat"]);
        if (id < 0 || !seat) return Differ("a play without a known card and seat");
        roundPlays.push_back(id);
        // A computer seat's card waits a pause drawn from the match's generator.
        if (*seat != 0) source.Value();
    }

    void OnLast(Element j) {
        Element reveal;
        const bool revealed = !j["reveal"].get(reveal);
        if (!Differs()) {
            if (!revealed)
                verdict.kind = commitment.empty() ? MatchVerdict::Kind::Unsealed : MatchVerdict::Kind::Unrevealed;
            else if (commitment.empty())
                Differ("a reveal without a commitment on the match line");
            else
                CheckReveal(reveal);
        }
        Emit();
    }

    void CheckReveal(Element reveal) {
        const auto seed = Unsigned(reveal["seed"]);
        std::string_view salt;
        if (!seed || reveal["salt"].get_string().get(salt)) return Differ("the reveal is not a seed and a salt");
        if (*seed != verdict.seed) return Differ("the revealed seed is not the match's seed");
        if (!SealFormat::IsSaltHex(salt)) return Differ("the revealed salt is not 32 hex digits");
        if (SealCommitment(verdict.seed, salt) != commitment)
            return Differ("the commitment does not fit the revealed seed and salt");
        verdict.kind = MatchVerdict::Kind::Fair;
    }
};

}  // namespace

std::string MatchVerdict::Describe() const {
    const std::string deals = std::to_string(this->deals) + (this->deals == 1 ? " deal" : " deals");
    switch (kind) {
        case Kind::Fair: return "fair: the commitment " + fingerprint + " fits the revealed seed and salt, " + deals + " follow from the seed";
        case Kind::Unsealed: return "no commitment recorded; " + deals + " follow from the seed";
        case Kind::Unrevealed:
            return "sealed (" + fingerprint + ") but not revealed: the record stops first; " + deals + " follow from the seed";
        case Kind::Differs: return "differs: " + difference;
    }
    return {};
}

struct DealVerifier::State {
    std::vector<MatchVerdict> verdicts;
    Replay replay{verdicts};
    simdjson::dom::parser parser;
    std::string partial;  // a line not yet ended
    int lineNumber = 0;

    void Line(std::string_view text) {
        ++lineNumber;
        if (text.empty()) return;
        // The parser copies the line into its own padded buffer, reused line after line.
        Element j;
        if (parser.parse(text.data(), text.size(), true).get(j) || !j.is_object())
            replay.Unreadable(lineNumber);
        else
            replay.Line(lineNumber, j);
    }
};

DealVerifier::DealVerifier() : state(std::make_unique<State>()) {}
DealVerifier::~DealVerifier() = default;

void DealVerifier::Feed(std::string_view bytes) {
    State& s = *state;
    for (size_t at = 0; at < bytes.size();) {
        const size_t newline = bytes.find('\n', at);
        if (newline == std::string_view::npos) {
            s.partial.append(bytes.substr(at));
            return;
        }
        if (s.partial.empty()) {
            s.Line(bytes.substr(at, newline - at));
        } else {
            s.partial.append(bytes.substr(at, newline - at));
            s.Line(s.partial);
            s.partial.clear();
        }
        at = newline + 1;
    }
}

std::vector<MatchVerdict> DealVerifier::Finish() {
    State& s = *state;
    if (!s.partial.empty()) s.Line(s.partial);
    s.replay.Close();
    std::vector<MatchVerdict> verdicts = std::move(s.verdicts);
    state = std::make_unique<State>();
    return verdicts;
}

std::vector<MatchVerdict> DealVerifier::Verify(std::string_view records) {
    DealVerifier verifier;
    verifier.Feed(records);
    return verifier.Finish();
}
