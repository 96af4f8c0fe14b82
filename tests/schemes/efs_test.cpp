// EFS schemes (0x09, 0x38, 0x2B): the gap deselection and the defaults, the translation of the
// boot, gap and EFS regions, the per-socket FS start, padding and reserve checks with their texts
// and stop answers, 0x2B's skipped gap, layouts refused at Initialize, EFS blocks pushed past the
// device, the lifecycle, and whole jobs whose devices show the placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "bbm/schemes/BBMgr_QualcommEFS.h"
#include "hardware/LM_Phapi.h"
#include "platform/bus.h"
#include "schemes_fixture.h"
#include "sim/programmer.h"

namespace {

// The event log with each message the module split at the line length joined again (a piece of
// exactly the line length with no line end continues on the next line), and no line over it.
std::vector<std::string> Messages(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    bool more = false;
    for (const std::string& l : log) {
        EXPECT_LE(l.size() - (!l.empty() && l.back() == '\n'), BadBlockMgr::kEvtLineMax) << l;
        if (more) out.back() += l;
        else out.push_back(l);
        more = l.size() == BadBlockMgr::kEvtLineMax && l.back() != '\n';
    }
    return out;
}

using schemes_test::NthGood;

using bbm_bench::Geometry;
using bbm_bench::PageData;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;
using schemes_test::FlagEvent;
using schemes_test::RecordingHost;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Answers the FPGA's socket-mask register with the given active sockets.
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

struct Scheme {
    uint32_t id;
    const char* file;
};
constexpr Scheme kEfs = {0x09, "BBMgr_QualcommEFS"};
constexpr Scheme k6280 = {0x38, "BBMgr_Qualcomm6280EFS"};
constexpr Scheme kSkipEfs = {0x2B, "BBMgr_QualcommSkipEFS"};
constexpr Scheme kAll[] = {kEfs, k6280, kSkipEfs};
void PrintTo(const Scheme& sc, std::ostream* os) { *os << sc.file; }

// 1024 blocks of 2 small pages: cheap images.
Geometry Geo(uint32_t badMax = 20, uint32_t imgBlocks = 1024) {
    Geometry g;
    g.imgBlocks = imgBlocks;
    g.pagesPerBlk = 2;
    g.pageWords = 512;
    g.spareWords = 16;
    g.blkBadMax = badMax;
    return g;
}

void Layout(sim::Host& h, uint32_t boot, uint32_t imgFs, uint32_t devFs) {
    h.ParamSet("EFS: Boot/Code Partition Size", boot);
    h.ParamSet("EFS: Image Start block", imgFs);
    h.ParamSet("EFS: Device Start block", devFs);
}

BBMgr_EfsLayout* Efs(SchemeBench& b) { return dynamic_cast<BBMgr_EfsLayout*>(b.mgr); }

std::vector<uint32_t> Range(uint32_t lo, uint32_t n) {
    std::vector<uint32_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = lo + i;
    return v;
}

TEST(EfsTest, DefaultsDeselectTheGapWithoutNotifying) {
    for (const Scheme& sc : kAll) {
        SCOPED_TRACE(sc.file);
        RecordingHost rec;
        SchemeBench b(Geo());
        schemes_test::BenchHostUse(b, rec);
        rec.ParamSet("Bad block handling type", sc.id);
        ASSERT_FALSE(b.Create(sc.id));
        std::vector<FlagEvent> want;
        for (uint32_t k = 900; k < 1023; ++k) want.push_back({1, k, 0, false});
        EXPECT_EQ(rec.events, want);
        auto* e = Efs(b);
        EXPECT_EQ(e->NumBlocksProgGet(), 1004u);
        EXPECT_EQ(e->NumBlocksReadGet(), 1004u);
        EXPECT_EQ(e->m_fs_padding, 123u);
        EXPECT_EQ(e->m_boot_part_size, 900u);
        EXPECT_EQ(e->m_img_fs_start, 1023u);
        EXPECT_EQ(e->m_dev_fs_start, 1023u);
        EXPECT_EQ(rec.ParamsRead().count("QMP Partition 1 Start"), 0u);
        // Boot region from block 0; the gap has no block and is handed out under its own number.
        ASSERT_FALSE(b.PowerUp({{{5}, {}, {}, {}}}).error);
        EXPECT_EQ(b.Translate(4), (Phys{4, 4, 4, 4}));
        EXPECT_EQ(b.Translate(899), (Phys{900, 899, 899, 899}));
        const uint32_t gap900 = sc.id == kSkipEfs.id ? 901 : kNone;   // 0x2B goes on skipping
        EXPECT_EQ(e->MapEntry(0, 900), gap900);
        EXPECT_EQ(b.Translate(1003), (Phys{sc.id == kSkipEfs.id ? 1004u : 1003u, 1003, 1003, 1003}));
        Phys p{};
        auto err = b.TranslateRun(1004, p);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->code, 0x28u);
        EXPECT_EQ(err->file, sc.file);
    }
}

