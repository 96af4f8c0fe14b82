// "BroadCom XOR Remapping" (0x56): QMP partitions in the processor's view of the device, the view
// offset by device size, the view that must map one to one onto the device, bad blocks skipped
// in the view, and whole jobs whose device bytes are checked against a model of the view
// written here from the window rule (window address = device address XOR 0x1FC00000).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/bb_partition.h"
#include "schemes_fixture.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;
using schemes_test::Part;
using schemes_test::RecordingHost;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// The view of a device of `blocks` blocks of `bb` main bytes, in 64-bit arithmetic.
struct View {
    uint64_t bb, blocks, offset;
    View(uint64_t blockBytes, uint64_t devBlocks) : bb(blockBytes), blocks(devBlocks) {
        const uint64_t d = bb * blocks;
        offset = d <= 0x8000000 ? 0x18000000 : d <= 0x10000000 ? 0x10000000 : 0;
    }
    uint64_t ToPhys(uint64_t v) const { return ((v * bb + offset) ^ 0x1FC00000) / bb; }
    uint64_t ToView(uint64_t p) const { return (((p * bb) ^ 0x1FC00000) - offset) / bb; }
};

constexpr uint64_t kBlockBytes = 2048 * 64;   // the compiled-in device and the bench's default

Geometry Geo(uint32_t devBlocks = 1024) {
    Geometry g;
    g.devBlocks = g.imgBlocks = devBlocks;
    return g;
}

BBMgr_QmpPartitions* Bh(SchemeBench& b) { return dynamic_cast<BBMgr_QmpPartitions*>(b.mgr); }

// Logical (view) block Start + t of each partition on one socket: the (t+1)-th view block at or
// after Start whose physical block is not bad, at its physical block.
std::map<uint32_t, uint32_t> Model(const View& view, const std::vector<Part>& parts, const std::vector<uint32_t>& bad) {
    std::set<uint64_t> viewBad;
    for (uint32_t p : bad) viewBad.insert(view.ToView(p));
    std::map<uint32_t, uint32_t> out;
    for (const Part& p : parts) {
        if (p.start == kNone) continue;
        uint64_t v = p.start;
        for (uint32_t l = p.start; l <= p.end; ++l, ++v) {
            while (viewBad.count(v)) ++v;
            out[l] = v < view.blocks ? uint32_t(view.ToPhys(v)) : kNone;
        }
    }
    return out;
}

// ---- the view ----

TEST(Bh200Test, ViewOffsetsBySize) {
    struct Case {
        uint32_t blocks;
        uint32_t pageWords;
        uint64_t offset;
    };
    // 128 MiB, 256 MiB, 512 MiB of 128 KiB blocks, and 128 MiB of 64 KiB blocks.
    for (const Case& c : {Case{1024, 2048, 0x18000000}, Case{2048, 2048, 0x10000000}, Case{4096, 2048, 0},
                          Case{2048, 1024, 0x18000000}}) {
        SCOPED_TRACE(c.blocks);
        Geometry g = Geo(c.blocks);
        g.pageWords = c.pageWords;
        SchemeBench b(g);
        schemes_test::QmpParamsSet(b.host, {{0, c.blocks - 1, c.blocks - 30}});
        ASSERT_FALSE(b.Create(0x56));
        const View view(uint64_t(c.pageWords) * 64, c.blocks);
        EXPECT_EQ(view.offset, c.offset);
        const std::string line = "m_dev_blocks = " + std::to_string(c.blocks) + ", m_dwStartOffset = 0x" +
                                 (c.offset == 0 ? std::string("   0") : (c.offset == 0x10000000 ? "10000000" : "18000000"));
        EXPECT_NE(b.host.DebugText().find(line), std::string::npos) << b.host.DebugText();
        // With no bad block every view block lies at the physical block of the window rule, and
        // the physical blocks are each taken once.
        ASSERT_FALSE(b.PowerUp({{{}, {}, {}, {}}}).error);
        std::set<uint32_t> seen;
        for (uint32_t v = 0; v < c.blocks; ++v) {
            const uint32_t p = Bh(b)->MapEntry(0, v);
            ASSERT_EQ(p, view.ToPhys(v)) << v;
            ASSERT_EQ(view.ToView(p), v);
            seen.insert(p);
        }
        EXPECT_EQ(seen.size(), c.blocks);
    }
}

