// The FlashFX schemes on the scheme bench (1024 blocks of 64 pages of 2048 + 64 bytes unless a
// case says otherwise): the map page's header bytes and parity on both buses, the allocations of
// the reserve against the rules (sim/ffx_model.h), translation, the spare codes of each variant
// from the codecs, the "dBBM5.00" header with its CRC against zlib, the count checks, and the
// refusals at Initialize.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#if NANDALG_HAVE_ZLIB
#include <zlib.h>
#endif

#include "bbm/bb_ffxmap.h"
#include "bbm/scheme_bench.h"
#include "sim/ffx_model.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::PageData;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;
namespace fm = sim::ffx_model;

using namespace sim::ffx_model;

// Takes sizes in bytes and converts them to bus words, as the bench wants them: 2048 + 64 bytes
// become 1024 + 32 words at width 16. An imageBlocks of 0 means an image as large as the device.
Geometry Geo(uint8_t width = 8, uint32_t mainBytes = 2048, uint32_t spareBytes = 64, uint32_t blocks = 1024,
             uint32_t imageBlocks = 0) {
    Geometry g;
    g.devBlocks = blocks;
    g.imgBlocks = imageBlocks != 0 ? imageBlocks : blocks;
    g.width = width;
    g.pageWords = mainBytes / (width / 8);
    g.spareWords = spareBytes / (width / 8);
    return g;
}
// The way back from bus words to the bytes the model works in. Both sides of a comparison thus
// come from one Geometry.
fm::Shape ShapeOf(const Geometry& g) {
    const uint32_t w = g.width / 8;
    return {g.devBlocks, g.pagesPerBlk, g.pageWords * w, g.spareWords * w, g.width == 16};
}

using Params = std::vector<std::pair<std::string, uint32_t>>;

// One scheme manager on the bench. The usual order is Make, then PowerUp with the four bad block
// lists, then Translate and Page; the refusal tests stop after Make.
struct Rig {
    Geometry geo;
    SchemeBench b;
    explicit Rig(const Geometry& g = Geo()) : geo(g), b(g) {}
    // The parameters are set before Create, so they are in place when the scheme starts. An empty
    // result means success, which is why the tests assert that it is false.
    std::optional<sim::HostError> Make(uint32_t id, const Params& p = {}) {
        for (const auto& [n, v] : p) b.host.ParamSet(n, v);
        return b.Create(id);
    }
    // The page socket s is handed (empty when it gets none).
    // The map blocks need no image (and a 1024-block image is slow to make on the cross build).
    std::vector<uint8_t> Page(uint32_t block, uint32_t page, unsigned s) {
        ImagePageInfo w{};
        // Only blocks below the read count take their content from the image, so it is made on
        // first need. Map blocks get the zeroed window instead.
        if (block < b.mgr->NumBlocksReadGet()) {
            if (b.image.empty()) b.ImageMake();
            w = b.Window(0, b.params.ulImgBlocks);
        }
        PageData d;
        auto e = b.PageGet(block, page, w, d);
        // A fatal assertion cannot be used in a function that returns a value, hence EXPECT here.
        EXPECT_FALSE(e) << e->what();
        // In DATA_MODE_SET the sockets have separate pointers, because their pages may differ. In
        // the other mode they share the first one.
        const uint8_t* p = d.mode == BadBlockMgr::DATA_MODE_SET ? d.ptrs[s] : d.ptrs[0];
        // A null pointer becomes an empty vector, which the tests read as "this socket gets no
        // data". The bytes are copied out, so a page can still be compared after the next one is
        // fetched.
        return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + b.PageBytes());
    }
    bool Logged(const std::string& line) const {
        const auto& log = b.host.EventLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }
// The caller must make sure that p holds at least n bytes.
std::vector<uint8_t> Head(const std::vector<uint8_t>& p, size_t n) { return {p.begin(), p.begin() + long(n)}; }

// ---- the map page ----

TEST(FfxMapPage, HeaderBytesAndParityOnBothBuses) {
    // Bytes 8 to 11 read low byte first give 0x800003E8, which is 1000 data blocks with the parity
    // bit on top. Bytes 12 and 13 give 0x8011, the block size field, and 26 and 27 give 0x8018,
    // the reserve of 24 with its parity bit.
    const auto copy0 = Bytes({0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xE8, 0x03, 0x00, 0x80, 0x11, 0x80, 0x00,
                              0x00, 0xE8, 0x03, 0x00, 0x80, 0x11, 0x80, 0x00, 0x08, 0xFF, 0xFF, 0x18, 0x80, 0x18, 0x80,
                              0xFF, 0xFF});
    // The same fields with the two bytes of each 16-bit word exchanged: E8 03 00 80 becomes 03 E8
    // 80 00.
    const auto wide0 = Bytes({0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7, 0x03, 0xE8, 0x80, 0x00, 0x80, 0x11, 0x00,
                              0x00, 0x03, 0xE8, 0x80, 0x00, 0x80, 0x11, 0x08, 0x00, 0xFF, 0xFF, 0x80, 0x18, 0x80, 0x18,
                              0xFF, 0xFF});
    for (uint8_t width : {8, 16}) {
        SCOPED_TRACE(int(width));
        Rig r(Geo(width));
        ASSERT_FALSE(r.Make(kV3));
        ASSERT_EQ(r.b.PowerUp({}).readNotify, 0);
        // The reserve is 1024 x 3 / 128 = 24 blocks, which leaves 1000 for data. The program count
        // is two higher because the two map copies follow the data as blocks 1000 and 1001.
        const uint32_t P = r.b.mgr->NumBlocksReadGet();
        ASSERT_EQ(P, 1000u);
        EXPECT_EQ(r.b.mgr->NumBlocksProgGet(), 1002u);
        auto c0 = r.Page(P, 0, 0), c1 = r.Page(P + 1, 0, 0);
        EXPECT_EQ(Head(c0, 32), width == 8 ? copy0 : wide0);
        auto want1 = width == 8 ? copy0 : wide0;
        // The two copies differ in this one word: zero in copy 0, 0xFFFF in copy 1. Both bytes
        // change together, so the bus width makes no difference.
        want1[14] = want1[15] = 0xFF;
        EXPECT_EQ(Head(c1, 32), want1);
        // The rest of the page: the model's entries, then a spare of 0xFF.
        const auto model = fm::MapPage(ShapeOf(r.geo), 24, fm::BottomUp(ShapeOf(r.geo), 24, {}), 0);
        EXPECT_EQ(c0, model);
        // Pages 1 and up: 0xFF, spare included.
        EXPECT_EQ(r.Page(P + 1, 63, 2), std::vector<uint8_t>(r.b.PageBytes(), 0xFF));
    }
}

