// The PocketMory area scheme (0x6F): refusals before anything is written, the banks, the block
// selection, the placement per area, the VFL context, marker page and spare layout checked byte
// by byte against the model of sim/scheme_model_pocketmory.h (written from the rules, spare
// parities from the codec), and whole jobs on the 128-page test device with different bad
// blocks per socket, where a socket that cannot be served fails alone.
#include <gtest/gtest.h>

#include <set>

#include "ecc/bch.h"
#include "schemes_fixture.h"
#include "sim/device_defs.h"
#include "sim/scheme_model_pocketmory.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;
using Params = std::map<std::string, uint32_t>;

constexpr uint32_t kId = 0x6F;

// One bank of 128 blocks: TOC 2 (spares to 4), area 3 at 5 (4 blocks, pairs below 14), area 4
// 14..37, context at 40 (candidates 40..47), reserve 48..63, area 7 64..123 of 64..127.
Params Layout128(uint32_t option = 0) {
    return sim::PocketMoryParams(
        {{0, 1, 2}, {2, 4, 1}, {5, 12, 4}, {14, 39, 24}, {40, 47, 1}, {48, 63, 0}, {64, 127, 60}}, option);
}
// Four banks of 32 blocks on the 128-block device.
Params Layout4x32() {
    return sim::PocketMoryParams(
        {{0, 0, 1}, {1, 2, 1}, {3, 6, 2}, {7, 13, 6}, {14, 17, 1}, {18, 23, 0}, {24, 31, 6}}, 0x11000000u);
}

Geometry Geo128() { return Geometry{.devBlocks = 128, .imgBlocks = 128, .pagesPerBlk = 128, .blkBadMax = 12}; }

struct Bench {
    explicit Bench(const Params& p, Geometry g = Geo128()) : g(g), b(g) {
        for (const auto& [n, v] : p) b.host.ParamSet(n, v);
    }
    Geometry g;
    SchemeBench b;
};

sim::NandGeometry SimGeo(const Geometry& g) {
    sim::NandGeometry n;
    n.blocks = g.devBlocks;
    n.pages_per_block = g.pagesPerBlk;
    n.main_words = g.pageWords;
    n.spare_words = g.spareWords;
    n.bus_bytes = g.width / 8;
    return n;
}

// Whether logical block l lies in a bank's reserve (area 6), which a target image leaves blank.
bool InReserve(const Params& p, uint32_t devBlocks, uint32_t l) {
    const uint32_t opt = p.at("PocketMory 1 Option");
    const uint32_t banks = ((opt & 0x0F000000u) ? 2 : 1) * ((opt & 0xF0000000u) ? 2 : 1);
    const uint32_t span = p.at("PocketMory 7 End") + 1;
    for (uint32_t j = 0; j < banks && devBlocks != 0; ++j)
        if (l >= j * span + p.at("PocketMory 6 Start") && l < j * span + p.at("PocketMory 7 Start")) return true;
    return false;
}

