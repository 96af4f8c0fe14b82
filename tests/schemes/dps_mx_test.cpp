// Skip_MX31 (0x86) and Skip_MX51 (0xB1): the table block read once from the image, the host
// block selection, the block maps, the socket copies of the table block (fields, mapped entries,
// section ECC checked with the codecs), 0xB1's bad-block table page with its BCH parity and
// signature check, the refusals, and every page four sockets with different bad blocks receive,
// against the rules written in dps_model.h.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dps_model.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::SchemeBench;
using dps_model::Bad;
using dps_model::Entry;
using dps_model::Le32;
using dps_model::Put32;

// What the rules say of each scheme.
struct Mx {
    uint32_t id;
    const char* file;
    Geometry g;
    // Number of pages at the start of a DPS-area block that hold the rewritten table copy. The
    // whole-job test compares pages below this number with the expected copy, and any later page
    // with the image page of that block.
    uint32_t copyPages;
    uint32_t S;
    // These are byte offsets from the start of the copy, not of a page, so a reader must split
    // them by the page size. With 2112-byte pages, an offset of 2640 means page 1, byte 528.
    std::vector<uint32_t> sections;   // offsets of the rewritten sections in the copy
};

Geometry Mx31Geo() {
    Geometry g;
    g.pagesPerBlk = 8;
    return g;   // 1024 blocks, budget 20
}
// The page is 4096 + 224 = 4320 bytes. Image and device have the same number of blocks, so the
// table block, four below the top of the device, is also four below the top of the image.
Geometry Mx51Geo(uint32_t blocks = 64, uint32_t maxBad = 4) {
    Geometry g;
    g.devBlocks = g.imgBlocks = blocks;
    g.blkBadMax = maxBad;
    g.pagesPerBlk = 4;
    g.pageWords = 4096;
    g.spareWords = 224;
    return g;
}
Mx Mx31() {
    return {0x86, "BBMgr_Skip_MX31", Mx31Geo(), 8, 16, dps_model::Mx31Sections()};
}
Mx Mx51(uint32_t blocks = 64, uint32_t maxBad = 4) { return {0xB1, "BBMgr_Skip_MX51", Mx51Geo(blocks, maxBad), 4, 26, {0, 538}}; }

// Gives the bad blocks to socket 0 and leaves the other three sockets without any, so a test can
// read its result at index 0.
bbm_bench::SocketBlocks On0(const Bad& bad) { return {bad, Bad{}, Bad{}, Bad{}}; }

// Entries 6 to 8 are counted from the end of the device so that they keep their meaning on other
// sizes: 1021, 1018 and 1029 for 1024 blocks, or 61, 58 and 69 for 64 blocks.
dps_model::Table Sample(uint32_t devBlocks) {
    dps_model::Table t;
    t.field52 = 7;
    // Entries 0..4 name body blocks, 5 an empty entry, 6 a DPS-area block, 7 a reserve block, 8
    // a block past the device, 9 the bad-block table block (block 0 follows).
    const uint32_t blocks[16] = {1, 2, 5, 9, 11, 13, devBlocks - 3, devBlocks - 6, devBlocks + 5, 12, 0, 0, 0, 0, 0, 0};
    // Entry 5 and entries 10 to 15 get type 0xFF. Entry 5 also has a nonzero block, 13, which lets
    // a test see that an empty entry is not remapped.
    for (unsigned j = 0; j < 16; ++j) t.block[j] = blocks[j], t.type[j] = j == 5 || j > 9 ? 0xFF : j;
    return t;
}

