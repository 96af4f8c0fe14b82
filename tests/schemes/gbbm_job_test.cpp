// The GBBM version 2 schemes (0x21 on 512 + 16-byte pages, 0x1C on 2048 + 64) and the XSR
// control blocks (0xAC, 2048 + 64) as whole jobs on the simulated programmer: four sockets with
// different factory bad blocks, every image block found where the rules put it, every page of
// every control block equal to the bytes the model (sim/gbbm_model.h) lays out from the rules,
// and a socket that cannot be served failing alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/gbbm_model.h"
#include "sim/programmer.h"

namespace {

namespace gm = sim::gbbm_model;
using Bad = std::array<std::vector<uint32_t>, 4>;
using Params = std::vector<std::pair<std::string, uint32_t>>;

struct Rig {
    sim::NandGeometry g;
    sim::Programmer prog;
    std::vector<uint8_t> image;
    gm::Layout l;
    sim::JobSpec spec;

    Rig(const char* device, uint32_t id, const Params& params, uint32_t imageBlocks)
        : g(Geometry(device)), prog(g) {
        prog.host().ParamSet("Bad block handling type", id);
        for (const auto& [n, v] : params) prog.host().ParamSet(n, v);
        image.assign(size_t(imageBlocks) * g.pages_per_block * g.PageBytes(), 0xFF);
        uint32_t x = 0x9E3779B9u ^ id;
        for (size_t at = 0; at < image.size(); at += g.PageBytes())
            for (uint32_t k = 0; k < g.MainBytes(); ++k) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                image[at + k] = uint8_t(x >> 24);
            }
        prog.host().ImageSet(image);
        spec.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify};
        l.dev_blocks = g.blocks;
        l.pages_per_block = g.pages_per_block;
        l.main_bytes = g.MainBytes();
        l.spare_bytes = g.PageBytes() - g.MainBytes();
        for (const auto& [n, v] : params) gm::ParamTake(l, n, v);
        l.scheme = id == 0x21 ? gm::Scheme::kGbbm2 : id == 0x1C ? gm::Scheme::kUpcb : gm::Scheme::kXsr;
    }
    static sim::NandGeometry Geometry(const char* device) {
        sim::NandGeometry g;
        EXPECT_TRUE(sim::NandGeometryByName(device, &g)) << device;
        return g;
    }
    void BadSet(const Bad& bad) {
        for (unsigned s = 0; s < 4; ++s) {
            sim::NandFaults f;
            f.bad_blocks.insert(bad[s].begin(), bad[s].end());
            prog.FaultsSet(s, f);
        }
    }
    std::vector<uint8_t> Device(unsigned s, uint32_t block, uint32_t page) {
        return prog.Device(s).PageGet(prog.Device(s).Row(block, page));
    }
    std::vector<uint8_t> ImagePage(uint32_t block, uint32_t page) const {
        const size_t at = (size_t(block) * g.pages_per_block + page) * g.PageBytes();
        if (at >= image.size()) return std::vector<uint8_t>(g.PageBytes(), 0xFF);
        return std::vector<uint8_t>(image.begin() + long(at), image.begin() + long(at + g.PageBytes()));
    }
    static std::vector<uint8_t> ImageFn(const void* ctx, uint32_t block, uint32_t page) {
        return static_cast<const Rig*>(ctx)->ImagePage(block, page);
    }

    // Image blocks at their blocks and every control page as the model lays it out.
    // Image blocks past the image are erased padding and not looked at.
    void SocketCheck(unsigned s, const std::vector<uint32_t>& bad) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const gm::Socket m = gm::SocketModel(l, bad);
        ASSERT_TRUE(m.must_fail.empty()) << m.must_fail;
        const uint32_t imageBlocks = uint32_t(image.size() / (size_t(g.pages_per_block) * g.PageBytes()));
        for (uint32_t logical = 0; logical < std::min(l.ReadBlocks(), imageBlocks); ++logical) {
            if (l.scheme == gm::Scheme::kXsr && logical >= l.boot_blocks && logical < 8) continue;
            const uint32_t phys = gm::PhysOf(l, m, logical);
            for (uint32_t pg = 0; pg < g.pages_per_block; ++pg)
                ASSERT_EQ(Device(s, phys, pg), ImagePage(logical, pg)) << "image block " << logical << " page " << pg;
        }
        for (uint32_t k = 0; k < l.Controls(); ++k)
            for (uint32_t pg = 0; pg < g.pages_per_block; ++pg)
                ASSERT_EQ(Device(s, m.ctrl[k], pg), gm::ControlPage(l, m, k, pg, ImageFn, this))
                    << "control block " << k << " (block " << m.ctrl[k] << ") page " << pg;
    }
};

