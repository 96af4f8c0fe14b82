// The GBBM control blocks of 0x21, 0x1C and 0xAC on the scheme bench: the parameter checks with
// their texts, the control blocks and replacements against the rules' model (sim/gbbm_model.h),
// golden record bytes, the spare layout by kind, page size and bus width, the 127/128 map
// boundary, rebuilds that give the same bytes, the image page 0x1C takes from outside the window,
// and XSR's partition list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/scheme_bench.h"
#include "ecc/hamming_s3.h"
#include "sim/gbbm_model.h"

namespace {

namespace gm = sim::gbbm_model;
using bbm_bench::Geometry;
using bbm_bench::PageData;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;
using Params = std::vector<std::pair<std::string, uint32_t>>;

// Runs one control-block scheme at a time on a simulated device with four sockets and compares its
// translations and pages with hand-written values and with the model. A test describes the device
// with Geo, hands parameters to Rig::Make, feeds bad-block lists to PowerUp, and then reads back
// through Page, Translate or AllCheck. Make fills the model's layout from the same parameters it
// gives the host, so both sides work from one description. The order matters: host flags are set
// before Make, and control pages are read only after a power-up. Tests that need a special host
// skip Rig and register that host themselves.
constexpr uint32_t kGbbm2 = 0x21, kUpcb = 0x1C, kXsr = 0xAC;

// 64 blocks of 8 pages; 512 + 16 bytes (small), 2048 + 64 (large), or a 16-bit bus.
Geometry Geo(uint32_t mainBytes, uint8_t width = 8) {
    // The bench counts page and spare sizes in bus words, so byte sizes are divided by width / 8.
    // For 2048 bytes on a 16-bit bus that gives 1024 main words and 2048 / 32 / 2 = 32 spare
    // words, which is 64 bytes.
    Geometry g;
    g.devBlocks = g.imgBlocks = 64;
    g.pagesPerBlk = 8;
    g.width = width;
    g.pageWords = mainBytes / (width / 8);
    g.spareWords = mainBytes / 32 / (width / 8);
    return g;
}

// UBA 40, unlocked 44, RBA 52-63: 12 image blocks (0x21, 0x1C). XSR: unlocked 12, RBA 52-63.
Params V2Params(uint32_t rba = 52, uint32_t amount = 12, uint32_t uba = 40, uint32_t unlocked = 44) {
    // Tests change the LPCB location through p.back(), so that entry has to stay last in the list.
    return {{"RBA area: Start block", rba}, {"RBA area: Number of blocks", amount}, {"UBA area: Start block", uba},
            {"Unlocked area: Start block", unlocked}, {"OS: Start block", 0}, {"OS: Number of blocks", 0},
            {"LPCB location in image file", 0}};
}
// The image is as large as the device, so the RBA has to end at block 64 here: 52 + 12 = 64. A
// case that moves one of the two numbers must move the other too, unless it expects a refusal.
Params XsrParams(uint32_t rba = 52, uint32_t amount = 12, uint32_t unlocked = 12, uint32_t boot = 2) {
    return {{"RBA area: Start block", rba}, {"RBA area: Number of blocks", amount},
            {"Unlocked area: Start block", unlocked}, {"BootCode SizeBlock", boot},
            {"Partition Table Format start size", 0}};
}

// Pairs the bench that runs the scheme with the layout the model works from. Make keeps the two in
// step; a test that changes one afterwards has to change the other by hand.
struct Rig {
    SchemeBench b;
    gm::Layout l;
    explicit Rig(const Geometry& g) : b(g) { b.ImageMake(); }
    // Sets the host's parameters first, because the scheme asks for them while Create runs. Any
    // refusal comes back as the result instead of failing the test here, so callers assert on it
    // in either direction.
    std::optional<sim::HostError> Make(uint32_t id, const Params& p) {
        for (const auto& [n, v] : p) b.host.ParamSet(n, v);
        l.scheme = id == kGbbm2 ? gm::Scheme::kGbbm2 : id == kUpcb ? gm::Scheme::kUpcb : gm::Scheme::kXsr;
        l.dev_blocks = b.params.ulDevBlocks;
        l.pages_per_block = b.params.ulPagesPerBlk;
        l.width = b.params.ucDataWidth;
        // Device sizes are in words and the model wants bytes: 1024 words on a 16-bit bus become
        // 1024 x 16 / 8 = 2048.
        l.main_bytes = b.params.ulPageSize * l.width / 8;
        l.spare_bytes = b.params.ulSpareSize * l.width / 8;
        // Flag 8 is sampled once, here, so a test that sets it has to do so before Make. An 8-bit
        // bus is never exchanged, whatever the flag says.
        l.exchanged = l.width == 16 && b.host.InfoFlagGet(8) == 0;
        // Goes after the device fields, so that a parameter is taken into a layout whose geometry
        // is already known.
        for (const auto& [n, v] : p) gm::ParamTake(l, n, v);
        return b.Create(id);
    }
    // Returns a copy of main and spare bytes as one socket would receive them, so a later PageGet
    // cannot change a page a test is still holding. The window covers the whole image, so no block
    // is left out by it.
    std::vector<uint8_t> Page(uint32_t block, uint32_t page, unsigned s) {
        auto w = b.Window(0, b.params.ulImgBlocks);
        PageData d;
        auto e = b.PageGet(block, page, w, d);
        // A fatal assertion cannot be used in a function that returns a value, so an error is
        // recorded and the code goes on. A null pointer then becomes an empty vector, which fails
        // the caller's comparison instead of crashing.
        EXPECT_FALSE(e) << e->what();
        // In set mode each socket has its own pointer; in the other modes one page serves all
        // four, and only the first pointer is read.
        const uint8_t* p = d.mode == BadBlockMgr::DATA_MODE_SET ? d.ptrs[s] : d.ptrs[0];
        return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + b.PageBytes());
    }
    std::vector<uint8_t> ImagePage(uint32_t block, uint32_t page) {
        return std::vector<uint8_t>(b.ImagePage(block, page), b.ImagePage(block, page) + b.PageBytes());
    }
    // The model takes a plain function and a const context, so the Rig travels as ctx. The cast
    // removes const because ImagePage is a non-const member; the context must be the Rig itself.
    static std::vector<uint8_t> ImageFn(const void* ctx, uint32_t block, uint32_t page) {
        return const_cast<Rig*>(static_cast<const Rig*>(ctx))->ImagePage(block, page);
    }
    // Every control page of every socket against the model, and every image block's translation.
    void AllCheck(const SocketBlocks& bad, unsigned sockets = 0xF) {
        // The bad lists must be the ones given to the last PowerUp, since the model is computed
        // from them again. Bit s of sockets selects socket s, which lets a test leave out a socket
        // that has failed. A fatal assertion ends this function only, not the calling test.
        const uint32_t read = l.ReadBlocks();
        for (unsigned s = 0; s < 4; ++s) {
            if ((sockets & (1u << s)) == 0) continue;
            SCOPED_TRACE("socket " + std::to_string(s));
            const gm::Socket m = gm::SocketModel(l, bad[s]);
            for (uint32_t i = 0; i < read; ++i) {
                // For XSR the blocks between the boot code and block 8 are not compared. With a
                // boot code of 2 blocks that skips 2 to 7.
                if (l.scheme == gm::Scheme::kXsr && i >= l.boot_blocks && i < 8) continue;
                ASSERT_EQ(b.Translate(i)[s], gm::PhysOf(l, m, i)) << "image block " << i;
            }
            for (uint32_t k = 0; k < l.Controls(); ++k) {
                // The schemes number their control blocks differently: XSR's logical numbers start
                // at the RBA start, the other two follow directly on the image blocks read. With
                // the default parameters control 2 is 54 for XSR and 12 + 2 = 14 for 0x21.
                const uint32_t logical = l.scheme == gm::Scheme::kXsr ? l.rba_start + k : read + k;
                ASSERT_EQ(b.Translate(logical)[s], m.ctrl[k]) << "control " << k;
                for (uint32_t pg = 0; pg < l.pages_per_block; ++pg)
                    ASSERT_EQ(Page(read + k, pg, s), gm::ControlPage(l, m, k, pg, ImageFn, this))
                        << "control " << k << " page " << pg;
            }
        }
    }
};

