// Two-bit bad-block tables and the schemes that write them (0xC5, 0xE3, 0xB8, 0xAE): the stream's
// edge cases, each scheme's table pages checked byte for byte against a page built here from the
// layout rules (parity from the codecs), the placement against a model of its rules, geometry
// and parameters refused before anything is written, a socket that cannot be served failing
// alone, and whole jobs on four sockets with a second job that starts from the first one's dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/bb_bbt2.h"
#include "ecc/bch.h"
#include "ecc/hamming_posxor.h"
#include "ecc/hamming_vec.h"
#include "ecc/rs.h"
#include "schemes_fixture.h"
#include "test_tmp.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::PageData;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;
using Bytes = std::vector<uint8_t>;

// Page size in bytes, 2048 main and 64 spare. The x16 Motorola geometry of 1024 + 32 words comes
// to the same 2112 bytes, so its pages are compared at this length too.
constexpr uint32_t kPage = 2112;

bool Listed(const std::vector<uint32_t>& bad, uint32_t b) { return std::count(bad.begin(), bad.end(), b) != 0; }

// Stream byte n of blocks 4n .. 4n + 3, by the rule: 11 good, 00 bad, block 4k in bits 1-0.
uint8_t StreamByte(const std::vector<uint32_t>& bad, uint32_t n, uint32_t devBlocks) {
    // Starts as four good blocks, so positions past the device's end stay 11. Clearing bits cannot
    // go wrong on a block listed twice. Example: bad {5}, n = 1 clears bits 3-2 and gives 0xF3.
    uint8_t v = 0xFF;
    for (uint32_t k = 0; k < 4; ++k)
        if (4 * n + k < devBlocks && Listed(bad, 4 * n + k)) v = uint8_t(v & ~(3u << (2 * k)));
    return v;
}

// The skip rule: logical i on the (i+1)-th good block from 0.
uint32_t Skip(const std::vector<uint32_t>& bad, uint32_t i) { return schemes_test::NthGood(0, i, bad); }

// In DATA_MODE_SET each socket has its own buffer, otherwise all sockets share ptrs[0]. A null
// pointer becomes an empty vector, which differs from a full expected page, so a page without data
// fails the comparison instead of being read.
Bytes PageOf(const PageData& d, unsigned s, uint32_t bytes) {
    const uint8_t* p = d.mode == BadBlockMgr::DATA_MODE_SET ? d.ptrs[s] : d.ptrs[0];
    return p == nullptr ? Bytes() : Bytes(p, p + bytes);
}

// ---- the stream ----

struct StreamCase {
    const char* name;
    BBT2Layout layout;
    // Block numbers handed to the builder as they stand; duplicates are allowed and must not
    // change the result.
    std::vector<uint32_t> bad;
    uint32_t at;       // page byte looked at
    uint8_t want;
};
class Bbt2Stream : public ::testing::TestWithParam<StreamCase> {};

// The buffer is filled with 0xA5, a value that is neither an all-good byte nor one of the wanted
// ones, so a write outside the stream shows. The device size of 8192 blocks exceeds what the
// layouts used here hold, which leaves the layout as the limit rather than the device.
TEST_P(Bbt2Stream, ByteAtItsPlace) {
    const StreamCase& c = GetParam();
    Bytes page(4 * kPage, 0xA5);
    std::vector<BadBlockMgr::BadBlkTable> list;
    for (uint32_t b : c.bad) list.push_back({b, 0});
    EXPECT_TRUE(BBT2StreamBuild(c.layout, page.data(), list.data(), uint32_t(list.size()), 8192));
    EXPECT_EQ(page[c.at], c.want);
    // Every other stream byte is 0xFF; bytes outside the stream are untouched.
    std::vector<bool> inStream(page.size(), false);
    uint32_t streamBytes = 0;
    for (uint32_t n = 0; n < c.layout.data * c.layout.sectors; ++n, ++streamBytes) inStream[BBT2StreamPos(c.layout, n)] = true;
    for (uint32_t k = 0; k < page.size(); ++k)
        if (k != c.at) {
            EXPECT_EQ(page[k], inStream[k] ? 0xFF : 0xA5) << k;
        }
    EXPECT_EQ(streamBytes, c.layout.data * c.layout.sectors);
}

// With 512 data bytes per sector, block 2048 is stream byte 512 and so the first byte of sector 1,
// which starts at page byte 528. In kWords the two bytes of each bus word trade places: block 0 is
// found in byte 1 and block 4 in byte 0.
const BBT2Layout kTwoSectors = {512, 528, 2, false};
const BBT2Layout kWords = {2048, 2112, 1, true};
INSTANTIATE_TEST_SUITE_P(
    Cases, Bbt2Stream,
    ::testing::Values(StreamCase{"none", kBBT2Standard, {}, 0, 0xFF},
                      StreamCase{"first_four", kBBT2Standard, {0, 1, 2, 3}, 0, 0x00},
                      StreamCase{"block5", kBBT2Standard, {5}, 1, 0xF3},
                      StreamCase{"listed_twice", kBBT2Standard, {6, 6}, 1, 0xCF},
                      StreamCase{"block2047", kBBT2Standard, {2047}, 511, 0x3F},
                      StreamCase{"block2048_sector1", kTwoSectors, {2048}, 528, 0xFC},
                      StreamCase{"word_order", kWords, {0}, 1, 0xFC},
                      StreamCase{"word_order_high", kWords, {4}, 0, 0xFC}),
    [](const auto& i) { return std::string(i.param.name); });