// InsertParityBit rewrites the bit at the given position so that the number of set bits in the
// value is odd (1) or even (0). The old state of that bit does not count, and a position outside
// the value's width is refused.
TEST(FfxMapPage, ParityBitAndBlockSizeField) {
    uint16_t v16 = 17;
    // 17 is 0x11 with two bits set, so bit 15 must be added to make the count odd.
    ASSERT_TRUE(InsertParityBit(v16, 1, 15));
    EXPECT_EQ(v16, 0x8011);
    v16 = 0x8001;   // one bit outside position 15: odd already, so bit 15 is cleared
    ASSERT_TRUE(InsertParityBit(v16, 1, 15));
    EXPECT_EQ(v16, 0x0001);
    uint32_t v32 = 1000;   // 6 bits set
    ASSERT_TRUE(InsertParityBit(v32, 1, 31));
    EXPECT_EQ(v32, 0x800003E8u);
    ASSERT_TRUE(InsertParityBit(v32, 0, 31));   // even parity
    EXPECT_EQ(v32, 0x000003E8u);
    // Positions run from 0 to 15 for a 16-bit value and 0 to 31 for a 32-bit one, so these three
    // lie just outside.
    EXPECT_FALSE(InsertParityBit(v16, 1, 16));
    EXPECT_FALSE(InsertParityBit(v32, 1, 32));
    EXPECT_FALSE(InsertParityBit(v32, 1, -1));
    // Sizes in the table are stored as a power of two with odd parity: 128 KiB is 2^17, and 17 has
    // two bits set, giving 0x8011. 32 KiB is 2^15, four bits, giving 0x800F. 2 MiB is 2^21, three
    // bits, so 0x0015 needs no parity bit.
    EXPECT_EQ(FfxBlockSizeField(128 * 1024), 0x8011);
    EXPECT_EQ(FfxBlockSizeField(32 * 1024), 0x800F);
    EXPECT_EQ(FfxBlockSizeField(2 * 1024 * 1024), 0x0015);
    // Outside the table: the byte count, bit 15 for odd parity over all 32 bits.
    EXPECT_EQ(FfxBlockSizeField(16 * 1024), 0x4000);
    // 0x30000 has two bits set, so the parity bit is added, while the low 16 bits of the size
    // itself are zero. What remains is 0x8000.
    EXPECT_EQ(FfxBlockSizeField(0x30000), 0x8000);
}

// ---- allocation and translation ----

struct AllocCase {
    const char* name;
    uint32_t id;
    std::vector<uint32_t> bad;
    uint32_t lo;                                          // copy 0's block
    std::vector<std::pair<uint32_t, uint32_t>> repl;      // block -> replacement
    // Entry k describes the block k below the top, so entry 2 is block 1021 of 1024. An entry for
    // a replacement holds the replaced block's number with bit 31 set: 100 becomes 0x80000064.
    std::vector<std::pair<uint32_t, uint32_t>> entries;   // entry k -> value
    int rbaLines;                                         // "RBA area bad blocks" lines
};

class FfxAllocation : public ::testing::TestWithParam<AllocCase> {};

// Works in two steps. The model is first held against numbers written out by hand in the case,
// then the manager is compared with the model over the map page and the data blocks, which the
// hand-written numbers could not cover.
TEST_P(FfxAllocation, EntriesReplacementsAndTranslation) {
    const AllocCase& c = GetParam();
    Rig r;
    ASSERT_FALSE(r.Make(c.id));
    r.b.LogMark();
    // Socket 0 has the case's bad blocks and socket 2 has one of its own, which shows that the
    // sockets are allocated separately.
    const auto up = r.b.PowerUp({{c.bad, {}, {9}, {}}});
    ASSERT_FALSE(up.error) << up.error->what();
    ASSERT_EQ(up.readNotify, 0);
    const auto log = r.b.LogSince();
    // Only lines logged since LogMark are counted, so set-up lines cannot disturb the number. The
    // cases expect such a line from the bottom-up scheme alone, when a reserve block is bad.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("RBA area bad", 0) == 0; }),
              c.rbaLines);
    const fm::Shape shape = ShapeOf(r.geo);
    const fm::Reserve model = c.id == kV3 ? fm::BottomUp(shape, 24, c.bad) : fm::TopDown(shape, 24, c.bad, 0, false);
    ASSERT_TRUE(model.fail.empty());
    EXPECT_EQ(model.lo, c.lo);
    for (const auto& [b, to] : c.repl) EXPECT_EQ(model.repl.at(b), to) << b;
    for (const auto& [k, v] : c.entries) EXPECT_EQ(model.entries[k], v) << k;
    const uint32_t P = 1000;
    // Only the main area is compared, since the spare area differs between the schemes.
    // FfxSpareCodes covers it.
    EXPECT_EQ(Head(r.Page(P, 0, 0), 2048), Head(fm::MapPage(shape, 24, model, 0), 2048));
    EXPECT_EQ(r.b.Translate(P)[0], c.lo);
    EXPECT_EQ(r.b.Translate(P + 1)[0], c.lo + 1);
    // Blocks without a replacement are checked as well: they must stay at their own address, so a
    // stray remapping is caught too.
    for (uint32_t logical = 0; logical < P; ++logical) {
        const auto it = model.repl.find(logical);
        ASSERT_EQ(r.b.Translate(logical)[0], it == model.repl.end() ? logical : it->second) << logical;
    }
    // With the map on 1023 and 1022, the next free block below is 1021.
    EXPECT_EQ(r.b.Translate(9)[2], 1021u);   // socket 2's own replacement
    EXPECT_EQ(r.b.Translate(9)[1], 9u);
}

