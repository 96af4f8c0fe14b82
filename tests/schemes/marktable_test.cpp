// Special bad-block mark tables of the scheme families: contents over scheme, bus width, page
// size and the three mark parameters; refused offsets and bus widths; tables the host could not
// give; tables given back with the scheme.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>

#include "bbm/bb_marktable.h"
#include "platform/debug.h"
#include "schemes_fixture.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::SchemeBench;
using schemes_test::QmpParamsSet;

// Stands for a parameter that is not given: MarkParamsSet passes it over, so a row cannot hand the
// value 0xFFFFFFFF itself to a scheme.
constexpr uint32_t kAbsent = 0xFFFFFFFFu;

struct TableCase {
    const char* what;
    uint32_t id;
    uint8_t width;
    uint32_t pageWords;
    uint32_t spareWords;
    uint32_t valid, offset, masks;        // kAbsent: parameter not given
    // Entries below endAt that codes does not name must be 0. For 0x1A it is the last spare byte:
    // 8 spare words on x16 are 16 bytes, so the end code sits at 15.
    uint32_t endAt;                       // index of the end code
    std::map<uint32_t, uint16_t> codes;   // nonzero codes before the end
    int announced;                        // HasSpecialBBmark
};

// A row traced: "QMP x16 256 V1 O3 M2" expects code 5 at entries 0, 3 and 5, zero at the others up
// to 14 and the end code at 15. With M1 the same entries hold 3. The 0x1A rows with a valid flag
// of 0 or none show no entry at the given offset.
const TableCase kTables[] = {
    // standard builder (0x1A: one entry per spare byte)
    {"QMP x8 2k V0", 0x1A, 8, 2048, 64, kAbsent, kAbsent, kAbsent, 63, {{0, 3}}, 1},
    {"QMP x8 2k V1 O2", 0x1A, 8, 2048, 64, 1, 2, kAbsent, 63, {{0, 3}, {2, 3}}, 1},
    {"QMP x8 2k V0 O2 ignored", 0x1A, 8, 2048, 64, 0, 2, kAbsent, 63, {{0, 3}}, 1},
    {"QMP x8 2k masks unused", 0x1A, 8, 2048, 64, 1, 9, 2, 63, {{0, 3}, {9, 3}}, 1},
    {"QMP x8 512", 0x1A, 8, 512, 16, kAbsent, kAbsent, kAbsent, 15, {{0, 3}, {5, 3}}, 1},
    {"QMP x8 4k V1 O62", 0x1A, 8, 4096, 128, 1, 126, kAbsent, 127, {{0, 3}, {126, 3}}, 1},
    {"QMP x16 256 V1 O3 M2", 0x1A, 16, 256, 8, 1, 3, 2, 15, {{0, 5}, {3, 5}, {5, 5}}, 1},
    {"QMP x16 256 V1 O3 M1", 0x1A, 16, 256, 8, 1, 3, 1, 15, {{0, 3}, {3, 3}, {5, 3}}, 1},
    {"QMP x16 256 V0", 0x1A, 16, 256, 8, kAbsent, kAbsent, kAbsent, 15, {{0, 1}, {5, 1}}, 1},
    {"QMP x16 1k V0 M1", 0x1A, 16, 1024, 32, 0, kAbsent, 1, 63, {{0, 1}}, 1},
    {"QMP x16 1k V1 O7 M0", 0x1A, 16, 1024, 32, 1, 7, 0, 63, {{0, 1}, {7, 1}}, 1},
    {"QMP x16 1k V1 O7 M9", 0x1A, 16, 1024, 32, 1, 7, 9, 63, {{0, 1}, {7, 1}}, 1},
    // Skip_BBMark (32 entries)
    {"BBMark x8 O2", 0x3C, 8, 2048, 64, kAbsent, 2, kAbsent, 31, {{0, 3}, {2, 3}, {5, 3}}, 1},
    {"BBMark x8 O0", 0x3C, 8, 2048, 64, kAbsent, 0, 2, 31, {{0, 3}, {5, 3}}, 1},
    {"BBMark x8 O30", 0x3C, 8, 2048, 64, kAbsent, 30, kAbsent, 31, {{0, 3}, {5, 3}, {30, 3}}, 1},
    {"BBMark x16 O2 overwritten", 0x3C, 16, 1024, 32, kAbsent, 2, kAbsent, 31, {{0, 1}, {5, 1}}, 1},
    {"BBMark x16 O9 M1", 0x3C, 16, 1024, 32, kAbsent, 9, 1, 31, {{0, 3}, {5, 3}, {9, 3}}, 1},
    {"BBMark x16 O9 M2", 0x3C, 16, 1024, 32, kAbsent, 9, 2, 31, {{0, 5}, {5, 5}, {9, 5}}, 1},
    {"BBMark x16 O9 M7", 0x3C, 16, 1024, 32, kAbsent, 9, 7, 31, {}, 1},
    // fixed tables
    {"Magellan x8", 0x96, 8, 2048, 64, 1, 9, 1, 63, {{5, 3}}, 1},
    {"EMP x8", 0x92, 8, 2048, 64, kAbsent, kAbsent, kAbsent, 6, {{0, 3}, {1, 3}, {5, 3}}, 1},
    {"EMP x16", 0x92, 16, 1024, 32, kAbsent, kAbsent, kAbsent, 6, {{0, 3}, {1, 3}, {5, 3}}, 1},
    {"GenericMPF x8 512", 0x74, 8, 512, 16, 1, 9, 1, 6, {{0, 3}, {5, 3}}, 1},
    {"GenericMPF x16 256", 0x74, 16, 256, 8, kAbsent, kAbsent, kAbsent, 6, {{0, 1}, {5, 1}}, 1},
    {"GenericMPF x16 512", 0x74, 16, 512, 16, kAbsent, kAbsent, kAbsent, 6, {{0, 1}, {5, 1}}, 1},
    {"GenericMPF x8 1k not announced", 0x74, 8, 1024, 32, kAbsent, kAbsent, kAbsent, 6, {{0, 3}, {5, 3}}, 0},
    {"GenericMPF x8 2k not announced", 0x74, 8, 2048, 64, kAbsent, kAbsent, kAbsent, 6, {{0, 3}, {5, 3}}, 0},
    {"XLoader x8 512", 0x72, 8, 512, 16, kAbsent, kAbsent, kAbsent, 6, {{0, 3}, {5, 3}}, 1},
    {"NFC x8 2k", 0x81, 8, 2048, 64, kAbsent, kAbsent, kAbsent, 54, {{0, 3}, {53, 3}}, 1},
    {"NFC x16 1k", 0x81, 16, 1024, 32, kAbsent, kAbsent, kAbsent, 6, {{0, 1}, {5, 1}}, 1},
};