// ---- 0x21 on 512 + 16-byte pages: 4096 blocks, image from block 4000, RBA 4032-4095 ----

const Params kGbbm2 = {{"RBA area: Start block", 4032}, {"RBA area: Number of blocks", 64},
                       {"UBA area: Start block", 4000}, {"Unlocked area: Start block", 4010},
                       {"OS: Start block", 0},           {"OS: Number of blocks", 0}};

TEST(GbbmJob, Gbbm2PlacesEverySocketAndWritesItsControlBlocks) {
    Rig r("smallpage", 0x21, kGbbm2, 35);
    // Socket 0: a locked-area block and one below the UBA start; socket 1: the first RBA block and
    // the last block; socket 2: none; socket 3: unlocked-area blocks, one RBA block the up cursor
    // steps over.
    const Bad bad = {{{3, 4005}, {4032, 4095}, {}, {4012, 4020, 4034}}};
    r.BadSet(bad);
    const auto res = r.prog.JobRun(r.spec);
    for (const auto& st : res.steps) EXPECT_TRUE(st.Passed()) << st.name << (st.error ? st.error->what() : "");
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(res.socket_passed[s]) << s;
        r.SocketCheck(s, bad[s]);
    }
    // The sockets' own control blocks differ where their bad blocks do.
    EXPECT_NE(r.Device(0, 4032, 0), r.Device(1, 4033, 0));
    EXPECT_EQ(r.Device(1, 4033, 0)[10], uint8_t(4034 & 0xFF));
}

TEST(GbbmJob, Gbbm2SocketWithMoreBadBlocksThanTheRbaFailsAlone) {
    Params p = kGbbm2;
    p[1].second = 6;      // three replacement blocks
    p[0].second = 4090;
    Rig r("smallpage", 0x21, p, 4096 - 4000 - 6 + 3);
    const Bad bad = {{{4001}, {4001, 4002, 4003, 4011}, {}, {4050}}};
    r.BadSet(bad);
    const auto res = r.prog.JobRun(r.spec);
    EXPECT_TRUE(res.socket_passed[0]);
    EXPECT_FALSE(res.socket_passed[1]);
    EXPECT_TRUE(res.socket_passed[2]);
    EXPECT_TRUE(res.socket_passed[3]);
    for (unsigned s : {0u, 2u, 3u}) r.SocketCheck(s, bad[s]);
}

TEST(GbbmJob, Gbbm2OnTheCompiledDeviceStopsAtTheFirstControlPage) {
    const Params p = {{"RBA area: Start block", 1000}, {"RBA area: Number of blocks", 24},
                      {"UBA area: Start block", 990},  {"Unlocked area: Start block", 995},
                      {"OS: Start block", 0},           {"OS: Number of blocks", 0}};
    Rig r("compiled", 0x21, p, 13);
    const auto res = r.prog.JobRun(r.spec);
    const sim::JobStep* prog = res.Step("Program");
    ASSERT_NE(prog, nullptr);
    ASSERT_TRUE(prog->error);
    EXPECT_EQ(prog->error->code, 0x228u);
    EXPECT_EQ(prog->error->text, "Under development.");
    EXPECT_EQ(prog->error->file, "BBMgr_GBBM2");
}

// ---- 0x1C on 2048 + 64-byte pages: image from block 990, RBA 1000-1023 ----

const Params kUpcb = {{"RBA area: Start block", 1000}, {"RBA area: Number of blocks", 24},
                      {"UBA area: Start block", 990},  {"Unlocked area: Start block", 995},
                      {"OS: Start block", 0},           {"OS: Number of blocks", 0},
                      {"LPCB location in image file", 0}};