// The two directions differ when 1022 is bad. The good block 1023 then has no good neighbour, so
// the map moves to 1021 and 1020. Bottom-up still uses 1023 to replace block 100, while top-down
// marks it bad and places 100 below the map on 1019. TopDownPassesARun shows a replacement
// stepping over bad blocks 1020 and 1019 to reach 1018.
INSTANTIATE_TEST_SUITE_P(
    Cases, FfxAllocation,
    ::testing::Values(
        AllocCase{"BottomUpNoReserveBad", kV3, {100, 200}, 1022, {{100, 1021}, {200, 1020}},
                  {{0, kFfxEntryMap}, {1, kFfxEntryMap}, {2, 0x80000064u}, {3, 0x800000C8u}, {4, kFfxEntryFree}}, 0},
        AllocCase{"BottomUpBadAtSecondTop", kV3, {100, 1022}, 1020, {{100, 1023}},
                  {{0, 0x80000064u}, {1, kFfxEntryBad}, {2, kFfxEntryMap}, {3, kFfxEntryMap}}, 1},
        AllocCase{"BottomUpTopBad", kV3, {1023}, 1021, {}, {{0, kFfxEntryBad}, {1, kFfxEntryMap}, {2, kFfxEntryMap}}, 1},
        AllocCase{"TopDownNoReserveBad", kMv, {100, 200}, 1022, {{100, 1021}, {200, 1020}},
                  {{0, kFfxEntryMap}, {1, kFfxEntryMap}, {2, 0x80000064u}, {3, 0x800000C8u}}, 0},
        AllocCase{"TopDownGivesUpTheGoodTop", kMv, {100, 1022}, 1020, {{100, 1019}},
                  {{0, kFfxEntryBad}, {1, kFfxEntryBad}, {2, kFfxEntryMap}, {3, kFfxEntryMap}, {4, 0x80000064u}}, 0},
        AllocCase{"TopDownTopBad", kMv, {1023}, 1021, {}, {{0, kFfxEntryBad}, {1, kFfxEntryMap}, {2, kFfxEntryMap}}, 0},
        AllocCase{"TopDownPassesARun", kMv, {5, 6, 1019, 1020}, 1022, {{5, 1021}, {6, 1018}},
                  {{2, 0x80000005u}, {3, kFfxEntryBad}, {4, kFfxEntryBad}, {5, 0x80000006u}, {6, kFfxEntryFree}}, 0}),
    [](const ::testing::TestParamInfo<AllocCase>& i) { return i.param.name; });

// ---- failures of one socket ----

TEST(FfxSockets, TooManyBadBlocksFailOnlyThatSocketWithTheReserveMessage) {
    Rig r;
    ASSERT_FALSE(r.Make(kV3));
    std::vector<uint32_t> bad22, bad23;
    // Probes the limit from both sides: 24 reserve blocks less two for the map hold 22
    // replacements. Socket 1 has exactly 22 bad blocks and is served, socket 0 has one more and
    // fails.
    for (uint32_t b = 1; b <= 22; ++b) bad22.push_back(10 * b);
    bad23 = bad22;
    bad23.push_back(500);
    const auto up = r.b.PowerUp({{bad23, bad22, {}, {}}});
    ASSERT_FALSE(up.error);
    EXPECT_EQ(up.readNotify, 0);
    EXPECT_TRUE(r.Logged("Reserved block array too small, need:23 blocks on DUT1 \n"));
    ASSERT_EQ(r.b.host.Failures().size(), 1u);
    // The mask has one bit per socket, bit 0 for the first. PowerUp itself still succeeds, because
    // the other sockets carry on.
    EXPECT_EQ(r.b.host.Failures()[0].mask, 1u);
    // The failed socket gets no map page and no replacement; the others are served.
    EXPECT_TRUE(r.Page(1000, 0, 0).empty());
    EXPECT_FALSE(r.Page(1000, 0, 1).empty());
    // A failed socket keeps the plain address even for a bad block, whereas socket 1 sends the
    // same block to the first free one below its map.
    EXPECT_EQ(r.b.Translate(10)[0], 10u);
    EXPECT_EQ(r.b.Translate(10)[1], 1021u);
}

// No free adjacent pair: every second reserve block bad leaves none, and the socket fails rather
// than writing its map over whatever T - 1 and T hold.
TEST(FfxSockets, NoFreePairForTheMapFailsTheSocket) {
    Rig r(Geo(8, 2048, 64, 256));   // M = 6, reserve 250 .. 255
    ASSERT_FALSE(r.Make(kV3));
    // Three bad blocks would pass the count check, since four places remain beside the map. The
    // failure comes only from the good blocks 250, 252 and 254 having no good neighbour.
    const auto up = r.b.PowerUp({{{}, {251, 253, 255}, {}, {}}});
    ASSERT_FALSE(up.error);
    // Entries 0, 2, 4 bad: pairs (1, 2), (3, 4) broken; (5, 6) lies past the reserve.
    EXPECT_TRUE(r.Logged("No two adjacent good blocks for the map in the reserve on DUT2 \n"));
    ASSERT_EQ(r.b.host.Failures().size(), 1u);
    EXPECT_EQ(r.b.host.Failures()[0].mask, 2u);
    EXPECT_TRUE(r.Page(250, 0, 1).empty());
}

// Top-down passes stay in the reserve: given-up blocks pass the count check but would push the
// map, or a replacement, below it (reserve 250 .. 255 of 256 blocks).
struct EscapeCase {
    const char* name;
    uint32_t id;
    std::vector<uint32_t> bad;
    const char* line;
};