// A bench whose image already holds a valid table block and a signed bad-block table block. A test
// may still change the image or the host's parameters, but must do so before Create if the change
// is to affect what the scheme reads there.
struct Rig {
    Mx mx;
    SchemeBench b;
    uint32_t D;
    Rig(const Mx& m, const dps_model::Table& t) : mx(m), b(m.g), D(m.g.devBlocks) {
        b.ImageMake();
        // ImageMake has to come first, since the table and the signature are written into the
        // image it makes. The table goes to the fourth block from the top: block 1020 of 1024, or
        // 60 of 64.
        dps_model::TableWrite(b.ImagePage(D - 4, 0), m.S, t);
        // Block 12 is the block that entry 9 of the sample table names. A test that passes another
        // table has to sign the block its own entries lead to.
        uint8_t* bbt = b.ImagePage(12, 0);
        std::memcpy(bbt, "BADT", 4);
        b.host.ImageSet(b.image);
    }
    explicit Rig(const Mx& m) : Rig(m, Sample(m.g.devBlocks)) {}
    uint32_t PageBytes() const { return b.PageBytes(); }
    // First block of the reserve, which lies between the body and the four DPS-area blocks. It is
    // 1024 - 20 - 4 = 1000 for the default 0x86 rig and 64 - 4 - 4 = 56 for the default 0xB1 rig.
    // The subtraction is unsigned, so it only makes sense when the budget plus four fits the
    // device.
    uint32_t R() const { return D - mx.g.blkBadMax - 4; }
    // Body blocks programmed: 0x86 deselects block R, 0xB1 leaves it to the host (selected here).
    uint32_t Body() const { return R() + (mx.id == 0xB1 ? 1 : 0); }
};

dps_model::MxLayout Layout(const Rig& r) {
    return {r.mx.id == 0xB1, r.D, r.mx.g.blkBadMax, r.mx.S, r.mx.sections};
}
uint32_t MapOf(const Rig& r, const Bad& bad, uint32_t i) { return dps_model::MxMap(Layout(r), bad, i); }
// Builds the expectation from the table block as it stands in the image at the time of the call,
// so changes a test makes to the image beforehand are taken in.
std::vector<uint8_t> ExpectedCopy(Rig& r, const Bad& bad) {
    return dps_model::MxCopyExpected(Layout(r), r.b.ImagePage(r.D - 4, 0), size_t(r.mx.copyPages) * r.PageBytes(), bad);
}

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

// ---------------------------------------------------------------------------------------------
// Every page of four sockets, both schemes.

class MxWhole : public ::testing::TestWithParam<Mx> {};

