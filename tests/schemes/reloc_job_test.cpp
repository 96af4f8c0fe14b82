// The relocation-table schemes as whole jobs on the simulated programmer (the compiled-in
// device): four sockets with different factory bad blocks, every image block found on each
// socket's device where the fixpoint rule (reloc_model.h) puts it, the "NR" table page and its
// spare code on the device bytes, the reserve left erased; and the Lexmark read-back across two
// jobs, the second starting from the first's dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../test_tmp.h"
#include "ecc/bch.h"
#include "ecc/hamming_6byte.h"
#include "sim/reloc_model.h"
#include "schemes_fixture.h"

namespace {

using schemes_test::JobRig;
using Bad = std::array<std::vector<uint32_t>, 4>;

constexpr uint32_t kImageBlocks = 8;

const Bad kBad = {{{3}, {2, 5, 1023}, {}, {6, 1020, 1021}}};

std::vector<uint8_t> DevicePage(JobRig& j, unsigned s, uint32_t block, uint32_t page) {
    return j.prog.Device(s).PageGet(j.prog.Device(s).Row(block, page));
}
std::vector<uint8_t> ImagePage(JobRig& j, uint32_t block, uint32_t page) {
    const size_t at = (size_t(block) * j.g.pages_per_block + page) * j.g.PageBytes();
    return std::vector<uint8_t>(j.image.begin() + long(at), j.image.begin() + long(at + j.g.PageBytes()));
}

// Every image block on each socket at the rule's block, and the pages of block 0 but the last.
void PlacementCheck(JobRig& j, const Bad& bad, uint32_t T, std::vector<uint32_t> tablePages = {}) {
    if (tablePages.empty()) tablePages.push_back(j.g.pages_per_block - 1);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const auto repl = *reloc_model::Replacements(bad[s], T, 0, true, j.g.blocks);
        for (uint32_t logical = 1; logical < kImageBlocks; ++logical)
            EXPECT_TRUE(j.Holds(s, reloc_model::Phys(bad[s], repl, logical), logical)) << logical;
        for (uint32_t pg = 0; pg < j.g.pages_per_block; ++pg)
            if (std::count(tablePages.begin(), tablePages.end(), pg) == 0) {
                ASSERT_EQ(DevicePage(j, s, 0, pg), ImagePage(j, 0, pg)) << pg;
            }
        // Reserve blocks that are no replacement stay erased.
        for (uint32_t b = T - 16; b < T; ++b)
            if (std::count(repl.begin(), repl.end(), b) == 0 && std::count(bad[s].begin(), bad[s].end(), b) == 0) {
                EXPECT_TRUE(j.Erased(s, b)) << b;
            }
    }
}

TEST(RelocJob, MonahansPlacesEachSocketAndWritesItsTableWithSectorCodes) {
    JobRig j(0x6C, kImageBlocks);
    j.prog.host().ParamSet("MON: Number of Reserved blocks", 16);
    j.prog.host().ParamSet("Spare area", 1);
    for (unsigned s = 0; s < 4; ++s) j.Bad(s, kBad[s]);
    const auto r = j.Run();
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(r.socket_passed[s]) << s;
    PlacementCheck(j, kBad, j.g.blocks);
    for (unsigned s = 0; s < 4; ++s) {
        const auto repl = *reloc_model::Replacements(kBad[s], j.g.blocks, 0, true, j.g.blocks);
        const auto head = reloc_model::NrHead(kBad[s], repl, 16, j.g.blocks, false);
        const auto page = DevicePage(j, s, 0, j.g.pages_per_block - 1);
        const auto image = ImagePage(j, 0, j.g.pages_per_block - 1);
        ASSERT_TRUE(std::equal(head.begin(), head.end(), page.begin())) << s;
        EXPECT_TRUE(std::equal(page.begin() + long(head.size()), page.begin() + 2088, image.begin() + long(head.size())));
        for (uint32_t sec = 0; sec < 4; ++sec) {
            uint8_t c[6];
            ecc::ECC_Monahans_6BYTE(page.data() + 512 * sec, c, 1);
            EXPECT_TRUE(std::equal(c, c + 6, page.begin() + 2088 + 6 * sec)) << s << " sector " << sec;
        }
    }
}

TEST(RelocJob, BootRomPlacesEachSocketWithItsParity) {
    JobRig j(0xE1, kImageBlocks);
    j.prog.host().ParamSet("RBA area: Number of blocks", 16);
    for (unsigned s = 0; s < 4; ++s) j.Bad(s, kBad[s]);
    const auto r = j.Run();
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(r.socket_passed[s]) << s;
    PlacementCheck(j, kBad, j.g.blocks);
    for (unsigned s = 0; s < 4; ++s) {
        const auto page = DevicePage(j, s, 0, j.g.pages_per_block - 1);
        uint8_t p[30];
        ecc::CalBootRomEcc(page.data(), p);
        for (unsigned i = 0; i < 30; ++i) ASSERT_EQ(page[2080 + i], p[29 - i]) << s << " " << i;
        EXPECT_EQ(page[0], 0x4E);
        EXPECT_EQ(page[2], kBad[s].size());
    }
}

