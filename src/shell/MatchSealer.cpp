/*
 * Keeps the one slot through which the rest of the program reaches its sealer, with a fallback for
 * when no host has installed one. The fallback answers at once with empty strings, which MatchSeal
 * reads as an unsealed match.
 */
#include "shell/MatchSealer.h"

#include "platform/ServiceSlot.h"
#include "seal/SealMessage.h"

namespace {

class NoSealer : public MatchSealer {
public:
    std::string NewSalt(uint64_t) override { return {}; }
    // Answering with an empty string keeps the promise that done runs exactly once.
    void Commit(uint64_t, const std::string&, std::function<void(std::string)> done) override { done({}); }
};

ServiceSlot<MatchSealer>& Slot() {
    static ServiceSlot<MatchSealer> slot([]() -> std::shared_ptr<MatchSealer> { return std::make_shared<NoSealer>(); });
    return slot;
}

}  // namespace

std::string MatchSeal::Fingerprint() const { return IsSealed() ? SealFormat::Fingerprint(commitment) : std::string(); }

// done stays by value across the family: the page's sealer keeps it until the browser answers.
void MatchSealer::Sha256(const std::string&, std::function<void(std::string)> done) { done({}); }  // NOLINT(performance-unnecessary-value-param)

MatchSealer* MatchSealer::Current() { return Slot().Current(); }

void MatchSealer::Install(std::shared_ptr<MatchSealer> sealer) { Slot().Install(std::move(sealer)); }
