#pragma once
#include <array>
#include <cstdint>

// The generator of the whole program: the match's deals, the computer players'
// samples and the engine's source draw from it. A header of the standard library
// alone, so the match (which links nothing else) uses it too.

// Rng::Range's small spans (every card draw's): the rejection limit of each, and
// where the target has 128-bit products, the remainder by multiplication
// (Lemire, Kaser, Kurz: "Faster remainder by direct computation", 2019), exact for
// every 64-bit value: the same numbers as %, without a division per draw.
struct RngSmallSpan {
    uint64_t limit = 0;
#if defined(__SIZEOF_INT128__)
    __extension__ using Wide = unsigned __int128;
    Wide m = 0;  // ceil(2^128 / span), 0 for span 1
    uint64_t Mod(uint64_t v, uint64_t span) const {
        const Wide low = m * v;
        const Wide bottom = (static_cast<Wide>(static_cast<uint64_t>(low)) * span) >> 64;
        return static_cast<uint64_t>((bottom + static_cast<Wide>(static_cast<uint64_t>(low >> 64)) * span) >> 64);
    }
#else
    uint64_t Mod(uint64_t v, uint64_t span) const { return v % span; }
#endif
};
inline constexpr auto kRngSmallSpans = [] {
    std::array<RngSmallSpan, 65> spans{};
    for (uint64_t n = 1; n < spans.size(); ++n) {
        spans[n].limit = UINT64_MAX - UINT64_MAX % n;
#if defined(__SIZEOF_INT128__)
        spans[n].m = ~RngSmallSpan::Wide{0} / n + 1;
#endif
    }
    return spans;
}();

// A small, portable pseudo-random generator (xoshiro256**); the same seed gives
// the same numbers on every machine.
class Rng {
public:
    // The four words drawn from SplitMix64 of the seed.
    explicit Rng(uint64_t seed) {
        for (auto& word : s) word = SplitMix(seed);
    }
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
        // Rejection keeps every value equally likely.
        uint64_t v;
        if (span < kRngSmallSpans.size()) {
            const RngSmallSpan& small = kRngSmallSpans[span];
            do { v = Next(); } while (v >= small.limit);
            return static_cast<int>(minInclusive + static_cast<int64_t>(small.Mod(v, span)));
        }
        const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
        do { v = Next(); } while (v >= limit);
        return static_cast<int>(minInclusive + static_cast<int64_t>(v % span));
    }
    // Uniform real in [0, 1).
    double Value() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // A number made from the current state without advancing it.
    uint64_t Peek(uint64_t salt) const {
        uint64_t x = salt;
        for (uint64_t word : s) x = SplitMix(x) ^ word;
        return SplitMix(x);
    }

    // SplitMix64: advances x and returns its next output.
    static uint64_t SplitMix(uint64_t& x) {
        uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    static uint64_t Rotl(uint64_t v, int k) { return (v << k) | (v >> (64 - k)); }
    uint64_t s[4];
};