class FfxTopDownBounded : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(FfxTopDownBounded, TheSocketFailsAloneWithItsLine) {
    const EscapeCase& c = GetParam();
    Geometry g = Geo(8, 2048, 64, 256);
    g.blkBadMax = 5;   // the X-Loader scheme's reserve: (256 - 20) x 3 / 128
    Rig r(g);
    // The partition values apply to the kTi scheme only: image 1 in 0 to 7, image 2 in 10 to 17,
    // file system from 20. The other scheme runs on its defaults.
    ASSERT_FALSE(r.Make(c.id, c.id == kTi ? Params{{"TI Partition: FS Image Start Block", 20},
                                                   {"TI Partition: 2nd Image Start Block", 10},
                                                   {"TI Partition: 1st Image Code Size (blocks)", 8},
                                                   {"TI Partition: 2nd Image Code Size (blocks)", 8}}
                                          : Params{}));
    // Socket 2 gets the case's list. Socket 3 has a single bad block and must still be served,
    // which proves that the failure does not spread.
    const auto up = r.b.PowerUp({{{}, {}, c.bad, {30}}});
    ASSERT_FALSE(up.error) << up.error->what();
    EXPECT_EQ(up.readNotify, 0);
    const uint32_t M = c.id == kTi ? 5 : 6, P = r.b.mgr->NumBlocksReadGet();
    EXPECT_EQ(P, 256 - M);
    // The model has to refuse the same list, so that both sides agree on where the limit lies.
    EXPECT_FALSE(fm::TopDown(ShapeOf(r.geo), M, c.bad, c.id == kTi ? 20 : 0, c.id == kTi).fail.empty());
    EXPECT_TRUE(r.Logged(c.line));
    ASSERT_EQ(r.b.host.Failures().size(), 1u);
    EXPECT_EQ(r.b.host.Failures()[0].mask, 4u);
    EXPECT_TRUE(r.Page(P, 0, 2).empty());
    EXPECT_FALSE(r.Page(P, 0, 3).empty());
    // No partial result may remain: bad blocks that did find a place before the failure also
    // translate to themselves.
    for (uint32_t b : c.bad) EXPECT_EQ(r.b.Translate(b)[2], b);
}

// ReplacementMvecc traced: 254 is bad, so 255 is given up and the map takes 253 and 252. 251 is
// bad, block 20 gets 250, and block 21 would need 249, which is a data block. In the X-Loader case
// the reserve starts at 251, so block 40 already finds nothing once 251 is passed.
INSTANTIATE_TEST_SUITE_P(
    Cases, FfxTopDownBounded,
    ::testing::Values(
        EscapeCase{"MapMvecc", kMv, {250, 252, 254}, "No two adjacent good blocks for the map in the reserve on DUT3 \n"},
        EscapeCase{"ReplacementMvecc", kMv, {20, 21, 251, 254}, "Reserved block array too small, need:4 blocks on DUT3 \n"},
        EscapeCase{"ReplacementXLoader", kTi, {40, 251, 254}, "Reserved block array too small, need:3 blocks on DUT3 \n"}),
    [](const ::testing::TestParamInfo<EscapeCase>& i) { return i.param.name; });

// ---- the variants' spare codes ----

struct SpareCase {
    const char* name;
    uint32_t id;
    uint8_t width;
    uint32_t mainBytes, spareBytes;
    Params params;
    uint32_t ecc1, ecc2, status;
};

class FfxSpareCodes : public ::testing::TestWithParam<SpareCase> {};

// Checks the entire page of both map copies, codes included, against the model's page run through
// MapSpare with the expected positions.
TEST_P(FfxSpareCodes, BothCopiesCarryTheVariantsBytes) {
    const SpareCase& c = GetParam();
    Rig r(Geo(c.width, c.mainBytes, c.spareBytes));
    ASSERT_FALSE(r.Make(c.id, c.params));
    // One bad data block and one bad reserve block, so the page under the codes holds a
    // replacement entry as well as a bad entry.
    const std::vector<uint32_t> bad = {7, 1021};
    ASSERT_EQ(r.b.PowerUp({{bad, {}, {}, {}}}).readNotify, 0);
    const fm::Shape g = ShapeOf(r.geo);
    const fm::Reserve res = c.id == kMv ? fm::TopDown(g, 24, bad, 0, false) : fm::BottomUp(g, 24, bad);
    for (unsigned copy = 0; copy < 2; ++copy) {
        const auto want = MapSpare(c.id, g, fm::MapPage(g, 24, res, copy), c.ecc1, c.ecc2, c.status);
        EXPECT_EQ(r.Page(1000 + copy, 0, 0), want) << "copy " << copy;
    }
}

// V41Moved shows that accepted positions are used. In V41RejectsPastTheSpare the position 62 is
// too close to the end of the 64-byte spare, so the default 12 remains in force. The status
// position 64 lies one past the last byte, 63.
INSTANTIATE_TEST_SUITE_P(
    Cases, FfxSpareCodes,
    ::testing::Values(
        SpareCase{"V41Defaults2048", kV41, 8, 2048, 64, {}, 12, 8, 7},
        SpareCase{"V41Defaults512", kV41, 8, 512, 16, {}, 12, 8, 7},
        SpareCase{"V41Wide", kV41, 16, 2048, 64, {}, 12, 8, 7},
        SpareCase{"V41Moved", kV41, 8, 2048, 64,
                  {{"ECC1 store from", 40}, {"ECC2 store from", 20}, {"Block Status Position", 2}}, 40, 20, 2},
        SpareCase{"V41RejectsPastTheSpare", kV41, 8, 2048, 64, {{"ECC1 store from", 62}, {"Block Status Position", 64}},
                  12, 8, 64},
        SpareCase{"Omap", kOmap, 8, 2048, 64, {}, 0, 0, 0},
        SpareCase{"OmapWide", kOmap, 16, 2048, 64, {}, 0, 0, 0},
        SpareCase{"Mvecc", kMv, 8, 2048, 64, {}, 0, 0, 0},
        SpareCase{"MveccWide", kMv, 16, 2048, 64, {}, 0, 0, 0}),
    [](const ::testing::TestParamInfo<SpareCase>& i) { return i.param.name; });