TEST(EfsTest, BootGapAndEfsRegions) {
    struct Row {
        uint32_t logical;
        std::vector<uint32_t> bad;
        uint32_t efs, skipEfs;   // socket 0's entry under 0x09/0x38 and under 0x2B
    };
    const Row rows[] = {
        {920, {}, 950, 950},          {899, {}, 899, 899},         {899, {10, 20}, 901, 901},
        {900, {}, kNone, 900},        {900, {10, 20}, kNone, 902}, {919, {}, kNone, 919},
        {920, {950, 951}, 952, 952},  {921, {10, 949, 952}, 951, 951}, {0, {1}, 0, 0},
    };
    for (const Scheme& sc : kAll)
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(sc.file) + " logical " + std::to_string(r.logical));
            SchemeBench b(Geo());
            Layout(b.host, 900, 920, 950);
            ASSERT_FALSE(b.Create(sc.id));
            const auto sel = schemes_test::Selection(b.host, 1024);
            for (uint32_t k = 895; k < 925; ++k) EXPECT_EQ(sel[k], k >= 900 && k < 920 ? 0 : 1) << k;
            ASSERT_FALSE(b.PowerUp({{r.bad, {}, {}, {}}}).error);
            const uint32_t want = sc.id == kSkipEfs.id ? r.skipEfs : r.efs;
            EXPECT_EQ(Efs(b)->MapEntry(0, r.logical), want);
            EXPECT_EQ(b.Translate(r.logical)[0], want == kNone ? r.logical : want);
            EXPECT_EQ(Efs(b)->MapEntry(1, r.logical), r.logical >= 920 ? r.logical + 30 : (sc.id == kSkipEfs.id || r.logical < 900) ? r.logical : kNone);
        }
}

// A boot partition that ends above the image FS start leaves no gap: the EFS region begins at
// the boot size, on the device FS start.
TEST(EfsTest, BootAboveTheImageFsStart) {
    for (const Scheme& sc : kAll) {
        SCOPED_TRACE(sc.file);
        RecordingHost rec;
        SchemeBench b(Geo());
        schemes_test::BenchHostUse(b, rec);
        rec.ParamSet("Bad block handling type", sc.id);
        Layout(rec, 30, 20, 40);
        ASSERT_FALSE(b.Create(sc.id));
        EXPECT_TRUE(rec.events.empty());
        ASSERT_FALSE(b.PowerUp({{{}, {3}, {}, {40}}}).error);
        EXPECT_EQ(b.Translate(29), (Phys{29, 30, 29, 29}));
        EXPECT_EQ(b.Translate(30), (Phys{40, 40, 40, 41}));
    }
}