// Called before Create, because the table is already checked right after it. A parameter left out
// stays unset in the host, which is a different case from a parameter of 0: 0x3C accepts offset 0
// but refuses a missing one.
void MarkParamsSet(sim::Host& h, uint32_t v, uint32_t o, uint32_t m) {
    if (v != kAbsent) h.ParamSet(kBBMarkValidParam, v);
    if (o != kAbsent) h.ParamSet(kBBMarkOffsetParam, o);
    if (m != kAbsent) h.ParamSet(kBBMarkMasksParam, m);
}

// Page and spare sizes count bus words, not bytes, so 256 words on x16 and 512 on x8 are the same
// page. Block numbers run from 0 to 255.
Geometry Geo(uint8_t width, uint32_t pageWords, uint32_t spareWords) {
    Geometry g;
    g.devBlocks = 256;
    g.imgBlocks = 256;
    g.pagesPerBlk = 4;
    g.width = width;
    g.pageWords = pageWords;
    g.spareWords = spareWords;
    return g;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TableCase. Failures then show the row's label instead of its raw bytes.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.what; }

class MarkTableContents : public ::testing::TestWithParam<TableCase> {};

TEST_P(MarkTableContents, BySchemeBusPageAndParameters) {
    const TableCase& c = GetParam();
    SchemeBench b(Geo(c.width, c.pageWords, c.spareWords));
    // Set for every row whatever its scheme; 0x3C, 0x96 and 0x92 are also created without it in
    // the placement tests below.
    QmpParamsSet(b.host, {{0, 255, 200}});
    MarkParamsSet(b.host, c.valid, c.offset, c.masks);
    auto e = b.Create(c.id);
    ASSERT_FALSE(e) << e->what();
    // The flag and the pointer are checked apart, because a table may exist without being
    // announced: the x8 1k and 2k rows of 0x74 expect 0 here and still a full table.
    EXPECT_EQ(b.mgr->HasSpecialBBmark(), c.announced);
    const uint16_t* t = b.mgr->GetSpecialBBmark();
    ASSERT_NE(t, nullptr);
    for (uint32_t i = 0; i < c.endAt; ++i) {
        auto it = c.codes.find(i);
        // A key missing from codes means 0, so a stray mark fails the row as well as a lost one.
        // For "EMP x8" entries 0, 1 and 5 must be 3, and 2, 3 and 4 must be 0.
        EXPECT_EQ(t[i], it == c.codes.end() ? 0 : it->second) << "entry " << i;
    }
    EXPECT_EQ(t[c.endAt], BBMARK_CODE_END);
    // The table goes back with the scheme, so t must not be read after this, and the memory count
    // means something only now.
    b.Destroy();
    EXPECT_EQ(b.host.MemInUse(), 0u) << "host memory left after the scheme";
}

// "QMP x8 2k V1 O2" -> QMP_x8_2k_V1_O2
std::string TableCaseName(const ::testing::TestParamInfo<TableCase>& i) {
    std::string n = i.param.what;
    // GoogleTest allows only letters, digits and underscores in these names. The cast matters
    // because isalnum is undefined for a negative char. Two labels that differ just in punctuation
    // would end up as the same name, which is not allowed.
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}
INSTANTIATE_TEST_SUITE_P(MarkTable, MarkTableContents, ::testing::ValuesIn(kTables), TableCaseName);

// Having no table means both a flag of 0 and a null pointer, not a table that holds just the end
// code.
TEST(MarkTableTest, ThalesHasNoTable) {
    SchemeBench b(Geo(8, 2048, 64));
    ASSERT_FALSE(b.Create(0x17));
    EXPECT_EQ(b.mgr->HasSpecialBBmark(), 0);
    EXPECT_EQ(b.mgr->GetSpecialBBmark(), nullptr);
}

struct RefuseCase {
    const char* what;
    uint32_t id;
    uint8_t width;
    uint32_t pageWords, spareWords;
    uint32_t valid, offset, masks;
    const char* file;
    std::string text;
};

// The parameter last is the highest offset accepted, one below the end code: a table of 64 entries
// ends at 63, so last is 62, and the 16 entries of the small x16 page give 14.
const std::string kOffsetText(uint32_t o, uint32_t last) {
    return "Bad Block Marker Offset " + std::to_string(o) + " is outside the bad block mark table (0 to " +
           std::to_string(last) + ")";
}

TEST(MarkTableTest, RefusedOffsetsAndBusWidths) {
    // Texts are compared character for character. The one of 0x92 has tabs where the other width
    // texts have spaces, so they cannot share one literal.
    const RefuseCase cases[] = {
        {"QMP offset on the end code", 0x1A, 8, 2048, 64, 1, 63, kAbsent, "BBMgr_QualcommMPF", kOffsetText(63, 62)},
        {"QMP offset past the table", 0x1A, 8, 2048, 64, 1, 5000, kAbsent, "BBMgr_QualcommMPF", kOffsetText(5000, 62)},
        {"QMP x16 offset past", 0x1A, 16, 256, 8, 1, 16, 1, "BBMgr_QualcommMPF", kOffsetText(16, 14)},
        {"BBMark offset 31", 0x3C, 8, 2048, 64, kAbsent, 31, kAbsent, "BBMgr_Skip_BBMark", kOffsetText(31, 30)},
        {"BBMark offset huge", 0x3C, 16, 1024, 32, kAbsent, 0x7FFFFFFF, 1, "BBMgr_Skip_BBMark",
         kOffsetText(0x7FFFFFFF, 30)},
        {"BBMark offset missing", 0x3C, 8, 2048, 64, kAbsent, kAbsent, kAbsent, "BBMgr_Skip_BBMark",
         "Missing parameter: Bad Block Marker Offset"},
        {"Magellan x16", 0x96, 16, 1024, 32, kAbsent, kAbsent, kAbsent, "BBMgr_Magellan_Nav_Skip",
         "device data width specified niether 16 nor 8!?"},
        {"QMP x32", 0x1A, 32, 512, 16, kAbsent, kAbsent, kAbsent, "BBMgr_QualcommMPF",
         "device data width specified niether 16 nor 8!?"},
        {"BBMark x32", 0x3C, 32, 512, 16, kAbsent, 2, kAbsent, "BBMgr_Skip_BBMark",
         "device data width specified niether 16 nor 8!?"},
        {"EMP x32", 0x92, 32, 512, 16, kAbsent, kAbsent, kAbsent, "BBMgr_EMP_SDKR2A",
         "device\tdata width specified niether 16\tnor\t8!?"},
        {"GenericMPF x32", 0x74, 32, 512, 16, kAbsent, kAbsent, kAbsent, "BBMgr_GenericMPF",
         "device data width specified niether 16 nor 8!?"},
        {"NFC x32", 0x81, 32, 512, 16, kAbsent, kAbsent, kAbsent, "BBMgr_NFC_ECC_Multiple_Parition",
         "device data width specified niether 16 nor 8!?"},
    };
    for (const RefuseCase& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(Geo(c.width, c.pageWords, c.spareWords));
        QmpParamsSet(b.host, {{0, 255, 200}});
        MarkParamsSet(b.host, c.valid, c.offset, c.masks);
        auto e = b.Create(c.id);
        // Must stop the test here when creation succeeds, since the next lines read through e.
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->file, c.file);
        EXPECT_EQ(e->text, c.text);
        EXPECT_GT(e->line, 0);
        // A refused creation may or may not leave a manager behind; if there is one, it must not
        // hand out a half-built table.
        if (b.mgr != nullptr) {
            EXPECT_EQ(b.mgr->GetSpecialBBmark(), nullptr);
        }
        // Destroy is called after a failed Create too, and both the pool and the host memory have
        // to come back to zero.
        b.Destroy();
        EXPECT_EQ(b.PoolHeld(), 0u);
        EXPECT_EQ(b.host.MemInUse(), 0u);
    }
}

