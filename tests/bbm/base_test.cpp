/*
 * Tests the base-class behaviour of BadBlockMgr against a simulated host, using small subclasses
 * that fill in just what a test needs. A bench constructs the manager in the pool, Initialize
 * allocates the lists, PowerUp feeds in bad blocks per socket, and the tests then read the
 * manager's members, the host's event log and its recorded failures. Calls that may raise go
 * through RunOp, which hands the error back as an optional, so an empty result means success.
 * Socket index s appears in log lines as 4 - s, and index 0 is bit 0 of a socket mask. List
 * operations need Initialize first, and page lookups here need an image and a window on it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegister.h"
#include "bbm/scheme_bench.h"
#include "platform/bus.h"
#include "platform/debug.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;

// A scheme that overrides only what it must; the counts are set by the test.
class BareMgr : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    // Identity mapping: logical block 5 becomes physical block 5 on the four sockets, whatever the
    // bad block lists hold. Tests that want skipping call BlockNumTranslate_Skip directly.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        for (unsigned s = 0; s < 4; ++s) phys[s] = logical;
    }
    uint32_t NumBlocksProgGet() override { return prog; }
    uint32_t NumBlocksReadGet() override { return read; }
    using BadBlockMgr::PageDataGetBase;
    // Both counts stay 0 until the bench constructor sets them to the image block count. The
    // larger of the two limits which blocks the page lookup accepts, so the page tests set them
    // apart.
    uint32_t prog = 0;
    uint32_t read = 0;
};

// A scheme that changes the program word count only.
class ShortPageMgr : public BareMgr {
public:
    using BareMgr::BareMgr;
    // Only the program count is overridden. Page 7 gives 107, a number that cannot come from the
    // page geometry, so seeing it in the read count shows that the base derives one from the
    // other.
    uint32_t NumWordsProgPerPageGet(uint32_t, uint32_t page) override { return 100 + page; }
};

// A scheme that asks StdNand to mark blocks 7 and 9 bad on socket index 1.
class MarkingMgr : public BareMgr {
public:
    using BareMgr::BareMgr;
    // Returning 0 announces blocks to mark, where the base default returns 2. The list handed out
    // points into this object, so it stays valid as long as the manager does and nothing has to be
    // freed.
    int GetBlocksToMarkBad(int* counts, uint32_t** blocks, uint8_t* pageBuf, int* pages) override {
        counts[1] = 2;
        blocks[1] = m_marks;
        // Just the first byte is written. The rest of the page keeps what the caller put there,
        // which the test sees as 0xFF in byte 1.
        pageBuf[0] = 0;
        *pages = 1;
        return 0;
    }
    // Withdraws what GetBlocksToMarkBad handed out and records that the call arrived; the test
    // looks at the flag after PowerDown.
    void CleanUpGetBlocksToMarkBad(int* counts, uint32_t** blocks) override {
        counts[1] = 0;
        blocks[1] = nullptr;
        cleaned = true;
    }
    uint32_t m_marks[2] = {7, 9};
    bool cleaned = false;
};

// A bench around a scheme class placed in the pool as a scheme's Construct places it.
template <class T>
struct ClassBench : SchemeBench {
    // Construction runs inside RunOp so that an error raised by the constructor is returned and
    // checked rather than escaping from the bench. The argument order must match the BadBlockMgr
    // constructor: many neighbours are plain integers, and a swap would still compile.
    explicit ClassBench(const Geometry& g = Geometry(), uint32_t markOffset = 0) : SchemeBench(g) {
        auto e = host.RunOp([&] {
            mgr = new (BadBlockMgr::ALIGNED_BUF_POOL)
                T(params.ulDevBlocks, params.ulImgBlocks, params.ulPagesPerBlk,
                  params.ulBlkBadMax, params.ulPageSize, params.ulSpareSize, &host,
                  params.ucDataWidth, params.ulDieAvailStart, params.ulDieImgStart,
                  params.ulDieAvailEnd, params.ulDieImgEnd, params.ulWholeMaxSize, markOffset);
        });
        EXPECT_FALSE(e);
        // The counts live in the scheme object, so they can be set only after the placement new. A
        // test that needs other values overwrites them through bare().
        bare()->prog = g.imgBlocks;
        bare()->read = g.imgBlocks;
    }
    // The downcast is valid because this bench itself built the object as a T. It would not hold
    // after mgr was replaced by another scheme.
    T* bare() { return static_cast<T*>(mgr); }
    // Kept separate from construction so that tests can set host parameters first: Initialize
    // reads settings such as the required good block area, and values set later would not reach
    // it.
    std::optional<sim::HostError> Init() { return host.RunOp([&] { mgr->Initialize(); }); }
};
using BareBench = ClassBench<BareMgr>;

// A page is 512 + 16 = 528 words, which is 528 bytes on the 8-bit bus, and a block is 4 * 528 =
// 2112 bytes. With a maximum of 2 bad blocks each list has 3 entries. The numbers are small enough
// to work out the expected values by hand.
Geometry Small() {
    Geometry g;
    g.devBlocks = 16;
    g.imgBlocks = 8;
    g.pagesPerBlk = 4;
    g.blkBadMax = 2;
    g.pageWords = 512;
    g.spareWords = 16;
    return g;
}

// Compares code, text and reporting file exactly, but asks of the line number only that it is
// positive, so edits to the manager's source do not disturb the tests. The ASSERT leaves this
// helper alone; the calling test goes on after a failure here.
void ExpectError(const std::optional<sim::HostError>& e, uint32_t code, const char* text,
                 const char* file = "BadBlockMgr") {
    ASSERT_TRUE(e) << "expected error 0x" << std::hex << code << " " << text;
    EXPECT_EQ(e->code, code);
    EXPECT_EQ(e->file, file);
    EXPECT_EQ(e->text, text);
    EXPECT_GT(e->line, 0);
}

// ---- construction ----

TEST(BaseTest, ConstructorDerivesPageSizesFromTheBusWidth) {
    // The geometry counts words while the byte members scale with the bus: 2048 + 64 = 2112 words
    // make 4224 bytes at 16 bits and 2112 bytes at 8 bits. The word members checked further down
    // are the same for both widths.
    struct Case { uint8_t width; uint32_t page, main, spare, word; };
    const Case cases[] = {{16, 4224, 4096, 128, 2}, {8, 2112, 2048, 64, 1}};
    for (const Case& c : cases) {
        Geometry g;
        g.width = c.width;
        BareBench b(g);
        const BadBlockMgr& m = *b.mgr;
        EXPECT_EQ(m.m_page_sz_bytes, c.page);
        EXPECT_EQ(m.m_page_sz_bytes2, c.page);
        EXPECT_EQ(m.m_mainarea_sz_bytes, c.main);
        EXPECT_EQ(m.m_spare_sz_bytes, c.spare);
        EXPECT_EQ(m.m_dev_word_size, c.word);
        EXPECT_EQ(m.m_dev_width, c.width);
        EXPECT_EQ(m.m_page_size, 2048u);
        EXPECT_EQ(m.m_page_size2, 2048u);
        EXPECT_EQ(m.m_spare_size, 64u);
        EXPECT_EQ(m.m_total_size, 2112u);
        EXPECT_EQ(m.m_spare_area_used, 0u);
        EXPECT_EQ(m.m_initialized, 0);
        // Construction leaves the list pointers null; the memory comes with Initialize.
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_EQ(m.m_bb_list_p[s], nullptr);
            EXPECT_EQ(m.m_bb_listed[s], 0u);
            EXPECT_EQ(m.m_bb_found[s], 0u);
        }
    }
}

// Every value differs from the others, so two constructor arguments stored in each other's members
// would show up as a mismatch.
TEST(BaseTest, ConstructorKeepsTheArgumentsInTheirMembers) {
    Geometry g;
    g.devBlocks = 2048;
    g.imgBlocks = 1500;
    g.pagesPerBlk = 128;
    g.blkBadMax = 40;
    g.dieAvailStart = 11;
    g.dieImgStart = 12;
    g.dieAvailEnd = 13;
    g.dieImgEnd = 14;
    g.wholeMax = 15;
    BareBench b(g, 7);
    const BadBlockMgr& m = *b.mgr;
    EXPECT_EQ(m.m_dev_blocks, 2048u);
    EXPECT_EQ(m.m_img_blocks, 1500u);
    EXPECT_EQ(m.m_pages_per_blk, 128u);
    EXPECT_EQ(m.m_blk_bad_max, 40u);
    EXPECT_EQ(m.m_die_avail_start, 11u);
    EXPECT_EQ(m.m_die_img_start, 12u);
    EXPECT_EQ(m.m_die_avail_end, 13u);
    EXPECT_EQ(m.m_die_img_end, 14u);
    EXPECT_EQ(m.m_whole_max_size, 15u);
    EXPECT_EQ(m.m_bbmark_offset, 7u);
}

// Initialize is left out on purpose: the defaults have to answer on a manager that has merely been
// constructed, without raising, logging or recording a failure. The three integers start at 5, 6
// and 7 so that a default writing to them would be noticed.
TEST(BaseTest, SchemeThatOverridesNothingGetsTheDefaults) {
    BareBench b(Geometry(), 9);
    BadBlockMgr& m = *b.mgr;
    int ip = 5, blk = 6, pg = 7;
    uint32_t phys[4] = {};
    uint16_t data[4] = {};
    uint16_t* tables[4] = {};
    uint8_t info[4] = {};
    EXPECT_EQ(m.GetBadBlockMarkOffset(), 9u);
    EXPECT_EQ(m.HasSpecialBBmark(), 0);
    EXPECT_EQ(m.GetSpecialBBmark(), nullptr);
    EXPECT_EQ(m.GetNumBlocksPreProg(), 0u);
    EXPECT_EQ(m.GetPreProgBlock(0, phys), -1);
    EXPECT_EQ(m.BBMDisturbBlankCheck(), 0);
    EXPECT_EQ(m.BB_QueryStyle(), BBMARK_DEFAULT);
    EXPECT_EQ(m.BB_InitialHandleBBMark(), 1);
    EXPECT_EQ(m.BB_MarkQueryPage(0, 1, ip, data, data), 0);
    EXPECT_EQ(m.BB_MarkAnalyzePageResult(0, 1, data), 0xFF00);
    EXPECT_EQ(m.BB_MarkGetNumPages(1), 0);
    EXPECT_EQ(m.BB_TableQueryPage(0, blk, pg), 0);
    EXPECT_EQ(m.BB_TableAnalyzeResult(0, tables), 0);
    EXPECT_EQ(m.BB_TableGetNumPages(), 0);
    EXPECT_EQ(m.BB_GetBadBlockInfo(info), 0);
    EXPECT_EQ(m.GetPIValue(phys, 0), 0);
    EXPECT_EQ(m.QueryExpOnChipECCState(3), 0);
    EXPECT_EQ(m.ReportBackBadBlock(info), 0);
    int counts[4] = {};
    uint32_t* blocks[4] = {};
    // The answer 2 is the default of a scheme with nothing to mark, as opposed to the 0 that
    // MarkingMgr returns together with its list.
    EXPECT_EQ(m.GetBlocksToMarkBad(counts, blocks, nullptr, counts), 2);
    EXPECT_EQ(m.FillBadBlocksWithZeros(), 0);
    EXPECT_EQ(m.EraseBadBlockBeforeFillWithZeros(), 0);
    m.CleanUpGetBlocksToMarkBad(counts, blocks);
    m.NewImageDataNotify();
    EXPECT_EQ(ip, 5);   // out-arguments untouched
    EXPECT_EQ(blk, 6);
    EXPECT_EQ(pg, 7);
    EXPECT_TRUE(b.host.Failures().empty());
    EXPECT_TRUE(b.host.EventLog().empty());
}

// The text must show the derived destructor before the base one, which requires destruction
// through the base pointer to reach the scheme's own class. Two different ids give the same skip
// scheme text.
TEST(BaseTest, DestroyWritesTheDestructorChainAndGivesThePoolBlockBack) {
    struct Case { uint32_t id; const char* text; };
    const Case cases[] = {{0x00, "BBMgr_None: dtor\nBadBlockMgr: dtor\n"},
                          {0x01, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
                          {0xB5, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"}};
    for (const Case& c : cases) {
        SchemeBench b;
        ASSERT_FALSE(b.Create(c.id));
        EXPECT_EQ(b.PoolHeld(), 1u);
        // Drops whatever creation wrote, so that the comparison below sees the destructors' output
        // alone.
        platform::DebugClear();
        b.Destroy();
        EXPECT_EQ(platform::DebugText(), c.text);
        EXPECT_EQ(b.PoolHeld(), 0u);
    }
}

// ---- Initialize ----

TEST(BaseTest, InitializeAllocatesClearedListsAndReadsTheRequiredGoodArea) {
    // The two host parameters are set before Init because that is when they are read; they must
    // end up in the needed-good members.
    BareBench b(Small());
    b.host.ParamSet("Required good block area: Start block", 4);
    b.host.ParamSet("Required good block area: Number of blocks", 3);
    platform::DebugClear();
    ASSERT_FALSE(b.Init());
    const BadBlockMgr& m = *b.mgr;
    EXPECT_EQ(m.m_initialized, 1);
    EXPECT_EQ(m.m_spare_area_used, 1u);
    EXPECT_EQ(m.m_post_count, 0u);
    EXPECT_EQ(m.m_needed_good_blk_start, 4u);
    EXPECT_EQ(m.m_needed_good_blk_size, 3u);
    for (unsigned s = 0; s < 4; ++s) {
        ASSERT_NE(m.m_bb_list_p[s], nullptr);
        // The bound is inclusive because a list has one entry more than the maximum, here 3
        // entries for a maximum of 2. The additional entry lets the manager hold the first block
        // beyond the limit.
        for (unsigned i = 0; i <= m.m_blk_bad_max; ++i) {
            EXPECT_EQ(m.m_bb_list_p[s][i].ulBlock, 0u);
            EXPECT_EQ(m.m_bb_list_p[s][i].ulRepl, 0u);
        }
    }
    // With no spare area setting on the host, neither the spare area note nor an event log line
    // appears.
    EXPECT_EQ(platform::DebugText(), "BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");
    EXPECT_TRUE(b.host.EventLog().empty());
}

// The area's end is exclusive on the 16-block device: 10 + 6 = 16 passes and 10 + 7 = 17 fails. An
// area of size 0 is still checked by its start, so 16 passes and 17 does not. For 0xFFFFFFFF + 2 a
// 32-bit sum would wrap to 1 and look valid, so the check must not depend on such a sum.
TEST(BaseTest, RequiredGoodAreaPastTheDeviceIsAConfigurationError) {
    struct Case { uint32_t start, size; bool fails; };
    const Case cases[] = {{10, 6, false}, {10, 7, true}, {16, 0, false}, {17, 0, true}, {0, 16, false},
                          {0xFFFFFFFF, 2, true}, {2, 0xFFFFFFFF, true}};   // sums that wrap 32 bits
    for (const Case& c : cases) {
        BareBench b(Small());
        b.host.ParamSet("Required good block area: Start block", c.start);
        b.host.ParamSet("Required good block area: Number of blocks", c.size);
        auto e = b.Init();
        if (c.fails)
            ExpectError(e, 0x229, "NeededGoodBlock area exceeds device size.");
        else
            EXPECT_FALSE(e) << c.start << "+" << c.size;
    }
}

TEST(BaseTest, SpareAreaSettingIsNamedInTheEventLog) {
    const char* words[] = {"unused", "enabled", "ecc", "ecc linux", "update ecc field", "ecc imx31",
                           "unkonw option"};
    // Values 0 to 5 select their word by position. The last round sends 77 in place of 6, so the
    // fallback text is tried with a value far outside the known range.
    for (uint32_t v = 0; v < 7; ++v) {
        BareBench b(Small());
        b.host.ParamSet("Spare area", v == 6 ? 77 : v);
        platform::DebugClear();
        ASSERT_FALSE(b.Init());
        ASSERT_EQ(b.host.EventLog().size(), 1u);
        EXPECT_EQ(b.host.EventLog()[0], std::string("Spare Area settings = ") + words[v]);
        EXPECT_EQ(platform::DebugText(),
                  "Please note spare area will normally programmed even set as DISABLED unless BBM "
                  "has other handling\nBadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");
    }
}

// Both calls are refused before Initialize, when the list pointers are still null. The code is
// 0x20, unlike the 0x229 raised for a bad configuration.
TEST(BaseTest, ListOperationsBeforeInitializeAreAssertions) {
    BareBench b(Small());
    ExpectError(b.host.RunOp([&] { b.mgr->ReportBadBlock(1, 3); }), 0x20, "not intialized");
    ExpectError(b.host.RunOp([&] { b.mgr->NewDevicesNotify(); }), 0x20, "not intialized");
}

// ---- the lists ----

std::vector<uint32_t> ListOf(const BadBlockMgr& m, unsigned s) {
    // Reads just the entries counted in m_bb_listed. The slots after them are cleared to 0, which
    // is also a valid block number, so the count is the only way to tell where a list ends.
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < m.m_bb_listed[s]; ++i) out.push_back(m.m_bb_list_p[s][i].ulBlock);
    return out;
}

TEST(BaseTest, ReportBadBlockKeepsEachListAscendingAndWithoutDuplicates) {
    Geometry g = Small();
    g.blkBadMax = 5;
    BareBench b(g);
    ASSERT_FALSE(b.Init());
    // The first argument is a mask: 0x5 reports block 9 on indexes 0 and 2, and 0x3 reports it on
    // 0 and 1. Index 0 therefore receives 9, 3, 9 and must end as 3, 9 with a found count of 2: a
    // repeated block is neither listed nor counted again. NewDevicesNotify comes first to start
    // with empty counts.
    auto e = b.host.RunOp([&] {
        b.mgr->NewDevicesNotify();
        EXPECT_EQ(b.mgr->ReportBadBlock(0x5, 9), 0);   // sockets 0 and 2
        EXPECT_EQ(b.mgr->ReportBadBlock(0x1, 3), 0);   // out of order
        EXPECT_EQ(b.mgr->ReportBadBlock(0x3, 9), 0);   // repeated on socket 0
        EXPECT_EQ(b.mgr->ReportBadBlock(0x8, 12), 0);
    });
    ASSERT_FALSE(e);
    const BadBlockMgr& m = *b.mgr;
    EXPECT_EQ(ListOf(m, 0), (std::vector<uint32_t>{3, 9}));
    EXPECT_EQ(ListOf(m, 1), (std::vector<uint32_t>{9}));
    EXPECT_EQ(ListOf(m, 2), (std::vector<uint32_t>{9}));
    EXPECT_EQ(ListOf(m, 3), (std::vector<uint32_t>{12}));
    EXPECT_EQ(m.m_bb_found[0], 2u);
    EXPECT_EQ(m.m_bb_found[1], 1u);
    for (unsigned s = 0; s < 4; ++s)
        for (uint32_t i = 0; i <= m.m_blk_bad_max; ++i) {
            // Inserting block 3 before 9 moves entries, so this checks that nothing is left behind
            // past the end of the list. The replacement field stays 0 throughout, since reporting
            // alone assigns no replacement.
            if (i >= m.m_bb_listed[s]) {
                EXPECT_EQ(m.m_bb_list_p[s][i].ulBlock, 0u);
            }
            EXPECT_EQ(m.m_bb_list_p[s][i].ulRepl, 0u);
        }
}

// Five blocks meet a list of three entries. The found count keeps the full 5 even though the list
// is cut to 2, so the two counters must not be used for one another. NewDevicesNotify then resets
// both.
TEST(BaseTest, ListHoldsOneMoreThanTheMaximumAndCountsTheRest) {
    BareBench b(Small());   // m_blk_bad_max 2
    ASSERT_FALSE(b.Init());
    auto r = b.PowerUp({{{1, 2, 3, 4, 5}, {}, {}, {}}});
    ASSERT_FALSE(r.error);
    // After the check the list is cut to the maximum; before it it held three.
    EXPECT_EQ(b.mgr->m_bb_found[0], 5u);
    EXPECT_EQ(ListOf(*b.mgr, 0), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(b.mgr->m_bb_list_p[0][2].ulBlock, 0u);
    ASSERT_FALSE(b.host.RunOp([&] { b.mgr->NewDevicesNotify(); }));
    EXPECT_EQ(b.mgr->m_bb_found[0], 0u);
    EXPECT_EQ(b.mgr->m_bb_listed[0], 0u);
}

// The scheme's marks 7 and 9 and the device's own block 8 meet on socket index 1 and must be
// merged in ascending order as 7, 8, 9.
TEST(BaseTest, BlocksTheSchemeMarksBadAreReportedWithTheDevicesOwn) {
    ClassBench<MarkingMgr> b;
    ASSERT_FALSE(b.Init());
    auto r = b.PowerUp({{{3}, {8}, {}, {}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.markResult, 0);
    EXPECT_EQ(r.marked[1], (std::vector<uint32_t>{7, 9}));
    EXPECT_EQ(r.markPages, 1);
    EXPECT_EQ(r.markPage[0], 0);
    EXPECT_EQ(r.markPage[1], 0xFF);
    EXPECT_EQ(ListOf(*b.mgr, 1), (std::vector<uint32_t>{7, 8, 9}));
    // Entry 1 of the log belongs to socket index 1 because the summary goes through the sockets in
    // index order; it is shown as Skt3. The count of 3 includes the scheme's marks.
    EXPECT_EQ(b.host.EventLog()[1], "Skt3 bad blocks= < 3> 7, 8, 9,");
    ASSERT_FALSE(b.PowerDown());
    EXPECT_TRUE(b.bare()->cleaned);
}

TEST(BaseTest, ListsKeepTheirLengthWhenASchemeRaisesTheMaximumLater) {
    BareBench b(Small());   // lists of 3 entries
    ASSERT_FALSE(b.Init());
    // The memory was sized for 3 entries in Initialize, so insertion has to be bounded by that
    // length and not by the current maximum. A bound of 6 + 1 would write past the allocation. All
    // six blocks are still counted, and the list of 3 is already below the new maximum, so it is
    // not cut.
    b.mgr->m_blk_bad_max = 6;
    auto r = b.PowerUp({{{1, 2, 3, 4, 5, 6}, {}, {}, {}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(ListOf(*b.mgr, 0), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(b.mgr->m_bb_found[0], 6u);
    EXPECT_EQ(b.host.EventLog()[0], "Skt4 bad blocks= < 6> found(only  3 listed) 1, 2, 3,");
}

// ---- power-up checks and the summary ----

struct PowerUpCase {
    const char* what;
    uint32_t max;
    bbm_bench::SocketBlocks bad;
    // A size of 0 means that no required good area is checked.
    uint32_t rgaStart, rgaSize;
    std::vector<std::string> log;
    uint8_t failedMask;    // sockets reported with READ, in socket order
};

TEST(BaseTest, PowerUpChecksAndSummaryLines) {
    // A socket gives at most one failure line, in the order too many blocks, block 0, required
    // area. In the case where every socket fails, Skt1 has block 0 bad and also 3 blocks with 1
    // allowed, and reports the number. The figure after "need:" is the maximum plus 2: with 2
    // allowed, both 3 and 4 found blocks give 4.
    const PowerUpCase cases[] = {
        {"three bad blocks, two allowed", 2, {{{12, 407, 960}, {}, {}, {}}}, 0, 0,
         {"Skt4 bad blocks= < 3> 12, 407, 960,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>",
          "Skt1 bad blocks= < 0>", "To many bad blocks on Skt4, need:4 blocks"},
         0x1},
        {"four bad blocks, two allowed", 2, {{{12, 407, 960, 1000}, {}, {}, {}}}, 0, 0,
         {"Skt4 bad blocks= < 4> found(only  3 listed) 12, 407, 960,", "Skt3 bad blocks= < 0>",
          "Skt2 bad blocks= < 0>", "Skt1 bad blocks= < 0>", "To many bad blocks on Skt4, need:4 blocks"},
         0x1},
        {"block 0 on socket 3", 20, {{{}, {5}, {}, {0, 7}}}, 0, 0,
         {"Skt4 bad blocks= < 0>", "Skt3 bad blocks= < 1> 5,", "Skt2 bad blocks= < 0>",
          "Skt1 bad blocks= < 2> 0, 7,", "Block 0 is bad on Skt1"},
         0x8},
        {"required-good area", 20, {{{}, {9, 10}, {3}, {12}}}, 10, 2,
         {"Skt4 bad blocks= < 0>", "Skt3 bad blocks= < 2> 9, 10,", "Skt2 bad blocks= < 1> 3,",
          "Skt1 bad blocks= < 1> 12,", "Bad block in Required good block area on Skt3"},
         0x2},
        {"block 0 found before the area", 20, {{{0, 1}, {}, {}, {}}}, 1, 1,
         {"Skt4 bad blocks= < 2> 0, 1,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 0>",
          "Skt1 bad blocks= < 0>", "Block 0 is bad on Skt4"},
         0x1},
        {"every socket fails", 1, {{{0}, {3, 4}, {5}, {0, 1, 2}}}, 5, 1,
         {"Skt4 bad blocks= < 1> 0,", "Skt3 bad blocks= < 2> 3, 4,", "Skt2 bad blocks= < 1> 5,",
          "Skt1 bad blocks= < 3> found(only  2 listed) 0, 1,", "Block 0 is bad on Skt4",
          "To many bad blocks on Skt3, need:3 blocks", "Bad block in Required good block area on Skt2",
          "To many bad blocks on Skt1, need:3 blocks"},
         0xF},
        {"nothing wrong", 20, {{{5, 6}, {}, {1000}, {}}}, 0, 0,
         {"Skt4 bad blocks= < 2> 5, 6,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 1> 1000,",
          "Skt1 bad blocks= < 0>"},
         0x0},
    };
    for (const PowerUpCase& c : cases) {
        Geometry g;
        g.blkBadMax = c.max;
        BareBench b(g);
        b.host.ParamSet("Required good block area: Start block", c.rgaStart);
        b.host.ParamSet("Required good block area: Number of blocks", c.rgaSize);
        ASSERT_FALSE(b.Init()) << c.what;
        auto r = b.PowerUp(c.bad);
        ASSERT_FALSE(r.error) << c.what << ": " << r.error->what();
        EXPECT_EQ(r.readNotify, 0) << c.what;   // the host went on
        EXPECT_EQ(b.host.EventLog(), c.log) << c.what;
        uint8_t failed = 0;
        for (const auto& f : b.host.Failures()) {
            EXPECT_EQ(f.op, AlgorithmTypes::READ);
            EXPECT_EQ(f.address, 0u);
            EXPECT_EQ(f.expected, 1u);
            EXPECT_EQ(__builtin_popcount(f.mask), 1);
            // Each mask has a single bit, so being greater than the union of the earlier ones
            // means a higher socket index. After 0x1 and 0x2 the union is 0x3, and the next mask
            // has to be 0x4 or 0x8. A socket reported twice would fail here too.
            EXPECT_GT(f.mask, failed) << c.what << ": reported in socket order";
            failed |= f.mask;
        }
        EXPECT_EQ(failed, c.failedMask) << c.what;
        EXPECT_EQ(b.mgr->m_post_count, 1u);
        // The spare entry is in use just until the checks have run; afterwards no list is longer
        // than the allowed maximum.
        for (unsigned s = 0; s < 4; ++s) EXPECT_LE(b.mgr->m_bb_listed[s], c.max) << c.what;
    }
}

// Index 0 fails on block 0 and index 2 has 2 bad blocks with 1 allowed, so the stop answer comes
// with the second failure. It turns the return value of the read notification from 0 into 1.
TEST(BaseTest, StopAnswerMakesBadBlocksReadNotifyFail) {
    Geometry g;
    g.blkBadMax = 1;
    BareBench b(g);
    ASSERT_FALSE(b.Init());
    b.host.StopAtFailure(2);
    auto r = b.PowerUp({{{0}, {}, {1, 2}, {}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.readNotify, 1);
    ASSERT_EQ(b.host.Failures().size(), 2u);   // the other sockets are still checked
    EXPECT_EQ(b.host.Failures()[0].mask, 0x1);
    EXPECT_EQ(b.host.Failures()[1].mask, 0x4);
}

TEST(BaseTest, SocketWhoseBadBlocksDidNotFitIsSwitchedOffUntilNewDevices) {
    Geometry g;
    g.blkBadMax = 2;
    BareBench b(g);
    ASSERT_FALSE(b.Init());
    // Index 1 finds three blocks with two allowed, so the cut drops block 6 and the manager can no
    // longer avoid it. Index 3 is well within the limit.
    auto r = b.PowerUp({{{}, {4, 5, 6}, {}, {0}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.readNotify, 0);
    // Socket index 1 (shown 3) lost block 6 from its list: it is off at the host. Socket index 3
    // failed on block 0, which its list still knows: the host decides about it.
    EXPECT_EQ(b.host.SktState(3), 4);
    // SktState takes the shown number, so 3 means index 1 and 1 means index 3.
    EXPECT_EQ(b.host.SktState(1), 1);
    EXPECT_EQ(b.host.SktState(2), 1);
    EXPECT_EQ(b.host.SktState(4), 1);
    // A new set of devices that passes brings the socket back to the state of the others, so being
    // switched off lasts for one set only.
    r = b.PowerUp({{{}, {4}, {}, {}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(b.host.SktState(3), 1);
    // The host's stop answer leaves the states alone.
    b.host.StopAtFailure(b.host.Failures().size() + 1);
    // The failure count runs on across power-ups, hence the size plus 1 to hit the next failure.
    // Index 0 overflows its list here just as index 1 did above, yet its state stays 1 because the
    // host has answered stop.
    r = b.PowerUp({{{1, 2, 3}, {}, {}, {}}});
    EXPECT_EQ(r.readNotify, 1);
    EXPECT_EQ(b.host.SktState(4), 1);
}

TEST(BaseTest, LongSummaryIsSplitAfterCommas) {
    Geometry g;
    g.blkBadMax = 40;
    BareBench b(g);
    ASSERT_FALSE(b.Init());
    std::vector<uint32_t> many;
    // The numbers run from 100 to 941, three digits each, so an entry with its space and comma
    // takes 5 characters. The line is 21 + 30 * 5 = 171 characters long.
    for (uint32_t k = 0; k < 30; ++k) many.push_back(100 + 29 * k);
    auto r = b.PowerUp({{many, {}, {7}, {}}});
    ASSERT_FALSE(r.error);
    std::string whole = "Skt4 bad blocks= <30>";
    for (uint32_t x : many) whole += " " + std::to_string(x) + ",";
    const auto& log = b.host.EventLog();
    // Buffer length 30 * 8 + 60 > 85: every socket's line goes through the splitter.
    std::string joined;
    size_t i = 0;
    // Collects log lines until they add up to the length of the whole summary, so i ends as the
    // number of pieces. Joining them without a separator must restore the text exactly: the
    // splitter neither drops nor adds a character.
    for (; i < log.size() && joined.size() < whole.size(); ++i) {
        EXPECT_LE(log[i].size(), 85u) << log[i];
        EXPECT_EQ(log[i].back(), ',') << log[i];
        joined += log[i];
    }
    EXPECT_EQ(joined, whole);
    // Two lines of 85 hold 170 characters, one less than the 171 needed, so at least three are
    // required. The other three sockets follow with one line each.
    EXPECT_GE(i, 3u);
    ASSERT_EQ(log.size(), i + 3);
    EXPECT_EQ(log[i], "Skt3 bad blocks= < 0>");
    EXPECT_EQ(log[i + 1], "Skt2 bad blocks= < 1> 7,");
    EXPECT_EQ(log[i + 2], "Skt1 bad blocks= < 0>");
}

TEST(BaseTest, MgrLogMsgCutsAfterTheLastCommaOfEachLine) {
    struct Case { const char* what; std::string text; int bufLen; std::vector<std::string> lines; };
    std::string t120;
    // An entry such as " 1000," has 6 characters, so twenty of them give exactly 120 and the text
    // ends on a comma.
    for (int k = 0; t120.size() < 120; ++k) t120 += " " + std::to_string(1000 + k) + ",";
    t120.resize(120);
    // The search starts at index 84, the last position that fits in an 85-character line. The
    // commas sit at 5, 11 and so on up to 83, so the first line has 84 characters and the second
    // the remaining 36.
    const std::string first = t120.substr(0, t120.rfind(',', 84) + 1);
    const std::string noComma(100, 'x');
    const std::string exactly85 = std::string(84, 'y') + ",";
    const Case cases[] = {
        {"120 characters in 132", t120, 132, {first, t120.substr(first.size())}},
        {"cut by bufLen", t120, 50, {t120.substr(0, 50)}},
        {"no comma", noComma, 101, {noComma.substr(0, 85), noComma.substr(85)}},
        {"exactly 85", exactly85, 90, {exactly85}},
        {"86 with a comma at 85", exactly85 + "z", 90, {exactly85, "z"}},
    };
    for (const Case& c : cases) {
        BareBench b(Small());
        // The call gets its own writable, terminated copy, which leaves c.text untouched. The
        // separate bufLen also limits the output: with 50, the 120-character text is logged as its
        // first 50 characters.
        std::vector<char> buf(c.text.begin(), c.text.end());
        buf.push_back('\0');
        ASSERT_FALSE(b.host.RunOp([&] { b.mgr->MgrLogMsg(buf.data(), c.bufLen); }));
        EXPECT_EQ(b.host.EventLog(), c.lines) << c.what;
        for (const auto& l : b.host.EventLog()) EXPECT_LE(l.size(), 85u);
    }
}

// ---- image size ----

TEST(BaseTest, UserDataSizeCheck) {
    struct Case {
        const char* what;
        const char* size;
        // A whole of 0 selects the simple check of the size against max. Otherwise three checks
        // follow: the size against whole, the image's range on the die against the available
        // range, and that available range against max. For example, 100 to 200 gives 100
        // available, so an image of 0 to 300 fails on the second check, and a max of 50 fails on
        // the third.
        uint32_t max, whole, availStart, availEnd, imgStart, imgEnd;
        const char* error;   // null: passes and returns the size
    };
    const Case cases[] = {
        {"fits", "1000", 2000, 0, 0, 0, 0, 0, nullptr},
        {"equal", "2000", 2000, 0, 0, 0, 0, 0, nullptr},
        {"too large", "3000", 2000, 0, 0, 0, 0, 0,
         "User data image size exceeds maximum available size (3000 bytes provided, 2000 bytes max)"},
        {"not a number", "12ab", 2000, 0, 0, 0, 0, 0, "User data image size is not a number (\"12ab\")"},
        {"empty", "", 2000, 0, 0, 0, 0, 0, "User data image size is not a number (\"\")"},
        {"negative", "-5", 2000, 0, 0, 0, 0, 0, "User data image size is not a number (\"-5\")"},
        {"overflows 32 bits", "4294967297", 0xFFFFFFFF, 0, 0, 0, 0, 0,
         "User data image size is not a number (\"4294967297\")"},
        {"largest", "4294967295", 0xFFFFFFFF, 0, 0, 0, 0, 0, nullptr},
        {"die: whole too large", "5000", 9000, 4000, 0, 100, 0, 100,
         "Whole user data image size exceeds whole maximum available size on the devic (5000 bytes "
         "provided, 4000 bytes max)"},
        {"die: image larger than area", "3000", 9000, 4000, 100, 200, 0, 300,
         "User data image size for the Die exceeds maximum available size on the Die (300 bytes "
         "provided, 100 bytes max)"},
        {"die: area larger than scheme", "3000", 50, 4000, 100, 200, 0, 80,
         "User data image size exceeds maximum available size on the Die for the requirement of the "
         "BadBlockScheme (100 bytes provided, 50 bytes max)"},
        {"die: fits", "3000", 100, 4000, 100, 200, 0, 80, nullptr},
    };
    for (const Case& c : cases) {
        Geometry g = Small();
        g.wholeMax = c.whole;
        g.dieAvailStart = c.availStart;
        g.dieAvailEnd = c.availEnd;
        g.dieImgStart = c.imgStart;
        g.dieImgEnd = c.imgEnd;
        BareBench b(g);
        // The size reaches the manager as text, which is why the cases include malformed strings.
        // 4294967297 would become 1 if it were cut to 32 bits, so it must be refused even with the
        // largest maximum.
        b.host.InfoStringSet(18, c.size);
        uint32_t got = 0;
        auto e = b.host.RunOp([&] { got = b.mgr->UserDataSizeCheck(c.max); });
        if (c.error == nullptr) {
            EXPECT_FALSE(e) << c.what;
            // The whole size is returned in the die cases as well: 3000 comes back although max is
            // 100. The conversion goes through stoull because 4294967295 does not fit a signed
            // 32-bit type.
            EXPECT_EQ(got, uint32_t(std::stoull(c.size))) << c.what;
        } else {
            ExpectError(e, 0x29, c.error);
        }
    }
}

// ---- parameters, numbering ----

TEST(BaseTest, SFValueGetPrivateRaisesAtTheCallersLine) {
    BareBench b(Small());
    b.host.ParamSet("QMP Partition 1 Start", 33);
    uint32_t v = 0;
    int present = 0;
    ASSERT_FALSE(b.host.RunOp([&] { present = b.mgr->SFValueGetPrivate("QMP Partition 1 Start", &v, 10, "BBMgr_X"); }));
    EXPECT_NE(present, 0);
    EXPECT_EQ(v, 33u);
    // The line and file given by the caller are carried into the error, so the message points at
    // the scheme that asked and not at the shared helper. The value 321 can only come from this
    // argument.
    auto e = b.host.RunOp([&] { b.mgr->SFValueGetPrivate("QMP Partition 2 Start", &v, 321, "BBMgr_X"); });
    ExpectError(e, 0x229, "Missing parameter: QMP Partition 2 Start", "BBMgr_X");
    EXPECT_EQ(e->line, 321);
}

TEST(BaseTest, SocketNumChangeShowsIndexPlusOneCountedDown) {
    // The argument is 1-based and the result runs the other way: 1 becomes 4 and 4 becomes 1.
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(BadBlockMgr::SocketNumChange(s + 1), 4 - s);
}

// ---- word counts and the page source ----

TEST(BaseTest, WordCountsIncludeTheSpareAreaAfterInitialize) {
    BareBench b;
    // Before Initialize m_spare_area_used is 0 and the count is the main area's 2048 words.
    // Afterwards the 64 spare words are added, giving 2112.
    EXPECT_EQ(b.mgr->NumWordsProgPerPageGet(0, 0), 2048u);
    EXPECT_EQ(b.mgr->NumWordsReadPerPageGet(0, 0), 2048u);
    ASSERT_FALSE(b.Init());
    EXPECT_EQ(b.mgr->NumWordsProgPerPageGet(3, 5), 2112u);
    EXPECT_EQ(b.mgr->NumWordsReadPerPageGet(3, 5), 2112u);
    // Built on the stack and not in the pool, so it does not disturb the bench's own manager. It
    // needs no Initialize because its program count ignores the spare area flag.
    ShortPageMgr shortPages(16, 8, 4, 2, 512, 16, &b.host, 8, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(shortPages.NumWordsReadPerPageGet(0, 7), 107u);   // follows the program count
}

struct PageCase {
    const char* what;
    uint32_t block, page;
    // The window is given in image blocks: a first block of 2 and a count of 2 cover blocks 2 and
    // 3.
    uint32_t winFirst, winCount;
    int64_t offset;   // expected byte offset in the image; -1: error 0x28
};

TEST(BaseTest, PageDataGetHandsOutTheImagePageOrRaises0x28) {
    // 8 image blocks of 4 pages of 528 bytes; the scheme's counts are 5 (program) and 6 (read).
    const PageCase cases[] = {
        {"first page", 0, 0, 0, 8, 0},
        {"last page of a block", 2, 3, 0, 8, (2 * 4 + 3) * 528},
        {"page equal to pages per block", 2, 4, 0, 8, -1},
        {"page far past the block", 2, 9, 0, 8, -1},
        {"last block below the read count", 5, 1, 0, 8, (5 * 4 + 1) * 528},
        {"block equal to the larger count", 6, 0, 0, 8, -1},
        {"block past both counts", 7, 0, 0, 8, -1},
        {"block past the image", 8, 0, 0, 8, -1},
        {"window start", 2, 0, 2, 2, 2 * 4 * 528},
        {"window end", 3, 3, 2, 2, (3 * 4 + 3) * 528},
        {"before the window", 1, 3, 2, 2, -1},
        {"after the window", 4, 0, 2, 2, -1},
    };
    for (const PageCase& c : cases) {
        BareBench b(Small());
        // With 5 and 6 the larger count decides: block 5 is accepted although it is past the
        // program count, and block 6 is refused although the image has it. Page 4 of block 2 must
        // be refused too, since (2 * 4 + 4) * 528 would otherwise land on the first page of block
        // 3.
        b.bare()->prog = 5;
        b.bare()->read = 6;
        ASSERT_FALSE(b.Init());
        b.ImageMake();
        ImagePageInfo w = b.Window(c.winFirst, c.winCount);
        bbm_bench::PageData d;
        // The program path and the read path are run with the same arguments and have to agree on
        // both the address and the refusals.
        auto e = b.PageGet(c.block, c.page, w, d);
        uint8_t* readPtr = nullptr;
        auto er = b.PageGetRead(c.block, c.page, w, readPtr);
        if (c.offset < 0) {
            ExpectError(e, 0x28, "");
            ExpectError(er, 0x28, "");
            continue;
        }
        ASSERT_FALSE(e) << c.what;
        ASSERT_FALSE(er) << c.what;
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG) << c.what;
        // In gang mode the four sockets share one source, so the four pointers are equal and point
        // into the image itself, not at a copy.
        for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(d.ptrs[s], b.image.data() + c.offset) << c.what;
        EXPECT_EQ(readPtr, b.image.data() + c.offset) << c.what;
        EXPECT_EQ(std::memcmp(d.ptrs[0], b.ImagePage(c.block, c.page), 528), 0);
    }
}

TEST(BaseTest, PageDataGetRejectsAWindowThatEndsInsideThePage) {
    BareBench b(Small());
    ASSERT_FALSE(b.Init());
    b.ImageMake();
    ImagePageInfo w = b.Window(0, 1);
    w.pWindowLast -= 1;   // the block's last page is one byte short
    bbm_bench::PageData d;
    // Page 2 covers bytes 1056 to 1583 and still fits. Page 3 covers 1584 to 2111, and the window
    // now ends at 2110, so a page has to lie inside the window to its last byte.
    ASSERT_FALSE(b.PageGet(0, 2, w, d));
    ExpectError(b.PageGet(0, 3, w, d), 0x28, "");
}

// ---- skip mapping helper ----

TEST(BaseTest, BlockNumTranslateSkipCountsFromTheStartBlock) {
    struct Case { uint32_t start, logical, phys; };
    // With blocks 1, 2 and 5 bad, the good ones are 0, 3, 4, 6, 7, so from start 0 logical 1 maps
    // to 3 and logical 3 to 6. From start 3 the bad blocks 1 and 2 no longer count and logical 5
    // maps to 6. A bad start block is itself skipped: start 2, logical 2 gives 3.
    const Case cases[] = {{0, 0, 0}, {0, 1, 3}, {0, 2, 4}, {0, 3, 6}, {0, 4, 7},
                          {3, 3, 3}, {3, 4, 4}, {3, 5, 6}, {3, 6, 7}, {2, 2, 3}};
    Geometry g = Small();
    // Three bad blocks on one socket need a maximum of at least 3; with the 2 from Small() the
    // list would be cut and block 5 would no longer be skipped.
    g.blkBadMax = 4;
    BareBench b(g);
    ASSERT_FALSE(b.Init());
    ASSERT_FALSE(b.PowerUp({{{1, 2, 5}, {}, {2}, {}}}).error);
    for (const Case& c : cases) {
        uint32_t p[4] = {};
        ASSERT_FALSE(b.host.RunOp([&] { b.mgr->BlockNumTranslate_Skip(c.logical, p, c.start); }));
        EXPECT_EQ(p[0], c.phys) << "start " << c.start << " logical " << c.logical;
        EXPECT_EQ(p[1], c.logical);
        // Index 2 has the single bad block 2, so the shift is 1 from logical 2 onwards, provided
        // the count starts at or before that block.
        EXPECT_EQ(p[2], c.logical + (c.logical >= 2 && c.start <= 2 ? 1 : 0));
        EXPECT_EQ(p[3], c.logical);
    }
    uint32_t p[4] = {};
    // Three skipped blocks move logical 12 to 15, the last of the 16 device blocks. Logical 13
    // would be 16, which is outside the device and raises.
    ASSERT_FALSE(b.host.RunOp([&] { b.mgr->BlockNumTranslate_Skip(12, p, 0); }));
    EXPECT_EQ(p[0], 15u);
    ExpectError(b.host.RunOp([&] { b.mgr->BlockNumTranslate_Skip(13, p, 0); }), 0x28, "");
}

// A bus on which the DUT-mask register shows only some sockets active; everything else reads as
// an unconnected bus.
class DutMaskBus : public platform::BusDevice {
public:
    // The register holds the active mask in its top four bits, so 0x5 is stored as 0x5000. The
    // object attaches itself for its whole lifetime, and the destructor must detach it or the
    // platform would keep a pointer to a dead object.
    DutMaskBus(platform::BusAddr reg, uint16_t active) : m_reg(reg), m_value(uint16_t(active << 12)) {
        platform::BusAttach(this);
    }
    ~DutMaskBus() override { platform::BusAttach(nullptr); }
    uint8_t Read8(platform::BusAddr) override { return 0xFF; }
    uint16_t Read16(platform::BusAddr a) override { return a == m_reg ? m_value : 0xFFFF; }
    uint32_t Read32(platform::BusAddr) override { return 0xFFFFFFFFu; }
    void Write8(platform::BusAddr, uint8_t) override {}
    void Write16(platform::BusAddr, uint16_t) override {}
    void Write32(platform::BusAddr, uint32_t) override {}

private:
    platform::BusAddr m_reg;
    uint16_t m_value;
};

TEST(BaseTest, InactiveSocketsAreShownDisabledAndNeverRaiseInTheSkipHelper) {
    Geometry g = Small();
    g.blkBadMax = 4;
    BareBench b(g);
    ASSERT_FALSE(b.Init());
    theLM_Phapi.ActiveDUTMaskGet();   // the hardware layer sets itself up first
    // Declared after the bench, so it is destroyed first and the bus is detached again before the
    // bench is torn down.
    DutMaskBus bus(b.host.FPGARegAddrGet(LM_REG_DUTMASK), 0x5);   // sockets 0 and 2
    ASSERT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0x5u);
    // Indexes 1 and 3 are given bad blocks although they are inactive, to show that the summary
    // prints <disabled> for them regardless of their lists.
    auto r = b.PowerUp({{{4}, {5, 6}, {}, {1, 2, 3}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(b.host.EventLog(), (std::vector<std::string>{"Skt4 bad blocks= < 1> 4,",
                                                            "Skt3 bad blocks= <disabled> ",
                                                            "Skt2 bad blocks= < 0>",
                                                            "Skt1 bad blocks= <disabled> "}));
    uint32_t p[4] = {};
    // Socket index 3 runs past the device; it is not active, so nothing is raised.
    ASSERT_FALSE(b.host.RunOp([&] { b.mgr->BlockNumTranslate_Skip(14, p, 0); }));
    EXPECT_EQ(p[0], 15u);
    // Index 3 has three bad blocks, so logical 14 becomes 17, beyond the 16 blocks. The value is
    // still written out; the range check applies to active sockets, and raises for logical 15,
    // where index 0 reaches 16.
    EXPECT_EQ(p[3], 17u);
    ExpectError(b.host.RunOp([&] { b.mgr->BlockNumTranslate_Skip(15, p, 0); }), 0x28, "");
}

// ---- byte order and table copies ----

TEST(BaseTest, SwapEndianByWidth) {
    struct Case { uint8_t width; uint32_t count; std::vector<uint8_t> out; const char* error; };
    // The count is in bytes and has to be a multiple of the word size: 3 bytes at 16 bits and 6
    // bytes at 32 bits are refused. At 24 bits it is the width itself that is rejected, with its
    // own message. With a width of 8 the bytes are copied unchanged.
    const Case cases[] = {
        {16, 4, {2, 1, 4, 3, 5, 6, 7, 8}, nullptr},
        {32, 4, {4, 3, 2, 1, 5, 6, 7, 8}, nullptr},
        {32, 8, {4, 3, 2, 1, 8, 7, 6, 5}, nullptr},
        {8, 8, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
        {16, 3, {}, "wrong parameters A\n"},
        {32, 6, {}, "wrong parameters A\n"},
        {24, 6, {}, "wrong parameters 2\n"},
    };
    for (const Case& c : cases) {
        BareBench b(Small());
        std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8};
        std::vector<uint8_t> dst(8, 0);
        // Bytes past the count are not written by the call. Filling them from the source
        // beforehand lets one expected vector serve both the copy and the in-place run.
        std::copy(src.begin() + c.count, src.end(), dst.begin() + c.count);
        auto e = b.host.RunOp([&] { b.mgr->BBMgr_SwapEndian(src.data(), c.count, dst.data(), c.width); });
        if (c.error) {
            ExpectError(e, 0x229, c.error);
            continue;
        }
        ASSERT_FALSE(e);
        EXPECT_EQ(dst, c.out) << int(c.width);
        // In place gives the same bytes.
        ASSERT_FALSE(b.host.RunOp([&] { b.mgr->BBMgr_SwapEndian(src.data(), c.count, nullptr, c.width); }));
        EXPECT_EQ(src, c.out) << int(c.width);
    }
}

TEST(BaseTest, SwapEndianDefaultsToTheBusWidthAndThePage) {
    Geometry g = Small();
    g.width = 16;
    BareBench b(g);
    std::vector<uint8_t> page(b.mgr->m_page_sz_bytes);
    for (size_t k = 0; k < page.size(); ++k) page[k] = uint8_t(k);
    ASSERT_FALSE(b.host.RunOp([&] { b.mgr->BBMgr_SwapEndian(page.data(), 0, nullptr, 0); }));
    // A count of 0 stands for the page, 528 words or 1056 bytes, and a width of 0 for the 16-bit
    // bus. Swapping neighbours makes byte k hold k ^ 1: byte 0 becomes 1 and byte 1 becomes 0. The
    // pattern wraps at 256, an even number, so no pair is split.
    for (size_t k = 0; k < page.size(); ++k) ASSERT_EQ(page[k], uint8_t(k ^ 1)) << k;
    ExpectError(b.host.RunOp([&] { b.mgr->BBMgr_SwapEndian(nullptr, 4, nullptr, 16); }), 0x229,
                "wrong parameters 1\n");
}

TEST(BaseTest, FlexmemcpyTakesTheLowByteOfEachBusEntry) {
    BareBench b(Small());
    const uint8_t src[] = {0, 1, 2, 3, 4, 5, 6, 7};
    uint8_t dst[8] = {};
    // The count is in bus entries of two bytes. At 8 bits the second byte of each pair is kept, so
    // 3 entries yield 1, 3, 5, and the fourth byte still being 0 shows that the copy stopped
    // there.
    ASSERT_FALSE(b.host.RunOp([&] { b.mgr->BBTable_Flexmemcpy(dst, const_cast<uint8_t*>(src), 3, 8); }));
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), (std::vector<uint8_t>{1, 3, 5, 0}));
    std::memset(dst, 0, sizeof dst);
    // At 16 bits both bytes are kept, so the same 3 entries now fill 6 bytes. Destination buffers
    // must be sized for the wider case.
    ASSERT_FALSE(b.host.RunOp([&] { b.mgr->BBTable_Flexmemcpy(dst, const_cast<uint8_t*>(src), 3, 16); }));
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 8), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 0, 0}));
    ExpectError(b.host.RunOp([&] { b.mgr->BBTable_Flexmemcpy(dst, const_cast<uint8_t*>(src), 3, 32); }),
                0x229, "BBTable_Flexmemcpy Error\n");
}

TEST(BaseTest, FlexmemcpyDefaultsToAWholePageOfEntries) {
    BareBench b(Small());   // 8-bit bus, 528 words
    // Zero for count and width means 528 entries at 8 bits: 1056 source bytes shrink to 528. The
    // one additional destination byte is a guard, and its 0xEE must survive the call.
    std::vector<uint8_t> src(2 * 528), dst(528 + 1, 0xEE);
    for (size_t k = 0; k < src.size(); ++k) src[k] = uint8_t(k * 3);
    ASSERT_FALSE(b.host.RunOp([&] { b.mgr->BBTable_Flexmemcpy(dst.data(), src.data(), 0, 0); }));
    for (size_t k = 0; k < 528; ++k) ASSERT_EQ(dst[k], src[2 * k + 1]) << k;
    EXPECT_EQ(dst[528], 0xEE);
}

} // namespace