// Socket index 3 (DUT 1) with its FS start block 950 bad.
TEST(EfsTest, FsStartBlockBad) {
    for (const Scheme& sc : kAll) {
        SCOPED_TRACE(sc.file);
        SchemeBench b(Geo());
        Layout(b.host, 900, 920, 950);
        ASSERT_FALSE(b.Create(sc.id));
        b.LogMark();
        const auto r = b.PowerUp({{{}, {}, {}, {950}}});
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.readNotify, 0);
        const auto log = b.LogSince();
        const bool posted = std::find(log.begin(), log.end(), "Device FS Start block is bad on DUT 1.") != log.end();
        EXPECT_EQ(posted, sc.id == kEfs.id);
        const auto& f = b.host.Failures();
        if (sc.id == kEfs.id) {
            ASSERT_EQ(f.size(), 1u);
            EXPECT_EQ(f[0].op, AlgorithmTypes::READ);
            EXPECT_EQ(f[0].mask, 0x08);
            EXPECT_EQ(f[0].address, 0u);
            EXPECT_EQ(f[0].expected, 1u);
        } else {
            EXPECT_TRUE(f.empty());
        }
        // The tables are built for the failed socket too: its EFS region starts on 951.
        EXPECT_EQ(b.Translate(920), (Phys{950, 950, 950, 951}));
    }
}

// Padding 50 (boot 100, device FS 150) and a bad-block maximum of 60.
TEST(EfsTest, PaddingAndReserveChecks) {
    struct Case {
        const char* what;
        unsigned socket;
        std::vector<uint32_t> bad;
        const char* efsLine;    // 0x09 and 0x2B
        const char* line6280;   // 0x38
    };
    const char* kPad50Dut4 =
        "There are too many bad blocks before the FS start on the device need:50 blocks of padding on DUT4 \n";
    const Case cases[] = {
        {"51 below the FS start on socket 0", 0, Range(10, 51), kPad50Dut4,
         "Reserved block array too small, need:51 blocks on DUT4 \n"},
        {"50 below: fits", 0, Range(10, 50), nullptr, nullptr},
        {"50 below and the FS start itself", 0, [] { auto v = Range(10, 50); v.push_back(150); return v; }(),
         kPad50Dut4, "Reserved block array too small, need:51 blocks on DUT4 \n"},
        {"51 above the FS start on socket 2", 2, Range(200, 51), nullptr,
         "Reserved block array too small, need:51 blocks on DUT2 \n"},
    };
    for (const Scheme& sc : kAll)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sc.file) + ": " + c.what);
            SchemeBench b(Geo(60));
            Layout(b.host, 100, 100, 150);
            ASSERT_FALSE(b.Create(sc.id));
            EXPECT_EQ(Efs(b)->m_fs_padding, 50u);
            b.LogMark();
            bbm_bench::SocketBlocks bad;
            bad[c.socket] = c.bad;
            const auto r = b.PowerUp(bad);
            ASSERT_FALSE(r.error);
            EXPECT_EQ(r.readNotify, 0);
            const char* want = sc.id == k6280.id ? c.line6280 : c.efsLine;
            if (sc.id == kEfs.id && c.bad.back() == 150) want = "Device FS Start block is bad on DUT 4.";
            std::vector<std::string> lines;   // the summary lines name no DUT
            for (const auto& l : Messages(b.LogSince()))
                if (l.find("DUT") != std::string::npos) lines.push_back(l);
            if (want == nullptr) {
                EXPECT_TRUE(lines.empty());
                EXPECT_TRUE(b.host.Failures().empty());
            } else {
                EXPECT_EQ(lines, std::vector<std::string>{want});
                ASSERT_EQ(b.host.Failures().size(), 1u);
                EXPECT_EQ(b.host.Failures()[0].mask, 1u << c.socket);
            }
        }
}

// A stop answer ends the power-up with 1 before any table is rebuilt.
TEST(EfsTest, StopAnswerLeavesTheTables) {
    for (const Scheme& sc : kAll) {
        SCOPED_TRACE(sc.file);
        SchemeBench b(Geo(60));
        Layout(b.host, 100, 100, 150);
        ASSERT_FALSE(b.Create(sc.id));
        ASSERT_FALSE(b.PowerUp({{{}, {}, {}, {}}}).error);
        EXPECT_EQ(b.Translate(100)[1], 150u);
        b.host.StopAtFailure(1);
        const auto r = b.PowerUp({{{}, Range(10, 51), {}, {}}});
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.readNotify, 1);
        EXPECT_EQ(b.host.Failures().size(), 1u);
        EXPECT_EQ(b.Translate(99)[1], 99u);    // last power-up's mapping still stands
        EXPECT_EQ(b.Translate(100)[1], 150u);
    }
}

