// The QMP variants (0xD9, 0x99, 0xBE, 0xDD, 0x88, 0x69) and QMP with main-area marks (0xDB):
// registration and debug lines, placement identical to 0x1A, each variant's mark table, the
// Infinion names and small-page rule, Marvell's selection, the blank-page and valid-page rules,
// the page-check detection of 0xDB, and whole jobs whose device bytes show them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_partition.h"
#include "platform/debug.h"
#include "schemes_fixture.h"
#include "sim/programmer.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;
using schemes_test::FlagEvent;
using schemes_test::Part;
using schemes_test::QmpParamsSet;
using schemes_test::RecordingHost;

constexpr uint32_t kOmap = 0xD9, kMlc = 0x99, kHarman = 0xBE, kHarmanV2 = 0xDD, kInfinion = 0x88,
                   kMarvell = 0x69;
constexpr uint32_t kVariants[] = {kOmap, kMlc, kHarman, kHarmanV2, kInfinion, kMarvell};

// Page sizes are in words of the given width, so a 16-bit device needs half the numbers for the
// same page: Geo(1024, 32, 16) and Geo(2048, 64) both have 2048 + 64 bytes.
Geometry Geo(uint32_t pageWords = 2048, uint32_t spareWords = 64, uint8_t width = 8) {
    Geometry g;
    g.pagesPerBlk = 4;
    g.pageWords = pageWords;
    g.spareWords = spareWords;
    g.width = width;
    return g;
}

// The partition parameters under the names the scheme reads.
void PartsSet(sim::Host& h, uint32_t id, const std::vector<Part>& parts) {
    // 0x88 reads the same three values under "IMP Partition" names, the other schemes under the
    // QMP names. The wrong set ends in a missing-parameter refusal at Create.
    if (id != kInfinion) {
        QmpParamsSet(h, parts);
        return;
    }
    for (unsigned i = 0; i < 16; ++i) {
        const std::string n = "IMP Partition " + std::to_string(i + 1);
        // Slots past the given list must still be written, because a missing name is refused;
        // 0xFFFFFFFF for Start and End marks them as not in use.
        const Part p = i < parts.size() ? parts[i] : Part{0xFFFFFFFFu, 0xFFFFFFFFu, 0};
        h.ParamSet(n + " Start", p.start);
        h.ParamSet(n + " End", p.end);
        h.ParamSet(n + " Length", p.length);
    }
}

// A Harman V2 set with partitions 1..k needs valid-page counts for 5..k.
void ValidPagesSet(sim::Host& h, unsigned parts, uint32_t value) {
    // Starts at 5, so a smaller parts value sets nothing; the parameter tests pass 0 to leave the
    // counts out.
    for (unsigned n = 5; n <= parts; ++n)
        h.ParamSet("QMP Partition " + std::to_string(n) + " validpagecnt", value);
}

BBMgr_QmpPartitions* Qmp(SchemeBench& b) { return dynamic_cast<BBMgr_QmpPartitions*>(b.mgr); }

// The mark table up to and including its end code (at most 300 entries looked at).
std::vector<uint16_t> Table(BadBlockMgr* m) {
    std::vector<uint16_t> t;
    const uint16_t* p = m->GetSpecialBBmark();
    if (p == nullptr) return t;
    // The end code 15 is the one sign of a table's length. The limit keeps a table without it from
    // being followed further, and the 300 entries then fail the comparison.
    for (unsigned i = 0; i < 300; ++i) {
        t.push_back(p[i]);
        if (p[i] == 15) break;
    }
    return t;
}

// A table of n entries: the codes at the given positions, the end code last, zeros elsewhere.
std::vector<uint16_t> TableOf(size_t n, std::vector<std::pair<size_t, uint16_t>> codes) {
    std::vector<uint16_t> t(n, 0);
    // n must be at least 1, and the end code is written last, so it wins over a code placed at n -
    // 1. TableOf(7, {{0, 3}, {5, 3}}) gives 3, 0, 0, 0, 0, 3, 15.
    for (auto [i, c] : codes) t[i] = c;
    t[n - 1] = 15;
    return t;
}

struct Entry {
    uint32_t id;
    std::string name, file;
};

std::vector<Entry> Registered() {
    std::vector<Entry> out;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        // Slots may be empty, so the result can be shorter than iNumBBQEntries.
        auto q = BadBlockMgr::BBQ_Ptrs[i];
        if (q == nullptr) continue;
        void *name = nullptr, *id = nullptr, *file = nullptr;
        q(BadBlockMgr::BB_QUERY_SCHEME_NAME, &name);
        // The queries answer through a void* slot. The two names are cast to text, while the id
        // has to be turned back into a number by BBSchemeIdFromSlot.
        q(BadBlockMgr::BB_QUERY_UNIQUE_ID, &id);
        q(BadBlockMgr::BB_QUERY_FILE_NAME, &file);
        out.push_back({BBSchemeIdFromSlot(id), static_cast<const char*>(name), static_cast<const char*>(file)});
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

TEST(QmpVariantsTest, RegistrationAndDestructorLines) {
    struct Row {
        uint32_t id;
        const char* name;
        const char* file;
    };
    const Row rows[] = {
        {kOmap, "Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP"},
        {kMlc, "Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC"},
        {kHarman, "Harman Multiple Partition style", "BBMgr_HarmanMPF"},
        {kHarmanV2, "Harman Multiple Partition V2 style", "BBMgr_HarmanMPF_V2"},
        {kInfinion, "Infinion Multiple Partitions style", "BBMgr_InfinionMPF"},
        {kMarvell, "Marvell File System", "BBMgr_Marvell"},
    };
    const auto reg = Registered();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        // Two entries with one id would be as wrong as none. The ASSERT also guards the iterator
        // below, which would be the end iterator without a match.
        ASSERT_EQ(std::count_if(reg.begin(), reg.end(), [&](const Entry& e) { return e.id == r.id; }), 1);
        const auto it = std::find_if(reg.begin(), reg.end(), [&](const Entry& e) { return e.id == r.id; });
        EXPECT_EQ(it->name, r.name);
        EXPECT_EQ(it->file, r.file);

        SchemeBench b(Geo());
        PartsSet(b.host, r.id, {{0, 1023, 1000}});
        ASSERT_FALSE(b.Create(r.id));
        // Cleared after Create, so the text starts with the destructor lines, the most derived
        // class first; the prefix test below fixes their order as well.
        platform::DebugClear();
        b.Destroy();
        // Straight from the QMP base class, not through scheme 0x1A.
        EXPECT_EQ(platform::DebugText().rfind(std::string(r.file) + ": dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\n", 0), 0u)
            << platform::DebugText();
        EXPECT_EQ(platform::DebugText().find("BBMgr_QualcommMPF"), std::string::npos);
        EXPECT_EQ(b.PoolHeld(), 0u);
        EXPECT_TRUE(b.host.LeakCheck().empty());
    }
}

