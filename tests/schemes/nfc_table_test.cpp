// The NFC partition table schemes (0xAD, 0xDC, 0xA0): the Reed-Solomon records reproduced from
// the codec, each scheme's table pages and placement checked per socket against the rules'
// model (sim/scheme_model_nfc.h: stream from the bad blocks, parity from the codecs), parameter
// sets and images refused before anything is written, a socket that cannot be served failing
// alone, and whole jobs on four sockets: a program, a power cycle that reads the tables back from
// the first job's dumps, a mixed gang, and a Read across a partition gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "ecc/rs.h"
#include "schemes_fixture.h"
#include "sim/device_defs.h"
#include "sim/scheme_model_nfc.h"
#include "test_tmp.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::PageData;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;
using Bytes = std::vector<uint8_t>;
using schemes_test::Part;

// ---- the records ----

// An erased sector 0 carrying each signature record has the parity the target expects there.
TEST(NfcRecords, ParityOfTheSignatureRecords) {
    const Bytes mainRec = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
    const Bytes mirrorRec = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};
    for (const Bytes* rec : {&mainRec, &mirrorRec}) {
        Bytes sector(528, 0xFF);
        std::memcpy(&sector[512], rec->data(), 7);
        ecc::calc_ecc(sector.data(), &sector[512]);
        EXPECT_EQ(Bytes(sector.begin() + 512, sector.end()), *rec);
        // The controller's own form of the code takes byte 519's low bits too: 0xFF there agrees.
        Bytes out(9, 0);
        sector[519] = 0xFF;
        ecc::ComputeNFC_ECC_IMX35(sector.data(), out.data(), 0);
        EXPECT_EQ(out, Bytes(rec->begin() + 7, rec->end()));
    }
}

// ---- the bench ----

Geometry Geo(uint32_t pagesPerBlk = 4) {
    Geometry g;
    g.pagesPerBlk = pagesPerBlk;
    return g;
}

std::map<std::string, uint32_t> ParamMap(const std::vector<Part>& parts) {
    std::map<std::string, uint32_t> m;
    std::vector<std::array<uint32_t, 3>> given;
    for (const Part& p : parts) given.push_back({p.start, p.end, p.length});
    for (const auto& [name, value] : sim::QmpPartitionParams(given)) m[name] = value;
    return m;
}

sim::NandGeometry SimGeo(const Geometry& g) {
    sim::NandGeometry sg = sim::NandGeometryCompiled();
    sg.blocks = g.devBlocks;
    sg.pages_per_block = g.pagesPerBlk;
    sg.main_words = g.pageWords;
    sg.spare_words = g.spareWords;
    sg.bus_bytes = g.width / 8;
    return sg;
}

// The shapes by value from out of line: built inline into the rig, the cross compiler's flow
// analysis takes the geometry's ID bytes for uninitialised.
[[gnu::noinline]] sim::NandGeometry Geometry256() {
    sim::NandGeometry g;
    EXPECT_TRUE(sim::NandGeometryByName("256blocks", &g));
    return g;
}
[[gnu::noinline]] sim::nfc::Setup SetupNone() { return sim::nfc::Setup{}; }

// A bench for one NFC scheme with these partitions; the image carries the table marker at page 0
// of the last block, on the bench and at the host.
struct NfcBench {
    SchemeBench b;
    sim::nfc::Setup setup = SetupNone();
    std::map<std::string, uint32_t> params;
    explicit NfcBench(const Geometry& g = Geo()) : b(g) {}