// Covers what the set-up logs about the positions in use, and the block number from which the OMAP
// scheme reports on-chip ECC.
TEST(FfxSpareCodes, V41AndOmapMessagesAndOnChipEccState) {
    Rig r;
    ASSERT_FALSE(r.Make(kV41, {{"Block Status Position", 64}}));
    EXPECT_TRUE(r.Logged("Two copies of ECC result stored from #12 and #8 of spare area, 0 based.\n"));
    // Position 64 is outside a 64-byte spare, so no line may claim that a status byte is stored.
    // The default 7 in the next rig does produce the line.
    EXPECT_FALSE(r.Logged("Block Status is stored at #64th byte of spare area, 0 based. will be updated\n"));
    Rig q;
    ASSERT_FALSE(q.Make(kV41));
    EXPECT_TRUE(q.Logged("Block Status is stored at #7th byte of spare area, 0 based. will be updated\n"));
    Rig o;
    // 52 is one above the limit and falls back to 2; 51, tried further down, is the largest value
    // accepted.
    ASSERT_FALSE(o.Make(kOmap, {{"ECC store from", 52}}));
    EXPECT_TRUE(o.Logged("WARNNING! The value 52 of [ECC store from] is invalid, max #51 allowed\n"));
    EXPECT_TRUE(o.Logged("OMAP ECC result store from #2 byte of spare area, 0 based.\n"));
    // By default the state changes between block 3 and block 4. With a block count of 0, block 0
    // already reports 0x0F.
    EXPECT_EQ(o.b.mgr->QueryExpOnChipECCState(3), 0);
    EXPECT_EQ(o.b.mgr->QueryExpOnChipECCState(4), 0x0F);
    Rig p;
    ASSERT_FALSE(p.Make(kOmap, {{"ECC store from", 51}, {"OMAP ECC Block Cnt", 0}}));
    EXPECT_TRUE(p.Logged("OMAP ECC result store from #51 byte of spare area, 0 based.\n"));
    EXPECT_EQ(p.b.mgr->QueryExpOnChipECCState(0), 0x0F);
}

// ---- FlashFX Pro 3.3 ----

// Lines longer than the event log's go out in pieces that together are the text.
TEST(Ffx33Header, SetUpLinesAndTheSelection) {
    Geometry g = Geo();
    // An image that ends inside the reserve, at block 1009, so that the warnings about truncation
    // and about the header's block have something to report.
    g.imgBlocks = 1010;
    Rig r(g);
    r.b.LogMark();
    ASSERT_FALSE(r.Make(kV33));
    // The pieces are joined again because a text may be split at any point, and a search in single
    // entries would miss it.
    std::string all;
    for (const std::string& l : r.b.LogSince()) {
        EXPECT_LE(l.size(), 85u) << l;
        all += l;
    }
    for (const char* text :
         {"WARNNING!!!!Only #1010 blocks had been supported by the algo while this chips has #1024 blocks, Please note "
          "the block#1008th within your data file have to be empty, otherwise this BBM CANNOT work properly!\n",
          "Please note the blocks from #1000 to #1023 of data file will be truncated as this is bad block reserved "
          "area!\n",
          "Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"})
        EXPECT_NE(all.find(text), std::string::npos) << text;
    // The top 24 blocks inside the image are left out, the header's block 1008 is selected.
    for (uint32_t b = 1000; b < 1010; ++b) EXPECT_EQ(r.b.host.BlockFlagGet(1, b), b == 1008 ? 1 : 0) << b;
}

// The header depends on the device, not on the image: a 26-block image puts the header's image
// block at 24 (kept small for the cross build).
constexpr uint32_t kI33 = 26;

