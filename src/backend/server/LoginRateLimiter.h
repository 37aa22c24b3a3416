#pragma once
#include <chrono>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

// A token bucket per client address: burst logins at once, refilled at
// perMinute. A rate of 0 turns the limit off. At most capacity addresses are
// kept; when a new one comes the one idle longest goes (its bucket is the fullest,
// so forgetting it gives the least away). A throttled address that keeps trying
// stays among the most recent and is never forgotten for a flood of others.
class LoginRateLimiter {
public:
    LoginRateLimiter(double perMinute, int burst, size_t capacity = 100000)
        : perSecond(perMinute / 60.0), burst(burst), capacity(capacity < 1 ? 1 : capacity) {}

    // True when the address may log in now (and takes a token).
    bool Allow(const std::string& address) {
        if (perSecond <= 0) return true;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex);
        auto it = buckets.find(address);
        if (it == buckets.end()) {
            if (buckets.size() >= capacity) {
                buckets.erase(order.back());
                order.pop_back();
            }
            order.push_front(address);
            it = buckets.emplace(address, Bucket{static_cast<double>(burst), now, order.begin()}).first;
        } else {
            Bucket& b = it->second;
            const double elapsed = std::chrono::duration<double>(now - b.updated).count();
            b.tokens = std::min(static_cast<double>(burst), b.tokens + elapsed * perSecond);
            b.updated = now;
            order.splice(order.begin(), order, b.place);
        }
        Bucket& b = it->second;
        if (b.tokens < 1.0) return false;
        b.tokens -= 1.0;
        return true;
    }

    // Seconds until the next token for an address that was refused.
    int RetryAfterSeconds() const { return perSecond > 0 ? static_cast<int>(1.0 / perSecond) + 1 : 0; }
    size_t Size() {
        std::lock_guard lock(mutex);
        return buckets.size();
    }

private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point updated;
        std::list<std::string>::iterator place;  // in order
    };
    double perSecond;
    int burst;
    size_t capacity;
    std::mutex mutex;
    std::unordered_map<std::string, Bucket> buckets;
    std::list<std::string> order;  // most recently seen first
};