// The standard stream is 512 bytes, enough for blocks 0 to 2047. Block 2048 makes the build return
// false, yet block 100 listed after it is still written (byte 25, bits 1-0), so the build must not
// stop at the first block that does not fit.
TEST(Bbt2Stream, BlocksTheLayoutCannotHoldAreNotWritten) {
    Bytes page(600, 0xA5);
    const BadBlockMgr::BadBlkTable list[] = {{5, 0}, {2048, 0}, {100, 0}};
    EXPECT_FALSE(BBT2StreamBuild(kBBT2Standard, page.data(), list, 3, 4096));
    EXPECT_EQ(page[1], 0xF3);
    EXPECT_EQ(page[25], 0xFC);
    for (uint32_t k = 512; k < 600; ++k) EXPECT_EQ(page[k], 0xA5) << k;
    EXPECT_FALSE(BBT2CodeSet(kBBT2Standard, page.data(), 2048, BBT2_BAD));
    // A block past the device is left out too.
    EXPECT_FALSE(BBT2StreamBuild(kBBT2Standard, page.data(), list, 1, 5));
    // The rebuild for a device of 5 blocks (0 to 4) starts the stream afresh, so the 0xF3 left by
    // the first build is gone.
    EXPECT_EQ(page[1], 0xFF);
    std::vector<uint8_t> bad(100, 0);
    page[1] = 0xF3;
    // Decoding stores the caller's value, here 4, in the entry of each bad block and returns how
    // many it found. Block 5 is set by hand through 0xF3 in byte 1.
    EXPECT_EQ(BBT2Decode(kBBT2Standard, page.data(), 100, bad.data(), 4), 1u);
    EXPECT_EQ(bad[5], 4);
}

// ---- 0xC5 ----

void SmpParams(sim::Host& h, uint32_t blockBytes, uint32_t startBlock, uint32_t endBlock, uint32_t lengthBytes) {
    h.ParamSet("SMP Partition Number", 1);
    h.ParamSet("SMP Partition 1 Start", startBlock * blockBytes);
    // The end is the last byte of the last block, inclusive. For endBlock 1021 and blocks of 8192
    // bytes it is 1022 * 8192 - 1 = 8372223.
    h.ParamSet("SMP Partition 1 End", (endBlock + 1) * blockBytes - 1);
    h.ParamSet("SMP Partition 1 Length", lengthBytes);
}

// Socket s's copy in page 0 of block devBlocks - 2 (mirror) or - 1 (main), from the rules.
Bytes Imx51Copy(const std::vector<uint32_t>& bad, bool mainCopy, uint32_t devBlocks) {
    // The stream fills bytes 0 to 511, the signature 512 to 515 and the byte 0x01 follows at 516;
    // bytes 517 to 519 stay 0xFF. The codec runs last, since it reads the page it is given and
    // writes its parity from byte 520. On 1024 blocks the stream uses 256 bytes and the rest stays
    // 0xFF.
    Bytes p(kPage, 0xFF);
    for (uint32_t n = 0; n < 512; ++n) p[n] = StreamByte(bad, n, devBlocks);
    const uint8_t* sig = mainCopy ? kBBT2MainSig : kBBT2MirrorSig;
    std::memcpy(&p[512], sig, 4);
    p[516] = 0x01;
    ecc::ECC_Skip_iMX51_8BYTE(p.data(), &p[520]);
    return p;
}

// Four pages per block keep these tests small. The SMP partition calls rely on that default when
// they pass 4 * 2048 as the block's bytes, so a change here must be made there too.
Geometry Geo(uint32_t devBlocks = 1024, uint32_t imgBlocks = 1024, uint32_t pagesPerBlk = 4) {
    Geometry g;
    g.devBlocks = devBlocks;
    g.imgBlocks = imgBlocks;
    g.pagesPerBlk = pagesPerBlk;
    return g;
}

TEST(Imx51Test, CopiesAndTranslationPerSocket) {
    for (uint32_t img : {1024u, 100u}) {
        SCOPED_TRACE(img);
        SchemeBench b(Geo(1024, img));
        SmpParams(b.host, 4 * 2048, 0, 1021, 60 * 4 * 2048);
        ASSERT_FALSE(b.Create(0xC5));
        // Sockets 1 and 3 have a table block of their own listed bad. The page handed out for it
        // must still be complete and show that block as bad: 1022 clears bits 5-4 of byte 255
        // (0xCF), 1023 bits 7-6 (0x3F).
        const SocketBlocks bad = {{{5}, {6, 1022}, {}, {1, 2, 3, 900, 1023}}};
        ASSERT_FALSE(b.PowerUp(bad).error);
        b.ImageMake();
        ImagePageInfo w = b.Window(0, img);
        for (uint32_t block : {1022u, 1023u}) {
            PageData d;
            ASSERT_FALSE(b.PageGet(block, 0, w, d));
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
            for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(PageOf(d, s, kPage), Imx51Copy(bad[s], block == 1023, 1024)) << s;
        }
        // Each socket skips by its own list. For i = 4, socket 0 with bad block 5 stays on 4,
        // while socket 3 with 1, 2 and 3 bad lands on 7.
        for (uint32_t i : {0u, 4u, 5u, 99u}) {
            const Phys p = b.Translate(i);
            for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(p[s], Skip(bad[s], i)) << i;
        }
        // Pages past a short image get no data; they do not trip the range check.
        PageData d;
        ASSERT_FALSE(b.PageGet(1023, 1, w, d));
        if (img < 1024) {
            EXPECT_EQ(d.ptrs[0], nullptr);
        }
        ASSERT_FALSE(b.PageGet(500, 0, w, d));
        if (img < 1024) {
            EXPECT_EQ(d.ptrs[0], nullptr);
        }
        // Program selection: the partition's 60 data blocks, the rest out, the tables in.
        const auto sel = schemes_test::Selection(b.host, 1024);
        // The partition length of 60 * 8192 bytes gives 60 selected blocks, 0 to 59. The remaining
        // blocks up to the partition's end at 1021 are deselected, and 1022 and 1023 are selected
        // although they lie outside the partition.
        EXPECT_EQ(sel[59], 1);
        EXPECT_EQ(sel[60], 0);
        EXPECT_EQ(sel[1021], 0);
        EXPECT_EQ(sel[1022], 1);
        EXPECT_EQ(sel[1023], 1);
    }
}

