// QMP partition skip (0x06, 0x1A) and the shared partition helpers: the exclusion walk's order
// and notifications, the per-socket translation tables and their boundary cases, the "Not
// enough blocks" reports, blocks with no physical block, and the partition fill.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/bb_partition.h"
#include "schemes_fixture.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;
using schemes_test::FlagEvent;
using schemes_test::Part;
using schemes_test::QmpParamsSet;
using schemes_test::RecordingHost;

// Leaves the block counts at Geometry's own defaults; the tests built on it rely on a device of
// 1024 blocks.
Geometry Geo1024() {
    Geometry g;
    g.pagesPerBlk = 2;
    g.pageWords = 512;
    g.spareWords = 16;
    return g;
}

// Gives null when the manager is not a BBMgr_QmpPartitions, and callers use the result unchecked,
// so call it after a successful Create of a partition scheme.
BBMgr_QmpPartitions* Qmp(SchemeBench& b) { return dynamic_cast<BBMgr_QmpPartitions*>(b.mgr); }

// The comparison runs before the decrement, so both ends are included: Deselect(99, 90) starts at
// 100 and yields 99 down to 90. That also allows lo to be 0. hi must stay below 0xFFFFFFFF, where
// hi + 1 would wrap to 0 and yield nothing.
std::vector<FlagEvent> Deselect(uint32_t hi, uint32_t lo) {
    std::vector<FlagEvent> out;
    for (uint32_t x = hi + 1; x-- > lo;) out.push_back({1, x, 0, false});
    return out;
}

TEST(QmpTest, ExclusionWalkOrderAndNotifications) {
    RecordingHost rec;
    SchemeBench b(Geo1024());
    schemes_test::BenchHostUse(b, rec);
    rec.ParamSet("Bad block handling type", 0x1A);
    QmpParamsSet(rec, {{0, 99, 90}, {100, 1023, 900}});
    ASSERT_FALSE(b.Create(0x1A));
    std::vector<FlagEvent> want;
    const FlagEvent notify{0, 0, 0, true};
    // Thirteen partitions, 16 down to 4, add a bare notification. Partition 3 is not in use
    // either, but the step for N clears the blocks between the data of N - 1 and the Start of N,
    // so the tail of partition 2 falls to it.
    for (int n = 16; n >= 4; --n) want.push_back(notify);
    for (auto& e : Deselect(1023, 1000)) want.push_back(e);   // N = 3: the tail after partition 2
    want.push_back(notify);
    for (auto& e : Deselect(99, 90)) want.push_back(e);       // N = 2: the tail of partition 1
    want.push_back(notify);
    want.push_back(notify);                                   // N = 1: starts at 0
    EXPECT_EQ(rec.events, want);
    EXPECT_EQ(rec.BlockFlagsNotified(), 16u);
    auto* q = Qmp(b);
    // Index i counts the blocks cleared in step i + 1: 1024 - 1000 = 24, then 100 - 90 = 10, then
    // 0 because partition 1 starts at block 0. m_part_size counts the whole partition with its
    // spare blocks, 1023 - 100 + 1 = 924.
    EXPECT_EQ(q->m_part_excluded[2], 24u);
    EXPECT_EQ(q->m_part_excluded[1], 10u);
    EXPECT_EQ(q->m_part_excluded[0], 0u);
    EXPECT_EQ(q->m_part_size[1], 924u);
}

TEST(QmpTest, WalkDeselectsGapsAndLeadingBlocks) {
    RecordingHost rec;
    SchemeBench b(Geo1024());
    schemes_test::BenchHostUse(b, rec);
    rec.ParamSet("Bad block handling type", 0x1A);
    QmpParamsSet(rec, {{10, 99, 50}, {200, 299, 80}});
    ASSERT_FALSE(b.Create(0x1A));
    const auto sel = schemes_test::Selection(rec, 1024);
    for (uint32_t x = 0; x < 1024; ++x) {
        // Data runs from Start for Length blocks, so 10 + 50 = 60 and 200 + 80 = 280 are the first
        // blocks behind it. The spare blocks 60 to 99 and the gap 100 to 199 are cleared in one
        // step, 140 blocks in all.
        const bool data = (x >= 10 && x < 60) || (x >= 200 && x < 280);
        EXPECT_EQ(sel[x], data ? 1 : 0) << "block " << x;
    }
    auto* q = Qmp(b);
    EXPECT_EQ(q->m_part_excluded[0], 10u);
    EXPECT_EQ(q->m_part_excluded[1], 140u);
    EXPECT_EQ(q->m_part_excluded[2], 1024u - 280u);
}