// 0x2B: boot 10, image FS 20, device FS 21, bad blocks 12 and 13 on socket 1.
TEST(EfsTest, SkipEfsGapRunsUpToTheDeviceFsStart) {
    SchemeBench b(Geo());
    Layout(b.host, 10, 20, 21);
    ASSERT_FALSE(b.Create(kSkipEfs.id));
    ASSERT_FALSE(b.PowerUp({{{}, {12, 13}, {}, {}}}).error);
    auto* e = Efs(b);
    const uint32_t want[] = {10, 11, 14, 15, 16, 17, 18, 19, 20, kNone};
    for (uint32_t k = 10; k < 20; ++k) {
        EXPECT_EQ(e->MapEntry(1, k), want[k - 10]) << k;
        EXPECT_EQ(e->MapEntry(0, k), k) << k;
        EXPECT_EQ(b.host.BlockFlagGet(1, k), 0) << k;   // gap: never programmed
    }
    EXPECT_EQ(b.host.BlockFlagGet(0, 19), 0);   // lost its block: not erased either
    EXPECT_EQ(b.host.BlockFlagGet(0, 18), 1);
    EXPECT_EQ(b.Translate(19), (Phys{19, 19, 19, 19}));
    EXPECT_EQ(b.Translate(20), (Phys{21, 21, 21, 21}));
    // No data for the socket without a block; the others get the image page.
    b.ImageMake();
    ImagePageInfo w = b.Window(0, 1024);
    PageData d;
    ASSERT_FALSE(b.PageGet(19, 1, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
    EXPECT_EQ(d.ptrs[1], nullptr);
    EXPECT_EQ(d.ptrs[0], b.ImagePage(19, 1));
    ASSERT_FALSE(b.PageGet(18, 0, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
    EXPECT_EQ(d.ptrs[0], b.ImagePage(18, 0));
}

TEST(EfsTest, LayoutsRefusedAtInitialize) {
    struct Case {
        const char* what;
        uint32_t boot, imgFs, devFs;
        const char* text;   // null: accepted
    };
    const Case cases[] = {
        {"device FS below image FS", 10, 21, 20, "Device FS start is less than the Image FS start."},
        {"device FS past the device", 10, 20, 1025, "EFS: Device Start block exceeds device size."},
        {"device FS at the device's end", 10, 20, 1024, nullptr},   // no image: no EFS data
        {"boot past the device", 1025, 20, 30, "EFS: Boot/Code Partition Size exceeds device size."},
        {"boot over the EFS region", 40, 20, 30, "Boot/Code Partition Size reaches past the Device FS start."},
        {"boot above the device FS, EFS region empty", 1010, 20, 30, nullptr},
        {"boot equal to the device FS start", 30, 20, 30, nullptr},
    };
    for (const Scheme& sc : kAll)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sc.file) + ": " + c.what);
            SchemeBench b(Geo());
            Layout(b.host, c.boot, c.imgFs, c.devFs);
            auto e = b.Create(sc.id);
            if (c.text == nullptr) {
                EXPECT_FALSE(e) << e->text;
                continue;
            }
            ASSERT_TRUE(e);
            EXPECT_EQ(e->code, 0x229u);
            EXPECT_EQ(e->file, sc.file);
            EXPECT_EQ(e->text, c.text);
        }
    // The defaults need a device of at least 1023 blocks.
    Geometry small = Geo();
    small.devBlocks = small.imgBlocks = 64;
    SchemeBench b(small);
    auto e = b.Create(kEfs.id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, "EFS: Device Start block exceeds device size.");
}

// Boot 900, image FS 920, device FS 950: an image of 994 blocks fills the device up to its last
// block; one block more (or the 1004 blocks of a device-sized image) fits no device and is
// refused before anything is selected or written.
TEST(EfsTest, EfsRegionPastTheDeviceIsRefused) {
    struct Case {
        uint32_t imgBlocks;
        const char* text;   // null: accepted
    };
    const Case cases[] = {
        {994, nullptr},
        {995, "EFS region of 75 blocks from the Device FS start runs past the device."},
        {1024, "EFS region of 84 blocks from the Device FS start runs past the device."},
        {1100, "EFS region of 84 blocks from the Device FS start runs past the device."},
    };
    for (const Scheme& sc : kAll)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sc.file) + " image " + std::to_string(c.imgBlocks));
            RecordingHost rec;
            SchemeBench b(Geo(20, c.imgBlocks));
            schemes_test::BenchHostUse(b, rec);
            rec.ParamSet("Bad block handling type", sc.id);
            Layout(rec, 900, 920, 950);
            b.ImageMake();
            rec.ImageSet(b.image);
            auto e = b.Create(sc.id);
            if (c.text == nullptr) {
                ASSERT_FALSE(e) << e->text;
                continue;
            }
            ASSERT_TRUE(e);
            EXPECT_EQ(e->code, 0x229u);
            EXPECT_EQ(e->file, sc.file);
            EXPECT_EQ(e->text, c.text);
            EXPECT_TRUE(rec.events.empty());
        }
    // The fitting layout: the last EFS block is the device's last block; a gap block is not read.
    SchemeBench b(Geo(20, 994));
    Layout(b.host, 900, 920, 950);
    b.ImageMake();
    b.host.ImageSet(b.image);
    ASSERT_FALSE(b.Create(kEfs.id));
    ASSERT_FALSE(b.PowerUp({{{}, {}, {}, {}}}).error);
    EXPECT_TRUE(b.host.Failures().empty());
    EXPECT_EQ(Efs(b)->MapEntry(0, 993), 1023u);
    ImagePageInfo w = b.Window(0, 994);
    PageData d;
    ASSERT_FALSE(b.PageGet(993, 0, w, d));
    EXPECT_EQ(d.ptrs[0], b.ImagePage(993, 0));
    uint8_t* dst = b.image.data();
    ASSERT_FALSE(b.PageGetRead(905, 0, w, dst));
    EXPECT_EQ(dst, nullptr);
}

