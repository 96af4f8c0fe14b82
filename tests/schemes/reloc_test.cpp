// The relocation-table schemes 0x6C, 0xC9, 0xE1 and 0xDE on the scheme bench: replacements and
// translation against the fixpoint rule (reloc_model.h), the "NR" table page and its spare codes
// from the codecs, the Lexmark table in its three byte orders with its slots and read-back, the
// count check, and every refusal at Initialize.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/scheme_bench.h"
#include "ecc/bch.h"
#include "ecc/crc.h"
#include "ecc/hamming_6byte.h"
#include "ecc/hamming_c3.h"
#include "sim/reloc_model.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::PageData;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;

constexpr uint32_t kMon = 0x6C, kAtmel = 0xC9, kBoot = 0xE1, kLex = 0xDE;

Geometry Geo(uint8_t width = 8, uint32_t ppb = 2) {
    Geometry g;
    g.pagesPerBlk = ppb;
    g.width = width;
    if (width == 16) {
        g.pageWords = 1024;
        g.spareWords = 32;
    }
    return g;
}

using Params = std::vector<std::pair<std::string, uint32_t>>;

// The parameters each scheme needs for a reserve of R blocks.
Params Need(uint32_t id, uint32_t R) {
    if (id == kBoot) return {{"RBA area: Number of blocks", R}};
    if (id == kLex)
        return {{"Lex: Manufactory ID", 0x2C}, {"Lex: Device ID", 0xA1}, {"Lex: Number of Reserved blocks", R}};
    return {{"MON: Number of Reserved blocks", R}};
}

struct Rig {
    SchemeBench b;
    explicit Rig(const Geometry& g = Geo()) : b(g) { b.ImageMake(); }
    std::optional<sim::HostError> Make(uint32_t id, const Params& p) {
        for (const auto& [n, v] : p) b.host.ParamSet(n, v);
        return b.Create(id);
    }
    // The page each socket is handed.
    PageData Page(uint32_t block, uint32_t page) {
        auto w = b.Window(0, b.params.ulImgBlocks);
        PageData d;
        auto e = b.PageGet(block, page, w, d);
        EXPECT_FALSE(e) << e->what();
        return d;
    }
    std::vector<uint8_t> Bytes(const PageData& d, unsigned s) {
        const uint8_t* p = d.mode == BadBlockMgr::DATA_MODE_SET ? d.ptrs[s] : d.ptrs[0];
        return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + b.PageBytes());
    }
    std::vector<uint8_t> Image(uint32_t block, uint32_t page) {
        return std::vector<uint8_t>(b.ImagePage(block, page), b.ImagePage(block, page) + b.PageBytes());
    }
};

// ---- replacements and translation ----

struct ReplCase {
    const char* name;
    uint32_t id;
    Params extra;                 // beyond the reserve size
    uint32_t R;
    std::vector<uint32_t> bad;    // socket 0
    uint32_t T, S;                // as the rule sees them
    bool down;
    std::vector<std::pair<uint32_t, uint32_t>> entries;   // the table's (bad, replacement) pairs
};

class RelocReplace : public ::testing::TestWithParam<ReplCase> {};