TEST(QmpTest, Partition16InUseToTheEndHasNoTail) {
    RecordingHost rec;
    SchemeBench b(Geo1024());
    schemes_test::BenchHostUse(b, rec);
    rec.ParamSet("Bad block handling type", 0x1A);
    std::vector<Part> parts;
    // The last partition ends at 15 * 64 + 63 = 1023 and each one is filled by its data, so no
    // step has anything to deselect. The notifications must come all the same.
    for (uint32_t i = 0; i < 16; ++i) parts.push_back({i * 64, i * 64 + 63, 64});
    QmpParamsSet(rec, parts);
    ASSERT_FALSE(b.Create(0x1A));
    size_t deselected = 0;
    for (const auto& e : rec.events) deselected += e.notify ? 0 : 1;
    EXPECT_EQ(deselected, 0u);
    EXPECT_EQ(rec.BlockFlagsNotified(), 16u);
}

// A partition left out of use between two in use must not cost the upper one its data.
TEST(QmpTest, PartitionOutOfUseInTheMiddleLosesNoData) {
    SchemeBench b(Geo1024());
    // Start and End of 0xFFFFFFFF take partition 2 out of use, and its Length of 5 must then have
    // no effect: the gap below partition 3 begins at block 50, behind the data of partition 1.
    QmpParamsSet(b.host, {{0, 99, 50}, {0xFFFFFFFF, 0xFFFFFFFF, 5}, {300, 399, 60}});
    ASSERT_FALSE(b.Create(0x1A));
    const auto sel = schemes_test::Selection(b.host, 1024);
    for (uint32_t x = 0; x < 1024; ++x) {
        const bool data = x < 50 || (x >= 300 && x < 360);
        EXPECT_EQ(sel[x], data ? 1 : 0) << "block " << x;
    }
}

struct MapCase {
    uint32_t logical;
    uint32_t phys;
};

TEST(QmpTest, MappingOfTheReferenceSet) {
    SchemeBench b(Geo1024());
    QmpParamsSet(b.host, {{0, 99, 90}, {100, 1023, 900}});
    ASSERT_FALSE(b.Create(0x1A));
    b.LogMark();
    // Partition 1 has two bad blocks, which pushes logical 5 to 7 and 99 to 101. Partition 2
    // starts afresh at 100 and shifts from 150 on. The spare room is 10 and 24 blocks, so neither
    // partition is reported short.
    const auto r = b.PowerUp({{{5, 6, 150}, {}, {}, {}}});
    ASSERT_FALSE(r.error) << r.error->what();
    EXPECT_EQ(r.readNotify, 0);
    const MapCase cases[] = {{0, 0}, {4, 4}, {5, 7}, {89, 91}, {99, 101}, {100, 100},
                             {149, 149}, {150, 151}, {1022, 1023}};
    for (const MapCase& c : cases) {
        Phys p{};
        ASSERT_FALSE(b.TranslateRun(c.logical, p));
        EXPECT_EQ(p[0], c.phys) << "logical " << c.logical;
        for (unsigned s = 1; s < 4; ++s) EXPECT_EQ(p[s], c.logical) << "socket " << s;
    }
    // Logical 1023 fills on to 1024: past the device, so no block there and no data.
    auto* q = Qmp(b);
    EXPECT_EQ(q->MapEntry(0, 1023), 1024u);
    EXPECT_EQ(q->m_part_bad_count[0][0], 2u);
    EXPECT_EQ(q->m_part_bad_count[0][1], 1u);
    for (const auto& line : b.LogSince()) EXPECT_EQ(line.find("Not enough"), std::string::npos) << line;
    EXPECT_TRUE(b.host.Failures().empty());
}