    std::optional<sim::HostError> Create(uint32_t id, const std::vector<Part>& parts,
                                         const std::map<std::string, uint32_t>& extra = {}) {
        params = ParamMap(parts);
        for (const auto& [n, v] : extra) params[n] = v;
        for (const auto& [n, v] : params) b.host.ParamSet(n, v);
        b.ImageMake();
        const uint32_t last = b.params.ulDevBlocks - 1;
        const uint8_t marker[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
        std::memcpy(b.ImagePage(last, 0), marker, 6);
        b.host.ImageSet(b.image);
        const std::string why = sim::nfc::SetupRead(id, params, SimGeo(g()), &setup);
        auto e = b.Create(id);
        if (why.empty()) {
            EXPECT_FALSE(e) << e->text;
        } else {
            EXPECT_TRUE(e) << "the model refuses: " << why;
        }
        return e;
    }
    Geometry g() const {
        Geometry x;
        x.devBlocks = b.params.ulDevBlocks;
        x.imgBlocks = b.params.ulImgBlocks;
        x.pagesPerBlk = b.params.ulPagesPerBlk;
        x.pageWords = b.params.ulPageSize;
        x.spareWords = b.params.ulSpareSize;
        x.width = b.params.ucDataWidth;
        return x;
    }
    // Every socket: translation of every data block and page 0 of every table block as the
    // model gives them.
    void Check(const SocketBlocks& bad) {
        ImagePageInfo w = b.Window(0, b.params.ulImgBlocks);
        const uint32_t pageBytes = b.PageBytes();
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            const sim::nfc::Plan plan = sim::nfc::PlanGet(setup, bad[s]);
            ASSERT_TRUE(plan.must_fail.empty()) << plan.must_fail;
            for (const auto& [logical, phys] : plan.blocks) {
                EXPECT_EQ(b.Translate(logical)[s], phys) << "logical " << logical;
                PageData d;
                ASSERT_FALSE(b.PageGet(logical, 0, w, d));
                const uint8_t* got = d.mode == BadBlockMgr::DATA_MODE_SET ? d.ptrs[s] : d.ptrs[0];
                ASSERT_NE(got, nullptr) << logical;
                const bool table = std::count(plan.table_blocks.begin(), plan.table_blocks.end(), uint32_t(phys)) != 0;
                const uint8_t* image = b.ImagePage(logical, 0);
                const Bytes want = table ? sim::nfc::TablePage(setup, bad[s], plan.mirror.at(uint32_t(phys)),
                                                               b.ImagePage(b.params.ulDevBlocks - 1, 0))
                                         : Bytes(image, image + pageBytes);
                EXPECT_EQ(Bytes(got, got + pageBytes), want) << "logical " << logical;
            }
        }
    }
};

const std::vector<Part> kThree = {{0, 99, 90}, {100, 899, 700}, {1000, 1023, 20}};