// Every variant maps exactly as 0x1A: same tables on every socket, same counts and reports.
TEST(QmpVariantsTest, PlacementIsTheQmpPlacement) {
    const std::vector<Part> parts{{1, 99, 80}, {100, 499, 300}, {500, 1023, 400}};
    const bbm_bench::SocketBlocks bad{{{1, 2, 3}, {98, 99, 100, 101}, {450, 500}, {}}};
    SchemeBench ref(Geo());
    PartsSet(ref.host, 0x1A, parts);
    ASSERT_FALSE(ref.Create(0x1A));
    ASSERT_FALSE(ref.PowerUp(bad).error);
    for (uint32_t id : kVariants) {
        SCOPED_TRACE(id);
        SchemeBench b(Geo());
        PartsSet(b.host, id, parts);
        ASSERT_FALSE(b.Create(id));
        const auto r = b.PowerUp(bad);
        ASSERT_FALSE(r.error) << r.error->what();
        EXPECT_EQ(r.readNotify, 0);
        // Compares the raw entries, including those past a partition's data and past the device,
        // which Translate does not hand out as stored. On socket 2, for example, bad block 500
        // makes the entry of logical 1023 hold 1024.
        for (unsigned s = 0; s < 4; ++s)
            for (uint32_t l = 0; l < 1024; ++l)
                ASSERT_EQ(Qmp(b)->MapEntry(s, l), Qmp(ref)->MapEntry(s, l)) << "socket " << s << " logical " << l;
        EXPECT_EQ(b.mgr->NumBlocksProgGet(), 1024u);
        EXPECT_EQ(b.mgr->NumBlocksReadGet(), 1024u);
        EXPECT_EQ(b.Translate(100), (Phys{100, 102, 100, 100}));
    }
}

// 0xD9 keeps the wording of 0x1A; the others name the socket "DUT".
TEST(QmpVariantsTest, NotEnoughBlocksWording) {
    for (uint32_t id : kVariants) {
        SCOPED_TRACE(id);
        SchemeBench b(Geo());
        PartsSet(b.host, id, {{10, 29, 17}, {30, 1023, 900}});
        ASSERT_FALSE(b.Create(id));
        b.LogMark();
        // Partition 1 can lose 20 - 17 = 3 blocks and socket 1 has 4 bad ones. Socket index 1 is
        // named 4 - 1 = 3 and has the mask 1 << 1 = 2. The shortage is reported without an error,
        // and the tables are still filled.
        const auto r = b.PowerUp({{{}, {20, 21, 22, 23}, {}, {}}});
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.readNotify, 0);
        const std::string line = id == kOmap ? "Not enough blocks in partition 0 on SKT 3 \n"
                                             : "Not enough blocks in partition 0 on DUT3 \n";
        const auto log = b.LogSince();
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1);
        ASSERT_EQ(b.host.Failures().size(), 1u);
        EXPECT_EQ(b.host.Failures()[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(b.host.Failures()[0].mask, 2u);
        EXPECT_EQ(Qmp(b)->MapEntry(1, 29), 33u);   // fills on past End
    }
}

TEST(QmpVariantsTest, MarkTables) {
    struct Case {
        const char* what;
        uint32_t id;
        Geometry geo;
        std::vector<uint16_t> table;
    };
    // Marvell's positions 0 and 5 are the same on both widths and just the code changes, 3 on
    // 8-bit and 1 on 16-bit. Infinion's positions are halved instead: 52 and 53 become 26 and 27.
    const std::vector<uint16_t> marvell8 = TableOf(7, {{0, 3}, {5, 3}});
    const std::vector<uint16_t> marvell16 = TableOf(7, {{0, 1}, {5, 1}});
    // For 0xD9 the main size in bytes sets the table length: 16 entries for 512, 64 for 2048 and
    // 224 for 4096, even where the spare area has 128. With 1024 it is one entry per spare byte,
    // 32. The x16 row has 1024 words, thus 2048 bytes, and gets 64. The 0x99, 0xBE and 0xDD rows
    // have 64 entries whatever their page size. Infinion's tables end right behind the last mark:
    // positions up to 53 plus the end code make 55.
    const Case cases[] = {
        {"0xD9 512-byte main", kOmap, Geo(512, 16), TableOf(16, {{0, 3}, {5, 3}})},
        {"0xD9 2048-byte main", kOmap, Geo(2048, 64), TableOf(64, {{0, 3}})},
        {"0xD9 4096-byte main, 224 spare", kOmap, Geo(4096, 224), TableOf(224, {{0, 3}})},
        {"0xD9 4096-byte main, 128 spare", kOmap, Geo(4096, 128), TableOf(224, {{0, 3}})},
        {"0xD9 2048-byte main on x16", kOmap, Geo(1024, 32, 16), TableOf(64, {{0, 1}})},
        {"0xD9 1024-byte main: one per spare byte", kOmap, Geo(1024, 32), TableOf(32, {{0, 3}})},
        {"0x99", kMlc, Geo(4096, 224), TableOf(64, {{0, 3}})},
        {"0xBE", kHarman, Geo(512, 16), TableOf(64, {{0, 3}, {5, 3}})},
        {"0xDD x16", kHarmanV2, Geo(1024, 32, 16), TableOf(64, {{0, 1}})},
        {"0x88 8-bit", kInfinion, Geo(2048, 64), TableOf(55, {{0, 3}, {52, 3}, {53, 3}})},
        {"0x88 16-bit", kInfinion, Geo(1024, 32, 16), TableOf(29, {{0, 1}, {26, 1}, {27, 1}})},
        {"0x69 8-bit", kMarvell, Geo(2048, 64), marvell8},
        {"0x69 16-bit", kMarvell, Geo(1024, 32, 16), marvell16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(c.geo);
        PartsSet(b.host, c.id, {{0, 1023, 1000}});
        ASSERT_FALSE(b.Create(c.id));
        EXPECT_EQ(b.mgr->HasSpecialBBmark(), 1);
        EXPECT_EQ(Table(b.mgr), c.table);
    }
}

// The standard builder reads the operator's mark position; the fixed tables read nothing.
TEST(QmpVariantsTest, OperatorMarkPositionOnlyInTheStandardTables) {
    for (uint32_t id : kVariants) {
        SCOPED_TRACE(id);
        SchemeBench b(Geo());
        PartsSet(b.host, id, {{0, 1023, 1000}});
        b.host.ParamSet("Special BB Mark Valid", 1);
        // At this page size no default table has a mark at position 7, so a code found there comes
        // from this parameter.
        b.host.ParamSet("Bad Block Marker Offset", 7);
        b.host.ParamSet("Bad Block Mark Masks", 0);
        ASSERT_FALSE(b.Create(id));
        const bool fixed = id == kInfinion || id == kMarvell;
        // Marvell's table ends at index 6, so the size has to be checked before t[7] is read;
        // Infinion's is longer and must hold 0 there.
        const auto t = Table(b.mgr);
        if (fixed)
            EXPECT_TRUE(t.size() <= 7 || t[7] == 0);
        else
            EXPECT_EQ(t.at(7), 3);
        // Checks the reads as well as the result: the fixed tables are built without asking for
        // the offset.
        EXPECT_EQ(b.host.ParamsRead().count("Bad Block Marker Offset"), fixed ? 0u : 1u);
    }
}

TEST(QmpVariantsTest, InfinionTableOnLargePagesOnly) {
    struct Case {
        uint32_t pageWords, spareWords;
        int has;
    };
    // The limit lies between 512 and 1024 words: at 512 the scheme reports no table of its own, at
    // 1024 it does.
    for (const Case& c : {Case{512, 16, 0}, Case{1024, 32, 1}, Case{2048, 64, 1}}) {
        SCOPED_TRACE(c.pageWords);
        SchemeBench b(Geo(c.pageWords, c.spareWords));
        PartsSet(b.host, kInfinion, {{0, 1023, 1000}});
        ASSERT_FALSE(b.Create(kInfinion));
        EXPECT_EQ(b.mgr->HasSpecialBBmark(), c.has);
    }
}

TEST(QmpVariantsTest, InfinionReadsItsOwnNames) {
    SchemeBench b(Geo());
    QmpParamsSet(b.host, {{0, 1023, 1000}});   // the QMP names do not count
    auto e = b.Create(kInfinion);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "BBMgr_InfinionMPF");
    EXPECT_EQ(e->text, "Missing parameter: IMP Partition 1 Start");

    SchemeBench c(Geo());
    // 1024 is one past the last block. The refusal comes while partition 1 is handled, before a
    // name of partition 2 is read.
    PartsSet(c.host, kInfinion, {{0, 1024, 1000}});
    e = c.Create(kInfinion);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, "Partition End Address exceeds device size.");
    EXPECT_EQ(c.host.ParamsRead().count("IMP Partition 2 Start"), 0u);
}