TEST_P(RelocReplace, TableEntriesAndTranslationFollowTheRule) {
    const ReplCase& c = GetParam();
    Rig r;
    Params p = Need(c.id, c.R);
    p.insert(p.end(), c.extra.begin(), c.extra.end());
    ASSERT_FALSE(r.Make(c.id, p));
    const auto up = r.b.PowerUp({{c.bad, {}, {}, {}}});
    ASSERT_FALSE(up.error) << up.error->what();
    ASSERT_EQ(up.readNotify, 0);
    const auto repl = reloc_model::Replacements(c.bad, c.T, c.S, c.down, 1024);
    ASSERT_TRUE(repl);
    // The table's pairs as the case states them, and the model's bytes.
    const auto head = reloc_model::NrHead(c.bad, *repl, c.R, c.T, false);
    const auto page = r.Bytes(r.Page(0, 1), 0);
    ASSERT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + long(head.size())), head);
    for (size_t k = 0; k < c.entries.size(); ++k) {
        EXPECT_EQ(page[4 + 4 * k] | page[5 + 4 * k] << 8, int(c.entries[k].first)) << k;
        EXPECT_EQ(page[6 + 4 * k] | page[7 + 4 * k] << 8, int(c.entries[k].second)) << k;
    }
    for (uint32_t logical = 0; logical < r.b.mgr->NumBlocksProgGet(); ++logical) {
        const auto ph = r.b.Translate(logical);
        ASSERT_EQ(ph[0], reloc_model::Phys(c.bad, *repl, logical)) << logical;
        ASSERT_EQ(ph[1], logical);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, RelocReplace,
    ::testing::Values(
        ReplCase{"NoBad", kMon, {}, 16, {}, 1024, 0, true, {}},
        ReplCase{"TwoBelow", kMon, {}, 16, {5, 7}, 1024, 0, true, {{5, 1023}, {7, 1022}}},
        ReplCase{"OneInReserve", kMon, {}, 16, {5, 1023}, 1024, 0, true, {{5, 1022}, {1023, 0xFFFF}}},
        ReplCase{"TwoInReserve", kMon, {}, 16, {5, 1022, 1023}, 1024, 0, true,
                 {{5, 1021}, {1022, 0xFFFF}, {1023, 0xFFFF}}},
        ReplCase{"PairAndTop", kAtmel, {}, 16, {5, 6, 1023}, 1024, 0, true, {{5, 1022}, {6, 1021}}},
        ReplCase{"LowEnd", kMon, {{"MON: Next Block of Reserved Area", 1000}}, 16, {5, 990, 999}, 1000, 0, true,
                 {{5, 998}, {990, 0xFFFF}, {999, 0xFFFF}}},
        ReplCase{"BootDown", kBoot, {}, 20, {5}, 1024, 1004, true, {{5, 1023}}},
        ReplCase{"BootUp", kBoot, {{"Reserved block direction", 0}}, 20, {5}, 1024, 1004, false, {{5, 1004}}},
        ReplCase{"BootUpPastBad", kBoot, {{"Reserved block direction", 0}}, 20, {5, 1004}, 1024, 1004, false,
                 {{5, 1005}, {1004, 0xFFFF}}},
        ReplCase{"BootStart500", kBoot, {{"RBA area: Start block", 500}}, 20, {5, 505, 600}, 520, 500, true,
                 {{5, 519}, {505, 0xFFFF}, {600, 0xFFFF}}},
        ReplCase{"BootUpStart1010", kBoot, {{"RBA area: Start block", 1010}, {"Reserved block direction", 7}}, 20,
                 {5, 9, 1011}, 1024, 1010, false, {{5, 1010}, {9, 1012}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelocScheme, FourSocketsGetTheirOwnTablesAndBlocksInOneCall) {
    Rig r;
    ASSERT_FALSE(r.Make(kMon, Need(kMon, 16)));
    const SocketBlocks bad = {{{3}, {3, 4}, {}, {9, 1020}}};
    ASSERT_FALSE(r.b.PowerUp(bad).error);
    const auto d = r.Page(0, 1);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
    const auto ph = r.b.Translate(3);
    for (unsigned s = 0; s < 4; ++s) {
        const auto repl = *reloc_model::Replacements(bad[s], 1024, 0, true, 1024);
        const auto head = reloc_model::NrHead(bad[s], repl, 16, 1024, false);
        const auto page = r.Bytes(d, s);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), page.begin())) << s;
        const auto image = r.Image(0, 1);
        EXPECT_TRUE(std::equal(page.begin() + 68, page.end(), image.begin() + 68)) << s;
        EXPECT_EQ(ph[s], reloc_model::Phys(bad[s], repl, 3)) << s;
    }
    EXPECT_EQ(ph[0], 1023u);
    EXPECT_EQ(ph[1], 1023u);
    EXPECT_EQ(ph[2], 3u);
    EXPECT_EQ(ph[3], 3u);
    // Every other page is the image page for all sockets.
    const auto other = r.Page(0, 0);
    EXPECT_EQ(other.mode, BadBlockMgr::DATA_MODE_GANG);
    EXPECT_EQ(r.Bytes(other, 0), r.Image(0, 0));
}