struct PlaceCase {
    const char* name;
    uint32_t id;
    std::vector<Part> parts;
    SocketBlocks bad;
    std::map<std::string, uint32_t> extra;
    bool x16 = false;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class NfcPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(NfcPlacement, TablesAndBlocksPerSocket) {
    const PlaceCase& c = GetParam();
    Geometry g = Geo();
    if (c.x16) {
        g.width = 16;
        g.pageWords = 1024;
        g.spareWords = 32;
    }
    NfcBench nb(g);
    ASSERT_FALSE(nb.Create(c.id, c.parts, c.extra));
    auto r = nb.b.PowerUp(c.bad);
    ASSERT_FALSE(r.error) << r.error->text;
    EXPECT_TRUE(nb.b.host.Failures().empty());
    nb.Check(c.bad);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NfcPlacement,
    ::testing::Values(
        PlaceCase{"Hamming", 0xAD, kThree, {{{5}, {6, 1023}, {}, {1, 2, 3, 150, 1001, 1022, 1023}}}, {}},
        // The last block bad: the table moves down and the data block there moves with the rest.
        PlaceCase{"HammingLastBlockBad", 0xAD, {{0, 9, 5}, {1016, 1023, 3}}, {{{1023}, {1022, 1023}, {1016}, {}}}, {}},
        PlaceCase{"HammingSinglePartition", 0xAD, {{0, 1023, 1000}}, {{{5, 6, 7}, {1023}, {}, {3}}}, {}},
        PlaceCase{"ReedSolomon", 0xDC, kThree, {{{5}, {6, 1022}, {}, {1, 2, 3, 150, 1001, 1023}}}, {}},
        // The mirror block bad: the mirror goes on the next good block, not on the bad one.
        PlaceCase{"ReedSolomonMirrorBlockBad", 0xDC, {{0, 9, 5}, {1016, 1023, 4}}, {{{1022}, {1021, 1022}, {1023}, {}}},
                  {{"BBT Enabled", 0}}},
        PlaceCase{"ReedSolomonBbtEnabled", 0xDC, kThree, {{{5}, {1022}, {}, {1010}}}, {{"BBT Enabled", 1}}},
        PlaceCase{"EveryBlock", 0xA0, {{0, 99, 90}, {100, 899, 700}, {1000, 1023, 4}}, {{{5}, {1001}, {}, {4, 5, 6, 7}}}, {}},
        PlaceCase{"EveryBlockOnlyPartition1", 0xA0, {{0, 1023, 1000}}, {{{5}, {}, {}, {}}}, {}},
        // 16-bit bus: the top layouts exchange the page's byte pairs before the parity, the
        // every-block layout its signature record only.
        PlaceCase{"HammingX16", 0xAD, kThree, {{{5}, {6, 1023}, {}, {1, 2, 3}}}, {}, true},
        PlaceCase{"ReedSolomonX16", 0xDC, kThree, {{{5}, {6, 1022}, {}, {1, 2, 3, 1023}}}, {}, true},
        PlaceCase{"EveryBlockX16", 0xA0, {{0, 99, 90}, {1000, 1023, 4}}, {{{5}, {1001}, {}, {4, 5, 6, 7}}}, {}, true},
        PlaceCase{"EveryBlockGap", 0xA0, {{0, 99, 90}, {0xFFFFFFFF, 0xFFFFFFFF, 0}, {500, 599, 50}}, {{{5}, {}, {550}, {}}}, {}}),
    [](const auto& i) { return std::string(i.param.name); });

// Spot checks of the 16-bit layouts, byte by byte.
TEST(NfcPlacementTest, SixteenBitRecords) {
    Geometry g = Geo();
    g.width = 16;
    g.pageWords = 1024;
    g.spareWords = 32;
    for (uint32_t id : {0xDCu, 0xA0u}) {
        SCOPED_TRACE(id);
        NfcBench nb(g);
        ASSERT_FALSE(nb.Create(id, {{0, 99, 90}, {1000, 1023, 4}}));
        ASSERT_FALSE(nb.b.PowerUp({{{5}, {}, {}, {}}}).error);
        ImagePageInfo w = nb.b.Window(0, 1024);
        PageData d;
        ASSERT_FALSE(nb.b.PageGet(id == 0xDC ? 1023 : 1000, 0, w, d));
        const uint8_t* p = d.ptrs[0];
        ASSERT_NE(p, nullptr);
        const Bytes want = id == 0xDC ? Bytes{0x62, 0x42, 0x30, 0x74, 0xFF, 0x01, 0xC8} : Bytes{0x62, 0x42, 0x30, 0x74, 0xFF, 0x01, 0xFF};
        EXPECT_EQ(Bytes(p + 512, p + 519), want);
        // Bad block 5 is the pair in bits 3-2 of stream byte 1, which the exchange puts at byte 0
        // for 0xDC; the every-block layout leaves the stream as it is.
        EXPECT_EQ(p[id == 0xDC ? 0 : 1], 0xF3);
    }
}

// The spare-room line and failure go to the one socket that cannot be served.
TEST(NfcPlacementTest, SocketWithoutRoomFailsAlone) {
    for (uint32_t id : {0xADu, 0xDCu}) {
        SCOPED_TRACE(id);
        NfcBench nb;
        ASSERT_FALSE(nb.Create(id, {{0, 9, 5}, {1020, 1023, 4}}));
        nb.b.LogMark();
        ASSERT_FALSE(nb.b.PowerUp({{{}, {1020, 1021, 1022, 1023}, {1021}, {}}}).error);
        const auto& f = nb.b.host.Failures();
        ASSERT_EQ(f.size(), 2u);
        EXPECT_EQ(f[0].mask, 2);
        EXPECT_EQ(f[1].mask, 4);
        const auto log = nb.b.LogSince();
        EXPECT_NE(std::find(log.begin(), log.end(), "Too many bad (4) blocks in partition 1 on DUT3"), log.end());
        EXPECT_NE(std::find(log.begin(), log.end(), "Not enough blocks in partition 1 on DUT2 \n"), log.end());
    }
}

// ---- refusals ----

struct RefuseCase {
    const char* name;
    uint32_t id;
    std::vector<Part> parts;
    std::map<std::string, uint32_t> extra;
    uint32_t code;
    std::string text;
};
void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.name; }
class NfcRefused : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(NfcRefused, AtInitialize) {
    const RefuseCase& c = GetParam();
    NfcBench nb;
    auto e = nb.Create(c.id, c.parts, c.extra);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->text, c.text);
}