TEST(RelocJob, ASocketWithMoreBadBlocksThanTheReserveFailsAlone) {
    JobRig j(0xC9, kImageBlocks);
    j.prog.host().ParamSet("MON: Number of Reserved blocks", 2);
    Bad bad = {{{3}, {2, 5, 7}, {}, {6}}};
    for (unsigned s = 0; s < 4; ++s) j.Bad(s, bad[s]);
    const auto r = j.Run();
    EXPECT_TRUE(r.socket_passed[0]);
    EXPECT_FALSE(r.socket_passed[1]);
    EXPECT_TRUE(r.socket_passed[2]);
    EXPECT_TRUE(r.socket_passed[3]);
    const auto& log = j.prog.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Found too many bad blocks: 3, on DUT3, max allowed is 2 \n"), log.end());
    EXPECT_TRUE(j.Holds(0, 1023, 3));
    EXPECT_TRUE(j.Holds(3, 1023, 6));
}

// Lexmark: job 1 writes the tables; job 2 starts from job 1's dumps, in which socket 1's block 9
// has lost its factory mark: the table read back still names it, and socket 0 gains a new
// factory bad block that the table cannot know.
TEST(RelocJob, LexmarkTableIsReadBackInTheNextJobAndMergedWithFactoryMarks) {
    const std::string dir = UniqueTempDir();
    auto params = [](JobRig& j) {
        j.prog.host().ParamSet("Lex: Manufactory ID", 0x2C);
        j.prog.host().ParamSet("Lex: Device ID", 0xA1);
        j.prog.host().ParamSet("Lex: Number of Reserved blocks", 16);
        j.prog.host().ParamSet("bad block detection", 1);
        j.prog.host().ParamSet("Check BB Marker In DataFile", 0);   // the slot's 00 sits at spare byte 0
    };
    const Bad first = {{{3}, {5, 9}, {}, {}}};
    {
        JobRig j(0xDE, kImageBlocks);
        params(j);
        // Image bytes after the entries read as empty slots.
        for (uint32_t k = 0xB0; k < 0x100; ++k) j.image[k] = 0xFF;
        j.prog.host().ImageSet(j.image);
        for (unsigned s = 0; s < 4; ++s) j.Bad(s, first[s]);
        const auto r = j.Run();
        for (unsigned s = 0; s < 4; ++s) ASSERT_TRUE(r.socket_passed[s]) << s;
        PlacementCheck(j, first, j.g.blocks, {0, 63});
        const auto p0 = DevicePage(j, 1, 0, 0);
        EXPECT_EQ(std::vector<uint8_t>(p0.begin() + 0xB0, p0.begin() + 0xB8),
                  (std::vector<uint8_t>{0xFF, 3, 5, 0, 0xFE, 3, 9, 0}));
        ASSERT_TRUE(j.prog.DumpsSave(dir + "lex", nullptr));
    }
    // Clear block 9's mark in socket 1's dump (spare byte 0 of every page).
    {
        JobRig g(0xDE, 1);
        const std::string path = dir + "lex1.bin";
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f.good());
        for (uint32_t pg = 0; pg < g.g.pages_per_block; ++pg) {
            f.seekp(long((size_t(9) * g.g.pages_per_block + pg) * g.g.PageBytes() + g.g.MainBytes()));
            f.put(char(0xFF));
        }
    }
    JobRig j(0xDE, kImageBlocks);
    params(j);
    for (uint32_t k = 0xB0; k < 0x100; ++k) j.image[k] = 0xFF;
    j.prog.host().ImageSet(j.image);
    for (unsigned s = 0; s < 4; ++s) ASSERT_TRUE(j.prog.DumpLoad(s, dir + "lex" + std::to_string(s) + ".bin"));
    j.Bad(0, {3, 4});
    const auto r = j.Run();
    for (unsigned s = 0; s < 4; ++s) ASSERT_TRUE(r.socket_passed[s]) << s;
    const Bad second = {{{3, 4}, {5, 9}, {}, {}}};
    PlacementCheck(j, second, j.g.blocks, {0, 63});
    const auto p1 = DevicePage(j, 1, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(p1.begin() + 0xB0, p1.begin() + 0xB8),
              (std::vector<uint8_t>{0xFF, 3, 5, 0, 0xFE, 3, 9, 0}));
    std::remove((dir + "lex0.bin").c_str());
    std::remove((dir + "lex1.bin").c_str());
    std::remove((dir + "lex2.bin").c_str());
    std::remove((dir + "lex3.bin").c_str());
}

} // namespace
