#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "app/RecordValidator.h"
#include "app/Sim.h"

// Sanitizer builds (CB_SANITIZE) run the long loops with fewer matches.
#ifndef CB_SANITIZED_BUILD
#define CB_SANITIZED_BUILD 0
#endif

// A record file in a scratch folder of its own, removed afterwards.
class ScratchRecord {
public:
    explicit ScratchRecord(const std::string& name) {
        static int count = 0;
        dir = std::filesystem::temp_directory_path() /
              ("callbreak-test-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
        std::filesystem::create_directories(dir);
        file = (dir / name).string();
    }
    ~ScratchRecord() { std::filesystem::remove_all(dir); }
    ScratchRecord(const ScratchRecord&) = delete;
    ScratchRecord& operator=(const ScratchRecord&) = delete;

    std::string Text() const {
        std::ifstream in(file);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::filesystem::path dir;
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
