// The boot-area and first-block list schemes on the scheme bench: PAN's boot-area replacement
// (0x7F, 0xA9), the File System map in block 0 (0x0B), the HCC EFFS information page (0xA6), the
// Mode4/Mode5 list pages (0x35, 0x48) and the PalmOne table page (0x27). Maps and pages are
// checked against the rules in sim/scheme_model_boot.h (CRCs bit by bit there, and here against
// vectors from the crcmod catalogue), counts and refusals against the texts the schemes give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/scheme_bench.h"
#include "ecc/crc.h"
#include "schemes_fixture.h"
#include "sim/scheme_models.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::PageData;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;
using Params = std::vector<std::pair<std::string, uint32_t>>;

constexpr uint32_t kPan = 0x7F, kPanCfg = 0xA9, kFs = 0x0B, kHcc = 0xA6, kMode4 = 0x35, kMode5 = 0x48,
                   kPalm = 0x27;

Geometry Geo(uint32_t bad = 20, uint8_t width = 8) {
    Geometry g;
    g.blkBadMax = bad;
    g.width = width;
    if (width == 16) {
        g.pageWords = 1024;
        g.spareWords = 32;
    }
    return g;
}

struct Rig {
    SchemeBench b;
    explicit Rig(const Geometry& g = Geo()) : b(g) {}
    // The image, made when a test first hands out pages (a whole device's image is large).
    void Ensure() {
        if (b.image.empty()) b.ImageMake();
    }
    std::optional<sim::HostError> Make(uint32_t id, const Params& p = {}) {
        for (const auto& [n, v] : p) b.host.ParamSet(n, v);
        return b.Create(id);
    }
    void Up(const SocketBlocks& bad) {
        const auto up = b.PowerUp(bad);
        ASSERT_FALSE(up.error) << up.error->what();
        ASSERT_EQ(up.readNotify, 0);
    }
    PageData Page(uint32_t block, uint32_t page) {
        Ensure();
        auto w = b.Window(0, b.params.ulImgBlocks);
        PageData d;
        auto e = b.PageGet(block, page, w, d);
        EXPECT_FALSE(e) << e->what();
        return d;
    }
    std::vector<uint8_t> Bytes(const PageData& d, unsigned s) {
        const uint8_t* p = d.mode == BadBlockMgr::DATA_MODE_SET ? d.ptrs[s] : d.ptrs[0];
        return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + b.PageBytes());
    }
    std::vector<uint8_t> Image(uint32_t block, uint32_t page) {
        Ensure();
        return std::vector<uint8_t>(b.ImagePage(block, page), b.ImagePage(block, page) + b.PageBytes());
    }
    std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
        return std::vector<uint8_t>(v.begin() + long(from), v.begin() + long(from + n));
    }
    size_t Fails(uint8_t mask) const {
        const auto& f = b.host.Failures();
        return size_t(std::count_if(f.begin(), f.end(), [&](const sim::FailureReport& r) { return r.mask == mask; }));
    }
    bool Logged(const std::string& line) const {
        const auto& log = b.host.EventLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

void RefusalCheck(const std::optional<sim::HostError>& e, uint32_t code, const std::string& file,
                  const std::string& text) {
    ASSERT_TRUE(e) << "not refused";
    EXPECT_EQ(e->code, code);
    EXPECT_EQ(e->file, file);
    EXPECT_EQ(e->text, text);
}

// ---- PAN: boot storage area and replacements ----

struct PanCase {
    const char* name;
    std::vector<uint32_t> bad;
    std::vector<std::pair<uint32_t, uint32_t>> moved;   // as the description states them
};

class PanMap : public ::testing::TestWithParam<std::tuple<uint32_t, PanCase>> {};

TEST_P(PanMap, BadDataBlocksTakeTheHighestGoodReserveBlocks) {
    const auto& [id, c] = GetParam();
    Rig r;
    ASSERT_FALSE(r.Make(id));
    r.Up({{c.bad, {}, {3}, {}}});
    const auto map = sim::ModelPanMap(512, 32, c.bad);
    ASSERT_TRUE(map);
    for (const auto& [from, to] : c.moved) EXPECT_EQ((*map)[from], to) << from;
    for (uint32_t j = 0; j < r.b.mgr->NumBlocksProgGet(); ++j) {
        const auto p = r.b.Translate(j);
        ASSERT_EQ(p[0], (*map)[j]) << j;
        ASSERT_EQ(p[1], j);
        ASSERT_EQ(p[2], j == 3 ? 511u : j);
    }
    EXPECT_TRUE(r.b.host.Failures().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, PanMap,
    ::testing::Combine(::testing::Values(kPan, kPanCfg),
                       ::testing::Values(PanCase{"Five", {5}, {{5, 511}}},
                                         PanCase{"FiveSixAndTop", {5, 6, 510}, {{5, 511}, {6, 509}}},
                                         PanCase{"TwoInReserve", {5, 6, 509, 510}, {{5, 511}, {6, 508}}},
                                         PanCase{"AboveTheArea", {5, 600, 1023}, {{5, 511}}},
                                         PanCase{"None", {}, {}})),
    [](const auto& i) { return std::string(std::get<0>(i.param) == kPan ? "NoMap_" : "Config_") + std::get<1>(i.param).name; });

TEST(PanScheme, AreaCountsAndSelectionByGeometry) {
    struct Case {
        uint32_t words, pages, N, R;
    };
    for (const Case& c : {Case{2048, 64, 512, 32}, Case{512, 32, 1024, 32}, Case{4096, 64, 256, 16}}) {
        SCOPED_TRACE(c.words);
        Geometry g = Geo();
        g.pageWords = c.words;
        g.pagesPerBlk = c.pages;
        g.devBlocks = g.imgBlocks = 2048;
        schemes_test::RecordingHost h;
        SchemeBench b(g);
        schemes_test::BenchHostUse(b, h);
        h.ParamSet("Bad block handling type", kPan);
        ASSERT_FALSE(b.Create(kPan));
        EXPECT_EQ(b.mgr->NumBlocksProgGet(), c.N - c.R);
        EXPECT_EQ(b.mgr->NumBlocksReadGet(), c.N - c.R);
        // Program selection off from the reserve to the device's end, then one notice.
        ASSERT_EQ(h.events.size(), 2048 - (c.N - c.R) + 1);
        for (uint32_t b0 = c.N - c.R; b0 < 2048; ++b0)
            EXPECT_EQ(h.events[b0 - (c.N - c.R)], (schemes_test::FlagEvent{1, b0, 0, false}));
        EXPECT_TRUE(h.events.back().notify);
        LM_Phapi::LMRegisterAPI(&b.host);
    }
    Geometry small = Geo();
    small.imgBlocks = 100;
    SchemeBench b(small);
    ASSERT_FALSE(b.Create(kPanCfg));
    EXPECT_EQ(b.mgr->NumBlocksProgGet(), 100u);
}

TEST(PanScheme, GeometryOutsideTheTableIsRefusedAndGivesItsPoolBlockBack) {
    for (uint32_t id : {kPan, kPanCfg}) {
        Geometry g = Geo();
        g.pageWords = 512;
        g.pagesPerBlk = 64;
        SchemeBench b(g);
        const auto e = b.Construct(id);
        RefusalCheck(e, 0x28, id == kPan ? "BBMgr_PAN_No_Map" : "BBMgr_PAN_No_Map_Config",
                     "Device with these parameters is not found in table");
        EXPECT_EQ(b.PoolHeld(), 0u);
    }
    // A boot area larger than the device, and an allowance beyond the area, are refused.
    Geometry g = Geo();
    g.devBlocks = g.imgBlocks = 256;
    SchemeBench b(g);
    RefusalCheck(b.Create(kPan), 0x229, "BBMgr_PAN_No_Map", "The boot storage area of 512 blocks exceeds the 256-block device");
    Rig r;
    RefusalCheck(r.Make(kPanCfg, {{"# of Allowable Bad Blocks in Boot Area", 513}}), 0x229, "BBMgr_PAN_No_Map_Config",
                 "# of Allowable Bad Blocks in Boot Area 513 exceeds the 512 blocks of the boot storage area");
}

std::vector<uint32_t> Range(uint32_t from, uint32_t n) {
    std::vector<uint32_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = from + i;
    return v;
}

TEST(PanScheme, TooManyBadBlocksFailTheSocketAlone) {
    // 33 bad blocks on socket 1, all in the data part: the count fails it, its reserve runs out
    // for the 33rd; socket 0 is served.
    Rig r(Geo(40));
    ASSERT_FALSE(r.Make(kPan));
    const auto bad = Range(10, 33);
    const auto up = r.b.PowerUp({{{5}, bad, {}, {}}});
    ASSERT_FALSE(up.error) << up.error->what();
    EXPECT_EQ(up.readNotify, 0);
    EXPECT_TRUE(r.Logged("Too many bad blocks in SKT3 (33 bad blks)"));
    EXPECT_EQ(r.Fails(2), 1u);
    EXPECT_EQ(r.Fails(1), 0u);
    EXPECT_EQ(r.b.Translate(5)[0], 511u);
    EXPECT_EQ(r.b.Translate(10)[1], 10u);   // failed: one to one
    // 32 data bad blocks and one in the reserve: the count passes, the reserve does not.
    const auto bad2 = [] {
        auto v = Range(10, 32);
        v.push_back(500);
        return v;
    }();
    Rig q(Geo(40));
    ASSERT_FALSE(q.Make(kPan));
    const auto up2 = q.b.PowerUp({{{}, {}, bad2, {}}});
    ASSERT_FALSE(up2.error) << up2.error->what();
    EXPECT_TRUE(q.Logged("Too many bad blocks in SKT2 (33 bad blks)"));
    EXPECT_EQ(q.Fails(4), 1u);
    // 31 data bad blocks and one in the reserve fit exactly.
    Rig f(Geo(40));
    ASSERT_FALSE(f.Make(kPan));
    auto fit = Range(10, 31);
    fit.push_back(480);
    f.Up({{fit, {}, {}, {}}});
    EXPECT_TRUE(f.b.host.Failures().empty());
    EXPECT_EQ(f.b.Translate(40)[0], 481u);
}

TEST(PanScheme, ConfigCountsOnlyBootAreaBlocksAgainstItsAllowance) {
    Rig r(Geo(40));
    ASSERT_FALSE(r.Make(kPanCfg));
    r.Up({{Range(600, 10), {}, {}, {}}});
    EXPECT_TRUE(r.b.host.Failures().empty());
    // Allowance 40: 33 bad data blocks pass the count, the 33rd finds no reserve block and
    // fails its socket alone.
    Rig q(Geo(40));
    ASSERT_FALSE(q.Make(kPanCfg, {{"# of Allowable Bad Blocks in Boot Area", 40}}));
    const auto up = q.b.PowerUp({{{}, {}, {}, Range(10, 33)}});
    ASSERT_FALSE(up.error) << up.error->what();
    EXPECT_TRUE(q.Logged("Too many bad blocks in Device, SKT1"));
    EXPECT_EQ(q.Fails(8), 1u);
    // Default allowance R = 32: 33 below the area's top fail with the boot-area line.
    Rig d(Geo(40));
    ASSERT_FALSE(d.Make(kPanCfg));
    const auto up2 = d.b.PowerUp({{Range(100, 33), {}, {}, {}}});
    ASSERT_FALSE(up2.error);
    EXPECT_TRUE(d.Logged("Too many bad blocks in Boot Storage Area of SKT4 (33 bad blks)"));
}

// ---- File System: reserve, replacements and the map page ----

TEST(FsScheme, InitializeLinesCountsAndMapBytes) {
    Rig r;
    ASSERT_FALSE(r.Make(kFs));
    EXPECT_TRUE(r.Logged("No image page get.\n"));
    EXPECT_TRUE(r.Logged("m_usRBAStartNo=1004, m_usRBABlkAmount=20"));
    EXPECT_TRUE(r.Logged("m_usUBAStartNo=0"));
    EXPECT_EQ(r.b.mgr->NumBlocksProgGet(), 1004u);
    EXPECT_EQ(r.b.mgr->NumBlocksReadGet(), 1004u);
    r.Up({{{7, 9}, {7, 1004, 1005}, {}, {1023}}});
    const auto d = r.Page(0, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
    const auto p0 = r.Bytes(d, 0);
    EXPECT_EQ(r.Slice(p0, 8, 8), (std::vector<uint8_t>{0x07, 0x00, 0xEC, 0x03, 0x09, 0x00, 0xED, 0x03}));
    EXPECT_EQ(p0, sim::ModelFsMapPage(r.Image(0, 0), sim::ModelFsPairs(1004, {7, 9}), false));
    EXPECT_EQ(r.Bytes(d, 2), sim::ModelFsMapPage(r.Image(0, 0), {}, false));
    EXPECT_EQ(r.Slice(r.Bytes(d, 2), 0, 8), r.Slice(r.Image(0, 0), 0, 8));
    // 7, 1004, 1005 -> 1006, 1007, 1008.
    const auto pairs = sim::ModelFsPairs(1004, {7, 1004, 1005});
    EXPECT_EQ(pairs, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 1006}, {1004, 1007}, {1005, 1008}}));
    EXPECT_EQ(r.Bytes(d, 1), sim::ModelFsMapPage(r.Image(0, 0), pairs, false));
    EXPECT_EQ(r.b.Translate(7), (bbm_bench::Phys{1004, 1006, 7, 7}));
    EXPECT_EQ(r.b.Translate(9), (bbm_bench::Phys{1005, 9, 9, 9}));
    // Every other page is the image's, for all sockets; reading takes the image page too.
    EXPECT_EQ(r.Page(0, 1).mode, BadBlockMgr::DATA_MODE_GANG);
    r.Ensure();
    auto w = r.b.Window(0, 1024);
    uint8_t* read = nullptr;
    ASSERT_FALSE(r.b.PageGetRead(0, 0, w, read));
    EXPECT_EQ(read, r.b.ImagePage(0, 0));
}