// Both ends are included, from high to low as the walk goes: Deselect(99, 90) gives ten events, 99
// first. hi must stay below 0xFFFFFFFF, since hi + 1 would wrap to 0.
std::vector<FlagEvent> Deselect(uint32_t hi, uint32_t lo) {
    std::vector<FlagEvent> out;
    for (uint32_t x = hi + 1; x-- > lo;) out.push_back({1, x, 0, false});
    return out;
}

// Marvell: no notifications; without partition 16 the walk is that of 0x1A.
TEST(QmpVariantsTest, MarvellWalkWithoutPartition16) {
    RecordingHost rec;
    SchemeBench b(Geo());
    schemes_test::BenchHostUse(b, rec);
    rec.ParamSet("Bad block handling type", kMarvell);
    QmpParamsSet(rec, {{0, 99, 90}, {100, 1023, 900}});
    ASSERT_FALSE(b.Create(kMarvell));
    // The tail of partition 2, blocks 1023 to 1000, comes first because the walk runs from the
    // upper partitions down. Not one notification may stand between the events; scheme 0x1A sends
    // 16 for the same partitions.
    std::vector<FlagEvent> want = Deselect(1023, 1000);
    for (auto& e : Deselect(99, 90)) want.push_back(e);
    EXPECT_EQ(rec.events, want);
    EXPECT_EQ(rec.BlockFlagsNotified(), 0u);
}