// A case's test name from its `what`.
template <class Info>
std::string CaseName(const Info& info) {
    std::string n = info.param.what;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// ---- refusals ----

struct RefusalCase {
    const char* what;
    const char* name;   // parameter changed (nullptr: removed is `drop`)
    uint32_t value;
    const char* text;
    const char* drop = nullptr;
};

class PocketMoryRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PocketMoryRefusal, RaisesBeforeAnyBlockIsSelected) {
    const RefusalCase& c = GetParam();
    Params p = Layout128();
    if (c.name != nullptr) p[c.name] = c.value;
    if (c.drop != nullptr) p.erase(c.drop);
    schemes_test::RecordingHost h;
    for (const auto& [n, v] : p) h.ParamSet(n, v);
    h.ParamSet("Bad block handling type", kId);
    SchemeBench b(Geo128());
    schemes_test::BenchHostUse(b, h);
    auto e = b.Create(kId);
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "BBMgr_SAM_PocketMory");
    EXPECT_EQ(e->text, c.text) << c.what;
    EXPECT_TRUE(h.events.empty()) << c.what;
    EXPECT_TRUE(h.LeakCheck().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PocketMoryRefusal,
    ::testing::Values(
        RefusalCase{"missing", nullptr, 0, "Missing parameter: PocketMory 3 End", "PocketMory 3 End"},
        RefusalCase{"missing option", nullptr, 0, "Missing parameter: PocketMory 7 Option", "PocketMory 7 Option"},
        RefusalCase{"end past device", "PocketMory 3 End", 129, "Partition End Address exceeds device size."},
        RefusalCase{"end all ones", "PocketMory 1 End", 0xFFFFFFFFu, "Partition End Address exceeds device size."},
        RefusalCase{"overlap", "PocketMory 3 Start", 2, "PocketMory 3 Start (2) lies inside area 2 (blocks 2, length 1)."},
        RefusalCase{"wrapping length", "PocketMory 4 Length", 0xFFFFFFF0u,
                    "PocketMory 5 Start (40) lies inside area 4 (blocks 14, length 4294967280)."},
        RefusalCase{"area 7 past its end", "PocketMory 7 Length", 65, "PocketMory 7 Length (65) runs past PocketMory 7 End (127)."},
        RefusalCase{"area 7 past the bank", "PocketMory 7 End", 128, "PocketMory 7 End (128) lies past the bank of 128 blocks."},
        RefusalCase{"area 5 too long", "PocketMory 6 Start", 49, "Area 5 of 9 blocks is more than its 8 context candidates cover."},
        RefusalCase{"TOC end below", "PocketMory 2 End", 1, "PocketMory 2 End (1) lies below the TOC's last block."}),
    CaseName<::testing::TestParamInfo<RefusalCase>>);

TEST(PocketMory, RefusesReserveBeyondTheContextAndPagesTooSmall) {
    {
        // 801 reserve blocks on a 2048-block bank.
        Bench t(sim::PocketMoryParams({{0, 0, 1}, {1, 1, 1}, {2, 2, 0}, {2, 9, 2}, {10, 11, 1}, {12, 812, 0},
                                       {813, 2047, 10}}, 0),
                Geometry{.devBlocks = 2048, .imgBlocks = 2048, .pagesPerBlk = 4});
        auto e = t.b.Create(kId);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->text, "The VFS reserved area of 801 blocks is more than 800.");
    }
    {
        Bench t(Layout128(), Geometry{.devBlocks = 128, .imgBlocks = 128, .pagesPerBlk = 32, .pageWords = 512, .spareWords = 16});
        auto e = t.b.Create(kId);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->text, "A main area of 512 bytes cannot hold the 2012-byte VFL context.");
    }
    {
        Bench t(Layout128(), Geometry{.devBlocks = 128, .imgBlocks = 128, .pagesPerBlk = 32, .pageWords = 4096, .spareWords = 64});
        auto e = t.b.Create(kId);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->text, "A spare area of 64 bytes cannot hold the 104-byte spare layout.");
    }
}

TEST(PocketMory, EndEqualToTheDeviceSizePasses) {
    Params p = Layout128();
    p["PocketMory 3 End"] = 128;
    Bench t(p);
    EXPECT_FALSE(t.b.Create(kId));
}

// ---- selection and banks ----

