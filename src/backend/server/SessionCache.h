#pragma once
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "backend/ServerStore.h"

// Sessions found in the store, kept in memory: a session lasts until it expires
// (nothing ends one sooner), so a ticket seen once needs no store read again until
// then, and the expiry is still checked by the caller. Only found sessions are kept
// (a ticket made by another server on the store is read from the store). Bounded:
// past capacity the oldest one kept goes.
class SessionCache {
public:
    explicit SessionCache(size_t capacity = 65536) : capacity(capacity < 1 ? 1 : capacity) {}

    std::optional<StoreSession> Find(const std::string& ticketHash) {
        std::lock_guard lock(mutex);
        auto it = sessions.find(ticketHash);
        if (it == sessions.end()) return std::nullopt;
        return it->second;
    }
    void Keep(const std::string& ticketHash, const StoreSession& session) {
        std::lock_guard lock(mutex);
        if (!sessions.emplace(ticketHash, session).second) return;
        order.push_back(ticketHash);
        while (order.size() > capacity) {
            sessions.erase(order.front());
            order.pop_front();
        }
    }
    size_t Size() {
        std::lock_guard lock(mutex);
        return sessions.size();
    }

private:
    size_t capacity;
    std::mutex mutex;
    std::unordered_map<std::string, StoreSession> sessions;  // by ticket hash
    std::deque<std::string> order;                           // the oldest kept first
};
