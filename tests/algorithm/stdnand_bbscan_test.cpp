// Bad-block detection of the standard NAND algorithm on the simulated programmer with four
// sockets: plain marks by position, page and bus width, special mark tables folded per socket,
// the scheme-driven styles (page check, table read-back) with their fallback and failure, the
// zero fill of initial bad blocks, and the image's own marks.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bbm/BBMgr_None.h"
#include "sim/device_defs.h"
#include "tests/algorithm/stdnand_bench.h"

namespace stdnand_test {
namespace {

// A scheme of the test's own, for the styles only a scheme can drive: a mark table, page
// checks, table pages read back, and its verdict over the scanned blocks.
class ProbeScheme : public BBMgr_None {
public:
    ProbeScheme(const StdNand& a, FlashProgAPI* host)
        : BBMgr_None(a.m_DevBlocks, a.m_ImgBlocks, a.m_PagesPerBlk, a.m_BlkBadMax, a.m_PageSize, a.m_SpareSize,
                     host, a.m_DataWidth, 0, 0, 0, 0, 0, 0),
          pageWords(a.m_PageSize + a.m_SpareSize) {}

    // Mark table.
    bool hasTable = false;
    std::vector<uint16_t> table;
    int HasSpecialBBmark() override { return hasTable ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return table.empty() ? nullptr : table.data(); }

    // Table style: pages named by tablePages; their per-socket words kept in read.
    std::vector<std::pair<int, int>> tablePages;
    std::vector<std::array<std::vector<uint16_t>, 4>> read;
    int BB_TableGetNumPages() override { return int(tablePages.size()); }
    int BB_TableQueryPage(int i, int& block, int& page) override {
        block = tablePages[size_t(i)].first;
        page = tablePages[size_t(i)].second;
        return 1;
    }
    int BB_TableAnalyzeResult(int, uint16_t** pages) override {
        std::array<std::vector<uint16_t>, 4> got;
        for (unsigned s = 0; s < 4; ++s) got[s].assign(pages[s], pages[s] + pageWords);
        read.push_back(got);
        return 1;
    }

    // Page-check style: one page per block, every word expected erased in its low byte.
    int checkPage = 2;
    int stopAtBlock = -1;
    std::vector<uint8_t> checked;   // per block, the OR of the word mismatch masks
    unsigned analyzed = 0;
    int BB_MarkGetNumPages(int) override { return 1; }
    int BB_MarkQueryPage(int, int, int& page, uint16_t* expected, uint16_t* masks) override {
        page = checkPage;
        for (uint32_t w = 0; w < pageWords; ++w) {
            expected[w] = 0xFFFF;
            masks[w] = m_dev_width == 8 ? 0xFF00 : 0x0000;
        }
        return 1;
    }
    uint16_t BB_MarkAnalyzePageResult(int, int block, uint16_t* results) override {
        ++analyzed;
        if (checked.size() <= size_t(block)) checked.resize(size_t(block) + 1, 0);
        for (uint32_t w = 0; w < pageWords; ++w) checked[size_t(block)] |= uint8_t(results[w] & 0xF);
        return block == stopAtBlock ? 0x0F00 : uint16_t(checked[size_t(block)]);
    }

    // The scheme's verdict: given (info filled from what it saw) or not.
    bool gives = true;
    std::vector<std::pair<uint32_t, uint8_t>> verdict;
    int BB_GetBadBlockInfo(uint8_t* info) override {
        if (!gives) return 0;
        for (size_t b = 0; b < checked.size(); ++b) info[b] = checked[b];
        for (const auto& v : verdict) info[v.first] = v.second;
        return 1;
    }

