#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "BackendStore.h"

// A session: the player a ticket (kept as its hash) belongs to, until it expires.
struct StoreSession {
    std::string playerId;
    int64_t expiresAt = 0;  // Unix seconds
};

// The store behind callbreak-server: the back-end store plus sessions, safe to
// use from many threads at once (and, for PostgreSQL, from many processes).
// Every change is durable when its call returns successfully; a failed call
// changed nothing.
class ServerStore : public BackendStore {
public:
    // LoginWithCustomId and, in the same transaction, a session under ticketHash.
    virtual StoreResult<StoreAccount> OpenSession(const std::string& customId, bool createAccount,
                                                  const std::string& ticketHash, int64_t expiresAt) = 0;
    // The session under ticketHash, expired or not; nullopt when there is none.
    virtual StoreResult<std::optional<StoreSession>> FindSession(const std::string& ticketHash) = 0;
};
