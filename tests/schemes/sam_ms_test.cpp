// The BBFI table (0x10) on 16-bit devices with 256-word pages: the BBFI block, the replacement
// cursor, the count (each bad block once), the table pages with their spare code, and the image
// shifted by one page across window edges, against the rules' model and the values the rules
// spell out; geometries and images the layout does not define are refused; a socket whose
// reserve runs out fails alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/scheme_bench.h"
#include "ecc/hamming_s3.h"
#include "hiffs_rig.h"

namespace {

using bbm_bench::SchemeBench;
using Bytes = std::vector<uint8_t>;

// kT is the highest logical block the table leaves to data plus one: 1024 - 20 - 1 = 1003, so
// blocks 1003 to 1023 are the reserve.
constexpr uint32_t kDev = 1024, kMb = 20, kT = kDev - kMb - 1;   // BBFI logical block 1003
// 528 bytes are 256 main and 8 spare words of 2 bytes. Page() and the spare offsets below rely on
// this layout.
constexpr uint32_t kPages = 32, kPageBytes = 528;

// Couples the scheme under test with the input of the rules' model, so both see one geometry and
// one image. The model input points into this object (g, and b.image after Create), so a Bench
// must stay where it was built and outlive each model call.
struct Bench {
    SchemeBench b;
    sim::NandGeometry g;
    sim::hiffs::Input in;
    explicit Bench(uint32_t width = 16, uint32_t words = 256, uint32_t pages = kPages, uint32_t img = kDev)
        : b({.devBlocks = kDev, .imgBlocks = img, .pagesPerBlk = pages, .blkBadMax = kMb, .pageWords = words,
             .spareWords = 8, .width = uint8_t(width)}) {
        g.blocks = kDev;
        g.pages_per_block = pages;
        g.main_words = words;
        g.spare_words = 8;
        g.bus_bytes = width / 8;
        in.g = &g;
        in.image_blocks = img;
        in.bad_max = kMb;
    }
    // The image has to exist before the host and the model are given it. A failed assertion here
    // leaves only Create, not the calling test.
    void Create() {
        b.ImageMake();
        b.host.ImageSet(b.image);
        in.image = &b.image;
        ASSERT_FALSE(b.Create(0x10));
    }
    // Reads one page through the window [first, first + count) as socket s would be programmed. In
    // DATA_MODE_SET each socket has its own pointer; otherwise all share ptrs[0]. The bytes are
    // copied out, so pages can be collected over several calls.
    Bytes Page(uint32_t block, uint32_t page, unsigned s, uint32_t first, uint32_t count) {
        ImagePageInfo w = b.Window(first, count);
        bbm_bench::PageData d;
        EXPECT_FALSE(b.PageGet(block, page, w, d));
        const uint8_t* p = d.mode == BadBlockMgr::DATA_MODE_SET ? d.ptrs[s] : d.ptrs[0];
        return Bytes(p, p + kPageBytes);
    }
};

// Table words are stored low byte first.
uint32_t Word(const Bytes& p, uint32_t w) { return p[2 * w] | p[2 * w + 1] << 8; }

struct EdgeCase {
    const char* name;
    std::vector<uint32_t> bad;
    // bbfi is the physical block that logical block kT must map to; count is the first word of
    // table page 1.
    uint32_t bbfi, count;
    std::vector<std::pair<uint32_t, uint32_t>> entries;   // block, its entry
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }
// Replacements are handed out downwards from below the BBFI block, to bad blocks in ascending
// order. With 1023 bad the BBFI block is 1022 and 1023 itself gets 1021. In the last case 1022 to
// 1019 are skipped, so 3 gets 1018 and the sixth bad block, 1022, gets 1013.
const EdgeCase kEdges[] = {
    {"NoBadBlocks", {}, 1023, 0, {{5, 0xFFFF}, {1023, 0xFFFF}}},
    {"TopBlockBad", {1023}, 1022, 1, {{1023, 1021}}},
    // The cursor starts at 1022, which is bad itself: 5 gets 1021, 1022 gets 1020.
    {"CursorStepsOverABadBlock", {5, 1022}, 1023, 2, {{5, 1021}, {1022, 1020}, {6, 0xFFFF}}},
    {"RunOfBadBlocksBelowTheTop", {3, 4, 1019, 1020, 1021, 1022}, 1023, 6,
     {{3, 1018}, {4, 1017}, {1019, 1016}, {1022, 1013}}},
};

class BbfiEdges : public ::testing::TestWithParam<EdgeCase> {};
TEST_P(BbfiEdges, TableEntriesCountAndPagesFollowTheRules) {
    const EdgeCase& c = GetParam();
    Bench t;
    t.Create();
    // Only socket 0 has bad blocks; socket 1 must keep its BBFI block at 1023 whatever socket 0
    // needs.
    ASSERT_FALSE(t.b.PowerUp({{c.bad, {}, {}, {}}}).error);
    EXPECT_EQ(t.b.Translate(kT)[0], c.bbfi);
    EXPECT_EQ(t.b.Translate(kT)[1], 1023u);
    // Only blocks below kT are translated as data blocks; entries of reserve blocks are checked in
    // the table further down. 0xFFFF marks a good block, which maps to itself.
    for (const auto& [b, e] : c.entries)
        if (b < kT) {
            EXPECT_EQ(t.b.Translate(b)[0], e == 0xFFFF ? b : e) << b;
        }
    const auto model = sim::hiffs::BbfiModel(t.in, c.bad);
    ASSERT_TRUE(model.must_fail.empty()) << model.must_fail;
    std::vector<Bytes> pages;
    for (uint32_t p = 0; p < kPages; ++p) {
        pages.push_back(t.Page(kT, p, 0, kT, 1));
        EXPECT_EQ(pages.back(), model.page(kT, p)) << "page " << p;
    }
    EXPECT_EQ(pages[0], Bytes(t.b.ImagePage(0, 0), t.b.ImagePage(0, 0) + kPageBytes));   // the image's first page
    EXPECT_EQ(Word(pages[1], 0), c.count);
    // Word 0 is the count, so block b sits at word b + 1, counted from page 1. Block 5 is word 6
    // of page 1; block 1023 is word 1024, which is word 0 of page 5.
    for (const auto& [b, e] : c.entries) EXPECT_EQ(Word(pages[1 + (b + 1) / 256], (b + 1) % 256), e) << b;
    // Pages 1 to 4 are full: the first page's spare bytes with the code of their 512 bytes at 8-10.
    for (uint32_t p = 1; p <= 4; ++p) {
        uint8_t code[3];
        ecc::make_ecc_512(pages[p].data(), code);
        EXPECT_TRUE(std::equal(code, code + 3, pages[p].begin() + 512 + 8)) << p;
        EXPECT_TRUE(std::equal(pages[p].begin() + 512, pages[p].begin() + 520, pages[0].begin() + 512)) << p;
    }
    // Page 5 holds block 1023's entry and nothing else.
    EXPECT_TRUE(std::all_of(pages[5].begin() + 2, pages[5].end(), [](uint8_t v) { return v == 0xFF; }));
    EXPECT_TRUE(std::all_of(pages[6].begin(), pages[6].end(), [](uint8_t v) { return v == 0xFF; }));
}
// The case name becomes part of the test name, so it must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Rules, BbfiEdges, ::testing::ValuesIn(kEdges),
                         [](const auto& i) { return std::string(i.param.name); });