TEST(RelocScheme, EmptySocketTableAndSixteenBitByteOrder) {
    {
        Rig r;
        ASSERT_FALSE(r.Make(kMon, Need(kMon, 16)));
        ASSERT_FALSE(r.b.PowerUp({}).error);
        const auto page = r.Bytes(r.Page(0, 1), 0);
        EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 4), (std::vector<uint8_t>{0x4E, 0x52, 0, 0}));
        EXPECT_TRUE(std::all_of(page.begin() + 4, page.begin() + 68, [](uint8_t v) { return v == 0xFF; }));
        const auto image = r.Image(0, 1);
        EXPECT_TRUE(std::equal(page.begin() + 68, page.end(), image.begin() + 68));   // spare too: "Spare area" off
    }
    Rig r(Geo(16));
    ASSERT_FALSE(r.Make(kMon, Need(kMon, 16)));
    ASSERT_FALSE(r.b.PowerUp({{{5, 7}, {}, {}, {}}}).error);
    const auto page = r.Bytes(r.Page(0, 1), 0);
    EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 12),
              (std::vector<uint8_t>{0x52, 0x4E, 0, 2, 0, 5, 0x03, 0xFF, 0, 7, 0x03, 0xFE}));
}

// ---- count check and sockets that cannot be served ----

TEST(RelocScheme, TooManyBadBlocksFailsTheSocketAloneWithIdentityTranslation) {
    for (uint32_t id : {kMon, kAtmel, kBoot, kLex}) {
        SCOPED_TRACE(id);
        Rig r;
        ASSERT_FALSE(r.Make(id, Need(id, 16)));
        std::vector<uint32_t> seventeen, sixteen;
        for (uint32_t b = 1; b <= 17; ++b) seventeen.push_back(b * 3);
        sixteen.assign(seventeen.begin(), seventeen.begin() + 16);
        r.b.LogMark();
        const auto up = r.b.PowerUp({{seventeen, sixteen, {}, {}}});
        ASSERT_FALSE(up.error);
        EXPECT_EQ(up.readNotify, 0);
        const auto log = r.b.LogSince();
        EXPECT_NE(std::find(log.begin(), log.end(), "Found too many bad blocks: 17, on DUT4, max allowed is 16 \n"),
                  log.end());
        ASSERT_EQ(r.b.host.Failures().size(), 1u);
        EXPECT_EQ(r.b.host.Failures()[0].mask, 1u);
        // Socket 0 is addressed one to one; socket 1 (c = R) is relocated.
        const auto ph = r.b.Translate(51);
        EXPECT_EQ(ph[0], 51u);
        EXPECT_EQ(ph[1], 51u);
        EXPECT_EQ(r.b.Translate(48)[1], 1023u - 15);
        // The failed socket is handed the image page, not a stale table.
        const auto d = r.Page(0, id == kLex ? 0 : 1);
        EXPECT_EQ(r.Bytes(d, 0), r.Image(0, id == kLex ? 0 : 1));
        EXPECT_NE(r.Bytes(d, 1), r.Image(0, id == kLex ? 0 : 1));
    }
}

TEST(RelocScheme, ReplacementsThatRunOutFailTheSocketAlone) {
    // Upward from 1010 with R = 20: 15 bad blocks need 1010..1024; the device ends at 1023.
    Rig r;
    ASSERT_FALSE(r.Make(kBoot, {{"RBA area: Number of blocks", 20}, {"RBA area: Start block", 1010},
                                {"Reserved block direction", 0}}));
    std::vector<uint32_t> bad;
    for (uint32_t b = 1; b <= 15; ++b) bad.push_back(b * 5);
    r.b.LogMark();
    const auto up = r.b.PowerUp({{{}, bad, {}, {}}});
    ASSERT_FALSE(up.error);
    ASSERT_EQ(r.b.host.Failures().size(), 1u);
    EXPECT_EQ(r.b.host.Failures()[0].mask, 2u);
    const auto log = r.b.LogSince();
    EXPECT_NE(std::find(log.begin(), log.end(), "No good block left in the reserve for 15 bad blocks on DUT3 \n"),
              log.end());
    EXPECT_EQ(r.b.Translate(5)[1], 5u);
    // Downward with a reserve end of 16 and 16 blocks reserved: the search stops at block 1.
    Rig low;
    ASSERT_FALSE(low.Make(kMon, {{"MON: Number of Reserved blocks", 16}, {"MON: Next Block of Reserved Area", 16}}));
    ASSERT_FALSE(low.b.PowerUp({{{}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20}, {}}}).error);
    ASSERT_EQ(low.b.host.Failures().size(), 1u);
    EXPECT_EQ(low.b.host.Failures()[0].mask, 4u);
    EXPECT_EQ(low.b.Translate(20)[2], 20u);
}

