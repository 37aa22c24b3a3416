#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "game/Match.h"

// Writes the match record as JSON Lines from a match's events: one line per match
// start, deal, call, played card, decided trick, scored round, match end and leave,
// in the order they happen. Card names are "H_10", "S_A". The table, the headless
// runner and a server write the same text for the same events.
class MatchRecordWriter {
public:
    // Takes each line's text with its newline, and whether to hand it to the system now.
    using Sink = std::function<void(const std::string& text, bool flush)>;
    // Lines into a stream (a file): only the callers of this one bring the streams
    // into their program (the page has none).
    static Sink IntoStream(std::ostream& out) {
        return [&out](const std::string& text, bool flush) {
            out << text;
            if (flush) out.flush();
        };
    }
    // Lines appended to a string.
    static Sink IntoString(std::string& out) {
        return [&out](const std::string& text, bool) { out += text; };
    }

    explicit MatchRecordWriter(std::ostream& out) : sink(IntoStream(out)) {}
    explicit MatchRecordWriter(Sink sink) : sink(std::move(sink)) {}

    // The match line's fields, written when the match's Started event arrives:
    // the variant, the seed and each seat's level or policy ("random", "normal").
    void Begin(MatchVariant variant, uint64_t seed, const std::array<std::string, 4>& levels);
    // The match's seal, after Begin: the match line carries the commitment (64 hex
    // digits), the last line (end or left) "reveal":{"seed":S,"salt":"..."}. An empty
    // commitment (an unsealed match) writes neither.
    void Seal(const std::string& commitment, uint64_t revealedSeed, const std::string& salt);
    void Write(const MatchEvent& event);

    // The line of one event ("" for none), without the newline.
    std::string LineOf(const MatchEvent& event) const;

    // Hands every line to the system at once (a killed runner keeps what it wrote).
    bool flushEachLine = false;

private:
    Sink sink;
    MatchVariant variant = MatchVariant::CallBreak;
    uint64_t seed = 0;
    std::array<std::string, 4> levels{"human", "normal", "normal", "normal"};
    std::string commitment, salt;
    uint64_t revealedSeed = 0;

    std::string Reveal() const;
};
