// The one seeded generator: the reference splitmix64 sequence, replay from a seed, and the same
// draws wherever a seed is taken (the campaign's job seeds).
#include <gtest/gtest.h>

#include "sim/campaign.h"
#include "sim/rng.h"

namespace {

TEST(SeededRng, FollowsTheReferenceSplitmix64) {
    // First outputs of the published splitmix64 for seed 0.
    sim::SeededRng rng(0);
    EXPECT_EQ(rng(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(rng(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(rng(), 0x06C45D188009454Full);
}

TEST(SeededRng, ASeedReplaysAndSeedsDiffer) {
    sim::SeededRng a(7), b(7), c(8);
    for (int i = 0; i < 100; ++i) {
        const uint64_t x = a();
        EXPECT_EQ(x, b());
        EXPECT_NE(x, c());
    }
    for (int i = 0; i < 1000; ++i) EXPECT_LT(a.Below(13), 13u);
}

TEST(SeededRng, CampaignJobSeedsAreItsDerivedSeeds) {
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(sim::CampaignJobSeed(1, i), sim::SeededRng::Derive(1, i));
    EXPECT_NE(sim::CampaignJobSeed(1, 0), sim::CampaignJobSeed(1, 1));
}

} // namespace