TEST(FsScheme, SixteenBitEntriesHighByteFirstWhenTheImageOrderFlagIsZero) {
    for (int flag : {0, 1}) {
        Rig r(Geo(20, 16));
        r.b.host.InfoFlagSet(8, flag);
        ASSERT_FALSE(r.Make(kFs));
        r.Up({{{7}, {}, {}, {}}});
        const auto p = r.Bytes(r.Page(0, 0), 0);
        EXPECT_EQ(r.Slice(p, 8, 4), flag == 0 ? (std::vector<uint8_t>{0x00, 0x07, 0x03, 0xEC})
                                              : (std::vector<uint8_t>{0x07, 0x00, 0xEC, 0x03}));
        EXPECT_EQ(p, sim::ModelFsMapPage(r.Image(0, 0), {{7, 1004}}, flag == 0));
    }
}

TEST(FsScheme, BlockZeroBadFailsTheSocketTwice) {
    Rig r;
    ASSERT_FALSE(r.Make(kFs));
    const auto up = r.b.PowerUp({{{}, {0, 5}, {}, {}}});
    ASSERT_FALSE(up.error);
    EXPECT_TRUE(r.Logged("Block 0 for map table is bad on DUT2."));
    EXPECT_EQ(r.Fails(2), 2u);
    EXPECT_EQ(r.b.host.Failures().back().expected, 0);
}