// Compares a header with bytes written out by hand, so the check does not rest on the model. The
// checksum is then recomputed twice, by the model and, where available, by zlib.
TEST(Ffx33Header, BytesCrcAgainstZlibAndHeaderBlocks) {
    Rig r(Geo(8, 2048, 64, 1024, kI33));
    ASSERT_FALSE(r.Make(kV33));
    ASSERT_EQ(r.b.PowerUp({}).readNotify, 0);
    const auto page = r.Page(kI33 - 2, 0, 0);
    // Bytes 48 to 55 hold the two header blocks low byte first: 0x100003FF for 1023 and 0x100003FE
    // for 1022.
    const auto want = Bytes({0x64, 0x42, 0x42, 0x4D, 0x35, 0x2E, 0x30, 0x30, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
                             0x40, 0x00, 0x0B, 0x00, 0x1A, 0x00, 0x00, 0x00, 0xE6, 0x03, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00,
                             0x01, 0x00, 0x00, 0x00, 0xFF, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x64, 0xC6, 0xEE,
                             0xFF, 0x03, 0x00, 0x10, 0xFE, 0x03, 0x00, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Head(page, 64), want);
    for (uint32_t k = 64; k < 2048; ++k) ASSERT_EQ(page[k], 0xFF) << k;
    // The spare area and page 1 are the image's.
    EXPECT_TRUE(std::equal(page.begin() + 2048, page.end(), r.b.ImagePage(kI33 - 2, 0) + 2048));
    EXPECT_EQ(r.Page(kI33 - 2, 1, 0), std::vector<uint8_t>(r.b.ImagePage(kI33 - 2, 1), r.b.ImagePage(kI33 - 2, 1) + 2112));
    // The checksum covers 152 bytes and lies inside them at 44 to 47. It has to be computed with
    // those four bytes as zero, so they are cleared in a copy first.
    std::vector<uint8_t> zeroed = Head(page, 152);
    std::fill(zeroed.begin() + 44, zeroed.begin() + 48, 0);
    // Stored low byte first. The top byte is widened to unsigned before the shift, because as a
    // signed int 0xEE shifted by 24 would not fit.
    const uint32_t crc = page[44] | page[45] << 8 | page[46] << 16 | uint32_t(page[47]) << 24;
    EXPECT_EQ(fm::Crc32(zeroed.data(), zeroed.size()), crc);
#if NANDALG_HAVE_ZLIB
    EXPECT_EQ(uint32_t(crc32(0, zeroed.data(), uInt(zeroed.size()))), crc);
#endif
    // The image block I - 2 is sent to the lower of the two header blocks.
    EXPECT_EQ(r.b.Translate(kI33 - 2)[0], 1022u);
}

struct V33Case {
    const char* name;
    std::vector<uint32_t> bad;
    // The two header blocks: h is the highest good block of the device and g the next good one
    // below it.
    uint32_t h, g;
    std::vector<std::pair<uint32_t, uint32_t>> repl;
};

class Ffx33Allocation : public ::testing::TestWithParam<V33Case> {};

// As with the map schemes, the model is first checked against the case's numbers and then serves
// as the reference for the manager's translation and header bytes. Both bus widths must give the
// same allocation.
TEST_P(Ffx33Allocation, HeaderBlocksReplacementsAndHeaderBytes) {
    const V33Case& c = GetParam();
    for (uint8_t width : {8, 16}) {
        SCOPED_TRACE(int(width));
        Rig r(Geo(width, 2048, 64, 1024, kI33));
        ASSERT_FALSE(r.Make(kV33, {{"Serial Number", 0x1234567}}));
        // The bad blocks sit on socket 1, so an index fixed to the first socket would be noticed.
        ASSERT_EQ(r.b.PowerUp({{{}, c.bad, {}, {}}}).readNotify, 0);
        const fm::Shape shape = ShapeOf(r.geo);
        const fm::Header33 a = fm::Allocate33(shape, 24, kI33, c.bad);
        ASSERT_TRUE(a.fail.empty());
        EXPECT_EQ(a.h, c.h);
        EXPECT_EQ(a.g, c.g);
        for (const auto& [b, to] : c.repl) EXPECT_EQ(a.repl.at(b), to) << b;
        EXPECT_EQ(r.b.Translate(kI33 - 2)[1], c.g);
        // Some of these blocks lie beyond the 26-block image. They are translated all the same,
        // since the allocation depends on the device.
        for (const auto& [b, to] : a.repl) EXPECT_EQ(r.b.Translate(b)[1], to) << b;
        const auto hd = fm::Header33Bytes(shape, 24, 0x1234567, a);
        EXPECT_EQ(Head(r.Page(kI33 - 2, 0, 1), hd.size()), hd);
    }
}

// Replacements start below g and pass over bad blocks: in RunInTheReserve block 5 takes 1021, and
// block 6 skips 1020 and 1019 to reach 1018. The bad reserve blocks themselves are listed as
// staying where they are.
INSTANTIATE_TEST_SUITE_P(Cases, Ffx33Allocation,
                         ::testing::Values(V33Case{"OneBelow", {100}, 1023, 1022, {{100, 1021}}},
                                           V33Case{"TopTwoBad", {100, 1022, 1023}, 1021, 1020, {{100, 1019}}},
                                           V33Case{"RunInTheReserve", {5, 6, 1019, 1020}, 1023, 1022,
                                                   {{5, 1021}, {6, 1018}, {1019, 1019}, {1020, 1020}}}),
                         [](const ::testing::TestParamInfo<V33Case>& i) { return i.param.name; });

// With M - 1 or M bad blocks the countdown reaches blocks that carry image data: the socket fails
// rather than having two image blocks on one physical block (D 256: M 6, R 8, image blocks
// 0 .. 249 programmed, 254 the header).
TEST(Ffx33Allocation, NoReplacementOnABlockThatCarriesImageData) {
    for (const auto& bad : std::vector<std::vector<uint32_t>>{{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6}}) {
        Rig r(Geo(8, 2048, 64, 256));
        ASSERT_FALSE(r.Make(kV33));
        const auto up = r.b.PowerUp({{{}, {}, {}, bad}});
        ASSERT_FALSE(up.error);
        EXPECT_FALSE(fm::Allocate33(ShapeOf(r.geo), 6, 256, bad).fail.empty());
        ASSERT_EQ(r.b.host.Failures().size(), 1u);
        EXPECT_EQ(r.b.host.Failures()[0].mask, 8u);
        EXPECT_TRUE(r.Logged("No free block left in the reserved area for bad block 5 on DUT1 \n"));
        // Blocks 1 to 4 would have had room, yet they are not remapped either: a failed socket
        // keeps no replacements.
        for (uint32_t b : bad) EXPECT_EQ(r.b.Translate(b)[3], b);
    }
    // Four bad blocks still fit: 250 .. 253 take them.
    Rig r(Geo(8, 2048, 64, 256));
    ASSERT_FALSE(r.Make(kV33));
    ASSERT_FALSE(r.b.PowerUp({{{}, {}, {}, {1, 2, 3, 4}}}).error);
    EXPECT_TRUE(r.b.host.Failures().empty());
    // The last place used: 255 and 254 are the header blocks, so bad blocks 1 to 4 take 253, 252,
    // 251 and 250 in turn.
    EXPECT_EQ(r.b.Translate(4)[3], 250u);
}

// Two good blocks are needed for the header and each rig leaves one. With only 250 good, at the
// bottom of the reserve, the message names one of the two; with only 255 good, at the top, it
// names the other.
TEST(Ffx33Allocation, NoGoodHeaderBlockFailsTheSocket) {
    Rig r(Geo(8, 2048, 64, 256));   // reserve 250 .. 255
    ASSERT_FALSE(r.Make(kV33));
    ASSERT_FALSE(r.b.PowerUp({{{251, 252, 253, 254, 255}, {}, {}, {}}}).error);
    EXPECT_TRUE(r.Logged("FAILED to found m_HeaderPhyBlockNext at dut0"));
    Rig q(Geo(8, 2048, 64, 256));
    ASSERT_FALSE(q.Make(kV33));
    ASSERT_FALSE(q.b.PowerUp({{{}, {250, 251, 252, 253, 254}, {}, {}}}).error);
    EXPECT_TRUE(q.Logged("FAILED to found m_HeaderPhyBlock at dut1"));
    EXPECT_EQ(q.b.host.Failures().size(), 1u);
}

// A page format and a requested code position, with the position that must take effect and the
// line that set-up must log.
struct BcmCase {
    const char* name;
    uint8_t width;
    uint32_t mainBytes, spareBytes;
    Params params;
    uint32_t pos;
    const char* line;
};

class FfxBcm : public ::testing::TestWithParam<BcmCase> {};

// The expected page is put together from the image's spare, the model's header and BcmSpare at the
// effective position, then compared as a whole with what socket 0 is handed.
TEST_P(FfxBcm, HeaderPageSpareCodes) {
    const BcmCase& c = GetParam();
    Rig r(Geo(c.width, c.mainBytes, c.spareBytes, 1024, kI33));
    ASSERT_FALSE(r.Make(kBcm, c.params));
    EXPECT_TRUE(r.Logged(c.line)) << c.line;
    ASSERT_EQ(r.b.PowerUp({{{33}, {}, {}, {}}}).readNotify, 0);
    const auto got = r.Page(kI33 - 2, 0, 0);
    std::vector<uint8_t> plain(r.b.ImagePage(kI33 - 2, 0), r.b.ImagePage(kI33 - 2, 0) + r.b.PageBytes());
    const fm::Header33 a = fm::Allocate33(ShapeOf(r.geo), 24, kI33, {33});
    // No serial number is set in these cases, so the header is expected to carry 0.
    const auto hd = fm::Header33Bytes(ShapeOf(r.geo), 24, 0, a);
    std::fill(plain.begin(), plain.begin() + c.mainBytes, 0xFF);
    std::copy(hd.begin(), hd.end(), plain.begin());
    EXPECT_EQ(got, BcmSpare(ShapeOf(r.geo), plain, c.pos));
}

// The default position depends on the page: 32 for 2048 bytes, 8 for 512. A value above the limit
// of 50 is reported and the default stays in force.
INSTANTIATE_TEST_SUITE_P(
    Cases, FfxBcm,
    ::testing::Values(
        BcmCase{"Defaults2048", 8, 2048, 64, {}, 32, "ECC result store from #32 byte of spare area, 0 based.\n"},
        BcmCase{"Defaults512", 8, 512, 16, {}, 8, "ECC result store from #8 byte of spare area, 0 based.\n"},
        BcmCase{"Wide", 16, 2048, 64, {}, 32, "ECC result store from #32 byte of spare area, 0 based.\n"},
        BcmCase{"Moved", 8, 2048, 64, {{"ECC store from", 50}}, 50, "ECC result store from #50 byte of spare area, 0 based.\n"},
        // 51 would put the marker's code past the spare area; 52 is past the sector codes' limit.
        BcmCase{"MarkerCodePastTheEnd", 8, 2048, 64, {{"ECC store from", 51}}, 32,
                "WARNNING! The value 51 of [ECC store from] is invalid, max #50 allowed\n"},
        BcmCase{"PastTheLimit", 8, 2048, 64, {{"ECC store from", 52}}, 32,
                "WARNNING! The value 52 of [ECC store from] is invalid, max #50 allowed\n"}),
    [](const ::testing::TestParamInfo<BcmCase>& i) { return i.param.name; });

// ---- refusals at Initialize, before anything is written ----

struct RefusalCase {
    const char* name;
    uint32_t id;
    Geometry geo;
    Params params;
    // Compared as a prefix, so a case can leave out the rest of a long message. The file name has
    // to match in full.
    const char* text;   // the error's text (prefix)
    const char* file;
};

class FfxRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Make alone must return the error, so these cases never reach PowerUp. The code is the same
// throughout, and only the text tells which check refused.
TEST_P(FfxRefusals, ErrorTextAndNoSelectionLeftBehind) {
    const RefusalCase& c = GetParam();
    Rig r(c.geo);
    const auto e = r.Make(c.id, c.params);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->text.rfind(c.text, 0), 0u) << e->text;
    EXPECT_EQ(e->file, c.file);
}

