#pragma once
#include <cstdint>

#include "platform/Rng.h"

// The one seedable source of the run. Generators made later (one per shuffle)
// take their seeds from it, so one seed reproduces a whole match.
class Random {
public:
    static void Seed(uint64_t seed);
    // The seed given last to Seed (a match's hosts seed it at the match start).
    static uint64_t LastSeed();
    static int Range(int minInclusive, int maxExclusive);
    static double Value();
    // A seed for a new generator, drawn from the source.
    static uint64_t NextSeed();
    // A seed made from the source's current state and salt; draws nothing, so
    // what the source gives afterwards is unchanged.
    static uint64_t DerivedSeed(uint64_t salt);
};