TEST(FsScheme, RefusesReservesAndBudgetsItsPageCannotHold) {
    {
        Geometry g = Geo(1024);
        Rig r(g);
        RefusalCheck(r.Make(kFs), 0x229, "BBMgr_FS", "UBA start block is in RBA area.");
    }
    {
        Geometry g = Geo(20);
        g.pageWords = 64;
        g.spareWords = 8;
        g.pagesPerBlk = 4;
        Rig r(g);
        RefusalCheck(r.Make(kFs), 0x229, "BBMgr_FS", "BB: max allowed 20 exceeds the 16 bad blocks the list page of 72 bytes can hold");
    }
    {
        Geometry g = Geo();
        g.imgBlocks = 1025;
        Rig r(g);
        RefusalCheck(r.Make(kFs), 0x229, "BBMgr_FS", "Image blks exceed device blks");
    }
}

// ---- Mode4 / Mode5 ----

TEST(ModeSchemes, ListPagesCountsAndEveryPageOfTheListBlock) {
    for (uint32_t id : {kMode4, kMode5}) {
        SCOPED_TRACE(id);
        const bool m5 = id == kMode5;
        Rig r;
        ASSERT_FALSE(r.Make(id));
        EXPECT_EQ(r.b.mgr->NumBlocksProgGet(), 1005u);
        EXPECT_EQ(r.b.mgr->NumBlocksReadGet(), 1004u);
        r.Up({{{5, 300}, {}, {}, {}}});
        for (uint32_t page : {0u, 17u, 63u}) {
            const auto d = r.Page(1004, page);
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
            EXPECT_EQ(r.Bytes(d, 0), sim::ModelModeListPage(m5, {5, 300}, r.b.PageBytes()));
            EXPECT_EQ(r.Bytes(d, 1), sim::ModelModeListPage(m5, {}, r.b.PageBytes()));
        }
        const auto p = r.Bytes(r.Page(1004, 0), 0);
        EXPECT_EQ(r.Slice(p, 16, m5 ? 8 : 7), m5 ? (std::vector<uint8_t>{3, 0, 0, 0, 5, 0, 0x2C, 1})
                                                 : (std::vector<uint8_t>{3, 0, 0, 5, 0, 0x2C, 1}));
        const auto none = r.Bytes(r.Page(1004, 0), 2);
        EXPECT_EQ(none[16], 1);
        EXPECT_TRUE(std::all_of(none.begin() + (m5 ? 20 : 19), none.end(), [](uint8_t v) { return v == 0xFF; }));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data())), m5 ? "NAND002GMODE5" : "NAND128MMODE4");
        // The list block on the first good block, image block k one good block higher.
        EXPECT_EQ(r.b.Translate(1004), (bbm_bench::Phys{0, 0, 0, 0}));
        EXPECT_EQ(r.b.Translate(0), (bbm_bench::Phys{1, 1, 1, 1}));
        EXPECT_EQ(r.b.Translate(4)[0], 6u);
        EXPECT_EQ(r.b.Translate(298)[0], 301u);
        EXPECT_EQ(r.Page(3, 0).mode, BadBlockMgr::DATA_MODE_GANG);
    }
}

