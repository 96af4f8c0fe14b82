// The GBBM version 2 schemes (0x21 on 512 + 16-byte pages, 0x1C on 2048 + 64), the XSR
// control blocks (0xAC, 2048 + 64) and the version 2.2 SMD schemes (0x5F, 0x70, every page
// layout) as whole jobs on the simulated programmer: four sockets with
// different factory bad blocks, every image block found where the rules put it, every page of
// every control block equal to the bytes the model (sim/gbbm_model.h) lays out from the rules,
// and a socket that cannot be served failing alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ecc/hamming_s3.h"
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
    sim::JobPlan plan;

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
        plan.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify};
        l.dev_blocks = g.blocks;
        l.pages_per_block = g.pages_per_block;
        l.main_bytes = g.MainBytes();
        l.spare_bytes = g.PageBytes() - g.MainBytes();
        l.width = g.bus_bytes * 8;
        for (const auto& [n, v] : params) gm::ParamTake(l, n, v);
        l.scheme = gm::SchemeOfId(id);
        if (l.scheme == gm::Scheme::kSmd) gm::SmdPartsTake(l);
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
    const auto res = r.prog.JobRun(r.plan);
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
    const auto res = r.prog.JobRun(r.plan);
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
    const auto res = r.prog.JobRun(r.plan);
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
    const auto res = r.prog.JobRun(r.plan);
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
    const auto res = r.prog.JobRun(r.plan);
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
    const auto res = r.prog.JobRun(r.plan);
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

// ---- 0x5F: the version 2.2 SMD control blocks on every page layout ----

struct Smd {
    const char* device;
    uint32_t rba, amount, uba, unlocked;
    const char* name;
};
// Devices of 2048 + 64 bytes (EPIA and second UPCB) and of 512-byte pages. The image starts at the UBA start and reaches the
// six control blocks.
const Smd kSmdLayouts[] = {
    {"2k_small", 104, 24, 0, 12, "k2_8bit"},
    {"smallpage", 4032, 64, 4000, 4010, "small_8bit"},
};

Params SmdParams(const Smd& d, uint32_t parts = 2) {
    Params p = {{"RBA area: Start block", d.rba}, {"RBA area: Number of blocks", d.amount},
                {"UBA area: Start block", d.uba}, {"Unlocked area: Start block", d.unlocked},
                {"NumOfPartEntry", parts},       {"EPIAID", 0x12345678},
                {"EPIASize", 0x00A0B0C0}};
    for (uint32_t i = 1; i <= parts; ++i) {
        const std::string k = "Partition " + std::to_string(i) + " ";
        p.push_back({k + "ID", 0x20 + i});
        p.push_back({k + "Attribute", i});
        p.push_back({k + "Start", 7 * i});
        p.push_back({k + "Length", 100 + i});
    }
    return p;
}
uint32_t SmdImageBlocks(const sim::NandGeometry& g, const Smd& d) { return g.blocks - d.uba - d.amount + 6; }

// A locked-area block (and one below the UBA start where there is room), the first RBA block and
// the last block, none, and unlocked-area blocks with an RBA block the up cursor steps over.
Bad SmdBad(const sim::NandGeometry& g, const Smd& d) {
    std::vector<uint32_t> first = {d.uba + 2, d.unlocked + 1};
    if (d.uba > 4) first.insert(first.begin(), d.uba - 3);
    return {{first, {d.rba, g.blocks - 1}, {}, {d.unlocked + 2, d.unlocked + 3, d.rba + 4, d.rba + 1}}};
}

struct SmdRig : Rig {
    // imageBlocks 0: the image reaches the control blocks.
    explicit SmdRig(const Smd& d, uint32_t id = 0x5F, uint32_t imageBlocks = 0)
        : Rig(d.device, id, SmdParams(d), imageBlocks != 0 ? imageBlocks : SmdImageBlocks(Geometry(d.device), d)) {
        l.epia_inf1 = "SMD image";
        l.epia_inf2 = std::string(300, 'x');
        prog.host().StringParamSet("EPIAInf1", l.epia_inf1);
        prog.host().StringParamSet("EPIAInf2", l.epia_inf2);
    }
    // Record page `index` of the host's work space (28 pages, one per record kind and socket).
    std::vector<uint8_t> WorkPage(uint32_t index) {
        uint8_t* ws = nullptr;
        prog.host().WorkSpaceGet(&ws);
        const size_t bytes = g.PageBytes();
        return std::vector<uint8_t>(ws + index * bytes, ws + (index + 1) * bytes);
    }
};

