#pragma once
#include "shell/MatchSealer.h"

// Seals matches with OpenSSL's SHA-256. The window draws each salt from the
// kernel's secure random source; `callbreak sim` derives it from the seed
// (SimSaltHex), so a seed still writes one record.
class DigestSealer : public MatchSealer {
public:
    enum class Salts { Random, FromSeed };
    explicit DigestSealer(Salts salts) : salts(salts) {}

    std::string NewSalt(uint64_t seed) override;
    void Commit(uint64_t seed, const std::string& salt, std::function<void(std::string)> done) override;
    void Sha256(const std::string& bytes, std::function<void(std::string)> done) override;

private:
    Salts salts;
};