TEST(RelocScheme, ReserveIsLeftOutOfProgramSelectionAndBlockCount) {
    Rig r;
    ASSERT_FALSE(r.Make(kMon, {{"MON: Number of Reserved blocks", 16}, {"MON: Next Block of Reserved Area", 1000}}));
    for (uint32_t b = 1000; b < 1024; ++b) EXPECT_EQ(r.b.host.BlockFlagGet(1, b), b >= 1008 ? 0 : 1) << b;
    EXPECT_EQ(r.b.mgr->NumBlocksProgGet(), 1008u);
    EXPECT_EQ(r.b.mgr->NumBlocksReadGet(), 1008u);
    ASSERT_FALSE(r.b.PowerUp({{{984, 5}, {}, {}, {}}}).error);
    const auto page = r.Bytes(r.Page(0, 1), 0);
    EXPECT_EQ(page[6] | page[7] << 8, 999);      // 5 -> 999
    EXPECT_EQ(page[10] | page[11] << 8, 0xFFFF);   // 984 at or above T - R
    PageData d;
    auto w = r.b.Window(0, 1024);
    const auto e = r.b.PageGet(1008, 0, w, d);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x28u);
}

// ---- spare codes ----

// Spare bytes 40 + 6j of the table page: the six code bytes of sector j as the bus stores them.
std::vector<uint8_t> MonCodes(const std::vector<uint8_t>& page, uint32_t id, bool wide, bool swapOption) {
    std::vector<uint8_t> out;
    for (uint32_t j = 0; j < 4; ++j) {
        uint8_t c[6];
        if (id == kMon) ecc::ECC_Monahans_6BYTE(page.data() + 512 * j, c, wide ? 2 : 1);
        else ecc::ECC_Monahans_2_3BByte(page.data() + 512 * j, c);
        const bool exchange = wide && (id == kMon || !swapOption);
        for (unsigned i = 0; i < 6; ++i) out.push_back(c[exchange ? i ^ 1 : i]);
    }
    return out;
}

struct CodeCase {
    const char* name;
    uint32_t id;
    uint8_t width;
    bool swapOption;
};
class RelocMonCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(RelocMonCode, SpareCarriesTheCodecBytesOverTheFinishedPage) {
    const CodeCase& c = GetParam();
    Rig r(Geo(c.width));
    Params p = Need(c.id, 16);
    p.push_back({"Spare area", 1});
    if (c.swapOption) p.push_back({"ECC Byte Swap Enable", 1});
    ASSERT_FALSE(r.Make(c.id, p));
    ASSERT_FALSE(r.b.PowerUp({{{5}, {}, {}, {}}}).error);
    const auto page = r.Bytes(r.Page(0, 1), 0);
    const auto image = r.Image(0, 1);
    EXPECT_TRUE(std::equal(page.begin() + 2048, page.begin() + 2088, image.begin() + 2048));
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2088, page.end()), MonCodes(page, c.id, c.width == 16, c.swapOption));
}