// Marvell with partition 16 in use: its blocks after the data stay selected up to its End (and
// are placed on its spare blocks); past End there is no block, and the selection says so.
TEST(QmpVariantsTest, MarvellPartition16HasNoTailStep) {
    std::vector<Part> parts;
    // Fifteen partitions of 64 blocks hold 60 of data each, and partition 16 runs from 960 to 1000
    // with 30. For 0x1A the selection ends with the data at 989, for Marvell it goes on to 1000.
    for (uint32_t i = 0; i < 15; ++i) parts.push_back({i * 64, i * 64 + 63, 60});
    parts.push_back({960, 1000, 30});
    for (uint32_t id : {uint32_t(0x1A), kMarvell}) {
        SCOPED_TRACE(id);
        SchemeBench b(Geo());
        QmpParamsSet(b.host, parts);
        ASSERT_FALSE(b.Create(id));
        const auto sel = schemes_test::Selection(b.host, 1024);
        for (uint32_t x = 0; x < 1024; ++x) {
            // Below 960, x % 64 is the offset inside a partition, so one test covers the data and
            // the spare blocks of fifteen partitions.
            const uint32_t in = x % 64;
            bool on = x < 960 ? in < 60 : x < 990;
            if (id == kMarvell && x >= 960) on = x <= 1000;
            ASSERT_EQ(sel[x], on ? 1 : 0) << "block " << x;
        }
        ASSERT_FALSE(b.PowerUp({{{970}, {}, {}, {}}}).error);
        if (id == kMarvell) {
            // Bad block 970 shifts the entries behind it by one, and logical 995 has such an entry
            // although the data ends at 989. Block 1001 lies outside the partitions and its entry
            // is 0xFFFFFFFF, no block.
            EXPECT_EQ(b.Translate(995)[0], 996u);   // beyond the data, still inside the partition
            EXPECT_EQ(Qmp(b)->MapEntry(0, 1001), 0xFFFFFFFFu);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// 0x99: blank pages are not programmed

TEST(QmpVariantsTest, MlcBlankPagesGetNoDataWhileProgramming) {
    struct Case {
        const char* what;
        int byte;   // the one byte of page (5, 1) not 0xFF; -1: none
        uint32_t op;
        bool data;
    };
    Geometry g = Geo(1024, 32, 16);
    g.imgBlocks = 16;
    // 1024 + 32 words of two bytes make 2112, so the main bytes are 0 to 2047 and the last spare
    // byte is 2111. One byte at either edge of the main area, or at the end of the spare area,
    // must be enough for the page not to count as blank.
    const int pageBytes = int((1024 + 32) * 2);
    const Case cases[] = {
        {"blank page while programming", -1, 3, false},
        {"blank page while verifying", -1, 5, true},
        {"first main byte", 0, 3, true},
        {"high byte of the last main word", 2047, 3, true},
        {"last spare byte", pageBytes - 1, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(g);
        QmpParamsSet(b.host, {{0, 1023, 1000}});
        ASSERT_FALSE(b.Create(kMlc));
        b.ImageMake();
        std::fill_n(b.ImagePage(5, 1), pageBytes, 0xFF);
        // 0xFE differs from a blank byte in a single bit.
        if (c.byte >= 0) b.ImagePage(5, 1)[c.byte] = 0xFE;
        ASSERT_FALSE(b.PowerUp({}).error);
        // The two blank cases differ in this value alone: with operation 3 the page gets no data,
        // with 5 it does, so verifying still has the blank page to compare with.
        b.host.CurOpSet(c.op);
        auto w = b.Window(0, 16);
        platform::DebugClear();
        bbm_bench::PageData d;
        ASSERT_FALSE(b.PageGet(5, 1, w, d));
        // A skipped page stays in gang mode with four null pointers; it does not change to the
        // per-socket mode used for blocks without a physical block.
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
        for (auto* p : d.ptrs) EXPECT_EQ(p, c.data ? b.ImagePage(5, 1) : nullptr);
        EXPECT_EQ(platform::DebugText().find("Page Skip on Blk = 5, Page = 1\n") != std::string::npos, !c.data);
    }
}

// ---------------------------------------------------------------------------------------------
// 0xDD: valid pages of partitions 5 on

std::vector<Part> FiveParts() { return {{0, 9, 5}, {10, 19, 5}, {20, 29, 5}, {30, 39, 5}, {40, 59, 3}}; }

TEST(QmpVariantsTest, HarmanV2ValidPagesOfTheLastDataBlock) {
    Geometry g = Geo();
    g.pagesPerBlk = 64;
    g.imgBlocks = 64;
    SchemeBench b(g);
    QmpParamsSet(b.host, FiveParts());
    // Partition 5 has its data in blocks 40 to 42. Taking off the 2 * 64 pages of the first two
    // leaves 130 - 128 = 2, and page 2 is the last one handed out; page 3 of block 42 gets
    // nothing. Blocks 40 and 41 are not cut, and neither is block 4, where the data of partition 1
    // ends.
    ValidPagesSet(b.host, 5, 130);
    ASSERT_FALSE(b.Create(kHarmanV2));
    for (unsigned n = 1; n <= 4; ++n)
        EXPECT_EQ(b.host.ParamsRead().count("QMP Partition " + std::to_string(n) + " validpagecnt"), 0u);
    b.ImageMake();
    ASSERT_FALSE(b.PowerUp({}).error);
    auto w = b.Window(0, 64);
    struct Row {
        uint32_t block, page;
        bool data;
    };
    const Row rows[] = {{42, 0, true},  {42, 2, true},  {42, 3, false}, {42, 63, false},
                        {41, 63, true}, {40, 10, true}, {4, 63, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.block) + "/" + std::to_string(r.page));
        bbm_bench::PageData d;
        ASSERT_FALSE(b.PageGet(r.block, r.page, w, d));
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
        for (auto* p : d.ptrs) EXPECT_EQ(p, r.data ? b.ImagePage(r.block, r.page) : nullptr);
        // Read hands out every page.
        uint8_t* dst = nullptr;
        ASSERT_FALSE(b.PageGetRead(r.block, r.page, w, dst));
        EXPECT_EQ(dst, b.ImagePage(r.block, r.page));
    }
}

TEST(QmpVariantsTest, HarmanV2ValidPageParameters) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        unsigned counts;   // valid-page parameters given, partitions 5..counts
        const char* missing;
    };
    std::vector<Part> four = FiveParts();
    four.pop_back();
    std::vector<Part> gap = FiveParts();
    // The inserted entry moves the later partitions up by one, so positions 5 and 6 are in use
    // behind the gap. Counting stops after partition 2, though, and no valid-page count is asked
    // for.
    gap.insert(gap.begin() + 2, Part{0xFFFFFFFFu, 0xFFFFFFFFu, 0});   // partition 3 not in use
    const Case cases[] = {
        {"partitions 1 to 4 need none", four, 0, nullptr},
        {"counting stops at the first partition not in use", gap, 0, nullptr},
        {"partition 5 needs one", FiveParts(), 0, "Missing parameter: QMP Partition 5 validpagecnt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(Geo());
        QmpParamsSet(b.host, c.parts);
        ValidPagesSet(b.host, c.counts, 10);
        auto e = b.Create(kHarmanV2);
        if (c.missing == nullptr) {
            EXPECT_FALSE(e);
            for (const auto& name : b.host.ParamsRead()) EXPECT_EQ(name.find("validpagecnt"), std::string::npos) << name;
            continue;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->file, "BBMgr_HarmanMPF_V2");
        EXPECT_EQ(e->text, c.missing);
    }
}

// A partition without data has no last data block: its count never cuts the block before it,
// the last data block of the partition below.
TEST(QmpVariantsTest, HarmanV2PartitionWithoutDataCutsNothing) {
    Geometry g = Geo();
    g.pagesPerBlk = 64;
    g.imgBlocks = 64;
    SchemeBench b(g);
    std::vector<Part> parts = FiveParts();
    parts.back() = {40, 42, 3};
    parts.push_back({43, 70, 0});
    QmpParamsSet(b.host, parts);
    // 192 - 2 * 64 = 64 lies past the last page, 63, so partition 5 cuts nothing from block 42.
    ValidPagesSet(b.host, 5, 192);                                  // partition 5: all of block 42
    // With a Length of 0 the last data block would come out as 43 - 1 = 42 and the pages before it
    // as -64. In 32 bits 0xFFFFFFC1 is -63, and -63 + 64 = 1 would cut block 42 behind page 1.
    // Pages 2 and 63 are the first and last such a cut would take.
    b.host.ParamSet("QMP Partition 6 validpagecnt", 0xFFFFFFC1u);   // would wrap to page 1 of 42
    ASSERT_FALSE(b.Create(kHarmanV2));
    b.ImageMake();
    ASSERT_FALSE(b.PowerUp({}).error);
    auto w = b.Window(0, 64);
    for (uint32_t page : {2u, 63u}) {
        bbm_bench::PageData d;
        ASSERT_FALSE(b.PageGet(42, page, w, d));
        EXPECT_EQ(d.ptrs[0], b.ImagePage(42, page)) << page;
    }
}

// ---------------------------------------------------------------------------------------------
// Jobs on the simulated programmer (the compiled-in device: 1024 blocks of 64 pages)

struct Rig {
    sim::Programmer prog;
    std::vector<uint8_t> image;
    uint32_t pageBytes, mainBytes, pages;

    // Sets the scheme, the image and the faults, but no partitions: the caller has to add those
    // parameters before Run. imageBlocks must cover the logical blocks a test later looks up
    // through Page.
    Rig(uint32_t id, uint32_t imageBlocks, const std::array<std::vector<uint32_t>, 4>& bad,
        const std::vector<uint32_t>& markBytes = {}) {
        const sim::NandGeometry& g = prog.Device(0).Geometry();
        pageBytes = g.PageBytes();
        mainBytes = g.MainBytes();
        pages = g.pages_per_block;
        image.resize(size_t(imageBlocks) * pages * pageBytes);
        // k * 13 alone repeats every 256 bytes; the slowly growing k / 509 shifts the pattern
        // along the image, which helps to tell one block from another when placement is checked.
        // Spare bytes stay 0xFF, so the image carries no marks.
        for (size_t k = 0; k < image.size(); ++k)
            image[k] = k % pageBytes >= mainBytes ? 0xFF : uint8_t(k * 13 + k / 509);
        prog.host().ParamSet("Bad block handling type", id);
        prog.host().ImageSet(image);
        for (unsigned s = 0; s < 4; ++s) {
            sim::NandFaults f;
            f.bad_blocks.insert(bad[s].begin(), bad[s].end());
            f.mark_bytes = markBytes;
            prog.FaultsSet(s, f);
        }
    }
    sim::JobResult Run() {
        // Erase comes first, so blocks the job does not write can be checked as erased afterwards.
        sim::JobPlan plan;
        plan.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify};
        return prog.JobRun(plan);
    }
    // The cast makes the multiplications run in size_t. With 64 pages per block, page 3 of block 1
    // is page 67 of the image. Writing through the pointer changes the rig's own image.
    uint8_t* Page(uint32_t logical, uint32_t pg) { return image.data() + (size_t(logical) * pages + pg) * pageBytes; }
    // Takes the physical block first and the logical block last. The device page is compared over
    // its full length, main and spare bytes alike, so the logical page must lie inside the image.
    bool PageHolds(unsigned s, uint32_t phys, uint32_t pg, uint32_t logical) {
        const auto page = prog.Device(s).PageGet(prog.Device(s).Row(phys, pg));
        return std::equal(page.begin(), page.end(), Page(logical, pg));
    }
    bool Holds(unsigned s, uint32_t phys, uint32_t logical) {
        for (uint32_t pg = 0; pg < pages; ++pg)
            if (!PageHolds(s, phys, pg, logical)) return false;
        return true;
    }
    bool Erased(unsigned s, uint32_t phys) {
        for (uint32_t pg = 0; pg < pages; ++pg)
            if (!prog.Device(s).PageErased(prog.Device(s).Row(phys, pg))) return false;
        return true;
    }
};

// The event log is gathered up front to serve as the failure message. An ASSERT in a helper
// returns from the helper alone, so after a job that did not complete the calling test still goes
// on with its own checks.
void JobPassed(const sim::JobResult& r) {
    std::string log;
    for (const auto& l : r.event_log) log += l + "|";
    ASSERT_TRUE(r.completed) << log;
    for (const auto& step : r.steps)
        EXPECT_TRUE(step.Passed()) << step.name << (step.error ? " " + step.error->text : std::string()) << "\n" << log;
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(r.socket_passed[s]) << s;
}

// Marvell's marks cover spare bytes 0 and 5; each partition starts on its own block on every
// socket and the blocks after partition 2's data (the last partition in use) are not written.
TEST(QmpVariantsJob, MarvellPlacesEachPartitionAtItsStart) {
    Rig rig(kMarvell, 16, {{{1}, {4, 5}, {9}, {}}}, {5});
    QmpParamsSet(rig.prog.host(), {{0, 7, 4}, {8, 15, 5}});
    const sim::JobResult r = rig.Run();
    JobPassed(r);
    EXPECT_EQ(r.bad_blocks[1], (std::vector<uint32_t>{4, 5}));
    struct Row {
        unsigned s;
        uint32_t phys, logical;
    };
    // Bad block 1 on socket 0 moves logical 1 to 2 and 3 to 4. Socket 1's bad blocks 4 and 5 lie
    // behind the data of partition 1, so logical 3 stays on 3. On socket 2 bad block 9 moves 9 to
    // 10 and 12 to 13. Partition 2 starts on block 8 regardless.
    const Row rows[] = {{0, 0, 0}, {0, 2, 1}, {0, 4, 3}, {0, 8, 8}, {1, 3, 3}, {1, 8, 8},
                        {2, 8, 8}, {2, 10, 9}, {2, 13, 12}, {3, 12, 12}};
    for (const Row& row : rows) EXPECT_TRUE(rig.Holds(row.s, row.phys, row.logical)) << row.s << ":" << row.phys;
    for (unsigned s = 0; s < 4; ++s) {
        // The data of partition 2 ends on block 12, on socket 2 on block 13, so the first
        // unwritten block is 13 or 14. Block 16 lies behind both partitions.
        EXPECT_TRUE(rig.Erased(s, s == 2 ? 14 : 13)) << s;
        EXPECT_TRUE(rig.Erased(s, 16)) << s;
    }
    EXPECT_TRUE(rig.Erased(0, 5));   // partition 1's data ends at 4 on socket 0
}

// 0xD9, 0x88 and 0xDD on the devices, five partitions and bad blocks inside three of them: each
// data block on the (t+1)-th good block from its partition's Start, checked page by page against
// a model of the rules; every other good block erased. 0xDD's partition 5 has 130 valid pages, so
// in its last data block (image block 18) pages 0 to 2 are written and the rest stay erased.
class QmpVariantJob : public ::testing::TestWithParam<uint32_t> {};

TEST_P(QmpVariantJob, PartitionsOnEverySocketMatchTheModel) {
    const uint32_t id = GetParam();
    const std::vector<Part> parts = {{0, 3, 2}, {4, 7, 3}, {8, 11, 2}, {12, 15, 2}, {16, 23, 3}};
    const std::array<std::vector<uint32_t>, 4> bad = {{{}, {5}, {16, 19}, {9}}};
    // Infinion's table has marks at spare bytes 52 and 53 besides byte 0, so its devices are set
    // up with those two; the other schemes run without extra mark bytes.
    Rig rig(id, 24, bad, id == kInfinion ? std::vector<uint32_t>{52, 53} : std::vector<uint32_t>{});
    PartsSet(rig.prog.host(), id, parts);
    if (id == kHarmanV2) ValidPagesSet(rig.prog.host(), 5, 130);
    const sim::JobResult r = rig.Run();
    JobPassed(r);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.bad_blocks[s], bad[s]);
        // The expected placement is worked out here without the scheme's tables. On socket 2,
        // where 16 and 19 are bad, image blocks 16, 17 and 18 belong on 17, 18 and 20; on socket 1
        // bad block 5 moves 5 and 6 to 6 and 7.
        std::vector<std::pair<uint32_t, uint32_t>> map;   // physical block, image block
        for (const Part& p : parts)
            for (uint32_t l = p.start; l < p.start + p.length; ++l)
                map.push_back({schemes_test::NthGood(p.start, l - p.start, bad[s]), l});
        // 32 blocks reach eight past the last partition's End of 23, so a write behind the image
        // is noticed too. Bad blocks are passed over, as nothing is asked of their contents.
        for (uint32_t b = 0; b < 32; ++b) {
            if (std::count(bad[s].begin(), bad[s].end(), b)) continue;
            const auto it = std::find_if(map.begin(), map.end(), [&](const auto& m) { return m.first == b; });
            for (uint32_t pg = 0; pg < rig.pages; ++pg) {
                // The check against map.end() must come before it->second is read. The cut goes by
                // image block, so on socket 2 it applies to physical block 20. Page 2 is the last
                // one written, 130 - 2 * 64 = 2.
                const bool cut = id == kHarmanV2 && it != map.end() && it->second == 18 && pg > 2;
                if (it == map.end() || cut)
                    EXPECT_TRUE(rig.prog.Device(s).PageErased(rig.prog.Device(s).Row(b, pg))) << "block " << b << " page " << pg;
                else
                    EXPECT_TRUE(rig.PageHolds(s, b, pg, it->second)) << "block " << b << " page " << pg << " image block " << it->second;
            }
        }
    }
}

