/*
 * Draws from one shared generator, seeded with 1 until Seed replaces it, so a result depends on
 * the draws before it.
 */
#include "Random.h"

namespace {
Rng& Source() {
    static Rng rng(1);
    return rng;
}
// Kept separately, since the generator's state does not show its seed; it starts equal to the seed
// in Source.
uint64_t lastSeed = 1;
}  // namespace

void Random::Seed(uint64_t seed) {
    Source() = Rng(seed);
    lastSeed = seed;
}
uint64_t Random::LastSeed() { return lastSeed; }
int Random::Range(int minInclusive, int maxExclusive) { return Source().Range(minInclusive, maxExclusive); }
double Random::Value() { return Source().Value(); }
uint64_t Random::NextSeed() { return Source().Next(); }
uint64_t Random::DerivedSeed(uint64_t salt) { return Source().Peek(salt); }
