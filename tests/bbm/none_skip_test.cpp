/*
 * Runs the bad-block schemes 0x00, 0x01 and 0xB5 on a simulated host and checks the block counts,
 * translations, log lines, socket failures and page pointers they give. A test builds a Geometry,
 * makes a SchemeBench from it, calls Create with the scheme ID, then usually PowerUp with one
 * bad-block list per socket, and reads the results from the bench, its mgr and its host. Create
 * has to come first, because PowerUp and Translate go through the mgr it sets.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bbm/scheme_bench.h"
#include "sim/rng.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;

// Fields not set here keep the Geometry defaults, such as 64 pages per block.
Geometry Device(uint32_t dev, uint32_t img, uint32_t max) {
    Geometry g;
    g.devBlocks = dev;
    g.imgBlocks = img;
    g.blkBadMax = max;
    return g;
}

// The n-th good block of a socket, counted independently of the scheme.
uint32_t NthGood(const std::vector<uint32_t>& bad, uint32_t n) {
    const std::set<uint32_t> b(bad.begin(), bad.end());
    uint32_t block = 0;
    // n counts down on good blocks alone, because && skips n-- when the block is bad. With bad {0,
    // 3} and n = 2, blocks 1 and 2 use up the count, 3 is passed over and 4 is returned. The loop
    // has no upper bound, so the caller keeps n below the number of good blocks.
    for (;; ++block)
        if (b.count(block) == 0 && n-- == 0) return block;
}

// ---- block counts ----

TEST(NoneSkipTest, BlockCounts) {
    struct Case { uint32_t id, dev, img, max, prog, read; };
    // Skip and 0xB5 hold back the bad-block budget: 1024 - 20 leaves 1004, and a smaller image
    // lowers the count further. None holds nothing back: an image of 1100 blocks programs 1024,
    // the device size, but still reads 1100.
    const Case cases[] = {
        {0x01, 1024, 1024, 20, 1004, 1004},
        {0x01, 1024, 500, 20, 500, 500},
        {0x01, 1024, 1004, 20, 1004, 1004},
        {0xB5, 1024, 1024, 20, 1004, 1004},
        {0x00, 1024, 1100, 20, 1024, 1100},
        {0x00, 1024, 500, 20, 500, 500},
    };
    for (const Case& c : cases) {
        SchemeBench b(Device(c.dev, c.img, c.max));
        ASSERT_FALSE(b.Create(c.id));
        EXPECT_EQ(b.mgr->NumBlocksProgGet(), c.prog) << std::hex << c.id << std::dec << " img " << c.img;
        EXPECT_EQ(b.mgr->NumBlocksReadGet(), c.read) << std::hex << c.id << std::dec << " img " << c.img;
    }
}

// ---- Skip mapping ----

struct MapCase {
    const char* what;
    SocketBlocks bad;
    std::vector<std::pair<uint32_t, Phys>> map;   // logical -> physical per socket
};

TEST(NoneSkipTest, SkipMapsToTheNthGoodBlockOfEachSocket) {
    // In the second case socket 0 has 1, 2 and 5 bad, so its good blocks run 0, 3, 4, 6 and
    // logical 3 lands on 6. Sockets shift independently: socket 1 meets its first bad block at 4,
    // so logical 4 jumps to 8 there.
    const MapCase cases[] = {
        {"block 0 and 3 bad on socket 0", {{{0, 3}, {}, {}, {}}},
         {{0, {1, 0, 0, 0}}, {1, {2, 1, 1, 1}}, {2, {4, 2, 2, 2}}, {3, {5, 3, 3, 3}}}},
        {"runs of bad blocks", {{{1, 2, 5}, {4, 5, 6, 7}, {0, 1, 2, 3}, {9}}},
         {{0, {0, 0, 4, 0}}, {1, {3, 1, 5, 1}}, {2, {4, 2, 6, 2}}, {3, {6, 3, 7, 3}},
          {4, {7, 8, 8, 4}}, {8, {11, 12, 12, 8}}, {9, {12, 13, 13, 10}}}},
        {"no bad blocks", {{{}, {}, {}, {}}}, {{0, {0, 0, 0, 0}}, {1003, {1003, 1003, 1003, 1003}}}},
    };
    for (const MapCase& c : cases) {
        SchemeBench b(Device(1024, 1024, 20));
        ASSERT_FALSE(b.Create(0x01));
        ASSERT_FALSE(b.PowerUp(c.bad).error) << c.what;
        for (const auto& [logical, phys] : c.map) EXPECT_EQ(b.Translate(logical), phys) << c.what << " " << logical;
    }
}

TEST(NoneSkipTest, SkipAndAtmelAgreeWithTheNthGoodBlockForRandomLists) {
    sim::SeededRng rng(20261221);
    for (int round = 0; round < 20; ++round) {
        SocketBlocks bad;
        for (auto& list : bad) {
            std::set<uint32_t> s;
            // At most 20 bad blocks, which stays within the budget given to Device below. The set
            // keeps them distinct and ascending, and block 0 is never drawn.
            const unsigned n = rng() % 21;
            while (s.size() < n) s.insert(1 + rng() % 1023);
            list.assign(s.begin(), s.end());
        }
        SchemeBench skip(Device(1024, 1024, 20)), atmel(Device(1024, 1024, 20));
        ASSERT_FALSE(skip.Create(0x01));
        ASSERT_FALSE(atmel.Create(0xB5));
        ASSERT_FALSE(skip.PowerUp(bad).error);
        ASSERT_FALSE(atmel.PowerUp(bad).error);
        // Sizes are compared, not texts, because the two schemes log different names at
        // construction.
        EXPECT_EQ(skip.host.EventLog().size(), atmel.host.EventLog().size());
        // The programmable count is 1004 and a socket has at least 1024 - 20 = 1004 good blocks,
        // so NthGood finds an answer for each logical block tried.
        for (uint32_t logical = 0; logical < skip.mgr->NumBlocksProgGet(); logical += 7) {
            const Phys p = skip.Translate(logical);
            ASSERT_EQ(p, atmel.Translate(logical)) << "seed round " << round << " logical " << logical;
            for (unsigned s = 0; s < 4; ++s)
                ASSERT_EQ(p[s], NthGood(bad[s], logical)) << "round " << round << " socket " << s;
        }
        atmel.Destroy();   // the pool is last in, first out
    }
}

// The 1004 programmable blocks end before the first bad block, 1020, so the bad tail must not
// shift anything and logical equals physical throughout.
TEST(NoneSkipTest, SkipWithTheLastBlocksBadStaysInsideTheDevice) {
    SchemeBench b(Device(1024, 1024, 20));
    ASSERT_FALSE(b.Create(0x01));
    ASSERT_FALSE(b.PowerUp({{{1020, 1021, 1022, 1023}, {}, {}, {}}}).error);
    for (uint32_t logical = 0; logical < b.mgr->NumBlocksProgGet(); ++logical) {
        Phys p{};
        ASSERT_FALSE(b.TranslateRun(logical, p));
        ASSERT_LT(p[0], 1020u);
        ASSERT_EQ(p[0], logical);
    }
}

// Two bad blocks leave socket 3 with 30 good ones, so logical 29 is its last and sits on block 31.
// Logical 30 would need block 32 there, and that one socket is enough to raise the error although
// the other three still have a block 30.
TEST(NoneSkipTest, SkipPastTheDeviceRaises0x28OnAnySocket) {
    SchemeBench b(Device(32, 32, 4));
    ASSERT_FALSE(b.Create(0x01));
    ASSERT_FALSE(b.PowerUp({{{}, {}, {}, {3, 30}}}).error);
    Phys p{};
    ASSERT_FALSE(b.TranslateRun(29, p));
    EXPECT_EQ(p, (Phys{29, 29, 29, 31}));
    auto e = b.TranslateRun(30, p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_EQ(e->file, "BBMgr_Skip");
    EXPECT_EQ(e->text, "");
}

TEST(NoneSkipTest, SkipPowerUpLogAndFailures) {
    SchemeBench b(Device(1024, 1024, 20));
    ASSERT_FALSE(b.Create(0x01));
    b.LogMark();
    auto r = b.PowerUp({{{0, 3}, {}, {17}, {}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.readNotify, 0);
    EXPECT_EQ(b.LogSince(), (std::vector<std::string>{"Skt4 bad blocks= < 2> 0, 3,",
                                                       "Skt3 bad blocks= < 0>",
                                                       "Skt2 bad blocks= < 1> 17,",
                                                       "Skt1 bad blocks= < 0>",
                                                       "Block 0 is bad on Skt4"}));
    // Block 0 is what fails the socket: blocks 3 and 17 are bad too, yet they are logged without a
    // failure. Mask bit 0 is socket index 0, which the log calls Skt4.
    ASSERT_EQ(b.host.Failures().size(), 1u);
    EXPECT_EQ(b.host.Failures()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(b.host.Failures()[0].mask, 0x1);
    EXPECT_EQ(b.host.Failures()[0].address, 0u);
    EXPECT_EQ(b.host.Failures()[0].expected, 1u);
}

// The budget is 3 and socket index 2 has five bad blocks. Its list stops at three entries and one
// failure is reported, not one for each extra block, while the other sockets keep their state.
TEST(NoneSkipTest, SkipSocketOverItsBudgetIsNotProgrammedFurther) {
    SchemeBench b(Device(64, 64, 3));
    ASSERT_FALSE(b.Create(0x01));
    auto r = b.PowerUp({{{}, {}, {10, 11, 12, 13, 14}, {}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.readNotify, 0);
    ASSERT_EQ(b.host.Failures().size(), 1u);
    EXPECT_EQ(b.host.Failures()[0].mask, 0x4);
    EXPECT_EQ(b.host.SktState(2), 4);   // socket index 2 is shown as 2
    EXPECT_EQ(b.host.SktState(1), 1);
    EXPECT_EQ(b.host.SktState(3), 1);
    EXPECT_EQ(b.host.SktState(4), 1);
    EXPECT_EQ(b.mgr->m_bb_listed[2], 3u);
}

// ---- None ----

TEST(NoneSkipTest, NoneMapsOneToOneAndNeverFailsASocket) {
    SchemeBench b(Device(1024, 1100, 2));
    ASSERT_FALSE(b.Create(0x00));
    b.LogMark();
    auto r = b.PowerUp({{{0, 1, 2, 3}, {5}, {}, {1023}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.readNotify, 0);
    EXPECT_TRUE(b.host.Failures().empty());
    EXPECT_EQ(b.LogSince(), (std::vector<std::string>{"Skt4 bad blocks= < 4> found(only  3 listed) 0, 1, 2,",
                                                       "Skt3 bad blocks= < 1> 5,",
                                                       "Skt2 bad blocks= < 0>",
                                                       "Skt1 bad blocks= < 1> 1023,"}));
    // Logical 1099 lies past the 1024-block device and still translates to itself: None applies no
    // range check here, unlike Skip.
    for (uint32_t logical : {0u, 1u, 5u, 1023u, 1099u}) EXPECT_EQ(b.Translate(logical), (Phys{logical, logical, logical, logical}));
    for (unsigned s = 1; s <= 4; ++s) EXPECT_EQ(b.host.SktState(int(s)), 1);
}

TEST(NoneSkipTest, NoneBadBlockMarkerOffset) {
    struct Case { uint32_t pageWords; bool set; uint32_t value; uint32_t offset; bool fails; };
    const Case cases[] = {
        {2048, true, 1, 48, false},
        {1024, true, 1, 0, true},
        {2048, true, 0, 0, false},
        {2048, true, 2, 0, false},
        {2048, false, 0, 0, false},
        {512, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        Geometry g;
        g.pageWords = c.pageWords;
        SchemeBench b(g);
        // Set before Create, because the scheme checks the value while it is being constructed.
        // That is why the failing case leaves mgr null.
        if (c.set) b.host.ParamSet("Bad Block Marker Offset", c.value);
        auto e = b.Create(0x00);
        if (c.fails) {
            ASSERT_TRUE(e);
            EXPECT_EQ(e->code, 0x229u);
            EXPECT_EQ(e->file, "BBMgr_None");
            EXPECT_EQ(e->text, "Invalid setting for \"BB Marker Offset\"");
            EXPECT_EQ(b.mgr, nullptr);
            EXPECT_EQ(b.PoolHeld(), 0u);   // the pool block came back
            continue;
        }
        ASSERT_FALSE(e);
        EXPECT_EQ(b.markOffset, c.offset) << c.pageWords << " " << c.value;
    }
}

TEST(NoneSkipTest, SchemesHandOutTheImagePageToAllSockets) {
    Geometry g;
    g.devBlocks = 16;
    g.imgBlocks = 12;
    g.pagesPerBlk = 4;
    g.blkBadMax = 2;
    g.pageWords = 256;
    g.spareWords = 8;
    g.width = 16;
    for (uint32_t id : {0x00u, 0x01u, 0xB5u}) {
        SchemeBench b(g);
        ASSERT_FALSE(b.Create(id));
        ASSERT_FALSE(b.PowerUp({{{3}, {}, {}, {}}}).error);
        b.ImageMake();
        // The window holds image blocks 4 to 7, exactly the range the loops below ask for.
        ImagePageInfo w = b.Window(4, 4);
        for (uint32_t block = 4; block < 8; ++block)
            for (uint32_t page = 0; page < 4; ++page) {
                bbm_bench::PageData d;
                ASSERT_FALSE(b.PageGet(block, page, w, d));
                EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
                // All four sockets share one image pointer even though block 3 is bad on socket 0:
                // a bad block changes where data goes, not which data is handed out. The word
                // count of 264 is 256 main plus 8 spare.
                for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(d.ptrs[s], b.ImagePage(block, page));
                EXPECT_EQ(b.mgr->NumWordsProgPerPageGet(block, page), 264u);
            }
    }
}

} // namespace
