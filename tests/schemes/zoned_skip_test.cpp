// The zoned logical-block skip schemes (0x15, 0x36): block counts per zone layout, the mapping
// at the zone boundaries of a two-zone device, the per-zone limit of 0x15 with its event-log
// text and failure report, the spill of a 0x36 zone onto the next zone's blocks, the 0x28 past
// the device, the device-size and mark-offset errors, and whole jobs on the simulated programmer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "schemes_fixture.h"
#include "sim/nand_geometry.h"
#include "sim/programmer.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;

constexpr uint32_t kIds[] = {0x15, 0x36};

// One case per scheme, named by its ID.
class ZonedSkipScheme : public ::testing::TestWithParam<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(ZonedSkip, ZonedSkipScheme, ::testing::ValuesIn(kIds), [](const ::testing::TestParamInfo<uint32_t>& i) {
    char name[8];
    std::snprintf(name, sizeof name, "id%02X", unsigned(i.param));
    return std::string(name);
});

const char* FileOf(uint32_t id) {
    return id == 0x15 ? "BBMgr_1000_Logical_Block_Skip" : "BBMgr_2_1000_LogBlock_Skip";
}

// The simulator's two-zone device as the scheme sees it, with room in the bad-block lists for
// more than a zone's limit; devBlocks 0 keeps the device's 2048.
Geometry Geo(uint32_t devBlocks = 0, uint32_t imgBlocks = 0, uint32_t blkBadMax = 60) {
    const sim::NandGeometry d = sim::NandGeometry2048Blocks();
    Geometry g;
    g.devBlocks = devBlocks != 0 ? devBlocks : d.blocks;
    g.imgBlocks = imgBlocks != 0 ? imgBlocks : g.devBlocks;
    g.pagesPerBlk = d.pages_per_block;
    g.pageWords = d.main_words;
    g.spareWords = d.spare_words;
    g.blkBadMax = blkBadMax;
    return g;
}

// n consecutive blocks from first.
std::vector<uint32_t> Blocks(uint32_t first, uint32_t n) {
    std::vector<uint32_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = first + i;
    return v;
}

std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

std::vector<std::string> ZoneLines(const SchemeBench& b) {
    std::vector<std::string> out;
    for (const auto& l : b.LogSince())
        if (l.rfind("Too many bad blocks in DUT", 0) == 0) out.push_back(l);
    return out;
}

TEST(ZonedSkipTest, LogicalBlocksPerLayout) {
    struct Case {
        uint32_t id, devBlocks, imgBlocks, blocks;
    };
    const Case cases[] = {
        {0x15, 1024, 1024, 1001}, {0x36, 1024, 1024, 1000},   // one zone
        {0x15, 2048, 2048, 2001}, {0x36, 2048, 2048, 2000},   // two zones
        {0x15, 1500, 1500, 1477}, {0x36, 1500, 1500, 1476},   // one zone and a partial one
        {0x15, 2048, 600, 600},   {0x36, 2048, 600, 600},     // the image is smaller
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " on " + std::to_string(c.devBlocks));
        SchemeBench b(Geo(c.devBlocks, c.imgBlocks));
        ASSERT_FALSE(b.Create(c.id));
        EXPECT_EQ(b.mgr->NumBlocksProgGet(), c.blocks);
        EXPECT_EQ(b.mgr->NumBlocksReadGet(), c.blocks);
    }
}

// Socket 0: block 5 in zone 0, 1030 in zone 1; socket 1: none; socket 2: the first block of
// zone 1; socket 3: three in zone 0, none in zone 1.
TEST(ZonedSkipTest, MappingStaysInTheZoneOfTheLogicalBlock) {
    const SocketBlocks bad{{{5, 1030}, {}, {1024}, {10, 20, 30}}};
    struct Case {
        uint32_t id, logical;
        Phys phys;
    };
    const Case cases[] = {
        {0x15, 0, {0, 0, 0, 0}},
        {0x15, 999, {1000, 999, 999, 1002}},
        {0x15, 1000, {1001, 1000, 1000, 1003}},   // zone 0's 1001st good block
        {0x15, 1001, {1024, 1024, 1025, 1024}},   // zone 1 from its first good block
        {0x15, 1007, {1031, 1030, 1031, 1030}},
        {0x15, 2000, {2024, 2023, 2024, 2023}},
        {0x36, 999, {1000, 999, 999, 1002}},
        {0x36, 1000, {1024, 1024, 1025, 1024}},   // zone 1 starts at physical 1024
        {0x36, 1006, {1031, 1030, 1031, 1030}},
        {0x36, 1999, {2024, 2023, 2024, 2023}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + ": logical " + std::to_string(c.logical));
        SchemeBench b(Geo());
        ASSERT_FALSE(b.Create(c.id));
        ASSERT_FALSE(b.PowerUp(bad).error);
        Phys p{};
        ASSERT_FALSE(b.TranslateRun(c.logical, p));
        EXPECT_EQ(p, c.phys);
    }
}