// Were block 5 kept from the first power-up, stream byte 1 would read 0xF3 instead of 0xFF. The
// expected page has its bad code in byte 2 alone, for block 9.
TEST(Imx51Test, SecondPowerUpShowsOnlyTheNewBadBlocks) {
    SchemeBench b(Geo());
    SmpParams(b.host, 4 * 2048, 0, 1023, 4 * 2048);
    ASSERT_FALSE(b.Create(0xC5));
    ASSERT_FALSE(b.PowerUp({{{5}, {}, {}, {}}}).error);
    ASSERT_FALSE(b.PowerUp({{{9}, {}, {}, {}}}).error);
    b.ImageMake();
    ImagePageInfo w = b.Window(0, 1024);
    PageData d;
    ASSERT_FALSE(b.PageGet(1023, 0, w, d));
    EXPECT_EQ(PageOf(d, 0, kPage), Imx51Copy({9}, true, 1024));
}

// The tables sit on blocks 62 and 63 here. On socket 1 the four bad blocks push logical 58 onto
// 62, so that socket cannot be served. Four bad blocks are still within blkBadMax, which keeps the
// count itself from being the cause. Mask 2 is the bit of socket 1; socket 0 keeps its plain
// mapping.
TEST(Imx51Test, ImageBlockOnATableBlockFailsThatSocketAlone) {
    Geometry g = Geo(64, 64);
    g.blkBadMax = 4;
    SchemeBench b(g);
    SmpParams(b.host, 4 * 2048, 0, 61, 4 * 2048);
    ASSERT_FALSE(b.Create(0xC5));
    auto r = b.PowerUp({{{}, {10, 11, 12, 13}, {}, {}}});
    ASSERT_FALSE(r.error);
    ASSERT_EQ(b.host.Failures().size(), 1u);
    EXPECT_EQ(b.host.Failures()[0].mask, 2);
    EXPECT_EQ(b.Translate(59)[0], 59u);
}

struct RefuseCase {
    const char* name;
    uint32_t id;
    Geometry g;
    uint32_t code;
    const char* text;
};
class SchemeRefuses : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(SchemeRefuses, AtInitialize) {
    const RefuseCase& c = GetParam();
    SchemeBench b(c.g);
    // Both kinds of partition parameters are set for whichever scheme runs, so that missing
    // parameters cannot be the reason for the refusal and the geometry has to be.
    SmpParams(b.host, c.g.pagesPerBlk * c.g.pageWords, 0, 3, 1);
    schemes_test::QmpParamsSet(b.host, {{0, 3, 2}});
    auto e = b.Create(c.id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->text, c.text);
}

Geometry With(Geometry g, uint32_t pageWords, uint32_t spareWords, uint8_t width = 8) {
    g.pageWords = pageWords;
    g.spareWords = spareWords;
    g.width = width;
    return g;
}

// The sizes sit close to the limits. A 512-byte stream holds 2048 blocks, and a 2048-byte one
// 8192, which 8196 just passes. The x16 case has 2048 main bytes but only 1056 bus words per page
// with the spare, and it is the words that count. With a 16-byte spare the Motorola codes, which
// start at spare byte 40, have no room.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchemeRefuses,
    ::testing::Values(
        RefuseCase{"imx51_4k_page", 0xC5, With(Geo(), 4096, 128), 0x28, ""},
        RefuseCase{"imx51_4096_blocks", 0xC5, Geo(4096, 4096), 0x229, "Bad block table supports devices of 2 to 2048 blocks only."},
        RefuseCase{"uboot_small_page", 0xB8, With(Geo(), 512, 16), 0x229, "Bad block manager needs pages of more than 2048 bus words."},
        RefuseCase{"uboot_x16_1024_words", 0xB8, With(Geo(), 1024, 32, 16), 0x229, "Bad block manager needs pages of more than 2048 bus words."},
        RefuseCase{"uboot_8196_blocks", 0xB8, Geo(8196, 8196), 0x229, "Bad block manager does not support creating tables larger than 1 page."},
        RefuseCase{"moto_16_byte_spare", 0xAE, With(Geo(), 512, 16), 0x229, "Spare area too small for the BBM and BBT table ECC"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Imx51Test, PartitionCountMustBeOneToSixteen) {
    SchemeBench b(Geo());
    SmpParams(b.host, 4 * 2048, 0, 3, 1);
    b.host.ParamSet("SMP Partition Number", 17);
    auto e = b.Create(0xC5);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, "SMP Partition Number is invalid value.");
}

