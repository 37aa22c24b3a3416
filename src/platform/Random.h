#pragma once
#include <array>
#include <cstdint>

// The rejection limits of Rng::Range's small spans (every card draw's), worked out once.
inline constexpr auto kRngSmallLimits = [] {
    std::array<uint64_t, 65> limits{};
    for (uint64_t n = 1; n < limits.size(); ++n) limits[n] = UINT64_MAX - UINT64_MAX % n;
    return limits;
}();

// A small, portable pseudo-random generator (xoshiro256**); the same seed gives
// the same numbers on every machine.
class Rng {
public:
    explicit Rng(uint64_t seed);
    uint64_t Next() {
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
    // Uniform integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
    // Inline: the computer players' samples draw it for every card.
    int Range(int minInclusive, int maxExclusive) {
        if (maxExclusive <= minInclusive) return minInclusive;
        const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
        // Rejection keeps every value equally likely (the limits of small spans are kept).
        const uint64_t limit = span < kRngSmallLimits.size() ? kRngSmallLimits[span] : UINT64_MAX - UINT64_MAX % span;
        uint64_t v;
        do { v = Next(); } while (v >= limit);
        return static_cast<int>(minInclusive + static_cast<int64_t>(v % span));
    }
    // Uniform real in [0, 1).
    double Value();
    // A number made from the current state without advancing it.
    uint64_t Peek(uint64_t salt) const;

private:
    static uint64_t Rotl(uint64_t v, int k) { return (v << k) | (v >> (64 - k)); }
    uint64_t s[4];
};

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