// ---- parameter checks ----

struct RefusalCase {
    // The name becomes part of the gtest test name, so it has to be unique in the suite and made
    // of letters and digits.
    const char* name;
    uint32_t id;
    Params params;
    uint32_t code;
    const char* text;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, IsRaisedAtInitializeWithItsText) {
    const RefusalCase& c = GetParam();
    // The device is the same for each case, 64 blocks of 512-byte pages, so only the parameters
    // decide which check answers.
    Rig r(Geo(512));
    const auto e = r.Make(c.id, c.params);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->text, c.text);
    // A refusal of the parameters is an error of the whole operation; no single socket may be
    // marked as failed for it.
    EXPECT_EQ(r.b.host.Failures().size(), 0u);
}

// Takes the list by value, so the caller's parameters stay whole. A name that matches nothing
// removes nothing, and the case would then run with complete parameters.
Params Without(Params p, const char* name) {
    std::erase_if(p, [&](const auto& kv) { return kv.first == name; });
    return p;
}

// The numbers sit close to the limit each case is about. RBA 56 + 12 = 68 passes block 64, while
// 50 + 12 = 62 stops short of it. RBA 62 + 2 ends correctly at 64, so only its size is left to
// refuse; XSR's 59 + 5 does the same one block below its minimum of six. Keep the other parameters
// valid when adding a case, or another check may answer first.
INSTANTIATE_TEST_SUITE_P(
    Gbbm, Refusal,
    ::testing::Values(
        RefusalCase{"UbaPastDevice", kGbbm2, V2Params(52, 12, 64, 64), 0x229, "UBA area exceeds device size."},
        RefusalCase{"RbaPastDevice", kGbbm2, V2Params(56, 12), 0x229, "RBA area exceeds device size."},
        RefusalCase{"RbaNotAtEnd", kGbbm2, V2Params(50, 12), 0x229, "RBA area is not at the end of the device"},
        RefusalCase{"UbaInRba", kGbbm2, V2Params(52, 12, 53, 53), 0x229, "UBA start block is in RBA area."},
        RefusalCase{"UnlockedBelowUba", kGbbm2, V2Params(52, 12, 40, 39), 0x229,
                    "Start of second partition is below UBA start"},
        RefusalCase{"UnlockedInRba", kGbbm2, V2Params(52, 12, 40, 52), 0x229,
                    "Start of second partition overlaps with RBA area"},
        RefusalCase{"RbaBelowThree", kGbbm2, V2Params(62, 2), 0x229,
                    "RBA area of 2 blocks cannot hold the 3 control blocks"},
        RefusalCase{"MissingUnlocked", kGbbm2, Without(V2Params(), "Unlocked area: Start block"), 0x229,
                    "Missing parameter: Unlocked area: Start block"},
        RefusalCase{"MissingOs", kGbbm2, Without(V2Params(), "OS: Number of blocks"), 0x229,
                    "Missing parameter: OS: Number of blocks"},
        RefusalCase{"MissingLpcbLocation", kUpcb, Without(V2Params(), "LPCB location in image file"), 0x229,
                    "Missing parameter: LPCB location in image file"},
        RefusalCase{"UpcbUnlockedInRba", kUpcb, V2Params(52, 12, 40, 60), 0x229,
                    "Start of second partition overlaps with RBA area"},
        RefusalCase{"XsrRbaBelowSix", kXsr, XsrParams(59, 5), 0x229,
                    "RBA area of 5 blocks cannot hold the 6 control blocks"},
        RefusalCase{"XsrRbaPastDevice", kXsr, XsrParams(60, 12), 0x229, "RBA area exceeds device size."},
        RefusalCase{"XsrUnlockedInBoot", kXsr, XsrParams(52, 12, 7), 0x229,
                    "Start of second partition is below UBA start"},
        RefusalCase{"XsrUnlockedInRba", kXsr, XsrParams(52, 12, 52), 0x229,
                    "Start of second partition overlaps with RBA area"},
        RefusalCase{"XsrBootTooLarge", kXsr, XsrParams(52, 12, 12, 8), 0x229,
                    "bootloader block size overlaps with XSR area"},
        RefusalCase{"XsrRbaNotAtImageEnd", kXsr, XsrParams(40, 12), 0x229,
                    "RBA area must end at the image's last block: RBA start 40 plus 12 blocks is not 64"},
        RefusalCase{"XsrMissingBootCode", kXsr, Without(XsrParams(), "BootCode SizeBlock"), 0x229,
                    "Missing parameter: BootCode SizeBlock"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(GbbmSetUp, AnImageSmallerThanItsAreasIsRefused) {
    Geometry g = Geo(512);
    // The device keeps its 64 blocks, so the areas fit there and only the image is short: 20
    // blocks against 40 + 12 = 52.
    g.imgBlocks = 20;
    Rig r(g);
    const auto e = r.Make(kGbbm2, V2Params());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->text, "Image blks (20) fewer than UBA start 40 plus RBA blocks 12");
}

TEST(GbbmSetUp, Gbbm2SelectsItsThreeControlBlocksAndUpcbNone) {
    for (uint32_t id : {kGbbm2, kUpcb}) {
        Rig r(Geo(512));
        ASSERT_FALSE(r.Make(id, V2Params()));
        std::vector<std::array<uint32_t, 3>> got;
        int notifies = 0;
        for (const auto& f : r.b.host.BlockFlagLog()) {
            // The log mixes flag changes with notifications; an entry with a negative kind is a
            // notification and carries no flag to compare.
            if (f.kind < 0) ++notifies;
            else got.push_back({uint32_t(f.kind), f.block, uint32_t(f.on)});
        }
        EXPECT_EQ(notifies, 1);
        if (id == kGbbm2) {
            // Blocks 12 to 14 are the three logical blocks after the 12 image blocks. The order is
            // part of the expectation: for each block kind 1 is set before kind 0.
            EXPECT_EQ(got, (std::vector<std::array<uint32_t, 3>>{
                               {1, 12, 1}, {0, 12, 1}, {1, 13, 1}, {0, 13, 1}, {1, 14, 1}, {0, 14, 1}}));
        } else {
            EXPECT_TRUE(got.empty());
        }
    }
}

// ---- control blocks and replacements ----

struct PlaceCase {
    const char* name;
    uint32_t id;
    Params params;
    // One list per socket, in the order the blocks are reported. The order counts, because
    // replacements are handed out in list order.
    SocketBlocks bad;
    // Socket 0 by hand: control blocks in logical order, then {bad, replacement} pairs.
    std::vector<uint32_t> ctrl;
    // A pair with equal numbers is a bad block inside the RBA, which the model maps to itself.
    std::vector<std::pair<uint32_t, uint32_t>> repl;
};

class Placement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placement, ControlBlocksReplacementsAndEveryControlPageFollowTheRules) {
    const PlaceCase& c = GetParam();
    Rig r(Geo(512));
    ASSERT_FALSE(r.Make(c.id, c.params));
    const auto pu = r.b.PowerUp(c.bad);
    ASSERT_FALSE(pu.error) << pu.error->what();
    // The model is held against the hand-written numbers for socket 0 first. Without that step, a
    // mistake shared by the model and the scheme would pass AllCheck unseen.
    const gm::Socket m = gm::SocketModel(r.l, c.bad[0]);
    EXPECT_EQ(m.ctrl, c.ctrl);
    for (const auto& [bad, repl] : c.repl) EXPECT_EQ(m.repl.at(bad), repl) << bad;
    r.AllCheck(c.bad);
}

// Locked blocks and those below the UBA take replacements from the top of the RBA downwards,
// unlocked ones from the bottom upwards, and both skip bad blocks. With 45, 47, 55 and 56 bad, 45
// gets 54, the first block after controls 52 and 53; 55 and 56 are passed over, so 47 gets 57.
// With 41, 62 and 61 bad, the downward search starts below control 63 and first finds 60. For XSR
// with 62 bad the sixth control moves to 61, so locked block 9 gets 60, and boot blocks 1 and 3
// have no pair listed.
INSTANTIATE_TEST_SUITE_P(
    Gbbm, Placement,
    ::testing::Values(
        PlaceCase{"NoBadBlocks", kGbbm2, V2Params(), {}, {52, 53, 63}, {}},
        PlaceCase{"FirstRbaBlockBadOnOneSocket", kGbbm2, V2Params(), {{{52}, {}, {}, {}}}, {53, 54, 63}, {{52, 52}}},
        PlaceCase{"LastBlockBad", kGbbm2, V2Params(), {{{63}, {1}, {}, {}}}, {52, 53, 62}, {{63, 63}}},
        PlaceCase{"LockedAndBelowUbaGoDownInListOrder", kGbbm2, V2Params(), {{{3, 41, 42}, {}, {50}, {}}},
                  {52, 53, 63}, {{3, 62}, {41, 61}, {42, 60}}},
        PlaceCase{"UnlockedGoesUpOverRbaBadBlocks", kGbbm2, V2Params(), {{{45, 47, 55, 56}, {}, {}, {}}},
                  {52, 53, 63}, {{45, 54}, {47, 57}, {55, 55}, {56, 56}}},
        PlaceCase{"DownCursorStepsOverRbaBadBlocks", kGbbm2, V2Params(), {{{41, 62, 61}, {}, {}, {}}},
                  {52, 53, 63}, {{41, 60}}},
        PlaceCase{"RbaOfExactlyThree", kGbbm2, V2Params(61, 3, 40, 44), {}, {61, 62, 63}, {}},
        PlaceCase{"RbaOfFiveTwoLocked", kGbbm2, V2Params(59, 5, 40, 44), {{{41, 42}, {}, {}, {}}}, {59, 60, 63},
                  {{41, 62}, {42, 61}}},
        PlaceCase{"EmptyLockedArea", kGbbm2, V2Params(52, 12, 40, 40), {{{2, 40}, {}, {}, {}}}, {52, 53, 63},
                  {{2, 62}, {40, 54}}},
        PlaceCase{"UpcbSameRules", kUpcb, V2Params(), {{{41, 45}, {52, 53}, {63}, {}}}, {52, 53, 63},
                  {{41, 62}, {45, 54}}},
        PlaceCase{"XsrNoBadBlocks", kXsr, XsrParams(), {}, {52, 53, 54, 55, 63, 62}, {}},
        PlaceCase{"XsrBootLockedUnlocked", kXsr, XsrParams(), {{{1, 3, 9, 20, 62}, {5, 54}, {}, {7, 8}}},
                  {52, 53, 54, 55, 63, 61}, {{9, 60}, {20, 56}, {62, 62}}}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- golden record bytes ----

TEST(GbbmRecords, HeaderAndMapBytesStandAsLaidOut) {
    // The expected bytes are written out here and do not come from the model, so they catch a
    // change made to the scheme and the model together. One locked block, 41, and one unlocked
    // block, 45, put one entry in each map.
    Rig r(Geo(512));
    ASSERT_FALSE(r.Make(kGbbm2, V2Params()));
    ASSERT_FALSE(r.b.PowerUp({{{41, 45}, {}, {}, {}}}).error);
    const uint32_t read = 12;
    const auto head = r.Page(read, 0, 0);
    // No control block is bad, so they stand at 52, 53 and 63. Bytes 10 and 11 of this header hold
    // 53, low byte first.
    const uint8_t want[20] = {'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 1, 0, 53, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(want, want + 20, head.begin()));
    EXPECT_TRUE(std::all_of(head.begin() + 20, head.begin() + 512, [](uint8_t v) { return v == 0xFF; }));
    // Spare: page address 52 x 8 low byte first, FE, FF FF, the Hamming code, 00 00, FF.
    uint8_t c[3];
    // The code is computed from the returned main bytes, so the comparison below fixes where the
    // three code bytes stand and which data they cover.
    ecc::EccGen3(head.data(), false, c);
    // Block 52 with 8 pages a block gives page address 416 = 0x1A0, hence A0 01 00.
    const std::vector<uint8_t> spare = {0xA0, 0x01, 0x00, 0xFE, 0xFF, 0xFF, c[0], c[1], c[2], 0x00, 0x00,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(head.begin() + 512, head.end()), spare);
    const auto lpcb = r.Page(read + 2, 0, 0);
    // The third control block carries another signature, and its bytes 10 and 11 hold 63.
    const uint8_t lwant[12] = {'L', 'O', 'C', 'K', 'P', 'C', 'H', 'D', 1, 0, 63, 0};
    EXPECT_TRUE(std::equal(lwant, lwant + 12, lpcb.begin()));
    EXPECT_EQ(lpcb[512], 0xF8);   // (63 x 8) & 0xFF
    EXPECT_EQ(lpcb[513], 0x01);
    // UBMP: 45 -> 54 (2 in the RBA); LBMP: 41 -> 62 (10); locked-map spare without address.
    const auto ubmp = r.Page(read, 4, 0), lbmp = r.Page(read + 2, 4, 0);
    // After four header bytes each entry takes four: the bad block and its replacement as an
    // offset from the RBA start, both low byte first. Block 45 goes to 54, so the offset is 54 -
    // 52 = 2. The FF behind it shows that the list ends after one entry.
    EXPECT_EQ(std::vector<uint8_t>(ubmp.begin(), ubmp.begin() + 9),
              (std::vector<uint8_t>{0xFE, 0xFC, 0x01, 0x00, 45, 0, 2, 0, 0xFF}));
    // The locked map stores the same kind of offset: 41 goes to 62, and 62 - 52 = 10.
    EXPECT_EQ(std::vector<uint8_t>(lbmp.begin(), lbmp.begin() + 9),
              (std::vector<uint8_t>{0xFE, 0xFC, 0x01, 0x00, 41, 0, 10, 0, 0xFF}));
    // The page read is number 4 of the block, but the address expected in its spare is that of
    // page 2: 416 + 2 = 418 = 0x1A2.
    EXPECT_EQ(ubmp[512], 0xA2);   // 52 x 8 + 2
    ecc::EccGen3(lbmp.data(), false, c);
    // Without the three address bytes everything moves to the front: FE stands at byte 512 here,
    // not at 515 as in the header page.
    EXPECT_EQ(std::vector<uint8_t>(lbmp.begin() + 512, lbmp.begin() + 520),
              (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, c[0], c[1], c[2], 0x00, 0x00}));
}

TEST(GbbmRecords, XsrPartitionRecordBytes) {
    Rig r(Geo(2048));
    // The format size is 0 in these defaults, so start 8 and length 44 appear in the record
    // unconverted.
    Params p = XsrParams();
    p.push_back({"Partition 1 ID", 0x12345678});
    p.push_back({"Partition 1 Attribute", 0xA});
    p.push_back({"Partition 1 Start", 8});
    p.push_back({"Partition 1 Length", 44});
    ASSERT_FALSE(r.Make(kXsr, p));
    ASSERT_FALSE(r.b.PowerUp({}).error);
    // The partition record is read from the fifth control block, logical 52 + 4.
    const auto page = r.Page(52 + 4, 0, 0);
    const std::vector<uint8_t> want = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x00, 0x01, 0x00, 1, 0, 0, 0,
                                       0x78, 0x56, 0x34, 0x12, 0x0A, 0, 0, 0, 8, 0, 0, 0, 44, 0, 0, 0, 0xFF};
    // The record is 16 header bytes, with the partition count at byte 12, then 16 bytes per
    // partition, numbers low byte first. Comparing 33 bytes takes in one byte after the only
    // entry, which must still be FF.
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 1024, page.begin() + 1024 + 33), want);
    // The same record stands a second time in the next 512 bytes.
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 1536, page.begin() + 1536 + 33), want);
    // Spare groups: FF x 5, FE, FF FF, then the word-wise Hamming code of each record's sector.
    uint8_t c[3];
    ecc::BBMgr_ADI_XSR::GetECC(page.data() + 1024, c, 1);
    const std::vector<uint8_t> group = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, c[0], c[1], c[2],
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Each 512-byte sector has 16 spare bytes, so the sectors at 1024 and 1536 use the groups at
    // 32 and 48. Both records are equal, so one computed code serves both groups.
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048 + 32, page.begin() + 2048 + 48), group);
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048 + 48, page.begin() + 2048 + 64), group);
}

