// GenericMPF family (0x74, 0x72, 0x81): the final program selection, the Start and Length
// checks, the small-page mark table, the "DUT" wording of the short-partition report, and what
// 0x72 and 0x81 change.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/schemes/BBMgr_GenericMPF.h"
#include "schemes_fixture.h"
#include "sim/programmer.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;
using schemes_test::Part;
using schemes_test::QmpParamsSet;
using schemes_test::RecordingHost;
using schemes_test::Selection;

Geometry Geo1024(uint32_t pageWords = 512, uint32_t spareWords = 16) {
    Geometry g;
    g.pagesPerBlk = 2;
    g.pageWords = pageWords;
    g.spareWords = spareWords;
    return g;
}

// Expected selection: 1 inside one of the data ranges.
std::vector<int> Ranges(uint32_t n, const std::vector<Part>& parts) {
    std::vector<int> out(n, 0);
    for (const Part& p : parts)
        if (p.start != 0xFFFFFFFF)
            for (uint32_t b = p.start; b < p.start + p.length && b < n; ++b) out[b] = 1;
    return out;
}

struct SelectCase {
    const char* what;
    std::vector<Part> parts;
};

TEST(GenericMpfTest, FinalSelectionIsTheUnionOfTheDataRanges) {
    const SelectCase cases[] = {
        {"one partition from block 4", {{4, 99, 90}}},
        {"two with a gap", {{0, 99, 50}, {200, 299, 80}}},
        {"data up to the last block", {{0, 99, 50}, {900, 1023, 124}}},
        {"start at the device end, no data", {{0, 99, 10}, {1024, 0xFFFFFFFF, 0}}},
    };
    for (uint32_t id : {0x74u, 0x72u, 0x81u}) {
        for (const SelectCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " id " + std::to_string(id));
            SchemeBench b(Geo1024());
            // Whatever the selection was before.
            for (uint32_t x = 0; x < 1024; x += 3) b.host.BlockFlagPreset(1, x, x % 2 == 0);
            QmpParamsSet(b.host, c.parts);
            auto e = b.Create(id);
            ASSERT_FALSE(e) << e->what();
            EXPECT_EQ(Selection(b.host, 1024), Ranges(1024, c.parts));
            EXPECT_EQ(b.host.BlockFlagsNotified(), 0u);
        }
    }
}

TEST(GenericMpfTest, DeselectsAscendingThenSelectsEachPartition) {
    RecordingHost rec;
    Geometry g = Geo1024();
    g.devBlocks = g.imgBlocks = 16;
    SchemeBench b(g);
    schemes_test::BenchHostUse(b, rec);
    rec.ParamSet("Bad block handling type", 0x74);
    QmpParamsSet(rec, {{2, 5, 2}, {8, 15, 3}});
    ASSERT_FALSE(b.Create(0x74));
    std::vector<schemes_test::FlagEvent> want;
    for (uint32_t x = 0; x < 16; ++x) want.push_back({1, x, 0, false});
    for (uint32_t x : {2u, 3u, 8u, 9u, 10u}) want.push_back({1, x, 1, false});
    EXPECT_EQ(rec.events, want);
}

struct CheckCase {
    const char* what;
    std::vector<Part> parts;
    const char* text;
    std::vector<uint32_t> selected;   // blocks left selected afterwards
};

TEST(GenericMpfTest, StartAndLengthChecks) {
    const CheckCase cases[] = {
        {"length one past the device", {{900, 1023, 125}}, "Partition Length is invalid value.", {}},
        {"start past the device", {{1025, 0xFFFFFFFF, 0}}, "Partition Start Address is invalid value.", {}},
        {"negative start", {{0x80000000u, 0xFFFFFFFF, 0}}, "Partition Start Address is invalid value.", {}},
        {"negative end", {{10, 20, 0x7FFFFFFFu}}, "Partition Length is invalid value.", {}},
        {"earlier partitions stay selected", {{0, 9, 3}, {10, 20, 2000}}, "Partition Length is invalid value.",
         {0, 1, 2}},
        {"end past the device", {{0, 1024, 3}}, "Partition End Address exceeds device size.", {}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(Geo1024());
        QmpParamsSet(b.host, c.parts);
        auto e = b.Create(0x74);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->file, "BBMgr_GenericMPF");
        EXPECT_EQ(e->text, c.text);
        if (std::string(c.text).find("End") != std::string::npos) continue;
        std::vector<int> want(1024, 0);
        for (uint32_t x : c.selected) want[x] = 1;
        EXPECT_EQ(Selection(b.host, 1024), want);
    }
}

TEST(GenericMpfTest, MarkTableAnnouncedForSmallPagesOnly) {
    struct Case {
        uint32_t id;
        uint32_t pageWords;
        int announced;
    };
    const Case cases[] = {{0x74, 256, 1}, {0x74, 512, 1}, {0x74, 1024, 0}, {0x74, 2048, 0},
                          {0x72, 512, 1}, {0x72, 2048, 0}, {0x81, 512, 1}, {0x81, 1024, 1},
                          {0x81, 2048, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.pageWords));
        SchemeBench b(Geo1024(c.pageWords, c.pageWords / 32));
        QmpParamsSet(b.host, {{0, 1023, 1000}});
        ASSERT_FALSE(b.Create(c.id));
        EXPECT_EQ(b.mgr->HasSpecialBBmark(), c.announced);
    }
}

TEST(GenericMpfTest, FailedTableAllocationIsNotAnnounced) {
    SchemeBench b(Geo1024());
    QmpParamsSet(b.host, {{0, 1023, 1000}});
    b.host.FailAllocFrom(5);   // four translation tables, then the mark table
    ASSERT_FALSE(b.Create(0x74));
    EXPECT_EQ(b.mgr->HasSpecialBBmark(), 0);
    EXPECT_EQ(b.mgr->GetSpecialBBmark(), nullptr);
}

