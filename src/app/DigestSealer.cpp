/*
 * Produces the salt, the commitment and plain SHA-256 digests for a match. A throw from
 * RandomSaltHex, SealCommitment or Sha256Hex becomes a logged error and an empty string, so an
 * empty result is how failure shows.
 */
#include "app/DigestSealer.h"

#include <stdexcept>

#include "platform/Log.h"
#include "seal/Digest.h"

std::string DigestSealer::NewSalt(uint64_t seed) {
    if (salts == Salts::FromSeed) return SimSaltHex(seed);
    try {
        return RandomSaltHex();
    } catch (const std::exception& e) {
        Log::Error(std::string("Match not sealed: ") + e.what());
        return {};
    }
}

void DigestSealer::Commit(uint64_t seed, const std::string& salt, std::function<void(std::string)> done) {
    std::string commitment;
    try {
        commitment = SealCommitment(seed, salt);
    } catch (const std::exception& e) {
        Log::Error(std::string("Match not sealed: ") + e.what());
    }
    // Runs before Commit returns and on the failure path too, where it gets the empty string.
    done(std::move(commitment));
}

void DigestSealer::Sha256(const std::string& bytes, std::function<void(std::string)> done) {
    std::string digest;
    try {
        digest = Sha256Hex(bytes);
    } catch (const std::exception& e) {
        Log::Error(std::string("SHA-256 failed: ") + e.what());
    }
    done(std::move(digest));
}
