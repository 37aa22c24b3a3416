#pragma once
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

// The settings of callbreak-server: compiled defaults, then a JSON config file,
// then the command line.
struct ServerSettings {
    std::string db = "sqlite:callbreak-server.sqlite";
    std::string bind = "127.0.0.1";
    int port = 8080;
    int64_t sessionSeconds = 24 * 3600;       // how long a session ticket is valid
    size_t maxBodyBytes = 64 * 1024;          // larger request bodies get 413
    int64_t maxAmount = 1'000'000;            // largest currency change in one call
    std::set<std::string> currencies = {"GD"};
    int64_t startingBalance = 0;              // of "GD" on a new account
    double loginsPerMinute = 120;             // per client address; 0: no limit
    int loginBurst = 30;                      // logins an address may make at once
    int threads = 64;                         // request workers
    int dbConnections = 16;                   // PostgreSQL connections per process
    int readTimeoutSeconds = 5;               // a client silent this long is dropped
    size_t maxDataKeys = 32;
    size_t maxDataKeyLength = 64;
    size_t maxDataValueLength = 4096;
    // The secret the day's deal seeds are made with (never logged); empty: no daily
    // leaderboard (its routes answer 503).
    std::string dailySecret;

    // Reads a config file over the current values; false with why on a bad file.
    bool LoadFile(const std::filesystem::path& file, std::string& why);
};
