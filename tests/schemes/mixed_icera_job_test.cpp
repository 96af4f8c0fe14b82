// The mixed-style partition scheme (0x9C) and the ICERA scheme (0x98) as whole jobs on the
// simulated programmer (the compiled-in device): four sockets with different factory bad blocks,
// every image block on each socket's device where the simulator's model (written from the rules)
// puts it, the table, header and bitmap pages byte for byte, and the read-back in a second job
// that starts from the first one's dumps with a factory mark gone: the bad block is still known.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../test_tmp.h"
#include "schemes_fixture.h"
#include "sim/scheme_models.h"

namespace {

using schemes_test::JobRig;
using Bad = std::array<std::vector<uint32_t>, 4>;
using Params = std::map<std::string, uint32_t>;

std::vector<uint8_t> DevicePage(JobRig& j, unsigned s, uint32_t block, uint32_t page) {
    return j.prog.Device(s).PageGet(j.prog.Device(s).Row(block, page));
}
std::vector<uint8_t> ImagePage(JobRig& j, uint32_t block, uint32_t page) {
    const size_t at = (size_t(block) * j.g.pages_per_block + page) * j.g.PageBytes();
    return std::vector<uint8_t>(j.image.begin() + long(at), j.image.begin() + long(at + j.g.PageBytes()));
}

// The dumps of one test, gone however the test ends (each is the size of a device).
struct DumpDir {
    std::string dir = UniqueTempDir();
    ~DumpDir() { std::filesystem::remove_all(dir); }
};

void ParamsSet(JobRig& j, const Params& p) {
    for (const auto& [k, v] : p) j.prog.host().ParamSet(k, v);
}

// Clears the factory mark (spare byte 0 of every page) of `block` in a dump.
void MarkClear(const std::string& path, const sim::NandGeometry& g, uint32_t block) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.good()) << path;
    for (uint32_t pg = 0; pg < g.pages_per_block; ++pg) {
        f.seekp(long((size_t(block) * g.pages_per_block + pg) * g.PageBytes() + g.MainBytes()));
        f.put(char(0xFF));
    }
}

// ---- mixed style ----

const Params kMixed = {
    {"QMP Partition 1 Start", 0},  {"QMP Partition 1 End", 9},  {"QMP Partition 1 Length", 8},  {"QMP Partition 1 Style", 1},
    {"QMP Partition 2 Start", 10}, {"QMP Partition 2 End", 19}, {"QMP Partition 2 Length", 8},  {"QMP Partition 2 Style", 0},
    {"QMP Partition 3 Start", 20}, {"QMP Partition 3 End", 29}, {"QMP Partition 3 Length", 6},  {"QMP Partition 3 Style", 2},
    {"QMP Partition 4 Start", 30}, {"QMP Partition 4 End", 39}, {"QMP Partition 4 Length", 8},  {"QMP Partition 4 Style", 3},
    {"bad block detection", 2},
};
constexpr uint32_t kMixedBlocks = 40;

void MixedCheck(JobRig& j, const Bad& bad) {
    const uint32_t perBlock = sim::MixedTablePages(j.g.blocks, j.g.MainBytes());
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        for (uint32_t l = 0; l < kMixedBlocks; ++l) {
            const auto phys = sim::MixedPhys(kMixed, j.g.blocks, bad[s], l);
            if (!phys) continue;
            for (uint32_t pg = 0; pg < j.g.pages_per_block; ++pg) {
                auto want = ImagePage(j, l, pg);
                if (pg < perBlock && sim::MixedCarriesTable(kMixed, l))
                    sim::MixedTablePage(want, bad[s], j.g.blocks, l, pg, j.g.MainBytes());
                ASSERT_EQ(DevicePage(j, s, uint32_t(*phys), pg), want) << "logical " << l << " page " << pg;
            }
        }
    }
}

TEST(MixedJob, FourStylesOnFourSocketsWithTheirTablesAndTheReadBackOfTheNextJob) {
    const DumpDir dumps;
    const std::string& dir = dumps.dir;
    const Bad first = {{{12, 25}, {3, 33}, {}, {21, 28, 29}}};
    {
        JobRig j(0x9C, kMixedBlocks);
        ParamsSet(j, kMixed);
        for (unsigned s = 0; s < 4; ++s) j.Bad(s, first[s]);
        const auto r = j.Run();
        for (unsigned s = 0; s < 4; ++s) ASSERT_TRUE(r.socket_passed[s]) << s;
        const auto& log = j.prog.host().EventLog();
        EXPECT_NE(std::find(log.begin(), log.end(), "Use BBMARK_DEFAULT BB mark style As error met\n"), log.end());
        MixedCheck(j, first);
        // Style 0: socket 0's bad fixed block 12 gets nothing; the table's copy at the last block
        // of a partition is "1tbB" (only the device's last block is "Bbt0").
        const auto p = DevicePage(j, 2, 30, 0);
        EXPECT_EQ(std::string(p.begin() + 514, p.begin() + 518), "1tbB");
        ASSERT_TRUE(j.prog.DumpsSave(dir + "mixed", nullptr));
    }
    JobRig g(0x9C, 1);
    MarkClear(dir + "mixed0.bin", g.g, 25);
    MarkClear(dir + "mixed3.bin", g.g, 21);
    JobRig j(0x9C, kMixedBlocks);
    ParamsSet(j, kMixed);
    for (unsigned s = 0; s < 4; ++s) ASSERT_TRUE(j.prog.DumpLoad(s, dir + "mixed" + std::to_string(s) + ".bin"));
    const auto r = j.Run();
    for (unsigned s = 0; s < 4; ++s) ASSERT_TRUE(r.socket_passed[s]) << s;
    const auto& log = j.prog.host().EventLog();
    EXPECT_EQ(std::find(log.begin(), log.end(), "Use BBMARK_DEFAULT BB mark style As error met\n"), log.end());
    MixedCheck(j, first);
}