// Plays the whole program loop, then checks three things per socket: which physical blocks were
// written, the bytes of their pages, and the table fields and section codes as read back from the
// stored pages. The last step recomputes the codes from the received bytes and so does not depend
// on the expected copy.
TEST_P(MxWhole, EveryPageFourSocketsReceiveFollowsTheRules) {
    Rig r(GetParam());
    const uint32_t D = r.D;
    // Socket 0 is the case without bad blocks. The others have bad blocks in the body as well as
    // near the top: D - 1 and D - 3 lie inside the DPS area and shift it down, while D - 5 lies
    // just below it in the reserve.
    const std::array<Bad, 4> bad = {Bad{}, Bad{3, D - 1}, Bad{2, 11, D - 3}, Bad{1, 7, D - 5}};
    ASSERT_FALSE(r.b.Create(r.mx.id));
    const auto up = r.b.PowerUp({bad[0], bad[1], bad[2], bad[3]});
    ASSERT_FALSE(up.error);
    ASSERT_EQ(up.readNotify, 0);
    std::array<dps_model::Store, 4> got;
    ASSERT_TRUE(dps_model::Program(r.b, r.mx.g.pagesPerBlk, got));
    const uint32_t ppb = r.mx.g.pagesPerBlk, pb = r.PageBytes();
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        std::set<uint32_t> written;
        for (const auto& [at, bytes] : got[s]) written.insert(at.first);
        std::set<uint32_t> want;
        for (uint32_t i = 0; i < r.Body(); ++i) want.insert(MapOf(r, bad[s], i));
        for (uint32_t k = 1; k <= 4; ++k) want.insert(dps_model::FromTop(bad[s], D, k));
        // Comparing whole sets catches a stray write into the reserve or a bad block as well as a
        // missing block. It is an ASSERT because the page checks below look up these same blocks.
        ASSERT_EQ(written, want);
        for (uint32_t i = 0; i < r.Body(); ++i)
            for (uint32_t pg = 0; pg < ppb; ++pg) {
                std::vector<uint8_t> expect = Bytes(r.b.ImagePage(i, pg), pb);
                // Only page 0 of the table block differs per socket, and only where the socket has
                // bad blocks. For the bad blocks 3 and 63, byte 4 holds the count 2, byte 8 holds
                // 3 and byte 12 holds 63.
                if (r.mx.id == 0xB1 && i == 12 && pg == 0 && !bad[s].empty()) {
                    Put32(&expect[4], uint32_t(bad[s].size()));
                    for (size_t n = 0; n < bad[s].size(); ++n) Put32(&expect[8 + 4 * n], bad[s][n]);
                    // The parity has to be computed after the count and the list are in place,
                    // since it covers them. It is then stored from byte 524 on.
                    const auto parity = dps_model::EccMx51(&expect[0]);
                    std::copy(parity.begin(), parity.end(), expect.begin() + 524);
                }
                ASSERT_EQ(got[s][std::make_pair(MapOf(r, bad[s], i), pg)], expect) << "logical " << i << " page " << pg;
            }
        // One expected copy serves the four area blocks of a socket, because their table pages are
        // alike and depend only on that socket's bad blocks.
        const std::vector<uint8_t> copy = ExpectedCopy(r, bad[s]);
        for (uint32_t k = 1; k <= 4; ++k) {
            const uint32_t phys = dps_model::FromTop(bad[s], D, k);
            for (uint32_t pg = 0; pg < ppb; ++pg) {
                const auto& page = got[s][std::make_pair(phys, pg)];
                if (pg < r.mx.copyPages)
                    EXPECT_TRUE(std::equal(page.begin(), page.end(), copy.begin() + size_t(pg) * pb)) << k << " " << pg;
                else
                    EXPECT_EQ(page, Bytes(r.b.ImagePage(D - k, pg), pb)) << k << " " << pg;
            }
            // The fields and the codes, read as the device holds them.
            const auto& p0 = got[s][std::make_pair(phys, 0u)];
            EXPECT_EQ(Le32(&p0[68]), bad[s].size());
            // Field 52 names the place of the first reserve block, in both schemes. 0x86 does not
            // program that block, yet the field must still hold its mapped number.
            EXPECT_EQ(Le32(&p0[52]), MapOf(r, bad[s], r.R()));
            EXPECT_EQ(Le32(&p0[Entry(0, r.mx.S) + 8]), MapOf(r, bad[s], 1));
            // Entry 6 names D - 3, a DPS-area block, so it is mapped by counting good blocks down
            // from the top and not by the body's map. D - 3 is the third from the top, hence the
            // 3.
            EXPECT_EQ(Le32(&p0[Entry(6, r.mx.S) + 8]), dps_model::FromTop(bad[s], D, 3));
            // The code is recomputed over the section as received and compared with the bytes
            // stored behind it, at 524 for 0xB1 and at 518 for 0x86.
            for (uint32_t at : r.mx.sections) {
                const size_t page = at / pb, in = at % pb;
                const auto& sp = got[s][std::make_pair(phys, uint32_t(page))];
                const auto code = r.mx.id == 0xB1 ? dps_model::EccMx51(&sp[in]) : dps_model::EccMx31(&sp[in]);
                EXPECT_TRUE(std::equal(code.begin(), code.end(), sp.begin() + ptrdiff_t(in) + (r.mx.id == 0xB1 ? 524 : 518)))
                    << "section at " << at;
            }
        }
    }
}

// The name is chosen between two schemes only. A third value here needs its own name, since
// googletest demands unique names within a suite.
INSTANTIATE_TEST_SUITE_P(Schemes, MxWhole, ::testing::Values(Mx31(), Mx51()),
                         [](const auto& i) { return std::string(i.param.id == 0x86 ? "MX31" : "MX51"); });

// ---------------------------------------------------------------------------------------------

TEST(Mx31, SelectionOfTheReserveAndTheTopBlocks) {
    // Create alone must set the selection, so the flags are checked before power-up. The 20 blocks
    // from 1000 to 1019 are the reserve and stay deselected.
    Rig r(Mx31());
    ASSERT_FALSE(r.b.Create(0x86));
    for (uint32_t i = 0; i < 1024; ++i) EXPECT_EQ(r.b.host.BlockFlagGet(1, i), i < 1000 || i >= 1020 ? 1 : 0) << i;
    r.b.PowerUp(On0({1021, 1023}));
    // Good blocks are counted down from the top: with 1021 and 1023 bad they are 1022, 1020, 1019
    // and 1018, which become logical 1023, 1022, 1021 and 1020.
    const uint32_t want[4] = {1018, 1019, 1020, 1022};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(r.b.Translate(1020 + i)[0], want[i]);
}