INSTANTIATE_TEST_SUITE_P(Schemes, RelocMonCode,
                         ::testing::Values(CodeCase{"Mon8", kMon, 8, false}, CodeCase{"Mon16", kMon, 16, false},
                                           CodeCase{"Atmel8", kAtmel, 8, false}, CodeCase{"Atmel8Swap", kAtmel, 8, true},
                                           CodeCase{"Atmel16", kAtmel, 16, false},
                                           CodeCase{"Atmel16Swap", kAtmel, 16, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RelocScheme, AtmelSwapWithoutSpareAreaWritesNoCodeAndByteCasesHold) {
    Rig r(Geo(16));
    ASSERT_FALSE(r.Make(kAtmel, {{"MON: Number of Reserved blocks", 16}, {"ECC Byte Swap Enable", 1}}));
    ASSERT_FALSE(r.b.PowerUp({}).error);
    const auto page = r.Bytes(r.Page(0, 1), 0);
    const auto image = r.Image(0, 1);
    EXPECT_TRUE(std::equal(page.begin() + 2048, page.end(), image.begin() + 2048));
    // Sector 0's code of the 16-bit page without the option: codec bytes 1 0 3 2 5 4.
    Rig n(Geo(16));
    ASSERT_FALSE(n.Make(kAtmel, {{"MON: Number of Reserved blocks", 16}, {"Spare area", 1}}));
    ASSERT_FALSE(n.b.PowerUp({}).error);
    const auto q = n.Bytes(n.Page(0, 1), 0);
    uint8_t c[6];
    ecc::ECC_Monahans_2_3BByte(q.data(), c);
    EXPECT_EQ(std::vector<uint8_t>(q.begin() + 2088, q.begin() + 2094),
              (std::vector<uint8_t>{c[1], c[0], c[3], c[2], c[5], c[4]}));
}

TEST(RelocScheme, FillOptionLeavesTwentyThreePagesOfBlockZeroErased) {
    for (uint32_t value : {1u, 2u}) {
        Rig r(Geo(8, 64));
        Params p = Need(kMon, 16);
        p.push_back({"MON: Force filling FF to reserved bad block tables", value});
        ASSERT_FALSE(r.Make(kMon, p));
        ASSERT_FALSE(r.b.PowerUp({}).error);
        for (uint32_t pg = 38; pg < 64; ++pg) {
            const auto d = r.Page(0, pg);
            const bool erased = value == 1 && pg >= 40 && pg <= 62;
            EXPECT_EQ(d.ptrs[0] == nullptr, erased) << pg;
            if (erased) {
                EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
            }
        }
        EXPECT_NE(r.Page(1, 50).ptrs[0], nullptr);
    }
}

TEST(RelocScheme, BootRomParityIsReversedInSpareThirtyTwo) {
    for (uint8_t width : {uint8_t(8), uint8_t(16)}) {
        SCOPED_TRACE(int(width));
        Rig r(Geo(width));
        ASSERT_FALSE(r.Make(kBoot, Need(kBoot, 20)));
        ASSERT_FALSE(r.b.PowerUp({{{}, {7}, {}, {}}}).error);
        const auto d = r.Page(0, 1);
        for (unsigned s : {0u, 1u}) {
            const auto page = r.Bytes(d, s);
            uint8_t p[30];
            ecc::CalBootRomEcc(page.data(), p);
            for (unsigned i = 0; i < 30; ++i) {
                const unsigned at = width == 8 ? i : i ^ 1;
                ASSERT_EQ(page[2080 + at], p[29 - i]) << i;
            }
            const auto image = r.Image(0, 1);
            EXPECT_TRUE(std::equal(page.begin() + 2048, page.begin() + 2080, image.begin() + 2048)) << s;
            EXPECT_TRUE(std::equal(page.begin() + 84, page.begin() + 2080, image.begin() + 84)) << s;
            EXPECT_EQ(page[2110], image[2110]);
            EXPECT_EQ(page[2111], image[2111]);
        }
        EXPECT_EQ(r.Bytes(d, 0)[2], 0);   // socket 0 without bad blocks: count 0
    }
}

// ---- refusals ----

struct RefuseCase {
    const char* name;
    uint32_t id;
    Geometry geo;
    Params params;
    std::string text;
};
class RelocRefusal : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(RelocRefusal, AtInitializeWithItsText) {
    const RefuseCase& c = GetParam();
    Rig r(c.geo);
    const auto e = r.Make(c.id, c.params);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->text, c.text);
    EXPECT_TRUE(r.b.host.Failures().empty());
}

Geometry Small() {
    Geometry g = Geo();
    g.pageWords = 512;
    g.spareWords = 16;
    return g;
}
Geometry Big() {
    Geometry g = Geo();
    g.pageWords = 4096;
    return g;
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, RelocRefusal,
    ::testing::Values(
        RefuseCase{"MonSmallPage", kMon, Small(), Need(kMon, 16), "Only Large page devices supportted by this BBM now"},
        RefuseCase{"MonNoReserve", kMon, Geo(), {}, "Missed Special Feature 'MON: Number of Reserved blocks'"},
        RefuseCase{"MonReserveOver", kMon, Geo(), Need(kMon, 1025),
                   "the value of 'MON: Number of Reserved blocks' is over range!"},
        RefuseCase{"MonTableRoom", kMon, Geo(), Need(kMon, 511), "No Enough space for the BB table\n"},
        RefuseCase{"MonEndPastDevice", kMon, Geo(), {{"MON: Number of Reserved blocks", 16}, {"MON: Next Block of Reserved Area", 1025}},
                   "the value of 'MON: Next Block of Reserved Area' is over range: 1025 is not within 16..1024"},
        RefuseCase{"MonEndBelowReserve", kMon, Geo(), {{"MON: Number of Reserved blocks", 16}, {"MON: Next Block of Reserved Area", 15}},
                   "the value of 'MON: Next Block of Reserved Area' is over range: 15 is not within 16..1024"},
        RefuseCase{"MonCodePastSpare", kMon, Big(), {{"MON: Number of Reserved blocks", 16}, {"Spare area", 1}},
                   "The spare area has no room for the ECC of 8 sectors: 48 bytes from spare byte 40"},
        RefuseCase{"AtmelNoReserve", kAtmel, Geo(16), {}, "Missed Special Feature 'MON: Number of Reserved blocks'"},
        RefuseCase{"BootSmallPage", kBoot, Small(), Need(kBoot, 16), "Only Large page devices supportted by this BBM now"},
        RefuseCase{"BootNoReserve", kBoot, Geo(), {}, "Missed Special Feature 'RBA area: Number of blocks'"},
        RefuseCase{"BootReserveOver", kBoot, Geo(), Need(kBoot, 1025),
                   "the value of 'RBA area: Number of blocks' is over range!"},
        RefuseCase{"BootTableRoom", kBoot, Geo(), Need(kBoot, 511), "No Enough space for the BB table\n"},
        RefuseCase{"BootStartPastDevice", kBoot, Geo(), {{"RBA area: Number of blocks", 16}, {"RBA area: Start block", 1024}},
                   "the value of 'RBA area: Start block' is over range: 1024, the device has 1024 blocks"},
        RefuseCase{"LexNoManuf", kLex, Geo(), {{"Lex: Device ID", 1}, {"Lex: Number of Reserved blocks", 8}},
                   "Missed Special Feature 'Lex: Manufactory ID'"},
        RefuseCase{"LexNoDevice", kLex, Geo(), {{"Lex: Manufactory ID", 1}, {"Lex: Number of Reserved blocks", 8}},
                   "Missed Special Feature 'Lex: Device ID'"},
        RefuseCase{"LexNoReserve", kLex, Geo(), {{"Lex: Manufactory ID", 1}, {"Lex: Device ID", 1}},
                   "Missed Special Feature 'Lex: Number of Reserved blocks'"},
        RefuseCase{"LexReserveOver", kLex, Geo(), Need(kLex, 1025),
                   "the value of 'Lex: Number of Reserved blocks' is over range!"},
        RefuseCase{"LexTableRoom", kLex, Geo(), Need(kLex, 85),
                   "the value of 'Lex: Number of Reserved blocks' is over range: the table holds 84 entries, not 85"},
        RefuseCase{"LexEndPastDevice", kLex, Geo(),
                   {{"Lex: Manufactory ID", 1}, {"Lex: Device ID", 1}, {"Lex: Number of Reserved blocks", 8},
                    {"Lex: Next Block of Reserved Area", 2000}},
                   "the value of 'Lex: Next Block of Reserved Area' is over range: 2000 is not within 8..1024"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the Lexmark table ----

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Slot of a 512-byte sector: 00, CRC x3, the Hamming word low byte first x3, over the sector with
// every 4-byte word reversed.
std::vector<uint8_t> LexSlot(const uint8_t* sector) {
    uint8_t copy[512];
    for (unsigned i = 0; i < 512; ++i) copy[i] = sector[(i & ~3u) + 3 - (i & 3)];
    uint32_t ecc = 0;
    unsigned char crc = 0;
    ecc::GenerateECCandCRC_512(copy, &ecc, &crc);
    std::vector<uint8_t> s = {0, crc, crc, crc};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i) s.push_back(uint8_t(ecc >> (8 * i)));
    return s;
}

class LexModes : public ::testing::TestWithParam<uint32_t> {};

TEST_P(LexModes, HeaderEntriesCopyAndSlots) {
    const uint32_t mode = GetParam();
    Rig r(Geo(8, 64));
    Params p = Need(kLex, 20);
    p.push_back({"Lex: Data Swap Mode", mode});
    ASSERT_FALSE(r.Make(kLex, p));
    ASSERT_FALSE(r.b.PowerUp({{{5, 7, 1010}, {}, {}, {}}}).error);
    const auto d = r.Page(0, 0);
    const auto page = r.Bytes(d, 0);
    const auto image = r.Image(0, 0);
    using reloc_model::Lex32;
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 0x44, page.begin() + 0x50),
              Cat({Lex32(0xA12C, mode), Lex32(2048 * 64, mode), Lex32(1024 * 2048 * 64, mode)}));
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 0x68, page.begin() + 0x70), Cat({Lex32(20, mode), Lex32(130048, mode)}));
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 0x84, page.begin() + 0x88), Lex32(2048, mode));
    const auto entries = Cat({Lex32(5u << 16 | 1023, mode), Lex32(7u << 16 | 1022, mode), Lex32(1010u << 16 | 0xFFFF, mode)});
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 0xB0, page.begin() + 0xBC), entries);
    const std::vector<uint8_t> first[3] = {{0, 5, 3, 0xFF}, {5, 0, 0xFF, 3}, {0xFF, 3, 5, 0}};
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 0xB0, page.begin() + 0xB4), first[mode]);
    // Everything else of page 0 is the image's, but for the slot of sector 0.
    for (uint32_t k = 0; k < page.size(); ++k) {
        const bool field = (k >= 0x44 && k < 0x50) || (k >= 0x68 && k < 0x70) || (k >= 0x84 && k < 0x88) ||
                           (k >= 0xB0 && k < 0xBC) || (k >= 2048 && k < 2064);
        if (!field) {
            ASSERT_EQ(page[k], image[k]) << k;
        }
    }
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 2048, page.begin() + 2064), LexSlot(page.data()));
    // The copy in page 63 at byte 1024 with the slot of sector 2 at spare 32.
    const auto copy = r.Bytes(r.Page(0, 63), 0);
    const auto image63 = r.Image(0, 63);
    EXPECT_EQ(std::vector<uint8_t>(copy.begin() + 1024, copy.begin() + 1036), entries);
    EXPECT_EQ(std::vector<uint8_t>(copy.begin() + 2080, copy.begin() + 2096), LexSlot(copy.data() + 1024));
    for (uint32_t k = 0; k < copy.size(); ++k)
        if (!(k >= 1024 && k < 1036) && !(k >= 2080 && k < 2096)) {
            ASSERT_EQ(copy[k], image63[k]) << k;
        }
    // Other pages of block 0 are the image's.
    EXPECT_EQ(r.Page(0, 30).mode, BadBlockMgr::DATA_MODE_GANG);
}