TEST(MixedJob, ASocketOverItsPartitionAllowanceFailsAlone) {
    JobRig j(0x9C, kMixedBlocks);
    ParamsSet(j, kMixed);
    j.prog.host().ParamSet("QMP Partition 3 maxBB", 1);
    const Bad bad = {{{}, {22, 23}, {}, {}}};
    for (unsigned s = 0; s < 4; ++s) j.Bad(s, bad[s]);
    const auto r = j.Run();
    EXPECT_TRUE(r.socket_passed[0]);
    EXPECT_FALSE(r.socket_passed[1]);
    EXPECT_TRUE(r.socket_passed[2]);
    EXPECT_TRUE(r.socket_passed[3]);
    const auto& log = j.prog.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "There are too many bad blocks(2) in partition#2 on DUT1, only #1 BB allowed\n"),
              log.end());
    Params p = kMixed;
    p["QMP Partition 3 maxBB"] = 1;
    EXPECT_FALSE(sim::MixedMustFail(p, bad[1]).empty());
    EXPECT_TRUE(sim::MixedMustFail(p, bad[0]).empty());
}

// ---- ICERA ----

const Params kIcera = {{"ICERA: Max BB in Header Area", 1},
                       {"ICERA: Filesystem 1st Partition Blocks", 10},
                       {"ICERA: Filesystem 2nd Partition Start Block", 30},
                       {"bad block detection", 2}};
constexpr uint32_t kIceraBlocks = 40;

void IceraCheck(JobRig& j, const Bad& bad) {
    const auto l = sim::IceraLayoutOf(kIcera, j.g.blocks, j.g.blocks, 20);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        for (uint32_t b = 0; b < kIceraBlocks; ++b) {
            const auto phys = sim::IceraPhys(l, bad[s], b);
            if (!phys) continue;
            for (uint32_t pg = 0; pg < j.g.pages_per_block; ++pg) {
                auto want = ImagePage(j, b, pg);
                if (b < l.headers && pg == 0) sim::IceraHeaderPage(want, l, bad[s], j.g.blocks, b, j.g.MainBytes());
                if (b < l.headers && pg == 1) sim::IceraBitmapPage(want, bad[s], j.g.blocks, j.g.MainBytes());
                ASSERT_EQ(DevicePage(j, s, uint32_t(*phys), pg), want) << "block " << b << " page " << pg;
            }
        }
        // The boot pad and the gap between the partitions stay erased.
        for (uint32_t b = 0; b < kIceraBlocks; ++b)
            if (!sim::IceraPhys(l, bad[s], b) && std::count(bad[s].begin(), bad[s].end(), b) == 0 &&
                b >= l.headers) {
                bool used = false;
                for (uint32_t x = 0; x < kIceraBlocks; ++x) used = used || sim::IceraPhys(l, bad[s], x) == b;
                if (!used) {
                    EXPECT_TRUE(j.Erased(s, b)) << b;
                }
            }
    }
}

TEST(IceraJob, HeadersBitmapsAndPartitionsOnFourSocketsThenTheBitmapsReadBack) {
    const DumpDir dumps;
    const std::string& dir = dumps.dir;
    const Bad first = {{{5}, {2, 17}, {}, {9, 31, 1000}}};
    {
        JobRig j(0x98, kIceraBlocks);
        ParamsSet(j, kIcera);
        for (unsigned s = 0; s < 4; ++s) j.Bad(s, first[s]);
        const auto r = j.Run();
        for (unsigned s = 0; s < 4; ++s) ASSERT_TRUE(r.socket_passed[s]) << s;
        IceraCheck(j, first);
        ASSERT_TRUE(j.prog.DumpsSave(dir + "icera", nullptr));
    }
    // Socket 1's header block 2 is bad and carries no bitmap: the read-back forgives that copy
    // because the others list block 2; socket 3's block 9 and 31 lose their marks.
    JobRig g(0x98, 1);
    MarkClear(dir + "icera3.bin", g.g, 9);
    MarkClear(dir + "icera3.bin", g.g, 31);
    JobRig j(0x98, kIceraBlocks);
    ParamsSet(j, kIcera);
    for (unsigned s = 0; s < 4; ++s) ASSERT_TRUE(j.prog.DumpLoad(s, dir + "icera" + std::to_string(s) + ".bin"));
    const auto r = j.Run();
    for (unsigned s = 0; s < 4; ++s) ASSERT_TRUE(r.socket_passed[s]) << s;
    const auto& log = j.prog.host().EventLog();
    EXPECT_EQ(std::find(log.begin(), log.end(), "Use BBMARK_DEFAULT BB mark style As error met\n"), log.end());
    IceraCheck(j, first);
}

TEST(IceraJob, ABadHeaderBlockWithoutAllowanceFailsThatSocketAlone) {
    JobRig j(0x98, kIceraBlocks);
    const Bad bad = {{{}, {}, {1}, {}}};
    for (unsigned s = 0; s < 4; ++s) j.Bad(s, bad[s]);
    const auto r = j.Run();
    EXPECT_TRUE(r.socket_passed[0]);
    EXPECT_TRUE(r.socket_passed[1]);
    EXPECT_FALSE(r.socket_passed[2]);
    EXPECT_TRUE(r.socket_passed[3]);
    const auto& log = j.prog.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "There are too many bad blocks(1) within header copy area on DUT2, only #0 BB allowed\n"),
              log.end());
}

} // namespace
