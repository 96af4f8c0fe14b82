// "Skip with DPS" (0x54): placement of the body and of the DPS area, the per-socket rewrite of
// the DPS table page (fields, entry runs, entry 15, section ECC checked with the codec), the
// pages left as the image, reading without the DPS area, the refusals at Initialize, and every
// page four sockets with different bad blocks receive, against the rules written in dps_model.h.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_marktable.h"
#include "dps_model.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::SchemeBench;
using dps_model::Bad;
using dps_model::Entry;
using dps_model::Le32;
using dps_model::Put32;

constexpr uint32_t kId = 0x54;
constexpr uint32_t kS = 16;

// 1024 blocks of two 2048 + 64-byte pages, budget 20: P = 1004, DPS area logical 1000..1003.
Geometry Geo() {
    Geometry g;
    g.pagesPerBlk = 2;
    return g;
}

// A bench with the pattern image whose DPS-area blocks carry the table t (entry 15 varied per
// block so that each block's own page 0 is seen to be used).
struct Rig {
    SchemeBench b;
    uint32_t P = 1004;
    explicit Rig(const dps_model::Table& t, Geometry g = Geo()) : b(g) {
        b.ImageMake();
        for (uint32_t k = 1; k <= 4; ++k) {
            dps_model::Table own = t;
            own.field52 = t.field52 + k;
            dps_model::TableWrite(b.ImagePage(P - k, 0), kS, own);
        }
    }
};

dps_model::Table Sample() {
    dps_model::Table t;
    t.field52 = 40;
    const uint32_t blocks[16] = {3, 9, 17, 30, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1015};
    for (unsigned j = 0; j < 16; ++j) t.block[j] = blocks[j], t.type[j] = j;
    return t;
}

using dps_model::Table54Expected;

std::vector<uint8_t> ImageBytes(SchemeBench& b, uint32_t block, uint32_t page) {
    return std::vector<uint8_t>(b.ImagePage(block, page), b.ImagePage(block, page) + b.PageBytes());
}
bbm_bench::SocketBlocks On0(const Bad& bad) { return {bad, Bad{}, Bad{}, Bad{}}; }

// ---------------------------------------------------------------------------------------------
// Placement: the body skips from block 0, the DPS area counts good blocks from the top.

struct PlaceCase {
    const char* name;
    Bad bad;
    uint32_t logical;
    uint32_t want;
};

class DpsPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(DpsPlacement, LogicalToPhysical) {
    const PlaceCase& c = GetParam();
    Rig r(Sample());
    ASSERT_FALSE(r.b.Create(kId));
    ASSERT_EQ(r.b.mgr->NumBlocksProgGet(), 1004u);
    r.b.PowerUp(On0(c.bad));
    bbm_bench::Phys p{};
    ASSERT_FALSE(r.b.TranslateRun(c.logical, p));
    EXPECT_EQ(p[0], c.want);
    EXPECT_EQ(p[1], c.logical < 1000 ? c.logical : 1024 - (1004 - c.logical));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DpsPlacement,
    ::testing::Values(PlaceCase{"TopNoBad", {}, 1003, 1023}, PlaceCase{"FourthFromTop", {}, 1000, 1020},
                      PlaceCase{"K3Over1023And1020", {1020, 1023}, 1001, 1019},
                      PlaceCase{"K1Over1023", {1020, 1023}, 1003, 1022},
                      PlaceCase{"K4Over1023And1020", {1020, 1023}, 1000, 1018},
                      PlaceCase{"BodySkipsBothBelow", {3, 7}, 5, 6}, PlaceCase{"BodyPastSecond", {3, 7}, 6, 8},
                      PlaceCase{"BodyLastWithBadAtTop", {1, 1023}, 999, 1000}),
    [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// The table's entries on one socket.

struct EntryCase {
    const char* name;
    Bad bad;
    std::vector<uint32_t> entries;   // e[0..]; the rest 0, e[15] last given
    uint32_t e15;
    std::vector<uint32_t> want;      // e[0..] as given
    uint32_t want15;
};

class DpsEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DpsEntries, RunForwardEntry15Downward) {
    const EntryCase& c = GetParam();
    dps_model::Table t;
    for (size_t j = 0; j < c.entries.size(); ++j) t.block[j] = c.entries[j];
    t.block[15] = c.e15;
    SchemeBench b(Geo());
    b.ImageMake();
    dps_model::TableWrite(b.ImagePage(1003, 0), kS, t);
    ASSERT_FALSE(b.Create(kId));
    b.PowerUp(On0(c.bad));
    ImagePageInfo w = b.Window(0, 1024);
    bbm_bench::PageData d;
    ASSERT_FALSE(b.PageGet(1003, 0, w, d));
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
    for (size_t j = 0; j < c.want.size(); ++j) EXPECT_EQ(Le32(d.ptrs[0] + Entry(unsigned(j), kS) + 8), c.want[j]) << j;
    EXPECT_EQ(Le32(d.ptrs[0] + Entry(15, kS) + 8), c.want15);
    // Socket 1 has no bad blocks: its entries stay.
    for (size_t j = 0; j < c.entries.size(); ++j) EXPECT_EQ(Le32(d.ptrs[1] + Entry(unsigned(j), kS) + 8), c.entries[j]);
}

const uint32_t kNone = 0xFFFFFFFFu;
INSTANTIATE_TEST_SUITE_P(
    Cases, DpsEntries,
    ::testing::Values(
        EntryCase{"RunOfThreeOver15", {15}, {10, 20, 30, 0, 5}, 1023, {10, 21, 31, 0, 5}, 1023},
        EntryCase{"Entry15Under1022Stays", {1022}, {}, 1023, {}, 1023},
        EntryCase{"Entry15On1023GoesDown", {1023}, {}, 1023, {}, 1022},
        EntryCase{"Entry15CountsEveryBadAbove", {500, 900}, {}, 100, {}, 98},
        // Every entry of 0..14 ascending: the run is 14 long, entry 14 stays.
        EntryCase{"WholeRunStopsAt14", {4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0,
                  {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, 0},
        // Values the device does not have, or would leave it, are kept as the image has them.
        EntryCase{"NoBlockInRunStays", {3}, {10, kNone, 0}, kNone, {11, kNone, 0}, kNone},
        EntryCase{"RunPastTheDeviceStays", {1, 2, 3, 4, 5}, {1020, 1021}, 0, {1020, 1021}, 0},
        EntryCase{"Entry15ZeroUnderBadStays", {15}, {}, 0, {}, 0}),
    [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------

TEST(DpsScheme, EveryPageFourSocketsReceiveFollowsTheRules) {
    const std::array<Bad, 4> bad = {Bad{}, Bad{3, 500, 1023}, Bad{15, 1001, 1020, 1021}, Bad{1, 2, 998, 1022}};
    Rig r(Sample());
    ASSERT_FALSE(r.b.Create(kId));
    const auto up = r.b.PowerUp({bad[0], bad[1], bad[2], bad[3]});
    ASSERT_FALSE(up.error);
    ASSERT_EQ(up.readNotify, 0);
    std::array<dps_model::Store, 4> got;
    ASSERT_TRUE(dps_model::Program(r.b, 2, got));
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        ASSERT_EQ(got[s].size(), 1004u * 2);
        for (uint32_t i = 0; i < 1000; ++i) {
            const uint32_t phys = dps_model::Up(bad[s], i, 1024);
            for (uint32_t pg = 0; pg < 2; ++pg)
                ASSERT_EQ(got[s][std::make_pair(phys, pg)], ImageBytes(r.b, i, pg))
                    << "logical " << i;
        }
        for (uint32_t k = 1; k <= 4; ++k) {
            const uint32_t phys = dps_model::FromTop(bad[s], 1024, k);
            const uint8_t* image = r.b.ImagePage(1004 - k, 0);
            const auto& page0 = got[s][std::make_pair(phys, 0u)];
            EXPECT_EQ(page0, Table54Expected(image, bad[s], 1024)) << "k " << k;
            EXPECT_EQ(Le32(&page0[68]), bad[s].size());
            for (uint32_t i = 0; i < 4; ++i) {
                const auto code = dps_model::EccWord256(&page0[528 * i]);
                EXPECT_TRUE(std::equal(code.begin(), code.end(), page0.begin() + 528 * i + 518)) << "section " << i;
            }
            // Page 1 of a DPS block is the image page on every socket.
            EXPECT_EQ(got[s][std::make_pair(phys, 1u)], ImageBytes(r.b, 1004 - k, 1));
        }
    }
}

TEST(DpsScheme, OnlyPageZeroOfTheAreaIsPerSocketAndReadingLeavesTheAreaOut) {
    Rig r(Sample());
    ASSERT_FALSE(r.b.Create(kId));
    r.b.PowerUp(On0({5}));
    ImagePageInfo w = r.b.Window(0, 1024);
    const auto before = ImageBytes(r.b, 1002, 0);
    bbm_bench::PageData d;
    ASSERT_FALSE(r.b.PageGet(1002, 0, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
    ASSERT_FALSE(r.b.PageGet(1001, 1, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
    EXPECT_EQ(d.ptrs[0], r.b.ImagePage(1001, 1));
    ASSERT_FALSE(r.b.PageGet(999, 0, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
    EXPECT_EQ(r.b.mgr->NumBlocksReadGet(), 1000u);
    uint8_t* dst = nullptr;
    ASSERT_FALSE(r.b.PageGetRead(1002, 0, w, dst));
    EXPECT_EQ(dst, r.b.ImagePage(1002, 0));
    // The image itself is never written.
    EXPECT_EQ(ImageBytes(r.b, 1002, 0), before);
}

TEST(DpsScheme, MarkTableDestructorAndNothingLeft) {
    SchemeBench b(Geo());
    b.ImageMake();
    ASSERT_FALSE(b.Create(kId));
    ASSERT_EQ(b.mgr->HasSpecialBBmark(), 1);
    const uint16_t* t = b.mgr->GetSpecialBBmark();
    ASSERT_NE(t, nullptr);
    for (uint32_t i = 0; i < 55; ++i) EXPECT_EQ(t[i], i == 0 || i == 53 ? 3 : i == 54 ? 15 : 0) << i;
    b.host.DebugClear();
    b.Destroy();
    EXPECT_NE(b.host.DebugText().find("BBMgr_Skip_DPS: dtor\n"), std::string::npos);
    EXPECT_TRUE(b.host.LeakCheck().empty());
    EXPECT_EQ(b.PoolHeld(), 0u);
}

struct RefuseCase {
    const char* name;
    Geometry g;
    unsigned failAllocFrom;
    uint32_t code;
    const char* text;
};

class DpsRefusal : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(DpsRefusal, AtInitializeWithItsText) {
    const RefuseCase& c = GetParam();
    SchemeBench b(c.g);
    b.host.FailAllocFrom(c.failAllocFrom);
    const auto e = b.Create(kId);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->file, "BBMgr_Skip_DPS");
    EXPECT_EQ(e->text, c.text);
    b.Destroy();
    EXPECT_TRUE(b.host.LeakCheck().empty());
}

Geometry Wide() {
    Geometry g = Geo();
    g.width = 16;
    g.pageWords = 1024;
    g.spareWords = 32;
    return g;
}
Geometry Page4K() {
    Geometry g = Geo();
    g.pageWords = 4096;
    g.spareWords = 224;
    return g;
}
Geometry Budget(uint32_t devBlocks, uint32_t maxBad) {
    Geometry g = Geo();
    g.devBlocks = g.imgBlocks = devBlocks;
    g.blkBadMax = maxBad;
    return g;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DpsRefusal,
    ::testing::Values(
        RefuseCase{"SixteenBitBus", Wide(), 0, 0x229, "device data width specified niether 16 nor 8!?"},
        RefuseCase{"OtherPageSize", Page4K(), 0, 0x229, "Skip with DPS needs pages of 2048 + 64 bytes, not 4096 + 224"},
        RefuseCase{"NoRoomForTheArea", Budget(16, 13), 0, 0x229,
                   "Skip with DPS needs 4 blocks for the DPS area: 3 blocks left after a bad block budget of 13"},
        // Without memory the mark table is left out; the page buffers are not.
        RefuseCase{"NoMemoryForThePages", Geo(), 1, 0x229, "Allocation of DPS Failed."}),
    [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// The three DPS schemes in the registry, and the lines their destructors leave.

struct Registered {
    uint32_t id;
    const char* name;
    const char* file;
    const char* dtor;
};

class DpsRegistry : public ::testing::TestWithParam<Registered> {};

TEST_P(DpsRegistry, IdNameFileAndDestructorLines) {
    const Registered& c = GetParam();
    BadBlockMgr::BBQueryFunc q = nullptr;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        void* id = nullptr;
        if (BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &id) && BBSchemeIdFromSlot(id) == c.id)
            q = BadBlockMgr::BBQ_Ptrs[i];
    }
    ASSERT_NE(q, nullptr);
    void* name = nullptr;
    void* file = nullptr;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_SCHEME_NAME, &name));
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
    EXPECT_STREQ(static_cast<const char*>(name), c.name);
    EXPECT_STREQ(static_cast<const char*>(file), c.file);
    SchemeBench b(Geo());
    ASSERT_FALSE(b.Construct(c.id));
    EXPECT_EQ(b.host.EventLog().back(), std::string("Bad blocking scheme = ") + c.name);
    b.host.DebugClear();
    b.Destroy();
    EXPECT_EQ(b.host.DebugText(), c.dtor);
    EXPECT_EQ(b.PoolHeld(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, DpsRegistry,
    ::testing::Values(Registered{0x54, "Skip with DPS", "BBMgr_Skip_DPS", "BBMgr_Skip_DPS: dtor\nBadBlockMgr: dtor\n"},
                      Registered{0x86, "Skip_MX31", "BBMgr_Skip_MX31",
                                 "BBMgr_Skip_MX31: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
                      Registered{0xB1, "Skip_MX51", "BBMgr_Skip_MX51",
                                 "BBMgr_Skip_MX51: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"}),
    [](const auto& i) { return std::string(i.param.file); });

} // namespace