class Gbbm22Layout : public ::testing::TestWithParam<Smd> {};

TEST_P(Gbbm22Layout, PlacesEverySocketAndWritesItsControlBlocks) {
    SmdRig r(GetParam());
    const Bad bad = SmdBad(r.g, GetParam());
    r.BadSet(bad);
    const auto res = r.prog.JobRun(r.plan);
    for (const auto& st : res.steps) EXPECT_TRUE(st.Passed()) << st.name << (st.error ? st.error->what() : "");
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(res.socket_passed[s]) << s;
        r.SocketCheck(s, bad[s]);
    }
    // Every record page lies in the host's work space: kind 0 at 0, 1 at 4, 3 at 8, 4 at 12, 2 at
    // 16, 6 at 20, 5 at 24, plus the socket.
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const gm::Socket m = gm::SocketModel(r.l, bad[s]);
        EXPECT_EQ(r.WorkPage(0 + s), gm::HeaderPage(r.l, "ULOCKPCH", m.ctrl[3], 0));
        EXPECT_EQ(r.WorkPage(4 + s), gm::PartiPage(r.l));
        EXPECT_EQ(r.WorkPage(8 + s), gm::MapPage(r.l, m, true));
        EXPECT_EQ(r.WorkPage(12 + s), gm::MapPage(r.l, m, false));
        EXPECT_EQ(r.WorkPage(16 + s), gm::HeaderPage(r.l, "LOCKPCHD", m.ctrl[5], 2));
        EXPECT_EQ(r.WorkPage(20 + s), gm::EpiaPage(r.l));
        EXPECT_EQ(r.WorkPage(24 + s), gm::HeaderPage(r.l, "ULOCKPCH", m.ctrl[2], 5));
    }
}

