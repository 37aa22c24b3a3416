#include <gtest/gtest.h>

#include <vector>

#include "platform/Random.h"

// A small span's remainder by multiplication is the remainder, for the values at
// each span's edges and a spread of others.
TEST(Rng, SmallSpanRemainderIsTheRemainder) {
    Rng values(7);
    for (uint64_t span = 1; span < kRngSmallSpans.size(); ++span) {
        std::vector<uint64_t> cases = {0, 1, span - 1, span, span + 1, UINT64_MAX, UINT64_MAX - 1,
                                       kRngSmallSpans[span].limit - 1, kRngSmallSpans[span].limit};
        for (uint64_t k : {uint64_t{1} << 32, uint64_t{1} << 63, UINT64_MAX / span})
            for (uint64_t d : {uint64_t{0}, uint64_t{1}, span - 1}) cases.push_back(k * span + d);
        for (int i = 0; i < 2000; ++i) cases.push_back(values.Next());
        for (uint64_t v : cases) ASSERT_EQ(kRngSmallSpans[span].Mod(v, span), v % span) << v << " % " << span;
    }
}

// The draws of a seed are pinned: a faster Range must not change a deal.
TEST(Rng, TheSameSeedDrawsTheSameNumbers) {
    Rng rng(12345);
    uint64_t digest = 1469598103934665603ull;
    for (int i = 0; i < 5000; ++i) {
        const int span = 1 + i % 70;
        digest = (digest ^ static_cast<uint64_t>(rng.Range(-3, span))) * 1099511628211ull;
    }
    digest = (digest ^ static_cast<uint64_t>(rng.Range(0, 1'000'000'007))) * 1099511628211ull;
    EXPECT_EQ(digest, 6548119224108747008ull);
}
