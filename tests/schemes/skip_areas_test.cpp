// The skip schemes with an area rule: 0x5E and 0x58 fail a socket whose bad block lies in the
// required-good area (and leave it out of the list), 0x6B cuts the image to its private area.
// Bench cases check the lists, failure reports, debug and error texts; programmer cases check
// what the devices hold after a job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "schemes_fixture.h"
#include "sim/programmer.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;

constexpr uint32_t kRGB = 0x5E, kInventec = 0x58, kPRA = 0x6B;
constexpr uint32_t kAllIds[] = {kRGB, kInventec, kPRA};

const char* FileOf(uint32_t id) {
    switch (id) {
    case kRGB: return "BBMgr_Skip_RGB";
    case kInventec: return "BBMgr_Skip_Inventec";
    default: return "BBMgr_Skip_PRA";
    }
}

Geometry Geo(uint32_t img = 1024) {
    Geometry g;
    g.imgBlocks = img;
    g.pagesPerBlk = 2;
    return g;
}

// The mandatory parameters of each scheme, so that Initialize gets through.
void ParamsSet(sim::Host& h, uint32_t id, uint32_t start = 100, uint32_t number = 5, uint32_t pra = 33) {
    if (id == kRGB) {
        h.ParamSet("Required good block area: Start block", start);
        h.ParamSet("Required good block area: Number of blocks", number);
    }
    if (id == kPRA) h.ParamSet("Blocks of Private Area", pra);
}

std::vector<uint32_t> Listed(const BadBlockMgr* m, unsigned s) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < m->m_bb_listed[s]; ++i) v.push_back(m->m_bb_list_p[s][i].ulBlock);
    return v;
}

bool DebugHas(const std::string& text) { return platform::DebugText().find(text) != std::string::npos; }

// One case per scheme, named by its ID; SkipAreasReqGood for the two with a required-good area.
class SkipAreasScheme : public ::testing::TestWithParam<uint32_t> {};
class SkipAreasReqGood : public ::testing::TestWithParam<uint32_t> {};
std::string IdName(const ::testing::TestParamInfo<uint32_t>& i) {
    char name[8];
    std::snprintf(name, sizeof name, "id%02X", unsigned(i.param));
    return name;
}
INSTANTIATE_TEST_SUITE_P(SkipAreas, SkipAreasScheme, ::testing::ValuesIn(kAllIds), IdName);
INSTANTIATE_TEST_SUITE_P(SkipAreas, SkipAreasReqGood, ::testing::Values(kRGB, kInventec), IdName);

// ---------------------------------------------------------------------------------------------
// Required-good area

TEST(SkipAreasTest, InventecBadBlockInItsAreaFailsTheSocketUnlisted) {
    SchemeBench b(Geo());
    ASSERT_FALSE(b.Create(kInventec));
    platform::DebugClear();
    b.LogMark();
    const auto r = b.PowerUp({{{}, {9, 10}, {}, {}}});
    ASSERT_FALSE(r.error);
    EXPECT_FALSE(r.reportFailed);
    EXPECT_EQ(r.readNotify, 0);
    EXPECT_TRUE(DebugHas("BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#9 found within the "
                         "block#0~#9 is not allowed\n"));
    ASSERT_EQ(b.host.Failures().size(), 1u);   // the base's area check does not report it again
    const auto& f = b.host.Failures()[0];
    EXPECT_EQ(f.op, AlgorithmTypes::READ);
    EXPECT_EQ(f.mask, 0x02);
    EXPECT_EQ(f.address, 9u * 4096 + 2048);
    EXPECT_EQ(f.expected, 0);
    EXPECT_EQ(Listed(b.mgr, 1), (std::vector<uint32_t>{10}));
    EXPECT_EQ(b.mgr->m_bb_found[1], 2u);
    const auto log = b.LogSince();
    EXPECT_NE(std::find(log.begin(), log.end(), "Skt3 bad blocks= < 2> found(only  1 listed) 10,"), log.end());
    // Block 9 is not skipped over; block 10 is.
    EXPECT_EQ(b.Translate(9), (Phys{9, 9, 9, 9}));
    EXPECT_EQ(b.Translate(10), (Phys{10, 11, 10, 10}));
}

