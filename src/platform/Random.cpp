#include "Random.h"

#include <array>

namespace {
uint64_t SplitMix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Rng& Source() {
    static Rng rng(1);
    return rng;
}
}  // namespace

Rng::Rng(uint64_t seed) {
    for (auto& word : s) word = SplitMix(seed);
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