// Boot 900, image FS 920, device FS 950 and no image to judge by at initialisation: logical
// blocks 994..1003 land at 1024..1033, and their page data are refused rather than handed out.
TEST(EfsTest, EfsBlocksPastTheDeviceWithoutAnImage) {
    SchemeBench b(Geo());
    Layout(b.host, 900, 920, 950);
    ASSERT_FALSE(b.Create(kEfs.id));
    ASSERT_FALSE(b.PowerUp({{{}, {}, {}, {}}}).error);
    EXPECT_EQ(Efs(b)->MapEntry(0, 993), 1023u);
    EXPECT_EQ(Efs(b)->MapEntry(0, 994), 1024u);
    // Erase walks every logical block: the translation still names a block of the device.
    EXPECT_EQ(b.Translate(994), (Phys{994, 994, 994, 994}));
    b.ImageMake();
    ImagePageInfo w = b.Window(0, 1024);
    PageData d;
    ASSERT_FALSE(b.PageGet(993, 0, w, d));
    EXPECT_EQ(d.ptrs[0], b.ImagePage(993, 0));
    auto e = b.PageGet(994, 0, w, d);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_EQ(e->file, "BBMgr_QualcommEFS");
    uint8_t* dst = nullptr;
    e = b.PageGetRead(1003, 1, w, dst);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
    // A gap block is simply not read.
    dst = b.image.data();
    ASSERT_FALSE(b.PageGetRead(905, 0, w, dst));
    EXPECT_EQ(dst, nullptr);
}

