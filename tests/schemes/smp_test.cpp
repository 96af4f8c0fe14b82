// SMP partition skip (0x42): partitions given in pages, the program selection it makes once (tail
// exclusion and gap walk, with their order), the per-socket partition fill with its "Not enough
// blocks" report, the refused parameter sets, the mark table, the host memory it takes and gives
// back, and whole jobs on the simulated programmer for the bytes on the devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/bb_marktable.h"
#include "bbm/schemes/BBMgr_SkipMPF.h"
#include "schemes_fixture.h"
#include "sim/programmer.h"

namespace {

using schemes_test::NthGood;

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;
using schemes_test::FlagEvent;
using schemes_test::RecordingHost;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// One partition's parameters, in pages.
struct Pages {
    uint32_t start, end, length;
};

void SmpParamsSet(sim::Host& h, const std::vector<Pages>& parts) {
    h.ParamSet("SMP Partition Number", uint32_t(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "SMP Partition " + std::to_string(i + 1);
        h.ParamSet(n + " Start", parts[i].start);
        h.ParamSet(n + " End", parts[i].end);
        h.ParamSet(n + " Length", parts[i].length);
    }
}

// Partitions given in blocks [first, last] with `data` blocks, as the first page of each block.
std::vector<Pages> InBlocks(const std::vector<Pages>& blocks, uint32_t ppb) {
    std::vector<Pages> out;
    for (const Pages& b : blocks) out.push_back({b.start * ppb, b.end * ppb, b.length * ppb});
    return out;
}

Geometry Geo(uint32_t devBlocks = 1024, uint32_t ppb = 64) {
    Geometry g;
    g.devBlocks = g.imgBlocks = devBlocks;
    g.pagesPerBlk = ppb;
    return g;
}

BBMgr_SkipMPF* Smp(SchemeBench& b) { return dynamic_cast<BBMgr_SkipMPF*>(b.mgr); }

std::vector<FlagEvent> Off(std::initializer_list<uint32_t> blocks) {
    std::vector<FlagEvent> out;
    for (uint32_t x : blocks) out.push_back({1, x, 0, false});
    return out;
}
std::vector<FlagEvent> OffRange(uint32_t lo, uint32_t hi) {   // lo..hi ascending
    std::vector<FlagEvent> out;
    for (uint32_t x = lo; x <= hi; ++x) out.push_back({1, x, 0, false});
    return out;
}
std::vector<FlagEvent> Cat(std::initializer_list<std::vector<FlagEvent>> parts) {
    std::vector<FlagEvent> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    out.push_back({0, 0, 0, true});   // one notification at the end
    return out;
}

// ---- the program selection ----

TEST(SmpTest, SelectionCallsAndTheirOrder) {
    struct Case {
        const char* what;
        uint32_t devBlocks, ppb;
        std::vector<Pages> parts;   // pages
        std::vector<FlagEvent> want;
    };
    const Case cases[] = {
        {"pages rounded: start 100, end 639, length 65 on 64-page blocks", 1024, 64, {{100, 639, 65}},
         Cat({Off({9, 8, 7, 6, 5, 4, 3}), Off({0}), OffRange(10, 1023)})},
        {"two partitions on a 32-block device", 32, 4, InBlocks({{0, 9, 8}, {20, 29, 10}}, 4),
         Cat({Off({9, 8}), OffRange(10, 19), Off({30, 31})})},
        {"data fill the partition: no tail call", 16, 4, InBlocks({{2, 5, 4}}, 4),
         Cat({Off({0, 1}), OffRange(6, 15)})},
        {"no partition: every block out", 8, 4, {}, Cat({OffRange(0, 7)})},
        {"partitions back to back up to the device end", 8, 4, InBlocks({{0, 3, 3}, {4, 7, 1}}, 4),
         Cat({Off({7, 6, 5, 3})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost rec;
        SchemeBench b(Geo(c.devBlocks, c.ppb));
        schemes_test::BenchHostUse(b, rec);
        rec.ParamSet("Bad block handling type", 0x42);
        SmpParamsSet(rec, c.parts);
        auto e = b.Create(0x42);
        ASSERT_FALSE(e) << e->what();
        EXPECT_EQ(rec.events, c.want);
        EXPECT_EQ(rec.BlockFlagsNotified(), 1u);
    }
}

TEST(SmpTest, PagesConvertToBlocks) {
    SchemeBench b(Geo());
    SmpParamsSet(b.host, {{100, 639, 65}, {640, 703, 64}, {704, 1023, 1}});
    ASSERT_FALSE(b.Create(0x42));
    auto* m = Smp(b);
    EXPECT_EQ(m->m_part_num, 3u);
    const uint32_t start[] = {1, 10, 11}, end[] = {9, 10, 15}, length[] = {2, 1, 1}, tail[] = {7, 0, 4};
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m->m_part_start[i], start[i]);
        EXPECT_EQ(m->m_part_end[i], end[i]);
        EXPECT_EQ(m->m_part_length[i], length[i]);
        EXPECT_EQ(m->m_part_size[i], end[i] - start[i] + 1);
        EXPECT_EQ(m->m_part_tail[i], tail[i]);
    }
    EXPECT_STREQ(m->m_part_num_name, "SMP Partition Number");
    EXPECT_STREQ(m->m_part_start_name[27], "SMP Partition 28 Start");
    EXPECT_STREQ(m->m_part_end_name[0], "SMP Partition 1 End");
    EXPECT_STREQ(m->m_part_length_name[9], "SMP Partition 10 Length");
    // Only partitions 1..n are asked for.
    EXPECT_EQ(b.host.ParamsRead().count("SMP Partition 4 Start"), 0u);
    const auto sel = schemes_test::Selection(b.host, 1024);
    for (uint32_t x = 0; x < 1024; ++x) EXPECT_EQ(sel[x], (x >= 1 && x <= 2) || x == 10 || x == 11 ? 1 : 0) << x;
}

TEST(SmpTest, NoPartitionMapsNothing) {
    SchemeBench b(Geo(64, 4));
    SmpParamsSet(b.host, {});
    ASSERT_FALSE(b.Create(0x42));
    const auto r = b.PowerUp({{{3}, {}, {}, {}}});
    ASSERT_FALSE(r.error) << r.error->what();
    for (unsigned s = 0; s < 4; ++s)
        for (uint32_t x = 0; x < 64; ++x) EXPECT_EQ(Smp(b)->MapEntry(s, x), kNone);
    for (const auto& name : b.host.ParamsRead()) EXPECT_EQ(name.find("SMP Partition 1"), std::string::npos) << name;
}

// ---- refused parameter sets: nothing selected, the error names the module ----

TEST(SmpTest, RefusedParameterSets) {
    struct Case {
        const char* what;
        std::vector<Pages> parts;   // blocks of 4 pages, 32-block device
        uint32_t number;            // "SMP Partition Number" (0: the count of parts)
        const char* erased;         // a parameter taken away, or null
        std::string text;
    };
    const Case cases[] = {
        {"end on the first page of block m_dev_blocks", {{0, 128, 4}}, 0, nullptr,
         "Partition End Address exceeds device size."},
        {"second partition's end past the device", {{0, 36, 4}, {40, 1000, 4}}, 0, nullptr,
         "Partition End Address exceeds device size."},
        {"missing length", {{0, 36, 4}, {40, 60, 4}}, 0, "SMP Partition 2 Length",
         "Missing parameter: SMP Partition 2 Length"},
        {"missing number", {}, 0, "SMP Partition Number", "Missing parameter: SMP Partition Number"},
        {"more partitions than 28", {}, 29, nullptr, "SMP Partition Number 29 exceeds 28."},
        {"start above end", {{40, 36, 0}}, 0, nullptr, "SMP Partition 1 Start lies above its End."},
        {"more data than blocks", {{0, 12, 17}}, 0, nullptr, "SMP Partition 1 Length exceeds the partition."},
        {"overlapping the one before", {{0, 36, 4}, {36, 60, 4}}, 0, nullptr,
         "SMP Partition 2 Start does not lie above partition 1's End."},
        {"below the one before", {{40, 60, 4}, {0, 36, 4}}, 0, nullptr,
         "SMP Partition 2 Start does not lie above partition 1's End."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost rec;
        SchemeBench b(Geo(32, 4));
        schemes_test::BenchHostUse(b, rec);
        rec.ParamSet("Bad block handling type", 0x42);
        SmpParamsSet(rec, c.parts);
        if (c.number != 0) rec.ParamSet("SMP Partition Number", c.number);
        if (c.erased != nullptr) rec.ParamErase(c.erased);
        auto e = b.Create(0x42);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->file, "BBMgr_SkipMPF");
        EXPECT_EQ(e->text, c.text);
        EXPECT_TRUE(rec.events.empty()) << "the selection changed before the parameters were checked";
        b.Destroy();
        EXPECT_EQ(rec.MemInUse(), 0u);
    }
}

// The end check stops before the next partition is read.
TEST(SmpTest, EndCheckStopsBeforeTheNextPartition) {
    SchemeBench b(Geo(32, 4));
    SmpParamsSet(b.host, {{0, 128, 4}, {0, 4, 4}});
    ASSERT_TRUE(b.Create(0x42));
    EXPECT_EQ(b.host.ParamsRead().count("SMP Partition 1 Length"), 1u);
    EXPECT_EQ(b.host.ParamsRead().count("SMP Partition 2 Start"), 0u);
}

// ---- the partition fill ----

struct MapRow {
    uint32_t logical, phys;
};

TEST(SmpTest, FillPushesDataUpInsideThePartition) {
    struct Case {
        const char* what;
        std::vector<uint32_t> bad;   // socket 1
        std::vector<MapRow> rows;
        bool report;
    };
    const Case cases[] = {
        {"two bad blocks equal the tail", {2, 3}, {{0, 0}, {1, 1}, {2, 4}, {7, 9}, {8, 10}, {9, 11}}, false},
        {"a third one", {2, 3, 6}, {{1, 1}, {2, 4}, {4, 7}, {5, 8}, {6, 9}, {7, 10}, {9, 12}}, true},
        {"bad in the tail only", {9}, {{7, 7}, {8, 8}, {9, 10}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(Geo(32, 4));
        SmpParamsSet(b.host, InBlocks({{0, 9, 8}, {20, 29, 10}}, 4));
        ASSERT_FALSE(b.Create(0x42));
        b.LogMark();
        const auto r = b.PowerUp({{{}, c.bad, {}, {}}});
        ASSERT_FALSE(r.error) << r.error->what();
        EXPECT_EQ(r.readNotify, 0);   // the socket's fate is the host's answer
        for (const MapRow& row : c.rows) {
            EXPECT_EQ(b.Translate(row.logical), (Phys{row.logical, row.phys, row.logical, row.logical}))
                << "logical " << row.logical;
        }
        // The second partition starts at its own block on every socket.
        EXPECT_EQ(b.Translate(20), (Phys{20, 20, 20, 20}));
        EXPECT_EQ(Smp(b)->m_part_bad_count[1][0], c.bad.size());
        EXPECT_EQ(Smp(b)->m_part_bad_count[1][1], 0u);
        const auto log = b.LogSince();
        const bool posted = std::count(log.begin(), log.end(), "Not enough blocks in partition 0 on DUT3 \n") == 1;
        EXPECT_EQ(posted, c.report);
        ASSERT_EQ(b.host.Failures().size(), c.report ? 1u : 0u);
        if (c.report) {
            const auto& f = b.host.Failures()[0];
            EXPECT_EQ(f.mask, 0x02u);
            EXPECT_EQ(f.address, 0u);
            EXPECT_EQ(f.expected, 1u);
            EXPECT_EQ(f.op, AlgorithmTypes::READ);
        }
    }
}

// Blocks outside every partition have no block; a block pushed past the device has none on that
// socket only: handed out under its own number, no page data, not read.
TEST(SmpTest, BlocksWithNoPhysicalBlock) {
    SchemeBench b(Geo(32, 4));
    SmpParamsSet(b.host, InBlocks({{4, 9, 4}, {20, 31, 11}}, 4));
    ASSERT_FALSE(b.Create(0x42));
    b.ImageMake();
    b.LogMark();
    ASSERT_FALSE(b.PowerUp({{{}, {}, {25, 26}, {}}}).error);
    auto* m = Smp(b);
    EXPECT_EQ(m->MapEntry(2, 30), 32u);   // past the device, stored as filled
    EXPECT_EQ(m->MapEntry(2, 31), 33u);
    auto w = b.Window(0, 32);
    for (uint32_t logical : {0u, 3u, 10u, 19u}) {
        SCOPED_TRACE(logical);
        EXPECT_EQ(b.Translate(logical), (Phys{logical, logical, logical, logical}));
        bbm_bench::PageData d;
        ASSERT_FALSE(b.PageGet(logical, 0, w, d));
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
        for (auto* p : d.ptrs) EXPECT_EQ(p, nullptr);
        uint8_t* dst = b.image.data();
        ASSERT_FALSE(b.PageGetRead(logical, 1, w, dst));
        EXPECT_EQ(dst, nullptr);
    }
    EXPECT_EQ(b.Translate(30), (Phys{30, 30, 30, 30}));
    EXPECT_EQ(b.Translate(29), (Phys{29, 29, 31, 29}));
    bbm_bench::PageData d;
    ASSERT_FALSE(b.PageGet(30, 2, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
    EXPECT_EQ(d.ptrs[0], b.ImagePage(30, 2));
    EXPECT_EQ(d.ptrs[2], nullptr);
    EXPECT_EQ(d.ptrs[3], b.ImagePage(30, 2));
    ASSERT_FALSE(b.PageGet(5, 1, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
    EXPECT_EQ(d.ptrs[0], b.ImagePage(5, 1));
    const auto log = b.LogSince();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Not enough blocks in partition 1 on DUT2 \n"), 1);
}

TEST(SmpTest, TranslationOutsideTheTables) {
    SchemeBench b(Geo(32, 4));
    SmpParamsSet(b.host, InBlocks({{0, 31, 20}}, 4));
    ASSERT_FALSE(b.Construct(0x42));
    Phys p{};
    auto e = b.TranslateRun(0, p);   // no tables before Initialize
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_EQ(e->file, "BBMgr_SkipMPF");
    b.Destroy();
    ASSERT_FALSE(b.Create(0x42));
    e = b.TranslateRun(32, p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_EQ(e->file, "BBMgr_SkipMPF");
    EXPECT_TRUE(e->text.empty());
    EXPECT_EQ(b.mgr->NumBlocksProgGet(), 32u);
    EXPECT_EQ(b.mgr->NumBlocksReadGet(), 32u);
}

TEST(SmpTest, TablesAreRebuiltAtEveryPowerUp) {
    SchemeBench b(Geo(32, 4));
    SmpParamsSet(b.host, InBlocks({{0, 31, 20}}, 4));
    ASSERT_FALSE(b.Create(0x42));
    b.PowerUp({{{3}, {}, {}, {}}});
    EXPECT_EQ(b.Translate(3)[0], 4u);
    b.PowerUp({{{}, {3}, {}, {}}});
    EXPECT_EQ(b.Translate(3), (Phys{3, 4, 3, 3}));
    EXPECT_EQ(Smp(b)->m_part_bad_count[0][0], 0u);
    // A failed base check the host stops at leaves the tables as they were.
    b.host.StopAtFailure(1);
    const auto r = b.PowerUp({{{0, 7}, {}, {}, {}}});
    EXPECT_NE(r.readNotify, 0);
    EXPECT_EQ(b.Translate(3), (Phys{3, 4, 3, 3}));
}

// ---- mark table, memory, destructor ----

TEST(SmpTest, StandardMarkTableOf64Entries) {
    struct Case {
        const char* what;
        uint8_t width;
        uint32_t pageWords, spareWords;
        uint32_t valid, offset;
        std::vector<std::pair<uint32_t, uint16_t>> codes;
    };
    const Case cases[] = {
        {"8-bit, 2048-byte pages", 8, 2048, 64, 0, 0, {{0, 3}}},
        {"8-bit, 512-byte pages", 8, 512, 16, 0, 0, {{0, 3}, {5, 3}}},
        {"8-bit with the operator's offset", 8, 2048, 64, 1, 7, {{0, 3}, {7, 3}}},
        {"16-bit, 1024-word pages", 16, 1024, 32, 0, 0, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = Geo(64, 4);
        g.width = c.width;
        g.pageWords = c.pageWords;
        g.spareWords = c.spareWords;
        SchemeBench b(g);
        SmpParamsSet(b.host, InBlocks({{0, 63, 60}}, 4));
        if (c.valid != 0) {
            b.host.ParamSet(kBBMarkValidParam, c.valid);
            b.host.ParamSet(kBBMarkOffsetParam, c.offset);
        }
        auto e = b.Create(0x42);
        ASSERT_FALSE(e) << e->what();
        ASSERT_EQ(b.mgr->HasSpecialBBmark(), 1);
        const uint16_t* t = b.mgr->GetSpecialBBmark();
        ASSERT_NE(t, nullptr);
        for (uint32_t i = 0; i < 63; ++i) {
            auto it = std::find_if(c.codes.begin(), c.codes.end(), [&](const auto& p) { return p.first == i; });
            EXPECT_EQ(t[i], it == c.codes.end() ? 0 : it->second) << "entry " << i;
        }
        EXPECT_EQ(t[63], BBMARK_CODE_END);
    }
}

TEST(SmpTest, BusWidthNeither8Nor16) {
    Geometry g = Geo(64, 4);
    g.width = 32;
    g.pageWords = 512;
    g.spareWords = 16;
    SchemeBench b(g);
    SmpParamsSet(b.host, InBlocks({{0, 63, 60}}, 4));
    auto e = b.Create(0x42);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "BBMgr_SkipMPF");
    EXPECT_EQ(e->text, "device data width specified niether 16 nor 8!?");
    b.Destroy();
    EXPECT_EQ(b.host.MemInUse(), 0u);
}

// Host memory running out at each allocation in turn: a translation table refused is error
// 0x229, the mark table refused leaves the scheme without one; nothing is ever left behind.
TEST(SmpTest, HostMemoryRunsOut) {
    for (unsigned from = 1; from <= 6; ++from) {
        SCOPED_TRACE(from);
        SchemeBench b(Geo(64, 4));
        SmpParamsSet(b.host, InBlocks({{0, 63, 60}}, 4));
        b.host.FailAllocFrom(from);
        auto e = b.Create(0x42);
        if (b.host.MemAllocFailures() == 0) {
            ASSERT_FALSE(e) << e->what();
        } else if (e) {
            EXPECT_EQ(e->code, 0x229u);
            EXPECT_EQ(e->file, "BBMgr_SkipMPF");
            EXPECT_EQ(e->text.rfind("No enough memory", 0), 0u) << e->text;
        } else {
            EXPECT_EQ(b.mgr->HasSpecialBBmark(), 0);
            EXPECT_EQ(b.mgr->GetSpecialBBmark(), nullptr);
            ASSERT_FALSE(b.PowerUp({{{2}, {}, {}, {}}}).error);
            EXPECT_EQ(b.Translate(2)[0], 3u);
        }
        b.Destroy();
        EXPECT_EQ(b.host.MemInUse(), 0u);
        EXPECT_EQ(b.PoolHeld(), 0u);
    }
}

TEST(SmpTest, DestructorLineAndSecondInitialize) {
    SchemeBench b(Geo(64, 4));
    SmpParamsSet(b.host, InBlocks({{0, 63, 60}}, 4));
    ASSERT_FALSE(b.Create(0x42));
    const size_t held = b.host.MemInUse();
    EXPECT_EQ(held, 5u);   // four tables and the mark table
    const uint16_t* table = b.mgr->GetSpecialBBmark();
    ASSERT_FALSE(b.host.RunOp([&] { b.mgr->Initialize(); }));
    EXPECT_EQ(b.host.MemInUse(), held);
    EXPECT_EQ(b.mgr->GetSpecialBBmark(), table);
    b.host.DebugClear();
    b.Destroy();
    EXPECT_NE(b.host.DebugText().find("BBMgr_SkipMPF: dtor\n"), std::string::npos) << b.host.DebugText();
    EXPECT_EQ(b.host.MemInUse(), 0u);
}

// ---- whole jobs on the simulated programmer (the compiled-in device, 64 pages per block) ----

struct Rig : schemes_test::JobRig {
    explicit Rig(uint32_t imageBlocks) : JobRig(0x42, imageBlocks) {}
};

// Partitions [0..7] with 4 data blocks, [8..15] with 4 (200 pages, rounded up), [17..23] with 3;
// block 16 lies between them. Every good block below 32 holds the image block the fill names,
// or is erased.
TEST(SmpJob, PartitionsOnTheDevices) {
    Rig rig(20);
    SmpParamsSet(rig.prog.host(), {{0, 511, 256}, {512, 1023, 200}, {1088, 1535, 192}});
    const std::vector<uint32_t> bad[4] = {{1, 9}, {8, 12, 16}, {2, 3, 17}, {5, 18, 20}};
    for (unsigned s = 0; s < 4; ++s) rig.Bad(s, bad[s]);
    const sim::JobResult r = rig.Run();
    ASSERT_TRUE(r.completed);
    const uint32_t first[] = {0, 8, 17}, data[] = {4, 4, 3};
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(r.socket_passed[s]) << s;
        std::vector<std::pair<uint32_t, uint32_t>> map;
        for (unsigned i = 0; i < 3; ++i)
            for (uint32_t t = 0; t < data[i]; ++t) map.push_back({NthGood(first[i], t, bad[s]), first[i] + t});
        for (uint32_t b = 0; b < 32; ++b) {
            SCOPED_TRACE("socket " + std::to_string(s) + " block " + std::to_string(b));
            if (std::count(bad[s].begin(), bad[s].end(), b)) continue;
            const auto it = std::find_if(map.begin(), map.end(), [&](const auto& m) { return m.first == b; });
            if (it != map.end())
                EXPECT_TRUE(rig.Holds(s, b, it->second)) << "image block " << it->second;
            else
                EXPECT_TRUE(rig.Erased(s, b)) << "a block without data was written";
        }
    }
}

// One socket holds more bad blocks in a partition than its tail: it alone is reported, and the
// others are programmed in full.
TEST(SmpJob, ShortPartitionFailsItsSocketOnly) {
    Rig rig(8);
    SmpParamsSet(rig.prog.host(), {{0, 383, 256}, {384, 511, 64}});   // [0..5] 4 data, [6..7] 1
    rig.Bad(2, {1, 2, 3});
    const sim::JobResult r = rig.Run();
    EXPECT_TRUE(std::count(r.event_log.begin(), r.event_log.end(), "Not enough blocks in partition 0 on DUT2 \n"))
        << "no report";
    EXPECT_FALSE(r.socket_passed[2]);
    for (unsigned s : {0u, 1u, 3u}) {
        EXPECT_TRUE(r.socket_passed[s]) << s;
        for (uint32_t b : {0u, 1u, 2u, 3u, 6u}) EXPECT_TRUE(rig.Holds(s, b, b)) << s << " " << b;
        for (uint32_t b : {4u, 5u, 7u}) EXPECT_TRUE(rig.Erased(s, b)) << s << " " << b;
    }
}

} // namespace