    const uint32_t pageWords;
};

// A spare byte of one page on one socket (bytes of the page dump: on a 16-bit bus word k is
// byte 2k low, 2k + 1 high).
struct SpareByte {
    unsigned socket;
    uint32_t block;
    int page;            // negative: counted from the end of the block (-1 the last page)
    uint32_t byte;       // spare byte index
    uint8_t value;
};

using BadLists = std::array<std::vector<uint32_t>, 4>;

class BBScan : public StdNandBench {
protected:
    void TearDown() override {
        // The algorithm gives back the scheme it made, not the probe.
        if (alg != nullptr && own != nullptr) alg->m_bb_mgr_p = own;
        probe.reset();
        StdNandBench::TearDown();
    }
    // The 16-bit test definition; wide: 1024 main words, so that no pattern table applies.
    void X16(bool wide) {
        const DEVICE_DEFINITION& d = sim::TestDefinitionX16();
        def.parms = *d.pDevParms;
        def.nand = *d.pNandParams;
        if (wide) {
            def.nand.ulPageSize = 1024;
            def.nand.ulSpareSize = 32;
        }
    }
    // Ready with the safety check closed and scheme None unless the test chose.
    std::optional<sim::HostError> Prepare(std::vector<sim::NandFaults> faults = {}, bool use8BitMark = false) {
        host.ParamSet("forcely close safety ID check", safetyCheck ? 0 : 1);
        if (!handlingTypeSet) host.ParamSet("Bad block handling type", 0);
        handlingTypeSet = true;
        DevicesInsert(faults);
        Create(use8BitMark);
        return Ready();
    }
    // The probe in place of the scheme Initialize made, with the style and detection given.
    void ProbeInstall(BBMARK_STYLE_E style, uint32_t detection) {
        probe.emplace(*alg, &host);
        ASSERT_EQ(ErrorText(Run([this] { probe->Initialize(); })), "none");
        own = alg->m_bb_mgr_p;
        alg->m_bb_mgr_p = &*probe;
        alg->m_BBMarkStyle = style;
        alg->m_BBDetection = detection;
    }
    uint32_t PageOf(int page) const { return page >= 0 ? uint32_t(page) : geometry.pages_per_block + uint32_t(page); }
    void Place(const SpareByte& m) {
        const uint32_t row = devices[m.socket]->Row(m.block, PageOf(m.page));
        std::vector<uint8_t> p = devices[m.socket]->PageGet(row);
        p[geometry.MainBytes() + m.byte] = m.value;
        devices[m.socket]->PagePreload(row, p.data());
    }
    std::optional<sim::HostError> Scan() {
        info.assign(alg->m_DevBlocks, 0);
        result = -1;
        return Run([this] { result = alg->BadBlockMemUpdate(info.data()); });
    }
    BadLists Lists() const {
        BadLists out;
        for (uint32_t b = 0; b < info.size(); ++b)
            for (unsigned s = 0; s < 4; ++s)
                if (info[b] & (1u << s)) out[s].push_back(b);
        return out;
    }
    std::vector<sim::FailureReport> FailuresOf(AlgorithmTypes::DEV_OP_E op) const {
        std::vector<sim::FailureReport> out;
        for (const auto& f : host.Failures())
            if (f.op == op) out.push_back(f);
        return out;
    }

