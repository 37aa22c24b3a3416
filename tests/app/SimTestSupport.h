#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/RecordValidator.h"
#include "app/Sim.h"
#include "platform/ScratchFolder.h"

// Sanitizer builds (CB_SANITIZE) run the long loops with fewer matches.
#ifndef CB_SANITIZED_BUILD
#define CB_SANITIZED_BUILD 0
#endif

// A record file in a scratch folder of its own, removed afterwards.
class ScratchRecord {
public:
    explicit ScratchRecord(const std::string& name) : file((folder / name).string()) {}

    std::string Text() const {
        std::ifstream in(file);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    ScratchFolder folder;
    const std::filesystem::path& dir = folder.path;
    std::string file;
};

inline SimOptions Matches(int count, const std::string& variant, uint64_t seed, const std::string& human,
                          const std::string& record) {
    SimOptions options;
    options.matches = count;
    options.variant = variant;
    options.seed = seed;
    options.human = human;
    options.record = record;
    return options;
}
