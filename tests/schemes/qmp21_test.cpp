// QMP v2.1 (0x73) and its one-to-one partition 0 variant (0xB6): partitions counted from 0
// behind an image header that is never written, the selection and its order, the fills and
// reports per socket, the "BB Mark position" table, the refused inputs, and whole jobs whose
// device bytes are checked against a placement model written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bbm/bb_marktable.h"
#include "bbm/schemes/BBMgr_QualcommMPF_21.h"
#include "schemes_fixture.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;
using schemes_test::FlagEvent;
using schemes_test::NthGood;
using schemes_test::Part;
using schemes_test::RecordingHost;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// n = parts.size() partitions "QMP Partition i ..." from 0, and the header in bus words.
void Q21ParamsSet(sim::Host& h, const std::vector<Part>& parts, uint32_t offsetWords = 0) {
    h.ParamSet("QMP Max Partitions", uint32_t(parts.size()));
    h.ParamSet("QMP Data Offset", offsetWords);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "QMP Partition " + std::to_string(i);
        h.ParamSet(n + " Start", parts[i].start);
        h.ParamSet(n + " End", parts[i].end);
        h.ParamSet(n + " Length", parts[i].length);
    }
}

Geometry Geo(uint32_t devBlocks = 32) {
    Geometry g;
    g.devBlocks = g.imgBlocks = devBlocks;
    g.pagesPerBlk = 64;
    return g;
}
constexpr uint32_t kBlockWords = (2048 + 64) * 64;   // the bench's default geometry, 8-bit bus

BBMgr_QualcommMPF_21* Q21(SchemeBench& b) { return dynamic_cast<BBMgr_QualcommMPF_21*>(b.mgr); }

std::vector<int> Selection(sim::Host& h, uint32_t n) { return schemes_test::Selection(h, n); }

// ---- header and selection ----

TEST(Qmp21Test, HeaderOfWholeBlocks) {
    for (uint32_t id : {0x73u, 0xB6u}) {
        SCOPED_TRACE(id);
        SchemeBench b(Geo());
        Q21ParamsSet(b.host, {{3, 9, 4}}, 270336);
        ASSERT_FALSE(b.Create(id));
        EXPECT_EQ(Q21(b)->m_offset_blocks, 2u);
        EXPECT_EQ(kBlockWords * 2, 270336u);
        const auto sel = Selection(b.host, 32);
        for (uint32_t x = 0; x < 32; ++x) EXPECT_EQ(sel[x], x >= 5 && x <= 8 ? 1 : 0) << x;
    }
}

// The header goes out first, then every block without data, ascending; one notification.
TEST(Qmp21Test, SelectionCallsInOrder) {
    RecordingHost rec;
    SchemeBench b(Geo(16));
    schemes_test::BenchHostUse(b, rec);
    rec.ParamSet("Bad block handling type", 0x73);
    // Partition 0 not in use although it has a Length; partition 1 [4..9] with 3 data blocks.
    Q21ParamsSet(rec, {{kNone, kNone, 5}, {4, 9, 3}}, kBlockWords);
    ASSERT_FALSE(b.Create(0x73));
    std::vector<FlagEvent> want = {{1, 0, 0, false}};
    for (uint32_t x = 0; x < 16; ++x)
        if (!(x >= 5 && x <= 7)) want.push_back({1, x, 0, false});
    want.push_back({0, 0, 0, true});
    EXPECT_EQ(rec.events, want);
}

// ---- the fills ----

TEST(Qmp21Test, SkipFillFromEachStart) {
    SchemeBench b(Geo());
    Q21ParamsSet(b.host, {{0, 9, 8}});
    ASSERT_FALSE(b.Create(0x73));
    const auto sel = Selection(b.host, 32);
    for (uint32_t x = 0; x < 32; ++x) EXPECT_EQ(sel[x], x < 8 ? 1 : 0) << x;
    b.LogMark();
    ASSERT_FALSE(b.PowerUp({{{}, {2}, {}, {}}}).error);
    EXPECT_EQ(b.Translate(2), (Phys{2, 3, 2, 2}));
    EXPECT_EQ(b.Translate(9), (Phys{9, 10, 9, 9}));
    EXPECT_EQ(Q21(b)->MapEntry(0, 10), kNone);
    EXPECT_TRUE(b.host.Failures().empty());
}