TEST(QmpTest, FourSocketsStartEachPartitionAtTheSameBlock) {
    SchemeBench b(Geo1024());
    QmpParamsSet(b.host, {{1, 99, 80}, {100, 499, 300}, {500, 1023, 400}});
    ASSERT_FALSE(b.Create(0x1A));
    // Socket 1's bad blocks straddle a border: 98 and 99 belong to partition 1, 100 and 101 to
    // partition 2, so logical 100 moves by two blocks and not by four. On socket 2 bad block 450
    // does not shift partition 3; logical 500 moves because 500 itself is bad.
    const auto r = b.PowerUp({{{1, 2, 3}, {98, 99, 100, 101}, {450, 500}, {}}});
    ASSERT_FALSE(r.error) << r.error->what();
    struct Row {
        uint32_t logical;
        Phys phys;
    };
    const Row rows[] = {
        {1, {4, 1, 1, 1}},           {2, {5, 2, 2, 2}},
        {97, {100, 97, 97, 97}},     {100, {100, 102, 100, 100}},
        {101, {101, 103, 101, 101}}, {450, {450, 452, 451, 450}},
        {500, {500, 500, 501, 500}}, {899, {899, 899, 900, 899}},
    };
    for (const Row& row : rows) EXPECT_EQ(b.Translate(row.logical), row.phys) << "logical " << row.logical;
}

TEST(QmpTest, EndAtTheDeviceBoundary) {
    struct Case {
        uint32_t end;
        bool accepted;
    };
    // 1023 is the last block of the device and 1024 the first past it. An End of 0xFFFFFFFF is let
    // through here although Start is 0; the first power-up then stops on it, as AssertsOfMapBlocks
    // shows.
    for (const Case& c : {Case{1023, true}, Case{1024, false}, Case{5000, false}, Case{0xFFFFFFFF, true}}) {
        SCOPED_TRACE(c.end);
        SchemeBench b(Geo1024());
        QmpParamsSet(b.host, {{0, c.end, 10}});
        auto e = b.Create(0x1A);
        EXPECT_EQ(!e, c.accepted);
        if (!e) continue;
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->file, "BBMgr_QualcommMPF");
        EXPECT_EQ(e->text, "Partition End Address exceeds device size.");
        // Stops before the next partition is read.
        EXPECT_EQ(b.host.ParamsRead().count("QMP Partition 2 Start"), 0u);
    }
}

TEST(QmpTest, MissingPartitionParameter) {
    SchemeBench b(Geo1024());
    QmpParamsSet(b.host, {{0, 1023, 1000}});
    // Partition 7 is not in use in this set, yet its Length must exist: being out of use is told
    // by the values, not by leaving the names out.
    b.host.ParamErase("QMP Partition 7 Length");
    auto e = b.Create(0x1A);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "BBMgr_QualcommMPF");
    EXPECT_EQ(e->text, "Missing parameter: QMP Partition 7 Length");
}

TEST(QmpTest, NotEnoughBlocksReportsAndFillsOn) {
    struct Case {
        const char* what;
        std::vector<uint32_t> bad;   // on socket 0
        bool report;
    };
    const Case cases[] = {
        {"count equal to the spare room", {20, 21, 22}, false},
        {"one more", {20, 21, 22, 23}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(Geo1024());
        // Partition 1 spans 20 blocks with 17 of data, so it can lose 3. With 3 bad blocks its
        // last data block, logical 26, lands on 29, the partition's End. A fourth pushes it to 30,
        // where partition 2 starts.
        QmpParamsSet(b.host, {{10, 29, 17}, {30, 1023, 900}});
        ASSERT_FALSE(b.Create(0x1A));
        b.LogMark();
        const auto r = b.PowerUp({{c.bad, {}, {}, {}}});
        // A short partition does not fail the power-up: there is no error and no read
        // notification, just the log line and the host's failure record.
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.readNotify, 0);
        const auto log = b.LogSince();
        // Reports count partitions from 0, so QMP Partition 1 is named partition 0.
        const std::string line = "Not enough blocks in partition 0 on SKT 4 \n";
        EXPECT_EQ(std::count(log.begin(), log.end(), line), c.report ? 1 : 0);
        ASSERT_EQ(b.host.Failures().size(), c.report ? 1u : 0u);
        if (c.report) {
            const auto& f = b.host.Failures()[0];
            EXPECT_EQ(f.op, AlgorithmTypes::READ);
            EXPECT_EQ(f.mask, 1u);
            EXPECT_EQ(f.address, 0u);
            EXPECT_EQ(f.expected, 1u);
            // The fill goes on past End (into the next partition's first block).
            EXPECT_EQ(Qmp(b)->MapEntry(0, 29), 33u);
        } else {
            EXPECT_EQ(Qmp(b)->MapEntry(0, 29), 32u);
        }
        EXPECT_EQ(Qmp(b)->MapEntry(0, 30), 30u);
    }
}