TEST(SkipAreasTest, AreaBoundsDecideListingOrFailure) {
    struct Case {
        uint32_t id, start, number, block;
        bool inArea;
    };
    const Case cases[] = {
        {kRGB, 100, 0, 100, false},    // an empty area holds nothing
        {kRGB, 100, 5, 99, false},
        {kRGB, 100, 5, 100, true},
        {kRGB, 100, 5, 104, true},
        {kRGB, 100, 5, 105, false},    // start + number lies outside
        {kRGB, 1023, 1, 1023, true},   // an area that ends with the device
        {kInventec, 0, 0, 0, true},    // its area is fixed whatever the parameters
        {kInventec, 0, 0, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " area " + std::to_string(c.start) + "+" + std::to_string(c.number) +
                     " block " + std::to_string(c.block));
        SchemeBench b(Geo());
        ParamsSet(b.host, c.id, c.start, c.number);
        ASSERT_FALSE(b.Create(c.id));
        const auto r = b.PowerUp({{{}, {}, {c.block}, {}}});
        ASSERT_FALSE(r.error);
        EXPECT_EQ(b.mgr->m_bb_found[2], 1u);
        if (c.inArea) {
            EXPECT_TRUE(Listed(b.mgr, 2).empty());
            ASSERT_EQ(b.host.Failures().size(), 1u);
            EXPECT_EQ(b.host.Failures()[0].mask, 0x04);
            EXPECT_EQ(b.host.Failures()[0].address, (c.block << 12) + 2048);
        } else {
            EXPECT_EQ(Listed(b.mgr, 2), (std::vector<uint32_t>{c.block}));
            // Only the base's own check of block 0 may fail the socket; nothing else does.
            EXPECT_TRUE(b.host.Failures().empty());
        }
    }
}

// Each socket with the block in the area is reported on its own; a stop answer to any report
// makes the call answer 1 (StdNand then ends the power-up).
TEST(SkipAreasTest, EverySocketReportedAndAStopAnswered) {
    for (unsigned stopAt : {0u, 1u, 2u}) {
        SCOPED_TRACE("stop at " + std::to_string(stopAt));
        SchemeBench b(Geo());
        ParamsSet(b.host, kRGB, 2, 4);
        ASSERT_FALSE(b.Create(kRGB));
        b.host.StopAtFailure(stopAt);
        int result = -1;
        ASSERT_FALSE(b.host.RunOp([&] {
            b.mgr->NewDevicesNotify();
            result = b.mgr->ReportBadBlock(0x0D, 3);   // sockets 0, 2 and 3
        }));
        EXPECT_EQ(result, stopAt == 0 ? 0 : 1);
        std::vector<uint8_t> masks;
        for (const auto& f : b.host.Failures()) masks.push_back(f.mask);
        EXPECT_EQ(masks, (std::vector<uint8_t>{0x01, 0x04, 0x08}));
        EXPECT_TRUE(DebugHas("BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#3 found within the "
                             "block#2~#5 is not allowed\n"));
    }
}

