// The skip schemes that leave pages or blocks out (0x62, 0x8A, 0xB0, 0xBA, 0x8B, 0xC0, 0xB5,
// 0xD1): their registration, the skip placement they share with 0x01, the pages each hands out
// without data (as page pointers, and as device bytes after Program and Verify through StdNand
// on the simulated programmer), the blank-page rule of 0x8B, the block selection of 0xD1, and
// their debug lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "algorithm/stdnand_prog_fixture.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeRegister.h"
#include "bbm/schemes/BBMgr_Skip_MLC.h"
#include "platform/debug.h"
#include "schemes_fixture.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;

struct Scheme {
    uint32_t id;
    const char* name;
    const char* file;
    const char* dtor;   // the debug lines of DeleteObj
};
const Scheme kSchemes[] = {
    {0x62, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC", "BBMgr_Skip_MLC: dtor\nBadBlockMgr: dtor\n"},
    {0x8A, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2", "BBMgr_Skip_MLC2: dtor\nBadBlockMgr: dtor\n"},
    {0xB0, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4", "BBMgr_Skip_MLC4: dtor\nBadBlockMgr: dtor\n"},
    {0xBA, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5", "BBMgr_Skip_MLC5: dtor\nBadBlockMgr: dtor\n"},
    {0x8B, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3", "BBMgr_Skip_MLC3: dtor\nBadBlockMgr: dtor\n"},
    {0xC0, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC",
     "BBMgr_Skip_Monahans_ECC: dtor\nBadBlockMgr: dtor\n"},
    {0xB5, "Skip with Atmel BBM Largepage", "BBMgr_Skip_AtmelBBM", "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    {0xD1, "Block 0 Only", "BBMgr_Block0OnlyType",
     "BBMgr_Block0OnlyType: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
};
// The first six: the schemes whose own class carries the skip operations, with the module name
// of their errors.
constexpr size_t kOwnSkipCount = 6;

Geometry Geo(uint32_t pages = 2, uint32_t img = 1024) {
    Geometry g;
    g.imgBlocks = img;
    g.pagesPerBlk = pages;
    return g;
}

std::string SchemeCaseName(const Scheme& sc) {
    char name[8];
    std::snprintf(name, sizeof name, "id%02X", unsigned(sc.id));
    return name;
}
void PrintTo(const Scheme& sc, std::ostream* os) { *os << sc.name; }

// One case per scheme of the family; SkipPagesOwnSkip for those that carry their own skip.
class SkipPagesScheme : public ::testing::TestWithParam<Scheme> {};
class SkipPagesOwnSkip : public ::testing::TestWithParam<Scheme> {};

// ---- registration, construction, destruction ----

TEST_P(SkipPagesScheme, RegisteredUnderItsIdNameAndFile) {
    const Scheme& sc = GetParam();
    BadBlockMgr::BBQueryFunc q = nullptr;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        void* id = nullptr;
        if (BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &id) && BBSchemeIdFromSlot(id) == sc.id) {
            EXPECT_EQ(q, nullptr) << "registered twice";
            q = BadBlockMgr::BBQ_Ptrs[i];
        }
    }
    ASSERT_NE(q, nullptr);
    void* name = nullptr;
    void* file = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_SCHEME_NAME, &name));
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
    EXPECT_STREQ(static_cast<const char*>(name), sc.name);
    EXPECT_STREQ(static_cast<const char*>(file), sc.file);
}

TEST_P(SkipPagesScheme, ConstructLogsTheNameAndDestructorItsLines) {
    const Scheme& sc = GetParam();
    SchemeBench b(Geo());
    platform::DebugClear();
    ASSERT_FALSE(b.Create(sc.id));
    EXPECT_EQ(b.host.EventLog().at(0), std::string("Bad blocking scheme = ") + sc.name);
    EXPECT_EQ(b.PoolHeld(), 1u);
    const std::string built = platform::DebugText();
    const bool block0 = sc.id == 0xD1;
    EXPECT_EQ(built.find("BBMgr_Block0OnlyType: construct\n") == 0, block0) << built;
    EXPECT_EQ(built.find("*******StdNand was built at ") != std::string::npos, block0) << built;
    // Only 0xB5 and 0xD1 are a BBMgr_Skip; the others carry their own copy.
    EXPECT_EQ(dynamic_cast<BBMgr_Skip*>(b.mgr) != nullptr, sc.id == 0xB5 || sc.id == 0xD1);
    platform::DebugClear();
    b.Destroy();
    EXPECT_EQ(platform::DebugText(), sc.dtor);
    EXPECT_EQ(b.PoolHeld(), 0u);
    EXPECT_TRUE(b.host.LeakCheck().empty());
}

// 0x8B holds its blank page from the host's allocator; without it the scheme is refused.
TEST(SkipPagesTest, Mlc3WithoutItsBlankPageBufferIsRefused) {
    SchemeBench b(Geo());
    b.host.FailAllocFrom(1);
    auto e = b.Construct(0x8B);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "BBMgr_Skip_MLC3");
    EXPECT_EQ(e->text, "No enough memory for the blank page buffer");
    EXPECT_EQ(b.PoolHeld(), 0u);
    EXPECT_TRUE(b.host.LeakCheck().empty());
}

// ---- placement ----

// Every scheme of the family places each socket's blocks exactly where 0x01 does.
TEST_P(SkipPagesScheme, PlacementIsThatOfSkipBadBlocks) {
    const Scheme& sc = GetParam();
    const bbm_bench::SocketBlocks lists[] = {
        {{{}, {}, {}, {}}},
        {{{3, 4, 9}, {1}, {1020, 1021, 1022, 1023}, {2, 500, 501}}},
        {{{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}, {}, {1000}, {63}}},
    };
    for (const auto& bad : lists) {
        SchemeBench ref(Geo());
        ASSERT_FALSE(ref.Create(0x01));
        ref.PowerUp(bad);
        SCOPED_TRACE("bad-block list " + std::to_string(&bad - lists));
        SchemeBench b(Geo());
        ASSERT_FALSE(b.Create(sc.id));
        ASSERT_FALSE(b.PowerUp(bad).error);
        const uint32_t n = ref.mgr->NumBlocksProgGet();
        for (uint32_t l = 0; l < n; ++l) {
            Phys got{};
            ASSERT_FALSE(b.TranslateRun(l, got)) << l;
            ASSERT_EQ(got, ref.Translate(l)) << "logical " << l;
        }
    }
}

TEST_P(SkipPagesScheme, BlockCounts) {
    const Scheme& sc = GetParam();
    struct Case {
        uint32_t img;
        uint32_t skipCount;     // the family but 0xD1: the bad-block reserve is kept
        uint32_t block0Count;   // 0xD1: limited by the device alone
    };
    for (const Case& c : {Case{1024, 1004, 1024}, Case{500, 500, 500}, Case{1100, 1004, 1024}}) {
        SCOPED_TRACE("image " + std::to_string(c.img));
        SchemeBench b(Geo(2, c.img));
        ASSERT_FALSE(b.Create(sc.id));
        const uint32_t want = sc.id == 0xD1 ? c.block0Count : c.skipCount;
        EXPECT_EQ(b.mgr->NumBlocksProgGet(), want);
        EXPECT_EQ(b.mgr->NumBlocksReadGet(), want);
    }
}

// A mapping past the device raises 0x28, in the scheme's own module, even for a socket that is
// switched off.
TEST_P(SkipPagesOwnSkip, PastTheDeviceRaisesOnAnySocket) {
    const Scheme* sc = &GetParam();
    Geometry g = Geo();
    g.devBlocks = g.imgBlocks = 32;
    g.blkBadMax = 4;
    SchemeBench b(g);
    ASSERT_FALSE(b.Create(sc->id));
    b.PowerUp({{{}, {}, {}, {28, 29, 30}}});
    schemes_test::SkipPastTheDeviceCheck(b, sc->file);
}

// The three-argument slot of the page-leaving classes counts good blocks from the start block.
TEST(SkipPagesTest, ThreeArgumentTranslationFromAStartBlock) {
    struct Case {
        uint32_t logical, start, phys;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 3}, {3, 0, 6}, {3, 3, 3}, {5, 3, 6}, {4, 1, 7}};
    for (uint32_t id : {0x62u, 0x8Au, 0xB0u, 0xBAu, 0x8Bu}) {
        SCOPED_TRACE(id);
        SchemeBench b(Geo());
        ASSERT_FALSE(b.Create(id));
        b.PowerUp({{{1, 2, 5}, {}, {}, {}}});
        for (const Case& c : cases) {
            Phys p{};
            ASSERT_FALSE(b.host.RunOp([&] {
                switch (id) {
                case 0x62: static_cast<BBMgr_Skip_MLC*>(b.mgr)->BlockNumTranslate(c.logical, p.data(), c.start); break;
                case 0x8A: static_cast<BBMgr_Skip_MLC2*>(b.mgr)->BlockNumTranslate(c.logical, p.data(), c.start); break;
                case 0xB0: static_cast<BBMgr_Skip_MLC4*>(b.mgr)->BlockNumTranslate(c.logical, p.data(), c.start); break;
                case 0xBA: static_cast<BBMgr_Skip_MLC5*>(b.mgr)->BlockNumTranslate(c.logical, p.data(), c.start); break;
                default: static_cast<BBMgr_Skip_MLC3*>(b.mgr)->BlockNumTranslate(c.logical, p.data(), c.start); break;
                }
            }));
            EXPECT_EQ(p[0], c.phys) << c.logical << " from " << c.start;
            EXPECT_EQ(p[1], c.logical);
        }
    }
}