// The test names carry the scheme in decimal: x217, x136 and x221 stand for 0xD9, 0x88 and 0xDD.
INSTANTIATE_TEST_SUITE_P(Variants, QmpVariantJob, ::testing::Values(kOmap, kInfinion, kHarmanV2),
                         [](const auto& info) { return "x" + std::to_string(info.param); });

// 0x99: blank image pages stay erased on the devices and still verify.
TEST(QmpVariantsJob, MlcLeavesBlankPagesErased) {
    Rig rig(kMlc, 8, {{{2}, {}, {}, {}}});
    QmpParamsSet(rig.prog.host(), {{0, 7, 6}});
    std::fill_n(rig.Page(1, 3), rig.pageBytes, 0xFF);
    std::fill_n(rig.Page(3, 0), rig.pageBytes, 0xFF);
    // The blank pages were made after the constructor had given the image to the host, so it is
    // given over again before the job.
    rig.prog.host().ImageSet(rig.image);
    const sim::JobResult r = rig.Run();
    JobPassed(r);
    auto& dev0 = rig.prog.Device(0);
    EXPECT_TRUE(dev0.PageErased(dev0.Row(1, 3)));
    // Bad block 2 moves logical 3 to physical 4 on socket 0, so its blank page 0 is looked for
    // there. Page 1 of the same block must hold data, which shows that the page is left out and
    // not the block. Socket 1 has no bad block and keeps 3 on 3.
    EXPECT_TRUE(dev0.PageErased(dev0.Row(4, 0)));   // logical 3 on socket 0
    EXPECT_TRUE(rig.PageHolds(0, 4, 1, 3));
    auto& dev1 = rig.prog.Device(1);
    EXPECT_TRUE(dev1.PageErased(dev1.Row(3, 0)));
    EXPECT_TRUE(rig.Holds(1, 5, 5));
}

