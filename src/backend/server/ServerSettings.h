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
    int64_t sessionSeconds = int64_t{24} * 3600;  // how long a session ticket is valid
    size_t maxBodyBytes = size_t{64} * 1024;  // larger request bodies get 413
    int64_t maxAmount = 1'000'000;            // largest currency change in one call
    std::set<std::string> currencies = {"GD"};
    int64_t startingBalance = 0;              // of "GD" on a new account
    double loginsPerMinute = 120;             // per client address; 0: no limit
    int loginBurst = 30;                      // logins an address may make at once
    int threads = 64;                         // request workers (they may wait on the store)
    int ioThreads = 4;                        // threads reading and writing connections
    int dbConnections = 16;                   // PostgreSQL connections per process
    int readTimeoutSeconds = 5;               // a whole request (and a keep-alive wait) within this, else closed
    size_t maxHeaderBytes = size_t{16} * 1024;       // request line and headers; more gets 431
    int maxConnectionsPerAddress = 512;       // more from one client address are closed at once
    int drainSeconds = 5;                     // on SIGTERM, requests in flight get this long
    int storeTimeoutMs = 3000;                // longest store statement; then 503 StoreUnavailable
    int storeWaitMs = 2000;                   // longest wait for a free store connection; then 503
    size_t maxDataKeys = 32;                  // keys in one /v1/data write
    size_t maxDataKeyLength = 64;
    size_t maxDataValueLength = 4096;
    size_t maxDataKeysPerPlayer = 256;        // keys one player may keep
    size_t maxDataBytesPerPlayer = size_t{256} * 1024; // keys and values one player may keep, in bytes
    size_t loginLimiterAddresses = 100000;    // addresses the login limit remembers (oldest idle go first)
    size_t maxSocketMessageBytes = size_t{16} * 1024; // a larger WebSocket message closes the socket
    int socketPingSeconds = 20;               // a ping after this long
    int socketIdleSeconds = 60;               // a socket silent this long is closed
    int socketHelloSeconds = 10;              // a socket opened without a ticket must say hello within this
    // The secret the day's deal seeds are made with (never logged); empty: no daily
    // leaderboard (its routes answer 503).
    std::string dailySecret;

    // Reads a config file over the current values; false with why on a bad file.
    bool LoadFile(const std::filesystem::path& file, std::string& why);
};