TEST(ModeSchemes, ProgramCountsWithAShortImage) {
    Geometry g = Geo();
    g.imgBlocks = 100;
    for (uint32_t id : {kMode4, kMode5}) {
        schemes_test::RecordingHost h;
        SchemeBench b(g);
        schemes_test::BenchHostUse(b, h);
        h.ParamSet("Bad block handling type", id);
        ASSERT_FALSE(b.Create(id));
        EXPECT_EQ(b.mgr->NumBlocksProgGet(), id == kMode4 ? 101u : 100u);
        EXPECT_EQ(b.mgr->NumBlocksReadGet(), 100u);
        // The list block (the last one programmed) is selected however short the image, so that
        // the list is written: Mode5's block 99, Mode4's block 100.
        const uint32_t list = id == kMode4 ? 100 : 99;
        const std::vector<schemes_test::FlagEvent> want = {{1, list, 1, false}, {0, list, 1, false}, {0, 0, 0, true}};
        EXPECT_EQ(h.events, want);
        EXPECT_EQ(b.mgr->m_tables_end, list + 1);
        LM_Phapi::LMRegisterAPI(&b.host);
    }
}

TEST(ModeSchemes, DeviceBlocksOffsetMovesTheImageAndLeavesTheListOut) {
    for (uint32_t id : {kMode4, kMode5}) {
        SCOPED_TRACE(id);
        schemes_test::RecordingHost h;
        SchemeBench b(Geo());
        schemes_test::BenchHostUse(b, h);
        h.ParamSet("device blocks offset", 3);
        h.ParamSet("Bad block handling type", id);
        ASSERT_FALSE(b.Create(id));
        EXPECT_EQ(b.mgr->NumBlocksProgGet(), 1001u);
        EXPECT_EQ(b.mgr->NumBlocksReadGet(), 1001u);
        if (id == kMode5) {
            EXPECT_EQ(h.events.size(), 3u);
        }
        b.ImageMake();
        const auto up = b.PowerUp({{{2}, {}, {}, {}}});
        ASSERT_FALSE(up.error);
        EXPECT_EQ(b.Translate(0)[0], 5u);
        EXPECT_EQ(b.Translate(0)[1], 4u);
        auto w = b.Window(0, 1024);
        PageData d;
        ASSERT_FALSE(b.PageGet(1000, 0, w, d));
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
        LM_Phapi::LMRegisterAPI(&b.host);
    }
}