TEST(Imx51Test, MarkOffsetIsTheCoresAndBoundedByTheSpareArea) {
    // Offset 5 is taken and must show up as the bench's mark offset. Offset 64 is the first one
    // past a 64-byte spare area and is refused by Create, with no socket reported as failed.
    for (uint32_t offset : {5u, 64u}) {
        SchemeBench b(Geo());
        SmpParams(b.host, 4 * 2048, 0, 3, 1);
        b.host.ParamSet("Bad Block Marker Offset", offset);
        auto e = b.Create(0xC5);
        if (offset < 64) {
            ASSERT_FALSE(e);
            EXPECT_EQ(b.markOffset, offset);
            continue;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(e->text, "Bad Block Marker Offset exceeds the spare area");
        EXPECT_EQ(b.host.Failures().size(), 0u);
    }
}

// ---- 0xE3 ----

Bytes SgCodes(Bytes p) {
    // One 2-byte code per 256 main bytes, stored high index first from byte 2048. For m = 1 the
    // code over bytes 256 to 511 goes to 2050 (c[1]) and 2051 (c[0]). The eight codes end at byte
    // 2063, clear of the mark at spare byte 48.
    for (unsigned m = 0; m < 8; ++m) {
        uint8_t c[2];
        ecc::NAND_m_Ecc1Calculate(&p[m * 256], c, 256);
        p[2048 + 2 * m] = c[1];
        p[2048 + 2 * m + 1] = c[0];
    }
    return p;
}
// The first 64 bytes are cleared before the fields go in, while the rest of the main area stays
// 0xFF. The count is stored low byte first. The codes must be computed last, since they cover all
// of these bytes.
Bytes SgHeader(uint32_t copy, uint32_t count) {
    Bytes p(kPage, 0xFF);
    for (unsigned k = 0; k < 64; ++k) p[k] = 0;
    p[0] = 'B', p[1] = 'B', p[2] = 'T';
    p[8] = uint8_t(copy);
    p[13] = 0x02;
    p[16] = uint8_t(count), p[17] = uint8_t(count >> 8);
    return SgCodes(p);
}
Bytes SgMap(const std::vector<uint32_t>& bad, uint32_t devBlocks) {
    Bytes p(kPage, 0xFF);
    for (uint32_t n = 0; n < 2048; ++n) p[n] = StreamByte(bad, n, devBlocks);
    // The device's top two blocks get code 10 whatever the stream said, so a bad block 1023 does
    // not show as 00. On 1024 blocks byte 255 becomes 0xAF when 1021 and 1020 are good. These are
    // the top two blocks by number, even where the tables themselves moved lower.
    for (uint32_t b : {devBlocks - 1, devBlocks - 2}) p[b / 4] = uint8_t((p[b / 4] & ~(3u << (2 * (b % 4)))) | (2u << (2 * (b % 4))));
    return SgCodes(p);
}
// n counts from 0 and goes down on good blocks alone, because the bad-block test comes first in
// the condition. With 1022 and 1023 bad, n = 0 gives 1021 and n = 1 gives 1020. A device with too
// few good blocks gives 0xFFFFFFFF.
uint32_t NthGoodFromTop(const std::vector<uint32_t>& bad, uint32_t devBlocks, uint32_t n) {
    for (uint32_t b = devBlocks; b-- > 0;)
        if (!Listed(bad, b) && n-- == 0) return b;
    return 0xFFFFFFFFu;
}

TEST(SgBbtTest, HeaderAndMapPagesOnTheHighestGoodBlocks) {
  for (uint32_t img : {1024u, 100u}) {
    SCOPED_TRACE(img);
    SchemeBench b(Geo(1024, img));
    b.host.WorkSpaceResize(16 * kPage);
    ASSERT_FALSE(b.Create(0xE3));
    EXPECT_EQ(b.markOffset, 48u);
    const SocketBlocks bad = {{{1023}, {}, {7, 1022, 1023}, {1, 500}}};
    ASSERT_FALSE(b.PowerUp(bad).error);
    b.ImageMake();
    ImagePageInfo w = b.Window(0, img);
    for (unsigned copy = 0; copy < 2; ++copy) {
        // Logical 1023 is copy 0 and 1022 is copy 1. They name the tables, not their places: on
        // socket 2, with 1022 and 1023 bad, they translate to 1021 and 1020.
        const uint32_t block = 1023 - copy;
        const Phys phys = b.Translate(block);
        for (uint32_t page = 0; page < 2; ++page) {
            PageData d;
            ASSERT_FALSE(b.PageGet(block, page, w, d));
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
            for (unsigned s = 0; s < 4; ++s) {
                EXPECT_EQ(phys[s], NthGoodFromTop(bad[s], 1024, copy)) << s;
                const Bytes want = page == 0 ? SgHeader(copy, uint32_t(bad[s].size())) : SgMap(bad[s], 1024);
                EXPECT_EQ(PageOf(d, s, kPage), want) << "copy " << copy << " page " << page << " socket " << s;
            }
        }
    }
    for (uint32_t i : {0u, 6u, 7u, 99u, 1003u}) {
        if (i >= img) continue;
        const Phys p = b.Translate(i);
        for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(p[s], Skip(bad[s], i)) << i;
    }
    // Pages 2 and up of a table block, and blocks past a short image, get no data there.
    PageData d;
    ASSERT_FALSE(b.PageGet(1023, 2, w, d));
    if (img < 1024) {
        EXPECT_EQ(d.ptrs[0], nullptr);
    }
    // This one is checked for the full image as well: logical 1010 gets no data even when the
    // image has 1024 blocks.
    ASSERT_FALSE(b.PageGet(1010, 0, w, d));
    EXPECT_EQ(d.ptrs[0], nullptr);
  }
}

// The limit is 16 * 2112 = 33792 bytes; a single byte less is refused with 0x221.
TEST(SgBbtTest, WorkSpaceOfExactlySixteenPagesIsEnough) {
    SchemeBench b(Geo());
    b.host.WorkSpaceResize(16 * kPage);
    EXPECT_FALSE(b.Create(0xE3));
    SchemeBench c(Geo());
    c.host.WorkSpaceResize(16 * kPage - 1);
    auto e = c.Create(0xE3);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x221u);
}

TEST(SgBbtTest, OtherMainAreasRefusedAtConstruction) {
    SchemeBench b(With(Geo(), 512, 16));
    // Construct is called instead of Create because the refusal must come before Initialize. The
    // pool check then shows that the failed construction holds no memory.
    auto e = b.Construct(0xE3);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, "Not supported NAND GEOMETRY ");
    EXPECT_EQ(b.PoolHeld(), 0u);
}

// ---- 0xB8 ----

Bytes UbootPage(const std::vector<uint32_t>& bad, bool mainCopy, uint32_t devBlocks) {
    Bytes p(kPage, 0xFF);
    // The page is four sectors of 512 data and 16 spare bytes, so stream byte 512 goes to page
    // byte 528. The signature goes into the first sector's spare before the codec runs, as
    // calc_ecc is handed that same spare area to write to; for sector 1 it starts at 528 + 512 =
    // 1040.
    for (uint32_t n = 0; n < 2048; ++n) p[528 * (n / 512) + n % 512] = StreamByte(bad, n, devBlocks);
    std::memcpy(&p[512], mainCopy ? kBBT2MainSig : kBBT2MirrorSig, 4);
    p[516] = 0x01;
    for (uint32_t k = 0; k < 4; ++k) ecc::calc_ecc(&p[528 * k], &p[528 * k + 512]);
    return p;
}