// Partition 0 of 0xB6 lies where it stands: a bad block gets no image block, End none.
TEST(Qmp21Test, OneToOnePartitionZeroAndBlock7) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        std::vector<uint32_t> bad;   // socket 2
        int block7Lines;
    };
    const Case cases[] = {
        {"partition 0 alone", {{0, 7, 7}}, {3}, 0},
        {"block 7 good, two more partitions", {{0, 7, 7}, {8, 15, 4}, {16, 23, 4}}, {3}, 0},
        {"block 7 bad, two more partitions", {{0, 7, 7}, {8, 15, 4}, {16, 23, 4}}, {3, 7}, 2},
        {"block 7 bad, partition 0 alone", {{0, 7, 7}}, {3, 7}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(Geo());
        Q21ParamsSet(b.host, c.parts);
        ASSERT_FALSE(b.Create(0xB6));
        b.LogMark();
        ASSERT_FALSE(b.PowerUp({{{}, {}, c.bad, {}}}).error);
        for (uint32_t l = 0; l < 7; ++l)
            EXPECT_EQ(Q21(b)->MapEntry(2, l), l == 3 ? kNone : l) << l;
        for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(Q21(b)->MapEntry(s, 7), kNone);
        const auto log = b.LogSince();
        EXPECT_EQ(std::count(log.begin(), log.end(), "Block#7 is bad on DUT2 \n"), c.block7Lines);
        EXPECT_EQ(b.host.Failures().size(), size_t(c.block7Lines));
        for (const auto& f : b.host.Failures()) EXPECT_EQ(f.mask, 0x04u);
        for (const auto& line : log) EXPECT_EQ(line.find("Not enough"), std::string::npos) << line;
    }
}

TEST(Qmp21Test, ShortPartitionReportAndStop) {
    for (unsigned stopAt : {0u, 1u}) {
        for (uint32_t id : {0x73u, 0xB6u}) {
            SCOPED_TRACE(std::to_string(id) + " stop " + std::to_string(stopAt));
            SchemeBench b(Geo());
            Q21ParamsSet(b.host, {{0, 3, 2}, {4, 9, 5}});
            if (stopAt != 0) b.host.StopAtFailure(stopAt);
            ASSERT_FALSE(b.Create(id));
            b.LogMark();
            const auto r = b.PowerUp({{{}, {}, {}, {5, 6}}});
            ASSERT_FALSE(r.error) << r.error->what();
            EXPECT_EQ(r.readNotify, stopAt != 0 ? 1 : 0);
            const auto log = b.LogSince();
            EXPECT_EQ(std::count(log.begin(), log.end(), "Not enough blocks in partition 1 on DUT1 \n"), 1);
            ASSERT_EQ(b.host.Failures().size(), 1u);
            EXPECT_EQ(b.host.Failures()[0].mask, 0x08u);
            EXPECT_EQ(b.Translate(8), (Phys{8, 8, 8, 10}));
        }
    }
}

// ---- the "BB Mark position" table ----

struct MarkCase {
    const char* what;
    uint32_t id;
    uint8_t width;
    uint32_t pageWords, spareWords;
    int position;   // -1: absent
    std::vector<std::pair<uint32_t, uint16_t>> codes;
};

class Qmp21MarkTable : public testing::TestWithParam<MarkCase> {};

TEST_P(Qmp21MarkTable, Entries) {
    const MarkCase& c = GetParam();
    Geometry g = Geo();
    g.width = c.width;
    g.pageWords = c.pageWords;
    g.spareWords = c.spareWords;
    SchemeBench b(g);
    const uint32_t blockWords = (c.pageWords + c.spareWords) * 64;
    Q21ParamsSet(b.host, {{0, 9, 8}}, blockWords);
    if (c.position >= 0) b.host.ParamSet("BB Mark position", uint32_t(c.position));
    auto e = b.Create(c.id);
    ASSERT_FALSE(e) << e->what();
    ASSERT_EQ(b.mgr->HasSpecialBBmark(), 1);
    const uint16_t* t = b.mgr->GetSpecialBBmark();
    for (uint32_t i = 0; i < 63; ++i) {
        auto it = std::find_if(c.codes.begin(), c.codes.end(), [&](const auto& p) { return p.first == i; });
        EXPECT_EQ(t[i], it == c.codes.end() ? 0 : it->second) << "entry " << i;
    }
    EXPECT_EQ(t[63], BBMARK_CODE_END);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Qmp21MarkTable,
    testing::Values(MarkCase{"Wide73", 0x73, 16, 1024, 32, 6, {{0, 1}, {3, 1}}},
                    MarkCase{"WideB6", 0xB6, 16, 1024, 32, 6, {{0, 1}, {6, 1}}},
                    MarkCase{"Small73", 0x73, 8, 512, 16, -1, {{5, 3}}},
                    MarkCase{"SmallB6", 0xB6, 8, 512, 16, -1, {{5, 3}}},
                    MarkCase{"Large7", 0x73, 8, 2048, 64, 7, {{0, 3}, {7, 3}}},
                    MarkCase{"LastEntry", 0xB6, 8, 2048, 64, 62, {{0, 3}, {62, 3}}},
                    MarkCase{"WideLastByte", 0x73, 16, 1024, 32, 125, {{0, 1}, {62, 1}}}),
    [](const auto& i) { return std::string(i.param.what); });