TEST(ModeSchemes, SixteenBitListPageIsTheSameBytesOverTheLongerPage) {
    Rig r(Geo(20, 16));
    ASSERT_FALSE(r.Make(kMode4));
    r.Up({{{5, 300}, {}, {}, {}}});
    EXPECT_EQ(r.Bytes(r.Page(1004, 0), 0), sim::ModelModeListPage(false, {5, 300}, 2 * (1024 + 32)));
}

TEST(ModeSchemes, RefusesCountsPagesAndOffsetsThatDoNotFit) {
    struct Case {
        uint32_t id;
        uint32_t bad;
        uint32_t pageWords, spareWords;
        uint32_t offset;
        const char* text;   // null: accepted
    };
    const Case cases[] = {
        {kMode4, 254, 2048, 64, 0, nullptr},
        {kMode4, 255, 2048, 64, 0, "BB: max allowed 255 exceeds the 254 bad blocks the list page of 2112 bytes can hold"},
        {kMode5, 255, 2048, 64, 0, nullptr},
        {kMode5, 27, 64, 8, 0, "BB: max allowed 27 exceeds the 26 bad blocks the list page of 72 bytes can hold"},
        {kMode4, 27, 64, 8, 0, "BB: max allowed 27 exceeds the 26 bad blocks the list page of 72 bytes can hold"},
        {kMode4, 20, 2048, 64, 1004, "device blocks offset 1004 leaves no block of the 1024-block device for the image (20 kept for bad blocks)"},
        {kMode5, 20, 2048, 64, 0xFFFFFFF0u, "device blocks offset 4294967280 leaves no block of the 1024-block device for the image (20 kept for bad blocks)"},
        {kMode5, 20, 2048, 64, 1003, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.bad) + " " + std::to_string(c.offset));
        Geometry g = Geo(c.bad);
        g.pageWords = c.pageWords;
        g.spareWords = c.spareWords;
        Rig r(g);
        const auto e = r.Make(c.id, {{"device blocks offset", c.offset}});
        if (c.text == nullptr) {
            EXPECT_FALSE(e) << e->what();
            continue;
        }
        RefusalCheck(e, 0x229, c.id == kMode4 ? "BBMgr_MODE4" : "BBMgr_MODE5", c.text);
    }
}