// The same layout with a 994-block image: a bad block at or after the FS start leaves a socket
// one block short. That socket alone fails at power-up, with its line and report; the others are
// untouched. A socket that already failed the scheme's own check gets no second report.
TEST(EfsTest, EfsRegionPastTheDeviceOnOneSocket) {
    const char* kShortDut1 =
        "There are too many bad blocks after the FS start on the device need:74 good blocks for the EFS region on DUT1 \n";
    for (const Scheme& sc : kAll) {
        SCOPED_TRACE(sc.file);
        SchemeBench b(Geo(20, 994));
        Layout(b.host, 900, 920, 950);
        b.ImageMake();
        b.host.ImageSet(b.image);
        ASSERT_FALSE(b.Create(sc.id));
        b.LogMark();
        // Socket index 3 (DUT 1): 960 bad; socket index 2 (DUT 2): its FS start block 950 bad.
        const auto r = b.PowerUp({{{10}, {}, {950}, {960}}});
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.readNotify, 0);
        std::vector<std::string> lines;
        for (const auto& l : Messages(b.LogSince()))
            if (l.find("DUT") != std::string::npos) lines.push_back(l);
        const std::string dut2 = sc.id == kEfs.id
                                     ? "Device FS Start block is bad on DUT 2."
                                     : "There are too many bad blocks after the FS start on the device need:74 good blocks for the EFS region on DUT2 \n";
        EXPECT_EQ(lines, (std::vector<std::string>{dut2, kShortDut1}));
        const auto& f = b.host.Failures();
        ASSERT_EQ(f.size(), 2u);
        EXPECT_EQ(f[0].mask, 0x04);
        EXPECT_EQ(f[1].mask, 0x08);
        EXPECT_EQ(f[1].op, AlgorithmTypes::READ);
        EXPECT_EQ(f[1].address, 0u);
        EXPECT_EQ(f[1].expected, 1u);
        // The tables are built all the same; a page past the device stays refused while the
        // socket is active, and is withheld from it once it is switched off.
        EXPECT_EQ(b.Translate(993), (Phys{1023, 1023, 993, 993}));
        ImagePageInfo w = b.Window(0, 994);
        PageData d;
        auto e = b.PageGet(993, 1, w, d);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x28u);
        DutMaskBus bus(b.host, 0x3);
        ASSERT_FALSE(b.PageGet(993, 1, w, d));
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
        EXPECT_EQ(d.ptrs[0], b.ImagePage(993, 1));
        EXPECT_EQ(d.ptrs[3], nullptr);
        uint8_t* dst = nullptr;
        ASSERT_FALSE(b.PageGetRead(993, 1, w, dst));
        EXPECT_EQ(dst, b.ImagePage(993, 1));
    }
    // A stop answer ends the power-up before the tables are built.
    SchemeBench b(Geo(20, 994));
    Layout(b.host, 900, 920, 950);
    b.ImageMake();
    b.host.ImageSet(b.image);
    ASSERT_FALSE(b.Create(kSkipEfs.id));
    b.host.StopAtFailure(1);
    const auto r = b.PowerUp({{{}, {}, {}, {960}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.readNotify, 1);
}

TEST(EfsTest, LifecycleAndMemory) {
    struct Case {
        Scheme sc;
        std::vector<std::string> dtors;
    };
    const Case cases[] = {
        {kEfs, {"BBMgr_QualcommEFS: dtor\n", "BBMgr_Qualcomm: dtor\n", "BBMgr_Skip: dtor\n"}},
        {k6280, {"BBMgr_Qualcomm6280EFS: dtor\n", "BBMgr_QualcommEFS: dtor\n", "BBMgr_Qualcomm: dtor\n"}},
        {kSkipEfs, {"BBMgr_QualcommSkipEFS: dtor\n", "BBMgr_Qualcomm: dtor\n", "BBMgr_Skip: dtor\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sc.file);
        {
            SchemeBench b(Geo());
            ASSERT_FALSE(b.Create(c.sc.id));
            ASSERT_FALSE(b.PowerUp({{{3}, {}, {}, {}}}).error);
            ASSERT_FALSE(b.PowerUp({{{}, {7}, {}, {}}}).error);
            b.host.DebugClear();
            b.Destroy();
            const std::string dbg = b.host.DebugText();
            size_t at = 0;
            for (const auto& d : c.dtors) {
                const size_t next = dbg.find(d, at);
                EXPECT_NE(next, std::string::npos) << d << " in\n" << dbg;
                at = next == std::string::npos ? at : next + d.size();
            }
            EXPECT_TRUE(b.host.LeakCheck().empty());
            EXPECT_EQ(b.PoolHeld(), 0u);
        }
        {
            unsigned baseCalls = 0;
            {
                SchemeBench probe(Geo());
                const unsigned before = probe.host.MemAllocCalls();
                ASSERT_FALSE(probe.Create(0x01));
                baseCalls = probe.host.MemAllocCalls() - before;
            }
            for (unsigned n = 1; n <= 4; ++n) {
                SchemeBench b(Geo());
                b.host.FailAllocFrom(b.host.MemAllocCalls() + baseCalls + n);
                auto e = b.Create(c.sc.id);
                ASSERT_TRUE(e) << n;
                EXPECT_EQ(e->code, 0x229u);
                EXPECT_EQ(e->text, "No enough memory for the block translation tables");
                b.Destroy();
                EXPECT_TRUE(b.host.LeakCheck().empty());
            }
        }
    }
}

// ---- whole jobs on the simulated programmer (the compiled-in device) ----

using Rig = schemes_test::JobRig;

// Boot 4, image FS 6, device FS 10, 12 image blocks: image blocks 0..3 from block 0, 6..11 from
// block 10, 4 and 5 nowhere; every other good block below 24 erased.
TEST(EfsJob, BootAndEfsRegionsOnTheDevices) {
    const std::vector<uint32_t> bad[4] = {{1}, {3, 5}, {10}, {2, 12, 13}};
    for (const Scheme& sc : kAll) {
        SCOPED_TRACE(sc.file);
        Rig rig(sc.id, 12);
        Layout(rig.prog.host(), 4, 6, 10);
        for (unsigned s = 0; s < 4; ++s) rig.Bad(s, bad[s]);
        const sim::JobResult r = rig.Run();
        // 0x09 fails socket 2, whose FS start block is bad, and programs it all the same.
        const bool failsFsStart = sc.id == kEfs.id;
        EXPECT_EQ(r.completed, true);
        const bool fsLine = std::find(r.event_log.begin(), r.event_log.end(),
                                      "Device FS Start block is bad on DUT 2.") != r.event_log.end();
        EXPECT_EQ(fsLine, failsFsStart);
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.socket_passed[s], !(failsFsStart && s == 2));
            if (!r.socket_passed[s]) continue;   // a socket failed at power-up is not programmed
            std::vector<std::pair<uint32_t, uint32_t>> map;
            for (uint32_t a = 0; a < 4; ++a) map.push_back({NthGood(0, a, bad[s]), a});
            for (uint32_t a = 6; a < 12; ++a) map.push_back({NthGood(10, a - 6, bad[s]), a});
            for (uint32_t b = 0; b < 24; ++b) {
                if (std::count(bad[s].begin(), bad[s].end(), b)) continue;
                const auto it = std::find_if(map.begin(), map.end(), [&](const auto& m) { return m.first == b; });
                if (it != map.end())
                    EXPECT_TRUE(rig.Holds(s, b, it->second)) << "block " << b << " image block " << it->second;
                else
                    EXPECT_TRUE(rig.Erased(s, b)) << "block " << b;
            }
        }
    }
}

// Every block below upTo on socket s: the image block the map names, else erased.
void DeviceHolds(Rig& rig, unsigned s, const std::vector<uint32_t>& bad,
                 const std::vector<std::pair<uint32_t, uint32_t>>& map, uint32_t upTo) {
    for (uint32_t b = 0; b < upTo; ++b) {
        if (std::count(bad.begin(), bad.end(), b)) continue;
        const auto it = std::find_if(map.begin(), map.end(), [&](const auto& m) { return m.first == b; });
        if (it != map.end())
            EXPECT_TRUE(rig.Holds(s, b, it->second)) << "socket " << s << " block " << b << " image block " << it->second;
        else
            EXPECT_TRUE(rig.Erased(s, b)) << "socket " << s << " block " << b;
    }
}

// The boot region from block 0 and the EFS region from the device FS start, by the rules.
std::vector<std::pair<uint32_t, uint32_t>> EfsModel(uint32_t boot, uint32_t imgFs, uint32_t devFs, uint32_t blocks,
                                                    const std::vector<uint32_t>& bad) {
    std::vector<std::pair<uint32_t, uint32_t>> map;
    for (uint32_t a = 0; a < boot; ++a) map.push_back({NthGood(0, a, bad), a});
    for (uint32_t a = std::max(boot, imgFs); a < blocks; ++a) map.push_back({NthGood(devFs, a - std::max(boot, imgFs), bad), a});
    return map;
}

// Device FS start 950, image FS start 920, a 994-block image: the EFS region reaches the device's
// last block. Socket index 1's bad block 960 leaves it one block short: it alone fails at
// power-up, with its line and report, and the other sockets are programmed and verified.
class EfsOverflowJob : public ::testing::TestWithParam<Scheme> {};

TEST_P(EfsOverflowJob, EfsRegionPastTheDeviceFailsOnlyThatSocket) {
    const std::vector<uint32_t> bad[4] = {{}, {960}, {3}, {925, 949}};
    {
        const Scheme sc = GetParam();
        Rig rig(sc.id, 994);
        Layout(rig.prog.host(), 8, 920, 950);
        for (unsigned s = 0; s < 4; ++s) rig.Bad(s, bad[s]);
        const sim::JobResult r = rig.Run();
        EXPECT_TRUE(r.completed);
        const std::string line =
            "There are too many bad blocks after the FS start on the device need:74 good blocks for the EFS region on DUT3 \n";
        const std::vector<std::string> messages = Messages(r.event_log);
        EXPECT_EQ(std::count(messages.begin(), messages.end(), line), 1);
        const sim::JobStep* up = r.Step("PowerUp");
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->failed_mask, 0x02);
        EXPECT_EQ(up->fail_addresses[1], (std::vector<uint32_t>{0}));
        for (const char* op : {"Erase", "Program", "Verify"}) {
            const sim::JobStep* st = r.Step(op);
            ASSERT_NE(st, nullptr) << op;
            EXPECT_TRUE(st->Passed()) << op << (st->error ? " " + st->error->text : std::string());
        }
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.socket_passed[s], s != 1);
            if (s == 1) {   // failed at power-up: nothing written
                DeviceHolds(rig, s, bad[s], {}, 1024);
                continue;
            }
            DeviceHolds(rig, s, bad[s], EfsModel(8, 920, 950, 994, bad[s]), 1024);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EfsJob, EfsOverflowJob, ::testing::ValuesIn(kAll),
                         [](const auto& info) { return std::string(info.param.file); });