// Page p of a data block carries image page p + 1, and the last page takes the first page of the
// next block. With windows of four blocks, block 3 page 31 therefore needs block 4, which lies
// outside window 0 to 3.
TEST(Bbfi, ImageIsShiftedByOnePageAcrossBlockAndWindowEdges) {
    Bench t;
    t.Create();
    ASSERT_FALSE(t.b.PowerUp({{}}).error);
    auto image = [&](uint32_t block, uint32_t page) { return Bytes(t.b.ImagePage(block, page), t.b.ImagePage(block, page) + kPageBytes); };
    EXPECT_EQ(t.Page(0, 0, 0, 0, 4), image(0, 1));
    EXPECT_EQ(t.Page(0, kPages - 1, 0, 0, 4), image(1, 0));    // inside the window
    EXPECT_EQ(t.Page(3, kPages - 1, 0, 0, 4), image(4, 0));    // the window's last block: past the window
    EXPECT_EQ(t.Page(5, 7, 0, 4, 4), image(5, 8));
}

// Reserve blocks that are bad need replacements too, so block 1003, the one good block left,
// cannot serve both the table and twenty entries. The power-up still goes on, and socket 0 gets
// its usual replacement: 5 to 1022, below the BBFI block 1023.
TEST(Bbfi, ASocketWhoseReserveRunsOutFailsAloneWithItsTableLeftErased) {
    Bench t;
    t.Create();
    std::vector<uint32_t> top;
    for (uint32_t b = 1004; b < 1024; ++b) top.push_back(b);   // all but the reserve's lowest block
    // Marks the log so that the count below covers this power-up alone.
    t.b.LogMark();
    const auto up = t.b.PowerUp({{{5}, top, {}, {}}});
    ASSERT_FALSE(up.error);
    EXPECT_EQ(up.readNotify, 0);
    const auto log = t.b.LogSince();
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("Number of bad blocks exceeds maximum on dut3")), 1);
    EXPECT_EQ(t.b.Translate(5)[0], 1022u);
    EXPECT_TRUE(sim::hiffs::BbfiModel(t.in, top).must_fail != "");
}