TEST(ModeSchemes, ASocketWhoseGoodBlocksRunOutFailsAlone) {
    // Socket 2 has the whole budget bad: the last image block's good index lies past the device.
    Rig r;
    ASSERT_FALSE(r.Make(kMode4));
    r.Up({{{}, {}, Range(100, 20), {}}});
    bbm_bench::Phys p{};
    ASSERT_FALSE(r.b.TranslateRun(1002, p));
    EXPECT_EQ(p[2], 1023u);
    EXPECT_TRUE(r.b.host.Failures().empty());
    ASSERT_FALSE(r.b.TranslateRun(1003, p));
    EXPECT_EQ(p[0], 1004u);
    EXPECT_EQ(p[2], 1003u);
    EXPECT_TRUE(r.Logged("Not enough good blocks for logical block 1003 on DUT2 \n"));
    ASSERT_EQ(r.Fails(4), 1u);
    EXPECT_EQ(r.b.host.Failures()[0].address, 1003u << 12);
    EXPECT_EQ(r.b.host.SktState(2), 4);
    ASSERT_FALSE(r.b.TranslateRun(1003, p));
    EXPECT_EQ(r.Fails(4), 1u);
}

// ---- HCC EFFS information page ----

TEST(HccScheme, InformationPageWithItsCrcAndSpareCode) {
    Rig r;
    ASSERT_FALSE(r.Make(kHcc));
    r.Up({{{}, {5, 300}, {}, {}}});
    const auto d = r.Page(0, 63);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
    const auto none = r.Bytes(d, 0), two = r.Bytes(d, 1);
    EXPECT_EQ(none, sim::ModelHccInfoPage({}, r.b.PageBytes()));
    EXPECT_EQ(two, sim::ModelHccInfoPage({5, 300}, r.b.PageBytes()));
    // CRC vectors from the crcmod catalogue (poly 0x11021 reflected, initial 1, no xor-out).
    EXPECT_EQ(r.Slice(none, 0, 10), (std::vector<uint8_t>{0x42, 0x23, 0x1A, 0xBB, 0x7C, 0x8C, 0x68, 0x81, 0, 0}));
    EXPECT_EQ(r.Slice(two, 4, 10), (std::vector<uint8_t>{0xE4, 0xF6, 0xDF, 0x55, 0x02, 0x00, 0x05, 0x00, 0x2C, 0x01}));
    EXPECT_EQ(sim::ModelCrcHcc(two.data() + 8, 2040), ecc::Crc32Hcc(two.data() + 8, 2040));
    EXPECT_TRUE(std::all_of(none.begin() + 10, none.begin() + 2052, [](uint8_t v) { return v == 0xFF; }));
    EXPECT_EQ(r.Slice(none, 2056, 4), (std::vector<uint8_t>{0x53, 0x74, 0x98, 0x78}));
    EXPECT_TRUE(std::all_of(none.begin() + 2060, none.end(), [](uint8_t v) { return v == 0xFF; }));
    // Pages 0 to 62 carry the image; block 0 lies in each socket's first good block.
    EXPECT_EQ(r.Page(0, 62).mode, BadBlockMgr::DATA_MODE_GANG);
    EXPECT_EQ(r.b.Translate(5)[1], 6u);
}