const std::string kNone = "No partition in use: nothing of the image would be programmed.";
INSTANTIATE_TEST_SUITE_P(
    Cases, NfcRefused,
    ::testing::Values(
        RefuseCase{"EndPastDevice", 0xAD, {{0, 1024, 5}}, {}, 0x229, "Partition End Address exceeds device size."},
        RefuseCase{"StartAboveEnd", 0xDC, {{10, 5, 1}}, {}, 0x229, "Partition Start address exceeds end address."},
        RefuseCase{"LengthPastEnd", 0xAD, {{0, 9, 11}}, {}, 0x229, "Partition length exceeds partition size."},
        RefuseCase{"LengthPastEndEvery", 0xA0, {{0, 9, 11}}, {}, 0x229, "Partition length exceeds partition size."},
        RefuseCase{"Overlap", 0xDC, {{0, 9, 5}, {9, 20, 5}}, {}, 0x229, "Partition overlap."},
        RefuseCase{"OutOfOrder", 0xA0, {{100, 199, 5}, {0, 9, 5}}, {}, 0x229, "Partition overlap."},
        RefuseCase{"Gap", 0xAD, {{0, 9, 5}, {0xFFFFFFFF, 0xFFFFFFFF, 0}, {20, 1023, 5}}, {}, 0x229, "Partition overlap."},
        RefuseCase{"NoneInUse", 0xA0, {}, {}, 0x229, kNone},
        RefuseCase{"NoneInUseHamming", 0xAD, {}, {}, 0x229, kNone},
        RefuseCase{"NoRoomForTheCopies", 0xDC, {{0, 9, 5}, {1023, 1023, 1}}, {}, 0x229,
                   "QMP Partition 2 Length leaves no room in its partition for the bad block table."},
        RefuseCase{"NoRoomBeside", 0xAD, {{0, 9, 5}, {1000, 1010, 11}}, {}, 0x229,
                   "QMP Partition 2 Length leaves no room in its partition for the bad block table."},
        RefuseCase{"BbtEnabledTwo", 0xDC, {{0, 9, 5}}, {{"BBT Enabled", 2}}, 0x229, "BBT Enabled must be 0 or 1, not 2."},
        RefuseCase{"MarkOffsetPastTable", 0xAD, {{0, 1023, 5}}, {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}},
                   0x229, "Bad Block Marker Offset 63 is outside the bad block mark table (0 to 62)"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(NfcRefusedTest, ImageWithoutTheTableMarker) {
    NfcBench nb;
    nb.params = ParamMap({{0, 1023, 5}});
    for (const auto& [n, v] : nb.params) nb.b.host.ParamSet(n, v);
    nb.b.ImageMake();
    nb.b.host.ImageSet(nb.b.image);
    nb.b.LogMark();
    auto e = nb.b.Create(0xAD);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x228u);
    EXPECT_EQ(e->text, "Bbt0 Signature not found in image.bin");
    const auto log = nb.b.LogSince();
    EXPECT_NE(std::find(log.begin(), log.end(), "BB-TABLE not found in image.bin - 0"), log.end());
}

// Each object keeps its own partition count: a second object with one partition puts its table
// in that partition, not in a partition the first object had.
TEST(NfcStateTest, NoStateCarriesOverBetweenObjects) {
    NfcBench first;
    ASSERT_FALSE(first.Create(0xAD, kThree));
    first.b.Destroy();
    NfcBench nb;
    ASSERT_FALSE(nb.Create(0xAD, {{0, 999, 900}}));
    ASSERT_FALSE(nb.b.PowerUp({{{999}, {}, {}, {}}}).error);
    EXPECT_EQ(nb.b.Translate(1023)[0], 998u);
    nb.Check({{{999}, {}, {}, {}}});
}

// ---- the read-back, on pages handed in as the core reads them (one 16-bit value per byte) ----

struct ReadBack {
    NfcBench nb;
    std::vector<std::vector<uint16_t>> words = std::vector<std::vector<uint16_t>>(4);
    std::array<uint16_t*, 4> pages{};
    ReadBack(uint32_t debug) {
        EXPECT_FALSE(nb.Create(0xAD, {{0, 99, 90}, {1000, 1023, 4}}, {{"Debug Messages in Eventlog", debug}}));
        for (unsigned s = 0; s < 4; ++s) {
            words[s].assign(2112, 0xFF);
            pages[s] = words[s].data();
        }
    }
    // Socket s's page at block `at` holds the table of these bad blocks.
    void Table(unsigned s, const std::vector<uint32_t>& bad) {
        const Bytes t = sim::nfc::TablePage(nb.setup, bad, false, nb.b.ImagePage(1023, 0));
        for (size_t k = 0; k < t.size(); ++k) words[s][k] = t[k];
    }
    int Analyze(int q) {
        int r = 0;
        auto e = nb.b.host.RunOp([&] { r = nb.b.mgr->BB_TableAnalyzeResult(q, pages.data()); });
        EXPECT_FALSE(e);
        return r;
    }
};

// The reader starts at the top of the table partition and goes down; a table that marks its own
// block bad does not make that block bad, and the debug parameter switches the table block's
// erase and program off (1) or on (2).
TEST(NfcReadBackTest, FromTheTopDownAndTheTablesOwnBlock) {
    for (uint32_t debug : {1u, 2u}) {
        SCOPED_TRACE(debug);
        ReadBack rb(debug);
        BadBlockMgr& m = *rb.nb.b.mgr;
        EXPECT_EQ(m.BB_QueryStyle(), BBMARK_TABLE);
        EXPECT_EQ(m.BB_InitialHandleBBMark(), 1);
        ASSERT_EQ(m.BB_TableGetNumPages(), 24);
        int block = 0, page = 9;
        ASSERT_EQ(m.BB_TableQueryPage(0, block, page), 1);
        EXPECT_EQ(block, 1023);
        EXPECT_EQ(page, 0);
        ASSERT_EQ(m.BB_TableQueryPage(1, block, page), 1);
        EXPECT_EQ(block, 1022);
        EXPECT_EQ(m.BB_TableQueryPage(24, block, page), 0);
        // q 0 (block 1023): sockets 0 and 1 hold tables there; q 1 (block 1022): socket 2's
        // table, which lists 1022 itself and 1023; socket 3 never holds one.
        rb.Table(0, {5});
        rb.Table(1, {6, 7});
        EXPECT_EQ(rb.Analyze(0), 1);
        rb.Table(0, {99});   // below the first table found: not read again
        rb.Table(2, {1022, 1023});
        EXPECT_EQ(rb.Analyze(1), 1);
        std::vector<uint8_t> info(1024, 0);
        rb.nb.b.LogMark();
        int got = 0;
        ASSERT_FALSE(rb.nb.b.host.RunOp([&] { got = m.BB_GetBadBlockInfo(info.data()); }));
        EXPECT_EQ(got, 1);
        EXPECT_EQ(info[5], 1);
        EXPECT_EQ(info[6], 2);
        EXPECT_EQ(info[7], 2);
        EXPECT_EQ(info[99], 0);
        EXPECT_EQ(info[1023], 4);
        EXPECT_EQ(info[1022], 0) << "the table's own block";
        EXPECT_EQ(rb.nb.b.host.BlockFlagGet(1, 1023), debug == 1 ? 0 : 1);
        EXPECT_EQ(rb.nb.b.host.BlockFlagGet(0, 1023), debug == 1 ? 0 : 1);
        const auto log = rb.nb.b.LogSince();
        EXPECT_NE(std::find(log.begin(), log.end(), "Fresh and Reprogram devices are mixed 1"), log.end());
        ASSERT_FALSE(rb.nb.b.host.Failures().empty());
        EXPECT_EQ(rb.nb.b.host.Failures().back().mask, 8);
    }
}

// Four fresh devices: no table anywhere, the core decides.
TEST(NfcReadBackTest, NoTableOnAnySocket) {
    ReadBack rb(0);
    BadBlockMgr& m = *rb.nb.b.mgr;
    m.BB_InitialHandleBBMark();
    for (int q = 0; q < m.BB_TableGetNumPages(); ++q) EXPECT_EQ(rb.Analyze(q), 1);
    std::vector<uint8_t> info(1024, 0);
    EXPECT_EQ(m.BB_GetBadBlockInfo(info.data()), 0);
    EXPECT_TRUE(rb.nb.b.host.Failures().empty());
}

// ---- whole jobs on the 256blocks device ----

struct JobCase {
    const char* name;
    uint32_t id;
    std::vector<Part> parts;
    std::vector<uint32_t> bad[4];
    bool marksEverywhere;   // the scheme's mark table asks for more than spare byte 0
    bool readsBack;
};
void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

const JobCase kJobs[] = {
    {"Hamming", 0xAD, {{0, 49, 40}, {50, 199, 120}, {248, 255, 6}}, {{3}, {60, 255}, {}, {1, 2, 250}}, false, true},
    {"ReedSolomon", 0xDC, {{0, 49, 40}, {50, 199, 120}, {240, 255, 6}}, {{3}, {60, 254}, {}, {1, 2, 255}}, false, true},
    {"EveryBlock", 0xA0, {{0, 49, 40}, {50, 199, 120}, {200, 219, 8}}, {{3}, {60, 205}, {}, {1, 2, 200}}, true, false},
};

// One job's rig: the image covers the device, random main bytes, erased spare bytes, the table
// marker at page 0 of the last block.
struct NfcJob {
    sim::NandGeometry g = Geometry256();
    std::unique_ptr<sim::Programmer> prog;
    Bytes image;
    sim::nfc::Setup setup = SetupNone();
    const JobCase& c;

    explicit NfcJob(const JobCase& jc) : c(jc) {
        prog = std::make_unique<sim::Programmer>(g);
        image.assign(size_t(g.blocks) * g.pages_per_block * g.PageBytes(), 0xFF);
        uint32_t x = 0x9E3779B9u ^ c.id;
        for (size_t at = 0; at < image.size(); at += g.PageBytes())
            for (uint32_t k = 0; k < g.MainBytes(); ++k) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                image[at + k] = uint8_t(x >> 24);
            }
        const uint8_t marker[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
        std::memcpy(&image[size_t(g.blocks - 1) * g.pages_per_block * g.PageBytes()], marker, 6);
        prog->host().ImageSet(image);
        prog->host().ParamSet("Bad block handling type", c.id);
        const auto params = ParamMap(c.parts);
        for (const auto& [n, v] : params) prog->host().ParamSet(n, v);
        EXPECT_EQ(sim::nfc::SetupRead(c.id, params, g, &setup), "");
    }
    void Factory(unsigned s) {
        sim::NandFaults f;
        f.bad_blocks.insert(c.bad[s].begin(), c.bad[s].end());
        f.mark_spare_all = c.marksEverywhere;
        prog->FaultsSet(s, f);
    }
    sim::JobResult Run(std::vector<sim::JobOp> ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify}) {
        sim::JobPlan job;
        job.ops = std::move(ops);
        return prog->JobRun(job);
    }
    Bytes Page(unsigned s, uint32_t block, uint32_t page) {
        const auto p = prog->Device(s).PageGet(prog->Device(s).Row(block, page));
        return Bytes(p.begin(), p.end());
    }
    const uint8_t* ImagePage(uint32_t block, uint32_t page) const {
        return &image[(size_t(block) * g.pages_per_block + page) * g.PageBytes()];
    }
    // Every data block where the rules put it, every page the image's but page 0 of a table
    // block, which holds the socket's table.
    void DumpCheck(unsigned s) {
        SCOPED_TRACE(s);
        const sim::nfc::Plan plan = sim::nfc::PlanGet(setup, c.bad[s]);
        ASSERT_EQ(plan.must_fail, "");
        for (const auto& [logical, phys] : plan.blocks)
            for (uint32_t pg = 0; pg < g.pages_per_block; ++pg) {
                const bool table = pg == 0 && plan.mirror.count(uint32_t(phys)) != 0;
                const Bytes want = table ? sim::nfc::TablePage(setup, c.bad[s], plan.mirror.at(uint32_t(phys)),
                                                               ImagePage(g.blocks - 1, 0))
                                         : Bytes(ImagePage(logical, pg), ImagePage(logical, pg) + g.PageBytes());
                ASSERT_EQ(Page(s, uint32_t(phys), pg), want) << "logical " << logical << " page " << pg;
            }
        // The copies hold the socket's own bad blocks, as a reader of the table finds them.
        for (uint32_t t : plan.table_blocks) {
            std::vector<uint32_t> listed;
            ASSERT_TRUE(plan.mirror.at(t) || sim::nfc::TableDecode(setup, Page(s, t, 0), t, &listed));
            if (!plan.mirror.at(t)) {
                EXPECT_EQ(listed, c.bad[s]);
            }
        }
    }
};

