// The SMP variants: V21's pair mapping of a special range (0xD7), the boot partition filled with
// copies of image block 0 (0x78) and the partitions that keep the host's selection (0x95). Their
// selection sequences, fills and reports, the refused inputs, and whole jobs whose device bytes
// are checked against a placement model written here from the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bbm/schemes/BBMgr_SkipMPF.h"
#include "schemes_fixture.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;
using schemes_test::FlagEvent;
using schemes_test::NthGood;
using schemes_test::RecordingHost;

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Blocks {
    uint32_t first, last, data;   // a partition in blocks
};

// Partitions given as the first page of each block (length: data blocks x pages per block).
void SmpParamsSet(sim::Host& h, const std::vector<Blocks>& parts, uint32_t ppb) {
    h.ParamSet("SMP Partition Number", uint32_t(parts.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "SMP Partition " + std::to_string(i + 1);
        h.ParamSet(n + " Start", parts[i].first * ppb);
        h.ParamSet(n + " End", parts[i].last * ppb);
        h.ParamSet(n + " Length", parts[i].data * ppb);
    }
}

Geometry Geo(uint32_t devBlocks, uint32_t ppb = 4) {
    Geometry g;
    g.devBlocks = g.imgBlocks = devBlocks;
    g.pagesPerBlk = ppb;
    return g;
}

BBMgr_SkipMPF* Smp(SchemeBench& b) { return dynamic_cast<BBMgr_SkipMPF*>(b.mgr); }

bool Listed(const std::vector<uint32_t>& bad, uint32_t b) { return std::count(bad.begin(), bad.end(), b) != 0; }

// The V21 fill of one partition, from the rules: one block at a time outside [ss, se], two at a
// time inside it (a pair with a bad half is passed over whole), nothing past the partition's end.
std::map<uint32_t, uint32_t> V21Model(Blocks p, uint32_t ss, uint32_t se, const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    const bool pairs = p.first <= ss && se <= p.last;
    uint32_t phys = p.first;
    for (uint32_t k = p.first; k <= p.last;) {
        if (!pairs || k < ss || k > se) {
            while (Listed(bad, phys)) ++phys;
            if (phys <= p.last || !pairs) out[k] = phys;
            ++k, ++phys;
        } else {
            while (Listed(bad, phys) || Listed(bad, phys + 1)) phys += 2;
            for (uint32_t h = 0; h < 2; ++h, ++k, ++phys)
                if (phys <= p.last) out[k] = phys;
        }
    }
    return out;
}

std::vector<FlagEvent> Events(std::initializer_list<std::pair<uint32_t, int>> calls, bool notify = true) {
    std::vector<FlagEvent> out;
    for (auto [b, on] : calls) out.push_back({1, b, on, false});
    if (notify) out.push_back({0, 0, 0, true});
    return out;
}

// ---- V21: the pair table ----

struct PairCase {
    const char* what;
    std::vector<uint32_t> bad;   // socket 2
    std::vector<std::pair<uint32_t, uint32_t>> rows;   // logical -> physical on socket 2
};

class V21PairTest : public testing::TestWithParam<PairCase> {};

TEST_P(V21PairTest, PairsAtTheCursor) {
    const PairCase& c = GetParam();
    SchemeBench b(Geo(32));
    SmpParamsSet(b.host, {{0, 19, 12}}, 4);
    b.host.ParamSet("SWP: Special Range Start Block", 4);
    b.host.ParamSet("SWP: Special Range End Block", 9);
    ASSERT_FALSE(b.Create(0xD7));
    b.LogMark();
    const auto r = b.PowerUp({{{}, {}, c.bad, {}}});
    ASSERT_FALSE(r.error) << r.error->what();
    EXPECT_EQ(r.readNotify, 0);
    for (auto [l, p] : c.rows) EXPECT_EQ(b.Translate(l), (Phys{l, l, p, l})) << "logical " << l;
    const auto model = V21Model({0, 19, 12}, 4, 9, c.bad);
    for (uint32_t l = 0; l < 20; ++l) {
        const auto it = model.find(l);
        EXPECT_EQ(Smp(b)->MapEntry(2, l), it == model.end() ? kNone : it->second) << "logical " << l;
    }
    EXPECT_TRUE(b.host.Failures().empty());
    for (const auto& line : b.LogSince()) EXPECT_EQ(line.find("Not enough"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, V21PairTest,
    testing::Values(
        PairCase{"bad 5 and 11", {5, 11}, {{0, 0}, {3, 3}, {4, 6}, {5, 7}, {6, 8}, {7, 9}, {8, 12}, {9, 13}, {10, 14}, {11, 15}}},
        PairCase{"a pair bad in both halves, then a bad block above", {6, 7, 15},
                 {{4, 4}, {5, 5}, {6, 8}, {7, 9}, {8, 10}, {9, 11}, {10, 12}, {11, 13}, {12, 14}, {13, 16}}},
        PairCase{"no bad block", {}, {{0, 0}, {9, 9}, {19, 19}}}),
    [](const auto& i) { return "Case" + std::to_string(i.index); });

// With the default range on a 1024-block device no partition holds it: 0x42's placement.
TEST(V21Test, DefaultRangeMapsAs0x42) {
    const std::vector<Blocks> parts = {{0, 99, 90}, {100, 599, 400}, {600, 1023, 300}};
    const bbm_bench::SocketBlocks bad = {{{3, 4, 150}, {99, 100}, {}, {509, 510, 700}}};
    SchemeBench ref(Geo(1024, 64)), v21(Geo(1024, 64));
    SmpParamsSet(ref.host, parts, 64);
    SmpParamsSet(v21.host, parts, 64);
    ASSERT_FALSE(ref.Create(0x42));
    ASSERT_FALSE(v21.Create(0xD7));
    ASSERT_FALSE(ref.PowerUp(bad).error);
    ASSERT_FALSE(v21.PowerUp(bad).error);
    for (unsigned s = 0; s < 4; ++s)
        for (uint32_t l = 0; l < 1024; ++l) ASSERT_EQ(Smp(v21)->MapEntry(s, l), Smp(ref)->MapEntry(s, l)) << s << " " << l;
    EXPECT_EQ(v21.host.Failures().size(), ref.host.Failures().size());
    EXPECT_EQ(v21.mgr->HasSpecialBBmark(), 1);
}

// Partners given up by pairing count against the partition's room: the socket is reported, the
// pairs stop at the End, and the next partition's blocks hold none of this one's data.
TEST(V21Test, PairingNeverSpillsIntoTheNextPartition) {
    for (unsigned stopAt : {0u, 1u}) {
        SCOPED_TRACE(stopAt);
        SchemeBench b(Geo(32));
        SmpParamsSet(b.host, {{0, 9, 8}, {10, 19, 8}}, 4);
        b.host.ParamSet("SWP: Special Range Start Block", 2);
        b.host.ParamSet("SWP: Special Range End Block", 9);
        if (stopAt != 0) b.host.StopAtFailure(stopAt);
        ASSERT_FALSE(b.Create(0xD7));
        b.LogMark();
        const auto r = b.PowerUp({{{}, {3, 6}, {}, {}}});
        ASSERT_FALSE(r.error) << r.error->what();
        EXPECT_EQ(r.readNotify, stopAt != 0 ? 1 : 0) << "the host's stop answer";
        const auto log = b.LogSince();
        EXPECT_EQ(std::count(log.begin(), log.end(), "Not enough blocks in partition 0 on DUT3 \n"), 1);
        ASSERT_EQ(b.host.Failures().size(), 1u);
        EXPECT_EQ(b.host.Failures()[0].mask, 0x02u);
        EXPECT_EQ(b.Translate(2), (Phys{2, 4, 2, 2}));
        EXPECT_EQ(b.Translate(4), (Phys{4, 8, 4, 4}));
        for (uint32_t l = 6; l <= 9; ++l) EXPECT_EQ(Smp(b)->MapEntry(1, l), kNone) << l;
        EXPECT_EQ(b.Translate(10), (Phys{10, 10, 10, 10}));
    }
}

TEST(V21Test, OddSpecialRangeRefusedFirst) {
    RecordingHost rec;
    SchemeBench b(Geo(32));
    schemes_test::BenchHostUse(b, rec);
    rec.ParamSet("Bad block handling type", 0xD7);
    SmpParamsSet(rec, {{0, 19, 12}}, 4);
    rec.ParamSet("SWP: Special Range Start Block", 10);
    rec.ParamSet("SWP: Special Range End Block", 20);
    auto e = b.Create(0xD7);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "BBMgr_SkipMPF_V21");
    EXPECT_EQ(e->text, "The special Range must have even number of blocks!");
    EXPECT_EQ(rec.ParamsRead().count("SMP Partition Number"), 0u);
    EXPECT_TRUE(rec.events.empty());
    b.Destroy();
    EXPECT_EQ(rec.MemInUse(), 0u);
    EXPECT_NE(rec.DebugText().find("BBMgr_SkipMPF_V21: dtor\n"), std::string::npos);
}

// ---- the selection of the three variants ----

struct SelCase {
    const char* what;
    uint32_t id;
    std::vector<Blocks> parts;   // 32-block device, 4 pages per block
    std::vector<FlagEvent> want;
};

class SmpVariantSelection : public testing::TestWithParam<SelCase> {};

TEST_P(SmpVariantSelection, CallsInOrder) {
    const SelCase& c = GetParam();
    RecordingHost rec;
    SchemeBench b(Geo(32));
    schemes_test::BenchHostUse(b, rec);
    rec.ParamSet("Bad block handling type", c.id);
    SmpParamsSet(rec, c.parts, 4);
    rec.ImageSet(std::vector<uint8_t>(32 * 4 * b.PageBytes(), 0x5A));
    auto e = b.Create(c.id);
    ASSERT_FALSE(e) << e->what();
    EXPECT_EQ(rec.events, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmpVariantSelection,
    testing::Values(
        // Boot partition 0..3: 0, 1, 2 selected, 3 out; partition 2's tail 15..12 out; no gap walk.
        SelCase{"OMAP", 0x78, {{0, 3, 1}, {8, 15, 4}},
                Events({{0, 1}, {1, 1}, {2, 1}, {3, 0}, {15, 0}, {14, 0}, {13, 0}, {12, 0}})},
        // Partition 1's tail (2, 3) keeps the host's selection; partition 2's tail goes out.
        SelCase{"No_OMAP", 0x95, {{0, 3, 2}, {8, 15, 5}}, Events({{15, 0}, {14, 0}, {13, 0}})},
        // V21 selects as 0x42: tails top-down, then the gap walk.
        SelCase{"V21", 0xD7, {{0, 3, 2}, {8, 9, 2}},
                Events({{3, 0}, {2, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0},
                        {15, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 0}, {20, 0}, {21, 0}, {22, 0}, {23, 0}, {24, 0},
                        {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}})}),
    [](const auto& i) { return std::string(i.param.what); });

// ---- refused inputs: the exact text, and nothing selected ----

struct RefuseCase {
    const char* what;
    uint32_t id;
    std::vector<Blocks> parts;
    uint32_t number;   // "SMP Partition Number" when not 0
    uint32_t code;
    std::string file, text;
};

class SmpVariantRefused : public testing::TestWithParam<RefuseCase> {};

TEST_P(SmpVariantRefused, BeforeAnySelection) {
    const RefuseCase& c = GetParam();
    RecordingHost rec;
    SchemeBench b(Geo(32));
    schemes_test::BenchHostUse(b, rec);
    rec.ParamSet("Bad block handling type", c.id);
    SmpParamsSet(rec, c.parts, 4);
    if (c.number != 0) rec.ParamSet("SMP Partition Number", c.number);
    auto e = b.Create(c.id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->file, c.file);
    EXPECT_EQ(e->text, c.text);
    EXPECT_TRUE(rec.events.empty());
    b.Destroy();
    EXPECT_EQ(rec.MemInUse(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmpVariantRefused,
    testing::Values(
        RefuseCase{"OMAP17", 0x78, {}, 17, 0x229, "BBMgr_SkipMPF_OMAP", "SMP Partition Number 17 exceeds 16."},
        RefuseCase{"NoOMAP17", 0x95, {}, 17, 0x229, "BBMgr_SkipMPF_No_OMAP", "SMP Partition Number 17 exceeds 16."},
        RefuseCase{"V21_29", 0xD7, {}, 29, 0x229, "BBMgr_SkipMPF_V21", "SMP Partition Number 29 exceeds 28."},
        RefuseCase{"OMAPNone", 0x78, {}, 0, 0x229, "BBMgr_SkipMPF_OMAP",
                   "SMP Partition Number 0: there is no boot partition."},
        RefuseCase{"NoOMAPNone", 0x95, {}, 0, 0x229, "BBMgr_SkipMPF_No_OMAP",
                   "No partition in use: nothing of the image would be programmed."},
        RefuseCase{"EndPastDevice", 0x78, {{0, 32, 1}}, 0, 0x229, "BBMgr_SkipMPF_OMAP",
                   "Partition End Address exceeds device size."},
        RefuseCase{"StartAboveEnd", 0x95, {{5, 3, 0}}, 0, 0x229, "BBMgr_SkipMPF_No_OMAP",
                   "SMP Partition 1 Start lies above its End."},
        RefuseCase{"LengthPastPartition", 0xD7, {{0, 3, 5}}, 0, 0x229, "BBMgr_SkipMPF_V21",
                   "SMP Partition 1 Length exceeds the partition."},
        RefuseCase{"Overlap", 0x95, {{0, 7, 1}, {7, 9, 1}}, 0, 0x229, "BBMgr_SkipMPF_No_OMAP",
                   "SMP Partition 2 Start does not lie above partition 1's End."}),
    [](const auto& i) { return std::string(i.param.what); });

// A partition that starts inside a block keeps its last page: Start page 7 (block 1, page 3) and
// 6 pages reach page 12, the first page of block 3.
TEST(SmpVariantTest, UnalignedStartKeepsItsLastPage) {
    for (uint32_t id : {0x42u, 0xD7u, 0x95u}) {
        SCOPED_TRACE(id);
        SchemeBench b(Geo(32));
        b.host.ParamSet("SMP Partition Number", 1);
        b.host.ParamSet("SMP Partition 1 Start", 7);
        b.host.ParamSet("SMP Partition 1 End", 31);
        b.host.ParamSet("SMP Partition 1 Length", 6);
        ASSERT_FALSE(b.Create(id));
        EXPECT_EQ(Smp(b)->m_part_start[0], 1u);
        EXPECT_EQ(Smp(b)->m_part_length[0], 3u);
        const auto sel = schemes_test::Selection(b.host, 8);
        EXPECT_EQ(sel[3], 1) << "the block of the last page is programmed";
        EXPECT_EQ(sel[4], id == 0x95 ? 1 : 0);
    }
}

// ---- OMAP: the boot copies ----

struct BootRig {
    SchemeBench b{Geo(32)};
    BootRig(std::vector<Blocks> parts = {{0, 3, 1}, {8, 15, 4}}) {
        b.ImageMake();
        b.host.ImageSet(b.image);
        SmpParamsSet(b.host, parts, 4);
    }
};

TEST(OmapTest, BootCopiesPerSocket) {
    struct Case {
        std::vector<uint32_t> bad;   // socket 0
        bool report;
    };
    for (const Case& c : {Case{{2}, false}, Case{{1, 2}, true}}) {
        SCOPED_TRACE(c.bad.size());
        BootRig rig;
        SchemeBench& b = rig.b;
        ASSERT_FALSE(b.Create(0x78));
        b.LogMark();
        ASSERT_FALSE(b.PowerUp({{c.bad, {}, {}, {}}}).error);
        const auto log = b.LogSince();
        EXPECT_EQ(std::count(log.begin(), log.end(), "Not enough blocks in partition 0 on DUT4 \n"), c.report ? 1 : 0);
        EXPECT_EQ(Smp(b)->m_part_length[0], 3u);
        // Socket 0 writes block 0's copies onto its good blocks 0, 1 (or 3), 3.
        for (uint32_t l = 0; l < 3; ++l) EXPECT_EQ(Smp(b)->MapEntry(0, l), NthGood(0, l, c.bad)) << l;
        auto w = b.Window(0, 32);
        for (uint32_t l = 0; l < 3; ++l)
            for (uint32_t pg : {0u, 3u}) {
                bbm_bench::PageData d;
                ASSERT_FALSE(b.PageGet(l, pg, w, d));
                EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
                for (unsigned s = 0; s < 4; ++s) {
                    ASSERT_NE(d.ptrs[s], nullptr);
                    EXPECT_TRUE(std::equal(d.ptrs[s], d.ptrs[s] + b.PageBytes(), b.ImagePage(0, pg)));
                    EXPECT_NE(d.ptrs[s], b.ImagePage(0, pg)) << "the copy lives in the work space";
                }
            }
        bbm_bench::PageData d;
        ASSERT_FALSE(b.PageGet(9, 1, w, d));   // partition 2: the image as it is
        EXPECT_EQ(d.ptrs[0], b.ImagePage(9, 1));
    }
}

// A selected block between the partitions has no block anywhere: erased, it gets no data; with
// data, it is refused rather than dropped.
TEST(OmapTest, SelectedBlockOutsideThePartitions) {
    for (uint32_t id : {0x78u, 0x95u}) {
        SCOPED_TRACE(id);
        BootRig rig;
        SchemeBench& b = rig.b;
        ASSERT_FALSE(b.Create(id));
        ASSERT_FALSE(b.PowerUp({{{}, {}, {}, {}}}).error);
        EXPECT_EQ(b.host.BlockFlagGet(1, 5), 1);
        EXPECT_EQ(b.Translate(5), (Phys{5, 5, 5, 5}));
        for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(Smp(b)->MapEntry(s, 5), kNone);
        auto w = b.Window(0, 32);
        bbm_bench::PageData d;
        auto e = b.PageGet(5, 0, w, d);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->text, "Image block 5 lies outside every partition and holds data.");
        std::fill(b.ImagePage(5, 0), b.ImagePage(5, 1), 0xFF);
        ASSERT_FALSE(b.PageGet(5, 0, w, d));
        for (auto* p : d.ptrs) EXPECT_EQ(p, nullptr);
    }
}

TEST(OmapTest, WorkSpaceAndImageReadChecked) {
    struct Case {
        const char* what;
        uint32_t workspace;   // bytes (0: as the host has it)
        uint32_t imageBytes;  // bytes of the host's image (0: whole)
        uint32_t code;
        const char* text;
    };
    const uint32_t block = 4 * (2048 + 64);
    const Case cases[] = {
        {"work space a byte short", block - 1, 0, 0x221, "Work space of 8447 bytes cannot hold image block 0 (8448 bytes)."},
        {"image shorter than block 0", 0, block - 16, 0x228, "ImageBufGet Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BootRig rig;
        SchemeBench& b = rig.b;
        if (c.workspace != 0) b.host.WorkSpaceResize(c.workspace);
        if (c.imageBytes != 0) b.host.ImageSet(std::vector<uint8_t>(b.image.begin(), b.image.begin() + c.imageBytes));
        auto e = b.Create(0x78);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, c.code);
        EXPECT_EQ(e->file, "BBMgr_SkipMPF_OMAP");
        EXPECT_EQ(e->text, c.text);
        b.Destroy();
        EXPECT_EQ(b.host.MemInUse(), 0u);
    }
}

TEST(OmapTest, NoMarkTableAndDestructorLines) {
    for (auto [id, line] : {std::pair{0x78u, "BBMgr_SkipMPF_OMAP: dtor\n"}, std::pair{0x95u, "BBMgr_SkipMPF_No_OMAP: dtor\n"}}) {
        BootRig rig;
        SchemeBench& b = rig.b;
        ASSERT_FALSE(b.Create(id));
        EXPECT_EQ(b.mgr->HasSpecialBBmark(), 0);
        EXPECT_EQ(b.mgr->GetSpecialBBmark(), nullptr);
        EXPECT_EQ(b.host.MemInUse(), 4u);   // the four tables; the work space is the host's
        b.host.DebugClear();
        b.Destroy();
        EXPECT_EQ(b.host.DebugText().rfind(line, 0), 0u) << b.host.DebugText();
        EXPECT_EQ(b.host.MemInUse(), 0u);
    }
}

// Partition 1 keeps its tail selected: a bad block in it never pushes the tail onto partition
// 2's first block; a tail block with data left without a block fails that socket alone.
TEST(NoOmapTest, TailStopsAtTheEnd) {
    for (bool tailData : {false, true}) {
        SCOPED_TRACE(tailData);
        BootRig rig({{0, 3, 2}, {4, 11, 5}});
        SchemeBench& b = rig.b;
        if (!tailData) std::fill(b.ImagePage(3, 0), b.ImagePage(4, 0), 0xFF);
        b.host.ImageSet(b.image);
        ASSERT_FALSE(b.Create(0x95));
        b.LogMark();
        const auto r = b.PowerUp({{{}, {}, {1}, {}}});
        ASSERT_FALSE(r.error) << r.error->what();
        EXPECT_EQ(b.Translate(2), (Phys{2, 2, 3, 2}));
        EXPECT_EQ(Smp(b)->MapEntry(2, 3), kNone);
        EXPECT_EQ(b.Translate(4), (Phys{4, 4, 4, 4}));
        const auto log = b.LogSince();
        EXPECT_EQ(std::count(log.begin(), log.end(), "Not enough blocks in partition 0 on DUT2 \n"), tailData ? 1 : 0);
        ASSERT_EQ(b.host.Failures().size(), tailData ? 1u : 0u);
        if (tailData) {
            EXPECT_EQ(b.host.Failures()[0].mask, 0x04u);
        }
        EXPECT_EQ(b.host.MemInUse(), 4u);
    }
}

// ---- whole jobs on the compiled-in device, four sockets with different bad blocks ----

struct JobCase {
    const char* what;
    uint32_t id;
    std::vector<Blocks> parts;
    std::vector<std::pair<const char*, uint32_t>> extra;
    std::array<std::vector<uint32_t>, 4> bad;
    std::vector<uint32_t> erased = {};   // image blocks left erased in the image
};

class SmpVariantJob : public testing::TestWithParam<JobCase> {};

// Every good block below 40 on every socket holds what the model says (image block, or block 0's
// copy in the boot partition) or is erased; a Read of the whole image runs to its end.
TEST_P(SmpVariantJob, DevicesHoldTheModel) {
    const JobCase& c = GetParam();
    schemes_test::JobRig rig(c.id, 40);
    const uint32_t ppb = rig.g.pages_per_block;
    SmpParamsSet(rig.prog.host(), c.parts, ppb);
    for (auto [n, v] : c.extra) rig.prog.host().ParamSet(n, v);
    for (unsigned s = 0; s < 4; ++s) rig.Bad(s, c.bad[s]);
    // Image blocks outside every partition are erased in the image, as the schemes that keep the
    // host's selection there expect.
    for (uint32_t l = 0; l < 40; ++l) {
        bool in = false;
        for (const Blocks& p : c.parts) in = in || (l >= p.first && l <= p.last);
        if (!in || std::count(c.erased.begin(), c.erased.end(), l)) std::fill_n(rig.image.begin() + ptrdiff_t(size_t(l) * ppb * rig.g.PageBytes()), ppb * rig.g.PageBytes(), 0xFF);
    }
    rig.prog.host().ImageSet(rig.image);
    sim::JobPlan job;
    job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify, sim::JobOp::kRead};
    const sim::JobResult r = rig.prog.JobRun(job);
    for (const auto& st : r.steps) EXPECT_TRUE(st.Passed()) << st.name << " " << st.result;
    ASSERT_TRUE(r.completed);
    uint32_t ss = 509, se = 3708;
    for (auto [n, v] : c.extra) (std::string(n).find("Start") != std::string::npos ? ss : se) = v;
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(r.socket_passed[s]) << s;
        std::map<uint32_t, uint32_t> holds;   // physical -> image block
        for (size_t i = 0; i < c.parts.size(); ++i) {
            Blocks p = c.parts[i];
            const bool boot = c.id == 0x78 && i == 0;
            const uint32_t data = boot ? p.last - p.first : p.data;
            const auto fill = c.id == 0xD7 ? V21Model(p, ss, se, c.bad[s]) : std::map<uint32_t, uint32_t>{};
            for (uint32_t t = 0; t < data; ++t) {
                const uint32_t phys = c.id == 0xD7 ? fill.at(p.first + t) : NthGood(p.first, t, c.bad[s]);
                holds[phys] = boot ? 0 : p.first + t;
            }
            // No_OMAP keeps partition 1's tail selected: its blocks are programmed too.
            if (c.id == 0x95 && i == 0)
                for (uint32_t t = p.data; t <= p.last - p.first; ++t)
                    if (NthGood(p.first, t, c.bad[s]) <= p.last) holds[NthGood(p.first, t, c.bad[s])] = p.first + t;
        }
        for (uint32_t b = 0; b < 40; ++b) {
            SCOPED_TRACE("socket " + std::to_string(s) + " block " + std::to_string(b));
            if (Listed(c.bad[s], b)) continue;
            const auto it = holds.find(b);
            if (it != holds.end())
                EXPECT_TRUE(rig.Holds(s, b, it->second)) << "image block " << it->second;
            else
                EXPECT_TRUE(rig.Erased(s, b));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmpVariantJob,
    testing::Values(
        JobCase{"V21", 0xD7, {{0, 5, 4}, {6, 25, 12}, {28, 35, 3}},
                {{"SWP: Special Range Start Block", 8}, {"SWP: Special Range End Block", 15}},
                {{{1}, {9, 13}, {8, 16, 29}, {10, 11, 30}}}},
        JobCase{"OMAP", 0x78, {{0, 3, 1}, {4, 11, 5}, {20, 29, 6}}, {}, {{{2}, {1, 5}, {4, 21}, {3, 7, 22}}}},
        JobCase{"No_OMAP", 0x95, {{0, 5, 3}, {6, 13, 5}, {20, 29, 6}}, {}, {{{7}, {1, 8}, {5, 21}, {3, 7, 22}}}, {5}}),
    [](const auto& i) { return std::string(i.param.what); });

} // namespace