INSTANTIATE_TEST_SUITE_P(Smd, Gbbm22Layout, ::testing::ValuesIn(kSmdLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes of the 2 KB layout written out by hand: the records as the operator sees them.
TEST(GbbmJob, SmdTwoKilobyteRecordsByteByByte) {
    SmdRig r(kSmdLayouts[0]);
    const auto res = r.prog.JobRun(r.plan);
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(res.socket_passed[s]) << s;
    // No bad blocks: first UPCB 106, second UPCB 107, first LPCB 127, second 126.
    const auto up = r.Device(0, 106, 0), up2 = r.Device(0, 107, 0), lp = r.Device(0, 127, 0);
    const uint8_t head[20] = {'U', 'L', 'O', 'C', 'K', 'P', 'C', 'H', 1, 0, 107, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(head, head + 20, up.begin()));
    EXPECT_TRUE(std::equal(head, head + 20, up.begin() + 512));
    EXPECT_EQ(up2[10], 106);
    const uint8_t epia[8] = {0x78, 0x56, 0x34, 0x12, 0xC0, 0xB0, 0xA0, 0x00};
    EXPECT_TRUE(std::equal(epia, epia + 8, up.begin() + 1024));
    EXPECT_EQ(std::string(up.begin() + 1032, up.begin() + 1041), "SMD image");
    EXPECT_TRUE(std::all_of(up.begin() + 1041, up.begin() + 1032 + 252, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::string(up.begin() + 1284, up.begin() + 1284 + 252), std::string(252, 'x'));
    const uint8_t parti[32] = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00, 2, 0, 0, 0,
                               0x21, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 101, 0, 0, 0};
    EXPECT_TRUE(std::equal(parti, parti + 32, lp.begin() + 1024));
    EXPECT_EQ(lp[10], 126);
    // Spare group of sector 2 (EPIA): FF FF FF FF FF FE FF FF, the inverted code, FF.
    const uint8_t mark[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    EXPECT_TRUE(std::equal(mark, mark + 8, up.begin() + 2048 + 32));
    uint8_t c[3];
    ecc::EccGen3(up.data() + 1024, true, c);
    EXPECT_TRUE(std::equal(c, c + 3, up.begin() + 2048 + 40));
    for (uint32_t b : {104u, 105u, 126u})
        for (uint32_t pg = 0; pg < r.g.pages_per_block; ++pg)
            EXPECT_EQ(r.Device(0, b, pg), std::vector<uint8_t>(r.g.PageBytes(), 0xFF)) << b << " " << pg;
}

// 200 unlocked-area bad blocks on a 2 KB page: the map fills sector 0 with entries 0-126 and
// sector 1 with 127-199; 255 listed bad blocks fail their socket alone, with the event-log line.
TEST(GbbmJob, SmdFourSectorMapHoldsTwoHundredBadBlocks) {
    const Smd d = {"2048blocks", 1500, 548, 1000, 1010, "big"};
    SmdRig r(d, 0x5F, 1);
    r.plan.ops = {sim::JobOp::kIdCheck};
    std::vector<uint32_t> two, over;
    for (uint32_t i = 0; i < 200; ++i) two.push_back(1020 + i);
    for (uint32_t i = 0; i < 255; ++i) over.push_back(1020 + i);
    const Bad bad = {{two, over, {}, {}}};
    r.BadSet(bad);
    const auto res = r.prog.JobRun(r.plan);
    EXPECT_TRUE(res.socket_passed[0]);
    EXPECT_FALSE(res.socket_passed[1]);
    EXPECT_TRUE(res.socket_passed[2]);
    const gm::Socket m = gm::SocketModel(r.l, two);
    ASSERT_TRUE(m.must_fail.empty());
    const auto ubmp = r.WorkPage(8);
    EXPECT_EQ(ubmp, gm::MapPage(r.l, m, true));
    EXPECT_EQ(ubmp[512 + 4] | ubmp[512 + 5] << 8, 1020 + 127);
    EXPECT_EQ(ubmp[512 + 4 + 4 * 72] | ubmp[512 + 5 + 4 * 72] << 8, 1020 + 199);
    EXPECT_EQ(ubmp[512 + 4 + 4 * 73], 0xFF);
    std::string all;
    for (const auto& line : res.event_log) all += line;
    EXPECT_NE(all.find("Map table is too small for 255 blocks on DUT2 \n"), std::string::npos) << all;
}

// What a user gets wrong is refused before any data is written, with the exact text.
struct SmdRefusal {
    const char* name;
    Params change;
    const char* drop;           // a parameter left out
    uint32_t workspace;         // bytes; 0: the host's own
    uint32_t code;
    const char* text;
};
const SmdRefusal kSmdRefusals[] = {
    {"too_many_entries", {{"NumOfPartEntry", 32}}, nullptr, 0, 0x229, "NumOfPartEntry 32 exceeds the 31 partition entries"},
    {"missing_entry", {}, "Partition 2 Start", 0, 0x229, "Missing parameter: Partition 2 Start"},
    {"missing_epia", {}, "EPIASize", 0, 0x229, "Missing parameter: EPIASize"},
    {"small_workspace", {}, nullptr, 28 * 2112 - 1, 0x221, "Work Space not large enough, check Database !!!"},
    {"rba_not_at_end", {{"RBA area: Start block", 103}}, nullptr, 0, 0x229, "RBA area is not at the end of the device"},
};
class Gbbm22Refusal : public ::testing::TestWithParam<SmdRefusal> {};

TEST_P(Gbbm22Refusal, RefusedBeforeAnyDataIsWritten) {
    const SmdRefusal& c = GetParam();
    Params p = SmdParams(kSmdLayouts[0]);
    for (const auto& [n, v] : c.change)
        for (auto& e : p)
            if (e.first == n) e.second = v;
    if (c.drop != nullptr) p.erase(std::find_if(p.begin(), p.end(), [&](const auto& e) { return e.first == c.drop; }));
    Rig r("2k_small", 0x5F, p, 110);
    if (c.workspace != 0) r.prog.host().WorkSpaceResize(c.workspace);
    const auto res = r.prog.JobRun(r.plan);
    bool seen = false;
    for (const auto& st : res.steps)
        if (st.error) {
            EXPECT_EQ(st.error->code, c.code);
            EXPECT_EQ(st.error->text, c.text);
            seen = true;
            break;
        }
    EXPECT_TRUE(seen);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_FALSE(res.socket_passed[s]);
        for (uint32_t b = 0; b < r.g.blocks; ++b) ASSERT_TRUE(r.prog.Device(s).PageErased(r.prog.Device(s).Row(b, 0))) << b;
    }
}
INSTANTIATE_TEST_SUITE_P(Smd, Gbbm22Refusal, ::testing::ValuesIn(kSmdRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A socket with more bad blocks than the RBA serves fails alone.
TEST(GbbmJob, SmdSocketWithMoreBadBlocksThanTheRbaFailsAlone) {
    Smd d = kSmdLayouts[0];
    d.rba = 118;
    d.amount = 10;   // four replacement blocks
    SmdRig r(d);
    const Bad bad = {{{20}, {13, 14, 15, 16, 17}, {}, {5}}};
    r.BadSet(bad);
    const auto res = r.prog.JobRun(r.plan);
    EXPECT_FALSE(res.socket_passed[1]);
    for (unsigned s : {0u, 2u, 3u}) {
        EXPECT_TRUE(res.socket_passed[s]) << s;
        r.SocketCheck(s, bad[s]);
    }
}

// ---- 0x70: the SMD layout, rebuilt at the first image page ----

TEST(GbbmJob, AmaxPlacesEverySocketAndWritesItsControlBlocks) {
    SmdRig r(kSmdLayouts[0], 0x70);
    const Bad bad = SmdBad(r.g, kSmdLayouts[0]);
    r.BadSet(bad);
    const auto res = r.prog.JobRun(r.plan);
    for (const auto& st : res.steps) EXPECT_TRUE(st.Passed()) << st.name << (st.error ? st.error->what() : "");
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(res.socket_passed[s]) << s;
        r.SocketCheck(s, bad[s]);
    }
}

// A socket whose map cannot hold its bad blocks is reported at power-up and not again when the
// first image page rebuilds the records; the other sockets go on.
TEST(GbbmJob, AmaxReportsAnOverfullSocketOncePerPowerUp) {
    const Smd d = {"2048blocks", 1500, 548, 1000, 1010, "big"};
    SmdRig r(d, 0x70, 1);
    r.plan.ops = {sim::JobOp::kProgram};
    std::vector<uint32_t> over;
    for (uint32_t i = 0; i < 255; ++i) over.push_back(1020 + i);
    r.BadSet({{{}, over, {}, {}}});
    const auto res = r.prog.JobRun(r.plan);
    EXPECT_TRUE(res.socket_passed[0]);
    EXPECT_FALSE(res.socket_passed[1]);
    size_t lines = 0;
    for (const auto& line : res.event_log) lines += line.find("Map table is too small for 255 blocks on DUT2") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(r.Device(0, 1000, 0), r.ImagePage(0, 0));
}

// ---- 0x4D: one-sector maps, partitions up to the first missing one ----

Params PiaParams(const Smd& d, const Params& parts, uint32_t bytes) {
    Params p = {{"RBA area: Start block", d.rba}, {"RBA area: Number of blocks", d.amount},
                {"UBA area: Start block", d.uba}, {"Unlocked area: Start block", d.unlocked},
                {"Partition Table Format start size", bytes}};
    p.insert(p.end(), parts.begin(), parts.end());
    return p;
}
Params PiaParts(const std::vector<std::array<uint32_t, 4>>& rows) {
    Params p;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string k = "Partition " + std::to_string(i + 1) + " ";
        p.push_back({k + "ID", rows[i][0]});
        p.push_back({k + "Attribute", rows[i][1]});
        p.push_back({k + "Start", rows[i][2]});
        p.push_back({k + "Length", rows[i][3]});
    }
    return p;
}

class Gbbm22PiaLayout : public ::testing::TestWithParam<Smd> {};

TEST_P(Gbbm22PiaLayout, PlacesEverySocketAndWritesItsControlBlocks) {
    const Smd& d = GetParam();
    Rig r(d.device, 0x4D, PiaParams(d, PiaParts({{0x10, 1, 0, 12}, {0x11, 2, 12, 90}}), 0),
          SmdImageBlocks(Rig::Geometry(d.device), d));
    r.l.parts = {{0x10, 1, 0, 12}, {0x11, 2, 12, 90}};
    r.plan.ops = {sim::JobOp::kErase, sim::JobOp::kProgram};
    const Bad bad = SmdBad(r.g, d);
    r.BadSet(bad);
    const auto res = r.prog.JobRun(r.plan);
    for (const auto& st : res.steps) EXPECT_TRUE(st.Passed()) << st.name << (st.error ? st.error->what() : "");
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(res.socket_passed[s]) << s;
        r.SocketCheck(s, bad[s]);
    }
    std::string all;
    for (const auto& line : res.event_log) all += line;
    EXPECT_NE(all.find("Partition info number is 2 \n"), std::string::npos) << all;
}
INSTANTIATE_TEST_SUITE_P(Pia, Gbbm22PiaLayout, ::testing::ValuesIn(kSmdLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The partition list as it stands in "XSRPARTI" (LPCB page 0, sector 2, on 2 KB pages of 8
// blocks: 16384 bytes a block).
struct PiaList {
    const char* name;
    std::vector<std::array<uint32_t, 4>> given;
    uint32_t bytes;
    std::vector<std::array<uint32_t, 4>> record;
};
const PiaList kPiaLists[] = {
    {"none", {}, 0, {}},
    {"three_with_starts_0_100_300", {{1, 0, 0, 100}, {2, 0, 100, 200}, {3, 0, 300, 4}}, 0,
     {{1, 0, 0, 100}, {2, 0, 100, 200}, {3, 0, 300, 4}}},
    {"a_later_start_of_zero_is_kept", {{1, 0, 5, 1}, {2, 0, 0, 2}}, 0, {{1, 0, 5, 1}, {2, 0, 0, 2}}},
    {"bytes_made_blocks", {{1, 0, 32768, 16384}, {2, 0, 49152, 16385}}, 1, {{1, 0, 2, 1}, {2, 0, 3, 2}}},
};
class Gbbm22PiaList : public ::testing::TestWithParam<PiaList> {};

TEST_P(Gbbm22PiaList, RecordHoldsTheEntriesRead) {
    const PiaList& c = GetParam();
    const Smd& d = kSmdLayouts[0];
    Rig r(d.device, 0x4D, PiaParams(d, PiaParts(c.given), c.bytes), SmdImageBlocks(Rig::Geometry(d.device), d));
    r.plan.ops = {sim::JobOp::kErase, sim::JobOp::kProgram};
    const auto res = r.prog.JobRun(r.plan);
    ASSERT_TRUE(res.socket_passed[0]);
    const auto lp = r.Device(0, 127, 0);
    const uint8_t* rec = lp.data() + 1024;
    auto at = [&](size_t o) { return uint32_t(rec[o] | rec[o + 1] << 8 | rec[o + 2] << 16 | uint32_t(rec[o + 3]) << 24); };
    EXPECT_EQ(std::string(rec, rec + 8), "XSRPARTI");
    EXPECT_EQ(at(8), 0x00011000u);
    ASSERT_EQ(at(12), c.record.size());
    for (size_t i = 0; i < c.record.size(); ++i)
        for (unsigned j = 0; j < 4; ++j) EXPECT_EQ(at(16 + 16 * i + 4 * j), c.record[i][j]) << i << " " << j;
    EXPECT_EQ(rec[16 + 16 * c.record.size()], 0xFF);
}
INSTANTIATE_TEST_SUITE_P(Pia, Gbbm22PiaList, ::testing::ValuesIn(kPiaLists),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