// ---- spare layouts by kind, page size and bus width ----

struct SpareCase {
    const char* name;
    uint32_t id;
    uint32_t mainBytes;
    uint8_t width;
    // Matters on a 16-bit bus only: 0 means the bytes are exchanged, any other value that they
    // stay as laid out.
    int infoFlag8;
};

class SpareLayout : public ::testing::TestWithParam<SpareCase> {};

TEST_P(SpareLayout, EveryControlPageOfEverySocketMatchesTheModel) {
    const SpareCase& c = GetParam();
    Rig r(Geo(c.mainBytes, c.width));
    // Has to come before Make, which reads the flag into the model's layout.
    r.b.host.InfoFlagSet(8, c.infoFlag8);
    ASSERT_FALSE(r.Make(c.id, c.id == kXsr ? XsrParams() : V2Params()));
    // The lists make the sockets differ: a bad 52 pushes the first control block of socket 1 up, a
    // bad 63 pulls the last one of socket 3 down, and socket 2 has no bad blocks. One shared page
    // for all four sockets could not pass.
    const SocketBlocks bad = {{{41, 45}, {52, 44, 47}, {}, {63, 9, 50}}};
    ASSERT_FALSE(r.b.PowerUp(bad).error);
    r.AllCheck(bad);
}

// Small pages are 512 bytes on 8 bits and 1024 on 16, which is 512 words either way. 0x21 with
// 2048 bytes on 8 bits is absent because its control pages are refused there; a test further down
// covers that.
INSTANTIATE_TEST_SUITE_P(
    Gbbm, SpareLayout,
    ::testing::Values(SpareCase{"Gbbm2Small8", kGbbm2, 512, 8, 0}, SpareCase{"Gbbm2Small16", kGbbm2, 1024, 16, 0},
                      SpareCase{"Gbbm2Large16Exchanged", kGbbm2, 2048, 16, 0},
                      SpareCase{"Gbbm2Large16AsLaidOut", kGbbm2, 2048, 16, 1},
                      SpareCase{"UpcbSmall8", kUpcb, 512, 8, 0}, SpareCase{"UpcbSmall16", kUpcb, 1024, 16, 0},
                      SpareCase{"UpcbLarge8", kUpcb, 2048, 8, 0}, SpareCase{"UpcbLarge16", kUpcb, 2048, 16, 0},
                      SpareCase{"XsrSmall8", kXsr, 512, 8, 0}, SpareCase{"XsrSmall16", kXsr, 1024, 16, 0},
                      SpareCase{"XsrLarge8", kXsr, 2048, 8, 0}, SpareCase{"XsrLarge16", kXsr, 2048, 16, 1}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- maps and rebuilds ----

TEST(GbbmMaps, The127thEntryFillsTheSectorAndA128thBadBlockFailsTheSocket) {
    Geometry g = Geo(512);
    g.devBlocks = g.imgBlocks = 512;
    Rig r(g);
    // UBA and unlocked start are both 10, so no block is locked and blocks 20 to 146 all go into
    // one map. The RBA has 212 - 3 = 209 blocks left for replacements, so the map runs out before
    // the RBA does.
    ASSERT_FALSE(r.Make(kGbbm2, V2Params(300, 212, 10, 10)));
    std::vector<uint32_t> full, over;
    for (uint32_t b = 20; b < 20 + 127; ++b) full.push_back(b);
    over = full;
    over.push_back(200);
    ASSERT_FALSE(r.b.PowerUp({{full, over, {}, {}}}).error);
    const auto map = r.Page(r.l.ReadBlocks(), 4, 0);
    // With four header bytes and four per entry, 127 entries end at 4 + 127 x 4 = 512, the last
    // byte of the sector. The last entry starts at 4 + 126 x 4 = 508 and holds block 20 + 126 =
    // 146.
    EXPECT_EQ(map[508] | map[509] << 8, 146);
    EXPECT_EQ(r.b.host.Failures().size(), 1u);
    // Mask 0x2 is socket 1 alone. The power-up itself reports no error, so the other sockets go
    // on.
    EXPECT_EQ(r.b.host.Failures()[0].mask, 0x2);
    const auto log = r.b.host.EventLog();
    // The log numbers sockets from one, so socket 1 appears as DUT2.
    EXPECT_NE(std::find(log.begin(), log.end(), "Map table is too small for 128 blocks on DUT2 \n"), log.end());
    // Socket 1 has no valid map to compare, so only socket 0 is checked.
    r.AllCheck({{full, over, {}, {}}}, 0x1);
}

TEST(GbbmMaps, ASecondPowerUpRebuildsTheSameBytesOnA16BitDevice) {
    for (uint32_t id : {kGbbm2, kUpcb, kXsr}) {
        // The 16-bit bus with flag 8 left alone is the exchanged case. Exchanging a buffer a
        // second time without rebuilding it would turn its bytes back, and the comparison below
        // would show it.
        Rig r(Geo(2048, 16));
        ASSERT_FALSE(r.Make(id, id == kXsr ? XsrParams() : V2Params()));
        const SocketBlocks bad = {{{41, 45}, {}, {}, {}}};
        ASSERT_FALSE(r.b.PowerUp(bad).error);
        std::vector<std::vector<uint8_t>> first;
        for (uint32_t k = 0; k < r.l.Controls(); ++k)
            for (uint32_t pg = 0; pg < 2; ++pg) first.push_back(r.Page(r.l.ReadBlocks() + k, pg, 0));
        ASSERT_FALSE(r.b.PowerUp(bad).error);
        size_t i = 0;
        // Both loops have to walk control blocks and pages in the same order, because i is the
        // only link to the saved pages.
        for (uint32_t k = 0; k < r.l.Controls(); ++k)
            for (uint32_t pg = 0; pg < 2; ++pg) EXPECT_EQ(r.Page(r.l.ReadBlocks() + k, pg, 0), first[i++]) << id;
        r.AllCheck(bad);
    }
}

// ---- 0x21 page sizes, 0x1C's page from outside the window ----

TEST(GbbmPages, Gbbm2On2048BytePagesBuildsItsRecordsButRefusesTheirPages) {
    Rig r(Geo(2048));
    ASSERT_FALSE(r.Make(kGbbm2, V2Params()));
    ASSERT_FALSE(r.b.PowerUp({}).error);
    auto w = r.b.Window(0, 64);
    PageData d;
    // An ordinary image block is served on this page size; only the control block after it is
    // refused. This separates a missing control layout from a device the scheme cannot use at all.
    ASSERT_FALSE(r.b.PageGet(3, 0, w, d));
    const auto e = r.b.PageGet(12, 0, w, d);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x228u);
    EXPECT_EQ(e->text, "Under development.");
}

TEST(GbbmPages, UpcbTakesTheLpcbPageFromTheImagesLastBlockIntoItsOwnBuffer) {
    Rig r(Geo(2048));
    Params p = V2Params();
    // Sets the LPCB location, the last entry of V2Params.
    p.back().second = 2;
    ASSERT_FALSE(r.Make(kUpcb, p));
    // The host needs the image for itself here, because the page wanted lies outside the window
    // and is read through the host.
    r.b.host.ImageSet(r.b.image);
    ASSERT_FALSE(r.b.PowerUp({}).error);
    // A window of the LPCB's logical block alone: the last block lies outside it.
    auto w = r.b.Window(14, 1);
    PageData d;
    ASSERT_FALSE(r.b.PageGet(14, 0, w, d));
    const auto want = r.ImagePage(63, 0);
    for (unsigned s = 0; s < 4; ++s) {
        ASSERT_NE(d.ptrs[s], nullptr);
        // The page is put together from two sources: the record with its signature at the front,
        // and bytes 1024 to 2047 from page 0 of image block 63.
        EXPECT_TRUE(std::equal(d.ptrs[s] + 1024, d.ptrs[s] + 2048, want.begin() + 1024));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.ptrs[s]), 8), "LOCKPCHD");
    }
    // One read serves all four sockets. The offset counts whole pages with their spare: 63 x 8 x
    // (2048 + 64) = 1064448.
    ASSERT_EQ(r.b.host.ImageReads().size(), 1u);
    EXPECT_EQ(r.b.host.ImageReads()[0].offset, 63u * 8 * 2112);
    // Location 1 redirects the read-back too, into the scheme's buffer.
    uint8_t* dst = nullptr;
    ASSERT_FALSE(r.b.PageGetRead(14, 0, w, dst));
    EXPECT_EQ(r.b.host.ImageReads().size(), 1u);   // location 2 reads back the block's own page
    // Block 14 is the only block in the window, so its page 0 is the window's first byte.
    EXPECT_EQ(dst, w.pWindow);
}