// ---- refused inputs: the exact text, before any selection ----

struct RefuseCase {
    const char* what;
    uint32_t id;
    std::vector<Part> parts;
    uint32_t offset;
    std::vector<std::pair<const char*, uint32_t>> set;   // parameters set after the partitions
    uint32_t code;
    std::string text;
    const char* erased = nullptr;   // a parameter taken away
};

class Qmp21Refused : public testing::TestWithParam<RefuseCase> {};

TEST_P(Qmp21Refused, BeforeAnySelection) {
    const RefuseCase& c = GetParam();
    RecordingHost rec;
    Geometry g = Geo();
    if (std::string(c.what).rfind("Width", 0) == 0) g.width = 32, g.pageWords = 512, g.spareWords = 16;
    SchemeBench b(g);
    schemes_test::BenchHostUse(b, rec);
    rec.ParamSet("Bad block handling type", c.id);
    Q21ParamsSet(rec, c.parts, c.offset);
    for (auto [n, v] : c.set) rec.ParamSet(n, v);
    if (c.erased != nullptr) rec.ParamErase(c.erased);
    auto e = b.Create(c.id);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->file, c.id == 0x73 ? "BBMgr_QualcommMPF_21" : "BBMgr_NC_L300_04");
    EXPECT_EQ(e->text, c.text);
    EXPECT_TRUE(rec.events.empty());
    b.Destroy();
    EXPECT_EQ(rec.MemInUse(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Qmp21Refused,
    testing::Values(
        RefuseCase{"NoPartitions", 0x73, {}, 0, {}, 0x229, "Image Error: Number of Partitions set to 0."},
        RefuseCase{"TooMany", 0xB6, {}, 0, {{"QMP Max Partitions", 33}}, 0x229, "QMP Max Partitions 33 exceeds 32."},
        RefuseCase{"OffsetNotBlocks", 0x73, {{0, 9, 8}}, 1000, {}, 0x229,
                   "This algorithm only supports data beginning at a block offset."},
        RefuseCase{"OffsetWholeDevice", 0x73, {{0, 9, 8}}, 32 * kBlockWords, {}, 0x229,
                   "QMP Data Offset of 32 blocks leaves no block of the device."},
        RefuseCase{"EndPastDevice", 0xB6, {{0, 32, 8}}, 0, {}, 0x229, "Partition End Address exceeds device size."},
        RefuseCase{"MissingLength", 0x73, {{0, 9, 8}, {10, 19, 2}}, 0, {}, 0x229,
                   "Missing parameter: QMP Partition 1 Length", "QMP Partition 1 Length"},
        RefuseCase{"StartAboveEnd", 0x73, {{9, 3, 0}}, 0, {}, 0x229, "QMP Partition 0 Start lies above its End."},
        RefuseCase{"LengthPastPartition", 0xB6, {{0, 7, 7}, {10, 19, 11}}, 0, {}, 0x229,
                   "QMP Partition 1 Length exceeds the partition."},
        RefuseCase{"Overlap", 0x73, {{0, 9, 8}, {9, 19, 2}}, 0, {}, 0x229,
                   "QMP Partition 1 Start does not lie above partition 0's End."},
        RefuseCase{"NoneInUse", 0x73, {{kNone, kNone, 4}}, 0, {}, 0x229,
                   "No partition in use: nothing of the image would be programmed."},
        RefuseCase{"DataPastHeader", 0x73, {{0, 9, 8}, {20, 31, 11}}, 2 * kBlockWords, {}, 0x229,
                   "QMP Partition 1 Length: the data run past the device's 32 blocks after the 2 header blocks."},
        RefuseCase{"PartitionZeroEnd", 0xB6, {{0, 7, 8}}, 0, {}, 0x229,
                   "QMP Partition 0 Length reaches block End of partition 0, which is not written."},
        RefuseCase{"MarkPastTable", 0xB6, {{0, 9, 8}}, 0, {{"BB Mark position", 63}}, 0x229,
                   "BB Mark position 63 lies past the mark table (entries 0 to 62)."},
        RefuseCase{"WideMarkPastTable", 0x73, {{0, 9, 8}}, 0, {{"BB Mark position", 0xFFFFFFFF}}, 0x229,
                   "BB Mark position 4294967295 lies past the mark table (entries 0 to 62)."},
        RefuseCase{"Width32", 0x73, {{0, 9, 8}}, 0, {}, 0x229, "device data width specified niether 16 nor 8!?"}),
    [](const auto& i) { return std::string(i.param.what); });

// A partition missing after the count was read leaves the names counted from 0.
TEST(Qmp21Test, NamesCountFromZero) {
    SchemeBench b(Geo());
    Q21ParamsSet(b.host, {{0, 9, 8}, {10, 19, 2}});
    ASSERT_FALSE(b.Create(0x73));
    EXPECT_STREQ(Q21(b)->m_part_start_name[0], "QMP Partition 0 Start");
    EXPECT_STREQ(Q21(b)->m_part_length_name[31], "QMP Partition 31 Length");
    EXPECT_EQ(b.host.ParamsRead().count("QMP Partition 2 Start"), 0u);
    EXPECT_EQ(b.host.MemInUse(), 5u);   // four tables, the mark table
    b.host.DebugClear();
    b.Destroy();
    EXPECT_EQ(b.host.DebugText().rfind("BBMgr_QualcommMPF_21: dtor\n", 0), 0u);
    EXPECT_EQ(b.host.MemInUse(), 0u);
}

// ---- whole jobs on the compiled-in device, four sockets with different bad blocks ----

struct JobCase {
    const char* what;
    uint32_t id;
    uint32_t headerBlocks;
    std::vector<Part> parts;
    std::array<std::vector<uint32_t>, 4> bad;
    std::array<bool, 4> passed;
};

class Qmp21Job : public testing::TestWithParam<JobCase> {};

// Every good device block below 40 holds the image block the model names (image block o + b
// for device block b's data) or is erased; the header's image blocks are on no device; a Read
// of the whole image runs to its end.
TEST_P(Qmp21Job, DevicesHoldTheModel) {
    const JobCase& c = GetParam();
    schemes_test::JobRig rig(c.id, 40 + c.headerBlocks);
    const uint32_t blockWords = rig.g.PageBytes() * rig.g.pages_per_block;   // 8-bit bus
    Q21ParamsSet(rig.prog.host(), c.parts, c.headerBlocks * blockWords);
    for (unsigned s = 0; s < 4; ++s) rig.Bad(s, c.bad[s]);
    sim::JobPlan job;
    job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify, sim::JobOp::kRead};
    const sim::JobResult r = rig.prog.JobRun(job);
    for (const auto& st : r.steps) EXPECT_FALSE(st.error) << st.name << ": " << st.error->what();
    const uint32_t o = c.headerBlocks;
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(r.socket_passed[s], c.passed[s]) << s;
        if (!c.passed[s]) continue;
        std::map<uint32_t, uint32_t> holds;   // device block -> image block
        for (size_t i = 0; i < c.parts.size(); ++i) {
            const Part p = c.parts[i];
            if (p.start == kNone) continue;
            for (uint32_t t = 0; t < p.length; ++t) {
                if (c.id == 0xB6 && i == 0) {
                    if (!std::count(c.bad[s].begin(), c.bad[s].end(), p.start + t)) holds[p.start + t] = o + p.start + t;
                } else {
                    holds[NthGood(p.start, t, c.bad[s])] = o + p.start + t;
                }
            }
        }
        for (uint32_t b = 0; b < 40; ++b) {
            SCOPED_TRACE("socket " + std::to_string(s) + " block " + std::to_string(b));
            if (std::count(c.bad[s].begin(), c.bad[s].end(), b)) continue;
            const auto it = holds.find(b);
            if (it != holds.end())
                EXPECT_TRUE(rig.Holds(s, b, it->second)) << "image block " << it->second;
            else
                EXPECT_TRUE(rig.Erased(s, b));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Qmp21Job,
    testing::Values(
        JobCase{"QMP21Header", 0x73, 2, {{0, 5, 3}, {kNone, kNone, 6}, {8, 19, 9}, {24, 33, 5}},
                {{{1}, {9, 12}, {4, 25}, {2, 3, 30}}}, {{true, true, true, true}}},
        JobCase{"QMP21NoHeader", 0x73, 0, {{2, 9, 6}, {12, 25, 10}}, {{{13}, {3, 4}, {20, 21, 22}, {}}},
                {{true, true, true, true}}},
        JobCase{"L300", 0xB6, 1, {{0, 7, 6}, {8, 19, 9}, {24, 33, 5}}, {{{3}, {7}, {10, 26}, {5, 9}}},
                {{true, false, true, true}}}),
    [](const auto& i) { return std::string(i.param.what); });

} // namespace
