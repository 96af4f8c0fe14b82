// Every device a job may name runs a clean Erase/Program/Verify/Read job end to end with the
// module loaded as built for that device: the Skip placement (logical block n on the n-th good
// block of each socket) holds on every socket byte for byte, the read-back equals the image, and
// the module identified the device by the device's own ID.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "sim/device_defs.h"
#include "sim/nand_geometry.h"
#include "sim/programmer.h"

namespace {

// The (n+1)-th block from 0 that is not in bad.
uint32_t NthGood(uint32_t n, const std::vector<uint32_t>& bad) {
    for (uint32_t b = 0;; ++b) {
        if (std::count(bad.begin(), bad.end(), b)) continue;
        if (n-- == 0) return b;
    }
}

// Random main bytes, erased spare bytes (an image without spare data of its own).
std::vector<uint8_t> ImageOf(const sim::NandGeometry& g, uint32_t blocks, uint32_t seed) {
    std::vector<uint8_t> image(size_t(blocks) * g.pages_per_block * g.PageBytes(), 0xFF);
    uint32_t x = seed;
    for (size_t at = 0; at < image.size(); at += g.PageBytes())
        for (uint32_t k = 0; k < g.MainBytes(); ++k) {
            x = x * 1664525u + 1013904223u;
            image[at + k] = uint8_t(x >> 24);
        }
    return image;
}

} // namespace

namespace sim {
// Names the case in gtest's messages.
void PrintTo(const SimDevice& d, std::ostream* os) { *os << d.name; }
} // namespace sim

namespace {

// A page of the image as the device holds it: the program path sends image byte 2k as the high
// half of bus word k, and the device keeps each word low byte first.
std::vector<uint8_t> DeviceBytesOf(const sim::NandGeometry& g, std::vector<uint8_t> page) {
    if (g.bus_bytes == 2)
        for (size_t k = 0; k + 1 < page.size(); k += 2) std::swap(page[k], page[k + 1]);
    return page;
}

class EveryDevice : public ::testing::TestWithParam<sim::SimDevice> {};

TEST_P(EveryDevice, CleanJobPlacesTheImageOnEverySocket) {
    sim::NandGeometry g;
    ASSERT_TRUE(sim::NandGeometryByName(GetParam().name, &g));
    ASSERT_EQ(g.def, GetParam().def);
    sim::Programmer prog(g);
    constexpr uint32_t kImageBlocks = 3;
    const std::vector<std::vector<uint32_t>> bad = {{}, {1}, {}, {2, 3}};
    for (unsigned s = 0; s < 4; ++s) {
        sim::NandFaults f;
        f.bad_blocks.insert(bad[s].begin(), bad[s].end());
        prog.FaultsSet(s, f);
    }
    const std::vector<uint8_t> image = ImageOf(g, kImageBlocks, 0x1234u + g.blocks);
    prog.host().ParamSet("Bad block handling type", 1);
    prog.host().ImageSet(image);
    sim::JobPlan plan;
    plan.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify, sim::JobOp::kRead};
    const sim::JobResult r = prog.JobRun(plan);

    ASSERT_TRUE(r.completed);
    for (const sim::JobStep& step : r.steps)
        EXPECT_TRUE(step.Passed()) << step.name << (step.error ? std::string(": ") + step.error->what() : "");
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(r.socket_passed[s]) << "socket " << s;
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(r.bad_blocks[s], bad[s]) << "socket " << s;
    ASSERT_GE(r.read_image.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), r.read_image.begin()));
    const size_t blockBytes = size_t(g.pages_per_block) * g.PageBytes();
    for (unsigned s = 0; s < 4; ++s) {
        sim::NandDevice& dev = prog.Device(s);
        for (uint32_t n = 0; n < kImageBlocks; ++n) {
            const uint32_t phys = NthGood(n, bad[s]);
            for (uint32_t pg = 0; pg < g.pages_per_block; ++pg) {
                const auto page = dev.PageGet(dev.Row(phys, pg));
                const auto from = image.begin() + ptrdiff_t(n * blockBytes + size_t(pg) * g.PageBytes());
                ASSERT_EQ(page, DeviceBytesOf(g, std::vector<uint8_t>(from, from + g.PageBytes())))
                    << "socket " << s << " logical block " << n << " on block " << phys << " page " << pg;
            }
        }
        // Nothing else was programmed.
        EXPECT_EQ(dev.ProgrammedRows().size(), size_t(kImageBlocks) * g.pages_per_block) << "socket " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, EveryDevice, ::testing::ValuesIn(sim::SimDevices()),
                         [](const ::testing::TestParamInfo<sim::SimDevice>& info) {
                             std::string n = info.param.name;
                             std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(uint8_t(c)); }, '_');
                             return n;
                         });

} // namespace