TEST(GbbmPages, UpcbLpcbLocationAboveTwoIsLoggedAndTakenAsZero) {
    Rig r(Geo(2048));
    Params p = V2Params();
    p.back().second = 5;
    ASSERT_FALSE(r.Make(kUpcb, p));
    const auto& log = r.b.host.EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Error: m_LPCB_Location = 5 is larger than 2"), log.end());
    // Make passed the 5 on to the model as given. It is set to what the scheme falls back to, or
    // AllCheck would compare with another layout.
    r.l.lpcb_location = 0;
    ASSERT_FALSE(r.b.PowerUp({}).error);
    r.AllCheck({});
}

// ---- XSR partitions ----

Params Parts(uint32_t n, bool lastLengthMissing = false) {
    // Values grow with the partition number, so a swapped or repeated entry is noticed. Start and
    // length are bytes, multiples of a 131072-byte block.
    Params p = XsrParams();
    for (uint32_t i = 1; i <= n; ++i) {
        const std::string k = "Partition " + std::to_string(i) + " ";
        p.push_back({k + "ID", i});
        p.push_back({k + "Attribute", 0x10 + i});
        p.push_back({k + "Start", 262144 * i});
        // Leaves the last partition with ID, attribute and start but no length, so it must be
        // dropped as a whole and not counted.
        if (!(lastLengthMissing && i == n)) p.push_back({k + "Length", 131072 * i});
    }
    return p;
}