// Block 0 bad: logical 0 moves to the first good block after it, and the base check still fails
// the socket for its block 0.
TEST_P(ZonedSkipScheme, BadBlockZeroMovesLogicalZero) {
    const uint32_t id = GetParam();
    SchemeBench b(Geo());
    ASSERT_FALSE(b.Create(id));
    b.LogMark();
    const auto r = b.PowerUp({{{0, 1}, {}, {}, {}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(b.Translate(0), (Phys{2, 0, 0, 0}));
    const auto log = b.LogSince();
    EXPECT_NE(std::find(log.begin(), log.end(), "Block 0 is bad on Skt4"), log.end());
    ASSERT_EQ(b.host.Failures().size(), 1u);
    EXPECT_EQ(b.host.Failures()[0].mask, 1u);
}

TEST(ZonedSkipTest, ZoneLimitOf1000LogicalBlockSkip) {
    struct Case {
        const char* what;
        SocketBlocks bad;
        unsigned stopAt;
        std::vector<std::string> lines;
        std::vector<uint8_t> masks;   // failure reports, in order
        int result;
    };
    const Case cases[] = {
        {"22 in zone 0 and 22 in zone 1", {{Join(Blocks(1, 22), Blocks(1100, 22)), {}, {}, {}}}, 0, {}, {}, 0},
        {"23 in zone 0", {{Blocks(1001, 23), {}, {}, {}}}, 0,
         {"Too many bad blocks in DUT1 (Zone 0: 23 blks)"}, {1}, 0},
        {"23 in zone 1 of socket 2", {{{}, {}, Blocks(2000, 23), {7}}}, 0,
         {"Too many bad blocks in DUT3 (Zone 1: 23 blks)"}, {4}, 0},
        {"both zones over: one line, the first zone", {{{}, Join(Blocks(50, 30), Blocks(1500, 25)), {}, {}}}, 0,
         {"Too many bad blocks in DUT2 (Zone 0: 30 blks)"}, {2}, 0},
        {"two sockets", {{Blocks(900, 24), {}, {}, Blocks(1024, 23)}}, 0,
         {"Too many bad blocks in DUT1 (Zone 0: 24 blks)", "Too many bad blocks in DUT4 (Zone 1: 23 blks)"},
         {1, 8}, 0},
        {"the host stops", {{{}, Blocks(3, 23), {}, {}}}, 1,
         {"Too many bad blocks in DUT2 (Zone 0: 23 blks)"}, {2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(Geo());
        ASSERT_FALSE(b.Create(0x15));
        b.host.StopAtFailure(c.stopAt);
        b.LogMark();
        const auto r = b.PowerUp(c.bad);
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.readNotify, c.result);
        EXPECT_EQ(ZoneLines(b), c.lines);
        std::vector<uint8_t> masks;
        for (const auto& f : b.host.Failures()) {
            masks.push_back(f.mask);
            EXPECT_EQ(f.op, AlgorithmTypes::READ);
            EXPECT_EQ(f.address, 0u);
            EXPECT_EQ(f.expected, 1u);
        }
        EXPECT_EQ(masks, c.masks);
    }
}

// The zone check counts what the list holds: with a budget of 22 a socket's 23rd bad block
// trips the base check, the list is cut back to 22, and no zone line follows. A host that stops
// at the base check ends the notification there.
TEST(ZonedSkipTest, ZoneCheckCountsListedBlocksOnly) {
    for (unsigned stopAt : {0u, 1u}) {
        SCOPED_TRACE(stopAt);
        SchemeBench b(Geo(0, 0, 22));
        ASSERT_FALSE(b.Create(0x15));
        b.host.StopAtFailure(stopAt);
        b.LogMark();
        const auto r = b.PowerUp({{Blocks(1001, 23), {}, {}, {}}});
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.readNotify, stopAt == 1 ? 1 : 0);
        const auto log = b.LogSince();
        EXPECT_NE(std::find(log.begin(), log.end(), "To many bad blocks on Skt4, need:24 blocks"), log.end());
        EXPECT_TRUE(ZoneLines(b).empty());
        EXPECT_EQ(b.host.Failures().size(), 1u);
        EXPECT_EQ(b.mgr->m_bb_listed[0], 22u);
    }
}

// 0x36 has no per-zone limit, but a zone with more bad blocks than its 24 spare blocks runs on
// into the next zone, onto the blocks that zone's own first logical blocks go to. Where those are
// programmed the socket fails at power-up; where they are not, the spill harms nothing.
TEST(ZonedSkipTest, LogBlockSkipFailsASocketWhoseZoneSpillsOntoTheNext) {
    struct Case {
        const char* what;
        uint32_t devBlocks, imgBlocks;
        SocketBlocks bad;
        std::vector<std::string> lines;
        uint32_t logical;   // checked on socket 1
        uint32_t phys;
    };
    const Case cases[] = {
        {"24 in zone 0 fit", 2048, 2048, {{{}, Blocks(100, 24), {}, {}}}, {}, 999, 1023},
        {"25 in zone 0", 2048, 2048, {{{}, Blocks(100, 25), {}, {}}},
         {"Too many bad blocks in DUT2 (Zone 0: 25 blks)"}, 999, 1024},
        {"25 in zone 0, zone 1 not programmed", 2048, 1000, {{{}, Blocks(100, 25), {}, {}}}, {}, 999, 1024},
        {"25 in the last zone", 2048, 2048, {{{}, Blocks(1100, 25), {}, {}}}, {}, 1000, 1024},
        {"25 in zone 0, a partial zone after it", 1500, 1500, {{{}, Blocks(100, 25), {}, {}}},
         {"Too many bad blocks in DUT2 (Zone 0: 25 blks)"}, 1000, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(Geo(c.devBlocks, c.imgBlocks));
        ASSERT_FALSE(b.Create(0x36));
        b.LogMark();
        const auto r = b.PowerUp(c.bad);
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.readNotify, 0);
        EXPECT_EQ(ZoneLines(b), c.lines);
        ASSERT_EQ(b.host.Failures().size(), c.lines.size());
        for (const auto& f : b.host.Failures()) {
            EXPECT_EQ(f.op, AlgorithmTypes::READ);
            EXPECT_EQ(f.mask, 2u);
        }
        EXPECT_EQ(b.Translate(c.logical)[1], c.phys);
    }
}

// One whole zone and a partial one: logical blocks from 1001 on fill blocks 1024 to 1499 one for
// one, with no spare blocks there and no zone check over them; a bad block there shifts the
// rest past the device, which raises 0x28 (no text) for the socket's mapping.
TEST(ZonedSkipTest, PartialZoneAfterTheLastWholeOne) {
    SchemeBench b(Geo(1500));
    ASSERT_FALSE(b.Create(0x15));
    b.LogMark();
    const auto r = b.PowerUp({{{}, {}, {1100}, Blocks(1200, 30)}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.readNotify, 0);
    EXPECT_TRUE(ZoneLines(b).empty());
    EXPECT_EQ(b.mgr->NumBlocksProgGet(), 1477u);
    EXPECT_EQ(b.Translate(1001), (Phys{1024, 1024, 1024, 1024}));
    EXPECT_EQ(b.Translate(1076), (Phys{1099, 1099, 1099, 1099}));
    EXPECT_EQ(b.Translate(1077), (Phys{1100, 1100, 1101, 1100}));
    Phys p{};
    auto e = b.TranslateRun(1476, p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_EQ(e->file, "BBMgr_1000_Logical_Block_Skip");
    EXPECT_TRUE(e->text.empty());
}

// Past the device on any socket, switched off or not; and a logical number far beyond the
// device does not wrap round to a block inside it.
TEST_P(ZonedSkipScheme, PastTheDeviceRaises) {
    const uint32_t id = GetParam();
    SchemeBench b(Geo());
    ASSERT_FALSE(b.Create(id));
    ASSERT_FALSE(b.PowerUp({{{}, {}, {}, Blocks(1100, 28)}}).error);
    b.host.SktStatePreset(1, 4);   // socket index 3 off
    const uint32_t last = id == 0x15 ? 2000 : 1999;
    Phys p{};
    ASSERT_FALSE(b.TranslateRun(last - 4, p));
    EXPECT_EQ(p[3], 2047u);
    // The first logical block of zone 4194304, whose first block is 2^32.
    const uint32_t wraps = id == 0x15 ? 4194304001u : 4194304000u;
    for (uint32_t logical : {last - 3, last, 0xFFFFFFFFu, wraps}) {
        SCOPED_TRACE(logical);
        auto e = b.TranslateRun(logical, p);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x28u);
        EXPECT_EQ(e->file, FileOf(id));
        EXPECT_TRUE(e->text.empty());
    }
}

TEST_P(ZonedSkipScheme, FewerBlocksThanAZoneRefused) {
    const uint32_t id = GetParam();
    SchemeBench b(Geo(1023));
    auto e = b.Create(id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, FileOf(id));
    EXPECT_EQ(e->text, "Device does not contain the correct number of blocks for this method");
    b.Destroy();
    EXPECT_EQ(b.PoolHeld(), 0u);
}

TEST(ZonedSkipTest, MarkerOffsetOf1000LogicalBlockSkip) {
    struct Case {
        uint32_t id;
        bool present;
        uint32_t value, pageWords, offset;
        bool error;
    };
    const Case cases[] = {
        {0x15, true, 1, 2048, 53, false}, {0x15, true, 1, 1024, 0, true},
        {0x15, true, 2, 2048, 0, false},  {0x15, true, 0, 1024, 0, false},
        {0x15, false, 0, 2048, 0, false}, {0x36, true, 1, 1024, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " value " + std::to_string(c.value) + " on " +
                     std::to_string(c.pageWords));
        Geometry g = Geo();
        g.pageWords = c.pageWords;
        SchemeBench b(g);
        if (c.present) b.host.ParamSet("Bad Block Marker Offset", c.value);
        auto e = b.Create(c.id);
        if (c.error) {
            ASSERT_TRUE(e);
            EXPECT_EQ(e->code, 0x229u);
            EXPECT_EQ(e->file, "BBMgr_1000_Logical_Block_Skip");
            EXPECT_EQ(e->text, "Invalid setting for \"BB Marker Offset\"");
            EXPECT_EQ(b.mgr, nullptr);
            EXPECT_EQ(b.PoolHeld(), 0u);
            continue;
        }
        ASSERT_FALSE(e);
        EXPECT_EQ(b.markOffset, c.offset);
    }
}

// Image pages go out unchanged to all sockets; no special marks; destroyed, each says so.
TEST_P(ZonedSkipScheme, GangPagesDefaultsAndDestructor) {
    const uint32_t id = GetParam();
    Geometry g = Geo(1024, 8);
    g.pagesPerBlk = 4;
    g.pageWords = 512;
    g.spareWords = 16;
    SchemeBench b(g);
    ASSERT_FALSE(b.Create(id));
    EXPECT_EQ(b.mgr->HasSpecialBBmark(), 0);
    EXPECT_EQ(b.mgr->BB_QueryStyle(), BBMARK_DEFAULT);
    EXPECT_EQ(b.mgr->GetNumBlocksPreProg(), 0u);
    b.ImageMake();
    auto w = b.Window(0, 8);
    bbm_bench::PageData d;
    ASSERT_FALSE(b.PageGet(5, 3, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
    for (auto* p : d.ptrs) EXPECT_EQ(p, b.ImagePage(5, 3));
    b.host.DebugClear();
    b.Destroy();
    const std::string dtor = std::string(FileOf(id)) + ": dtor\nBadBlockMgr: dtor\n";
    EXPECT_NE(b.host.DebugText().find(dtor), std::string::npos) << b.host.DebugText();
    EXPECT_EQ(b.PoolHeld(), 0u);
}

// ---- whole jobs on the simulated programmer (the compiled-in device: one zone) ----

struct Rig : schemes_test::JobRig {
    Rig(uint32_t id, uint32_t imageBlocks) : JobRig(id, imageBlocks) {
        prog.host().ParamSet("BB: max allowed", 40);
    }
};

bool Logged(const sim::JobResult& r, const std::string& line) {
    return std::find(r.event_log.begin(), r.event_log.end(), line) != r.event_log.end();
}

// 23 bad blocks in the zone of socket 2: the zone line and a READ failure at power-up. The host
// going on drops the socket and programs the others, each past its own bad blocks; a host that
// stops ends the power-up with the scheme's failure and programs nothing.
TEST(ZonedSkipJob, ZoneLimitFailsTheSocketAtPowerUp) {
    for (unsigned stopAt : {0u, 1u}) {
        SCOPED_TRACE(stopAt);
        Rig rig(0x15, 4);
        rig.prog.host().StopAtFailure(stopAt);
        rig.Bad(0, {2});
        rig.Bad(2, Blocks(1000, 23));
        rig.Bad(3, {1, 1023});
        const sim::JobResult r = rig.Run();
        EXPECT_TRUE(Logged(r, "Bad blocking scheme = 1000 Logical Block Skip"));
        EXPECT_TRUE(Logged(r, "Too many bad blocks in DUT3 (Zone 0: 23 blks)"));
        const sim::JobStep* up = r.Step("PowerUp");
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->failed_mask, 0x4u);
        EXPECT_EQ(up->fail_addresses[2], std::vector<uint32_t>{0});
        EXPECT_EQ(r.socket_passed[2], false);
        for (uint32_t b = 0; b < 6; ++b) EXPECT_TRUE(rig.Erased(2, b)) << "socket 2 block " << b;
        if (stopAt == 1) {
            ASSERT_TRUE(up->error);
            EXPECT_EQ(up->error->code, 0x229u);
            EXPECT_EQ(up->error->text, "unexpected number or position of bad blocks see eventlog");
            EXPECT_FALSE(r.completed);
            EXPECT_TRUE(rig.Erased(0, 0));
            continue;
        }
        ASSERT_TRUE(r.completed);
        EXPECT_TRUE(r.socket_passed[0] && r.socket_passed[1] && r.socket_passed[3]);
        const uint32_t want[4][4] = {{0, 1, 3, 4}, {0, 1, 2, 3}, {}, {0, 2, 3, 4}};
        for (unsigned s : {0u, 1u, 3u})
            for (uint32_t n = 0; n < 4; ++n) EXPECT_TRUE(rig.Holds(s, want[s][n], n)) << "socket " << s << " image " << n;
        EXPECT_TRUE(rig.Erased(0, 5));
    }
}

// "Bad Block Marker Offset" 1: StdNand reads the mark at spare byte 53. A block marked there
// only is bad and skipped; a block with a 0 at spare byte 0 only is good, erased and programmed.
TEST(ZonedSkipJob, MarkAtByte53) {
    Rig rig(0x15, 4);
    rig.prog.host().ParamSet("Bad Block Marker Offset", 1);
    rig.Bad(1, {3}, {53});
    sim::NandDevice& dev = rig.prog.Device(0);
    for (uint32_t pg : rig.g.mark.pages) {
        auto at = [&](uint32_t block, uint32_t spareByte) {
            std::vector<uint8_t> page(rig.g.PageBytes(), 0xFF);
            page[rig.g.MainBytes() + spareByte] = 0x00;
            ASSERT_TRUE(dev.PagePreload(dev.Row(block, pg), page.data()));
        };
        at(1, 53);
        at(2, 0);
    }
    const sim::JobResult r = rig.Run();
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(r.bad_blocks[0], std::vector<uint32_t>{1});
    EXPECT_EQ(r.bad_blocks[1], std::vector<uint32_t>{3});
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(r.socket_passed[s]) << s;
    EXPECT_TRUE(rig.Holds(0, 0, 0));
    EXPECT_TRUE(rig.Holds(0, 2, 1));
    EXPECT_TRUE(rig.Holds(0, 4, 3));
    EXPECT_TRUE(rig.Holds(1, 4, 3));
    const auto kept = dev.PageGet(dev.Row(1, rig.g.mark.pages.front()));
    EXPECT_EQ(kept[rig.g.MainBytes() + 53], 0x00);
}

// 0x36 has no per-zone limit: 30 bad blocks in socket 1's zone, past what 0x15 allows, still
// leave its image blocks room in the zone, so every socket passes and holds its image on its own
// good blocks from block 0.
TEST(ZonedSkipJob, NoZoneLimitUnder0x36) {
    Rig rig(0x36, 6);
    const std::vector<uint32_t> bad[4] = {{2}, Blocks(1, 30), {}, {1, 1023}};
    for (unsigned s = 0; s < 4; ++s) rig.Bad(s, bad[s]);
    const sim::JobResult r = rig.Run();
    ASSERT_TRUE(r.completed);
    EXPECT_TRUE(Logged(r, "Bad blocking scheme = 1000 Logical Block Skip 2.0"));
    EXPECT_EQ(r.socket_passed, (std::array<bool, 4>{true, true, true, true}));
    for (const auto& step : r.steps) EXPECT_TRUE(step.Passed()) << step.name;
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(r.bad_blocks[s], bad[s]) << "socket " << s;
        for (uint32_t n = 0; n < 6; ++n)
            EXPECT_TRUE(rig.Holds(s, schemes_test::NthGood(0, n, bad[s]), n)) << "socket " << s << " image " << n;
        for (uint32_t b : bad[s]) {
            if (b >= 40) continue;
            for (uint32_t n = 0; n < 6; ++n) EXPECT_FALSE(rig.Holds(s, b, n)) << "socket " << s << " bad block " << b;
        }
    }
}

} // namespace