bool Logged(const sim::JobResult& r, const std::string& line) {
    return std::find(r.event_log.begin(), r.event_log.end(), line) != r.event_log.end();
}

class NfcJobTest : public ::testing::TestWithParam<JobCase> {};

// Program on four sockets with different bad blocks; then a power cycle on the first job's
// dumps with the tables read back; then the same with one fresh device in the gang.
TEST_P(NfcJobTest, ProgramPowerCycleAndReadBack) {
    const JobCase& c = GetParam();
    const std::string dir = UniqueTempDir() + "nfc_" + c.name + "_";
    {
        NfcJob j(c);
        // Four fresh devices under the table style: no table anywhere, so the marks count.
        if (c.readsBack) j.prog->host().ParamSet("bad block detection", 2);
        for (unsigned s = 0; s < 4; ++s) j.Factory(s);
        const auto r = j.Run();
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_TRUE(r.socket_passed[s]) << s;
            EXPECT_EQ(r.bad_blocks[s], c.bad[s]);
            j.DumpCheck(s);
        }
        // The table block goes first, ahead of the image's blocks.
        const char* preprog = c.id == 0xAD ? "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # 255 "
                              : c.id == 0xDC ? "PreProgram (BB-table) Block # 255 " : nullptr;
        if (preprog != nullptr) {
            EXPECT_TRUE(Logged(r, preprog));
        }
        ASSERT_TRUE(j.prog->DumpsSave(dir));
    }
    if (c.readsBack) {
        for (unsigned fresh : {4u, 3u}) {
            SCOPED_TRACE(fresh);
            NfcJob j(c);
            j.prog->host().ParamSet("bad block detection", 2);
            j.prog->host().ParamSet("Debug Messages in Eventlog", 2);
            for (unsigned s = 0; s < 4; ++s) {
                if (s == fresh) {
                    j.Factory(s);
                } else {
                    ASSERT_TRUE(j.prog->DumpLoad(s, dir + std::to_string(s) + ".bin"));
                }
            }
            const auto r = j.Run();
            for (unsigned s = 0; s < 4; ++s) {
                SCOPED_TRACE(s);
                if (s == fresh) {
                    EXPECT_FALSE(r.socket_passed[s]);
                    continue;
                }
                EXPECT_TRUE(r.socket_passed[s]);
                EXPECT_EQ(r.bad_blocks[s], c.bad[s]);
                const uint32_t t = sim::nfc::PlanGet(j.setup, c.bad[s]).blocks.at(255);
                EXPECT_TRUE(Logged(r, "BB-Signature found in device: " + std::to_string(4 - s) + "  block: " +
                                          std::to_string(t) + "  index: " + std::to_string(j.setup.parts.back().end - t)));
                j.DumpCheck(s);
            }
            if (fresh < 4) {
                // The message names the last read-back index at which a socket found its table.
                uint32_t last = 0;
                for (unsigned s = 0; s < 4; ++s)
                    if (s != fresh) last = std::max<uint32_t>(last, j.setup.parts.back().end - uint32_t(sim::nfc::PlanGet(j.setup, c.bad[s]).blocks.at(255)));
                EXPECT_TRUE(Logged(r, "Fresh and Reprogram devices are mixed " + std::to_string(last)));
                const auto& f = j.prog->host().Failures();
                ASSERT_FALSE(f.empty());
                EXPECT_EQ(f[0].mask, 1u << fresh);
                EXPECT_EQ(f[0].address, 0x4242u);
            }
        }
    }
    for (unsigned s = 0; s < 4; ++s) std::filesystem::remove(dir + std::to_string(s) + ".bin");
}