TEST(GbbmXsr, PartitionsAreReadUpToTheFirstOneMissingAParameter) {
    struct Case {
        uint32_t given;
        bool partial;
        uint32_t counted;
    };
    // The limit is 31 because 16 header bytes and 31 entries of 16 fill a 512-byte sector exactly:
    // 16 + 31 x 16 = 512.
    for (const Case c : {Case{0, false, 0}, Case{3, false, 3}, Case{4, true, 3}, Case{31, false, 31}}) {
        SCOPED_TRACE(c.given);
        Geometry g = Geo(2048);
        // With 64 pages of 2048 bytes a block is 131072 bytes, the unit the byte values from Parts
        // divide into evenly.
        g.pagesPerBlk = 64;
        Rig r(g);
        Params p = Parts(c.given, c.partial);
        // XsrParams already holds this name with 0. It is removed first so that host and model see
        // a single value, 1, which makes the scheme convert bytes to blocks.
        std::erase_if(p, [](const auto& kv) { return kv.first == "Partition Table Format start size"; });
        p.push_back({"Partition Table Format start size", 1});
        ASSERT_FALSE(r.Make(kXsr, p));
        const auto& log = r.b.host.EventLog();
        if (c.counted < 31) {
            EXPECT_NE(std::find(log.begin(), log.end(), "Partition info number is " + std::to_string(c.counted) + " \n"),
                      log.end());
        }
        const bool lastShown = std::any_of(log.begin(), log.end(),
                                           [](const std::string& s) { return s.rfind("Last partition info", 0) == 0; });
        // The closing line appears only when the list ended early after at least one partition; an
        // empty list and a full one have none.
        EXPECT_EQ(lastShown, c.counted > 0 && c.counted < 31);
        ASSERT_FALSE(r.b.PowerUp({}).error);
        const auto page = r.Page(52 + 4, 0, 0);
        EXPECT_EQ(page[1024 + 12], c.counted);
        for (uint32_t i = 0; i < c.counted; ++i) {
            const uint8_t* e = page.data() + 1024 + 16 + 16 * i;
            // Only the low byte is compared, which is enough: the largest start is 2 x 31 = 62.
            EXPECT_EQ(e[8], 2 * (i + 1)) << i;   // 262144 bytes a partition: blocks of 64 x 2048
            EXPECT_EQ(e[12], i + 1) << i;
        }
    }
}

