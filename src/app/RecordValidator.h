#pragma once
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

// Reads a record file: only a regular file, never blocking on a FIFO. Hands its bytes
// over in pieces as they are read (lines may span pieces), or keeps them whole.
// False, with why in error, when it cannot.
bool ReadRecordChunks(const std::string& path, const std::function<void(std::string_view)>& chunk, std::string& error);
bool ReadRecordText(const std::string& path, std::string& content, std::string& error);

// What a check of match records found.
struct RecordReport {
    int matches = 0;          // match lines seen
    int completeMatches = 0;  // matches that reached their end line
    int leftMatches = 0;      // matches the player left (a "left" line ends them)
    int plays = 0;
    std::vector<std::string> errors;
    bool ok() const { return errors.empty(); }
};

// Checks JSON Lines match records against the rules on their own: line order, 52
// distinct cards dealt as the deal rule says with a spade in every hand, hands in
// hand order, calls in seat order 3, 2, 1, 0 (none in the first Call Bridge round),
// the play order, every card legal and in the seat's hand, the recorded legal sets,
// trick winners, scores, rounded totals, and the end where the variant puts it. A
// match the player left ends with {"type":"left","round":r,"seat":s} at any point
// after its deal; one that simply stops is an error unless allowAbandoned.
class RecordValidator {
public:
    // Accept matches that simply stop (a killed app, or home between rounds).
    bool allowAbandoned = false;
    // Accept calls above 8 for seat 0 (any call 1..12).
    int maxHumanCall = 12;

    RecordReport Validate(std::istream& in) const;
    RecordReport ValidateFile(const std::string& path) const;
};
