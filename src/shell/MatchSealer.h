#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A match's commitment to its deals: the seed and a salt are fixed before the first
// deal and a digest of them shown (the fingerprint); the end reveals seed and salt,
// so anyone can recompute the digest and re-deal every round from the seed.
struct MatchSeal {
    uint64_t seed = 0;
    std::string salt;        // 32 lower-case hex digits; empty: the match is not sealed
    std::string commitment;  // 64 lower-case hex digits; empty until made (or when it cannot be)

    bool IsSealed() const { return !salt.empty() && !commitment.empty(); }
    // The first 8 digits of the commitment, as the table shows it ("" when not sealed).
    std::string Fingerprint() const;
};

// Makes salts and commitments for the table; each host installs its own (the window
// and the runner hash with OpenSSL, the page with the browser). The default seals
// nothing: its matches carry no commitment.
class MatchSealer {
public:
    virtual ~MatchSealer() = default;
    // The salt of a new match of this seed (empty: the match goes unsealed).
    virtual std::string NewSalt(uint64_t seed) = 0;
    // Computes the commitment and calls done with it (empty when it cannot be made),
    // at once or later on the main thread; done is called exactly once.
    virtual void Commit(uint64_t seed, const std::string& salt, std::function<void(std::string)> done) = 0;
    // The SHA-256 digest of bytes in lower-case hex, to done exactly once (at once or
    // later on the main thread); empty when this sealer cannot hash.
    virtual void Sha256(const std::string& bytes, std::function<void(std::string)> done);

    static MatchSealer* Current();
    // Installs a sealer; null installs the default.
    static void Install(std::shared_ptr<MatchSealer> sealer);
};