// A host whose answer to one parameter is an error of its own.
class FailingHost : public sim::Host {
public:
    int SFValueGet(const char* name, uint32_t* value) override {
        // Throws in the middle of the second partition, after its ID and attribute were answered.
        // The scheme must not take this for the normal end of the list.
        if (std::string(name) == "Partition 2 Start") ExceptionThrow(0x27, 1, "host", "parameter store unreadable");
        return sim::Host::SFValueGet(name, value);
    }
};

TEST(GbbmXsr, OnlyTheMissingParameterEndsThePartitionList) {
    // Rig always uses the bench's own host, so the manager is built by hand here. The replacement
    // has to be both in the device parameters and registered before Construct.
    SchemeBench b(Geo(2048));
    FailingHost h;
    b.params.pFlashApi = &h;
    LM_Phapi::LMRegisterAPI(&h);
    for (const auto& [n, v] : Parts(2)) h.ParamSet(n, v);
    // Construct picks the scheme by this parameter, so it has to be set on the new host as well.
    h.ParamSet("Bad block handling type", kXsr);
    std::optional<sim::HostError> e = h.RunOp([&] {
        b.mgr = BadBlockMgr::Construct(&b.params, nullptr);
        b.mgr->Initialize();
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x27u);
    EXPECT_EQ(e->text, "parameter store unreadable");
    // The bench's host is registered again because h was declared after b and is destroyed first.
    LM_Phapi::LMRegisterAPI(&b.host);
}

TEST(GbbmXsr, TooManyBadBlocksInTheBootAreaFailTheSocketAlone) {
    Rig r(Geo(2048));
    ASSERT_FALSE(r.Make(kXsr, XsrParams(40, 24, 12, 2)));
    // The boot area is blocks 0 to 7 and the boot code needs two good ones. Socket 0 keeps 0 and
    // 7, just enough; socket 1 keeps only 0 and fails.
    const auto pu = r.b.PowerUp({{{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 7}, {}, {}}});
    ASSERT_FALSE(pu.error);
    ASSERT_EQ(r.b.host.Failures().size(), 1u);
    EXPECT_EQ(r.b.host.Failures()[0].mask, 0x2);
    const auto& log = r.b.host.EventLog();
    {
        // The lines are joined before the search, so the text is found even when it is spread over
        // several log entries.
        std::string all;
        for (const auto& line : log) all += line;
        EXPECT_NE(all.find("There are too many bad blocks in BootLoader Area on the device need:2 blocks of padding on "
                           "DUT3 \n"),
                  std::string::npos);
    }
    // Logical block 1 moves up over the bad blocks 1 to 6 to the next good one, 7.
    EXPECT_EQ(r.b.Translate(1)[0], 7u);
}

} // namespace

