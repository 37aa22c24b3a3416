#include "Random.h"

#include <array>

namespace {
uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t v, int k) { return (v << k) | (v >> (64 - k)); }

Rng& Source() {
    static Rng rng(1);
    return rng;
}
}  // namespace

Rng::Rng(uint64_t seed) {
    for (auto& word : s) word = SplitMix(seed);
}

uint64_t Rng::Next() {
    const uint64_t result = Rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 45);
    return result;
}

int Rng::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    // Rejection keeps every value equally likely (the limits of small spans are kept).
    static constexpr auto kSmallLimits = [] {
        std::array<uint64_t, 65> limits{};
        for (uint64_t n = 1; n < limits.size(); ++n) limits[n] = UINT64_MAX - UINT64_MAX % n;
        return limits;
    }();
    const uint64_t limit = span < kSmallLimits.size() ? kSmallLimits[span] : UINT64_MAX - UINT64_MAX % span;
    uint64_t v;
    do { v = Next(); } while (v >= limit);
    return static_cast<int>(minInclusive + static_cast<int64_t>(v % span));
}

double Rng::Value() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

uint64_t Rng::Peek(uint64_t salt) const {
    uint64_t x = salt;
    for (uint64_t word : s) x = SplitMix(x) ^ word;
    return SplitMix(x);
}

namespace {
uint64_t lastSeed = 1;
}

void Random::Seed(uint64_t seed) {
    Source() = Rng(seed);
    lastSeed = seed;
}
uint64_t Random::LastSeed() { return lastSeed; }
int Random::Range(int minInclusive, int maxExclusive) { return Source().Range(minInclusive, maxExclusive); }
double Random::Value() { return Source().Value(); }
uint64_t Random::NextSeed() { return Source().Next(); }
uint64_t Random::DerivedSeed(uint64_t salt) { return Source().Peek(salt); }