TEST(Mx31, WithoutBadBlocksTheCopyDiffersOnlyInFieldsEntriesAndCodes) {
    Rig r(Mx31());
    ASSERT_FALSE(r.b.Create(0x86));
    r.b.PowerUp({});
    ImagePageInfo w = r.b.Window(0, 1024);
    const uint8_t* image = r.b.ImagePage(1020, 0);
    // Offsets in the copy where a difference from the image is accepted: two 4-byte fields, the
    // block number of 16 entries, and 5 code bytes in each of 12 sections. The test does not
    // require these bytes to differ, it only forbids differences elsewhere.
    std::set<uint32_t> allowed;
    auto field = [&](uint32_t at) {
        for (uint32_t i = 0; i < 4; ++i) allowed.insert(at + i);
    };
    field(52);
    field(68);
    for (unsigned j = 0; j < 16; ++j) field(Entry(j, 16) + 8);
    // Twelve sections of 528 bytes fill the first three 2112-byte pages, so pages 3 to 7 must
    // equal the image exactly.
    for (uint32_t i = 0; i < 12; ++i)
        for (uint32_t k = 518; k < 523; ++k) allowed.insert(528 * i + k);
    for (uint32_t pg = 0; pg < 8; ++pg) {
        bbm_bench::PageData d;
        ASSERT_FALSE(r.b.PageGet(1023, pg, w, d));
        // In this mode each socket has its own pointer. The check comes before ptrs[2] is read,
        // because in gang mode the page for the four sockets is at ptrs[0].
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
        for (uint32_t k = 0; k < 2112; ++k)
            if (d.ptrs[2][k] != image[pg * 2112 + k]) {
                EXPECT_TRUE(allowed.count(pg * 2112 + k)) << pg << ":" << k;
            }
    }
    // The empty entry (5) keeps its block; the reserve entry (7) and the one past the device (8) too.
    bbm_bench::PageData d;
    ASSERT_FALSE(r.b.PageGet(1021, 0, w, d));
    EXPECT_EQ(Le32(d.ptrs[0] + Entry(5, 16) + 8), 13u);
    EXPECT_EQ(Le32(d.ptrs[0] + Entry(7, 16) + 8), 1018u);
    EXPECT_EQ(Le32(d.ptrs[0] + Entry(8, 16) + 8), 1029u);
}

// The second power-up must not build on the copies of the first. Starting from those, entries
// already moved for the bad blocks 1, 2 and 3 would be mapped a second time.
TEST(Mx, EachPowerUpStartsFromTheImagesTableBlock) {
    Rig r(Mx31());
    ASSERT_FALSE(r.b.Create(0x86));
    r.b.PowerUp(On0({1, 2, 3}));
    r.b.PowerUp(On0({4}));
    ImagePageInfo w = r.b.Window(0, 1024);
    bbm_bench::PageData d;
    ASSERT_FALSE(r.b.PageGet(1022, 0, w, d));
    const auto copy = ExpectedCopy(r, {4});
    EXPECT_TRUE(std::equal(copy.begin(), copy.begin() + 2112, d.ptrs[0]));
}

// Block 1010 lies in the reserve (1000 to 1019). Null pointers tell the program loop to store
// nothing, while translation must still give a block number within the device.
TEST(Mx, BlocksTheMapsLeaveOutCarryNoData) {
    Rig r(Mx31());
    ASSERT_FALSE(r.b.Create(0x86));
    r.b.PowerUp(On0({5}));
    ImagePageInfo w = r.b.Window(0, 1024);
    bbm_bench::PageData d;
    ASSERT_FALSE(r.b.PageGet(1010, 0, w, d));
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(d.ptrs[s], nullptr);
    // Starts as a valid pointer so that the null expected below can only come from PageGetRead.
    uint8_t* dst = r.b.image.data();
    ASSERT_FALSE(r.b.PageGetRead(1010, 0, w, dst));
    EXPECT_EQ(dst, nullptr);
    for (uint32_t p : r.b.Translate(1010)) EXPECT_LT(p, 1024u);
    ASSERT_FALSE(r.b.PageGetRead(3, 1, w, dst));
    EXPECT_EQ(dst, r.b.ImagePage(3, 1));
}

// ---------------------------------------------------------------------------------------------
// 0xB1's bad-block table page.

struct WalkCase {
    const char* name;
    std::vector<uint32_t> blocks;   // entry blocks 0..; the rest 0
    // Image block that must be taken as the bad-block table block.
    uint32_t want;
};