// ---------------------------------------------------------------------------------------------
// 0xDB: bad blocks found by a run of main-area bytes

constexpr uint32_t kSpBBM = 0xDB;

struct Query {
    int page = -1;
    std::vector<uint16_t> data, mask;
};

Query QueryPage(SchemeBench& b, int i, uint32_t words) {
    Query q;
    // The start value is neither 0xFFFF nor one of the expected masks, so a word the query leaves
    // unwritten shows up in Opened or in the count of data words. The call takes no buffer length,
    // so words has to be the whole main area.
    q.data.assign(words, 0x1234);
    q.mask.assign(words, 0x1234);
    EXPECT_EQ(b.mgr->BB_MarkQueryPage(i, 3, q.page, q.data.data(), q.mask.data()), 1);
    return q;
}

// The mask entries that compare anything, as {word, mask}.
std::vector<std::pair<uint32_t, uint16_t>> Opened(const Query& q) {
    std::vector<std::pair<uint32_t, uint16_t>> out;
    // A mask bit of 1 is not compared: 0xFFFF passes over the word, 0xFF00 compares its low byte
    // and 0x0000 all of it.
    for (uint32_t w = 0; w < q.mask.size(); ++w)
        if (q.mask[w] != 0xFFFF) out.push_back({w, q.mask[w]});
    return out;
}

TEST(QmpSpBBMTest, DefaultsLinesAndStyle) {
    SchemeBench b(Geo());   // 8-bit, 2048 + 64
    b.params.ulPagesPerBlk = 64;
    QmpParamsSet(b.host, {{0, 1023, 1000}});
    platform::DebugClear();
    b.LogMark();
    ASSERT_FALSE(b.Create(kSpBBM));
    EXPECT_EQ(platform::DebugText().find("BBMgr_QMP_spBBM construct\n"), 0u);
    EXPECT_NE(platform::DebugText().find("BBMgr_QMP_spBBM Initialize()\n"), std::string::npos);
    const std::vector<std::string> lines{
        "If use the BBM specified BBM detection, then:\n",
        "BB location in Main Area: #0(byte or word, depends on device, 0 based),",
        " takes #1 bytes\n",
        "In page #0 to #1, (0 based) of each block\n",
        "----------------------------------------------\n",
    };
    auto log = b.LogSince();
    // The scheme's name line may come first in the log; it is dropped so that the five lines can
    // be compared as a whole.
    if (!log.empty() && log[0].rfind("Bad blocking scheme", 0) == 0) log.erase(log.begin());
    EXPECT_EQ(log, lines);
    EXPECT_TRUE(b.host.EvtLogOverlong().empty());
    EXPECT_EQ(b.mgr->BB_QueryStyle(), BBMARK_PAGECHECK);
    EXPECT_EQ(b.mgr->BB_MarkGetNumPages(7), 2);
    // The spare-area table of the QMP scheme stays for the image check.
    EXPECT_EQ(b.mgr->HasSpecialBBmark(), 1);
    EXPECT_EQ(Table(b.mgr), TableOf(64, {{0, 3}}));
    for (int i = 0; i < 2; ++i) {
        const Query q = QueryPage(b, i, 2048);
        EXPECT_EQ(q.page, i);
        EXPECT_EQ(std::count(q.data.begin(), q.data.end(), 0xFFFF), 2048);
        EXPECT_EQ(Opened(q), (std::vector<std::pair<uint32_t, uint16_t>>{{0, 0xFF00}}));
    }
}

