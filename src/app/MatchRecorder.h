#pragma once
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "game/MatchRecord.h"
#include "platform/Event.h"

class GameManager;

// Writes the match record of the table's matches while attached: the match's own
// events, written by MatchRecordWriter (the text a match alone writes), a resumed
// match's replayed part included, so its record is the whole match again. A sealed
// match's line carries its commitment, its last line the reveal.
class MatchRecorder {
public:
    // seedOfMatch gives the seed reported on each match line; humanPolicy names how
    // seat 0 plays in the match line's "levels" (the bots' levels follow).
    MatchRecorder(std::ostream& out, std::function<uint64_t()> seedOfMatch, std::string humanPolicy = "human")
        : MatchRecorder(MatchRecordWriter::IntoStream(out), std::move(seedOfMatch), std::move(humanPolicy)) {}
    MatchRecorder(MatchRecordWriter::Sink sink, std::function<uint64_t()> seedOfMatch,
                  std::string humanPolicy = "human");
    ~MatchRecorder();
    MatchRecorder(const MatchRecorder&) = delete;
    MatchRecorder& operator=(const MatchRecorder&) = delete;

    // Hands every line to the system at once (a killed runner keeps what it wrote).
    bool flushEachLine = false;

    // Shortest text that reads back as the same 32-bit float ("4.2", "-4", "1.12").
    static std::string FormatFloat(float value);

private:
    void OnMatchEvent(GameManager* manager, const MatchEvent& event);

    MatchRecordWriter::Sink sink;
    MatchRecordWriter writer;
    std::function<uint64_t()> seedOfMatch;
    std::string humanPolicy;
    // The match events this listens to, dropped with it.
    std::vector<Connection> connections;
};
