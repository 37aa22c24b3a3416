/*
 * Replays match records and gives a verdict for each match. Feed cuts the bytes into lines,
 * State::Line parses each as JSON, and Replay passes it to the handler for its type. A match line
 * opens two lanes with the same variant and seed; calls and cards go into both, and each deal line
 * is compared with the deal a lane's own Match made. The closing line checks the reveal and emits
 * the verdict. Lines must arrive in record order, as later deals depend on earlier decisions, and
 * Finish closes a match left open.
 */
#include "app/DealVerifier.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>

#include "game/Match.h"
#include "seal/Digest.h"
#include "seal/SealMessage.h"

namespace {

using Element = simdjson::dom::element;

// Card ids of a list of names; nothing when one is not a card.
std::optional<std::vector<int>> CardList(simdjson::simdjson_result<Element> names) {
    simdjson::dom::array list;
    // simdjson's get returns an error code, so true means failure. A missing key lands here too,
    // because the failed lookup is carried inside names.
    if (names.get_array().get(list)) return std::nullopt;
    std::vector<int> ids;
    ids.reserve(list.size());
    for (Element name : list) {
        std::string_view text;
        // An element that is not a string becomes -1 and is refused like an unknown name.
        const int id = name.get_string().get(text) ? -1 : Cards::IdOfName(text);
        if (id < 0) return std::nullopt;
        ids.push_back(id);
    }
    return ids;
}

// The cards of a list of names as a set; nothing when one is not a card.
std::optional<CardMask> CardSet(simdjson::simdjson_result<Element> names) {
    const auto ids = CardList(names);
    if (!ids) return std::nullopt;
    CardMask mask = 0;
    // Order is lost on purpose: the same cards listed in another order give the same mask.
    for (int id : *ids) mask |= Cards::Bit(id);
    return mask;
}

// Empty for a missing key, for text and for a number with a fraction, so callers need only one
// test.
std::optional<int64_t> Integer(simdjson::simdjson_result<Element> value) {
    int64_t v = 0;
    if (value.get_int64().get(v)) return std::nullopt;
    return v;
}

// Seeds use the full unsigned range: 18446744073709551615 fits here but not in Integer. A negative
// number gives nothing.
std::optional<uint64_t> Unsigned(simdjson::simdjson_result<Element> value) {
    uint64_t v = 0;
    if (value.get_uint64().get(v)) return std::nullopt;
    return v;
}

// One way the record's match may have been played: a Match of its variant and seed
// whose computer seats draw their pauses from the match's generator (the table, the
// runner) or whose seats draw none (an online table, where the server's clock paces
// the bots). Both take the record's decisions; the deals say which one it was.
struct Lane {
    // The listener captures this, so a copied or moved lane would have its deals written to the
    // old address.
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    std::unique_ptr<Match> match;
    std::optional<MatchEvent> dealt;  // the deal the match made, not yet compared
    std::string difference;           // the first, with its line; empty while it fits
    // Counts only deals that matched in full; Emit ranks failed lanes by it.
    int deals = 0;

    Lane(MatchVariant variant, uint64_t seed, bool computerPauses) {
        MatchRules rules;
        rules.variant = variant;
        // A drawn pause advances the generator that also shuffles, so the same seed and the same
        // cards can lead to different later deals in the two lanes.
        if (!computerPauses) rules.drawsPause = {false, false, false, false};
        match = std::make_unique<Match>(rules, seed);
        match->SetListener([this](const MatchEvent& e) {
            if (e.kind == MatchEvent::Kind::Dealt) dealt = e;
        });
    }
    bool Fits() const { return difference.empty(); }
    void Differ(int line, const std::string& what) {
        if (Fits()) difference = "line " + std::to_string(line) + ": " + what;
    }
};

// Follows one match at a time: the record's calls and cards go into both lanes, and
// each deal a lane makes is compared with the record's.
class Replay {
public:
    explicit Replay(std::vector<MatchVerdict>& out) : out(out) {}