// Block 0 bad: the base fails the socket; its page is built all the same, also with Mode4/Mode5.
TEST(HccScheme, BlockZeroBadStillGetsItsPage) {
    for (uint32_t id : {kHcc, kMode4, kMode5}) {
        SCOPED_TRACE(id);
        Rig r;
        ASSERT_FALSE(r.Make(id));
        const auto up = r.b.PowerUp({{{}, {0, 9}, {}, {}}});
        ASSERT_FALSE(up.error);
        EXPECT_TRUE(r.Logged("Block 0 is bad on Skt3"));
        EXPECT_EQ(r.Fails(2), 1u);
        if (id == kHcc)
            EXPECT_EQ(r.Bytes(r.Page(0, 63), 1), sim::ModelHccInfoPage({0, 9}, r.b.PageBytes()));
        else
            EXPECT_EQ(r.Bytes(r.Page(1004, 0), 1), sim::ModelModeListPage(id == kMode5, {0, 9}, r.b.PageBytes()));
    }
}

TEST(HccScheme, RefusesOtherPagesAndFreesItsPages) {
    {
        Geometry g = Geo();
        g.pageWords = 512;
        g.spareWords = 16;
        g.pagesPerBlk = 32;
        Rig r(g);
        RefusalCheck(r.Make(kHcc), 0x229, "BBMgr_Skip_HCC_EFFS",
                     "The information page needs a 2048-byte main area and 12 spare bytes, not 512 and 16");
    }
    Rig r;
    ASSERT_FALSE(r.Make(kHcc));
    EXPECT_EQ(r.b.host.MemInUse(), 4u);
    r.b.Destroy();
    EXPECT_EQ(r.b.host.MemInUse(), 0u);
    EXPECT_TRUE(r.b.host.LeakCheck().empty());
}

// ---- PalmOne table page ----

struct PalmCase {
    const char* name;
    uint32_t pageWords, spareWords, pages;
    std::vector<uint32_t> bad;
    uint32_t crc;        // crcmod's CRC-32/BZIP2 of main bytes 0..m-5, xor the last four
    uint32_t crcAt;      // spare byte of the CRC's low byte
};

class PalmTable : public ::testing::TestWithParam<PalmCase> {};

TEST_P(PalmTable, TablePageWithItsCrcAtTheRightSpareBytes) {
    const PalmCase& c = GetParam();
    Geometry g = Geo();
    g.pageWords = c.pageWords;
    g.spareWords = c.spareWords;
    g.pagesPerBlk = c.pages;
    Rig r(g);
    ASSERT_FALSE(r.Make(kPalm));
    r.Up({{c.bad, {}, {}, {}}});
    const auto d = r.Page(0, 15);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
    const auto p = r.Bytes(d, 0);
    EXPECT_EQ(p, sim::ModelPalmTablePage(c.bad, c.pageWords, c.spareWords));
    const uint32_t at = c.pageWords + c.crcAt;
    EXPECT_EQ(r.Slice(p, at, 4), (std::vector<uint8_t>{uint8_t(c.crc), uint8_t(c.crc >> 8), uint8_t(c.crc >> 16),
                                                       uint8_t(c.crc >> 24)}));
    EXPECT_EQ(p[c.pageWords + (c.crcAt == 1 ? 0 : 5)], 0xFF);   // the mark byte stays erased
    EXPECT_EQ(ecc::calc_crc(p.data(), int(c.pageWords)), c.crc);
    EXPECT_EQ(r.Bytes(d, 1), sim::ModelPalmTablePage({}, c.pageWords, c.spareWords));
    EXPECT_EQ(r.Page(0, 14).mode, BadBlockMgr::DATA_MODE_GANG);
    EXPECT_EQ(r.Page(1, 15).mode, BadBlockMgr::DATA_MODE_GANG);
}