Geometry ImgGeo(uint32_t dev, uint32_t img) {
    Geometry g = Geo();
    g.devBlocks = dev;
    g.imgBlocks = img;
    return g;
}
// Takes the geometry by value, so it can wrap a temporary inside the case list.
Geometry BadMax(Geometry g, uint32_t m) {
    g.blkBadMax = m;
    return g;
}

// The numbers follow from the rules: 64 x 3 / 128 gives a reserve of 1, too few for two map
// copies. A 512-byte page less its 32 header bytes holds 120 entries of 4 bytes, fewer than 192.
// Image 2 would end at 53 + 113 = 166, past 165. For a file system from 1010 the computed reserve
// is 0, so the start check has to come before the comparison of the reserves.
INSTANTIATE_TEST_SUITE_P(
    Cases, FfxRefusals,
    ::testing::Values(
        RefusalCase{"ImageLargerThanDevice", kV3, ImgGeo(1024, 1025), {}, "Image blks exceed device blks", "BBMgr_Datalight_v3"},
        RefusalCase{"ReserveTooSmallForTheMap", kV3, ImgGeo(64, 64), {}, "A reserve of 1 blocks cannot hold", "BBMgr_Datalight_v3"},
        RefusalCase{"ImageLeavesNoRoom", kV41, ImgGeo(1024, 25), {}, "An image of 25 blocks leaves no room", "BBMgr_Datalight_v41"},
        RefusalCase{"ReserveLargerThanTheMap", kV3, [] { Geometry g = Geo(8, 512, 16, 8192); return g; }(), {},
                    "A reserve of 192 blocks is larger than the map page's 120 entries", "BBMgr_Datalight_v3"},
        RefusalCase{"MveccSpareTooSmall", kMv, Geo(8, 512, 16), {}, "The spare area has no room for the ECC of 1 sectors",
                    "BBMgr_Datalight_v3_MVECC"},
        RefusalCase{"BcmPageSize", kBcm, Geo(8, 4096, 224), {}, "Page size note supported yet!\n", "BBMgr_Datalight_v33_BCM5892"},
        RefusalCase{"TiOrder", kTi, BadMax(Geo(), 20), {{"TI Partition: 2nd Image Start Block", 0}},
                    "Image 1 followed by 2 then File System", "BBMgr_TI_XL_FFX3"},
        RefusalCase{"TiImage1Wraps", kTi, BadMax(Geo(), 20), {{"TI Partition: 1st Image Code Size (blocks)", 60}},
                    "Image 1 (60 blocks from block 0) runs into image 2 at block 53", "BBMgr_TI_XL_FFX3"},
        RefusalCase{"TiImage2Wraps", kTi, BadMax(Geo(), 20), {{"TI Partition: 2nd Image Code Size (blocks)", 113}},
                    "Image 2 (113 blocks from block 53) runs into the file system at block 165", "BBMgr_TI_XL_FFX3"},
        RefusalCase{"TiReserveDisagrees", kTi, BadMax(Geo(), 24), {},
                    "The map page's reserve of 20 blocks ((D - FS start) x 3 / 128) differs from the 24 blocks",
                    "BBMgr_TI_XL_FFX3"},
        RefusalCase{"TiFsPastTheMap", kTi, BadMax(Geo(), 20), {{"TI Partition: FS Image Start Block", 1010}},
                    "The file system from block 1010 starts past the map blocks at 1004", "BBMgr_TI_XL_FFX3"}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return i.param.name; });