// The same shortage as above, but with the host set to stop at a failure, turns readNotify from 0
// to 1.
TEST(Bbfi, AStopAnswerEndsThePowerUp) {
    Bench t;
    t.b.host.StopAtFailure(1);
    t.Create();
    std::vector<uint32_t> top;
    for (uint32_t b = 1004; b < 1024; ++b) top.push_back(b);
    const auto up = t.b.PowerUp({{top, {}, {}, {}}});
    EXPECT_EQ(up.readNotify, 1);
}

// A geometry or image size for the bench, and the full error text expected for it.
struct Refusal {
    const char* name;
    uint32_t width, words, pages, img;
    const char* text;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
// The table needs 1024 entries and a count, 1025 words or five pages, while a block of 4 pages has
// 3 left after the image page. An image of 1003 blocks ends at block 1002, one short of the BBFI
// block.
const Refusal kRefusals[] = {
    {"EightBitBus", 8, 512, kPages, kDev, "The BBFI table is defined for 16-bit devices with 256-word pages, not 8-bit with 512 words"},
    {"LargerPages", 16, 1024, kPages, kDev, "The BBFI table is defined for 16-bit devices with 256-word pages, not 16-bit with 1024 words"},
    {"TableLargerThanTheBlock", 16, 256, 4, kDev, "The BBFI table of 1024 blocks does not fit 3 pages of a block"},
    {"ImageShortOfTheBbfiBlock", 16, 256, kPages, kT,
     "The image of 1003 blocks does not reach the BBFI block 1003: its first page and the table would not be written"},
};
class BbfiRefusals : public ::testing::TestWithParam<Refusal> {};
// Calls b.Create directly, since Bench::Create asserts success. After Destroy the host must have
// no memory in use, so a refused initialization may not leak.
TEST_P(BbfiRefusals, AreRaisedAtInitialize) {
    const Refusal& r = GetParam();
    Bench t(r.width, r.words, r.pages, r.img);
    t.b.ImageMake();
    const auto e = t.b.Create(0x10);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "BBMgr_SamMS");
    EXPECT_EQ(e->text, r.text);
    t.b.Destroy();
    EXPECT_EQ(t.b.host.MemInUse(), 0u);
}
INSTANTIATE_TEST_SUITE_P(Geometry, BbfiRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(BbfiJob, EverySocketHoldsItsTableAndTheShiftedImageAcrossWindows) {
    hiffs_test::Rig j("x16_256w", 0x10, 246, {{"BB: max allowed", 10}});   // T = 245
    // The sockets differ on purpose: none bad, the top block bad, a run inside the reserve, and
    // the cursor's first block 254 bad. On the last socket 3 gets 253, 246 gets 252 and 254 gets
    // 251.
    j.Bad({{{}, {5, 255}, {7, 8, 250, 251}, {3, 246, 254}}});
    const auto r = j.Run(40);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.socket_passed[s]);
        // Each socket is compared with a model built from its own bad blocks, over the same image.
        const auto m = sim::hiffs::BbfiModel(j.in, j.bad[s]);
        ASSERT_TRUE(m.must_fail.empty()) << m.must_fail;
        EXPECT_EQ(j.Check(s, m), "");
    }
}

} // namespace