TEST(UbootTest, TablePagesMarkCheckAndTableArea) {
    SchemeBench b(Geo(1024, 1024));
    schemes_test::QmpParamsSet(b.host, {{0, 499, 400}, {500, 1023, 100}});
    ASSERT_FALSE(b.Create(0xB8));
    EXPECT_EQ(b.mgr->BB_QueryStyle(), BBMARK_PAGECHECK);
    // Block 1020 is in the table area although the copies themselves are on 1022 and 1023, so
    // socket 1 fails at the bad-block check. Its table pages are still compared below together
    // with those of the other sockets.
    const SocketBlocks bad = {{{3}, {1020}, {501, 600}, {}}};
    ASSERT_FALSE(b.PowerUp(bad).error);
    ASSERT_EQ(b.host.Failures().size(), 1u);
    EXPECT_EQ(b.host.Failures()[0].mask, 2);
    EXPECT_EQ(b.host.Failures()[0].op, AlgorithmTypes::BB_CHECK);
    const auto log = b.host.EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Device failed due to bad block in table area: skt:1 blkNum:1020"), log.end());
    b.ImageMake();
    ImagePageInfo w = b.Window(0, 1024);
    for (uint32_t block : {1022u, 1023u}) {
        PageData d;
        ASSERT_FALSE(b.PageGet(block, 0, w, d));
        for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(PageOf(d, s, kPage), UbootPage(bad[s], block == 1023, 1024)) << s;
        ASSERT_FALSE(b.PageGet(block, 5, w, d));
        EXPECT_EQ(PageOf(d, 2, kPage), Bytes(kPage, 0xFF));
        EXPECT_EQ(b.Translate(block), (Phys{block, block, block, block}));
    }
    // Skipping starts afresh in each partition: logical 501 is the second block of the one that
    // begins at 500, and with 501 bad it moves to 502.
    EXPECT_EQ(b.Translate(501)[2], 502u);
    EXPECT_EQ(b.Translate(3)[0], 4u);
    // Mark check: bad only where all three positions differ; one entry per bus word.
    std::vector<uint16_t> expected(2112, 0x1234), mask(2112, 0x1234), res(2112, 0);
    int page = -1;
    ASSERT_EQ(b.mgr->BB_InitialHandleBBMark(), 1);
    b.mgr->BB_MarkQueryPage(0, 7, page, expected.data(), mask.data());
    EXPECT_EQ(page, 0);
    // On an 8-bit bus the mark positions clear the low byte of the mask alone, and other entries
    // become 0xFFFF. The buffers were filled with 0x1234 so that an entry left unwritten would
    // show.
    EXPECT_EQ(mask[512], 0xFF00);
    EXPECT_EQ(mask[2048], 0xFF00);
    EXPECT_EQ(mask[100], 0xFFFF);
    // Each result word holds one bit per socket, set where the data differed. Block 7 has 0x5, 0x5
    // and 0x4 at positions 512, 517 and 2048; their AND is 4, so it is bad on socket 2 alone. For
    // block 8 the last word is 0, which makes it good on all sockets.
    res[512] = res[517] = 0x5;
    res[2048] = 0x4;
    b.mgr->BB_MarkAnalyzePageResult(0, 7, res.data());
    res[2048] = 0x0;
    b.mgr->BB_MarkAnalyzePageResult(0, 8, res.data());
    std::vector<uint8_t> info(1024, 0xEE);
    ASSERT_EQ(b.mgr->BB_GetBadBlockInfo(info.data()), 1);
    EXPECT_EQ(info[7], 4);
    EXPECT_EQ(info[8], 0);
}

TEST(UbootTest, SixteenBitPageCheckStaysInsideTheCoresBuffers) {
    SchemeBench b(With(Geo(), 2048, 64, 16));
    schemes_test::QmpParamsSet(b.host, {{0, 9, 5}});
    ASSERT_FALSE(b.Create(0xB8));
    // One entry per bus word: 2112 words, though the page has 4224 bytes.
    std::vector<uint16_t> expected(2112), mask(2112), res(2112, 0);
    int page = -1;
    b.mgr->BB_MarkQueryPage(0, 3, page, expected.data(), mask.data());
    // On a 16-bit bus the whole word is compared at a mark position, hence a mask of 0 where the
    // 8-bit bus has 0xFF00.
    EXPECT_EQ(mask[512], 0x0000);
    EXPECT_EQ(expected[512], 0xFFFF);
    EXPECT_EQ(mask[2048], 0x0000);
    res[512] = res[517] = res[2048] = 0x8;
    b.mgr->BB_InitialHandleBBMark();
    b.mgr->BB_MarkAnalyzePageResult(0, 3, res.data());
    std::vector<uint8_t> info(1024);
    b.mgr->BB_GetBadBlockInfo(info.data());
    EXPECT_EQ(info[3], 8);
}

// ---- 0xAE ----

