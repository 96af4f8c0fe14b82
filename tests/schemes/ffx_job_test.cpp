// The FlashFX schemes as whole jobs on the simulated programmer, on the whole-device test shapes
// "ffx" (8-bit bus) and "ffx_x16" (16-bit bus), 256 blocks, so that the jobs reach the top of the
// device: four sockets with different bad blocks, every image block found on each passed
// socket's device where the rules (sim/ffx_model.h) place it, the map pages or the "dBBM5.00"
// header with the variant's spare codes on the device bytes, the unused reserve erased, and a
// socket that cannot be served failing alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sim/ffx_model.h"
#include "sim/nand_geometry.h"
#include "sim/programmer.h"

namespace {

namespace fm = sim::ffx_model;
using Bad = std::array<std::vector<uint32_t>, 4>;

using namespace sim::ffx_model;

// One test's simulated programmer with its image and shape. The constructor fixes device, scheme
// and image; Blank then edits the image, Run hands it over and executes the job, and the Holds and
// AllFF checks read the devices afterwards.
struct Job {
    sim::NandGeometry g;
    std::unique_ptr<sim::Programmer> prog;
    std::vector<uint8_t> image;
    fm::Shape shape{};

    // The spare bytes stay 0xFF and only the main areas get pseudo-random data, so a block landing
    // on the wrong physical block shows up as a mismatch. The seed makes the content repeatable
    // from run to run.
    Job(const char* device, uint32_t id, uint32_t imageBlocks, uint32_t seed) {
        EXPECT_TRUE(sim::NandGeometryByName(device, &g));
        prog = std::make_unique<sim::Programmer>(g);
        prog->host().ParamSet("Bad block handling type", id);
        image.assign(size_t(imageBlocks) * g.pages_per_block * g.PageBytes(), 0xFF);
        uint32_t x = seed;
        for (size_t at = 0; at < image.size(); at += g.PageBytes())
            for (uint32_t k = 0; k < g.MainBytes(); ++k) {
                x = x * 1664525u + 1013904223u;
                // The top byte is taken because the low bits of a generator modulo 2^32 repeat
                // after very short periods, which would make pages look alike.
                image[at + k] = uint8_t(x >> 24);
            }
        // The model counts in bytes: the spare size is the whole page less the main area, and the
        // last field is true for a bus of two bytes.
        shape = {g.blocks, g.pages_per_block, g.MainBytes(), g.PageBytes() - g.MainBytes(), g.bus_bytes == 2};
    }
    // Must be called before Run, which is where the image is handed to the programmer. The later
    // comparisons use the same blanked image.
    void Blank(uint32_t block) {
        const size_t bb = size_t(g.pages_per_block) * g.PageBytes();
        std::fill_n(image.begin() + long(block * bb), bb, 0xFF);
    }
    // Index s of bad lists the bad blocks of socket s. The faults are set before the job starts,
    // so the erase already meets them.
    sim::JobResult Run(const Bad& bad) {
        for (unsigned s = 0; s < 4; ++s) {
            sim::NandFaults f;
            f.bad_blocks.insert(bad[s].begin(), bad[s].end());
            // The 16-bit mark table reads the low bytes of spare words 0 and 2.
            if (shape.wide) f.mark_bytes = {0, 1, 4, 5};
            prog->FaultsSet(s, f);
        }
        prog->host().ImageSet(image);
        sim::JobPlan job;
        job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify};
        return prog->JobRun(job);
    }
    // The device bytes of a page the programmer was handed (a 16-bit device keeps each word low
    // byte first).
    std::vector<uint8_t> Dev(const std::vector<uint8_t>& handed) const { return Exchanged(handed, shape.wide); }
    std::vector<uint8_t> Device(unsigned s, uint32_t block, uint32_t page) {
        return prog->Device(s).PageGet(prog->Device(s).Row(block, page));
    }
    std::vector<uint8_t> ImagePage(uint32_t block, uint32_t page) const {
        const size_t at = (size_t(block) * g.pages_per_block + page) * g.PageBytes();
        return {image.begin() + long(at), image.begin() + long(at + g.PageBytes())};
    }
    // Compares whole pages, spare included, of physical block phys with image block logical. A
    // fromPage of 1 leaves out page 0, for a block whose first page the scheme writes itself.
    bool Holds(unsigned s, uint32_t phys, uint32_t logical, uint32_t fromPage = 0) {
        for (uint32_t pg = fromPage; pg < g.pages_per_block; ++pg)
            if (Device(s, phys, pg) != Dev(ImagePage(logical, pg))) return false;
        return true;
    }
    bool AllFF(unsigned s, uint32_t block, uint32_t fromPage) {
        for (uint32_t pg = fromPage; pg < g.pages_per_block; ++pg) {
            const auto p = Device(s, block, pg);
            if (!std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0xFF; })) return false;
        }
        return true;
    }
    // Matches a complete log entry, so the expected text has to carry its trailing newline or
    // space.
    bool Logged(const std::string& line) const {
        const auto& log = prog->host().EventLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

struct MapCase {
    uint32_t id;
    const char* device;
};

class FfxMapJob : public ::testing::TestWithParam<MapCase> {};

// The model computes where this scheme should put things for a socket's bad list, and the device
// contents are then compared with that, block by block over the data area and the reserve.
TEST_P(FfxMapJob, EverySocketHoldsItsImageAndItsMap) {
    const MapCase& c = GetParam();
    // The reserve is 6 of 256 blocks, so data blocks run from 0 to 249. The image has two blocks
    // more, 250 and 251, which stand for the two map copies and are blanked below.
    constexpr uint32_t M = 6, P = 250;
    Job j(c.device, c.id, P + 2, 0x5EED + c.id);
    j.Blank(P);
    j.Blank(P + 1);
    // Sockets 1 and 2 mix bad data blocks with a bad block in the reserve. Socket 3 has five bad
    // data blocks, but 6 reserve blocks less 2 for the map leave room for four, so it must fail
    // while the others pass.
    const Bad bad = {{{}, {3, 100, 255}, {7, 8, 254}, {1, 2, 3, 4, 5}}};
    const auto r = j.Run(bad);
    ASSERT_TRUE(r.completed);
    EXPECT_TRUE(j.Logged("Reserved block array too small, need:5 blocks on DUT4 \n"));
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.socket_passed[s], s != 3);
        if (s == 3) continue;
        const fm::Reserve res =
            c.id == kMv ? fm::TopDown(j.shape, M, bad[s], 0, false) : fm::BottomUp(j.shape, M, bad[s]);
        ASSERT_TRUE(res.fail.empty());
        // Collects the physical blocks that need not be erased: bad ones first, then those holding
        // data or a map copy. What is left of the reserve is checked at the end.
        std::set<uint32_t> used(bad[s].begin(), bad[s].end());
        for (uint32_t l = 0; l < P; ++l) {
            const auto it = res.repl.find(l);
            const uint32_t phys = it == res.repl.end() ? l : it->second;
            if (it == res.repl.end()) {
                // Guards the expectation itself: a block without a replacement must be good,
                // otherwise the model would be asking for data on a bad block.
                ASSERT_EQ(std::count(bad[s].begin(), bad[s].end(), l), 0);
            }
            ASSERT_TRUE(j.Holds(s, phys, l)) << "logical " << l << " on " << phys;
            used.insert(phys);
        }
        for (unsigned copy = 0; copy < 2; ++copy) {
            // The model's page is in the byte order handed to the programmer, so it goes through
            // Dev before it is compared with device bytes. MapSpare adds the codes that belong to
            // this scheme.
            const auto want = MapSpare(c.id, j.shape, fm::MapPage(j.shape, M, res, copy));
            EXPECT_EQ(j.Device(s, res.lo + copy, 0), j.Dev(want)) << "copy " << copy;
            EXPECT_TRUE(j.AllFF(s, res.lo + copy, 1));
            used.insert(res.lo + copy);
        }
        for (uint32_t b = P; b < 256; ++b)
            if (used.count(b) == 0) {
                EXPECT_TRUE(j.AllFF(s, b, 0)) << b;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, FfxMapJob,
                         ::testing::Values(MapCase{kV3, "ffx"}, MapCase{kV3, "ffx_x16"}, MapCase{kV41, "ffx"},
                                           MapCase{kV41, "ffx_x16"}, MapCase{kOmap, "ffx"}, MapCase{kMv, "ffx"},
                                           MapCase{kMv, "ffx_x16"}),
                         [](const ::testing::TestParamInfo<MapCase>& i) {
                             // The id alone would give duplicate test names, since several schemes
                             // run on both devices.
                             return "id" + std::to_string(i.param.id) + "_" + std::string(i.param.device);
                         });

TEST(FfxXLoaderJob, BootImagesSkipAndTheFileSystemIsReplaced) {
    // Image 1 in 0-3 (spare 4, 5), image 2 in 6-9 (spare 10, 11), file system from 12; r = 5.
    constexpr uint32_t M = 5, P = 251, F = 12;
    Job j("ffx", kTi, P + 2, 77);
    // The reserve belonging to a file system from block 12 is (256 - 12) x 3 / 128 = 732 / 128,
    // truncated to 5. The maximum set here has to agree with it or the scheme refuses to start.
    for (const auto& [n, v] : std::vector<std::pair<const char*, uint32_t>>{
             {"TI Partition: 2nd Image Start Block", 6}, {"TI Partition: FS Image Start Block", F},
             {"TI Partition: 1st Image Code Size (blocks)", 4}, {"TI Partition: 2nd Image Code Size (blocks)", 4},
             {"BB: max allowed", M}})
        j.prog->host().ParamSet(n, v);
    // The spare blocks behind both boot images and the two map blocks carry no data of their own.
    for (uint32_t b : {4u, 5u, 10u, 11u, P, P + 1}) j.Blank(b);
    // On socket 1, block 2 moves image blocks 2 and 3 to 3 and 4, and block 7 moves 7, 8, 9 to 8,
    // 9, 10. On socket 2, block 5 is only a spare and shifts nothing. Socket 3 has three bad
    // blocks among 0 to 5, where two spares exist.
    const Bad bad = {{{}, {2, 7, 254}, {5, 100, 255}, {1, 3, 4}}};
    const auto r = j.Run(bad);
    ASSERT_TRUE(r.completed);
    EXPECT_TRUE(j.Logged("There are too many bad blocks in Image 1 on the device "));
    EXPECT_TRUE(j.Logged("need:3 blocks of padding on DUT1 \n"));
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.socket_passed[s], s != 3);
        if (s == 3) continue;
        const std::set<uint32_t> isBad(bad[s].begin(), bad[s].end());
        // Each boot image from its start block, skipping its bad blocks.
        for (const auto& [first, count] : {std::pair<uint32_t, uint32_t>{0, 4}, {6, 4}}) {
            // phys is never set back within an image, so one bad block shifts the blocks after it
            // as well and further bad blocks add to the shift.
            uint32_t phys = first;
            for (uint32_t l = first; l < first + count; ++l, ++phys) {
                while (isBad.count(phys)) ++phys;
                EXPECT_TRUE(j.Holds(s, phys, l)) << "logical " << l << " on " << phys;
            }
        }
        // The file system part is replaced rather than shifted, so the model gets its start block
        // and the comparison begins at F.
        const fm::Reserve res = fm::TopDown(j.shape, M, bad[s], F, true);
        ASSERT_TRUE(res.fail.empty());
        for (uint32_t l = F; l < P; ++l) {
            const auto it = res.repl.find(l);
            ASSERT_TRUE(j.Holds(s, it == res.repl.end() ? l : it->second, l)) << l;
        }
        for (unsigned copy = 0; copy < 2; ++copy)
            EXPECT_EQ(j.Device(s, res.lo + copy, 0), fm::MapPage(j.shape, M, res, copy, F)) << copy;
    }
}