TEST(PocketMory, SelectionLeavesGapsAndTailOutAndKeepsBlockZeroAndTheContext) {
    // Area 1 from block 3: logical 0 to 2 left out, then block 0 taken back.
    const Params p = sim::PocketMoryParams(
        {{3, 3, 1}, {4, 6, 1}, {7, 12, 4}, {14, 39, 24}, {40, 47, 1}, {48, 63, 0}, {64, 127, 60}}, 0);
    schemes_test::RecordingHost h;
    for (const auto& [n, v] : p) h.ParamSet(n, v);
    h.ParamSet("Bad block handling type", kId);
    SchemeBench b(Geo128());
    schemes_test::BenchHostUse(b, h);
    ASSERT_FALSE(b.Create(kId));
    const auto sel = schemes_test::Selection(h, 128);
    std::set<uint32_t> off = {1, 2, 5, 6, 11, 12, 13, 38, 39};   // pads of areas 1 and 3 to 5
    for (uint32_t l = 41; l < 48; ++l) off.insert(l);             // area 6's pad
    for (uint32_t l = 124; l < 128; ++l) off.insert(l);           // area 7's tail
    for (uint32_t l = 0; l < 128; ++l) EXPECT_EQ(sel[l], off.count(l) ? 0 : 1) << l;
    // Area 1's pad, highest first, and block 0 taken back after all banks of it.
    const std::vector<schemes_test::FlagEvent> tail = {{1, 2, 0, false}, {1, 1, 0, false}, {1, 0, 0, false},
                                                       {1, 40, 1, false}, {1, 0, 1, false}, {0, 0, 0, true}};
    ASSERT_GE(h.events.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), h.events.end() - long(tail.size())));
    // Area 7's tail goes first, from its last block down.
    ASSERT_GE(h.events.size(), 4u);
    EXPECT_EQ(h.events[0], (schemes_test::FlagEvent{1, 127, 0, false}));
    EXPECT_EQ(h.events[3], (schemes_test::FlagEvent{1, 124, 0, false}));
}

struct BankCase {
    uint32_t option;
    uint32_t banks;
};
class PocketMoryBanks : public ::testing::TestWithParam<BankCase> {};

TEST_P(PocketMoryBanks, EachBankMapsOneToOneFromItsBase) {
    const BankCase c = GetParam();
    const uint32_t S = 128 / c.banks;
    // Areas scaled into a bank of 32 blocks, fitting every bank count.
    Params p = Layout4x32();
    p["PocketMory 1 Option"] = c.option;
    p["PocketMory 7 End"] = S - 1;
    Bench t(p);
    ASSERT_FALSE(t.b.Create(kId));
    ASSERT_FALSE(t.b.PowerUp({}).error);
    for (uint32_t j = 0; j < c.banks; ++j)
        for (uint32_t b : {0u, 1u, 7u, 24u}) EXPECT_EQ(t.b.Translate(j * S + b)[0], j * S + b) << j << " " << b;
    EXPECT_EQ(schemes_test::Selection(t.b.host, 128)[127], 0);   // every bank's area-7 tail
}

INSTANTIATE_TEST_SUITE_P(Options, PocketMoryBanks,
                         ::testing::Values(BankCase{0, 1}, BankCase{0x01000000u, 2}, BankCase{0x08000000u, 2},
                                           BankCase{0x10000000u, 2}, BankCase{0x80000000u, 2},
                                           BankCase{0x11000000u, 4}, BankCase{0xFF0F0000u, 4}));

// ---- placement and the context on the bench ----

// The model's pages and map against the scheme's page data and translation on every socket.
void ModelCheck(Bench& t, const Params& p, const SocketBlocks& bad) {
    t.b.ImageMake();
    const sim::NandGeometry g = SimGeo(t.g);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const sim::PmModel m = sim::PocketMoryModel(p, g, bad[s], t.g.imgBlocks, t.g.blkBadMax);
        ASSERT_TRUE(m.refused.empty()) << m.refused;
        for (const auto& [l, phys] : m.blocks) ASSERT_EQ(t.b.Translate(l)[s], phys) << "logical " << l;
        for (const sim::PmModelPage& pg : m.pages) {
            auto w = t.b.Window(pg.logical, 1);
            bbm_bench::PageData d;
            ASSERT_FALSE(t.b.PageGet(pg.logical, pg.page, w, d));
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
            ASSERT_NE(d.ptrs[s], nullptr);
            const std::vector<uint8_t> got(d.ptrs[s], d.ptrs[s] + t.b.PageBytes());
            ASSERT_EQ(got, pg.bytes) << "block " << pg.logical << " page " << pg.page;
        }
    }
}