TEST(GenericMpfTest, ShortPartitionReportSaysDut) {
    SchemeBench b(Geo1024());
    QmpParamsSet(b.host, {{0, 9, 9}, {10, 1023, 900}});
    ASSERT_FALSE(b.Create(0x74));
    b.LogMark();
    const auto r = b.PowerUp({{{}, {3, 4}, {}, {}}});
    EXPECT_EQ(r.readNotify, 0);
    const auto log = b.LogSince();
    EXPECT_NE(std::find(log.begin(), log.end(), "Not enough blocks in partition 0 on DUT3 \n"), log.end());
    ASSERT_EQ(b.host.Failures().size(), 1u);
    EXPECT_EQ(b.host.Failures()[0].mask, 2u);
    EXPECT_EQ(b.host.Failures()[0].expected, 1u);
    // The mapping goes on: logical 9 fills on to 11 on socket 1.
    EXPECT_EQ(b.Translate(8), (Phys{8, 10, 8, 8}));
    EXPECT_EQ(b.Translate(9), (Phys{9, 11, 9, 9}));
}

// 0x72 is 0x74 under another ID and name: same selection, translation and log.
TEST(GenericMpfTest, XLoaderBehavesAsGenericMpf) {
    auto run = [](uint32_t id) {
        SchemeBench b(Geo1024());
        QmpParamsSet(b.host, {{2, 99, 60}, {100, 1023, 800}});
        EXPECT_FALSE(b.Create(id));
        b.PowerUp({{{7, 8}, {99}, {100, 101}, {}}});
        std::vector<uint32_t> out;
        for (uint32_t l = 0; l < 1024; ++l)
            for (uint32_t p : b.Translate(l)) out.push_back(p);
        auto log = b.host.EventLog();
        log.erase(log.begin());   // "Bad blocking scheme = ..."
        return std::make_tuple(out, Selection(b.host, 1024), log, b.host.Failures().size());
    };
    EXPECT_EQ(run(0x72), run(0x74));
}

TEST(GenericMpfTest, NfcFillsBadBlocksAndKeepsItsOwnTable) {
    SchemeBench b(Geo1024());
    QmpParamsSet(b.host, {{0, 1023, 1000}});
    ASSERT_FALSE(b.Create(0x81));
    EXPECT_EQ(b.mgr->FillBadBlocksWithZeros(), 1);
    auto* g = dynamic_cast<BBMgr_GenericMPF*>(b.mgr);
    ASSERT_NE(g, nullptr);
    // The GenericMPF table is built and held, but not the one handed out.
    ASSERT_NE(g->m_SpecialBBMark_p, nullptr);
    EXPECT_NE(b.mgr->GetSpecialBBmark(), g->m_SpecialBBMark_p);
    EXPECT_EQ(b.host.MemInUse(), 5u);
    b.Destroy();
    EXPECT_EQ(b.host.MemInUse(), 0u);

    SchemeBench c(Geo1024());
    QmpParamsSet(c.host, {{0, 1023, 1000}});
    ASSERT_FALSE(c.Create(0x74));
    EXPECT_EQ(c.mgr->FillBadBlocksWithZeros(), 0);
}

// ---- whole jobs on the simulated programmer (the compiled-in device) ----

// 0x81 on the devices: the first two pages of every bad block read all zeros on the sockets where
// it is bad, its other pages keep what they had; the partitions are placed as QMP places them
// (logical Start + t on the (t+1)-th good block from Start), every other good block erased.
TEST(GenericMpfJob, NfcFillsBadBlocksWithZerosOnTheDevices) {
    const std::vector<uint32_t> bad[4] = {{}, {5}, {2, 9}, {12}};
    const std::vector<Part> parts = {{0, 7, 5}, {8, 15, 4}};
    schemes_test::JobRig rig(0x81, 16);
    QmpParamsSet(rig.prog.host(), parts);
    for (unsigned s = 0; s < 4; ++s) rig.Bad(s, bad[s], {0, 53});
    const sim::JobResult r = rig.Run();
    ASSERT_TRUE(r.completed);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.socket_passed[s]);
        EXPECT_EQ(r.bad_blocks[s], bad[s]);
        std::vector<std::pair<uint32_t, uint32_t>> map;
        for (const Part& p : parts)
            for (uint32_t l = p.start; l < p.start + p.length; ++l) map.push_back({schemes_test::NthGood(p.start, l - p.start, bad[s]), l});
        sim::NandDevice& dev = rig.prog.Device(s);
        for (uint32_t b = 0; b < 24; ++b) {
            SCOPED_TRACE("block " + std::to_string(b));
            if (std::count(bad[s].begin(), bad[s].end(), b)) {
                for (uint32_t pg = 0; pg < 2; ++pg) {
                    const auto page = dev.PageGet(dev.Row(b, pg));
                    EXPECT_EQ(std::count(page.begin(), page.end(), uint8_t(0)), ptrdiff_t(page.size())) << "page " << pg;
                }
                const auto third = dev.PageGet(dev.Row(b, 2));
                EXPECT_NE(std::count(third.begin(), third.end(), uint8_t(0)), ptrdiff_t(third.size()));
                continue;
            }
            const auto it = std::find_if(map.begin(), map.end(), [&](const auto& m) { return m.first == b; });
            if (it != map.end())
                EXPECT_TRUE(rig.Holds(s, b, it->second)) << "image block " << it->second;
            else
                EXPECT_TRUE(rig.Erased(s, b));
        }
    }
}

} // namespace