// A Read of the whole image goes past the blocks outside the partitions without stopping, and
// gives the data blocks back as programmed.
TEST_P(NfcJobTest, ReadAcrossAPartitionGap) {
    const JobCase& c = GetParam();
    NfcJob j(c);
    for (unsigned s = 0; s < 4; ++s) j.Factory(s);
    const auto r = j.Run({sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kRead});
    EXPECT_TRUE(r.completed);
    const sim::JobStep* read = r.Step("Read");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->result, 0);
    EXPECT_FALSE(read->error);
    const size_t blockBytes = size_t(j.g.pages_per_block) * j.g.PageBytes();
    ASSERT_GE(r.read_image.size(), 200 * blockBytes);
    const auto plan = sim::nfc::PlanGet(j.setup, c.bad[0]);
    for (uint32_t b : {0u, 39u, 50u, 169u})
        EXPECT_TRUE(std::equal(r.read_image.begin() + ptrdiff_t(b * blockBytes), r.read_image.begin() + ptrdiff_t((b + 1) * blockBytes),
                               j.image.begin() + ptrdiff_t(b * blockBytes)))
            << b;
    EXPECT_EQ(plan.blocks.count(45), 0u);   // a block of the gap
}

INSTANTIATE_TEST_SUITE_P(Schemes, NfcJobTest, ::testing::ValuesIn(kJobs), [](const auto& i) { return std::string(i.param.name); });

} // namespace