TEST(GbbmJob, UpcbPutsTheHeadersOverTheImagesControlPages) {
    Rig r("compiled", 0x1C, kUpcb, 13);
    const Bad bad = {{{992, 1000}, {}, {996, 1023}, {1001, 1002, 998}}};
    r.BadSet(bad);
    const auto res = r.prog.JobRun(r.spec);
    for (const auto& st : res.steps) EXPECT_TRUE(st.Passed()) << st.name << (st.error ? st.error->what() : "");
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(res.socket_passed[s]) << s;
        r.SocketCheck(s, bad[s]);
    }
    // Page 0 of the second UPCB names each socket's own first UPCB; sectors 2 and 3 are the image's.
    const auto a = r.Device(0, 1002, 0), b = r.Device(3, 1003, 0);
    EXPECT_EQ(a[10] | a[11] << 8, 1001);
    EXPECT_EQ(b[10] | b[11] << 8, 1000);
    EXPECT_EQ(b[512 + 10] | b[512 + 11] << 8, 1000);
    EXPECT_TRUE(std::equal(b.begin() + 1024, b.begin() + 2048, r.ImagePage(11, 0).begin() + 1024));
}

// ---- 0xAC on 2048 + 64-byte pages (128 blocks of 8 pages): the boot loader in blocks 0-7, RBA
// 104-127; the image reaches the control blocks, logical blocks 104 to 109 ----

const Params kXsrParams = {{"RBA area: Start block", 104},    {"RBA area: Number of blocks", 24},
                           {"Unlocked area: Start block", 12}, {"BootCode SizeBlock", 3},
                           {"Partition 1 ID", 0x10},           {"Partition 1 Attribute", 1},
                           {"Partition 1 Start", 8},           {"Partition 1 Length", 4},
                           {"Partition 2 ID", 0x11},           {"Partition 2 Attribute", 2},
                           {"Partition 2 Start", 12},          {"Partition 2 Length", 92},
                           {"Partition Table Format start size", 0}};

TEST(GbbmJob, XsrPlacesTheBootLoaderAndWritesTheControlBlocks) {
    Rig r("2k_small", 0xAC, kXsrParams, 110);
    r.l.parts = {{0x10, 1, 8, 4}, {0x11, 2, 12, 92}};
    const Bad bad = {{{1, 9}, {2, 3, 14, 127}, {}, {5, 6, 7, 104, 105, 11}}};
    r.BadSet(bad);
    const auto res = r.prog.JobRun(r.spec);
    for (const auto& st : res.steps) EXPECT_TRUE(st.Passed()) << st.name << (st.error ? st.error->what() : "");
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(res.socket_passed[s]) << s;
        r.SocketCheck(s, bad[s]);
    }
    // The boot-loader blocks the image does not fill stay erased.
    for (uint32_t b = 3; b < 8; ++b) EXPECT_TRUE(r.prog.Device(2).PageErased(r.prog.Device(2).Row(b, 0))) << b;
}

TEST(GbbmJob, XsrSocketWithTooManyBootAreaBadBlocksFailsAlone) {
    Rig r("2k_small", 0xAC, kXsrParams, 110);
    r.l.parts = {{0x10, 1, 8, 4}, {0x11, 2, 12, 92}};
    const Bad bad = {{{}, {1, 2, 3, 4, 5, 6}, {20}, {}}};
    r.BadSet(bad);
    const auto res = r.prog.JobRun(r.spec);
    EXPECT_FALSE(res.socket_passed[1]);
    for (unsigned s : {0u, 2u, 3u}) {
        EXPECT_TRUE(res.socket_passed[s]) << s;
        r.SocketCheck(s, bad[s]);
    }
    {
        std::string all;
        for (const auto& line : res.event_log) all += line;
        EXPECT_NE(all.find("There are too many bad blocks in BootLoader Area on the device need:2 blocks of padding on "
                           "DUT3 \n"),
                  std::string::npos);
    }
}

} // namespace
