// The fixed-partition schemes: Palm MultiPartition (0x5D) with its reserves and per-partition
// skip, Mixed style Multiple Partition (0xCB) with its two fixed partitions and tables, and
// MTK_MTD_MP (0xD5) with its byte-given partitions and skip from block 0. Benches for the
// translations, checks and texts; whole jobs on the simulated programmer for the bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hardware/LM_Phapi.h"
#include "platform/bus.h"
#include "schemes_fixture.h"
#include "sim/programmer.h"

namespace {

using schemes_test::NthGood;

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;

bool Has(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

size_t Count(const std::vector<std::string>& log, const std::string& part) {
    return size_t(std::count_if(log.begin(), log.end(),
                                [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// A bus on which the DUT-mask register shows only some sockets active; everything else reads as
// an unconnected bus.
class DutMaskBus : public platform::BusDevice {
public:
    DutMaskBus(sim::Host& h, uint16_t active) : m_value(uint16_t(active << 12)) {
        theLM_Phapi.ActiveDUTMaskGet();   // the hardware layer sets itself up first
        m_reg = h.FPGARegAddrGet(LM_REG_DUTMASK);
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
    platform::BusAddr m_reg{};
    uint16_t m_value;
};

// ---- Palm MultiPartition ----

Geometry PalmGeo() {
    Geometry g;
    g.pagesPerBlk = 2;
    return g;
}

void PalmParams(sim::Host& h, uint32_t bootMax, uint32_t tokensMax, uint32_t tokens, uint32_t os) {
    h.ParamSet("PMP: BootCode Parition MaxBB", bootMax);
    h.ParamSet("PMP: Tokens Parition MaxBB", tokensMax);
    h.ParamSet("PMP: Tokens Parition Physical Block starts", tokens);
    h.ParamSet("PMP: OS Image Parition Physical Block starts", os);
}

TEST(PalmMPTest, ReferenceSetSelectionAndTexts) {
    SchemeBench b(PalmGeo());
    PalmParams(b.host, 4, 8, 20, 100);
    b.host.DebugClear();
    ASSERT_FALSE(b.Create(0x5D));
    const auto sel = schemes_test::Selection(b.host, 1024);
    for (uint32_t x = 0; x < 1024; ++x) {
        const bool reserve = (x >= 16 && x < 20) || (x >= 92 && x < 100);
        EXPECT_EQ(sel[x], reserve ? 0 : 1) << "block " << x;
    }
    EXPECT_EQ(b.host.BlockFlagsNotified(), 1u);
    const std::string dbg = b.host.DebugText();
    EXPECT_NE(dbg.find("BBMgr_PalmMP: contruct\n"), std::string::npos) << dbg;
    EXPECT_NE(dbg.find("BBMgr_PalmMP::Initialize ()\nBCPMAXBB=#4, TPMAXBB=#8,TPBS=#20,OPBS=#100\n"),
              std::string::npos) << dbg;
    // The device less its budget, plus the two reserves the budget need not cover.
    EXPECT_EQ(b.mgr->NumBlocksProgGet(), 1016u);
    EXPECT_EQ(b.mgr->NumBlocksReadGet(), 1016u);
    b.host.DebugClear();
    b.Destroy();
    EXPECT_NE(b.host.DebugText().find("BBMgr_PalmMP: dtor\n"), std::string::npos);
    EXPECT_EQ(b.PoolHeld(), 0u);
}

// Each partition skips its own bad blocks from its own start; a reserve block goes, on every
// socket, to the highest block that no socket lists as bad.
TEST(PalmMPTest, TranslationPerPartitionAndReserve) {
    SchemeBench b(PalmGeo());
    PalmParams(b.host, 4, 8, 20, 100);
    ASSERT_FALSE(b.Create(0x5D));
    const auto r = b.PowerUp({{{5, 100}, {25, 31}, {1023, 50}, {1022, 3}}});
    ASSERT_FALSE(r.error) << r.error->what();
    EXPECT_EQ(r.readNotify, 0);
    struct Row {
        uint32_t logical;
        Phys phys;
    };
    const Row rows[] = {
        {0, {0, 0, 0, 0}},
        {10, {11, 10, 10, 11}},          // bad 5 (socket 0) and 3 (socket 3) in the boot code
        {15, {16, 15, 15, 16}},
        {20, {20, 20, 20, 20}},          // boot-code bad blocks do not move the tokens partition
        {30, {30, 32, 30, 30}},          // 25 passed, then 31 passed on the way
        {60, {60, 62, 61, 60}},
        {100, {101, 100, 100, 100}},     // the OS image starts at 100 whatever lies below
        {500, {501, 500, 500, 500}},
        {17, {1021, 1021, 1021, 1021}},  // reserves
        {16, {1021, 1021, 1021, 1021}},
        {92, {1021, 1021, 1021, 1021}},
        {99, {1021, 1021, 1021, 1021}},
    };
    for (const Row& row : rows) {
        Phys p{};
        ASSERT_FALSE(b.TranslateRun(row.logical, p)) << "logical " << row.logical;
        EXPECT_EQ(p, row.phys) << "logical " << row.logical;
    }
}

// A reserve block cannot go below the blocks the image may reach.
TEST(PalmMPTest, ReserveTargetBelowTheProgrammedBlocks) {
    struct Case {
        SocketBlocks bad;
        bool refused;
        uint32_t target;
    };
    const Case cases[] = {
        {{{{1017, 1018, 1019}, {1020, 1021, 1022, 1023}, {}, {}}}, false, 1016},
        {{{{1016, 1017, 1018, 1019}, {1020, 1021, 1022, 1023}, {}, {}}}, true, 0},
    };
    for (const Case& c : cases) {
        SchemeBench b(PalmGeo());
        PalmParams(b.host, 4, 8, 20, 100);
        ASSERT_FALSE(b.Create(0x5D));
        ASSERT_FALSE(b.PowerUp(c.bad).error);
        Phys p{};
        auto e = b.TranslateRun(18, p);
        EXPECT_EQ(bool(e), c.refused);
        if (!e) {
            EXPECT_EQ(p, (Phys{c.target, c.target, c.target, c.target}));
            continue;
        }
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->file, "BBMgr_PalmMP");
        EXPECT_EQ(e->text, "Too many BadBlocks ERROR: Please use another chip to load!");
    }
}

// A skip past the device raises 0x28 with no text even on a socket that is switched off.
TEST(PalmMPTest, SkipPastTheDeviceOnAnySocket) {
    Geometry g = PalmGeo();
    g.devBlocks = g.imgBlocks = 64;
    g.blkBadMax = 8;
    SchemeBench b(g);
    PalmParams(b.host, 2, 2, 10, 20);
    ASSERT_FALSE(b.Create(0x5D));
    ASSERT_FALSE(b.PowerUp({{{}, {}, {}, {60, 61, 62}}}).error);
    DutMaskBus bus(b.host, 0x7);   // socket index 3 switched off afterwards
    Phys p{};
    ASSERT_FALSE(b.TranslateRun(60, p));
    EXPECT_EQ(p[3], 63u);
    auto e = b.TranslateRun(61, p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_EQ(e->file, "BBMgr_PalmMP");
    EXPECT_TRUE(e->text.empty());
}

// The boot code is [0, 20), the tokens [20, 100): a bad block at 20 is a tokens block. The
// lines show the socket index, not the operator's number; a host that stops makes the result 1.
TEST(PalmMPTest, PartitionBudgetsAtPowerUp) {
    struct Case {
        const char* what;
        SocketBlocks bad;
        const char* line;   // null: none
        uint8_t mask;
    };
    const Case cases[] = {
        {"bad block at the tokens start counts for the tokens", {{{}, {1, 2, 3, 4, 20}, {}, {}}}, nullptr, 0},
        {"boot code one over", {{{}, {1, 2, 3, 4, 19}, {}, {}}},
         "There are too many bad blocks#5 in bootcode partition on DUT1 \n", 0x2},
        {"tokens one over, the first at the tokens start", {{{}, {}, {20, 21, 22, 30, 40, 50, 60, 70, 99}, {}}},
         "There are too many bad blocks#9 in tokens partition on DUT2 \n", 0x4},
        {"boot code named first when both are over",
         {{{1, 2, 3, 4, 5, 20, 21, 22, 23, 24, 25, 26, 27, 28}, {}, {}, {}}},
         "There are too many bad blocks#5 in bootcode partition on DUT0 \n", 0x1},
        {"the OS image is not counted", {{{}, {}, {}, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109}}}, nullptr, 0},
    };
    for (const Case& c : cases) {
        for (unsigned stopAt : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.what) + (stopAt ? ", host stops" : ", host goes on"));
            SchemeBench b(PalmGeo());
            b.host.StopAtFailure(stopAt);
            PalmParams(b.host, 4, 8, 20, 100);
            ASSERT_FALSE(b.Create(0x5D));
            b.LogMark();
            const auto r = b.PowerUp(c.bad);
            ASSERT_FALSE(r.error) << r.error->what();
            const auto log = b.LogSince();
            EXPECT_EQ(Count(log, "There are too many"), c.line ? 1u : 0u);
            if (c.line == nullptr) {
                EXPECT_TRUE(b.host.Failures().empty());
                EXPECT_EQ(r.readNotify, 0);
                continue;
            }
            EXPECT_TRUE(Has(log, c.line));
            ASSERT_EQ(b.host.Failures().size(), 1u);
            const auto& f = b.host.Failures()[0];
            EXPECT_EQ(f.op, AlgorithmTypes::READ);
            EXPECT_EQ(f.mask, c.mask);
            EXPECT_EQ(f.address, 0u);
            EXPECT_EQ(f.expected, 1u);
            EXPECT_EQ(r.readNotify, stopAt ? 1 : 0);
        }
    }
}

TEST(PalmMPTest, SettingErrorsAtInitialize) {
    struct Case {
        const char* erase;   // parameter left out, or null
        uint32_t boot, tokensMax, tokens, os;
        const char* text;
    };
    const Case cases[] = {
        {"PMP: BootCode Parition MaxBB", 4, 8, 20, 100, "Missed Special Feature 'PMP: BootCode Parition MaxBB'"},
        {"PMP: Tokens Parition MaxBB", 4, 8, 20, 100, "Missed Special Feature 'PMP: Tokens Parition MaxBB'"},
        {"PMP: Tokens Parition Physical Block starts", 4, 8, 20, 100,
         "Missed PMP: Tokens Parition Physical Block starts'"},
        {"PMP: OS Image Parition Physical Block starts", 4, 8, 20, 100,
         "Missed PMP: OS Image Parition Physical Block starts'"},
        {nullptr, 21, 8, 20, 100, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
        {nullptr, 4, 80, 20, 100, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        {nullptr, 4, 8, 120, 100, "ERROR: m_dwTokensPhyStartBlock>m_dwOSImagePhyStartBlock"},
        {nullptr, 4, 8, 20, 0xFFFFFFFF, "ERROR: m_dwOSImagePhyStartBlock>m_dev_blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SchemeBench b(PalmGeo());
        PalmParams(b.host, c.boot, c.tokensMax, c.tokens, c.os);
        if (c.erase) b.host.ParamErase(c.erase);
        auto e = b.Create(0x5D);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->file, "BBMgr_PalmMP");
        EXPECT_EQ(e->text, c.text);
        EXPECT_EQ(b.host.BlockFlagsNotified(), 0u);
    }
    // The boundaries that pass: a boot reserve of the whole boot code, a tokens reserve one short.
    SchemeBench b(PalmGeo());
    PalmParams(b.host, 20, 79, 20, 100);
    EXPECT_FALSE(b.Create(0x5D));
}

// ---- Mixed style Multiple Partition ----

TEST(PhoenixTest, FileSystemLengthSelectionAndAllowance) {
    struct Case {
        bool param;
        uint32_t length;       // the parameter, when given
        uint32_t selected;     // image blocks 0 .. selected - 1
        uint32_t allowance;    // bad blocks partition 1 takes without a report
    };
    const Case cases[] = {
        {false, 0, 1000, 20},   // length 996, spare room 20: the device's budget
        {true, 1010, 1014, 6},  // spare room 6: the spare room
        {true, 1016, 1020, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        for (uint32_t bad : {c.allowance, c.allowance + 1}) {
            if (bad > 20) continue;   // past the base budget
            SCOPED_TRACE(bad);
            schemes_test::RecordingHost rec;
            SchemeBench b;
            schemes_test::BenchHostUse(b, rec);
            rec.ParamSet("Bad block handling type", 0xCB);
            if (c.param) rec.ParamSet("Phoenix FileSystem Partition Length", c.length);
            ASSERT_FALSE(b.Create(0xCB));
            std::vector<schemes_test::FlagEvent> want;
            for (uint32_t x = 0; x < 1024; ++x) want.push_back({1, x, x < c.selected ? 1 : 0, false});
            want.push_back({0, 0, 0, true});
            EXPECT_EQ(rec.events, want);
            std::vector<uint32_t> list;
            for (uint32_t x = 0; x < bad; ++x) list.push_back(100 + 2 * x);
            const size_t logBefore = rec.EventLog().size();
            const auto r = b.PowerUp({{{}, list, {}, {}}});
            ASSERT_FALSE(r.error) << r.error->what();
            EXPECT_EQ(r.readNotify, 0);
            const std::vector<std::string> log(rec.EventLog().begin() + long(logBefore), rec.EventLog().end());
            EXPECT_EQ(Has(log, "Not enough blocks in partition 1 on skt 3 \n"), bad > c.allowance);
            EXPECT_EQ(rec.Failures().size(), bad > c.allowance ? 1u : 0u);
        }
    }
}

// Spare room 20 is the first room that takes the device's budget instead of itself: with a budget
// of 30, room 20 allows 30 bad blocks and room 19 only 19.
TEST(PhoenixTest, AllowanceBoundaryAtSpareRoomTwenty) {
    struct Case {
        uint32_t length;      // spare room 1016 - length
        uint32_t bad;         // in partition 1, on socket index 1
        bool report;
    };
    const Case cases[] = {
        {996, 21, false}, {996, 30, false},   // room 20: the budget of 30
        {997, 19, false}, {997, 20, true},    // room 19: the room
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " / " + std::to_string(c.bad));
        Geometry g;
        g.blkBadMax = 30;
        SchemeBench b(g);
        b.host.ParamSet("Phoenix FileSystem Partition Length", c.length);
        ASSERT_FALSE(b.Create(0xCB));
        std::vector<uint32_t> list;
        for (uint32_t x = 0; x < c.bad; ++x) list.push_back(100 + 2 * x);
        b.LogMark();
        const auto r = b.PowerUp({{{}, list, {}, {}}});
        ASSERT_FALSE(r.error) << r.error->what();
        EXPECT_EQ(Has(b.LogSince(), "Not enough blocks in partition 1 on skt 3 \n"), c.report);
        EXPECT_EQ(b.host.Failures().size(), c.report ? 1u : 0u);
    }
}

TEST(PhoenixTest, TablesPlaceBothPartitions) {
    SchemeBench b;
    ASSERT_FALSE(b.Create(0xCB));
    EXPECT_EQ(b.mgr->NumBlocksProgGet(), 1024u);
    ASSERT_FALSE(b.PowerUp({{{}, {2, 9}, {8}, {1, 2, 3, 4}}}).error);
    struct Row {
        uint32_t logical;
        Phys phys;
    };
    const Row rows[] = {
        {0, {0, 0, 0, 0}},   {2, {2, 3, 2, 6}},   {3, {3, 4, 3, 7}},
        {4, {8, 8, 9, 8}},   {5, {9, 10, 10, 9}}, {999, {1003, 1004, 1004, 1003}},
    };
    for (const Row& row : rows) EXPECT_EQ(b.Translate(row.logical), row.phys) << "logical " << row.logical;
    // Rebuilt at the next power-up from the new lists alone.
    ASSERT_FALSE(b.PowerUp({{{8}, {}, {}, {}}}).error);
    EXPECT_EQ(b.Translate(4), (Phys{9, 8, 8, 8}));
    EXPECT_EQ(b.Translate(3), (Phys{3, 3, 3, 3}));
}

// Five bad blocks in 0..7: partition 0 is short, the socket is reported and the fill goes on
// into block 8, which logical 4 also gets.
TEST(PhoenixTest, BootPartitionShortFailsTheSocket) {
    for (unsigned stopAt : {0u, 1u}) {
        SchemeBench b;
        b.host.StopAtFailure(stopAt);
        ASSERT_FALSE(b.Create(0xCB));
        b.LogMark();
        const auto r = b.PowerUp({{{1, 2, 3, 4, 5}, {}, {}, {}}});
        ASSERT_FALSE(r.error) << r.error->what();
        EXPECT_EQ(r.readNotify, 0);   // the host's answer is not used
        EXPECT_TRUE(Has(b.LogSince(), "Not enough blocks in partition 0 on skt 4 \n"));
        ASSERT_EQ(b.host.Failures().size(), 1u);
        EXPECT_EQ(b.host.Failures()[0].mask, 0x1);
        EXPECT_EQ(b.host.Failures()[0].op, AlgorithmTypes::READ);
        Phys p{};
        ASSERT_FALSE(b.TranslateRun(3, p));
        EXPECT_EQ(p[0], 8u);
        ASSERT_FALSE(b.TranslateRun(4, p));
        EXPECT_EQ(p[0], 8u);
        ASSERT_FALSE(b.TranslateRun(1, p));
        EXPECT_EQ(p[0], 6u);
    }
}

// With a budget of 40 and 30 blocks of spare room the file system allows 40 bad blocks, more
// than it can take: what the fill pushes past the device is refused on an active socket and
// never handed out on an inactive one.
TEST(PhoenixTest, EntryPastTheDevice) {
    Geometry g;
    g.blkBadMax = 40;
    SchemeBench b(g);
    b.host.ParamSet("Phoenix FileSystem Partition Length", 986);   // spare room 30
    ASSERT_FALSE(b.Create(0xCB));
    std::vector<uint32_t> bad;
    for (uint32_t x = 0; x < 35; ++x) bad.push_back(200 + x);
    b.LogMark();
    const auto r = b.PowerUp({{{}, {}, {}, bad}});
    ASSERT_FALSE(r.error) << r.error->what();
    EXPECT_EQ(Count(b.LogSince(), "Not enough blocks"), 0u);
    Phys p{};
    ASSERT_FALSE(b.TranslateRun(984, p));   // logical 984 -> the 981st good block from 8: 1023
    EXPECT_EQ(p, (Phys{988, 988, 988, 1023}));
    auto e = b.TranslateRun(985, p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_EQ(e->file, "BBMgr_PhoenixSkipType");
    {
        DutMaskBus bus(b.host, 0x7);   // socket index 3 switched off
        ASSERT_FALSE(b.TranslateRun(985, p));
        EXPECT_EQ(p, (Phys{989, 989, 989, 985}));
    }
    e = b.TranslateRun(1024, p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
}

TEST(PhoenixTest, SettingsMemoryAndLifecycle) {
    {
        // A file system longer than blocks 8 .. end.
        SchemeBench b;
        b.host.ParamSet("Phoenix FileSystem Partition Length", 1017);
        auto e = b.Create(0xCB);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->file, "BBMgr_PhoenixSkipType");
        EXPECT_EQ(e->text, "ERROR: Phoenix FileSystem Partition Length exceeds the device");
    }
    {
        unsigned baseCalls = 0;   // what the base's initialisation asks of the host allocator
        {
            SchemeBench probe;
            const unsigned before = probe.host.MemAllocCalls();
            ASSERT_FALSE(probe.Create(0x01));
            baseCalls = probe.host.MemAllocCalls() - before;
        }
        SchemeBench b;
        b.host.FailAllocFrom(b.host.MemAllocCalls() + baseCalls + 1);
        auto e = b.Create(0xCB);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->text, "No enough memory for the block translation tables");
        b.Destroy();
        EXPECT_TRUE(b.host.LeakCheck().empty());
    }
    {
        Geometry g;
        g.width = 16;
        g.pageWords = 1024;
        g.spareWords = 32;
        SchemeBench b(g);
        b.host.DebugClear();
        b.LogMark();
        ASSERT_FALSE(b.Create(0xCB));
        std::string joined;
        for (const auto& l : b.LogSince()) {
            EXPECT_LE(l.size(), 86u) << l;
            if (l.find("Warning") != std::string::npos || !joined.empty()) joined += l;
        }
        EXPECT_EQ(joined, "Warning: Mixed style for 16bit device has not been implemented yet. Only support "
                          "remapping function under 16bit mode.\n");
        const std::string dbg = b.host.DebugText();
        EXPECT_NE(dbg.find("BBMgr_PhoenixSkipType: construct\n"), std::string::npos);
        EXPECT_NE(dbg.find("*******StdNand was built at "), std::string::npos);
        ASSERT_FALSE(b.PowerUp({{{}, {}, {}, {}}}).error);
        b.host.DebugClear();
        b.Destroy();
        EXPECT_NE(b.host.DebugText().find("BBMgr_PhoenixSkipType: dtor\n"), std::string::npos);
        EXPECT_TRUE(b.host.LeakCheck().empty());
        EXPECT_EQ(b.PoolHeld(), 0u);
    }
}

// ---- MTK_MTD_MP ----

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * kKiB;

// 128 KiB blocks: 2048 main bytes a page, 64 pages.
Geometry MtkGeo() { return Geometry(); }

void MtkPart(sim::Host& h, unsigned i, uint32_t startBytes, uint32_t sizeBytes) {
    h.ParamSet("Partition " + std::to_string(i) + " Physical Start", startBytes);
    h.ParamSet("Partition " + std::to_string(i) + " Data Size", sizeBytes);
}

TEST(MtkMtdMpTest, ReferenceSetSelectionAndSkipFromBlockZero) {
    SchemeBench b(MtkGeo());
    MtkPart(b.host, 0, 0, 1 * kMiB);
    MtkPart(b.host, 1, 4 * kMiB, 2 * kMiB);
    b.host.DebugClear();
    b.LogMark();
    ASSERT_FALSE(b.Create(0xD5));
    const auto log = b.LogSince();
    const std::vector<std::string> want = {
        "Partition #0: PhyStartBlock#0, DataStartBlock#0, DataBlocks#8\n",
        "Partition #1: PhyStartBlock#32, DataStartBlock#8, DataBlocks#16\n",
        "Please note data blocks should be continuously allocated, NO padding data!!!!\n",
        "Please note FW >= 5.35.00 required!!!!\n",
    };
    for (const auto& l : want) EXPECT_TRUE(Has(log, l)) << l;
    EXPECT_NE(b.host.DebugText().find("BBMgr_MTK_MTD_MP: ctor\n"), std::string::npos) << b.host.DebugText();
    EXPECT_NE(b.host.DebugText().find("BBMgr_MTK_MTD_MP::Initialize()\n"), std::string::npos) << b.host.DebugText();
    const auto sel = schemes_test::Selection(b.host, 1024);
    for (uint32_t x = 0; x < 1024; ++x) EXPECT_EQ(sel[x], x < 24 ? 1 : 0) << "block " << x;
    EXPECT_EQ(b.mgr->NumBlocksProgGet(), 1024u);

    ASSERT_FALSE(b.PowerUp({{{3}, {33}, {3, 40}, {}}}).error);
    struct Row {
        uint32_t image;
        Phys phys;
    };
    const Row rows[] = {
        {0, {0, 0, 0, 0}},     {3, {4, 3, 4, 3}},     {7, {8, 7, 8, 7}},
        {8, {33, 32, 33, 32}}, {9, {34, 34, 34, 33}}, {23, {48, 48, 49, 47}},
    };
    for (const Row& row : rows) {
        Phys p{};
        ASSERT_FALSE(b.TranslateRun(row.image, p)) << row.image;
        EXPECT_EQ(p, row.phys) << "image block " << row.image;
    }
    b.host.DebugClear();
    Phys p{};
    auto e = b.TranslateRun(24, p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_EQ(e->file, "BBMgr_MTK_MTD_MP");
    EXPECT_TRUE(e->text.empty());
    EXPECT_NE(b.host.DebugText().find("blk = #24, doesn't belongs to any partition!\n"), std::string::npos);
    b.host.DebugClear();
    b.Destroy();
    EXPECT_NE(b.host.DebugText().find("BBMgr_MTK_MTD_MP: dtor\n"), std::string::npos);
    EXPECT_EQ(b.PoolHeld(), 0u);
}

// Data starts run over all 32 entries: the data of a partition out of use still take their
// image blocks, which no partition then claims. Sizes and starts round down to whole blocks.
TEST(MtkMtdMpTest, DataStartsCountUnusedEntries) {
    SchemeBench b(MtkGeo());
    b.host.ParamSet("Partition 0 Data Size", 1 * kMiB);              // not in use: no start
    MtkPart(b.host, 2, 10 * 128 * kKiB + 5, 4 * 128 * kKiB);        // start in block 10
    MtkPart(b.host, 31, 100 * 128 * kKiB, 2 * 128 * kKiB);
    b.LogMark();
    ASSERT_FALSE(b.Create(0xD5));
    EXPECT_TRUE(Has(b.LogSince(), "Partition #2: PhyStartBlock#10, DataStartBlock#8, DataBlocks#4\n"));
    EXPECT_TRUE(Has(b.LogSince(), "Partition #31: PhyStartBlock#100, DataStartBlock#12, DataBlocks#2\n"));
    EXPECT_EQ(Count(b.LogSince(), "Partition #"), 2u);
    const auto sel = schemes_test::Selection(b.host, 32);
    for (uint32_t x = 0; x < 32; ++x) EXPECT_EQ(sel[x], x >= 8 && x < 14 ? 1 : 0) << "block " << x;
    ASSERT_FALSE(b.PowerUp({{{}, {}, {}, {}}}).error);
    EXPECT_EQ(b.Translate(8), (Phys{10, 10, 10, 10}));
    EXPECT_EQ(b.Translate(13), (Phys{101, 101, 101, 101}));
    Phys p{};
    b.host.DebugClear();
    auto e = b.TranslateRun(0, p);   // image block 0 belongs to partition 0, which is out of use
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_EQ(e->file, "BBMgr_MTK_MTD_MP");
    EXPECT_TRUE(e->text.empty());
    EXPECT_NE(b.host.DebugText().find("blk = #0, doesn't belongs to any partition!\n"), std::string::npos)
        << b.host.DebugText();
}

// Physical ranges [start, start + data blocks) that share a block would put two image blocks into
// it: refused, in whatever order the partitions are numbered. Touching ranges and partitions
// without data are accepted.
TEST(MtkMtdMpTest, OverlappingPartitionsRefused) {
    struct Part {
        unsigned index;
        uint32_t startBlock, blocks;
    };
    struct Case {
        const char* what;
        std::vector<Part> parts;
        const char* text;   // null: accepted
    };
    const Case cases[] = {
        {"second starts inside the first", {{0, 0, 8}, {1, 4, 8}}, "ERROR: Partition 1 overlaps Partition 0"},
        {"same start", {{0, 10, 2}, {1, 10, 2}}, "ERROR: Partition 1 overlaps Partition 0"},
        {"lower partition numbered later", {{0, 20, 4}, {3, 18, 3}}, "ERROR: Partition 3 overlaps Partition 0"},
        {"one inside another, out of use between", {{1, 0, 100}, {5, 50, 1}}, "ERROR: Partition 5 overlaps Partition 1"},
        {"touching", {{0, 0, 8}, {1, 8, 8}}, nullptr},
        {"no data inside another", {{0, 0, 8}, {1, 4, 0}}, nullptr},
        {"apart, numbered downwards", {{0, 100, 4}, {1, 0, 4}}, nullptr},
    };
    const uint32_t block = 128 * kKiB;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(MtkGeo());
        for (const Part& p : c.parts) MtkPart(b.host, p.index, p.startBlock * block, p.blocks * block);
        auto e = b.Create(0xD5);
        if (c.text == nullptr) {
            EXPECT_FALSE(e) << e->text;
            continue;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->file, "BBMgr_MTK_MTD_MP");
        EXPECT_EQ(e->text, c.text);
    }
}

// A data size that is not a whole number of blocks would lose its last block's data: refused.
TEST(MtkMtdMpTest, PartialLastBlockRefused) {
    SchemeBench b(MtkGeo());
    MtkPart(b.host, 0, 0, 1 * kMiB);
    MtkPart(b.host, 1, 4 * kMiB, 2 * kMiB + 2048);
    auto e = b.Create(0xD5);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "BBMgr_MTK_MTD_MP");
    EXPECT_EQ(e->text, "ERROR: Partition 1 Data Size is not a multiple of the block size");
}

// Past the device: the skip mapping refuses it on an active socket; on a socket switched off the
// scheme's own check names the socket on the debug channel.
TEST(MtkMtdMpTest, PastTheDevice) {
    SchemeBench b(MtkGeo());
    MtkPart(b.host, 0, 1020 * 128 * kKiB, 4 * 128 * kKiB);
    ASSERT_FALSE(b.Create(0xD5));
    ASSERT_FALSE(b.PowerUp({{{}, {}, {}, {5}}}).error);
    Phys p{};
    ASSERT_FALSE(b.TranslateRun(2, p));
    EXPECT_EQ(p, (Phys{1022, 1022, 1022, 1023}));
    auto e = b.TranslateRun(3, p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_EQ(e->file, "BadBlockMgr");
    DutMaskBus bus(b.host, 0x7);   // socket index 3 switched off
    b.host.DebugClear();
    e = b.TranslateRun(3, p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_EQ(e->file, "BBMgr_MTK_MTD_MP");
    EXPECT_TRUE(e->text.empty());
    EXPECT_NE(b.host.DebugText().find("blk = #3, dut = #3, translated_block_nums#1024 OVER RANGE as >= #1024 blcks\n"),
              std::string::npos) << b.host.DebugText();
}

// ---- whole jobs on the simulated programmer (the compiled-in device) ----

struct Rig : schemes_test::JobRig {
    Rig(uint32_t id, uint32_t imageBlocks) : JobRig(id, imageBlocks, 0x9E3779B9u) {}
    // Every good block below upTo: the image block the map names, else erased.
    void Check(unsigned s, const std::vector<uint32_t>& bad, const std::vector<std::pair<uint32_t, uint32_t>>& map,
               uint32_t upTo) {
        for (uint32_t b = 0; b < upTo; ++b) {
            SCOPED_TRACE("socket " + std::to_string(s) + " block " + std::to_string(b));
            if (std::count(bad.begin(), bad.end(), b)) continue;
            const auto it = std::find_if(map.begin(), map.end(), [&](const auto& m) { return m.first == b; });
            if (it != map.end())
                EXPECT_TRUE(Holds(s, b, it->second)) << "image block " << it->second;
            else
                EXPECT_TRUE(Erased(s, b));
        }
    }
};

// Boot code [0, 6) with a reserve of 2, tokens [6, 12) with a reserve of 2, the OS image from 12:
// each partition starts at its block on every socket, the reserves hold nothing.
TEST(FixedPartitionJob, PalmPartitionsOnTheDevices) {
    Rig rig(0x5D, 16);
    PalmParams(rig.prog.host(), 2, 2, 6, 12);
    const std::vector<uint32_t> bad[4] = {{1}, {7}, {12, 14}, {3, 9}};
    for (unsigned s = 0; s < 4; ++s) rig.Bad(s, bad[s]);
    const sim::JobResult r = rig.Run();
    ASSERT_TRUE(r.completed);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(r.socket_passed[s]) << s;
        std::vector<std::pair<uint32_t, uint32_t>> map;
        for (uint32_t a = 0; a < 16; ++a) {
            if ((a >= 4 && a < 6) || (a >= 10 && a < 12)) continue;
            const uint32_t g = a < 6 ? 0 : a < 12 ? 6 : 12;
            map.push_back({NthGood(g, a - g, bad[s]), a});
        }
        rig.Check(s, bad[s], map, 24);
    }
}

// Partition 0 at block 0 with 3 blocks of data, partition 1 at block 8 with 3: image blocks 3..5
// go after block 8 skipped from block 0, so socket 0's bad block 1 moves partition 1 as well.
TEST(FixedPartitionJob, MtkPartitionsOnTheDevices) {
    Rig rig(0xD5, 6);
    const uint32_t blockBytes = rig.g.MainBytes() * rig.g.pages_per_block;
    MtkPart(rig.prog.host(), 0, 0, 3 * blockBytes);
    MtkPart(rig.prog.host(), 1, 8 * blockBytes, 3 * blockBytes);
    const std::vector<uint32_t> bad[4] = {{1}, {9}, {}, {2, 8}};
    for (unsigned s = 0; s < 4; ++s) rig.Bad(s, bad[s]);
    const sim::JobResult r = rig.Run();
    ASSERT_TRUE(r.completed);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(r.socket_passed[s]) << s;
        std::vector<std::pair<uint32_t, uint32_t>> map;
        for (uint32_t i = 0; i < 3; ++i) map.push_back({NthGood(0, i, bad[s]), i});
        for (uint32_t i = 0; i < 3; ++i) map.push_back({NthGood(0, 8 + i, bad[s]), 3 + i});
        rig.Check(s, bad[s], map, 20);
    }
}

// Logical 0..3 on the first good blocks of 0..7, logical 4.. from block 8; the file system's
// length limits what is programmed.
TEST(FixedPartitionJob, PhoenixPartitionsOnTheDevices) {
    Rig rig(0xCB, 10);
    rig.prog.host().ParamSet("Phoenix FileSystem Partition Length", 4);
    const std::vector<uint32_t> bad[4] = {{1, 2}, {8}, {7, 10}, {3, 4, 5, 6}};
    for (unsigned s = 0; s < 4; ++s) rig.Bad(s, bad[s]);
    const sim::JobResult r = rig.Run();
    ASSERT_TRUE(r.completed);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(r.socket_passed[s]) << s;
        std::vector<std::pair<uint32_t, uint32_t>> map;
        for (uint32_t a = 0; a < 4; ++a) map.push_back({NthGood(0, a, bad[s]), a});
        for (uint32_t a = 4; a < 8; ++a) map.push_back({NthGood(8, a - 4, bad[s]), a});
        rig.Check(s, bad[s], map, 24);
    }
}

} // namespace