TEST(QmpSpBBMTest, LocationParametersAndTheirBounds) {
    struct Case {
        const char* what;
        uint8_t width;
        // The offset counts in bytes on 8-bit and in words on 16-bit devices, while the length is
        // in bytes on both. Three bytes at word 10 therefore take word 10 whole and the low byte
        // of word 11.
        std::vector<std::pair<const char*, uint32_t>> params;
        int firstPage, pages;
        std::vector<std::pair<uint32_t, uint16_t>> opened;
        const char* logLine;   // the "In page" line
    };
    using Open = std::vector<std::pair<uint32_t, uint16_t>>;
    // A value out of bounds gives way to its default and leaves the others as set. Pages 60 to 63
    // fit in a block of 64, but 60 + 5 = 65 does not, so the count falls back to 2 and the first
    // page stays 60. In the main area 2045 + 3 = 2048 just fits, while 2045 + 4 falls back to one
    // byte. On 16-bit, 1022 * 2 + 5 = 2049 is one byte too many and one whole word remains.
    const Case cases[] = {
        {"pages beyond the block ignored", 8, {{"BBM location Pages", 65}}, 0, 2, Open{{0, 0xFF00}},
         "In page #0 to #1, (0 based) of each block\n"},
        {"pages up to the block's end", 8, {{"BBM location Page within Block", 60}, {"BBM location Pages", 4}}, 60, 4,
         Open{{0, 0xFF00}}, "In page #60 to #63, (0 based) of each block\n"},
        {"pages past the block's end from the first page", 8,
         {{"BBM location Page within Block", 60}, {"BBM location Pages", 5}}, 60, 2, Open{{0, 0xFF00}},
         "In page #60 to #61, (0 based) of each block\n"},
        {"first page outside the block ignored", 8, {{"BBM location Page within Block", 64}}, 0, 2,
         Open{{0, 0xFF00}}, "In page #0 to #1, (0 based) of each block\n"},
        {"offset at the main area's end ignored", 8, {{"BBM location in Main Area", 2048}}, 0, 2,
         Open{{0, 0xFF00}}, nullptr},
        {"run to the main area's end", 8, {{"BBM location in Main Area", 2045}, {"BBM bytes in Main Area", 3}}, 0, 2,
         Open{{2045, 0xFF00}, {2046, 0xFF00}, {2047, 0xFF00}}, nullptr},
        {"run past the main area ignored", 8, {{"BBM location in Main Area", 2045}, {"BBM bytes in Main Area", 4}}, 0,
         2, Open{{2045, 0xFF00}}, nullptr},
        {"no bytes: no run", 8, {{"BBM bytes in Main Area", 0}}, 0, 2, Open{}, nullptr},
        {"x16 default: one whole word", 16, {}, 0, 2, Open{{0, 0x0000}}, nullptr},
        {"x16 three bytes at word 10", 16, {{"BBM location in Main Area", 10}, {"BBM bytes in Main Area", 3}}, 0, 2,
         Open{{10, 0x0000}, {11, 0xFF00}}, nullptr},
        {"x16 run past the main area ignored", 16,
         {{"BBM location in Main Area", 1022}, {"BBM bytes in Main Area", 5}}, 0, 2, Open{{1022, 0x0000}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = c.width == 8 ? Geo() : Geo(1024, 32, 16);
        g.pagesPerBlk = 64;
        SchemeBench b(g);
        QmpParamsSet(b.host, {{0, 1023, 1000}});
        for (auto [name, value] : c.params) b.host.ParamSet(name, value);
        b.LogMark();
        ASSERT_FALSE(b.Create(kSpBBM));
        EXPECT_EQ(b.mgr->BB_MarkGetNumPages(0), c.pages);
        // Index 1 asks for the second examined page, not for page 1 of the block, hence firstPage
        // + 1 below.
        const Query q = QueryPage(b, 1, g.pageWords);
        EXPECT_EQ(q.page, c.firstPage + 1);
        EXPECT_EQ(Opened(q), c.opened);
        const auto log = b.LogSince();
        if (c.logLine != nullptr) {
            EXPECT_NE(std::find(log.begin(), log.end(), c.logLine), log.end());
        }
    }
}

// The run's sockets are collected over the examined pages into the block's mask; bits outside
// the run and above the four sockets do not count; a new scan starts from nothing.
TEST(QmpSpBBMTest, AnalysisCollectsTheSocketsOfTheRun) {
    Geometry g = Geo(1024, 32, 16);
    SchemeBench b(g);
    QmpParamsSet(b.host, {{0, 1023, 1000}});
    b.host.ParamSet("BBM location in Main Area", 10);
    b.host.ParamSet("BBM bytes in Main Area", 3);
    ASSERT_FALSE(b.Create(kSpBBM));
    EXPECT_EQ(b.mgr->BB_InitialHandleBBMark(), 1);
    std::vector<uint16_t> result(1024, 0);
    result[9] = result[12] = 0x8;   // outside the run
    // Each result word carries one bit per socket. Word 10 gives 0x1 and word 11 gives 0x34 & 0xF
    // = 0x4, together 0x5. The 0x8 in words 9 and 12 lies one word outside the run on either side.
    result[10] = 0x1;
    result[11] = 0x34;              // socket 2, and bits that are no socket
    EXPECT_EQ(b.mgr->BB_MarkAnalyzePageResult(0, 7, result.data()), 0x5);
    std::fill(result.begin(), result.end(), 0);
    result[11] = 0x2;
    // The return value is this page's own result and does not repeat the 0x5 of the page before;
    // the two are joined in the block's record.
    EXPECT_EQ(b.mgr->BB_MarkAnalyzePageResult(1, 7, result.data()), 0x2);
    EXPECT_EQ(b.mgr->BB_MarkAnalyzePageResult(1, 8, result.data()), 0x2);
    // A block number from outside the device is not recorded anywhere.
    EXPECT_EQ(b.mgr->BB_MarkAnalyzePageResult(1, 1024, result.data()), 0x2);
    EXPECT_EQ(b.mgr->BB_MarkAnalyzePageResult(1, -1, result.data()), 0x2);
    // The prefill shows that BB_GetBadBlockInfo writes the whole array: 0x5 | 0x2 = 0x7 for block
    // 7, 0x2 for block 8 and 0 for the other 1022. The calls with blocks 1024 and -1 thus left no
    // trace.
    std::vector<uint8_t> info(1024, 0xEE);
    EXPECT_EQ(b.mgr->BB_GetBadBlockInfo(info.data()), 1);
    EXPECT_EQ(info[7], 0x7);
    EXPECT_EQ(info[8], 0x2);
    EXPECT_EQ(std::count(info.begin(), info.end(), 0), 1022);
    b.mgr->BB_InitialHandleBBMark();
    b.mgr->BB_GetBadBlockInfo(info.data());
    EXPECT_EQ(std::count(info.begin(), info.end(), 0), 1024);
}

TEST(QmpSpBBMTest, NoBytesFindsNothing) {
    SchemeBench b(Geo());
    QmpParamsSet(b.host, {{0, 1023, 1000}});
    b.host.ParamSet("BBM bytes in Main Area", 0);
    ASSERT_FALSE(b.Create(kSpBBM));
    // Every word reports all four sockets, yet a run of no bytes looks at none of them.
    std::vector<uint16_t> result(2048, 0xF);
    EXPECT_EQ(b.mgr->BB_MarkAnalyzePageResult(0, 3, result.data()), 0);
}

TEST(QmpSpBBMTest, PlacementAndErrorsAreTheQmpScheme) {
    SchemeBench b(Geo());
    QmpParamsSet(b.host, {{10, 29, 17}, {30, 1023, 900}});
    ASSERT_FALSE(b.Create(kSpBBM));
    b.LogMark();
    ASSERT_FALSE(b.PowerUp({{{20, 21, 22, 23}, {}, {}, {}}}).error);
    const auto log = b.LogSince();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Not enough blocks in partition 0 on SKT 4 \n"), 1);
    EXPECT_EQ(b.Translate(20), (Phys{24, 20, 20, 20}));
    EXPECT_EQ(b.Translate(30), (Phys{30, 30, 30, 30}));

    platform::DebugClear();
    b.Destroy();
    // 0xDB is built on the class of scheme 0x1A, so BBMgr_QualcommMPF stands in its chain, unlike
    // in those of the other variants. Its errors still carry its own class name, as checked below.
    EXPECT_EQ(platform::DebugText().rfind("BBMgr_QMP_spBBM Destruct()\nBBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\n", 0),
              0u);
    EXPECT_TRUE(b.host.LeakCheck().empty());

    SchemeBench c(Geo());
    QmpParamsSet(c.host, {{0, 1024, 10}});
    auto e = c.Create(kSpBBM);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->file, "BBMgr_QMP_spBBM");
    EXPECT_EQ(e->text, "Partition End Address exceeds device size.");
}

// A device that marks its bad blocks in main bytes 100 and 101 of page 5: with detection on,
// exactly those blocks are bad; a bit that reads 0 in byte 101 marks a block, one in byte 102
// does not; the image goes where the QMP placement puts it.
TEST(QmpSpBBMJob, MainAreaMarksDecideTheBadBlocks) {
    sim::NandGeometry geo = sim::NandGeometryCompiled();
    // The device puts its marks in page 5, bytes 100 and 101, and the BBM parameters below name
    // the same place. The two have to change together, or detection looks where there is no mark.
    geo.mark.pages = {5};
    geo.mark.main_offset = 100;
    geo.mark.main_length = 2;
    sim::Programmer prog(geo);
    const uint32_t pageBytes = geo.PageBytes(), pages = geo.pages_per_block;
    std::vector<uint8_t> image(size_t(12) * pages * pageBytes);
    // The pattern runs through the spare bytes as well, unlike Rig's, so the image holds bytes
    // other than 0xFF where the spare-area mark table looks. The job is run with "Check BB Marker
    // In DataFile" at 0.
    for (size_t k = 0; k < image.size(); ++k) image[k] = uint8_t(k * 13 + k / 509);
    sim::Host& h = prog.host();
    h.ParamSet("Bad block handling type", kSpBBM);
    h.ParamSet("bad block detection", 1);
    h.ParamSet("Check BB Marker In DataFile", 0);
    h.ParamSet("BBM location Page within Block", 5);
    h.ParamSet("BBM location Pages", 1);
    h.ParamSet("BBM location in Main Area", 100);
    h.ParamSet("BBM bytes in Main Area", 2);
    QmpParamsSet(h, {{0, 5, 3}, {6, 11, 4}});
    h.ImageSet(image);
    const std::array<std::set<uint32_t>, 4> factory{{{1}, {}, {7}, {}}};
    for (unsigned s = 0; s < 4; ++s) {
        sim::NandFaults f;
        f.bad_blocks = factory[s];
        if (s == 1) {
            // The key is block and page. Byte 101 is the last of the run, so this flip makes block
            // 2 bad although socket 1 has no factory bad block. Byte 102 is the first behind the
            // run. Partition 2 has data on blocks 6 to 9 there, so the flip in block 10 does not
            // disturb the verify.
            f.read_flips[{2, 5}].push_back({101, 0, true});
            f.read_flips[{10, 5}].push_back({102, 0, true});   // a block the image leaves out
        }
        prog.FaultsSet(s, f);
    }
    sim::JobPlan plan;
    plan.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify};
    const sim::JobResult r = prog.JobRun(plan);
    JobPassed(r);
    const std::array<std::vector<uint32_t>, 4> bad{{{1}, {2}, {7}, {}}};
    EXPECT_EQ(r.bad_blocks, bad);
    auto holds = [&](unsigned s, uint32_t phys, uint32_t logical) {
        for (uint32_t pg = 0; pg < pages; ++pg) {
            const auto page = prog.Device(s).PageGet(prog.Device(s).Row(phys, pg));
            if (!std::equal(page.begin(), page.end(), image.begin() + (size_t(logical) * pages + pg) * pageBytes))
                return false;
        }
        return true;
    };
    struct Row {
        unsigned s;
        uint32_t phys, logical;
    };
    // Socket 0 loses block 1, so logical 1 and 2 sit on 2 and 3. Socket 1 loses block 2, which
    // moves logical 2 to 3 but leaves partition 2 in place, 8 on 8. Socket 2 loses block 7, so 7
    // goes to 8 and 9 to 10.
    const Row rows[] = {{0, 0, 0}, {0, 2, 1}, {0, 3, 2}, {1, 3, 2}, {1, 8, 8},
                        {2, 6, 6}, {2, 8, 7}, {2, 10, 9}, {3, 9, 9}};
    for (const Row& row : rows) EXPECT_TRUE(holds(row.s, row.phys, row.logical)) << row.s << ":" << row.phys;
}

} // namespace
