/*
 * Turns match events into JSON text, one object per event, and passes each line with its newline
 * to the sink. Write asks LineOf for the text, which combines the event with the fields stored by
 * Begin and Seal and changes no state. Begin wipes the seal, so Seal must follow it, and both must
 * precede the Started event. Strings go between quotes unescaped, so levels, commitment and salt
 * must need no JSON escaping.
 */
#include "game/MatchRecord.h"

#include "platform/FloatText.h"

namespace {

void AppendName(std::string& line, int id) {
    line += '"';
    line += Cards::Name(id);
    line += '"';
}

// The cards of a mask in hand order (ascending ids).
void AppendMask(std::string& line, CardMask mask) {
    line += '[';
    bool first = true;
    // Each pass clears the lowest set bit: 0b10100 becomes 0b10000, then 0 ends the loop. An empty
    // mask gives "[]".
    for (; mask; mask &= mask - 1) {
        if (!first) line += ',';
        first = false;
        AppendName(line, Cards::Lowest(mask));
    }
    line += ']';
}

template <class T, size_t N, class Format>
void AppendList(std::string& line, const std::array<T, N>& values, Format format) {
    line += '[';
    for (size_t i = 0; i < N; ++i) {
        if (i) line += ',';
        line += format(values[i]);
    }
    line += ']';
}

// Takes int8_t values widened to int: appending an int8_t to the string directly would add a
// character, not digits such as "-1".
std::string Int(int v) { return std::to_string(v); }
std::string Float(float v) { return FloatText::Shortest(v); }

// Leaves the object open, as in {"type":"call","round":2 so callers add fields with a leading
// comma and the closing brace.
std::string Head(const char* type, int round) {
    return std::string("{\"type\":\"") + type + "\",\"round\":" + std::to_string(round);
}

}  // namespace

void MatchRecordWriter::Begin(MatchVariant v, uint64_t s, const std::array<std::string, 4>& l) {
    variant = v;
    seed = s;
    levels = l;
    // An empty commitment marks the match as unsealed, so revealedSeed can keep its old value
    // unread.
    commitment.clear();
    salt.clear();
}

void MatchRecordWriter::Seal(const std::string& c, uint64_t s, const std::string& saltHex) {
    commitment = c;
    revealedSeed = s;
    salt = saltHex;
}

std::string MatchRecordWriter::Reveal() const {
    // Returning nothing here lets the end and left lines append the result unconditionally.
    if (commitment.empty()) return {};
    return ",\"reveal\":{\"seed\":" + std::to_string(revealedSeed) + ",\"salt\":\"" + salt + "\"}";
}

void MatchRecordWriter::Write(const MatchEvent& event) {
    const std::string line = LineOf(event);
    // LineOf returns an empty string for a kind outside its cases; skipping it avoids a blank line
    // in the record.
    if (line.empty()) return;
    sink(line + '\n', flushEachLine);
}

std::string MatchRecordWriter::LineOf(const MatchEvent& e) const {
    using K = MatchEvent::Kind;
    std::string line;
    switch (e.kind) {
        case K::Started:
            line = std::string("{\"type\":\"match\",\"variant\":\"") + MatchVariantName(variant) +
                   "\",\"seed\":" + std::to_string(seed) + ",\"levels\":[";
            for (size_t i = 0; i < levels.size(); ++i) line += (i ? ",\"" : "\"") + levels[i] + "\"";
            line += "]";
            if (!commitment.empty()) line += ",\"commitment\":\"" + commitment + "\"";
            return line + "}";
        case K::Dealt:
            line = Head("deal", e.round) + ",\"dealer\":" + std::to_string(e.dealer) + ",\"deck\":[";
            // Deck order is kept, unlike the ascending hands, because the trump positions index
            // into it.
            for (size_t p = 0; p < e.deck.size(); ++p) {
                if (p) line += ',';
                AppendName(line, e.deck[p]);
            }
            line += "],\"trumps\":";
            AppendList(line, e.trumpPositions, [](int8_t v) { return Int(v); });
            line += ",\"hands\":[";
            for (size_t s = 0; s < 4; ++s) {
                if (s) line += ',';
                AppendMask(line, e.hands[s]);
            }
            return line + "]}";
        case K::Called:
            return Head("call", e.round) + ",\"seat\":" + std::to_string(e.seat) + ",\"call\":" +
                   std::to_string(e.value) + "}";
        case K::CardPlayed:
            line = Head("play", e.round) + ",\"trick\":" + std::to_string(e.trick) + ",\"seat\":" +
                   std::to_string(e.seat) + ",\"position\":" + std::to_string(e.position) + ",\"card\":";
            AppendName(line, e.value);
            line += ",\"legal\":";
            AppendMask(line, e.legal);
            return line + "}";
        case K::TrickWon:
            return Head("trick", e.round) + ",\"trick\":" + std::to_string(e.trick) + ",\"winner\":" +
                   std::to_string(e.seat) + "}";
        case K::RoundScored:
            // The event's calls are not repeated here; the call lines carry them.
            line = Head("round", e.round) + ",\"tricks\":";
            AppendList(line, e.tricks, [](int8_t v) { return Int(v); });
            line += ",\"scores\":";
            AppendList(line, e.scores, Float);
            line += ",\"totals\":";
            AppendList(line, e.totals, Float);
            return line + "}";
        case K::MatchOver:
            // Built without Head because this line has no round field.
            line = std::string("{\"type\":\"end\",\"winner\":") + std::to_string(e.seat) + ",\"totals\":";
            AppendList(line, e.totals, Float);
            return line + Reveal() + "}";
        case K::Left:
            return Head("left", e.round) + ",\"seat\":" + std::to_string(e.seat) + Reveal() + "}";
    }
    return line;
}
