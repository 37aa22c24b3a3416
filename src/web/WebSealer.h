#pragma once
#include "shell/MatchSealer.h"

// Seals the page's matches: salts from the browser's crypto.getRandomValues, the
// commitment from crypto.subtle.digest (answered later, on the main thread). Without
// them (a page served from an origin that is not secure) matches go unsealed.
class WebSealer : public MatchSealer {
public:
    std::string NewSalt(uint64_t seed) override;
    void Commit(uint64_t seed, const std::string& salt, std::function<void(std::string)> done) override;
    void Sha256(const std::string& bytes, std::function<void(std::string)> done) override;
};
