// The fixed-table skip schemes (0x3C, 0x17, 0x96, 0x92): the skip mapping from block 0, the
// block counts, the 0x28 past the device on any socket, the three-argument mapping of 0x3C and
// the EMP boot-block checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schemes_fixture.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;

// Each scheme id here runs through the shared loops below, so the four must agree on mapping,
// counts and page output.
constexpr uint32_t kSkipIds[] = {0x3C, 0x17, 0x96, 0x92};

// Gives the file name that a raised error must carry for a scheme. The default branch serves 0x92,
// so an id added to kSkipIds without its own case would be checked against the EMP name.
const char* FileOf(uint32_t id) {
    switch (id) {
    case 0x3C: return "BBMgr_Skip_BBMark";
    case 0x17: return "BBMgr_Thales_Nav_Skip";
    case 0x96: return "BBMgr_Magellan_Nav_Skip";
    default: return "BBMgr_EMP_SDKR2A";
    }
}

Geometry Geo(uint32_t img = 1024) {
    Geometry g;
    g.imgBlocks = img;
    g.pagesPerBlk = 2;
    return g;
}

TEST(FixedSkipTest, SkipMappingAndCounts) {
    for (uint32_t id : kSkipIds) {
        SCOPED_TRACE(id);
        SchemeBench b(Geo());
        b.host.ParamSet("Bad Block Marker Offset", 2);
        ASSERT_FALSE(b.Create(id));
        // 1004 is 20 short of the 1024-block image, while the 500-block image below keeps its full
        // count: the count is capped, not cut by a fixed amount.
        EXPECT_EQ(b.mgr->NumBlocksProgGet(), 1004u);
        EXPECT_EQ(b.mgr->NumBlocksReadGet(), 1004u);
        // One bad-block list per socket. Logical 7 on socket 0 counts the good blocks 0, 1, 2, 5,
        // 6, 7, 8, 10 and lands on 10. Socket 2 has bad blocks only from 1020 up, so logical 1003
        // stays at 1003 there.
        b.PowerUp({{{3, 4, 9}, {}, {1020, 1021, 1022, 1023}, {2}}});
        EXPECT_EQ(b.Translate(0), (Phys{0, 0, 0, 0}));
        EXPECT_EQ(b.Translate(3), (Phys{5, 3, 3, 4}));
        EXPECT_EQ(b.Translate(7), (Phys{10, 7, 7, 8}));
        EXPECT_EQ(b.Translate(1003), (Phys{1006, 1003, 1003, 1004}));
        SchemeBench s(Geo(500));
        s.host.ParamSet("Bad Block Marker Offset", 2);
        ASSERT_FALSE(s.Create(id));
        EXPECT_EQ(s.mgr->NumBlocksProgGet(), 500u);
    }
}

// A mapping past the device raises 0x28 even on a socket that holds no device.
TEST(FixedSkipTest, PastTheDeviceOnAnySocket) {
    for (uint32_t id : kSkipIds) {
        SCOPED_TRACE(id);
        Geometry g = Geo();
        g.devBlocks = g.imgBlocks = 32;
        g.blkBadMax = 4;
        SchemeBench b(g);
        b.host.ParamSet("Bad Block Marker Offset", 2);
        ASSERT_FALSE(b.Create(id));
        b.PowerUp({{{}, {}, {}, {28, 29, 30}}});
        b.host.SktStatePreset(1, 4);   // socket index 3 switched off afterwards
        Phys p{};
        // Socket 3 skips 28, 29 and 30, so logical 28 takes block 31, the last of the 32.
        ASSERT_FALSE(b.TranslateRun(28, p));
        EXPECT_EQ(p[3], 31u);
        // Logical 29 needs block 32 on socket 3 but is simply block 29 on the other three, so only
        // the switched-off socket can cause this error.
        auto e = b.TranslateRun(29, p);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x28u);
        EXPECT_EQ(e->file, FileOf(id));
        EXPECT_TRUE(e->text.empty());
    }
}