// ---- pages the layouts do not fit ----

struct PageSizeCase {
    const char* name;
    uint32_t id;
    // Used as word counts in the test, which equals bytes because the bus is 8 bits wide.
    uint32_t mainBytes, spareBytes;
    bool atPowerUp;        // refused when the records are built, else at the first control page
    const char* text;
};

class PageSize : public ::testing::TestWithParam<PageSizeCase> {};

TEST_P(PageSize, IsRefusedBeforeAnythingIsWrittenPastAPageBuffer) {
    const PageSizeCase& c = GetParam();
    Geometry g = Geo(512);
    g.pageWords = c.mainBytes;
    g.spareWords = c.spareBytes;
    Rig r(g);
    ASSERT_FALSE(r.Make(c.id, c.id == kXsr ? XsrParams() : V2Params()));
    // Bad block 45 gives the map an entry, so the records are not empty when they are built.
    const auto pu = r.b.PowerUp({{{45}, {}, {}, {}}});
    std::optional<sim::HostError> e = pu.error;
    if (!c.atPowerUp) {
        ASSERT_FALSE(e) << e->what();
        auto w = r.b.Window(0, 64);
        PageData d;
        // 54 and 12 are control blocks, the third of XSR and the first of the others, so the
        // refusal is provoked on a page the scheme has to build itself.
        e = r.b.PageGet(r.l.scheme == gm::Scheme::kXsr ? 54 : 12, 0, w, d);
    }
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x228u);
    EXPECT_EQ(e->text, c.text);
}