INSTANTIATE_TEST_SUITE_P(Lexmark, LexModes, ::testing::Values(0u, 1u, 2u));

TEST(LexmarkScheme, SmallPagesCarryTheCopyInPageThirtyAndLargePagesNoTable) {
    Geometry g = Small();
    g.pagesPerBlk = 32;
    Rig r(g);
    ASSERT_FALSE(r.Make(kLex, Need(kLex, 20)));
    ASSERT_FALSE(r.b.PowerUp({{{5, 7}, {}, {}, {}}}).error);
    const auto copy = r.Bytes(r.Page(0, 30), 0);
    EXPECT_EQ(std::vector<uint8_t>(copy.begin(), copy.begin() + 8), (std::vector<uint8_t>{0xFF, 3, 5, 0, 0xFE, 3, 7, 0}));
    EXPECT_EQ(std::vector<uint8_t>(copy.begin() + 512, copy.end()), LexSlot(copy.data()));
    const auto page0 = r.Bytes(r.Page(0, 0), 0);
    EXPECT_EQ(std::vector<uint8_t>(page0.begin() + 512, page0.end()), LexSlot(page0.data()));
    EXPECT_EQ(std::vector<uint8_t>(page0.begin() + 0x6C, page0.begin() + 0x70), reloc_model::Lex32(15360, 2));

    Rig big(Big());
    ASSERT_FALSE(big.Make(kLex, Need(kLex, 20)));
    ASSERT_FALSE(big.b.PowerUp({{{5}, {}, {}, {}}}).error);
    EXPECT_EQ(big.b.Translate(5)[0], 1023u);
    const auto d = big.Page(0, 0);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
    EXPECT_EQ(big.Bytes(d, 0), big.Image(0, 0));
}