class Mx51Walk : public ::testing::TestWithParam<WalkCase> {};

// The cases fix the rule that the table block is the nonzero entry directly before a zero entry,
// and that the last such pair wins. For 3, 0, 0, 14, 15, 0 the pairs are (3, 0) and (15, 0), which
// gives 15. Without such a pair the result is block 0.
TEST_P(Mx51Walk, TableBlockFromTheEntries) {
    const WalkCase& c = GetParam();
    dps_model::Table t;
    for (size_t j = 0; j < c.blocks.size(); ++j) t.block[j] = c.blocks[j];
    Rig r(Mx51(), t);
    // The rig has signed block 12 only, so the block this case leads to needs its own signature.
    // Otherwise socket 0, which has bad blocks, would fail the signature check.
    std::memcpy(r.b.ImagePage(c.want, 0), "BADT", 4);
    ASSERT_FALSE(r.b.Create(0xB1));
    r.b.PowerUp(On0({9, 30}));
    ImagePageInfo w = r.b.Window(0, 64);
    bbm_bench::PageData d;
    ASSERT_FALSE(r.b.PageGet(c.want, 0, w, d));
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
    EXPECT_EQ(Le32(d.ptrs[0] + 4), 2u);
    EXPECT_EQ(Le32(d.ptrs[0] + 8), 9u);
    EXPECT_EQ(Le32(d.ptrs[0] + 12), 30u);
    const auto parity = dps_model::EccMx51(d.ptrs[0]);
    EXPECT_TRUE(std::equal(parity.begin(), parity.end(), d.ptrs[0] + 524));
    // A socket without bad blocks gets the image page as it is.
    EXPECT_EQ(Bytes(d.ptrs[1], 4320), Bytes(r.b.ImagePage(c.want, 0), 4320));
    // Only page 0 carries per-socket data. From page 1 on, the table block is handed out like body
    // data, one page for the four sockets.
    ASSERT_FALSE(r.b.PageGet(c.want, 1, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
}

INSTANTIATE_TEST_SUITE_P(Cases, Mx51Walk,
                         ::testing::Values(WalkCase{"AfterTheLastRunBeforeZero", {5, 6, 7, 8, 0}, 8},
                                           WalkCase{"LastPairCounts", {3, 0, 0, 14, 15, 0}, 15},
                                           WalkCase{"NoZeroEntryMeansBlock0", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0},
                                           WalkCase{"OnlyZerosMeansBlock0", {}, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

// "BAXX" differs from "BADT" in two bytes, so a socket with bad blocks reports two failures.
// Sockets 1 and 3 have no bad blocks and are not checked. The log counts sockets down from 4, so
// socket 0 is SKT4 and socket 2 is SKT2, while the mask is 1 shifted by the socket index: 1 and 4.
TEST(Mx51, WrongBbtSignatureFailsEachSocketWithBadBlocksPerByte) {
    Rig r(Mx51());
    std::memcpy(r.b.ImagePage(12, 0), "BAXX", 4);
    ASSERT_FALSE(r.b.Create(0xB1));
    r.b.PowerUp({Bad{5}, Bad{}, Bad{6, 7}, Bad{}});
    // Drops what power-up may have recorded, so the counts below belong to the one PageGet call.
    r.b.host.FailuresClear();
    r.b.LogMark();
    ImagePageInfo w = r.b.Window(0, 64);
    bbm_bench::PageData d;
    ASSERT_FALSE(r.b.PageGet(12, 0, w, d));
    const std::vector<std::string> want = {"BBT Signature is not correct in SKT4", "BBT Signature is not correct in SKT4",
                                           "BBT Signature is not correct in SKT2", "BBT Signature is not correct in SKT2"};
    EXPECT_EQ(r.b.LogSince(), want);
    ASSERT_EQ(r.b.host.Failures().size(), 4u);
    const uint8_t masks[4] = {1, 1, 4, 4};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.b.host.Failures()[i].op, AlgorithmTypes::READ);
        EXPECT_EQ(r.b.host.Failures()[i].mask, masks[i]);
        EXPECT_EQ(r.b.host.Failures()[i].address, 0u);
        EXPECT_EQ(r.b.host.Failures()[i].expected, 1u);
    }
    // The host went on: every socket has its page.
    for (unsigned s = 0; s < 4; ++s) EXPECT_NE(d.ptrs[s], nullptr);
}

// One wrong byte gives one failure, on socket 1 (mask 2), and the host answers it with stop.
// Socket 2 would fail as well, but must not be reached, so both keep null pointers. PageGet itself
// still returns no error.
TEST(Mx51, StopAnswerEndsTheBbtPageAtOnce) {
    Rig r(Mx51());
    std::memcpy(r.b.ImagePage(12, 0), "XADT", 4);
    ASSERT_FALSE(r.b.Create(0xB1));
    r.b.PowerUp({Bad{}, Bad{5}, Bad{6}, Bad{}});
    r.b.host.FailuresClear();
    r.b.host.StopAtFailure(1);
    ImagePageInfo w = r.b.Window(0, 64);
    bbm_bench::PageData d;
    ASSERT_FALSE(r.b.PageGet(12, 0, w, d));
    EXPECT_EQ(r.b.host.Failures().size(), 1u);
    EXPECT_EQ(r.b.host.Failures()[0].mask, 2u);
    EXPECT_EQ(d.ptrs[1], nullptr);
    EXPECT_EQ(d.ptrs[2], nullptr);
}

// The list starts at byte 8 with 4 bytes per block and must end before the parity at byte 524,
// which leaves room for (524 - 8) / 4 = 129 blocks. The budget of 140 is large enough that 130 bad
// blocks fail only because of the page.
TEST(Mx51, SocketWhoseListDoesNotFitTheTablePageFailsAlone) {
    Rig r(Mx51(256, 140));
    ASSERT_FALSE(r.b.Create(0xB1));
    Bad many;
    for (uint32_t b = 1; b <= 130; ++b) many.push_back(b);
    const auto up = r.b.PowerUp({Bad{}, many, Bad{3}, Bad{}});
    EXPECT_EQ(up.readNotify, 0);
    ASSERT_EQ(r.b.host.Failures().size(), 1u);
    EXPECT_EQ(r.b.host.Failures()[0].mask, 2u);
    const auto& log = r.b.host.EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Too many bad blocks for the bad block table on SKT3: 130, at most 129"),
              log.end());
}

// Where the host programs block R, its block is one more below the DPS area: a socket whose bad
// blocks leave no four good blocks above it fails alone; deselected, the same socket fits.
TEST(Mx51, SocketWithNoRoomAboveAHostProgrammedBlockRFailsAlone) {
    for (const bool programR : {true, false}) {
        Rig r(Mx51());
        // Cleared before Create, so the scheme finds block 56 deselected from the start.
        if (!programR) r.b.host.BlockFlagSet(1, r.R(), 0);
        ASSERT_FALSE(r.b.Create(0xB1));
        // The good blocks from the top are 63, 60, 59 and 58. Below 58 there are 58 - 2 = 56 good
        // blocks, just enough for logical 0 to 55. Programming logical 56 as well would need block
        // 58, which the DPS area already holds.
        const Bad full = {2, 11, 61, 62};   // four of four: 60 good blocks for 57 + 4
        const auto up = r.b.PowerUp({Bad{}, Bad{5}, full, Bad{}});
        EXPECT_EQ(up.readNotify, 0);
        if (programR) {
            ASSERT_EQ(r.b.host.Failures().size(), 1u);
            EXPECT_EQ(r.b.host.Failures()[0].mask, 4u);
            EXPECT_EQ(r.b.host.EventLog().back(), "No room for the DPS area on Skt2");
        } else {
            EXPECT_TRUE(r.b.host.Failures().empty());
            EXPECT_EQ(r.b.Translate(60)[2], 58u);
        }
        // Socket 1 keeps its normal mapping in both runs: the failure of socket 2 must not touch
        // the others.
        EXPECT_EQ(r.b.Translate(63)[1], 63u);
    }
}

// A marker value gives both an offset and a marked entry in the table. Value 7 has no offset of
// its own and yields 0, yet entry 7 is still marked. For value 0 the two marked positions fall
// together.
TEST(Mx51, MarkTableMarkOffsetsAndDestruction) {
    struct Row {
        uint32_t value;
        uint32_t offset;
    };
    for (const Row row : {Row{0, 0}, Row{2, 96}, Row{3, 183}, Row{7, 0}}) {
        Rig r(Mx51());
        r.b.host.ParamSet("Bad Block Marker Offset", row.value);
        r.b.host.ParamSet("Special BB Mark Valid", 1);
        r.b.host.ParamSet("Bad Block Mark Masks", 2);
        ASSERT_FALSE(r.b.Create(0xB1));
        EXPECT_EQ(r.b.markOffset, row.offset);
        const uint16_t* t = r.b.mgr->GetSpecialBBmark();
        ASSERT_NE(t, nullptr);
        for (uint32_t i = 0; i < 200; ++i) EXPECT_EQ(t[i], i == 0 || i == row.value ? 3 : i == 199 ? 15 : 0) << i;
        // The parameter was set to 2 above, but the scheme must not even read it: the table's
        // masks are fixed at 3, with 15 in entry 199.
        EXPECT_EQ(r.b.host.ParamsRead().count("Bad Block Mark Masks"), 0u);
        EXPECT_NE(r.b.host.DebugText().find("page pattern: 4096 + 224\n"), std::string::npos);
        // Cleared so that the destructor text found below must come from Destroy and not from an
        // earlier call.
        r.b.host.DebugClear();
        r.b.Destroy();
        EXPECT_NE(r.b.host.DebugText().find("BBMgr_Skip_MX51: dtor\n"), std::string::npos);
        EXPECT_TRUE(r.b.host.LeakCheck().empty());
        EXPECT_EQ(r.b.PoolHeld(), 0u);
    }
}

TEST(Mx31, MarkOffsetAndDestruction) {
    Rig r(Mx31());
    r.b.host.ParamSet("Bad Block Marker Offset", 1);
    ASSERT_FALSE(r.b.Create(0x86));
    EXPECT_EQ(r.b.markOffset, 48u);
    // Unlike 0xB1, this scheme offers no mark table of its own, only the offset.
    EXPECT_EQ(r.b.mgr->HasSpecialBBmark(), 0);
    r.b.PowerUp(On0({8}));
    r.b.host.DebugClear();
    r.b.Destroy();
    EXPECT_NE(r.b.host.DebugText().find("BBMgr_Skip_MX31: dtor\n"), std::string::npos);
    EXPECT_TRUE(r.b.host.LeakCheck().empty());
    EXPECT_EQ(r.b.PoolHeld(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Refusals, each before any page is handed out.

struct RefuseCase {
    const char* name;
    Mx mx;
    // Runs after the rig is built and before Create, on the image or on the host's settings.
    std::function<void(Rig&)> spoil;
    uint32_t code;
    // Compared in full. An empty text is itself an expectation: such a refusal explains itself
    // through the log or debug channel, if at all.
    const char* text;
    // Null means the case does not check this channel, not that it must stay empty.
    const char* log = nullptr;     // event-log line, if any
    const char* debug = nullptr;   // debug-channel text, if any
};

class MxRefusal : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(MxRefusal, AtInitializeWithItsText) {
    const RefuseCase& c = GetParam();
    Rig r(c.mx);
    c.spoil(r);
    // Sets the image again after the spoiling step, which may have resized it.
    r.b.host.ImageSet(r.b.image);
    const auto e = r.b.Create(c.mx.id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->file, c.mx.file);
    EXPECT_EQ(e->text, c.text);
    if (c.log) {
        EXPECT_EQ(r.b.host.EventLog().back(), c.log);
    }
    if (c.debug) {
        EXPECT_NE(r.b.host.DebugText().find(c.debug), std::string::npos);
    }
    // Destroy has to work after a failed Create too, and must give back whatever was allocated
    // before the refusal.
    r.b.Destroy();
    EXPECT_TRUE(r.b.host.LeakCheck().empty());
    EXPECT_EQ(r.b.PoolHeld(), 0u);
}

// Changes the geometry but keeps the scheme's id, copy size and entry layout, which puts a scheme
// on a device it was not made for.
Mx WithGeo(Mx m, Geometry g) {
    m.g = g;
    return m;
}
Geometry Mx31On4K() {
    Geometry g = Mx51Geo();
    // Eight pages per block, so that the 8-page table copy of 0x86 still fits a block and the page
    // size is what gets refused.
    g.pagesPerBlk = 8;
    return g;
}
Geometry Mx51On2K() {
    Geometry g;
    g.devBlocks = g.imgBlocks = 64;
    g.blkBadMax = 4;
    g.pagesPerBlk = 8;
    return g;
}
void BadSignature(Rig& r) { r.b.ImagePage(r.D - 4, 0)[2] = 0x0E; }
// One byte short of five table copies: 5 x 8 x 2112 = 84480 for 0x86 and 5 x 4 x 4320 = 86400 for
// 0xB1. This tests the exact limit.
void SmallWorkSpace(Rig& r) { r.b.host.WorkSpaceResize(5 * r.mx.copyPages * r.PageBytes() - 1); }
// Cuts the image 100 bytes into the table block. For 0xB1 that block starts at 60 x 4 x 4320 =
// 1036800, the byte position named in the expected text.
void ShortImage(Rig& r) { r.b.image.resize(size_t(r.D - 4) * r.mx.g.pagesPerBlk * r.PageBytes() + 100); }
// For cases where the geometry alone is the reason for the refusal.
void Unspoilt(Rig&) {}

// Some cases also fix the order of the checks. The two MarkOffsetOnOtherPages cases use the
// geometries of the PageSize cases but expect the marker text, so the marker offset is checked
// before the page size. In the budget case, 16 blocks less 13 leave 3, too few for four area
// blocks.
const RefuseCase kRefusals[] = {
    {"Mx31Signature", Mx31(), BadSignature, 0x28, ""},
    {"Mx51Signature", Mx51(), BadSignature, 0x28, "", "Wrong DPS Signature in data file", "Wrong DPS Signature.\n"},
    {"Mx31WorkSpace", Mx31(), SmallWorkSpace, 0x221, "Work space too small for the DPS table copies: 84479 bytes, 84480 needed"},
    {"Mx51WorkSpace", Mx51(), SmallWorkSpace, 0x221, "Work space too small for the DPS table copies: 86399 bytes, 86400 needed"},
    {"Mx31ShortImage", Mx31(), ShortImage, 0x228,
     "Image too short for the DPS table block: 100 of 16896 bytes at image byte 17233920"},
    {"Mx51ShortImage", Mx51(), ShortImage, 0x228, "Image too short for the DPS table block: 100 of 17280 bytes at image byte 1036800"},
    {"Mx31PageSize", WithGeo(Mx31(), Mx31On4K()), Unspoilt, 0x229, "Skip_MX31 needs pages of 2048 + 64 bytes, not 4096 + 224"},
    {"Mx51PageSize", WithGeo(Mx51(), Mx51On2K()), Unspoilt, 0x28, "", nullptr,
     "BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n"},
    {"Mx31Budget", WithGeo(Mx31(), [] { Geometry g = Mx31Geo(); g.devBlocks = g.imgBlocks = 16; g.blkBadMax = 13; return g; }()),
     Unspoilt, 0x229, "Bad block budget of 13 leaves no room for the DPS area on 16 blocks"},
    {"Mx51TableBlockPastTheDevice", Mx51(),
     [](Rig& r) {
         // Entry 10 followed by a zero entry 11 becomes the last pair of the table and so replaces
         // block 12 as the table block. Blocks run from 0 to 63, so 64 is the first number past
         // the device.
         Put32(r.b.ImagePage(60, 0) + Entry(10, 26) + 8, 64);
         Put32(r.b.ImagePage(60, 0) + Entry(11, 26) + 8, 0);
     },
     0x28, "Bad block table block 64 named by the DPS table is past the device (64 blocks)"},
    {"Mx31MarkOffsetOnOtherPages", WithGeo(Mx31(), Mx31On4K()),
     [](Rig& r) { r.b.host.ParamSet("Bad Block Marker Offset", 1); }, 0x229, "Invalid setting for \"BB Marker Offset\""},
    {"Mx51MarkOffsetOnOtherPages", WithGeo(Mx51(), Mx51On2K()),
     [](Rig& r) { r.b.host.ParamSet("Bad Block Marker Offset", 3); }, 0x229, "Invalid setting for \"BB Marker Offset\""},
    {"Mx31NoMemoryForTheMaps", Mx31(), [](Rig& r) { r.b.host.FailAllocFrom(1); }, 0x229, "No Enough memory allocated\n"},
    // The maps and the mark table come first (1st to 5th): the second bad-block table page fails.
    {"Mx51NoMemoryForTheBbtPages", Mx51(), [](Rig& r) { r.b.host.FailAllocFrom(7); }, 0x229, "No Enough memory allocated\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MxRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

} // namespace