// ---- the X-Loader scheme ----

struct TiCase {
    const char* name;
    std::vector<uint32_t> bad;
    std::vector<std::pair<uint32_t, uint32_t>> phys;   // logical -> physical on the socket
    const char* line;                                  // a failure line, or nullptr
};

class FfxXLoader : public ::testing::TestWithParam<TiCase> {};

// Runs on the default partitions: image 1 in 0 to 51 with spare block 52, image 2 in 53 to 108
// with spares 109 to 164, and the file system from 165.
TEST_P(FfxXLoader, BootImagesSkipAndTheFileSystemIsReplaced) {
    const TiCase& c = GetParam();
    // The reserve must be (1024 - 165) x 3 / 128 = 2577 / 128, truncated to 20, which puts the map
    // copies on logical blocks 1004 and 1005.
    Rig r(BadMax(Geo(), 20));
    ASSERT_FALSE(r.Make(kTi));
    EXPECT_TRUE(r.Logged("1st ptn, start at blk #0, total #52 blks\n"));
    EXPECT_TRUE(r.Logged("FFX ptn, start at blk #165\n"));
    for (uint32_t b = 52; b < 53; ++b) EXPECT_EQ(r.b.host.BlockFlagGet(1, b), 0);
    // The spare blocks hold no image data, so they must not be selected for programming.
    for (uint32_t b = 109; b < 165; ++b) ASSERT_EQ(r.b.host.BlockFlagGet(1, b), 0) << b;
    const auto up = r.b.PowerUp({{c.bad, {}, {}, {}}});
    ASSERT_FALSE(up.error) << up.error->what();
    if (c.line != nullptr) {
        EXPECT_TRUE(r.Logged("There are too many bad blocks in Image 1 on the device "));
        EXPECT_TRUE(r.Logged(c.line)) << c.line;
        ASSERT_EQ(r.b.host.Failures().size(), 1u);
        EXPECT_EQ(r.b.host.Failures()[0].mask, 1u);
        // A failed socket has no map page and no moved blocks left to compare.
        return;
    }
    EXPECT_TRUE(r.b.host.Failures().empty());
    for (const auto& [l, p] : c.phys) EXPECT_EQ(r.b.Translate(l)[0], p) << l;
    // Spare blocks address themselves on every socket.
    for (uint32_t l : {52u, 109u, 164u}) EXPECT_EQ(r.b.Translate(l), (bbm_bench::Phys{l, l, l, l})) << l;
    const fm::Shape shape = ShapeOf(r.geo);
    const fm::Reserve res = fm::TopDown(shape, 20, c.bad, 165, true);
    ASSERT_TRUE(res.fail.empty());
    const auto page = r.Page(1004, 0, 0);
    EXPECT_EQ(page, fm::MapPage(shape, 20, res, 0, 165));
    // (D - F) - r = 859 - 20 = 839 with its parity bit; the block field is 64 x 2048 words.
    EXPECT_EQ(Bytes({page[8], page[9], page[10], page[11], page[12], page[13]}),
              Bytes({0x47, 0x03, 0x00, 0x80, 0x00, 0x80}));
}

// One bad block in image 1 uses up its only spare, so 51 goes to 52; a second one cannot be
// absorbed. In the spare-of-image-1 case, bad block 52 shifts nothing, and block 60 must still be
// found as the bad block of image 2. Block 175 belongs to the file system and is replaced by 1021,
// leaving 176 in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, FfxXLoader,
    ::testing::Values(
        TiCase{"NoBad", {}, {{0, 0}, {51, 51}, {53, 53}, {165, 165}, {1003, 1003}}, nullptr},
        TiCase{"OneInImage1", {10}, {{9, 9}, {10, 11}, {51, 52}, {53, 53}}, nullptr},
        TiCase{"OneAtImage2", {53}, {{52, 52}, {53, 54}, {108, 109}}, nullptr},
        TiCase{"SpareOfImage1DoesNotHideImage2", {52, 60}, {{51, 51}, {59, 59}, {60, 61}}, nullptr},
        TiCase{"FileSystemReplaced", {175}, {{175, 1021}, {176, 176}}, nullptr},
        TiCase{"TwoInImage1", {10, 20}, {},
               "need:2 blocks of padding on DUT4 \n"}),
    [](const ::testing::TestParamInfo<TiCase>& i) { return i.param.name; });

} // namespace
