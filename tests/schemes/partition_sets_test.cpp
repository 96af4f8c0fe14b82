// Partition sets of the QMP family (0x1A, its variants 0xD9, 0x99, 0xBE, 0xDD, 0x88, 0x69 and
// 0xDB) and of the GenericMPF family (0x74, 0x72, 0x81): the sets they cannot place, refused at
// Initialize with the text that names the partition; the sets at the edge of what they accept;
// the gap counts of the exclusion walk; and a refused set on the simulated programmer, which
// must leave every device as it was.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "bbm/bb_partition.h"
#include "schemes_fixture.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::SchemeBench;
using schemes_test::Part;

constexpr uint32_t kInfinion = 0x88;
constexpr uint32_t kHarmanV2 = 0xDD;
constexpr Part kOff = {0xFFFFFFFFu, 0xFFFFFFFFu, 0};

struct Family {
    uint32_t id;
    const char* file;
};
constexpr Family kQmpFamily[] = {
    {0x1A, "BBMgr_QualcommMPF"},  {0xD9, "BBMgr_Skip_MPF_OMAP"}, {0x99, "BBMgr_SkipMPF_MLC"},
    {0xBE, "BBMgr_HarmanMPF"},    {0xDD, "BBMgr_HarmanMPF_V2"},  {0x88, "BBMgr_InfinionMPF"},
    {0x69, "BBMgr_Marvell"},      {0xDB, "BBMgr_QMP_spBBM"},
};
constexpr Family kGenericFamily[] = {
    {0x74, "BBMgr_GenericMPF"}, {0x72, "BBMgr_GenericMPF"}, {0x81, "BBMgr_NFC_ECC_Multiple_Parition"}};

Geometry Geo() {
    Geometry g;
    g.pagesPerBlk = 2;
    g.pageWords = 512;
    g.spareWords = 16;
    return g;
}

// The partitions under the names scheme id reads; partitions 5.. of 0xDD get valid-page counts.
void PartsSet(sim::Host& h, uint32_t id, const std::vector<Part>& parts) {
    const std::string prefix = id == kInfinion ? "IMP Partition " : "QMP Partition ";
    for (unsigned i = 0; i < 16; ++i) {
        const std::string n = prefix + std::to_string(i + 1);
        const Part p = i < parts.size() ? parts[i] : kOff;
        h.ParamSet(n + " Start", p.start);
        h.ParamSet(n + " End", p.end);
        h.ParamSet(n + " Length", p.length);
        if (id == kHarmanV2) h.ParamSet("QMP Partition " + std::to_string(i + 1) + " validpagecnt", 1);
    }
}

// The text as scheme id words it: its own parameter names.
std::string Worded(uint32_t id, std::string text) {
    if (id == kInfinion && text.rfind("QMP ", 0) == 0) text.replace(0, 3, "IMP");
    return text;
}

struct SetCase {
    const char* what;
    std::vector<Part> parts;
    const char* text;   // null: accepted
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.file; }
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.what; }

