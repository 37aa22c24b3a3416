/*
 * Replays a match record, one JSON object per line, to rebuild what each seat could see when it
 * played in a given trick. KnowledgeAt carries a TableState through the lines of the wanted match
 * and round, and takes a seat's view just before that seat's card is applied. The JSON helpers
 * above it turn a missing or mistyped field into an empty result, so the loop decides per line
 * whether to skip it or give up. DescribeView renders one finished view as text.
 */
#include "game/BotKnowledge.h"

#include <nlohmann/json.hpp>

#include "game/Match.h"

using nlohmann::json;

namespace {

std::string Names(CardMask mask) {
    std::string text;
    // mask & (mask - 1) clears the lowest set bit, so each pass names one card: 1100 becomes 1000,
    // then 0.
    for (; mask; mask &= mask - 1) text += (text.empty() ? "" : " ") + Cards::Name(Cards::Lowest(mask));
    return text.empty() ? "none" : text;
}

std::optional<int64_t> Integer(const json& line, const char* key) {
    const auto it = line.find(key);
    if (it == line.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

std::string_view Text(const json& line, const char* key) {
    const auto it = line.find(key);
    // The view points into the string held by `line`, so it must not outlive that json object.
    return it != line.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
}

CardMask MaskOf(const json& names) {
    CardMask mask = 0;
    if (!names.is_array()) return 0;
    for (const json& name : names) {
        const int id = name.is_string() ? Cards::IdOfName(name.get_ref<const std::string&>()) : -1;
        if (id >= 0) mask |= Cards::Bit(id);
    }
    return mask;
}

}  // namespace

std::optional<TrickKnowledge> KnowledgeAt(std::string_view record, int match, int round, int trick, std::string& why) {
    TableState table;
    int matches = 0, dealer = 0;
    bool inRound = false;
    TrickKnowledge known;
    known.round = round;
    known.trick = trick;
    std::array<bool, 4> seen{};
    int taken = 0;
    for (size_t at = 0; at < record.size();) {
        // A last line without '\n' makes find return npos, which is cut to the record's size; `at`
        // then passes the end and stops the loop.
        const size_t end = std::min(record.find('\n', at), record.size());
        const std::string_view line = record.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        // With exceptions off, malformed text yields a discarded value, which is no object and so
        // is skipped.
        const json j = json::parse(line, nullptr, false);
        if (!j.is_object()) continue;
        const std::string_view type = Text(j, "type");
        if (type.empty()) continue;
        if (type == "match") {
            if (++matches > match) break;
            table = TableState{};
            table.isCallBreak = Text(j, "variant") == "callbreak";
            continue;
        }
        if (matches != match) continue;
        if (type == "deal") {
            inRound = Integer(j, "round") == round;
            if (!inRound) continue;
            dealer = static_cast<int>(Integer(j, "dealer").value_or(0));
            table.roundCount = round;
            // Dealer 0 gives seat 3 as first leader, dealer 2 gives seat 1.
            table.firstLeader = (dealer + 3) % 4;
            const auto hands = j.find("hands");
            if (hands == j.end() || !hands->is_array() || hands->size() != 4) break;
            for (size_t s = 0; s < 4; ++s) table.hands[s] = MaskOf((*hands)[s]);
            // -1 marks a seat that has not called yet.
            table.calls = {-1, -1, -1, -1};
            table.plays.clear();
            continue;
        }
        if (!inRound) continue;
        if (type == "call") {
            const auto seat = Integer(j, "seat"), call = Integer(j, "call");
            if (seat && *seat >= 0 && *seat < 4 && call) table.calls[static_cast<size_t>(*seat)] = static_cast<int>(*call);
        } else if (type == "play") {
            const auto seat = Integer(j, "seat"), number = Integer(j, "trick");
            const std::string_view card = Text(j, "card");
            const int id = card.empty() ? -1 : Cards::IdOfName(card);
            if (!seat || *seat < 0 || *seat > 3 || id < 0 || !number) break;
            const size_t s = static_cast<size_t>(*seat);
            // The view must be taken before the card leaves the hand below; `seen` keeps only a
            // seat's first play of the trick.
            if (*number == trick && !seen[s]) {
                known.views[s] = SeatView::Of(table, static_cast<int>(s));
                seen[s] = true;
                ++taken;
            }
            if (taken == 4) return known;
            table.hands[s] &= ~Cards::Bit(id);
            // The record counts tricks from 1 and Play from 0, so trick 1 is stored as 0.
            table.plays.push_back(Play{static_cast<uint8_t>(id), static_cast<uint8_t>(s), static_cast<uint8_t>(*number - 1)});
        } else if (type == "round") {
            break;
        }
    }
    why = "the record has no trick " + std::to_string(trick) + " of round " + std::to_string(round) + " in match " +
          std::to_string(match);
    return std::nullopt;
}
std::string DescribeView(const SeatView& view) {
    std::string text = "seat " + std::to_string(view.seat) + " held: " + Names(view.hand) + "\n";
    std::string played;
    for (int p = 0; p < view.playCount; ++p)
        played += (played.empty() ? "" : ", ") + std::to_string(view.plays[static_cast<size_t>(p)].seat) + ":" +
                  Cards::Name(view.plays[static_cast<size_t>(p)].card);
    text += "  played before it this round (seat:card): " + (played.empty() ? std::string("none") : played) + "\n";
    for (int s = 0; s < 4; ++s)
        if (s != view.seat)
            text += "  seat " + std::to_string(s) + " may still hold: " + Names(view.mayHold[static_cast<size_t>(s)]) + "\n";
    return text;
}