// Sizes for which no record can be built fail at power-up. 1024 + 32 bytes has room for the
// records, so power-up passes and only the request for a control page is refused.
INSTANTIATE_TEST_SUITE_P(
    Gbbm, PageSize,
    ::testing::Values(
        PageSizeCase{"Gbbm2On256", kGbbm2, 256, 8, true, "Under development."},
        PageSizeCase{"Gbbm2On128", kGbbm2, 128, 4, true, "Not defined spare area."},
        PageSizeCase{"Gbbm2On1024Bytes", kGbbm2, 1024, 32, false, "Control pages need 2048 + 64 bytes a page, not 1024 + 32"},
        PageSizeCase{"UpcbOn1024Bytes", kUpcb, 1024, 32, false, "Control pages need 2048 + 64 bytes a page, not 1024 + 32"},
        PageSizeCase{"XsrOn1024Bytes", kXsr, 1024, 32, false, "Control pages need 2048 + 64 bytes a page, not 1024 + 32"},
        PageSizeCase{"XsrOn256", kXsr, 256, 8, true, "Under development."},
        PageSizeCase{"Gbbm2SpareTooSmall", kGbbm2, 512, 8, true,
                     "Pages of 512 + 8 bytes cannot hold the control records (512 + 16 bytes needed)"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(GbbmXsr, BlocksAndPagesAtTheCountsAreOutOfRange) {
    Rig r(Geo(2048));
    ASSERT_FALSE(r.Make(kXsr, XsrParams()));
    ASSERT_FALSE(r.b.PowerUp({}).error);
    bbm_bench::Phys p{};
    // Blocks run from 0 to 63, so 64 is the first number outside. The text stays empty; the code
    // alone tells the host what happened.
    auto e = r.b.TranslateRun(64, p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_TRUE(e->text.empty());
    auto w = r.b.Window(0, 64);
    PageData d;
    // The block is a valid control block and only the page is wrong: with 8 pages a block, 7 is
    // the last one.
    e = r.b.PageGet(56, 8, w, d);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    e = r.b.PageGet(64, 0, w, d);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
}

// ---- the order the host is asked for parameters ----

namespace {

// A host that keeps every parameter and text request in the order the scheme makes it; the
// debug channel's own switch is asked for once a process, whichever test comes first, and is
// left out.
class AskingHost : public sim::Host {
public:
    int SFValueGet(const char* name, uint32_t* value) override {
        // A request is recorded before it is answered, so those that end in a missing parameter
        // are in the list too. A null name is kept as an empty string.
        if (name == nullptr || std::string(name) != "Debug Messages in Eventlog") asked.emplace_back(name != nullptr ? name : "");
        return sim::Host::SFValueGet(name, value);
    }
    int SFStringGet(const char* name, char** text) override {
        asked.emplace_back(std::string("text ") + (name != nullptr ? name : ""));
        return sim::Host::SFStringGet(name, text);
    }
    std::vector<std::string> asked;
};

struct AskCase {
    const char* name;
    uint32_t id;
    uint32_t mainBytes;
    Params params;
    std::vector<std::string> asked;     // through Initialize and a power-up, in order
};

// The areas' parameters and n partitions.
Params With(Params p, uint32_t n) {
    // Starts and lengths are small block numbers, for parameter sets whose format size is 0 or
    // absent.
    for (uint32_t i = 1; i <= n; ++i) {
        const std::string k = "Partition " + std::to_string(i) + " ";
        p.push_back({k + "ID", i});
        p.push_back({k + "Attribute", 0x10 + i});
        p.push_back({k + "Start", 3 * i});
        p.push_back({k + "Length", 5 * i});
    }
    return p;
}
// These sets are built at run time and used by kAskCases, so they must stay defined above it:
// objects in one source file are initialised in the order they are written.
const Params kPiaParams = {{"RBA area: Start block", 52},      {"RBA area: Number of blocks", 12},
                           {"UBA area: Start block", 40},      {"Unlocked area: Start block", 44},
                           {"Partition Table Format start size", 0}};
// This set states the number of partitions, so the list ends by count and no request for a third
// ID follows. The 2 has to match the count given to With.
const Params kSmdParams = {{"RBA area: Start block", 52}, {"RBA area: Number of blocks", 12},
                           {"UBA area: Start block", 40}, {"Unlocked area: Start block", 44},
                           {"NumOfPartEntry", 2},         {"EPIAID", 1},
                           {"EPIASize", 2}};

// "Partition 3 ID" twice: the read that ends the list, then the look that tells a missing
// parameter from any other refusal. XSR asks for the byte unit once an entry, PIA once.
const AskCase kAskCases[] = {
    {"gbbm2", kGbbm2, 512, V2Params(),
     {"Bad block handling type", "Unlocked area: Start block", "RBA area: Number of blocks",
      "Required good block area: Start block", "Required good block area: Number of blocks", "Spare area",
      "RBA area: Start block", "RBA area: Number of blocks", "UBA area: Start block", "OS: Start block",
      "OS: Number of blocks"}},
    {"upcb", kUpcb, 512, V2Params(),
     {"Bad block handling type", "Unlocked area: Start block", "RBA area: Number of blocks",
      "Required good block area: Start block", "Required good block area: Number of blocks", "Spare area",
      "RBA area: Start block", "RBA area: Number of blocks", "UBA area: Start block", "OS: Start block",
      "OS: Number of blocks", "LPCB location in image file"}},
    {"xsr", kXsr, 2048, With(XsrParams(), 2),
     {"Bad block handling type", "Partition 1 ID", "Partition 1 Attribute", "Partition 1 Start",
      "Partition 1 Length", "Partition 2 ID", "Partition 2 Attribute", "Partition 2 Start", "Partition 2 Length",
      "Partition 3 ID", "Partition 3 ID", "Unlocked area: Start block", "RBA area: Number of blocks",
      "Required good block area: Start block", "Required good block area: Number of blocks", "Spare area",
      "RBA area: Start block", "RBA area: Number of blocks", "BootCode SizeBlock",
      "Partition Table Format start size", "Partition Table Format start size"}},
    {"pia", 0x4D, 2048, With(kPiaParams, 2),
     {"Bad block handling type", "Partition 1 ID", "Partition 1 Attribute", "Partition 1 Start",
      "Partition 1 Length", "Partition 2 ID", "Partition 2 Attribute", "Partition 2 Start", "Partition 2 Length",
      "Partition 3 ID", "Partition 3 ID", "Unlocked area: Start block", "RBA area: Number of blocks",
      "Required good block area: Start block", "Required good block area: Number of blocks", "Spare area",
      "RBA area: Start block", "RBA area: Number of blocks", "UBA area: Start block",
      "Partition Table Format start size"}},
    {"smd", 0x5F, 2048, With(kSmdParams, 2),
     {"Bad block handling type", "NumOfPartEntry", "Partition 1 ID", "Partition 1 Attribute", "Partition 1 Start",
      "Partition 1 Length", "Partition 2 ID", "Partition 2 Attribute", "Partition 2 Start", "Partition 2 Length",
      "Unlocked area: Start block", "RBA area: Number of blocks", "Required good block area: Start block",
      "Required good block area: Number of blocks", "Spare area", "RBA area: Start block",
      "RBA area: Number of blocks", "UBA area: Start block", "EPIAID", "EPIASize", "text EPIAInf1", "text EPIAInf2"}},
    {"amax", 0x70, 2048, With(kSmdParams, 2),
     {"Bad block handling type", "NumOfPartEntry", "Partition 1 ID", "Partition 1 Attribute", "Partition 1 Start",
      "Partition 1 Length", "Partition 2 ID", "Partition 2 Attribute", "Partition 2 Start", "Partition 2 Length",
      "Unlocked area: Start block", "RBA area: Number of blocks", "Required good block area: Start block",
      "Required good block area: Number of blocks", "Spare area", "RBA area: Start block",
      "RBA area: Number of blocks", "UBA area: Start block", "EPIAID", "EPIASize", "text EPIAInf1", "text EPIAInf2"}},
};
class AskOrder : public ::testing::TestWithParam<AskCase> {};

// A scheme that asks in another order meets a host that answers a missing parameter
// differently: the order is part of what the host sees.
TEST_P(AskOrder, ParametersAreAskedForInTheirOrder) {
    const AskCase& c = GetParam();
    SchemeBench b(Geo(c.mainBytes));
    b.ImageMake();
    AskingHost h;
    b.params.pFlashApi = &h;
    LM_Phapi::LMRegisterAPI(&h);
    // The required good block area and the spare area are left unset in every case, although each
    // scheme asks for them. Their absence has to be accepted without an error.
    for (const auto& [n, v] : c.params) h.ParamSet(n, v);
    h.ParamSet("Bad block handling type", c.id);
    std::optional<sim::HostError> e = h.RunOp([&] {
        b.mgr = BadBlockMgr::Construct(&b.params, nullptr);
        b.mgr->Initialize();
        // The image notification is part of the recorded run, so requests made there count towards
        // the expected order as well.
        b.mgr->NewImageDataNotify();
    });
    ASSERT_FALSE(e) << e->what();
    const auto pu = b.PowerUp({});
    ASSERT_FALSE(pu.error) << pu.error->what();
    std::string all;
    // One request a line, so that a failing comparison shows the whole sequence in readable form.
    for (const auto& n : h.asked) all += "\n" + n;
    EXPECT_EQ(h.asked, c.asked) << all;
    // The manager goes first, while the host it was built with still exists; h is destroyed before
    // b.
    b.Destroy();
    LM_Phapi::LMRegisterAPI(&b.host);
}
INSTANTIATE_TEST_SUITE_P(Gbbm, AskOrder, ::testing::ValuesIn(kAskCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