INSTANTIATE_TEST_SUITE_P(Schemes, PalmTable,
                         ::testing::Values(PalmCase{"NoBad2048", 2048, 64, 64, {}, 0xC56225A0u, 1},
                                           PalmCase{"TwoBad2048", 2048, 64, 64, {7, 0x123}, 0x45CF002Du, 1},
                                           PalmCase{"NoBad512", 512, 16, 32, {}, 0x3EB603B4u, 0}),
                         [](const auto& i) { return i.param.name; });

TEST(PalmScheme, EntryBytesAndVectorForBlocks7And0x1234) {
    Geometry g = Geo();
    g.devBlocks = 8192;
    g.imgBlocks = 4;
    Rig r(g);
    ASSERT_FALSE(r.Make(kPalm));
    r.Up({{{7, 0x1234}, {}, {}, {}}});
    const auto p = r.Bytes(r.Page(0, 15), 0);
    EXPECT_EQ(r.Slice(p, 0, 20), (std::vector<uint8_t>{0xCE, 0xFA, 0xAD, 0xBA, 2, 0, 0, 0, 7, 0, 0, 0, 0x34, 0x12, 0,
                                                       0, 0xAF, 0xDE, 0xFE, 0xCA}));
    EXPECT_EQ(r.Slice(p, 2049, 4), (std::vector<uint8_t>{0x1F, 0xFC, 0x46, 0xB0}));   // 0xB046FC1F
}

TEST(PalmScheme, BlocksPast65535AreEnteredWithTheirLow16Bits) {
    Geometry g = Geo();
    g.devBlocks = 70000;
    g.imgBlocks = 4;
    Rig r(g);
    ASSERT_FALSE(r.Make(kPalm));
    r.Up({{{65536 + 7, 69999}, {}, {}, {}}});
    const auto p = r.Bytes(r.Page(0, 15), 0);
    EXPECT_EQ(r.Slice(p, 4, 16), (std::vector<uint8_t>{2, 0, 0, 0, 7, 0, 0, 0, 0x6F, 0x11, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA}));
}

TEST(PalmScheme, EarlyBadBlocksFailTheSocketOncePerBlockPastTwo) {
    Rig r;
    ASSERT_FALSE(r.Make(kPalm));
    const auto up = r.b.PowerUp({{{}, {1, 2, 3}, {0, 1, 2, 3}, {1, 2}}});
    ASSERT_FALSE(up.error);
    const auto& log = r.b.host.EventLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Too many early bad blocks on Skt1"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Too many early bad blocks on Skt2"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Too many early bad blocks on Skt3"), 0);
    EXPECT_EQ(r.Fails(2), 1u);
    EXPECT_EQ(r.Fails(4), 3u);   // block 0 by the base, then two early-block lines
    EXPECT_EQ(r.Fails(8), 0u);
}

TEST(PalmScheme, RefusesWideDevicesShortBlocksAndLongLists) {
    Rig wide(Geo(20, 16));
    RefusalCheck(wide.Make(kPalm), 0x229, "BBMgr_Skip_PalmOne", "Skip PalmOne serves 8-bit devices only");
    Geometry shortBlocks = Geo();
    shortBlocks.pagesPerBlk = 8;
    Rig s(shortBlocks);
    RefusalCheck(s.Make(kPalm), 0x229, "BBMgr_Skip_PalmOne",
                 "The table page needs page 15 and 5 spare bytes: 8 pages per block, 64 spare bytes");
    Geometry small = Geo(126);
    small.pageWords = 512;
    small.spareWords = 16;
    small.pagesPerBlk = 32;
    Rig l(small);
    RefusalCheck(l.Make(kPalm), 0x229, "BBMgr_Skip_PalmOne",
                 "BB: max allowed 126 exceeds the 125 bad blocks the list page of 512 bytes can hold");
    Rig ok;
    ASSERT_FALSE(ok.Make(kPalm));
    ok.b.Destroy();
    EXPECT_TRUE(ok.b.host.LeakCheck().empty());
}

} // namespace
