#pragma once
#include <chrono>
#include <cstdint>
#include <functional>

// Statements whose preparation proves the tables have the expected columns.
inline bool ProbeStoreSchema(const std::function<bool(const char*)>& prepares) {
    static const char* const probes[] = {
        "SELECT player_id, custom_id, created_at, data_version FROM accounts LIMIT 0",
        "SELECT player_id, currency, amount FROM balances LIMIT 0",
        "SELECT player_id, key, value FROM player_data LIMIT 0",
        "SELECT ticket_hash, player_id, expires_at FROM sessions LIMIT 0",
    };
    for (const char* probe : probes)
        if (!prepares(probe)) return false;
    return true;
}

inline int64_t UnixSecondsNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}
