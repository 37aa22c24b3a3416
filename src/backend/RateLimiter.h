#pragma once
#include <algorithm>
#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

// A token bucket per key (a client address, a player): burst at once, refilled
// at perMinute. A rate of 0 turns the limit off. At most capacity keys are kept;
// when a new one comes the one idle longest goes (its bucket is the fullest, so
// forgetting it gives the least away). A throttled key that keeps trying stays
// among the most recent and is never forgotten for a flood of others.
class RateLimiter {
public:
    RateLimiter(double perMinute, int burst, size_t capacity = 100000)
        : perSecond(perMinute / 60.0), burst(burst), capacity(capacity < 1 ? 1 : capacity) {}

    // True when the key may act now (and takes a token).
    bool Allow(const std::string& key) {
        using namespace std::chrono;
        return Allow(key, duration<double>(steady_clock::now().time_since_epoch()).count());
    }
    // The same by a clock of the caller's, in seconds (never going back).
    bool Allow(const std::string& key, double now) {
        if (perSecond <= 0) return true;
        std::lock_guard lock(mutex);
        auto it = buckets.find(key);
        if (it == buckets.end()) {
            if (buckets.size() >= capacity) {
                buckets.erase(order.back());
                order.pop_back();
            }
            order.push_front(key);
            it = buckets.emplace(key, Bucket{static_cast<double>(burst), now, order.begin()}).first;
        } else {
            Bucket& b = it->second;
            const double elapsed = std::max(0.0, now - b.updated);
            b.tokens = std::min(static_cast<double>(burst), b.tokens + elapsed * perSecond);
            b.updated = now;
            order.splice(order.begin(), order, b.place);
        }
        Bucket& b = it->second;
        if (b.tokens < 1.0) return false;
        b.tokens -= 1.0;
        return true;
    }

    // Seconds until the next token for a key that was refused.
    int RetryAfterSeconds() const { return perSecond > 0 ? static_cast<int>(1.0 / perSecond) + 1 : 0; }
    size_t Size() {
        std::lock_guard lock(mutex);
        return buckets.size();
    }

private:
    struct Bucket {
        double tokens;
        double updated;  // seconds
        std::list<std::string>::iterator place;  // in order
    };
    double perSecond;
    int burst;
    size_t capacity;
    std::mutex mutex;
    std::unordered_map<std::string, Bucket> buckets;
    std::list<std::string> order;  // most recently seen first
};