// On 128 KiB blocks the rule reduces to block numbers: p = (v + offset / bb) XOR 0xFE0.
TEST(Bh200Test, BlockNumberFormOnTheCompiledDevice) {
    SchemeBench b(Geo());
    schemes_test::QmpParamsSet(b.host, {{0, 1023, 1000}});
    ASSERT_FALSE(b.Create(0x56));
    ASSERT_FALSE(b.PowerUp({{{}, {}, {}, {}}}).error);
    for (uint32_t v = 0; v < 1024; ++v) ASSERT_EQ(b.Translate(v)[3], ((v + 0xC00) ^ 0xFE0) & 0xFFFu) << v;
    EXPECT_EQ(b.Translate(0), (Phys{992, 992, 992, 992}));
}

// A device whose view leaves the device, one block more than 128 MiB among them, is refused
// before anything is selected.
TEST(Bh200Test, ViewThatDoesNotFitIsRefused) {
    struct Case {
        uint32_t blocks;
        std::string text;
    };
    for (const Case& c : {Case{1025, "Block 0 has no view block on the device (view offset 0x10000000): the XOR remapping does not fit."},
                          Case{512, "Block 0 has no view block on the device (view offset 0x18000000): the XOR remapping does not fit."},
                          Case{32, "Block 0 has no view block on the device (view offset 0x18000000): the XOR remapping does not fit."}}) {
        SCOPED_TRACE(c.blocks);
        RecordingHost rec;
        SchemeBench b(Geo(c.blocks));
        schemes_test::BenchHostUse(b, rec);
        rec.ParamSet("Bad block handling type", 0x56);
        schemes_test::QmpParamsSet(rec, {{0, 9, 8}});
        auto e = b.Create(0x56);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->file, "BBMgr_BH200_Broadcom");
        EXPECT_EQ(e->text, c.text);
        EXPECT_TRUE(rec.events.empty());
        b.Destroy();
        EXPECT_EQ(rec.MemInUse(), 0u);
    }
}

// ---- skipping in the view ----

TEST(Bh200Test, BadBlocksSkippedAtTheirViewPlace) {
    const View view(kBlockBytes, 1024);
    const std::vector<Part> parts = {{100, 139, 30}, {200, 209, 8}};
    // Socket 1: physical blocks whose view blocks are 101, 102, 205; socket 3: 8 of partition 2.
    std::vector<uint32_t> bad1 = {uint32_t(view.ToPhys(101)), uint32_t(view.ToPhys(102)), uint32_t(view.ToPhys(205))};
    std::sort(bad1.begin(), bad1.end());
    std::vector<uint32_t> bad3;
    for (uint32_t v = 200; v < 203; ++v) bad3.push_back(uint32_t(view.ToPhys(v)));
    std::sort(bad3.begin(), bad3.end());
    for (unsigned stopAt : {0u, 1u}) {
        SCOPED_TRACE(stopAt);
        SchemeBench b(Geo());
        schemes_test::QmpParamsSet(b.host, parts);
        if (stopAt != 0) b.host.StopAtFailure(stopAt);
        ASSERT_FALSE(b.Create(0x56));
        b.LogMark();
        const auto r = b.PowerUp({{{}, bad1, {}, bad3}});
        ASSERT_FALSE(r.error) << r.error->what();
        EXPECT_EQ(r.readNotify, stopAt != 0 ? 1 : 0);
        const std::vector<uint32_t>* bad[4] = {nullptr, &bad1, nullptr, &bad3};
        for (unsigned s = 0; s < 4; ++s) {
            const auto model = Model(view, parts, bad[s] ? *bad[s] : std::vector<uint32_t>{});
            for (uint32_t l = 0; l < 1024; ++l) {
                const auto it = model.find(l);
                ASSERT_EQ(Bh(b)->MapEntry(s, l), it == model.end() ? kNone : it->second) << s << " " << l;
            }
        }
        EXPECT_EQ(b.Translate(101)[1], view.ToPhys(103));
        EXPECT_EQ(Bh(b)->m_part_bad_count[1][0], 2u);
        EXPECT_EQ(Bh(b)->m_part_bad_count[3][1], 3u);
        const auto log = b.LogSince();
        EXPECT_EQ(std::count(log.begin(), log.end(), "Not enough blocks in partition 1 on DUT1 \n"), 1);
        ASSERT_EQ(b.host.Failures().size(), 1u);
        EXPECT_EQ(b.host.Failures()[0].mask, 0x08u);
        // Outside every partition: no block on any socket, no page data.
        b.ImageMake();
        auto w = b.Window(0, 1024);
        bbm_bench::PageData d;
        ASSERT_FALSE(b.PageGet(150, 0, w, d));
        for (auto* p : d.ptrs) EXPECT_EQ(p, nullptr);
    }
}