std::string CaseName(const char* what) {
    std::string n;
    for (const char* c = what; *c != '\0'; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

// ---- sets shared by both families ----

const SetCase kSharedSets[] = {
    {"out of order", {{100, 199, 50}, {0, 99, 50}}, "QMP Partition 2 Start does not lie above partition 1's End."},
    {"overlapping by one block", {{0, 99, 50}, {99, 199, 50}},
     "QMP Partition 2 Start does not lie above partition 1's End."},
    {"overlapping across a partition out of use", {{0, 99, 50}, kOff, {50, 199, 10}},
     "QMP Partition 3 Start does not lie above partition 1's End."},
    {"length past the end", {{0, 9, 20}}, "QMP Partition 1 Length exceeds the partition."},
    {"length one past the end", {{0, 99, 50}, {100, 199, 101}}, "QMP Partition 2 Length exceeds the partition."},
    {"start above the end", {{50, 10, 0}}, "QMP Partition 1 Start lies above its End."},
    {"no partition in use", {}, "No partition in use: nothing of the image would be programmed."},
    {"only partitions out of use", {kOff, kOff, kOff}, "No partition in use: nothing of the image would be programmed."},
    // Accepted: the edges of what can be placed.
    {"length equal to the partition", {{0, 9, 10}}, nullptr},
    {"adjacent partitions", {{0, 99, 100}, {100, 199, 100}}, nullptr},
    {"a partition out of use between two", {{0, 99, 50}, kOff, {100, 1023, 900}}, nullptr},
    {"one block partitions", {{0, 0, 1}, {1, 1, 0}, {1023, 1023, 1}}, nullptr},
};

// GenericMPF keeps its own texts where they speak first: a Start or Start + Length outside the
// device.
const SetCase kGenericOnlySets[] = {
    {"data past the device", {{900, 1023, 125}}, "Partition Length is invalid value."},
    {"start past the device", {{1025, 0xFFFFFFFF, 0}}, "Partition Start Address is invalid value."},
    {"start at the device end, no data", {{0, 99, 10}, {1024, 0xFFFFFFFF, 0}}, nullptr},
};

class PartitionSetTest : public ::testing::TestWithParam<std::tuple<Family, SetCase>> {};

TEST_P(PartitionSetTest, RefusedAtInitialize) {
    const auto& [fam, c] = GetParam();
    SchemeBench b(Geo());
    PartsSet(b.host, fam.id, c.parts);
    auto e = b.Create(fam.id);
    if (c.text == nullptr) {
        EXPECT_FALSE(e) << e->text;
        return;
    }
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, fam.file);
    EXPECT_EQ(e->text, Worded(fam.id, c.text));
}

std::string SetCaseName(const ::testing::TestParamInfo<std::tuple<Family, SetCase>>& info) {
    return "x" + std::to_string(std::get<0>(info.param).id) + "_" + CaseName(std::get<1>(info.param).what);
}

INSTANTIATE_TEST_SUITE_P(Qmp, PartitionSetTest,
                         ::testing::Combine(::testing::ValuesIn(kQmpFamily), ::testing::ValuesIn(kSharedSets)),
                         SetCaseName);
INSTANTIATE_TEST_SUITE_P(Generic, PartitionSetTest,
                         ::testing::Combine(::testing::ValuesIn(kGenericFamily), ::testing::ValuesIn(kSharedSets)),
                         SetCaseName);
INSTANTIATE_TEST_SUITE_P(GenericOwnTexts, PartitionSetTest,
                         ::testing::Combine(::testing::ValuesIn(kGenericFamily), ::testing::ValuesIn(kGenericOnlySets)),
                         SetCaseName);

// ---- the exclusion walk's gap counts ----

class QmpExcludedTest : public ::testing::TestWithParam<Family> {};

// Partitions 1-3 in use: each gap step counts the blocks between the data of the partition below
// and its Start; partition 4, the first out of use, counts the blocks after partition 3's data.
TEST_P(QmpExcludedTest, GapCountsPerPartition) {
    const Family fam = GetParam();
    SchemeBench b(Geo());
    PartsSet(b.host, fam.id, {{4, 99, 90}, {150, 299, 100}, {400, 599, 150}});
    ASSERT_FALSE(b.Create(fam.id));
    auto* q = dynamic_cast<BBMgr_QmpPartitions*>(b.mgr);
    ASSERT_NE(q, nullptr);
    const uint32_t want[16] = {4, 150 - 94, 400 - 250, 1024 - 550};
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(q->m_part_excluded[i], want[i]) << "partition " << i + 1;
    const auto sel = schemes_test::Selection(b.host, 1024);
    for (uint32_t x = 0; x < 1024; ++x) {
        const bool data = (x >= 4 && x < 94) || (x >= 150 && x < 250) || (x >= 400 && x < 550);
        ASSERT_EQ(sel[x], data ? 1 : 0) << "block " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Family, QmpExcludedTest, ::testing::ValuesIn(kQmpFamily),
                         [](const auto& info) { return "x" + std::to_string(info.param.id); });

// ---- a refused set on the simulated programmer ----

// Partitions given out of order used to leave both devices blank and pass; now the job stops at
// Initialize, every socket fails, and no device has been touched.
TEST(PartitionSetJob, RefusedSetWritesNothing) {
    for (uint32_t id : {0x1Au, 0xD9u, 0x74u}) {
        SCOPED_TRACE(id);
        schemes_test::JobRig rig(id, 8);
        PartsSet(rig.prog.host(), id, {{4, 7, 2}, {0, 3, 2}});
        const sim::JobResult r = rig.Run();
        EXPECT_FALSE(r.completed);
        const sim::JobStep* init = r.Step("Initialize");
        ASSERT_NE(init, nullptr);
        ASSERT_TRUE(init->error);
        EXPECT_EQ(init->error->code, 0x229u);
        EXPECT_EQ(init->error->text, "QMP Partition 2 Start does not lie above partition 1's End.");
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_FALSE(r.socket_passed[s]) << s;
            for (uint32_t blk = 0; blk < 8; ++blk) EXPECT_TRUE(rig.Erased(s, blk)) << s << ":" << blk;
        }
    }
}

} // namespace