// A read-back page of words as the core delivers it, from page bytes.
std::vector<uint16_t> Words(const std::vector<uint8_t>& bytes, bool wide) {
    std::vector<uint16_t> w;
    if (!wide)
        for (uint8_t b : bytes) w.push_back(b);
    else
        for (size_t k = 0; k + 1 < bytes.size(); k += 2) w.push_back(uint16_t(bytes[k] << 8 | bytes[k + 1]));
    return w;
}

TEST(LexmarkScheme, ReadBackDecodesTwentySlotsMergesFactoryMarksAndIgnoresBlocksPastTheDevice) {
    Rig r(Geo(8, 64));
    ASSERT_FALSE(r.Make(kLex, Need(kLex, 30)));
    EXPECT_EQ(r.b.mgr->BB_QueryStyle(), BBMARK_TABLE);
    std::vector<uint8_t> table(2112, 0xFF);
    const uint32_t blocks[] = {5, 9, 2000};
    for (unsigned j = 0; j < 3; ++j) {
        const auto e = reloc_model::Lex32(blocks[j] << 16 | 1000, 2);
        std::copy(e.begin(), e.end(), table.begin() + 0xB0 + 4 * j);
    }
    const auto e21 = reloc_model::Lex32(11u << 16 | 1000, 2);   // a 21st slot is not read
    std::copy(e21.begin(), e21.end(), table.begin() + 0x100);
    std::vector<uint16_t> t = Words(table, false), blank = Words(std::vector<uint8_t>(2112, 0xFF), false);
    auto marked = blank;
    marked[2048] = 0x00;
    ASSERT_EQ(r.b.mgr->BB_InitialHandleBBMark(), 1);
    std::vector<uint8_t> info(1024, 0);
    EXPECT_EQ(r.b.mgr->BB_GetBadBlockInfo(info.data()), 0);
    int block = -1, page = -1;
    ASSERT_EQ(r.b.mgr->BB_TableQueryPage(0, block, page), 1);
    EXPECT_EQ(block, 0);
    EXPECT_EQ(page, 0);
    r.b.LogMark();
    uint16_t* zero[4] = {t.data(), blank.data(), blank.data(), blank.data()};
    ASSERT_EQ(r.b.mgr->BB_TableAnalyzeResult(0, zero), 1);
    EXPECT_EQ(r.b.LogSince(), (std::vector<std::string>{
                                  "Table on DUT4 lists bad block 2000, past the device's 1024 blocks; ignored \n"}));
    // Factory marks of every further block: socket 1 (blank) has block 3 marked.
    for (int i = 1; i < r.b.mgr->BB_TableGetNumPages(); ++i) {
        ASSERT_EQ(r.b.mgr->BB_TableQueryPage(i, block, page), 1);
        EXPECT_EQ(block, i);
        uint16_t* pages[4] = {blank.data(), i == 3 ? marked.data() : blank.data(), blank.data(), blank.data()};
        ASSERT_EQ(r.b.mgr->BB_TableAnalyzeResult(i, pages), 1);
    }
    ASSERT_EQ(r.b.mgr->BB_GetBadBlockInfo(info.data()), 1);
    std::vector<uint8_t> want(1024, 0);
    want[5] = 1;
    want[9] = 1;
    want[3] = 2;
    EXPECT_EQ(info, want);
    EXPECT_EQ(r.b.mgr->BB_GetBadBlockInfo(nullptr), 0);
}

} // namespace