TEST(Bh200Test, SelectionAndMemory) {
    SchemeBench b(Geo());
    schemes_test::QmpParamsSet(b.host, {{4, 9, 3}, {12, 20, 2}});
    ASSERT_FALSE(b.Create(0x56));
    const auto sel = schemes_test::Selection(b.host, 1024);
    for (uint32_t x = 0; x < 1024; ++x) EXPECT_EQ(sel[x], (x >= 4 && x < 7) || x == 12 || x == 13 ? 1 : 0) << x;
    EXPECT_EQ(b.host.BlockFlagsNotified(), 16u);
    EXPECT_EQ(b.mgr->HasSpecialBBmark(), 0);
    EXPECT_EQ(b.mgr->NumBlocksProgGet(), 1024u);
    EXPECT_EQ(b.host.MemInUse(), 8u);   // four tables, four view lists
    b.host.DebugClear();
    b.Destroy();
    EXPECT_NE(b.host.DebugText().find("BBMgr_BH200_Broadcom: dtor\n"), std::string::npos);
    EXPECT_EQ(b.host.MemInUse(), 0u);
}

// ---- a whole job on the compiled-in device (128 MiB), four sockets with different bad blocks ----

TEST(Bh200Job, DevicesHoldTheViewPlacement) {
    const View view(kBlockBytes, 1024);
    const std::vector<Part> parts = {{0, 7, 5}, {8, 19, 9}, {24, 35, 6}};
    schemes_test::JobRig rig(0x56, 40);
    schemes_test::QmpParamsSet(rig.prog.host(), parts);
    // Physical bad blocks at the view's partitions (view 2, 9, 10, 25) and elsewhere.
    const std::array<std::vector<uint32_t>, 4> bad = {{{uint32_t(view.ToPhys(2)), 500},
                                                       {uint32_t(view.ToPhys(9)), uint32_t(view.ToPhys(10))},
                                                       {uint32_t(view.ToPhys(25)), 3},
                                                       {}}};
    for (unsigned s = 0; s < 4; ++s) rig.Bad(s, bad[s]);
    sim::JobPlan job;
    job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify, sim::JobOp::kRead};
    const sim::JobResult r = rig.prog.JobRun(job);
    for (const auto& st : r.steps) EXPECT_FALSE(st.error) << st.name << ": " << st.error->what();
    ASSERT_TRUE(r.completed);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(r.socket_passed[s]) << s;
        std::vector<uint32_t> sorted = bad[s];
        std::sort(sorted.begin(), sorted.end());
        const auto model = Model(view, parts, sorted);
        std::map<uint32_t, uint32_t> holds;   // physical -> image block
        for (const Part& p : parts)
            for (uint32_t t = 0; t < p.length; ++t) holds[model.at(p.start + t)] = p.start + t;
        for (uint32_t b = 0; b < 1024; ++b) {
            if (std::count(sorted.begin(), sorted.end(), b)) continue;
            const auto it = holds.find(b);
            if (it != holds.end())
                ASSERT_TRUE(rig.Holds(s, b, it->second)) << "socket " << s << " block " << b << " image block " << it->second;
            else
                ASSERT_TRUE(rig.Erased(s, b)) << "socket " << s << " block " << b;
        }
    }
}

} // namespace