class Ffx33Job : public ::testing::TestWithParam<MapCase> {};

TEST_P(Ffx33Job, EverySocketHoldsItsImageAndItsHeader) {
    const MapCase& c = GetParam();
    // The image covers the whole device. Blocks 0 to 249 carry data, and block I - 2 = 254
    // supplies the header block's spare area and later pages.
    constexpr uint32_t M = 6, I = 256;
    Job j(c.device, c.id, I, 0xC0DE + c.id);
    j.prog->host().ParamSet("Serial Number", 0xA5A5);
    // On a 16-bit bus the status byte shares spare word 0 with the mark: the image check for
    // marks must be off.
    if (c.id == kBcm && j.shape.wide) j.prog->host().ParamSet("Check BB Marker In DataFile", 0);
    // Two header blocks leave four of the six reserve blocks for replacements, so the fifth bad
    // block of socket 3 finds none.
    const Bad bad = {{{}, {3, 255}, {7, 253, 254}, {1, 2, 3, 4, 5}}};
    const auto r = j.Run(bad);
    ASSERT_TRUE(r.completed);
    EXPECT_TRUE(j.Logged("No free block left in the reserved area for bad block 5 on DUT1 \n"));
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.socket_passed[s], s != 3);
        if (s == 3) continue;
        const fm::Header33 a = fm::Allocate33(j.shape, M, I, bad[s]);
        ASSERT_TRUE(a.fail.empty());
        std::set<uint32_t> used(bad[s].begin(), bad[s].end());
        for (uint32_t l = 0; l < I - M; ++l) {
            const auto it = a.repl.find(l);
            const uint32_t phys = it == a.repl.end() ? l : it->second;
            ASSERT_TRUE(j.Holds(s, phys, l)) << "logical " << l << " on " << phys;
            used.insert(phys);
        }
        // The header: page 0's main area, the image's spare (with the BCM5892 codes); the other
        // pages of image block I - 2.
        auto handed = j.ImagePage(I - 2, 0);
        std::fill_n(handed.begin(), j.shape.main_bytes, 0xFF);
        const auto hd = fm::Header33Bytes(j.shape, M, 0xA5A5, a);
        std::copy(hd.begin(), hd.end(), handed.begin());
        if (c.id == kBcm) handed = BcmSpare(j.shape, handed, 32);
        EXPECT_EQ(j.Device(s, a.g, 0), j.Dev(handed));
        EXPECT_TRUE(j.Holds(s, a.g, I - 2, 1));
        used.insert(a.g);
        // Only a.g was added to used. The other header block, a.h, is therefore expected to be
        // erased here like an unused reserve block.
        for (uint32_t b = I - M; b < 256; ++b)
            if (used.count(b) == 0) {
                EXPECT_TRUE(j.AllFF(s, b, 0)) << b;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, Ffx33Job,
                         ::testing::Values(MapCase{kV33, "ffx"}, MapCase{kV33, "ffx_x16"}, MapCase{kBcm, "ffx"},
                                           MapCase{kBcm, "ffx_x16"}),
                         [](const ::testing::TestParamInfo<MapCase>& i) {
                             return "id" + std::to_string(i.param.id) + "_" + std::string(i.param.device);
                         });

} // namespace