// ---- page data ----

// Pages of logical block 0 that each scheme hands out without data, on 128-page blocks.
TEST(SkipPagesTest, PagesLeftOutOfLogicalBlockZero) {
    struct Case {
        uint32_t id;
        std::vector<uint32_t> leftOut;
    };
    const std::vector<uint32_t> mlc2 = {4, 5, 6, 7, 8, 9, 126, 127};
    const Case cases[] = {{0x62, {2, 3, 4, 5, 126, 127}}, {0x8A, mlc2}, {0xB0, mlc2}, {0xBA, mlc2},
                          {0xC0, {}}, {0xB5, {}}, {0xD1, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Geometry g = Geo(128, 3);
        g.pageWords = 512;
        g.spareWords = 16;
        SchemeBench b(g);
        ASSERT_FALSE(b.Create(c.id));
        b.PowerUp({{{1}, {}, {}, {}}});   // logical block 0 stays in block 0, logical 1 moves
        b.ImageMake();
        auto w = b.Window(0, 3);
        for (uint32_t block = 0; block < 3; ++block) {
            for (uint32_t page = 0; page < 128; ++page) {
                SCOPED_TRACE("block " + std::to_string(block) + " page " + std::to_string(page));
                bbm_bench::PageData d;
                d.mode = BadBlockMgr::DATA_MODE_SET;
                ASSERT_FALSE(b.PageGet(block, page, w, d));
                EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
                const bool out = block == 0 && std::count(c.leftOut.begin(), c.leftOut.end(), page);
                for (uint8_t* p : d.ptrs) EXPECT_EQ(p, out ? nullptr : b.ImagePage(block, page));
                // Reading is never restricted.
                uint8_t* dst = nullptr;
                ASSERT_FALSE(b.PageGetRead(block, page, w, dst));
                EXPECT_EQ(dst, b.ImagePage(block, page));
            }
        }
    }
}

// A page outside the image or the window is refused by the base before any rule looks at it.
TEST(SkipPagesTest, PagesOutsideTheWindowAreRefused) {
    for (uint32_t id : {0x62u, 0x8Bu}) {
        SCOPED_TRACE(id);
        Geometry g = Geo(8, 4);
        g.pageWords = 512;
        g.spareWords = 16;
        SchemeBench b(g);
        ASSERT_FALSE(b.Create(id));
        b.image.assign(size_t(4) * 8 * b.PageBytes(), 0xFF);
        b.host.CurOpSet(3);
        auto w = b.Window(1, 1);
        bbm_bench::PageData d;
        for (auto [block, page] : {std::pair{0u, 2u}, std::pair{2u, 0u}, std::pair{1u, 8u}, std::pair{4u, 0u}}) {
            auto e = b.PageGet(block, page, w, d);
            ASSERT_TRUE(e) << block << "/" << page;
            EXPECT_EQ(e->code, 0x28u);
        }
    }
}

// 0x8B: only while the host programs, and only a page whose every byte (main and spare, both
// bytes of each 16-bit word) is 0xFF, gets no data; each such page is named on the debug channel.
TEST(SkipPagesTest, Mlc3LeavesOutBlankPagesWhileProgramming) {
    struct Case {
        const char* what;
        uint8_t width;
        uint32_t curop;
        int changedByte;   // -1: the page is all 0xFF; else this byte of it is 0xFE
        bool leftOut;
    };
    const Case cases[] = {
        {"blank, program", 8, 3, -1, true},
        {"blank, verify", 8, 5, -1, false},
        {"blank, program and verify", 8, 10, -1, false},
        {"blank, read", 8, 6, -1, false},
        {"last spare byte differs", 8, 3, 527, false},
        {"first main byte differs", 8, 3, 0, false},
        {"x16 blank", 16, 3, -1, true},
        {"x16 high byte of the last word", 16, 3, 1024 + 30, false},
        {"x16 low byte of the first word", 16, 3, 1, false},
        {"x16 low byte of the last word", 16, 3, 1024 + 31, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Geo(4, 4);
        g.width = c.width;
        g.pageWords = 512;
        g.spareWords = 16;
        SchemeBench b(g);
        ASSERT_FALSE(b.Create(0x8B));
        b.ImageMake();
        uint8_t* page = b.ImagePage(2, 3);
        std::fill_n(page, b.PageBytes(), uint8_t(0xFF));
        if (c.changedByte >= 0) page[c.changedByte] = 0xFE;
        b.host.CurOpSet(c.curop);
        auto w = b.Window(0, 4);
        platform::DebugClear();
        bbm_bench::PageData d;
        ASSERT_FALSE(b.PageGet(2, 3, w, d));
        for (uint8_t* p : d.ptrs) EXPECT_EQ(p, c.leftOut ? nullptr : page);
        EXPECT_EQ(platform::DebugText(), c.leftOut ? "Page Skip on Blk = 2, Page = 3\n" : "");
        // The page beside it holds data and goes out whatever the operation.
        ASSERT_FALSE(b.PageGet(2, 2, w, d));
        EXPECT_EQ(d.ptrs[0], b.ImagePage(2, 2));
        uint8_t* dst = nullptr;
        ASSERT_FALSE(b.PageGetRead(2, 3, w, dst));
        EXPECT_EQ(dst, page);
    }
}

// ---- 0xD1 block selection ----

TEST(SkipPagesTest, Block0OnlySelectsBlockZeroAndLeavesTheLastBlock) {
    schemes_test::RecordingHost h;
    SchemeBench b(Geo());
    schemes_test::BenchHostUse(b, h);
    h.ParamSet("Bad block handling type", 0xD1);
    h.BlockFlagPreset(1, 1023, false);
    h.BlockFlagPreset(1, 500, true);
    platform::DebugClear();
    ASSERT_FALSE(b.Create(0xD1));
    std::vector<schemes_test::FlagEvent> want = {{1, 0, 1, false}};
    for (uint32_t blk = 1; blk <= 1022; ++blk) want.push_back({1, blk, 0, false});
    want.push_back({0, 0, 0, true});
    EXPECT_EQ(h.events, want);
    const auto sel = schemes_test::Selection(h, 1024);
    EXPECT_EQ(sel[0], 1);
    EXPECT_EQ(std::count(sel.begin(), sel.end(), 1), 1);
    EXPECT_EQ(sel[1023], 0);   // as the host had it
    // The build line comes after the construct line and before the base's own lines.
    const std::string debug = platform::DebugText();
    const std::string head = "BBMgr_Block0OnlyType: construct\n*******StdNand was built at ";
    EXPECT_EQ(debug.substr(0, head.size()), head);
    EXPECT_NE(debug.find("*******************\nBadBlockMgr: _BB_DEBUG defined"), std::string::npos) << debug;
}

// Devices of one or two blocks: nothing but block 0 is touched, and the loop ends.
TEST(SkipPagesTest, Block0OnlyOnATinyDevice) {
    for (uint32_t blocks : {1u, 2u, 3u}) {
        SCOPED_TRACE(blocks);
        schemes_test::RecordingHost h;
        Geometry g = Geo(2, blocks);
        g.devBlocks = blocks;
        g.blkBadMax = 0;
        SchemeBench b(g);
        schemes_test::BenchHostUse(b, h);
        h.ParamSet("Bad block handling type", 0xD1);
        ASSERT_FALSE(b.Create(0xD1));
        std::vector<schemes_test::FlagEvent> want = {{1, 0, 1, false}};
        if (blocks == 3) want.push_back({1, 1, 0, false});
        want.push_back({0, 0, 0, true});
        EXPECT_EQ(h.events, want);
    }
}

// Block 0 bad fails the socket in the base power-up checks, for every scheme of the family.
TEST_P(SkipPagesScheme, BadBlockZeroFailsTheSocket) {
    const Scheme& sc = GetParam();
    SchemeBench b(Geo());
    ASSERT_FALSE(b.Create(sc.id));
    b.LogMark();
    const auto r = b.PowerUp({{{0, 4}, {}, {}, {}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.readNotify, 0);
    const auto log = b.LogSince();
    EXPECT_NE(std::find(log.begin(), log.end(), "Block 0 is bad on Skt4"), log.end());
    ASSERT_EQ(b.host.Failures().size(), 1u);
    EXPECT_EQ(b.host.Failures()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(b.host.Failures()[0].mask, 1u);
    EXPECT_EQ(b.Translate(0)[0], 1u);
}

INSTANTIATE_TEST_SUITE_P(SkipPages, SkipPagesScheme, ::testing::ValuesIn(kSchemes),
                         [](const ::testing::TestParamInfo<Scheme>& i) { return SchemeCaseName(i.param); });
INSTANTIATE_TEST_SUITE_P(SkipPages, SkipPagesOwnSkip, ::testing::ValuesIn(kSchemes, kSchemes + kOwnSkipCount),
                         [](const ::testing::TestParamInfo<Scheme>& i) { return SchemeCaseName(i.param); });

// ---- on the simulated programmer ----

class SkipPagesDevices : public stdnand_test::ProgBench {
protected:
    // Every page of the socket's block equals the image block's, but the pages of `erased`,
    // which must never have been programmed.
    void BlockCheck(unsigned s, uint32_t phys, const std::vector<uint8_t>& image, uint32_t logical,
                    const std::vector<uint32_t>& erased) {
        for (uint32_t p = 0; p < geometry.pages_per_block; ++p) {
            SCOPED_TRACE("socket " + std::to_string(s) + " block " + std::to_string(phys) + " page " +
                         std::to_string(p));
            const uint32_t row = devices[s]->Row(phys, p);
            if (std::count(erased.begin(), erased.end(), p)) {
                EXPECT_TRUE(devices[s]->PageErased(row));
                EXPECT_EQ(devices[s]->ProgramCount(row), 0u);
                continue;
            }
            const std::vector<uint8_t> got = DevicePage(s, phys, p);
            const size_t at = size_t(logical) * BlockBytes() + size_t(p) * PageBytes();
            ASSERT_EQ(got.size(), PageBytes());
            EXPECT_TRUE(std::equal(got.begin(), got.end(), image.begin() + long(at)));
            EXPECT_EQ(devices[s]->ProgramCount(row), 1u);
        }
    }
    int OpWith(Op op, std::vector<uint8_t>& image, uint32_t curop) {
        host.CurOpSet(curop);
        return OpRun(op, image, 0, uint32_t(image.size() / BlockBytes()));
    }
};

struct EngineCase {
    const char* name;
    const sim::FpgaBuild* build;
};
const EngineCase kEngines[] = {{"std", &sim::kFpgaStandard}, {"sm", &sim::kFpgaAccelRev6}};

// 0x62 and 0x8A on a 64-page device: the left-out pages of logical block 0 stay erased on
// every socket, wherever the socket's skip puts that block (block 0 bad on socket 0 moves it to
// block 1 there); the same pages of logical block 1 are written; Verify passes.
TEST_F(SkipPagesDevices, PagesLeftOutStayErasedAndVerify) {
    struct Case {
        uint32_t id;
        std::vector<uint32_t> erased;   // pages of logical block 0 (pages 126, 127 do not exist)
    };
    const Case cases[] = {{0x62, {2, 3, 4, 5}}, {0x8A, {4, 5, 6, 7, 8, 9}}, {0xB0, {4, 5, 6, 7, 8, 9}},
                          {0xBA, {4, 5, 6, 7, 8, 9}}};
    for (const EngineCase& ec : kEngines) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(ec.name) + " scheme " + std::to_string(c.id));
            std::vector<sim::NandFaults> f(4);
            f[0].bad_blocks = {0};
            f[2].bad_blocks = {1};
            ASSERT_EQ(stdnand_test::ErrorText(Prepare(*ec.build, c.id, f, false)), "none");
            auto image = ImageMake(3, c.id);
            ASSERT_EQ(OpWith(Op::kProgram, image, 3), 0) << stdnand_test::ErrorText(lastError);
            const std::vector<std::vector<uint32_t>> where = {{1, 2, 3}, {0, 1, 2}, {0, 2, 3}, {0, 1, 2}};
            for (unsigned s = 0; s < 4; ++s) {
                BlockCheck(s, where[s][0], image, 0, c.erased);
                BlockCheck(s, where[s][1], image, 1, {});
                BlockCheck(s, where[s][2], image, 2, {});
            }
            EXPECT_EQ(OpWith(Op::kVerify, image, 5), 0) << stdnand_test::ErrorText(lastError);
            EXPECT_EQ(FailuresText(), "");
            Reset();
        }
    }
}

// 0x8B: a blank image page (main and spare) is not programmed but is verified; a page that
// differs in one spare byte is programmed. On the x16 device every byte of every word counts.
TEST_F(SkipPagesDevices, Mlc3BlankPagesAreNotProgrammedButVerified) {
    struct Case {
        const char* name;
        const sim::FpgaBuild* build;
        bool x16;
    };
    const Case cases[] = {{"std x8", &sim::kFpgaStandard, false}, {"sm x8", &sim::kFpgaAccelRev6, false},
                          {"std x16", &sim::kFpgaStandard, true}, {"sm x16", &sim::kFpgaAccelRev6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sim::NandFaults> f(4);
        f[1].bad_blocks = {1};
        ASSERT_EQ(stdnand_test::ErrorText(Prepare(*c.build, 0x8B, f, c.x16)), "none");
        auto image = ImageMake(3, 21);
        auto pageAt = [&](uint32_t blk, uint32_t pg) { return image.begin() + long(blk * BlockBytes() + pg * PageBytes()); };
        std::fill_n(pageAt(0, 2), PageBytes(), uint8_t(0xFF));     // blank
        std::fill_n(pageAt(1, 7), PageBytes(), uint8_t(0xFF));     // blank
        std::fill_n(pageAt(1, 8), PageBytes(), uint8_t(0xFF));
        *(pageAt(1, 8) + PageBytes() - 3) = 0x7F;                  // one spare byte differs
        ASSERT_EQ(OpWith(Op::kProgram, image, 3), 0) << stdnand_test::ErrorText(lastError);
        const std::vector<std::vector<uint32_t>> where = {{0, 1, 2}, {0, 2, 3}, {0, 1, 2}, {0, 1, 2}};
        for (unsigned s = 0; s < 4; ++s) {
            BlockCheck(s, where[s][0], image, 0, {2});
            BlockCheck(s, where[s][1], image, 1, {7});
            BlockCheck(s, where[s][2], image, 2, {});
        }
        const std::string debug = platform::DebugText();
        EXPECT_NE(debug.find("Page Skip on Blk = 0, Page = 2\n"), std::string::npos);
        EXPECT_NE(debug.find("Page Skip on Blk = 1, Page = 7\n"), std::string::npos);
        EXPECT_EQ(debug.find("Page Skip on Blk = 1, Page = 8\n"), std::string::npos);
        EXPECT_EQ(OpWith(Op::kVerify, image, 10), 0) << stdnand_test::ErrorText(lastError);
        EXPECT_EQ(FailuresText(), "");
        // Verify reads the skipped page: a device that holds something there fails at it (the
        // host goes on after the report, so the operation itself completes).
        std::vector<uint8_t> junk(PageBytes(), 0x00);
        ASSERT_TRUE(devices[3]->PagePreload(devices[3]->Row(0, 2), junk.data()));
        EXPECT_EQ(OpWith(Op::kVerify, image, 5), 0);
        EXPECT_EQ(FailuresText(), "5 0x8 0x2; ");
        Reset();
    }
}

// 0xD1: only block 0 is selected, so a program of several blocks writes block 0 alone.
TEST_F(SkipPagesDevices, Block0OnlyProgramsBlockZeroAlone) {
    for (const EngineCase& ec : kEngines) {
        SCOPED_TRACE(ec.name);
        std::vector<sim::NandFaults> f(4);
        f[2].bad_blocks = {1};
        ASSERT_EQ(stdnand_test::ErrorText(Prepare(*ec.build, 0xD1, f, false)), "none");
        EXPECT_EQ(alg->BBMgrGet()->NumBlocksProgGet(), 1024u);
        auto image = ImageMake(3, 5);
        ASSERT_EQ(OpWith(Op::kProgram, image, 3), 0) << stdnand_test::ErrorText(lastError);
        for (unsigned s = 0; s < 4; ++s) {
            BlockCheck(s, 0, image, 0, {});
            // Nothing programmed past block 0; the bad block keeps only its factory mark.
            for (uint32_t b = 1; b < 4; ++b)
                for (uint32_t p = 0; p < geometry.pages_per_block; ++p) {
                    const uint32_t row = devices[s]->Row(b, p);
                    EXPECT_EQ(devices[s]->ProgramCount(row), 0u) << s << "/" << b << "/" << p;
                    const bool markedBad = s == 2 && b == 1;
                    EXPECT_TRUE(markedBad || devices[s]->PageErased(row)) << s << "/" << b << "/" << p;
                }
        }
        EXPECT_EQ(FailuresText(), "");
        Reset();
    }
}

// 0xC0 and 0xB5 program as 0x01 does: each socket's image past its own bad blocks, whole pages.
TEST_F(SkipPagesDevices, PlainSkipsProgramAsSkipBadBlocks) {
    for (uint32_t id : {0xC0u, 0xB5u}) {
        SCOPED_TRACE(id);
        std::vector<sim::NandFaults> f(4);
        f[1].bad_blocks = {3};
        f[2].bad_blocks = {1, 2};
        f[3].bad_blocks = {2};
        ASSERT_EQ(stdnand_test::ErrorText(Prepare(sim::kFpgaAccelRev6, id, f, false)), "none");
        auto image = ImageMake(4, 11);
        ASSERT_EQ(OpWith(Op::kProgram, image, 3), 0) << stdnand_test::ErrorText(lastError);
        const std::vector<std::vector<uint32_t>> where = {{0, 1, 2, 3}, {0, 1, 2, 4}, {0, 3, 4, 5}, {0, 1, 3, 4}};
        for (unsigned s = 0; s < 4; ++s)
            for (uint32_t b = 0; b < 4; ++b) EXPECT_TRUE(BlockHolds(s, where[s][b], image, b)) << s << "/" << b;
        EXPECT_EQ(OpWith(Op::kVerify, image, 5), 0);
        EXPECT_EQ(FailuresText(), "");
        Reset();
    }
}

} // namespace