TEST(QmpTest, ShortReportNamesTheSocketFourMinusIndex) {
    SchemeBench b(Geo1024());
    // The data takes up the whole partition, so a single bad block makes it short. Socket index 2
    // is written as SKT 4 - 2 = 2, while the failure mask is 1 << 2 = 4.
    QmpParamsSet(b.host, {{0, 9, 10}, {10, 1023, 900}});
    ASSERT_FALSE(b.Create(0x1A));
    b.LogMark();
    b.PowerUp({{{}, {}, {5}, {}}});
    const auto log = b.LogSince();
    EXPECT_NE(std::find(log.begin(), log.end(), "Not enough blocks in partition 0 on SKT 2 \n"), log.end());
    ASSERT_EQ(b.host.Failures().size(), 1u);
    EXPECT_EQ(b.host.Failures()[0].mask, 4u);
}

TEST(QmpTest, PartitionStartingOnBadBlocks) {
    SchemeBench b(Geo1024());
    QmpParamsSet(b.host, {{0, 99, 90}, {100, 1023, 900}});
    ASSERT_FALSE(b.Create(0x1A));
    b.PowerUp({{{100, 101, 102}, {}, {}, {}}});
    // The fill steps over the whole bad run at the Start. Logical 99 stays in place, since the bad
    // blocks from 100 up lie behind the last entry of partition 1.
    EXPECT_EQ(b.Translate(100)[0], 103u);
    EXPECT_EQ(b.Translate(101)[0], 104u);
    EXPECT_EQ(b.Translate(99)[0], 99u);
}

// A partition in use whose End is 0xFFFFFFFF passes Initialize and stops the first power-up. A
// Start of 0x80000000 or more lies above any End inside the device, so such a set is refused at
// Initialize before the fill's own check could see it.
TEST(QmpTest, AssertsOfMapBlocks) {
    struct Case {
        Part part;
        bool atInitialize;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0xFFFFFFFF, 10}, false, "assert failed: endPart<m_dev_blocks"},
        {{0x80000000u, 100, 0}, true, "QMP Partition 1 Start lies above its End."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SchemeBench b(Geo1024());
        QmpParamsSet(b.host, {c.part});
        auto e = b.Create(0x1A);
        if (!c.atInitialize) {
            ASSERT_FALSE(e);
            const auto r = b.PowerUp({});
            ASSERT_TRUE(r.error);
            e = r.error;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, c.atInitialize ? 0x229u : 0x20u);
        EXPECT_EQ(e->file, "BBMgr_QualcommMPF");
        EXPECT_EQ(e->text, c.text);
    }
}

