#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

// A token bucket per client address: burst logins at once, refilled at
// perMinute. A rate of 0 turns the limit off.
class LoginRateLimiter {
public:
    LoginRateLimiter(double perMinute, int burst) : perSecond(perMinute / 60.0), burst(burst) {}

    // True when the address may log in now (and takes a token).
    bool Allow(const std::string& address) {
        if (perSecond <= 0) return true;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex);
        if (buckets.size() > 100000) buckets.clear();  // bounded memory under address floods
        auto [it, fresh] = buckets.try_emplace(address, Bucket{static_cast<double>(burst), now});
        Bucket& b = it->second;
        if (!fresh) {
            const double elapsed = std::chrono::duration<double>(now - b.updated).count();
            b.tokens = std::min(static_cast<double>(burst), b.tokens + elapsed * perSecond);
            b.updated = now;
        }
        if (b.tokens < 1.0) return false;
        b.tokens -= 1.0;
        return true;
    }

    // Seconds until the next token for an address that was refused.
    int RetryAfterSeconds() const { return perSecond > 0 ? static_cast<int>(1.0 / perSecond) + 1 : 0; }

private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point updated;
    };
    double perSecond;
    int burst;
    std::mutex mutex;
    std::unordered_map<std::string, Bucket> buckets;
};