struct MotoModel {
    // Must agree with the bench's geometry. Top() is 1024 - 20 = 1004, the number of logical
    // blocks, and Pool() is 999. Logical 999 to 1003 are the five tables. Physical blocks from 999
    // up are shared: replacements climb from the bottom while the tables go down from the top,
    // both passing over bad blocks.
    uint32_t dev = 1024, badMax = 20, m = 2048, p = kPage;
    uint32_t Top() const { return dev - badMax; }
    uint32_t Pool() const { return dev - badMax - 5; }
    // Replacement of the j-th listed block: the (j+1)-th good block of the pool.
    uint32_t Repl(const std::vector<uint32_t>& bad, uint32_t j) const {
        // For bad {10, 500, 999}, j = 0 gives 1000, since 999 is bad itself, and j = 1 gives 1001.
        // The search ends at a good block and does not look at the device's end, so the list must
        // leave enough good blocks in the pool.
        for (uint32_t c = Pool(), n = 0;; ++c)
            if (!Listed(bad, c) && n++ == j) return c;
    }
    // Takes the page by value and returns it with parity added. On x8 each 512-byte sector has its
    // 3-byte code in turn from spare byte 40. On x16 the codes of two sectors, a0 a1 a2 c0 c1 c2,
    // are stored with the bytes of each pair swapped, which gives the order in o.
    Bytes Spare(Bytes page, const char* marker, bool x16) const {
        if (!x16)
            for (uint32_t j = 0; j < m / 512; ++j) ecc::ECC_Hamming_3BYTE(&page[512 * j], &page[m + 40 + 3 * j], 1);
        else
            for (uint32_t i = 0; 2 * i < m / 512; ++i) {
                uint8_t a[3], c[3];
                ecc::ECC_Hamming_3BYTE(&page[1024 * i], a, 2);
                ecc::ECC_Hamming_3BYTE(&page[1024 * i + 512], c, 2);
                const uint8_t o[6] = {a[1], a[0], c[0], a[2], c[2], c[1]};
                std::memcpy(&page[m + 40 + 6 * i], o, 6);
            }
        // Marks go on a table's first page only: spare byte 1 is cleared and the four characters
        // take the page's last four bytes, 2108 to 2111. They lie past the codes, which end at
        // 2099.
        if (marker != nullptr) {
            page[m + 1] = 0;
            std::memcpy(&page[p - 4], marker, 4);
        }
        return page;
    }
    Bytes Bbt(const std::vector<uint32_t>& bad, bool x16) const {
        Bytes page(p, 0xFF);
        // On x16 the stream bytes trade places within each word, so block 5 is found in byte 0
        // instead of byte 1.
        for (uint32_t n = 0; n < dev / 4; ++n) page[x16 ? n ^ 1 : n] = StreamByte(bad, n, dev);
        return page;
    }
    // One 2-byte entry per block, 1024 to a page, holding the replacement's distance from Pool().
    // With bad {10, 500, 999}, block 10 goes to 1000, so the value 1 is stored at bytes 20 and 21:
    // 01 00 on x8, 00 01 on x16. On 1024 blocks page 1 therefore has no entries.
    Bytes Bbm(const std::vector<uint32_t>& bad, uint32_t pg, bool x16) const {
        Bytes page(p, 0xFF);
        for (uint32_t j = 0; j < bad.size(); ++j) {
            const uint32_t b = bad[j];
            // Blocks 999 and up get no entry, being part of the pool. They still count in j, as
            // the replacement is chosen by position in the whole list.
            if (b + 5 > dev - badMax - 1 || b / (m / 2) != pg) continue;
            const uint32_t v = Repl(bad, j) - Pool();
            page[(2 * b) % m] = uint8_t(x16 ? v >> 8 : v);
            page[(2 * b) % m + 1] = uint8_t(x16 ? v : v >> 8);
        }
        return page;
    }
};

TEST(MotorolaTest, FiveTablesReplacementsAndByteOrder) {
    for (uint8_t width : {uint8_t(8), uint8_t(16)}) {
        SCOPED_TRACE(int(width));
        MotoModel mm;
        Geometry g = width == 8 ? Geo() : With(Geo(), 1024, 32, 16);
        SchemeBench b(g);
        b.host.InfoStringSet(18, "1");   // an image short of the tables (the bench sets its bytes later)
        ASSERT_FALSE(b.Create(0xAE));
        EXPECT_EQ(b.mgr->NumBlocksProgGet(), 1004u);
        const SocketBlocks bad = {{{10, 500}, {10, 500, 999}, {1023}, {}}};
        ASSERT_FALSE(b.PowerUp(bad).error);
        EXPECT_TRUE(b.host.Failures().empty());
        // Replacement instead of skipping: a bad block moves to the pool and its neighbours stay.
        // On socket 1 block 999 is bad, so both replacements come one block later than on socket
        // 0.
        EXPECT_EQ(b.Translate(10)[0], 999u);
        EXPECT_EQ(b.Translate(500)[0], 1000u);
        EXPECT_EQ(b.Translate(10)[1], 1000u);
        EXPECT_EQ(b.Translate(500)[1], 1001u);
        EXPECT_EQ(b.Translate(999)[2], 1022u);   // U - 5 on the highest good block
        EXPECT_EQ(b.Translate(1003)[3], 1019u);  // U - 1 on the fifth highest
        b.ImageMake();
        ImagePageInfo w = b.Window(0, 1024);
        const bool x16 = width == 16;
        const char* markers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
        for (uint32_t t = 0; t < 5; ++t)
            for (uint32_t page = 0; page < 3; ++page) {
                const uint32_t block = 999 + t;
                PageData d;
                ASSERT_FALSE(b.PageGet(block, page, w, d));
                for (unsigned s = 0; s < 4; ++s) {
                    Bytes want(kPage, 0xFF);
                    const char* marker = page == 0 ? markers[t] : nullptr;
                    // The three BBT copies use page 0 and the two BBM copies pages 0 and 1. What
                    // remains, page 2 included, must be plain 0xFF without codes.
                    if (t < 3 && page == 0) want = mm.Spare(mm.Bbt(bad[s], x16), marker, x16);
                    if (t >= 3 && page < 2) want = mm.Spare(mm.Bbm(bad[s], page, x16), marker, x16);
                    EXPECT_EQ(PageOf(d, s, kPage), want) << "block " << block << " page " << page << " socket " << s;
                }
            }
    }
}

TEST(MotorolaTest, MarkOffsetOutsideTheTableRefused) {
    SchemeBench b(Geo());
    b.host.ParamSet("Special BB Mark Valid", 1);
    b.host.ParamSet("Bad Block Marker Offset", 64);
    auto e = b.Create(0xAE);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, "Bad Block Marker Offset exceeds the spare area");
}