// A logical block outside every partition: under its own number, no data, not read. A block a
// short partition pushed past the device: no data on that socket only.
TEST(QmpTest, BlocksWithNoPhysicalBlock) {
    Geometry g = Geo1024();
    g.devBlocks = g.imgBlocks = 64;
    SchemeBench b(g);
    // 56 data blocks fill 4 to 59 completely, so bad block 50 on socket 1 pushes logical 59 out of
    // the partition to 60.
    QmpParamsSet(b.host, {{4, 59, 56}});
    ASSERT_FALSE(b.Create(0x1A));
    b.ImageMake();
    ASSERT_FALSE(b.PowerUp({{{}, {50}, {}, {}}}).error);
    auto w = b.Window(0, 64);
    for (uint32_t logical : {0u, 3u, 60u, 63u}) {
        SCOPED_TRACE(logical);
        EXPECT_EQ(b.Translate(logical), (Phys{logical, logical, logical, logical}));
        bbm_bench::PageData d;
        ASSERT_FALSE(b.PageGet(logical, 0, w, d));
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
        for (auto* p : d.ptrs) EXPECT_EQ(p, nullptr);
        // A non-null start value shows that PageGetRead itself writes the null.
        uint8_t* dst = reinterpret_cast<uint8_t*>(&b);
        ASSERT_FALSE(b.PageGetRead(logical, 1, w, dst));
        EXPECT_EQ(dst, nullptr);
    }
    // Logical 59 lands on 60 on socket 1, still inside; none is past the device here.
    EXPECT_EQ(b.Translate(59), (Phys{59, 60, 59, 59}));
    // A block in a partition's data: the image page for all.
    bbm_bench::PageData d;
    ASSERT_FALSE(b.PageGet(10, 1, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
    EXPECT_EQ(d.ptrs[0], b.ImagePage(10, 1));

    // Past the device on socket 3 only.
    SchemeBench c(g);
    QmpParamsSet(c.host, {{0, 63, 60}});
    ASSERT_FALSE(c.Create(0x1A));
    c.ImageMake();
    // The partition can lose 4 blocks and socket 3 has 5 bad ones, so logical 59 goes to 64 while
    // 58 still gets 63, the last block. Translation hands out the logical number in that case, so
    // the null pointer, not the block number, tells that the socket has no data.
    ASSERT_FALSE(c.PowerUp({{{}, {}, {}, {10, 11, 12, 13, 14}}}).error);
    auto w2 = c.Window(0, 64);
    EXPECT_EQ(c.Translate(59), (Phys{59, 59, 59, 59}));   // 64 on socket 3: handed out as 59
    ASSERT_FALSE(c.PageGet(59, 0, w2, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
    EXPECT_EQ(d.ptrs[0], c.ImagePage(59, 0));
    EXPECT_EQ(d.ptrs[2], c.ImagePage(59, 0));
    EXPECT_EQ(d.ptrs[3], nullptr);
    EXPECT_EQ(c.Translate(58)[3], 63u);
}

TEST(QmpTest, TranslationRefusesBlocksPastTheDevice) {
    SchemeBench b(Geo1024());
    QmpParamsSet(b.host, {{0, 1023, 1000}});
    ASSERT_FALSE(b.Create(0x1A));
    Phys p{};
    auto e = b.TranslateRun(1024, p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_EQ(e->file, "BBMgr_QualcommMPF");
    EXPECT_TRUE(e->text.empty());
    EXPECT_EQ(b.mgr->NumBlocksProgGet(), 1024u);
    EXPECT_EQ(b.mgr->NumBlocksReadGet(), 1024u);
}

TEST(QmpTest, NoHostMemoryForTheTables) {
    SchemeBench b(Geo1024());
    QmpParamsSet(b.host, {{0, 1023, 1000}});
    b.host.FailAllocFrom(3);
    auto e = b.Create(0x1A);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->text.rfind("No enough memory", 0), 0u) << e->text;
    // Create has failed, and Destroy must still give back the host memory taken until then.
    b.Destroy();
    EXPECT_EQ(b.host.MemInUse(), 0u);
}

TEST(QmpTest, TablesAreRebuiltAtEveryPowerUp) {
    SchemeBench b(Geo1024());
    QmpParamsSet(b.host, {{0, 1023, 1000}});
    ASSERT_FALSE(b.Create(0x1A));
    b.PowerUp({{{3}, {}, {}, {}}});
    EXPECT_EQ(b.Translate(3)[0], 4u);
    // The second list has no bad block on socket 0, so its shift from the first power-up must be
    // gone; a stale entry would still give 4.
    b.PowerUp({{{}, {3}, {}, {}}});
    EXPECT_EQ(b.Translate(3), (Phys{3, 4, 3, 3}));
}

// A failing base check (block 0 bad) leaves the tables as they were.
TEST(QmpTest, FailedBaseCheckKeepsTheTables) {
    SchemeBench b(Geo1024());
    QmpParamsSet(b.host, {{0, 1023, 1000}});
    ASSERT_FALSE(b.Create(0x1A));
    b.PowerUp({{{3}, {}, {}, {}}});
    b.host.StopAtFailure(1);
    const auto r = b.PowerUp({{{0, 7}, {}, {}, {}}});
    EXPECT_EQ(r.readNotify, 1);
    EXPECT_EQ(b.Translate(3)[0], 4u);
}

TEST(QmpTest, Scheme06IsPlainSkip) {
    Geometry g = Geo1024();
    g.blkBadMax = 20;
    SchemeBench b(g);
    auto e = b.Create(0x06);
    ASSERT_FALSE(e) << e->what();
    EXPECT_EQ(b.host.EventLog()[0], "Bad blocking scheme = Qualcomm MSM6100 style");
    // Plain skip takes blkBadMax off both counts, 1024 - 20 = 1004, where the partition scheme
    // reports the full 1024.
    EXPECT_EQ(b.mgr->NumBlocksProgGet(), 1004u);
    EXPECT_EQ(b.mgr->NumBlocksReadGet(), 1004u);
    EXPECT_EQ(b.mgr->HasSpecialBBmark(), 0);
    // Logical 1 skips blocks 1 and 2 to reach 3, logical 2 takes 4, and logical 3 skips 5 and
    // lands on 6.
    b.PowerUp({{{1, 2, 5}, {}, {}, {}}});
    EXPECT_EQ(b.Translate(1)[0], 3u);
    EXPECT_EQ(b.Translate(3)[0], 6u);
    EXPECT_NE(dynamic_cast<BBMgr_Qualcomm*>(b.mgr), nullptr);
}

// ---- the partition fill itself ----

struct FillCase {
    const char* what;
    std::vector<uint32_t> list;
    uint32_t start;
    std::vector<uint32_t> want;
};

TEST(PartitionFillTest, Table) {
    // In the last case the fill takes 4, steps over the three copies of 5 and over 6 to 7, over
    // both entries of 8 to 9, then takes 10. A repeated entry must cost one block, not one per
    // copy.
    const FillCase cases[] = {
        {"no bad blocks", {}, 10, {10, 11, 12, 13}},
        {"run of bad blocks", {11, 12, 13}, 10, {10, 14, 15, 16}},
        {"starts on a bad block", {10, 11}, 10, {12, 13, 14, 15}},
        {"bad blocks below start ignored", {1, 2, 3}, 10, {10, 11, 12, 13}},
        {"a block listed twice", {5, 5, 6}, 4, {4, 7, 8, 9}},
        {"three copies and a run", {5, 5, 5, 6, 8, 8}, 4, {4, 7, 9, 10}},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BadBlockMgr::BadBlkTable> list;
        for (uint32_t b : c.list) list.push_back({b, 0});
        // The filler is a value no case expects, so an entry left unwritten fails the comparison.
        std::vector<uint32_t> out(c.want.size(), 0xDEADBEEF);
        BBPartitionFill(list.data(), uint32_t(list.size()), c.start, out.data(), uint32_t(out.size()));
        EXPECT_EQ(out, c.want);
        // No output is ever a listed bad block.
        for (uint32_t x : out)
            for (uint32_t bad : c.list) EXPECT_NE(x, bad);
    }
}

TEST(PartitionFillTest, BadCountCountsTheInclusiveRange) {
    const BadBlockMgr::BadBlkTable list[] = {{9, 0}, {10, 0}, {20, 0}, {21, 0}};
    // Both ends belong to the range: 10 and 20 count, 9 and 21 do not.
    EXPECT_EQ(BBPartitionBadCount(list, 4, 10, 20), 2u);
    EXPECT_EQ(BBPartitionBadCount(list, 3, 10, 21), 2u);   // only the listed entries count
    EXPECT_EQ(BBPartitionBadCount(list, 4, 0, 0xFFFFFFFF), 4u);
}

TEST(PartitionFillTest, ShortReportWordings) {
    SchemeBench b;
    ASSERT_FALSE(b.Create(0x01));
    b.LogMark();
    // The arguments end with the partition and the socket index. The number in all three wordings
    // is 4 minus the index: index 0 gives SKT 4, 3 gives DUT1 and 1 gives skt 3. The failure mask
    // is 1 << index.
    BBPartitionShortReport(*b.mgr, BB_SHORT_SKT, 3, 0);
    BBPartitionShortReport(*b.mgr, BB_SHORT_DUT, 0, 3);
    BBPartitionShortReport(*b.mgr, BB_SHORT_SKT_LOWER, 15, 1);
    const std::vector<std::string> want = {"Not enough blocks in partition 3 on SKT 4 \n",
                                           "Not enough blocks in partition 0 on DUT1 \n",
                                           "Not enough blocks in partition 15 on skt 3 \n"};
    EXPECT_EQ(b.LogSince(), want);
    ASSERT_EQ(b.host.Failures().size(), 3u);
    EXPECT_EQ(b.host.Failures()[1].mask, 8u);
    EXPECT_EQ(b.host.Failures()[2].mask, 2u);
}

} // namespace