TEST(FixedSkipTest, BBMarkMapsFromAStartBlock) {
    SchemeBench b(Geo());
    b.host.ParamSet("Bad Block Marker Offset", 2);
    ASSERT_FALSE(b.Create(0x3C));
    b.PowerUp({{{1, 2, 5}, {}, {}, {}}});
    struct Case {
        uint32_t logical, start, phys;
    };
    // The logical number is absolute, not an offset from the start block, and bad blocks below the
    // start do not shift it. With 1, 2 and 5 bad, logical 3 is block 6 from start 0 but block 3
    // from start 3; logical 5 from start 3 passes only block 5 and gives 6.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 3}, Case{3, 0, 6}, Case{3, 3, 3}, Case{5, 3, 6}}) {
        Phys p{};
        ASSERT_FALSE(b.host.RunOp([&] { b.mgr->BlockNumTranslate_Skip(c.logical, p.data(), c.start); }));
        EXPECT_EQ(p[0], c.phys) << c.logical << " from " << c.start;
    }
}

TEST(FixedSkipTest, EmpBootBlocksFailTheSocket) {
    struct Case {
        const char* what;
        bbm_bench::SocketBlocks bad;
        unsigned stopAt;
        std::vector<std::string> lines;   // EMP lines, in order
        // One bit per socket: socket 2 gives 4, socket 3 gives 8. Two bad boot blocks on one
        // socket give two reports, hence {4, 4}.
        std::vector<uint8_t> masks;       // failure reports with expected 0
        int result;
    };
    const Case cases[] = {
        {"blocks 0 and 1 on socket 2", {{{}, {}, {0, 1}, {}}}, 0,
         {"\tMBBS block of DUT3\tis bad\n", "\tIFBS block of DUT3\tis bad\n"}, {4, 4}, 0},
        {"block 1 on sockets 0 and 3", {{{1}, {}, {}, {1, 7}}}, 0,
         {"\tIFBS block of DUT1\tis bad\n", "\tIFBS block of DUT4\tis bad\n"}, {1, 8}, 0},
        {"the host stops", {{{1}, {}, {}, {}}}, 1, {"\tIFBS block of DUT1\tis bad\n"}, {1}, 1},
        {"other blocks", {{{2, 9}, {}, {}, {}}}, 0, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(Geo());
        ASSERT_FALSE(b.Create(0x92));
        b.host.StopAtFailure(c.stopAt);
        // Marked before power-up so that LogSince covers the lines power-up writes.
        b.LogMark();
        const auto r = b.PowerUp(c.bad);
        // Bad boot blocks arrive as failure reports and log lines, not as a raised error, even
        // when the host stops.
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.readNotify, c.result);
        std::vector<std::string> lines;
        for (const auto& l : b.LogSince())
            if (l.find("block of DUT") != std::string::npos) lines.push_back(l);
        EXPECT_EQ(lines, c.lines);
        std::vector<uint8_t> masks;
        for (const auto& f : b.host.Failures())
            if (f.expected == 0) {
                masks.push_back(f.mask);
                EXPECT_EQ(f.op, AlgorithmTypes::READ);
                EXPECT_EQ(f.address, 0u);
            }
        EXPECT_EQ(masks, c.masks);
    }
}

TEST(FixedSkipTest, PagesGoOutUnchangedForAllSockets) {
    for (uint32_t id : kSkipIds) {
        SCOPED_TRACE(id);
        Geometry g = Geo(8);
        g.pageWords = 512;
        g.spareWords = 16;
        SchemeBench b(g);
        b.host.ParamSet("Bad Block Marker Offset", 2);
        ASSERT_FALSE(b.Create(id));
        b.ImageMake();
        auto w = b.Window(0, 8);
        bbm_bench::PageData d;
        ASSERT_FALSE(b.PageGet(3, 1, w, d));
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
        // Compares addresses, not bytes: every socket must get the image page itself, not a copy.
        for (auto* p : d.ptrs) EXPECT_EQ(p, b.ImagePage(3, 1));
    }
}

} // namespace