    // Lines without a type, of an unknown type, or outside a match are passed over without a
    // verdict; only a match line is taken while no match is open.
    void Line(int number, Element j) {
        line = number;
        std::string_view kind;
        if (j["type"].get_string().get(kind)) return;
        if (kind == "match") return OnMatch(j);
        if (!open) return;
        if (kind == "deal") return OnDeal(j);
        if (kind == "call") return OnCall(j);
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
        // The kind starts as Fair, so it must be lowered here: no reveal was seen. Emit can still
        // turn it into Differs when no lane fits.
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
    std::vector<std::unique_ptr<Lane>> lanes;  // each match's listener holds its lane's address

    bool Differs() const { return verdict.kind == MatchVerdict::Kind::Differs; }
    // For trouble in the record itself, which concerns the whole match. A mismatch in one lane
    // stays in that lane, since the other may still fit.
    void Differ(const std::string& what) {
        if (Differs()) return;
        verdict.kind = MatchVerdict::Kind::Differs;
        verdict.difference = "line " + std::to_string(line) + ": " + what;
    }
    // True while some lane fits and the record itself reads.
    bool Going() const {
        // Once this is false the handlers ignore the match's remaining deals and decisions, so the
        // first difference stands.
        if (Differs()) return false;
        for (const auto& lane : lanes)
            if (lane->Fits()) return true;
        return false;
    }
    void Emit() {
        // The lane that fits (the table's first); else the one that went furthest.
        const Lane* best = nullptr;
        // A fitting lane beats a failed one, and between failed lanes more matched deals win. If
        // the first failed after 1 deal and the second after 3, the second one's difference is
        // reported; on a tie the first stays.
        for (const auto& lane : lanes)
            if (!best || (lane->Fits() && !best->Fits()) || (!lane->Fits() && !best->Fits() && lane->deals > best->deals))
                best = lane.get();
        // There are no lanes when the match line had no usable variant or seed; the verdict is
        // then Differs already. A difference in the record itself also keeps its text over a
        // lane's.
        if (best) {
            verdict.deals = best->deals;
            if (!best->Fits() && !Differs()) {
                verdict.kind = MatchVerdict::Kind::Differs;
                verdict.difference = best->difference;
            }
        }
        out.push_back(verdict);
        // Everything up to the next match line is now skipped, so an end line followed by a left
        // line gives one verdict, not two.
        open = false;
        lanes.clear();
    }

    void OnMatch(Element j) {
        // Must run before the fields below are reset, as the previous match's verdict is built
        // from them.
        Close();
        // Set before the checks, so that a bad match line still yields a verdict when the match
        // closes.
        open = true;
        verdict = MatchVerdict{};
        verdict.line = line;
        commitment.clear();
        std::string_view variantName;
        const auto variant = j["variant"].get_string().get(variantName) ? std::nullopt : ParseMatchVariant(variantName);
        const auto seed = Unsigned(j["seed"]);
        if (!variant) return Differ("the match line names no known variant");
        if (!seed) return Differ("the match line has no seed");
        verdict.seed = *seed;
        // The order counts: when both lanes fit, Emit reports the first.
        lanes.push_back(std::make_unique<Lane>(*variant, verdict.seed, true));
        lanes.push_back(std::make_unique<Lane>(*variant, verdict.seed, false));
        Element sealed;
        if (j["commitment"].get(sealed)) return;  // an unsealed match
        std::string_view text;
        if (sealed.get_string().get(text) || !SealFormat::IsCommitmentHex(text))
            return Differ("the commitment is not 64 hex digits");
        // Copied because text points into the parser's storage, which the next line overwrites.
        commitment = std::string(text);
        verdict.fingerprint = SealFormat::Fingerprint(commitment);
    }

    // Each fitting lane makes its own next deal and the record's values are only compared with it;
    // they never enter the Match.
    void OnDeal(Element j) {
        if (!Going()) return;
        const auto round = Integer(j["round"]), dealer = Integer(j["dealer"]);
        const auto deck = CardList(j["deck"]);
        simdjson::dom::array trumps, hands;
        // A list that is missing or not four long leaves its entries empty. An empty optional is
        // unequal to every value, so the comparison below reports it at seat 0.
        const bool trumpsRead = !j["trumps"].get_array().get(trumps) && trumps.size() == 4;
        const bool handsRead = !j["hands"].get_array().get(hands) && hands.size() == 4;
        std::array<std::optional<int64_t>, 4> trumpAt{};
        std::array<std::optional<CardMask>, 4> hand{};
        for (size_t seat = 0; seat < 4; ++seat) {
            if (trumpsRead) trumpAt[seat] = Integer(trumps.at(seat));
            if (handsRead) hand[seat] = CardSet(hands.at(seat));
        }
        for (auto& each : lanes) {
            Lane& lane = *each;
            if (!lane.Fits()) continue;
            // The listener fills dealt when the match deals. A round still in progress, as when
            // the record lacks one of its plays, ends the lane here.
            if (!lane.match->NextRound() || !lane.dealt) {
                lane.Differ(line, "a deal while the match's round " + std::to_string(lane.match->Round()) + " is not over");
                continue;
            }
            const MatchEvent expected = *lane.dealt;
            // Cleared so that the check above cannot take this deal for the next round's.
            lane.dealt.reset();
            const std::string which = "the deal of round " + std::to_string(expected.round);
            // The checks stop at the first that fails, so the message names the earliest cause and
            // not its consequences. The deck must agree in order and in length.
            if (round != expected.round) {
                lane.Differ(line, which + " is numbered otherwise");
            } else if (dealer != expected.dealer) {
                lane.Differ(line, which + ": the dealer should be seat " + std::to_string(expected.dealer));
            } else if (!deck || !std::equal(deck->begin(), deck->end(), expected.deck.begin(), expected.deck.end())) {
                lane.Differ(line, which + ": the deck is not the seed's shuffle");
            } else {
                for (size_t seat = 0; seat < 4 && lane.Fits(); ++seat)
                    if (trumpAt[seat] != expected.trumpPositions[seat])
                        lane.Differ(line, which + ": the spade drawn for seat " + std::to_string(seat) + " is not the seed's");
                // Hands are compared as sets, so the order in which the record lists a hand does
                // not matter.
                for (size_t seat = 0; seat < 4 && lane.Fits(); ++seat)
                    if (hand[seat] != expected.hands[seat])
                        lane.Differ(line, which + ": the hand of seat " + std::to_string(seat) + " is not the seed's");
            }
            if (lane.Fits()) ++lane.deals;
        }
    }

    // A decision the match refuses: the deals after it cannot be made again.
    void Take(const MatchDecision& decision, const std::string& what) {
        for (auto& each : lanes) {
            Lane& lane = *each;
            // The lanes are judged separately: one that has already failed gets no more decisions,
            // while the other plays on.
            if (!lane.Fits()) continue;
            const MatchRefusal refusal = lane.match->Apply(decision);
            if (refusal != MatchRefusal::None)
                lane.Differ(line, "the match refuses " + what + " of seat " + std::to_string(decision.seat) + ": " +
                                      MatchRefusalText(refusal));
        }
    }

    void OnCall(Element j) {
        if (!Going()) return;
        const auto seat = Integer(j["seat"]), call = Integer(j["call"]);
        // The wide bounds only keep the casts to int exact. Whether a call of 500 is allowed is
        // left to the match, in Take.
        if (!seat || !call || *seat < 0 || *seat > 3 || *call < -1000 || *call > 1000)
            return Differ("a call without a seat and a number");
        Take(MatchDecision::Call(static_cast<int>(*seat), static_cast<int>(*call)), "the call " + std::to_string(*call));
    }

    void OnPlay(Element j) {
        if (!Going()) return;
        std::string_view card;
        const int id = j["card"].get_string().get(card) ? -1 : Cards::IdOfName(card);
        const auto seat = Integer(j["seat"]);
        // Neither lane could follow such a line, so it fails the whole match.
        if (id < 0 || !seat || *seat < 0 || *seat > 3) return Differ("a play without a known card and seat");
        Take(MatchDecision::Card(static_cast<int>(*seat), id), "the card " + std::string(card));
    }

    void OnLast(Element j) {
        Element reveal;
        const bool revealed = !j["reveal"].get(reveal);
        // When no lane fits any more the reveal is not examined; Emit reports the difference
        // already found.
        if (Going()) {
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
        // The lanes were replayed from the match line's seed, so the revealed one must equal it;
        // otherwise the commitment would vouch for a seed other than the one behind the deals.
        if (*seed != verdict.seed) return Differ("the revealed seed is not the match's seed");
        if (!SealFormat::IsSaltHex(salt)) return Differ("the revealed salt is not 32 hex digits");
        if (SealCommitment(verdict.seed, salt) != commitment)
            return Differ("the commitment does not fit the revealed seed and salt");
        verdict.kind = MatchVerdict::Kind::Fair;
    }
};

}  // namespace

std::string MatchVerdict::Describe() const {
    // The local text hides the member of the same name, hence this->. A count of 1 gives "1 deal",
    // 0 gives "0 deals".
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
    // The replay keeps a reference to this vector, so a State has to stay at one address; the
    // verifier holds it by pointer.
    std::vector<MatchVerdict> verdicts;
    Replay replay{verdicts};
    simdjson::dom::parser parser;
    std::string partial;  // a line not yet ended
    int lineNumber = 0;

    void Line(std::string_view text) {
        // Counted before the empty test, so blank lines keep their numbers and a verdict's line
        // matches the file's.
        ++lineNumber;
        if (text.empty()) return;
        // The parser copies the line into its own padded buffer, reused line after line.
        Element j;
        // The element refers to the parser's document and lasts only until the next parse, so
        // Replay has to copy whatever it keeps.
        if (parser.parse(text.data(), text.size(), true).get(j) || !j.is_object())
            replay.Unreadable(lineNumber);
        else
            replay.Line(lineNumber, j);
    }
};

DealVerifier::DealVerifier() : state(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it.
DealVerifier::~DealVerifier() = default;

void DealVerifier::Feed(std::string_view bytes) {
    State& s = *state;
    // Feeding "ab" and then "c", a newline and "d" passes "abc" on as one line and leaves "d" in
    // partial.
    for (size_t at = 0; at < bytes.size();) {
        const size_t newline = bytes.find('\n', at);
        if (newline == std::string_view::npos) {
            s.partial.append(bytes.substr(at));
            return;
        }
        // A line that lies wholly within this call is passed on as a view, without a copy.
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
    // A last line may lack its newline. It goes in before Close, since it can be the end line that
    // carries the reveal.
    if (!s.partial.empty()) s.Line(s.partial);
    s.replay.Close();
    std::vector<MatchVerdict> verdicts = std::move(s.verdicts);
    // A fresh State starts the line count again, so the verifier can take another record.
    state = std::make_unique<State>();
    return verdicts;
}

std::vector<MatchVerdict> DealVerifier::Verify(std::string_view records) {
    DealVerifier verifier;
    verifier.Feed(records);
    return verifier.Finish();
}