// Logical blocks U - 5 .. U - 1 are the tables': an image that reaches them is refused at
// Initialize, before anything is written; one block less is taken.
TEST(MotorolaTest, ImageReachingTheTablesRefused) {
    for (uint32_t blocks : {999u, 1000u, 1004u}) {
        SCOPED_TRACE(blocks);
        SchemeBench b(Geo());
        // One byte less than a whole number of blocks, so the block count has to be rounded up. A
        // block is 4 * 2112 = 8448 bytes with its spare; for 999 blocks the size is 8439551.
        b.host.InfoStringSet(18, std::to_string(blocks * 4 * kPage - 1));   // the image's size in bytes
        const auto e = b.Create(0xAE);
        if (blocks == 999) {
            EXPECT_FALSE(e);
            continue;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(e->text, "The image's " + std::to_string(blocks) +
                               " blocks reach the BBM and BBT tables at logical blocks 999 to 1003");
    }
}

// The window covers 100 blocks, yet logical 999 must still deliver its table, while 500, past the
// image and no table, delivers nothing.
TEST(MotorolaTest, ShortImageStillGetsItsTables) {
    SchemeBench b(Geo(1024, 100));
    ASSERT_FALSE(b.Create(0xAE));
    EXPECT_EQ(b.mgr->NumBlocksProgGet(), 1004u);
    ASSERT_FALSE(b.PowerUp({{{10}, {}, {}, {}}}).error);
    b.ImageMake();
    ImagePageInfo w = b.Window(0, 100);
    PageData d;
    ASSERT_FALSE(b.PageGet(999, 0, w, d));
    ASSERT_NE(d.ptrs[0], nullptr);
    ASSERT_FALSE(b.PageGet(500, 0, w, d));
    EXPECT_EQ(d.ptrs[0], nullptr);
}

// ---- whole jobs ----

// A device page as the job left it.
Bytes DevicePage(schemes_test::JobRig& rig, unsigned s, uint32_t block, uint32_t page) {
    // The block is a physical one and is read from the simulated device without going through the
    // scheme's translation, so the checks do not depend on the code they test.
    const auto p = rig.prog.Device(s).PageGet(rig.prog.Device(s).Row(block, page));
    return Bytes(p.begin(), p.end());
}

// What one scheme's job must leave on socket s, from the rules: the image's 64 blocks where the
// placement puts them, and the tables byte for byte.
struct JobScheme {
    const char* name;
    uint32_t id;
    // One list per socket, in ascending order: the job's reported bad blocks are compared with it
    // element by element, and the Motorola model picks replacements by position in it.
    std::vector<uint32_t> bad[4];
    std::vector<uint32_t> markSpare, markMain;   // what a factory mark covers besides spare byte 0
    void (*params)(sim::Host&);
    void (*check)(schemes_test::JobRig&, unsigned s, const std::vector<uint32_t>& bad);
};
// GoogleTest finds this by its name and prints the scheme's name instead of the raw bytes of the
// struct.
void PrintTo(const JobScheme& j, std::ostream* os) { *os << j.name; }

void NoParams(sim::Host&) {}
void ImxParams(sim::Host& h) { SmpParams(h, 64 * 2048, 0, 1021, 64 * 64 * 2048); }
// Each partition of 32 blocks carries 28 data blocks, which leaves four for skipping. UbootCheck
// accordingly looks at logical blocks 0 to 27 and 32 to 59 and not at the rest of the image.
void UbootParams(sim::Host& h) { schemes_test::QmpParamsSet(h, {{0, 31, 28}, {32, 63, 28}}); }

void ImxCheck(schemes_test::JobRig& rig, unsigned s, const std::vector<uint32_t>& bad) {
    for (uint32_t i = 0; i < 64; ++i) EXPECT_TRUE(rig.Holds(s, Skip(bad, i), i)) << i;
    for (uint32_t block : {1022u, 1023u}) EXPECT_EQ(DevicePage(rig, s, block, 0), Imx51Copy(bad, block == 1023, 1024)) << block;
}
void SgCheck(schemes_test::JobRig& rig, unsigned s, const std::vector<uint32_t>& bad) {
    for (uint32_t i = 0; i < 64; ++i) EXPECT_TRUE(rig.Holds(s, Skip(bad, i), i)) << i;
    for (uint32_t copy = 0; copy < 2; ++copy) {
        const uint32_t phys = NthGoodFromTop(bad, 1024, copy);
        EXPECT_EQ(DevicePage(rig, s, phys, 0), SgHeader(copy, uint32_t(bad.size()))) << copy;
        EXPECT_EQ(DevicePage(rig, s, phys, 1), SgMap(bad, 1024)) << copy;
    }
}
void UbootCheck(schemes_test::JobRig& rig, unsigned s, const std::vector<uint32_t>& bad) {
    // Bad blocks in the first partition must not shift the second. On socket 3, with 1, 2 and 3
    // bad, logical 1 is on block 4 but logical 32 stays on 32.
    for (uint32_t start : {0u, 32u})
        for (uint32_t t = 0; t < 28; ++t) EXPECT_TRUE(rig.Holds(s, schemes_test::NthGood(start, t, bad), start + t)) << start + t;
    for (uint32_t block : {1022u, 1023u}) {
        EXPECT_EQ(DevicePage(rig, s, block, 0), UbootPage(bad, block == 1023, 1024)) << block;
        EXPECT_EQ(DevicePage(rig, s, block, 1), Bytes(kPage, 0xFF)) << block;
    }
}
void MotoCheck(schemes_test::JobRig& rig, unsigned s, const std::vector<uint32_t>& bad) {
    const MotoModel mm;
    for (uint32_t i = 0; i < 64; ++i) {
        // A good block holds its own image block; a bad one is looked up by its position in the
        // list. On socket 1, with 6, 40 and 999 bad, image block 6 is on 1000 and 40 on 1001.
        const auto at = std::find(bad.begin(), bad.end(), i);
        EXPECT_TRUE(rig.Holds(s, at == bad.end() ? i : mm.Repl(bad, uint32_t(at - bad.begin())), i)) << i;
    }
    // From the highest good block down: three BBT copies, then two BBM copies.
    const char* markers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
    for (uint32_t t = 0; t < 5; ++t) {
        const uint32_t phys = NthGoodFromTop(bad, 1024, t);
        const Bytes p0 = t < 3 ? mm.Spare(mm.Bbt(bad, false), markers[t], false) : mm.Spare(mm.Bbm(bad, 0, false), markers[t], false);
        EXPECT_EQ(DevicePage(rig, s, phys, 0), p0) << markers[t];
        // Page 1 of a BBM copy has no entries on this device but still carries the codes of its
        // 0xFF data, without a marker. Page 1 of a BBT copy is left entirely 0xFF.
        const Bytes p1 = t < 3 ? Bytes(kPage, 0xFF) : mm.Spare(mm.Bbm(bad, 1, false), nullptr, false);
        EXPECT_EQ(DevicePage(rig, s, phys, 1), p1) << markers[t];
    }
}

// The mark bytes follow where each scheme looks: spare byte 48 for SgBbt, and main bytes 512 and
// 517 for Uboot's page check. Bad blocks near the top make the SgBbt and Motorola tables or
// replacements move, while Imx51 and Uboot, whose tables are fixed, have none in that area.
const JobScheme kJobSchemes[] = {
    {"Imx51", 0xC5, {{5}, {6, 40}, {}, {1, 2, 3, 900}}, {}, {}, ImxParams, ImxCheck},
    {"SgBbt", 0xE3, {{1023}, {6, 40}, {}, {1, 2, 3, 1022, 1023}}, {48}, {}, NoParams, SgCheck},
    {"Uboot", 0xB8, {{5}, {6, 40}, {}, {1, 2, 3, 900}}, {}, {512, 517}, UbootParams, UbootCheck},
    {"Motorola", 0xAE, {{5}, {6, 40, 999}, {}, {1, 2, 3, 1023}}, {}, {}, NoParams, MotoCheck},
};

class Bbt2JobTest : public ::testing::TestWithParam<JobScheme> {};

// Four sockets with different bad blocks; the second job starts from the first one's dumps, so
// the scheme finds each device's bad blocks again on what the first job left and writes the same
// tables.
TEST_P(Bbt2JobTest, TablesOnEveryDumpAndAfterPowerCycle) {
    const JobScheme& js = GetParam();
    const std::string dir = UniqueTempDir() + "bbt2_" + js.name + "_";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A new rig for each round, so the dump files are the only thing that passes from the
        // first job to the second.
        schemes_test::JobRig rig(js.id, 64);
        js.params(rig.prog.host());
        for (unsigned s = 0; s < 4; ++s) {
            if (round == 0) {
                sim::NandFaults f;
                f.bad_blocks.insert(js.bad[s].begin(), js.bad[s].end());
                f.mark_bytes = js.markSpare;
                f.mark_main_bytes = js.markMain;
                rig.prog.FaultsSet(s, f);
            } else {
                // No faults are set in this round. The bad blocks have to be recognised from the
                // dump's contents, and the result must again equal the same lists. The file name
                // has to match what DumpsSave made from the same prefix.
                ASSERT_TRUE(rig.prog.DumpLoad(s, dir + std::to_string(s) + ".bin"));
            }
        }
        // The tables sit at the top of the device: the job runs over every block, the blocks past
        // the image's 64 erased. The operator leaves the blocks between out of programming; the
        // scheme selects its table blocks itself.
        for (uint32_t b = 64; b < 1024; ++b) rig.prog.host().BlockFlagSet(1, b, 0);
        sim::JobPlan job;
        job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify};
        job.image_blocks = 1024;
        // The 1024 blocks are run in 16 windows of 64, so the tables come up in a different window
        // from the image data.
        job.window_blocks = 64;
        const auto res = rig.prog.JobRun(job);
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            EXPECT_TRUE(res.socket_passed[s]);
            EXPECT_EQ(res.bad_blocks[s], js.bad[s]);
            js.check(rig, s, js.bad[s]);
        }
        if (round == 0) {
            ASSERT_TRUE(rig.prog.DumpsSave(dir));
        }
    }
}
// An image of 64 blocks in one window, every block selected: the tables at the top of the
// device are written all the same, and verified; the blocks between stay erased.
TEST_P(Bbt2JobTest, TablesWrittenWhateverTheImageSize) {
    const JobScheme& js = GetParam();
    schemes_test::JobRig rig(js.id, 64);
    js.params(rig.prog.host());
    for (unsigned s = 0; s < 4; ++s) {
        sim::NandFaults f;
        f.bad_blocks.insert(js.bad[s].begin(), js.bad[s].end());
        f.mark_bytes = js.markSpare;
        f.mark_main_bytes = js.markMain;
        rig.prog.FaultsSet(s, f);
    }
    sim::JobPlan job;
    job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify};
    // Unlike the job above, this one stops at the image's 64 blocks and no block is deselected, so
    // the tables at the top must be reached without being part of the requested range.
    job.image_blocks = 64;
    const auto res = rig.prog.JobRun(job);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(res.socket_passed[s]);
        js.check(rig, s, js.bad[s]);
        // The range keeps clear of both ends: with at most three bad blocks at the bottom the
        // image ends well below 80, and the replacements and tables lie above 900. Bad blocks are
        // left out, as they need not read as erased.
        for (uint32_t b = 80; b < 900; ++b)
            if (!Listed(js.bad[s], b)) {
                ASSERT_TRUE(rig.Erased(s, b)) << b;
            }
    }
}
INSTANTIATE_TEST_SUITE_P(Schemes, Bbt2JobTest, ::testing::ValuesIn(kJobSchemes),
                         [](const auto& i) { return std::string(i.param.name); });

} // namespace