TEST_P(SkipAreasReqGood, ReportBeforeInitializeRaises) {
    const uint32_t id = GetParam();
    SchemeBench b(Geo());
    ASSERT_FALSE(b.Construct(id));
    auto e = b.host.RunOp([&] { b.mgr->ReportBadBlock(1, 3); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x20u);
    EXPECT_EQ(e->text, "not intialized");
    EXPECT_EQ(e->file, FileOf(id));
}

// ---------------------------------------------------------------------------------------------
// Initialize

TEST(SkipAreasTest, InitializeRefusesWhatItCannotHandle) {
    struct Case {
        const char* what;
        uint32_t id;
        uint32_t spareWords;
        uint8_t width;
        std::vector<std::pair<const char*, uint32_t>> params;   // on top of none at all
        const char* file;
        const char* text;
    };
    const char* kStart = "Required good block area: Start block";
    const char* kNumber = "Required good block area: Number of blocks";
    const char* kPra = "Blocks of Private Area";
    const char* kSmall = "Only Large page devices supportted by this BBM now";
    const Case cases[] = {
        {"RGB small page", kRGB, 16, 8, {{kStart, 1}, {kNumber, 1}}, "BBMgr_Skip_RGB", kSmall},
        {"Inventec small page", kInventec, 16, 8, {}, "BBMgr_Skip_Inventec", kSmall},
        {"PRA small page", kPRA, 16, 8, {{kPra, 33}}, "BBMgr_Skip_PRA", kSmall},
        {"RGB without start", kRGB, 64, 8, {{kNumber, 1}}, "BBMgr_Skip_RGB",
         "Missed Special Feature 'Required good block area: Start block'"},
        {"RGB without number", kRGB, 64, 8, {{kStart, 1}}, "BBMgr_Skip_RGB",
         "Missed Special Feature 'Required good block area: Number of blocks'"},
        {"PRA without its area", kPRA, 64, 8, {}, "BBMgr_Skip_PRA", "Missed Special Feature 'Blocks of Private Area'"},
        {"PRA over 1024 - 20", kPRA, 64, 8, {{kPra, 1005}}, "BBMgr_Skip_PRA",
         "the value of 'Blocks of Private Area' is over range!"},
        {"RGB 32-bit bus", kRGB, 64, 32, {{kStart, 1}, {kNumber, 1}}, "BBMgr_Skip_RGB",
         "device data width specified niether 16 nor 8!?"},
        {"Inventec 32-bit bus", kInventec, 64, 32, {}, "BBMgr_Skip_Inventec",
         "device data width specified niether 16 nor 8!?"},
        // The base refuses an area past the device, an end that would wrap past 2^32 included.
        {"RGB area past the device", kRGB, 64, 8, {{kStart, 1000}, {kNumber, 25}}, "BadBlockMgr",
         "NeededGoodBlock area exceeds device size."},
        {"RGB area wrapping 2^32", kRGB, 64, 8, {{kStart, 0xFFFFFFFFu}, {kNumber, 2}}, "BadBlockMgr",
         "NeededGoodBlock area exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Geo();
        g.spareWords = c.spareWords;
        g.width = c.width;
        SchemeBench b(g);
        for (const auto& [name, value] : c.params) b.host.ParamSet(name, value);
        auto e = b.Create(c.id);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->file, c.file);
        EXPECT_EQ(e->text, c.text);
    }
}

TEST(SkipAreasTest, InitializeAcceptsTheLimitsAndLogsItsValues) {
    struct Case {
        uint32_t id;
        uint8_t width;
        uint32_t pra;
        std::vector<std::string> debug;
    };
    const Case cases[] = {
        {kRGB, 8, 0, {"BBMgr_PalmMP::Initialize ()\n", "RequiredGood Block start=#100, Number of Required good block=#5\n"}},
        {kRGB, 16, 0, {"BBMgr_PalmMP::Initialize ()\n"}},
        {kInventec, 8, 0, {"BBMgr_PalmMP::Initialize ()\n"}},
        {kPRA, 8, 1004, {"BBMgr_Skip_PRA::Initialize ()\n", "Blocks of Private Area=#1004\n"}},
        {kPRA, 8, 0, {"Blocks of Private Area=#0\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " width " + std::to_string(c.width));
        Geometry g = Geo();
        g.width = c.width;
        SchemeBench b(g);
        ParamsSet(b.host, c.id, 100, 5, c.pra);
        platform::DebugClear();
        ASSERT_FALSE(b.Create(c.id));
        for (const auto& line : c.debug) EXPECT_TRUE(DebugHas(line)) << line;
        EXPECT_EQ(b.mgr->HasSpecialBBmark(), 0);
    }
}

TEST(SkipAreasTest, DestructorLinesThenTheBase) {
    const char* lines[] = {"BBMgr_Skip_RGB: dtor\nBadBlockMgr: dtor\n", "BBMgr_Skip_Inventec: dtor\nBadBlockMgr: dtor\n",
                           "BBMgr_Skip_PRA: dtor\nBadBlockMgr: dtor\n"};
    for (unsigned i = 0; i < 3; ++i) {
        SchemeBench b(Geo());
        ParamsSet(b.host, kAllIds[i]);
        ASSERT_FALSE(b.Create(kAllIds[i]));
        platform::DebugClear();
        b.Destroy();
        EXPECT_EQ(platform::DebugText(), lines[i]);
        EXPECT_EQ(b.PoolHeld(), 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// Counts, mapping, pages

TEST(SkipAreasTest, BlockCounts) {
    struct Case {
        uint32_t id, img, pra, count;
    };
    const Case cases[] = {
        {kRGB, 1024, 0, 1004},     {kRGB, 500, 0, 500},     {kInventec, 1024, 0, 1004},
        {kInventec, 500, 0, 500},  {kPRA, 1024, 33, 33},    {kPRA, 10, 33, 10},
        {kPRA, 1024, 1004, 1004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " image " + std::to_string(c.img));
        SchemeBench b(Geo(c.img));
        ParamsSet(b.host, c.id, 100, 5, c.pra);
        ASSERT_FALSE(b.Create(c.id));
        EXPECT_EQ(b.mgr->NumBlocksProgGet(), c.count);
        EXPECT_EQ(b.mgr->NumBlocksReadGet(), c.count);
    }
}

TEST_P(SkipAreasScheme, SkipMappingAndPastTheDeviceOnAnySocket) {
    const uint32_t id = GetParam();
    Geometry g = Geo();
    g.devBlocks = g.imgBlocks = 32;
    g.blkBadMax = 4;
    SchemeBench b(g);
    ParamsSet(b.host, id, 10, 2, 28);
    ASSERT_FALSE(b.Create(id));
    b.PowerUp({{{12, 15}, {}, {}, {28, 29, 30}}});
    EXPECT_EQ(b.Translate(12), (Phys{13, 12, 12, 12}));
    EXPECT_EQ(b.Translate(13), (Phys{14, 13, 13, 13}));
    EXPECT_EQ(b.Translate(14), (Phys{16, 14, 14, 14}));
    schemes_test::SkipPastTheDeviceCheck(b, FileOf(id));
}

TEST_P(SkipAreasScheme, PagesGoOutUnchangedForAllSockets) {
    const uint32_t id = GetParam();
    Geometry g = Geo(8);
    g.pageWords = 512;
    SchemeBench b(g);
    ParamsSet(b.host, id, 1, 1, 8);
    ASSERT_FALSE(b.Create(id));
    b.ImageMake();
    auto w = b.Window(0, 8);
    bbm_bench::PageData d;
    ASSERT_FALSE(b.PageGet(3, 1, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
    for (auto* p : d.ptrs) EXPECT_EQ(p, b.ImagePage(3, 1));
}

// ---------------------------------------------------------------------------------------------
// Jobs on the simulated programmer (the compiled-in device: 1024 blocks, 20 bad at most)

struct Rig : schemes_test::JobRig {
    const uint32_t pages = g.pages_per_block, mainBytes = g.MainBytes();

    Rig(uint32_t id, uint32_t imageBlocks, const std::array<std::vector<uint32_t>, 4>& bad) : JobRig(id, imageBlocks) {
        for (unsigned s = 0; s < 4; ++s) Bad(s, bad[s]);
    }
};

// Private area 33, image of 40 blocks: logical 0..32 go to the good blocks from block 0, the
// rest of the image is never written.
TEST(SkipAreasJob, PrivateAreaTakesItsBlocksOfTheImageOnly) {
    Rig rig(kPRA, 40, {{{2, 5}, {}, {0x20}, {40}}});
    rig.prog.host().ParamSet("Blocks of Private Area", 33);
    const sim::JobResult r = rig.Run();
    ASSERT_TRUE(r.completed);
    const std::vector<uint32_t> bad[4] = {{2, 5}, {}, {0x20}, {40}};
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.socket_passed[s]);
        uint32_t logical = 0;
        for (uint32_t phys = 0; phys < 48; ++phys) {
            if (std::count(bad[s].begin(), bad[s].end(), phys)) continue;
            if (logical < 33)
                EXPECT_TRUE(rig.Holds(s, phys, logical++)) << "block " << phys;
            else
                EXPECT_TRUE(rig.Erased(s, phys)) << "block " << phys;
        }
    }
}

// 0x58: socket 1's bad block 9 lies in blocks 0 to 9, so it fails at power-up and is dropped;
// the others skip their bad blocks, and StdNand writes the 0x58 mark pattern into every page of
// each bad block (byte 5 of each spare quarter 0x00) on the sockets where it is bad.
TEST(SkipAreasJob, InventecFailsTheSocketAndMarksTheBadBlocks) {
    Rig rig(kInventec, 16, {{{12}, {9}, {}, {10, 11}}});
    const sim::JobResult r = rig.Run();
    const sim::JobStep* up = r.Step("PowerUp");
    ASSERT_NE(up, nullptr);
    EXPECT_FALSE(up->error);
    EXPECT_EQ(up->failed_mask, 0x02);
    EXPECT_EQ(up->fail_addresses[1], (std::vector<uint32_t>{9u * 4096 + 2048}));
    EXPECT_EQ(r.socket_passed, (std::array<bool, 4>{true, false, true, true}));
    EXPECT_TRUE(rig.prog.Device(1).ProgrammedRows().empty());   // never written once dropped
    for (uint32_t pg = 0; pg < rig.pages; ++pg) {
        SCOPED_TRACE("page " + std::to_string(pg));
        for (auto [s, blk] : {std::pair{0u, 12u}, {3u, 10u}, {3u, 11u}}) {
            const auto page = rig.prog.Device(s).PageGet(rig.prog.Device(s).Row(blk, pg));
            for (uint32_t k = 0; k < rig.mainBytes; ++k) ASSERT_EQ(page[k], 0xFF) << k;
            for (uint32_t q : {5u, 21u, 37u, 53u}) EXPECT_EQ(page[rig.mainBytes + q], 0x00) << s << ":" << blk;
        }
    }
    EXPECT_TRUE(rig.prog.Device(0).MarkPresent(12));
    EXPECT_TRUE(rig.Holds(0, 13, 12));
    EXPECT_TRUE(rig.Holds(3, 12, 10));
    EXPECT_TRUE(rig.Holds(2, 9, 9));
}

// 0x5E: socket 2's bad block 3 lies in the operator's area (blocks 0 to 3), so it fails at
// power-up with the area's failure address and is never written; the others skip their own bad
// blocks from block 0. A host that stops at that failure ends the power-up with the report's
// error and nothing is programmed anywhere.
TEST(SkipAreasJob, RequiredGoodAreaFailsTheSocketWithABadBlockInIt) {
    for (unsigned stopAt : {0u, 1u}) {
        SCOPED_TRACE(stopAt);
        const std::array<std::vector<uint32_t>, 4> bad = {{{4}, {5, 9}, {3, 6}, {10}}};
        Rig rig(kRGB, 8, bad);
        rig.prog.host().ParamSet("Required good block area: Start block", 0);
        rig.prog.host().ParamSet("Required good block area: Number of blocks", 4);
        rig.prog.host().StopAtFailure(stopAt);
        platform::DebugClear();
        const sim::JobResult r = rig.Run();
        EXPECT_NE(std::find(r.event_log.begin(), r.event_log.end(), "Bad blocking scheme = Skip with Required Good Blocks"),
                  r.event_log.end());
        EXPECT_TRUE(DebugHas("BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#3 found within the block#0~#3 is not allowed\n"));
        const sim::JobStep* up = r.Step("PowerUp");
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->failed_mask, 0x04);
        EXPECT_EQ(up->fail_addresses[2], (std::vector<uint32_t>{3u * 4096 + 2048}));
        EXPECT_FALSE(r.socket_passed[2]);
        EXPECT_TRUE(rig.prog.Device(2).ProgrammedRows().empty());
        if (stopAt == 1) {
            ASSERT_TRUE(up->error);
            EXPECT_EQ(up->error->code, 0x229u);
            EXPECT_EQ(up->error->text, "Unknown error calling ReportBadBlock");
            EXPECT_FALSE(r.completed);
            for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(rig.prog.Device(s).ProgrammedRows().empty()) << s;
            continue;
        }
        ASSERT_TRUE(r.completed);
        EXPECT_EQ(r.socket_passed, (std::array<bool, 4>{true, true, false, true}));
        for (unsigned s : {0u, 1u, 3u})
            for (uint32_t n = 0; n < 8; ++n)
                EXPECT_TRUE(rig.Holds(s, schemes_test::NthGood(0, n, bad[s]), n)) << "socket " << s << " image " << n;
    }
}

} // namespace