// 0x2B, boot 10, image FS 20, device FS 21. Socket index 0's eleven bad blocks below the FS start
// use up the padding, so every gap block loses its block there; socket index 1's bad blocks 2
// and 3 push its boot blocks 8 and 9 onto blocks 10 and 11. Devices that hold an earlier image
// are erased and programmed again without a Verify: every page must show the new image.
TEST(EfsJob, SkipEfsReprogramErasesEveryProgrammedBlock) {
    const std::vector<uint32_t> bad[4] = {Range(1, 11), {2, 3}, {}, {15}};
    Rig rig(kSkipEfs.id, 30);
    Layout(rig.prog.host(), 10, 20, 21);
    for (unsigned s = 0; s < 4; ++s) rig.Bad(s, bad[s]);
    const sim::JobResult first = rig.Run();
    ASSERT_TRUE(first.completed);
    for (unsigned s = 0; s < 4; ++s) ASSERT_TRUE(first.socket_passed[s]) << s;

    // Another image: each main byte flipped, so an unerased page cannot look right.
    for (size_t at = 0; at < rig.image.size(); at += rig.g.PageBytes())
        for (uint32_t k = 0; k < rig.g.MainBytes(); ++k) rig.image[at + k] ^= 0xA5;
    rig.prog.host().ImageSet(rig.image);
    sim::JobPlan job;
    job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram};
    const sim::JobResult r = rig.prog.JobRun(job);
    ASSERT_TRUE(r.completed);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.socket_passed[s]);
        DeviceHolds(rig, s, bad[s], EfsModel(10, 20, 21, 30, bad[s]), 64);
    }
}

} // namespace
