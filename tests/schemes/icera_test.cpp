// The ICERA scheme (0x98) on the scheme bench: its layout from the parameters, the refusals, the
// per-area bad-block checks, the header and bitmap pages against the simulator's model (written
// from the rules, sim/scheme_model_icera.cpp), and the bitmap read-back: whole only when every
// header copy reads back, except the copies a socket may lose to its own bad header blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ecc/hamming_posxor.h"
#include "schemes_fixture.h"
#include "sim/scheme_models.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;

constexpr uint32_t kId = 0x98;
using Params = std::map<std::string, uint32_t>;

void ParamsSet(sim::Host& h, const Params& p) {
    for (const auto& [k, v] : p) h.ParamSet(k, v);
}

// The line in the log, whole or cut into consecutive lines at the line limit.
bool Logged(const std::vector<std::string>& log, const std::string& line) {
    std::string all;
    for (const std::string& l : log) all += l;
    return all.find(line) != std::string::npos;
}

uint8_t FailedMask(const sim::Host& h) {
    uint8_t m = 0;
    for (const auto& f : h.Failures()) m |= f.mask;
    return m;
}

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

TEST(Icera, DefaultLayoutOnTheCompiledDevice) {
    SchemeBench b;
    ASSERT_FALSE(b.Create(kId));
    EXPECT_EQ(b.mgr->NumBlocksProgGet(), 1004u);
    EXPECT_EQ(b.mgr->BB_QueryStyle(), BBMARK_TABLE);
    EXPECT_EQ(b.mgr->BB_TableGetNumPages(), 4);
    EXPECT_EQ(b.mgr->BBMDisturbBlankCheck(), 0);
    const auto sel = schemes_test::Selection(b.host, 1004);
    for (uint32_t blk = 0; blk < 1004; ++blk) EXPECT_EQ(sel[blk], blk >= 8 && blk < 16 ? 0 : 1) << blk;
    const sim::IceraLayout l = sim::IceraLayoutOf({}, 1024, 1024, 20);
    EXPECT_EQ(l.pad, 8u);
    EXPECT_EQ(l.start[0], 16u);
    EXPECT_EQ(l.blocks[0], 988u);
    EXPECT_EQ(l.spare[0], 20u);
    const SocketBlocks bad = {{{5}, {2, 17, 40}, {}, {12, 600, 601}}};
    ASSERT_FALSE(b.PowerUp({{{5}, {}, {}, {12, 600, 601}}}).error);
    for (unsigned s : {0u, 3u})
        for (uint32_t blk = 0; blk < 1004; ++blk) {
            const auto want = sim::IceraPhys(l, bad[s], blk);
            if (!want) continue;
            bbm_bench::Phys got{};
            ASSERT_FALSE(b.TranslateRun(blk, got)) << blk;
            ASSERT_EQ(got[s], *want) << "socket " << s << " block " << blk;
        }
}

struct RefusalCase {
    const char* name;
    Params given;
    std::string text;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }


class IceraRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(IceraRefusal, RefusedAtInitializeWithItsText) {
    SchemeBench b;
    ParamsSet(b.host, GetParam().given);
    const auto e = b.Create(kId);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "BBMgr_ICERA");
    EXPECT_EQ(e->text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IceraRefusal,
    ::testing::Values(
        RefusalCase{"header_allowance_3_of_4", {{"ICERA: Max BB in Header Area", 3}}, "Too many BB allowed in header area!"},
        RefusalCase{"one_header_copy", {{"ICERA: Header Copies", 1}}, "Too many BB allowed in header area!"},
        RefusalCase{"no_header_copy", {{"ICERA: Header Copies", 0}}, "ICERA: Header Copies of 0 leaves no header."},
        RefusalCase{"fs_start_inside_boot", {{"ICERA: Boot Code Copies", 13}}, "Filesystem start block error"},
        RefusalCase{"boot_product_wraps", {{"ICERA: Boot Code Blocks", 0x80000000u}, {"ICERA: Boot Code Copies", 2}},
                    "Filesystem start block error"},
        RefusalCase{"partitions_overlap",
                    {{"ICERA: Filesystem 1st Partition Blocks", 100},
                     {"ICERA: Filesystem 2nd Partition Start Block", 50}},
                    "FS partition settings overlapped!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Icera, SecondPartitionStartOutsideItsRangeIsIgnored) {
    for (uint32_t start : {16u, 10u, 1004u, 5000u}) {
        SchemeBench b;
        b.host.ParamSet("ICERA: Filesystem 2nd Partition Start Block", start);
        ASSERT_FALSE(b.Create(kId)) << start;
        const sim::IceraLayout l = sim::IceraLayoutOf({{"ICERA: Filesystem 2nd Partition Start Block", start}}, 1024, 1024, 20);
        EXPECT_FALSE(l.Used(1));
        const auto sel = schemes_test::Selection(b.host, 1004);
        EXPECT_EQ(std::count(sel.begin() + 16, sel.end(), 0), 0) << start;
    }
}

TEST(Icera, PartitionsLeaveTheirGapsUnselectedAndSkipFromTheirStart) {
    SchemeBench b;
    const Params p = {{"ICERA: Filesystem 1st Partition Blocks", 100},
                      {"ICERA: Filesystem 2nd Partition Start Block", 200},
                      {"ICERA: Filesystem 2nd Partition Blocks", 50}};
    ParamsSet(b.host, p);
    ASSERT_FALSE(b.Create(kId));
    const auto sel = schemes_test::Selection(b.host, 1004);
    for (uint32_t blk = 16; blk < 1004; ++blk)
        EXPECT_EQ(sel[blk], (blk < 116 || (blk >= 200 && blk < 250)) ? 1 : 0) << blk;
    const SocketBlocks bad = {{{}, {20, 21, 199, 201}, {}, {}}};
    ASSERT_FALSE(b.PowerUp(bad).error);
    EXPECT_EQ(b.Translate(200)[1], 200u);
    EXPECT_EQ(b.Translate(201)[1], 202u);
    EXPECT_EQ(b.Translate(20)[1], 22u);
    const auto l = sim::IceraLayoutOf(p, 1024, 1024, 20);
    EXPECT_EQ(l.spare[0], 84u);
    EXPECT_EQ(l.spare[1], 20u);
}

struct AreaCase {
    const char* name;
    Params given;
    std::vector<uint32_t> bad;   // socket 2's
    std::string line;            // "" : passes
};
void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }


class IceraAreas : public ::testing::TestWithParam<AreaCase> {};

TEST_P(IceraAreas, EachAreaFailsOnlyTheSocketThatOverrunsIt) {
    const AreaCase& c = GetParam();
    SchemeBench b;
    ParamsSet(b.host, c.given);
    ASSERT_FALSE(b.Create(kId));
    b.LogMark();
    const auto r = b.PowerUp({{{}, {}, c.bad, {}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(FailedMask(b.host), c.line.empty() ? 0 : 0x4);
    if (!c.line.empty()) {
        EXPECT_TRUE(Logged(b.LogSince(), c.line)) << c.line;
    }
    const auto l = sim::IceraLayoutOf(c.given, 1024, 1024, 20);
    EXPECT_EQ(sim::IceraMustFail(l, c.bad).empty(), c.line.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IceraAreas,
    ::testing::Values(
        AreaCase{"header_bad_none_allowed", {}, {2}, "There are too many bad blocks(1) within header copy area on DUT2, only #0 BB allowed\n"},
        AreaCase{"header_bad_one_allowed", {{"ICERA: Max BB in Header Area", 1}}, {2}, ""},
        AreaCase{"header_two_bad_one_allowed", {{"ICERA: Max BB in Header Area", 1}}, {1, 2},
                 "There are too many bad blocks(2) within header copy area on DUT2, only #1 BB allowed\n"},
        AreaCase{"boot_pad_full", {}, {4, 5, 6, 7, 8, 9, 10, 11}, ""},
        AreaCase{"boot_pad_over", {}, {4, 5, 6, 7, 8, 9, 10, 11, 12},
                 "There are too many bad blocks(9) within boot code copy area on DUT2, only #8 BB allowed\n"},
        AreaCase{"partition_gap_over",
                 {{"ICERA: Filesystem 1st Partition Blocks", 10}, {"ICERA: Filesystem 2nd Partition Start Block", 28}},
                 {16, 17, 18}, "There are too many bad blocks(3) within FS partition(0) on DUT2, only #2 BB allowed\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Header and bitmap pages of every header block on two sockets, against the model.
TEST(Icera, HeaderAndBitmapPagesMatchTheModel) {
    SchemeBench b({.devBlocks = 1024, .imgBlocks = 1024, .pagesPerBlk = 4});
    ASSERT_FALSE(b.Create(kId));
    const SocketBlocks bad = {{{}, {5, 9}, {}, {}}};
    ASSERT_FALSE(b.PowerUp(bad).error);
    b.ImageMake();
    auto w = b.Window(0, 1004);
    const sim::IceraLayout l = sim::IceraLayoutOf({}, 1024, 1024, 20);
    for (uint32_t copy = 0; copy < 4; ++copy)
        for (uint32_t pg = 0; pg < 4; ++pg) {
            bbm_bench::PageData d;
            ASSERT_FALSE(b.PageGet(copy, pg, w, d));
            for (unsigned s : {0u, 1u}) {
                std::vector<uint8_t> want(b.ImagePage(copy, pg), b.ImagePage(copy, pg) + b.PageBytes());
                if (pg == 0) sim::IceraHeaderPage(want, l, bad[s], 1024, copy, 2048);
                if (pg == 1) sim::IceraBitmapPage(want, bad[s], 1024, 2048);
                ASSERT_NE(d.ptrs[s], nullptr);
                ASSERT_TRUE(std::equal(want.begin(), want.end(), d.ptrs[s])) << "copy " << copy << " page " << pg << " socket " << s;
            }
            if (pg == 0) {
                // Block 5 bad: boot copies 1-3 at 6, 7, 8 on socket 1, 5, 6, 7 on socket 0.
                EXPECT_EQ(Get32(d.ptrs[0] + 28), 5u);
                EXPECT_EQ(Get32(d.ptrs[1] + 28), 6u);
                EXPECT_EQ(Get32(d.ptrs[1] + 36), 8u);
                EXPECT_EQ(Get32(d.ptrs[1] + 20), copy);
                EXPECT_NE(Get32(d.ptrs[0]), Get32(d.ptrs[1]));
            }
            if (pg == 1) {
                EXPECT_EQ(d.ptrs[1][1], 0x02);   // block 9
            }
        }
}

TEST(Icera, ABadHeaderBlockItMayLoseGetsNoDataOnThatSocket) {
    SchemeBench b({.devBlocks = 1024, .imgBlocks = 1024, .pagesPerBlk = 4});
    b.host.ParamSet("ICERA: Max BB in Header Area", 1);
    ASSERT_FALSE(b.Create(kId));
    EXPECT_EQ(b.mgr->BBMDisturbBlankCheck(), 1);
    ASSERT_FALSE(b.PowerUp({{{}, {}, {2}, {}}}).error);
    b.ImageMake();
    auto w = b.Window(0, 1004);
    for (uint32_t pg = 0; pg < 4; ++pg) {
        bbm_bench::PageData d;
        ASSERT_FALSE(b.PageGet(2, pg, w, d));
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
        EXPECT_EQ(d.ptrs[2], nullptr) << pg;
        EXPECT_NE(d.ptrs[0], nullptr) << pg;
        ASSERT_FALSE(b.PageGet(3, pg, w, d));
        EXPECT_NE(d.ptrs[2], nullptr) << pg;
    }
}

// ---- read-back ----

// The read-back of the given bitmap pages (one per header copy, for every socket alike).
std::optional<std::vector<uint8_t>> ReadBack(SchemeBench& b, const std::vector<std::vector<uint8_t>>& pages) {
    theLM_Phapi.SetGangSktMode(0xF);   // every socket active
    b.mgr->BB_InitialHandleBBMark();
    for (int q = 0; q < b.mgr->BB_TableGetNumPages(); ++q) {
        int blk = -1, pg = -1;
        EXPECT_EQ(b.mgr->BB_TableQueryPage(q, blk, pg), 1);
        EXPECT_EQ(blk, q);
        EXPECT_EQ(pg, 1);
        std::vector<uint16_t> words[4];
        uint16_t* ptrs[4];
        for (unsigned s = 0; s < 4; ++s) {
            words[s].assign(pages[size_t(q)].begin(), pages[size_t(q)].end());
            ptrs[s] = words[s].data();
        }
        if (b.mgr->BB_TableAnalyzeResult(q, ptrs) == 0) break;
    }
    std::vector<uint8_t> info(1024, 0);
    if (b.mgr->BB_GetBadBlockInfo(info.data()) == 0) return std::nullopt;
    return info;
}

std::vector<std::vector<uint8_t>> Bitmaps(uint32_t n, const std::vector<uint32_t>& bad) {
    std::vector<std::vector<uint8_t>> pages(n, std::vector<uint8_t>(2112, 0xFF));
    for (auto& p : pages) sim::IceraBitmapPage(p, bad, 1024, 2048);
    return pages;
}

TEST(Icera, BitmapsReadBackWholeGiveTheirBadBlocks) {
    SchemeBench b;
    ASSERT_FALSE(b.Create(kId));
    const auto info = ReadBack(b, Bitmaps(4, {9, 600, 1023}));
    ASSERT_TRUE(info);
    for (uint32_t blk = 0; blk < 1024; ++blk)
        ASSERT_EQ((*info)[blk], (blk == 9 || blk == 600 || blk == 1023) ? 0xF : 0) << blk;
}

TEST(Icera, AFreshDeviceOrOneBrokenCopyGivesNoResult) {
    SchemeBench b;
    ASSERT_FALSE(b.Create(kId));
    EXPECT_FALSE(ReadBack(b, std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(2112, 0xFF))));
    auto pages = Bitmaps(4, {9});
    pages[3][100] ^= 0x01;
    b.LogMark();
    EXPECT_FALSE(ReadBack(b, pages));
    EXPECT_TRUE(Logged(b.LogSince(), "BB_TableAnalyzeResult ECC mismatch!\n"));
}

// With an allowance, the copy in a header block the socket lists bad may be lost; a lost copy
// that the others do not list bad, or more lost copies than the allowance, give no result.
TEST(Icera, CopiesLostToBadHeaderBlocksAreForgivenOnlyWhenListed) {
    SchemeBench b;
    b.host.ParamSet("ICERA: Max BB in Header Area", 1);
    ASSERT_FALSE(b.Create(kId));
    auto pages = Bitmaps(4, {2, 77});
    pages[2].assign(2112, 0xFF);
    const auto info = ReadBack(b, pages);
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)[2], 0xF);
    EXPECT_EQ((*info)[77], 0xF);
    auto unlisted = Bitmaps(4, {77});
    unlisted[2].assign(2112, 0xFF);
    EXPECT_FALSE(ReadBack(b, unlisted));
    auto two = Bitmaps(4, {1, 2});
    two[1].assign(2112, 0xFF);
    two[2].assign(2112, 0xFF);
    EXPECT_FALSE(ReadBack(b, two));
}

} // namespace