    std::optional<ProbeScheme> probe;
    BadBlockMgr* own = nullptr;
    bool safetyCheck = false;
    std::vector<uint8_t> info;
    int result = -1;
};

std::string ListsText(const BadLists& l) {
    std::string out;
    for (unsigned s = 0; s < 4; ++s) {
        out += "s" + std::to_string(s) + ":";
        for (uint32_t b : l[s]) out += " " + std::to_string(b);
        out += ";";
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Plain marks: where the mark is read, per socket

struct MarkCase {
    const char* name;
    uint32_t optionBits;     // mark pages: 0x40 first, 0x20 last but one, 0x10 last
    uint32_t markOffset;     // the definition's ulBBMarkOffset
    int bus;                 // 8; 16 (pattern table of small x16 pages); 17: wide x16, 8-bit mark
    int x16flag;             // host information flag 8
    std::vector<SpareByte> marks;
    BadLists bad;
};

const MarkCase kMarkCases[] = {
    {"x8 pages 0 and 1 at byte 0", 0, 0x8000, 8, 0,
     {{0, 3, 0, 0, 0x00}, {2, 4, 1, 0, 0x00}, {1, 5, 2, 0, 0x00}, {3, 6, 0, 1, 0x00}, {1, 7, 1, 0, 0xFE}},
     {{{3}, {7}, {4}, {}}}},
    {"x8 mark at byte 5", 0, 0x8005, 8, 0,
     {{0, 3, 0, 5, 0x00}, {1, 3, 0, 0, 0x00}, {3, 1000, 1, 5, 0x7F}},
     {{{3}, {}, {}, {1000}}}},
    {"x8 default offset without bit 15 is byte 5", 0, 0x0000, 8, 0,
     {{2, 9, 0, 5, 0x00}, {2, 10, 0, 0, 0x00}},
     {{{}, {}, {9}, {}}}},
    {"last page only", 0x10, 0x8000, 8, 0,
     {{0, 3, -1, 0, 0x00}, {1, 3, 0, 0, 0x00}, {2, 3, 1, 0, 0x00}, {3, 3, -2, 0, 0x00}},
     {{{3}, {}, {}, {}}}},
    {"last but one only", 0x20, 0x8000, 8, 0,
     {{0, 3, -1, 0, 0x00}, {3, 8, -2, 0, 0x00}},
     {{{}, {}, {}, {8}}}},
    {"first and last", 0x50, 0x8000, 8, 0,
     {{0, 3, 0, 0, 0x00}, {1, 4, -1, 0, 0x00}, {2, 5, 1, 0, 0x00}, {3, 6, -2, 0, 0x00}},
     {{{3}, {4}, {}, {}}}},
    {"first, last but one and last", 0x70, 0x8000, 8, 0,
     {{0, 3, 0, 0, 0x00}, {1, 4, -1, 0, 0x00}, {2, 5, -2, 0, 0x00}, {3, 6, 1, 0, 0x00}},
     {{{3}, {4}, {5}, {}}}},
    {"x16 small page: whole word at the mark", 0, 0x0000, 16, 0,
     {{0, 3, 0, 0, 0x00}, {1, 4, 1, 1, 0x00}, {2, 5, 0, 2, 0x00}, {3, 2047, 1, 0, 0xFE}},
     {{{3}, {4}, {}, {2047}}}},
    {"x16 with 8-bit mark, image order 0: high byte of word 2", 0, 0x0000, 17, 0,
     {{0, 3, 0, 4, 0x00}, {1, 4, 0, 5, 0x00}, {2, 5, 1, 5, 0x00}},
     {{{}, {4}, {5}, {}}}},
    {"x16 with 8-bit mark, image order 1: low byte of word 2", 0, 0x0000, 17, 1,
     {{0, 3, 0, 4, 0x00}, {1, 4, 0, 5, 0x00}, {2, 5, 1, 4, 0x00}},
     {{{3}, {}, {5}, {}}}},
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class MarkCases : public BBScan, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarkCases, EachSocketGetsItsOwnBlocks) {
    const MarkCase& c = GetParam();
    if (c.bus != 8) X16(c.bus == 17);
    def.parms.ulOptionFlags = (def.parms.ulOptionFlags & ~0x70u) | c.optionBits;
    def.parms.ulBBMarkOffset = c.markOffset;
    host.InfoFlagSet(8, c.x16flag);
    ASSERT_EQ(ErrorText(Prepare({}, c.bus == 17)), "none");
    for (const SpareByte& m : c.marks) Place(m);
    ASSERT_EQ(ErrorText(Scan()), "none");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ListsText(Lists()), ListsText(c.bad));
    EXPECT_TRUE(host.BBScanDone());
    EXPECT_EQ(alg->CompareMaskGet(), alg->m_CompMask);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(devices[s]->Violations(), std::vector<std::string>{}) << s;
}

INSTANTIATE_TEST_SUITE_P(Plain, MarkCases, ::testing::ValuesIn(kMarkCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST_F(BBScan, FactoryBadBlocksOfTheDeviceModelAreFound) {
    std::vector<sim::NandFaults> f(4);
    f[0].bad_blocks = {1, 1023};
    f[3].bad_blocks = {512};
    ASSERT_EQ(ErrorText(Prepare(f)), "none");
    ASSERT_EQ(ErrorText(Scan()), "none");
    EXPECT_EQ(ListsText(Lists()), ListsText({{{1, 1023}, {}, {}, {512}}}));
}

// The debug line names the value read, the page and the socket as DUT1..4; a 0x00 mark reads
// nothing worth showing.
TEST_F(BBScan, MarkReadDebugLines) {
    ASSERT_EQ(ErrorText(Prepare()), "none");
    Place({2, 4, 1, 0, 0x12});
    Place({0, 6, 0, 0, 0x00});
    host.DebugClear();
    ASSERT_EQ(ErrorText(Scan()), "none");
    const std::string dbg = host.DebugText();
    EXPECT_NE(dbg.find("StdNand::BadBlockMemUpdate(): read 0x12 on blk 4, page 1 on DUT3\n"), std::string::npos) << dbg;
    EXPECT_EQ(dbg.find("on blk 6"), std::string::npos) << dbg;
    EXPECT_EQ(ListsText(Lists()), ListsText({{{6}, {}, {4}, {}}}));
}

// "BB: mark position" on a small x16 page moves the mark to that spare word, once: the pattern
// table places the code at the word and the read starts where the table starts.
TEST_F(BBScan, MarkPositionOnSmallX16PageIsThatWord) {
    X16(false);
    host.ParamSet("BB: mark position", 3);
    ASSERT_EQ(ErrorText(Prepare()), "none");
    ASSERT_EQ(alg->m_BadBlkmarkOffset, 3);
    Place({0, 3, 0, 6, 0x00});   // word 3
    Place({1, 4, 1, 7, 0x00});   // word 3, high byte
    Place({2, 5, 0, 0, 0x00});   // word 0: not the mark any more
    Place({3, 6, 0, 12, 0x00});  // word 6
    ASSERT_EQ(ErrorText(Scan()), "none");
    EXPECT_EQ(ListsText(Lists()), ListsText({{{3}, {4}, {}, {}}}));
}

// ---------------------------------------------------------------------------------------------
// Marks recognised by a flag value (16-bit pattern table)

TEST_F(BBScan, FlagValueMarksOnlyOnSocketsTheHostHasOn) {
    X16(false);
    host.ParamSet("Bad Block Flag Type", 1);
    host.ParamSet("Special BB flag", 0x1234);
    ASSERT_EQ(ErrorText(Prepare()), "none");
    Place({0, 3, 0, 0, 0x34});
    Place({0, 3, 0, 1, 0x12});
    Place({1, 3, 0, 0, 0x00});   // marked the usual way, but not with the flag
    Place({1, 3, 0, 1, 0x00});
    host.SktStatePreset(1, 4);   // socket index 3 off: it reads nothing, and must not count
    ASSERT_EQ(ErrorText(Scan()), "none");
    EXPECT_EQ(ListsText(Lists()), ListsText({{{3}, {}, {}, {}}}));
}

TEST_F(BBScan, FlagTypeWithoutFlagIsRefused) {
    X16(false);
    host.ParamSet("Bad Block Flag Type", 1);
    ASSERT_EQ(ErrorText(Prepare()), "none");
    const auto e = Scan();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 0x228u);
    EXPECT_EQ(e->file, "stdnand");
    EXPECT_EQ(e->text, "Cannot find Special BB mark");
    EXPECT_TRUE(host.BBScanDone());
}

// ---------------------------------------------------------------------------------------------
// Special mark tables from the scheme, folded left to right on each socket alone

struct TableCase {
    const char* name;
    std::vector<uint16_t> table;
    std::vector<SpareByte> marks;
    BadLists bad;
};

const TableCase kTableCases[] = {
    {"AND: both words", {1, 1, 15},
     {{0, 3, 0, 0, 0x00}, {0, 3, 0, 1, 0x00}, {1, 3, 0, 0, 0x00}, {2, 3, 1, 1, 0x00}},
     {{{3}, {}, {}, {}}}},
    {"OR: either word", {2, 2, 15},
     {{0, 3, 0, 0, 0x00}, {1, 3, 0, 1, 0x00}, {2, 3, 1, 2, 0x00}},
     {{{3}, {3}, {}, {}}}},
    {"first word skipped", {0, 2, 15},
     {{0, 3, 0, 0, 0x00}, {1, 3, 0, 1, 0x00}},
     {{{}, {3}, {}, {}}}},
    {"low-byte codes on an 8-bit bus", {0, 0, 0, 0, 0, 4, 15},
     {{0, 3, 0, 5, 0x00}, {1, 3, 0, 0, 0x00}},
     {{{3}, {}, {}, {}}}},
    // AND then OR: a socket's verdict is its first word or its second, whatever any other
    // socket shows in the same block.
    {"AND then OR, no socket marks the first word", {1, 2, 15},
     {{0, 3, 0, 1, 0x00}},
     {{{3}, {}, {}, {}}}},
    {"AND then OR, another socket marks the first word", {1, 2, 15},
     {{0, 3, 0, 1, 0x00}, {1, 3, 0, 0, 0x00}},
     {{{3}, {3}, {}, {}}}},
    {"OR then AND", {2, 1, 15},
     {{0, 3, 0, 0, 0x00}, {0, 3, 0, 1, 0x00}, {1, 3, 0, 0, 0x00}, {2, 3, 0, 1, 0x00}},
     {{{3}, {}, {}, {}}}},
    {"AND, OR, AND over three words", {1, 2, 1, 15},
     {{0, 4, 0, 1, 0x00}, {0, 4, 0, 2, 0x00}, {1, 4, 0, 0, 0x00}, {2, 4, 0, 2, 0x00}, {3, 4, 0, 1, 0x00}},
     {{{4}, {}, {}, {}}}},
    {"no compare code: nothing bad", {0, 0, 15},
     {{0, 3, 0, 0, 0x00}},
     {{{}, {}, {}, {}}}},
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class TableCases : public BBScan, public ::testing::WithParamInterface<TableCase> {};

TEST_P(TableCases, VerdictPerSocket) {
    const TableCase& c = GetParam();
    ASSERT_EQ(ErrorText(Prepare()), "none");
    ProbeInstall(BBMARK_DEFAULT, 0);
    probe->hasTable = true;
    probe->table = c.table;
    for (const SpareByte& m : c.marks) Place(m);
    ASSERT_EQ(ErrorText(Scan()), "none");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ListsText(Lists()), ListsText(c.bad));
    EXPECT_EQ(alg->CompareMaskGet(), alg->m_CompMask);
}

INSTANTIATE_TEST_SUITE_P(Special, TableCases, ::testing::ValuesIn(kTableCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// End to end at power-up with a scheme's own table (0x92: words 0, 1 and 5, low byte, all
// ANDed): a block is bad only where all three show a mark, and a bad boot block fails its
// socket alone.
TEST_F(BBScan, SchemeTableAtPowerUp) {
    host.ParamSet("Bad block handling type", 0x92);
    handlingTypeSet = true;
    ASSERT_EQ(ErrorText(Prepare()), "none");
    for (uint32_t byte : {0u, 1u, 5u}) {
        Place({0, 9, 0, byte, 0x00});
        Place({2, 1, 1, byte, 0x00});
    }
    Place({1, 9, 0, 0, 0x00});   // the plain mark alone is no mark under this table
    Place({3, 9, 1, 1, 0x00});
    Place({3, 9, 1, 5, 0x00});
    host.FailuresClear();
    ASSERT_EQ(ErrorText(Run([this] { alg->PowerUp(); })), "none");
    info.assign(alg->m_PrimaryBadBlockInfo_p, alg->m_PrimaryBadBlockInfo_p + alg->m_DevBlocks);
    EXPECT_EQ(ListsText(Lists()), ListsText({{{9}, {}, {1}, {}}}));
    EXPECT_TRUE(EventLogHas("\tIFBS block of DUT3\tis bad\n"));
    const auto got = FailuresOf(AlgorithmTypes::READ);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mask, 0x4);
    EXPECT_EQ(got[0].address, 0u);
    EXPECT_EQ(got[0].expected, 0);   // this scheme's own report
}

// A table without its end code is read no further than the spare area.
TEST_F(BBScan, TableWithoutEndCodeStopsAtTheSpareArea) {
    ASSERT_EQ(ErrorText(Prepare()), "none");
    ProbeInstall(BBMARK_DEFAULT, 0);
    probe->hasTable = true;
    probe->table.assign(alg->m_SpareSize + 1, 0);
    probe->table[alg->m_SpareSize - 1] = 2;
    Place({1, 3, 0, alg->m_SpareSize - 1, 0x00});
    ASSERT_EQ(ErrorText(Scan()), "none");
    EXPECT_EQ(ListsText(Lists()), ListsText({{{}, {3}, {}, {}}}));
}

// A scheme that says it has a table and gives none: the plain mark is read.
TEST_F(BBScan, AnnouncedTableMissingReadsPlainMark) {
    ASSERT_EQ(ErrorText(Prepare()), "none");
    ProbeInstall(BBMARK_DEFAULT, 0);
    probe->hasTable = true;
    Place({2, 8, 0, 0, 0x00});
    ASSERT_EQ(ErrorText(Scan()), "none");
    EXPECT_EQ(ListsText(Lists()), ListsText({{{}, {}, {8}, {}}}));
}

// ---------------------------------------------------------------------------------------------
// Scheme styles: table read-back, page check, fallback and failure

TEST_F(BBScan, TableStyleHandsTheSchemeEachSocketsPage) {
    ASSERT_EQ(ErrorText(Prepare()), "none");
    ProbeInstall(BBMARK_TABLE, 1);
    probe->tablePages = {{20, 3}, {21, 0}};
    probe->verdict = {{20, 0x5}};
    std::vector<uint8_t> pages[4];
    for (unsigned s = 0; s < 4; ++s) {
        pages[s].resize(geometry.PageBytes());
        for (size_t i = 0; i < pages[s].size(); ++i) pages[s][i] = uint8_t(i * 7 + s * 31 + 1);
        devices[s]->PagePreload(devices[s]->Row(20, 3), pages[s].data());
    }
    host.DebugClear();
    ASSERT_EQ(ErrorText(Scan()), "none");
    EXPECT_EQ(result, 0);
    ASSERT_EQ(probe->read.size(), 2u);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const std::vector<uint16_t>& got = probe->read[0][s];
        ASSERT_EQ(got.size(), geometry.PageWords());
        unsigned differ = 0;
        for (size_t w = 0; w < got.size(); ++w) differ += uint8_t(got[w]) != pages[s][w];
        EXPECT_EQ(differ, 0u);
        for (uint16_t w : probe->read[1][s]) ASSERT_EQ(w & 0xFF, 0xFF);   // an erased page
    }
    EXPECT_NE(host.DebugText().find("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n"),
              std::string::npos);
    EXPECT_EQ(ListsText(Lists()), ListsText({{{20}, {}, {20}, {}}}));
}

TEST_F(BBScan, TableStylePlaceOutsideTheDeviceIsNotRead) {
    ASSERT_EQ(ErrorText(Prepare()), "none");
    ProbeInstall(BBMARK_TABLE, 1);
    probe->tablePages = {{int(alg->m_DevBlocks), 0}, {5, 0}};
    ASSERT_EQ(ErrorText(Scan()), "none");
    EXPECT_TRUE(probe->read.empty());
}

TEST_F(BBScan, PageCheckResultsPerSocketAndStop) {
    ASSERT_EQ(ErrorText(Prepare()), "none");
    ProbeInstall(BBMARK_PAGECHECK, 1);
    Place({1, 6, 2, 10, 0x00});
    Place({3, 6, 1, 10, 0x00});   // not the checked page
    std::vector<uint8_t> main(geometry.PageBytes(), 0xFF);
    main[100] = 0xF0;
    devices[2]->PagePreload(devices[2]->Row(9, 2), main.data());
    ASSERT_EQ(ErrorText(Scan()), "none");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(probe->analyzed, alg->m_DevBlocks);
    EXPECT_EQ(ListsText(Lists()), ListsText({{{}, {6}, {9}, {}}}));

    // The scheme asks to stop at block 4 for an active socket: no block after it is checked.
    probe->checked.clear();
    probe->analyzed = 0;
    probe->stopAtBlock = 4;
    ASSERT_EQ(ErrorText(Scan()), "none");
    EXPECT_EQ(probe->analyzed, 5u);
}

TEST_F(BBScan, SchemeStyleFailureWithDetectionOneFailsEverySocket) {
    std::vector<sim::NandFaults> f(4);
    f[1].bad_blocks = {7};
    ASSERT_EQ(ErrorText(Prepare(f)), "none");
    ProbeInstall(BBMARK_TABLE, 1);
    probe->gives = false;
    host.FailuresClear();
    ASSERT_EQ(ErrorText(Scan()), "none");
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(EventLogHas("BB mark style As error met\n"));
    const auto got = FailuresOf(AlgorithmTypes::BB_CHECK);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mask, 0xF);
    EXPECT_EQ(got[0].address, 0u);
    EXPECT_EQ(got[0].expected, 0);
    EXPECT_EQ(ListsText(Lists()), ListsText({}));
    EXPECT_TRUE(host.BBScanDone());

    const auto e = Run([this] { alg->PowerUp(); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->text, "Unknown error calling BadBlockMemUpdate");
}

TEST_F(BBScan, SchemeStyleFailureWithDetectionTwoFallsBackToPlainMarks) {
    std::vector<sim::NandFaults> f(4);
    f[1].bad_blocks = {7};
    f[2].bad_blocks = {0, 1000};
    for (const BBMARK_STYLE_E style : {BBMARK_TABLE, BBMARK_PAGECHECK}) {
        SCOPED_TRACE(int(style));
        if (alg == nullptr) {
            ASSERT_EQ(ErrorText(Prepare(f)), "none");
        }
        if (!probe) ProbeInstall(style, 2);
        alg->m_BBMarkStyle = style;
        probe->gives = false;
        host.FailuresClear();
        ASSERT_EQ(ErrorText(Scan()), "none");
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(EventLogHas("Use BBMARK_DEFAULT BB mark style As error met\n"));
        EXPECT_FALSE(EventLogHas("BB mark style As error met\n"));
        EXPECT_TRUE(FailuresOf(AlgorithmTypes::BB_CHECK).empty());
        EXPECT_EQ(ListsText(Lists()), ListsText({{{}, {7}, {0, 1000}, {}}}));
    }
}

TEST_F(BBScan, SchemeStyleWithNoActiveSocketEndsTheScan) {
    ASSERT_EQ(ErrorText(Prepare()), "none");
    ProbeInstall(BBMARK_TABLE, 2);
    for (int s = 1; s <= 4; ++s) host.SktStatePreset(s, 4);
    host.DebugClear();
    ASSERT_EQ(ErrorText(Scan()), "none");
    EXPECT_EQ(result, 1);
    EXPECT_NE(host.DebugText().find("No active sockets left!\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Safety ID check during the scan

TEST_F(BBScan, StopAtTheScanSafetyCheckFailsPowerUp) {
    std::vector<sim::NandFaults> f(4);
    f[2].id = {0x98, 0xA1, 0x80, 0x15};
    safetyCheck = true;
    ASSERT_EQ(ErrorText(Prepare(f)), "none");
    // 256 reports of the power-up loop go on; the first one of the scan is answered stop.
    host.StopAtFailure(257);
    const auto e = Run([this] { alg->PowerUp(); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->text, "Unknown error calling BadBlockMemUpdate");
    EXPECT_TRUE(EventLogHas("StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 2, "));
    EXPECT_FALSE(EventLogHas("StdNand::BadBlockMemUpdate(): ID read failed at blk=1 on socket(s): 2, "));
    EXPECT_TRUE(host.BBScanDone());
}

// With the ID command given twice, the block after one whose marks showed a mismatch goes
// without its safety check, in the plain pass and in the page check alike.
TEST_F(BBScan, DoubleIdCommandSkipsOneCheckAfterAMarkedBlock) {
    def.parms.ulOptionFlags |= 0x2;
    safetyCheck = true;
    ASSERT_EQ(ErrorText(Prepare()), "none");
    const unsigned blocks = alg->m_DevBlocks;
    for (const BBMARK_STYLE_E style : {BBMARK_DEFAULT, BBMARK_PAGECHECK}) {
        SCOPED_TRACE(int(style));
        if (style == BBMARK_PAGECHECK) ProbeInstall(style, 1);
        for (const bool marked : {false, true}) {
            if (marked) {
                Place({1, 6, 0, 0, 0x00});
                Place({1, 6, 2, 0, 0x00});
            }
            PortsClear();
            ASSERT_EQ(ErrorText(Scan()), "none");
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ports[0]->CommandCount(0x90), 2 * (marked ? blocks - 1 : blocks)) << marked;
            if (marked) devices[1]->EraseAll();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Zero fill of initial bad blocks

TEST_F(BBScan, Fill00ProgramsOnlyTheMarkPagesOfBadSockets) {
    std::vector<sim::NandFaults> f(4);
    f[1].bad_blocks = {5};
    f[3].bad_blocks = {9};
    host.ParamSet("Fill00 to Initial BB", 1);
    ASSERT_EQ(ErrorText(Prepare(f)), "none");
    const size_t held = host.MemInUse();
    ASSERT_EQ(ErrorText(Scan()), "none");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host.MemInUse(), held);   // the zero page went back
    const std::vector<uint8_t> zeros(geometry.PageBytes(), 0x00);
    for (uint32_t page : {0u, 1u}) {
        EXPECT_EQ(devices[1]->PageGet(devices[1]->Row(5, page)), zeros) << page;
        EXPECT_EQ(devices[3]->PageGet(devices[3]->Row(9, page)), zeros) << page;
    }
    EXPECT_TRUE(devices[1]->PageErased(devices[1]->Row(5, 2)));
    EXPECT_EQ(devices[1]->ProgrammedRows(), (std::vector<uint32_t>{devices[1]->Row(5, 0), devices[1]->Row(5, 1)}));
    EXPECT_EQ(devices[3]->ProgrammedRows(), (std::vector<uint32_t>{devices[3]->Row(9, 0), devices[3]->Row(9, 1)}));
    EXPECT_TRUE(devices[0]->ProgrammedRows().empty());
    EXPECT_TRUE(devices[2]->ProgrammedRows().empty());
}

TEST_F(BBScan, Fill00WithoutMemoryIsAnErrorNotASilentSkip) {
    std::vector<sim::NandFaults> f(4);
    f[1].bad_blocks = {5};
    host.ParamSet("Fill00 to Initial BB", 1);
    ASSERT_EQ(ErrorText(Prepare(f)), "none");
    const size_t held = host.MemInUse();
    host.FailAllocFrom(host.MemAllocCalls() + 1);
    const auto e = Scan();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "stdnand");
    EXPECT_EQ(e->text, "No enough memory for Fill00 page buffer\n");
    EXPECT_EQ(host.MemInUse(), held);
    EXPECT_TRUE(devices[1]->ProgrammedRows().empty());
    EXPECT_TRUE(host.BBScanDone());
    EXPECT_EQ(alg->CompareMaskGet(), alg->m_CompMask);
}

// ---------------------------------------------------------------------------------------------
// The image's own marks

struct ImageCase {
    const char* name;
    int bus;                           // 8, 16, 17 (16 with 8-bit marking)
    int x16flag;
    std::vector<uint16_t> table;       // empty: plain rules
    bool set;                          // per-socket buffers (socket 2 carries the bytes)
    std::vector<std::pair<uint32_t, uint8_t>> spare;   // spare byte, value
    std::vector<std::string> lines;    // event log; the last one is the error text; none: clean
};

const ImageCase kImageCases[] = {
    {"x8 plain clean", 8, 0, {}, false, {{1, 0x00}}, {}},
    {"x8 plain marked", 8, 0, {}, false, {{0, 0x00}},
     {"Datafile has invalid bad block mark: blk=12, page=1\n",
      "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n"}},
    {"x8 code 2 table clean", 8, 0, {2, 15}, false, {{1, 0x00}}, {}},
    {"x8 code 2 table marked, gang", 8, 0, {0, 2, 15}, false, {{1, 0x00}},
     {"Datafile has invalid bad block mark: blk=12, page=1 BBmark != NULL i =  1\n"}},
    {"x8 code 2 table marked, per socket", 8, 0, {0, 2, 15}, true, {{1, 0x00}},
     {"Datafile has invalid bad block mark: blk=12, page=1 skt=2 BBmark != NULL i =  1\n"}},
    {"x8 AND table needs both", 8, 0, {1, 1, 15}, false, {{0, 0x00}}, {}},
    {"x8 no compare code is clean", 8, 0, {0, 0, 15}, false, {{0, 0x00}}, {}},
    {"x16 code 3 tests byte 2k+1", 16, 0, {0, 3, 15}, false, {{2, 0x00}}, {}},
    {"x16 code 3 marked", 16, 0, {0, 3, 15}, false, {{3, 0x00}},
     {"Datafile has invalid bad block mark: blk=12, page=1 BBmark != NULL i =  1\n"}},
    {"x16 code 5 tests byte 2k", 16, 0, {0, 5, 15}, false, {{2, 0x00}},
     {"Datafile has invalid bad block mark: blk=12, page=1 BBmark != NULL i =  1\n"}},
    {"x16 code 2 whole word", 16, 0, {2, 15}, false, {{1, 0xFE}},
     {"Datafile has invalid bad block mark: blk=12, page=1 BBmark != NULL i =  0\n"}},
    {"x16 plain word", 16, 0, {}, false, {{1, 0x7F}},
     {"Datafile has invalid bad block mark: blk=12, page=1\n",
      "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n"}},
    {"x16 8-bit mark, image order 1", 17, 1, {}, false, {{5, 0x00}},
     {"Datafile has invalid bad block mark: blk=12, page=1\n",
      "m_DataWidth = 16, m_bUse8BitBadBlockMarking = 1, adjustedBBMarkOffset = 5, m_BadBlkmarkOffset = 2\n"}},
    {"x16 8-bit mark, image order 0", 17, 0, {}, false, {{5, 0x00}}, {}},
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class ImageCases : public BBScan, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageCases, RefusedOnlyWhenTheDataWouldWriteAMark) {
    const ImageCase& c = GetParam();
    if (c.bus != 8) X16(c.bus == 17);
    host.InfoFlagSet(8, c.x16flag);
    ASSERT_EQ(ErrorText(Prepare({}, c.bus == 17)), "none");
    std::vector<uint8_t> page(alg->m_PageBytes, 0xFF);
    const uint32_t spareAt = alg->m_PageSize * (alg->m_DataWidth / 8);
    for (const auto& b : c.spare) page[spareAt + b.first] = b.second;
    std::vector<uint8_t> clean(alg->m_PageBytes, 0xFF);
    uint8_t* gang[4] = {page.data(), page.data(), page.data(), page.data()};
    uint8_t* set[4] = {clean.data(), nullptr, page.data(), clean.data()};
    std::vector<uint16_t> table = c.table;
    const auto e = Run([&] {
        alg->CheckImageBadBlkmark(alg->m_PageWords, c.set ? set : gang,
                                  c.set ? BadBlockMgr::DATA_MODE_SET : BadBlockMgr::DATA_MODE_GANG, 12, 1,
                                  table.empty() ? nullptr : table.data());
    });
    if (c.lines.empty()) {
        EXPECT_EQ(ErrorText(e), "none");
        EXPECT_TRUE(host.EventLog().empty() || host.EventLog().back().find("Datafile") == std::string::npos);
        return;
    }
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "stdnand");
    EXPECT_EQ(e->text, c.lines.back());
    const auto& log = host.EventLog();
    ASSERT_GE(log.size(), c.lines.size());
    EXPECT_EQ(std::vector<std::string>(log.end() - long(c.lines.size()), log.end()), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Image, ImageCases, ::testing::ValuesIn(kImageCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST_F(BBScan, ImageCheckLeavesMainOnlyDataAlone) {
    ASSERT_EQ(ErrorText(Prepare()), "none");
    std::vector<uint8_t> page(alg->m_PageBytes, 0x00);
    uint8_t* gang[4] = {page.data(), page.data(), page.data(), page.data()};
    EXPECT_EQ(ErrorText(Run([&] {
                  alg->CheckImageBadBlkmark(alg->m_PageSize, gang, BadBlockMgr::DATA_MODE_GANG, 0, 0, nullptr);
              })),
              "none");
}

} // namespace
} // namespace stdnand_test