// The host gives no memory for the mark table: the scheme works on and announces no table.
TEST(MarkTableTest, NoHostMemoryMeansNoTableAnnounced) {
    struct Case {
        uint32_t id;
        uint32_t failFrom;   // host allocation from which on memory runs out
    };
    // The numbers depend on how many host allocations come before the mark table: 5 lets the
    // earlier ones of 0x1A, 0x74 and 0x72 succeed. If such a scheme gains or loses an earlier
    // allocation, its number has to move with it.
    const Case cases[] = {{0x3C, 1}, {0x96, 1}, {0x92, 1}, {0x1A, 5}, {0x74, 5}, {0x72, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // On this page size 0x1A, 0x74 and 0x72 do announce a table when memory is there (see
        // kTables), so the 0 expected below comes from the failed allocation and not from the
        // geometry.
        SchemeBench b(Geo(8, 512, 16));
        QmpParamsSet(b.host, {{0, 255, 200}});
        // 0x3C refuses to start without an offset, so one is given to all ids.
        b.host.ParamSet(kBBMarkOffsetParam, 2);
        b.host.FailAllocFrom(c.failFrom);
        auto e = b.Create(c.id);
        // Running out of memory for the table is no refusal: creation has to succeed, with flag
        // and pointer agreeing that there is no table.
        ASSERT_FALSE(e) << e->what();
        EXPECT_EQ(b.mgr->HasSpecialBBmark(), 0);
        EXPECT_EQ(b.mgr->GetSpecialBBmark(), nullptr);
        b.Destroy();
        EXPECT_EQ(b.host.MemInUse(), 0u);
    }
}

TEST(MarkTableTest, LaterInitializeKeepsTheTable) {
    for (uint32_t id : {0x3Cu, 0x96u, 0x92u, 0x1Au, 0x74u}) {
        SCOPED_TRACE(id);
        SchemeBench b(Geo(8, 512, 16));
        QmpParamsSet(b.host, {{0, 255, 200}});
        b.host.ParamSet(kBBMarkOffsetParam, 2);
        ASSERT_FALSE(b.Create(id));
        const uint16_t* first = b.mgr->GetSpecialBBmark();
        const size_t held = b.host.MemInUse();
        // Runs Initialize a second time. The same pointer shows that the table was not replaced,
        // and the same byte count shows that nothing was allocated beside it and left behind.
        ASSERT_FALSE(b.host.RunOp([&] { b.mgr->Initialize(); }));
        EXPECT_EQ(b.mgr->GetSpecialBBmark(), first);
        EXPECT_EQ(b.host.MemInUse(), held);
    }
}

TEST(MarkTableTest, DestructorsSayGoodbyeInOrder) {
    struct Case {
        uint32_t id;
        const char* lines;
    };
    // C++ runs the most derived destructor first and the bases after it, so each text spells out
    // an inheritance chain. 0x81 has no line of its own and starts at BBMgr_GenericMPF.
    const Case cases[] = {
        {0x3C, "BBMgr_Skip_BBMark: dtor\nBadBlockMgr: dtor\n"},
        {0x17, "BBMgr_Thales_Nav_Skip: dtor\nBadBlockMgr: dtor\n"},
        {0x96, "BBMgr_Magellan_Nav_Skip: dtor\nBadBlockMgr: dtor\n"},
        {0x92, "BBMgr_EMP_SDKR2A:\tdtor\nBadBlockMgr: dtor\n"},
        {0x06, "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {0x1A, "BBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {0x74, "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {0x72, "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {0x81, "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SchemeBench b(Geo(8, 512, 16));
        QmpParamsSet(b.host, {{0, 255, 200}});
        b.host.ParamSet(kBBMarkOffsetParam, 2);
        ASSERT_FALSE(b.Create(c.id));
        // Drops what creation printed. The whole text is compared afterwards, so any further
        // output during Destroy fails the case.
        platform::DebugClear();
        b.Destroy();
        EXPECT_EQ(platform::DebugText(), c.lines);
        EXPECT_EQ(b.host.MemInUse(), 0u);
        EXPECT_EQ(b.PoolHeld(), 0u);
    }
}

// The mark-table skip schemes count good blocks from block 0 on every socket: a socket whose
// block 0 is bad is failed at power-up, and its logical block 0 still lands on its first good
// block, never on block 0 itself.
class MarkTableSkipPlacement : public ::testing::TestWithParam<uint32_t> {};

TEST_P(MarkTableSkipPlacement, CountsGoodBlocksFromBlockZeroOnEverySocket) {
    SchemeBench b(Geo(8, 2048, 64));
    MarkParamsSet(b.host, 1, 2, 1);
    ASSERT_FALSE(b.Create(GetParam()));
    const bbm_bench::SocketBlocks bad = {{{0, 4}, {}, {3, 7}, {2}}};
    // Marked before power-up, so the search below sees just the lines of this power-up.
    b.LogMark();
    const auto r = b.PowerUp(bad);
    ASSERT_FALSE(r.error) << r.error->what();
    EXPECT_EQ(r.readNotify, 0);
    const auto log = b.LogSince();
    EXPECT_NE(std::find(log.begin(), log.end(), "Block 0 is bad on Skt4"), log.end());
    // 0x92 reports its boot block on top of the base's check: every report is socket index 0's.
    ASSERT_FALSE(b.host.Failures().empty());
    for (const auto& f : b.host.Failures()) {
        EXPECT_EQ(f.op, AlgorithmTypes::READ);
        // Bit 0 is socket index 0, the one with the bad block 0. The log line above calls the same
        // socket Skt4.
        EXPECT_EQ(f.mask, 1u);
    }
    // Ten logical blocks reach past the highest bad block, 7. On socket 0, with 0 and 4 bad,
    // logical 0 lands on 1, logical 3 on 5 and logical 9 on 11.
    for (uint32_t n = 0; n < 10; ++n) {
        const auto phys = b.Translate(n);
        for (unsigned s = 0; s < 4; ++s)
            EXPECT_EQ(phys[s], schemes_test::NthGood(0, n, bad[s])) << "socket " << s << " logical " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(MarkTable, MarkTableSkipPlacement, ::testing::Values(0x3Cu, 0x17u, 0x96u, 0x92u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                             // Holds "id", up to five hex digits and the terminator; snprintf
                             // would cut a longer id short.
                             char name[8];
                             std::snprintf(name, sizeof name, "id%02X", unsigned(i.param));
                             return std::string(name);
                         });

} // namespace