TEST(PocketMory, ContextOfADeviceWithoutBadBlocks) {
    const Params p = Layout128();
    Bench t(p);
    ASSERT_FALSE(t.b.Create(kId));
    ASSERT_FALSE(t.b.PowerUp({}).error);
    ModelCheck(t, p, {});
    // Stated from the rules, not from the model.
    t.b.ImageMake();
    auto w = t.b.Window(40, 1);
    bbm_bench::PageData d;
    ASSERT_FALSE(t.b.PageGet(40, 0, w, d));
    const uint8_t* c = d.ptrs[0];
    EXPECT_EQ(c[4] | c[5] << 8, 64);            // block list entry 0 = Start_7
    EXPECT_EQ(c[22] | c[23] << 8, 73);          // entry 9
    EXPECT_EQ(c[24] | c[25] << 8, 0xFFFF);      // entry 10
    EXPECT_EQ(c[140], 3);                       // candidate 0: slot (0 + 3) % 4
    EXPECT_EQ(c[144] | c[145] << 8, 0);
    EXPECT_TRUE(std::all_of(c + 152, c + 1752, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(c + 1752, c + 2008, [](uint8_t v) { return v == 0xFF; }));
    EXPECT_EQ(std::vector<uint8_t>(c + 2008, c + 2012), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(std::all_of(c + 2012, c + 2048, [](uint8_t v) { return v == 0; }));
    const uint8_t* sp = c + 2048;
    EXPECT_EQ(std::vector<uint8_t>(sp, sp + 9), (std::vector<uint8_t>{0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
    uint8_t code[7];
    ecc::enc_reg(512, c + 512, code);
    EXPECT_TRUE(std::equal(code, code + 7, sp + 24));
    EXPECT_EQ(sp[31], 0);
    EXPECT_TRUE(std::equal(sp + 48, sp + 56, sp + 56));
}

TEST(PocketMory, ReserveTocAreaThreeAndAreaFourPlacement) {
    const Params p = Layout128();
    Bench t(p);
    ASSERT_FALSE(t.b.Create(kId));
    // Socket 0: TOC 2 and 3 bad; area-3 pair (5, 6) fine, (7, 8) with 8 bad: 7, 8 go to 9, 10.
    // Socket 1: area-4 bad blocks 20 and 33, reserve block 48 bad: they go to 49 and 50.
    // Socket 2: a bad reserve block only. Socket 3: context candidate 0 (40) bad: block 42.
    const SocketBlocks bad = {{{2, 3, 8}, {20, 33, 48}, {55}, {40}}};
    ASSERT_FALSE(t.b.PowerUp(bad).error);
    EXPECT_EQ(t.b.Translate(2)[0], 4u);
    EXPECT_EQ(t.b.Translate(7)[0], 9u);
    EXPECT_EQ(t.b.Translate(8)[0], 10u);
    EXPECT_EQ(t.b.Translate(20)[1], 49u);
    EXPECT_EQ(t.b.Translate(33)[1], 50u);
    EXPECT_EQ(t.b.Translate(40)[3], 42u);
    ModelCheck(t, p, bad);
    EXPECT_TRUE(t.b.host.Failures().empty());
}

TEST(PocketMory, BitmapGroupOfAreaFourBlocks300And301) {
    // A 1024-block bank: bad 300 and 301 in area 4 take reserve entries 0 and 1, group 37 is bit
    // 0x04 of bitmap byte 4.
    const Params p = sim::PocketMoryParams(
        {{0, 0, 1}, {1, 3, 1}, {4, 4, 0}, {10, 399, 380}, {400, 407, 1}, {408, 499, 0}, {500, 1023, 500}}, 0);
    Bench t(p, Geometry{.devBlocks = 1024, .imgBlocks = 1024, .pagesPerBlk = 4});
    ASSERT_FALSE(t.b.Create(kId));
    ASSERT_FALSE(t.b.PowerUp({{{300, 301}, {}, {}, {}}}).error);
    t.b.ImageMake();
    auto w = t.b.Window(400, 1);
    bbm_bench::PageData d;
    ASSERT_FALSE(t.b.PageGet(400, 0, w, d));
    const uint8_t* c = d.ptrs[0];
    EXPECT_EQ(c[152] | c[153] << 8, 300);
    EXPECT_EQ(c[154] | c[155] << 8, 301);
    EXPECT_EQ(c[1752 + 4], 0xFB);
    EXPECT_EQ(c[144], 2);
    EXPECT_EQ(t.b.Translate(300)[0], 408u);
    ModelCheck(t, p, {{{300, 301}, {}, {}, {}}});
}

TEST(PocketMory, BlockPairsHalveTheUnitCount) {
    const Params p = Layout128(0x00010000u);
    Bench t(p);
    ASSERT_FALSE(t.b.Create(kId));
    ASSERT_FALSE(t.b.PowerUp({{{20, 21, 70}, {}, {}, {}}}).error);
    t.b.ImageMake();
    auto w = t.b.Window(40, 1);
    bbm_bench::PageData d;
    ASSERT_FALSE(t.b.PageGet(40, 0, w, d));
    EXPECT_EQ(d.ptrs[0][144], 3);
    EXPECT_EQ(d.ptrs[0][150], 2);
    EXPECT_EQ(d.ptrs[0][4], 32);   // Start_7 / 2
    ModelCheck(t, p, {{{20, 21, 70}, {}, {}, {}}});
}

TEST(PocketMory, FourBanksEachWithItsContextAndMarker) {
    const Params p = Layout4x32();
    Bench t(p);
    ASSERT_FALSE(t.b.Create(kId));
    const SocketBlocks bad = {{{8, 40}, {72, 73, 100}, {14 + 96}, {}}};
    ASSERT_FALSE(t.b.PowerUp(bad).error);
    ModelCheck(t, p, bad);
}

TEST(PocketMory, SpareLayoutOfFourKilobytePages) {
    const Params p = Layout4x32();
    Bench t(p, Geometry{.devBlocks = 128, .imgBlocks = 128, .pagesPerBlk = 4, .pageWords = 4096, .spareWords = 224});
    ASSERT_FALSE(t.b.Create(kId));
    ASSERT_FALSE(t.b.PowerUp({}).error);
    ModelCheck(t, p, {});
    t.b.ImageMake();
    auto w = t.b.Window(14, 1);
    bbm_bench::PageData d;
    ASSERT_FALSE(t.b.PageGet(14, 0, w, d));
    const uint8_t* sp = d.ptrs[0] + 4096;
    uint8_t code[7];
    ecc::enc_reg(512, d.ptrs[0] + 7 * 512, code);
    EXPECT_TRUE(std::equal(code, code + 7, sp + 24 + 56));
    EXPECT_TRUE(std::equal(sp + 88, sp + 96, sp + 96));
    EXPECT_TRUE(std::all_of(sp + 104, sp + 224, [](uint8_t v) { return v == 0xFF; }));
}

TEST(PocketMory, BlankImagePagesAreLeftOutAndShortBlocksCarryNoMarker) {
    const Params p = Layout4x32();
    Bench t(p, Geometry{.devBlocks = 128, .imgBlocks = 128, .pagesPerBlk = 64});
    ASSERT_FALSE(t.b.Create(kId));
    ASSERT_FALSE(t.b.PowerUp({}).error);
    t.b.image.assign(size_t(128) * 64 * t.b.PageBytes(), 0xFF);
    t.b.ImagePage(5, 1)[7] = 0x12;
    auto w = t.b.Window(0, 128);
    bbm_bench::PageData d;
    ASSERT_FALSE(t.b.PageGet(5, 0, w, d));
    EXPECT_EQ(d.ptrs[0], nullptr);
    ASSERT_FALSE(t.b.PageGet(5, 1, w, d));
    EXPECT_EQ(d.ptrs[0], t.b.ImagePage(5, 1));
    ASSERT_FALSE(t.b.PageGet(0, 63, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
    // Generated pages are never left out.
    ASSERT_FALSE(t.b.PageGet(14, 0, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
}

// ---- failures ----

struct FailCase {
    const char* what;
    std::vector<uint32_t> bad;   // socket 1's
    std::vector<std::string> lines;
};
class PocketMoryFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(PocketMoryFails, OnlyThatSocketWithOneReport) {
    const FailCase& c = GetParam();
    const Params p = Layout4x32();
    Bench t(p);
    const size_t blockBytes = size_t(128) * t.b.PageBytes();
    std::vector<uint8_t> image(128 * blockBytes, 0x5A);
    for (uint32_t l = 0; l < 128; ++l)
        if (InReserve(p, 128, l)) std::fill_n(image.begin() + long(l * blockBytes), blockBytes, 0xFF);
    t.b.host.ImageSet(image);
    ASSERT_FALSE(t.b.Create(kId));
    t.b.LogMark();
    const auto r = t.b.PowerUp({{{5}, c.bad, {}, {}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.readNotify, 0);
    ASSERT_EQ(t.b.host.Failures().size(), 1u) << c.what;
    EXPECT_EQ(t.b.host.Failures()[0].mask, 1u << 1);
    EXPECT_EQ(t.b.host.Failures()[0].op, AlgorithmTypes::READ);
    std::vector<std::string> lines;
    for (const std::string& l : t.b.LogSince())
        if (l.rfind("Skt", 0) != 0) lines.push_back(l);
    EXPECT_EQ(lines, c.lines) << c.what;
    // The model agrees that socket 1 cannot be served and socket 0 can.
    const sim::NandGeometry g = SimGeo(t.g);
    EXPECT_FALSE(sim::PocketMoryModel(p, g, c.bad, 128, 12).must_fail.empty());
    EXPECT_TRUE(sim::PocketMoryModel(p, g, {5}, 128, 12).must_fail.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PocketMoryFails,
    ::testing::Values(
        FailCase{"system block of bank 2", {64},
                 {"System block is bad, 64 bad block in socket 3 \n", "Image block 64 lands on bad block 64 on DUT3 \n"}},
        FailCase{"TOC of bank 3", {97, 98}, {"Not enough blocks in TOC on DUT3 \n", "Image block 97 lands on bad block 98 on DUT3 \n"}},
        FailCase{"TOC in two banks, reported once", {1, 2, 33, 34},
                 {"Not enough blocks in TOC on DUT3 \n", "Image block 1 lands on bad block 2 on DUT3 \n"}},
        FailCase{"reserve of bank 0", {7, 8, 9, 10, 11, 12, 13}, {"Not enough blocks in VFS reserved area on DUT3 \n"}},
        FailCase{"area 3 out of pairs", {3, 5}, {"Image block 3 lands on bad block 3 on DUT3 \n"}},
        FailCase{"all context candidates", {14, 15, 16, 17}, {"Image block 14 lands on bad block 14 on DUT3 \n"}}),
    CaseName<::testing::TestParamInfo<FailCase>>);

// ---- whole jobs ----

// The 128-page device, an image of random bytes in the first pages of every data block.
struct PmJob {
    sim::NandGeometry g;
    std::unique_ptr<sim::Programmer> prog;
    std::vector<uint8_t> image;
    Params params;
    SocketBlocks bad;

    PmJob(const Params& p, const SocketBlocks& b) : params(p), bad(b) {
        EXPECT_TRUE(sim::NandGeometryByName("128pages", &g));
        prog = std::make_unique<sim::Programmer>(g);
        prog->host().ParamSet("Bad block handling type", kId);
        for (const auto& [n, v] : p) prog->host().ParamSet(n, v);
        image.assign(size_t(g.blocks) * g.pages_per_block * g.PageBytes(), 0xFF);
        const sim::PmModel m = sim::PocketMoryModel(p, g, {}, g.blocks, 12);
        uint32_t x = 0x9E3779B9u;
        for (const auto& [l, phys] : m.blocks)
            for (uint32_t pg = 0; pg < 3 && !InReserve(p, g.blocks, l); ++pg)
                for (uint32_t k = 0; k < g.MainBytes(); ++k) {
                    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                    image[(size_t(l) * g.pages_per_block + pg) * g.PageBytes() + k] = uint8_t(x);
                }
        prog->host().ImageSet(image);
        for (unsigned s = 0; s < 4; ++s) {
            sim::NandFaults f;
            f.bad_blocks.insert(bad[s].begin(), bad[s].end());
            prog->FaultsSet(s, f);
        }
    }
    sim::JobResult Run() {
        sim::JobPlan job;
        job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify};
        return prog->JobRun(job);
    }
    std::vector<uint8_t> ImagePage(uint32_t l, uint32_t pg) const {
        const size_t at = (size_t(l) * g.pages_per_block + pg) * g.PageBytes();
        return {image.begin() + long(at), image.begin() + long(at + g.PageBytes())};
    }
    // Socket s's device holds what the model says, and nothing else was programmed.
    void Check(unsigned s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const sim::PmModel m = sim::PocketMoryModel(params, g, bad[s], g.blocks, 12, &image);
        ASSERT_TRUE(m.must_fail.empty()) << m.must_fail;
        sim::NandDevice& d = prog->Device(s);
        std::set<uint64_t> used;
        for (const auto& [l, phys] : m.blocks) {
            used.insert(phys);
            for (uint32_t pg = 0; pg < g.pages_per_block; ++pg) {
                auto gen = std::find_if(m.pages.begin(), m.pages.end(),
                                        [&](const sim::PmModelPage& p) { return p.logical == l && p.page == pg; });
                const auto want = gen != m.pages.end() ? gen->bytes : ImagePage(l, pg);
                ASSERT_EQ(d.PageGet(d.Row(uint32_t(phys), pg)), want) << "logical " << l << " page " << pg;
            }
        }
        for (uint32_t b = 0; b < g.blocks; ++b) {
            if (used.count(b) || std::find(bad[s].begin(), bad[s].end(), b) != bad[s].end()) continue;
            for (uint32_t pg = 0; pg < g.pages_per_block; ++pg)
                ASSERT_TRUE(d.PageErased(d.Row(b, pg))) << "block " << b << " page " << pg;
        }
    }
};

TEST(PocketMoryJob, OneBankPlacedPerSocketWithContextAndMarker) {
    const SocketBlocks bad = {{{2, 3, 8, 50}, {20, 33, 48, 70}, {}, {40, 41, 99, 100, 101}}};
    PmJob j(Layout128(), bad);
    const auto r = j.Run();
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(r.socket_passed[s]) << s;
        j.Check(s);
    }
}

TEST(PocketMoryJob, FourBanksAndASocketThatCannotBeServedFailsAlone) {
    // Socket 2's bank 3 starts on a bad block.
    const SocketBlocks bad = {{{8, 40}, {72, 73, 101}, {96, 5}, {25, 26, 57}}};
    PmJob j(Layout4x32(), bad);
    const auto r = j.Run();
    for (unsigned s : {0u, 1u, 3u}) {
        EXPECT_TRUE(r.socket_passed[s]) << s;
        j.Check(s);
    }
    EXPECT_FALSE(r.socket_passed[2]);
    EXPECT_EQ(std::count(r.event_log.begin(), r.event_log.end(), "System block is bad, 96 bad block in socket 2 \n"), 1);
}

} // namespace
