// MTK schemes (0x63, 0x9D): parameters and the layouts refused at Initialize, block selection,
// the FS budget at its boundary, code area and FS regions placed by index value, pattern blocks,
// index values that would share or overflow a region, every rebuilt page kind on every socket
// against the model of mtk_model.h (large and small pages, spare layouts 1 and 2), the feature
// sets of FDM 4.5 with their reserved spans, translation and the lifecycle.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bbm/schemes/BBMgr_MTK.h"
#include "sim/mtk_model.h"
#include "schemes_fixture.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::PageData;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;
using mtk_model::kNone;
using mtk_model::Layout;
using mtk_model::Part;
using schemes_test::FlagEvent;
using schemes_test::RecordingHost;

struct Scheme {
    uint32_t id;
    const char* file;
    bool fdm45;
};
constexpr Scheme k63{0x63, "BBMgr_MTK", false};
constexpr Scheme k9D{0x9D, "BBMgr_MTK_FDM45", true};
constexpr Scheme kBoth[] = {k63, k9D};

constexpr uint32_t kImageBlocks = 24;


struct RigOpt {
    bool large = true;
    uint32_t blocks = kImageBlocks;   // image blocks
    uint32_t badMax = 40;
    bool x16 = false;                 // a 16-bit bus: words of two bytes
};

mtk_model::Geo ModelGeo(const RigOpt& o) {
    mtk_model::Geo g;
    g.word = o.x16 ? 2 : 1;
    g.main = (o.large ? 2048 : 512 / g.word) * g.word;
    g.spare = (o.large ? 64 : 16 / g.word) * g.word;
    return g;
}

Geometry BenchGeo(const RigOpt& o = {}) {
    Geometry g;
    g.imgBlocks = o.blocks;
    g.pagesPerBlk = 4;
    g.width = o.x16 ? 16 : 8;
    g.pageWords = o.large ? 2048 : 512 / (o.x16 ? 2 : 1);
    g.spareWords = o.large ? 64 : 16 / (o.x16 ? 2 : 1);
    g.blkBadMax = o.badMax;
    return g;
}

// Boot (0..2), a map partition (3..4, span 4), a third (5..6, "RESB", span 3), gap 7..11, the FS
// partition from 12 with two regions and L FS blocks: pattern blocks 12+L, 13+L, table 14+L.
Layout Basic(const Scheme& sc, uint32_t L = 6) {
    Layout l;
    l.fdm45 = sc.fdm45;
    l.parts = {{0, 3, 1, 0, 0}, {3, 2, 1, 1, 4}, {5, 2, 1, 2, 3}, {12, 512, 0, sc.fdm45 ? 0 : L, sc.fdm45 ? L : 0}};
    return l;
}

class Rig {
public:
    Rig(const Scheme& sc, const Layout& l, std::vector<uint32_t> index = {}, RigOpt opt = {})
        : m_sc(sc), m_layout(l), m_geo(ModelGeo(opt)), m_index(std::move(index)), m_blocks(opt.blocks),
          b(BenchGeo(opt)) {
        mtk_model::ParamsSet(b.host, l);
        b.ImageMake();
        for (size_t at = 0; at < b.image.size(); at += m_geo.PageBytes())
            std::fill_n(b.image.begin() + ptrdiff_t(at + m_geo.main), 2, 0xFF);
        const uint32_t table = l.F(m_geo) + l.L() + l.R();
        for (size_t u = 0; u < m_index.size() && table < m_blocks; ++u)
            mtk_model::Le32(b.image.data() + size_t(table) * m_geo.BlockBytes() + 4 * u, m_index[u]);
        b.host.ImageSet(b.image);
    }
    std::optional<sim::HostError> Create() { return b.Create(m_sc.id); }
    BBMgr_MtkLayout* Mtk() { return dynamic_cast<BBMgr_MtkLayout*>(b.mgr); }

    bbm_bench::PowerUpResult PowerUp(const SocketBlocks& bad) {
        m_bad = bad;
        return b.PowerUp(bad);
    }
    mtk_model::Socket Model(unsigned s) const { return mtk_model::Place(m_layout, m_geo, m_bad[s], m_index); }

    // Every page of logical blocks [0, upTo) on every socket as the model builds it; the
    // translation as the model places it (an unmapped block on the device's last block, with
    // no data).
    void PagesCheck() {
        const uint32_t upTo = m_blocks;
        ImagePageInfo w = b.Window(0, m_blocks);
        mtk_model::Socket m[4];
        for (unsigned s = 0; s < 4; ++s) m[s] = Model(s);
        for (uint32_t blk = 0; blk < upTo; ++blk) {
            const Phys p = b.Translate(blk);
            for (unsigned s = 0; s < 4; ++s)
                EXPECT_EQ(p[s], m[s].map[blk] == kNone ? 1023u : m[s].map[blk]) << "socket " << s << " block " << blk;
            for (uint32_t pg = 0; pg < m_geo.pages; ++pg) {
                PageData d;
                ASSERT_FALSE(b.PageGet(blk, pg, w, d));
                for (unsigned s = 0; s < 4; ++s) {
                    SCOPED_TRACE("socket " + std::to_string(s) + " block " + std::to_string(blk) + " page " +
                                 std::to_string(pg));
                    const uint8_t* got = d.mode == BadBlockMgr::DATA_MODE_GANG ? d.ptrs[0] : d.ptrs[s];
                    if (m[s].map[blk] == kNone) {
                        EXPECT_EQ(got, nullptr);
                        continue;
                    }
                    ASSERT_NE(got, nullptr);
                    const auto want = mtk_model::PageWant(m_layout, m_geo, m[s], b.ImagePage(blk, pg), blk, pg);
                    const std::vector<uint8_t> have(got, got + m_geo.PageBytes());
                    EXPECT_EQ(have, want);
                }
            }
        }
    }

    const Scheme& m_sc;
    Layout m_layout;
    mtk_model::Geo m_geo;
    std::vector<uint32_t> m_index;
    uint32_t m_blocks;
    SocketBlocks m_bad;
    SchemeBench b;
};

std::string Text(const std::optional<sim::HostError>& e) { return e ? e->text : "(none)"; }

std::vector<uint32_t> Blocks(uint32_t first, uint32_t n) {
    std::vector<uint32_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = first + i;
    return v;
}

// ---- parameters and layouts refused ----

TEST(MtkTest, EveryPartitionParameterIsMandatory) {
    struct Case {
        const Scheme* sc;
        const char* name;
    };
    const Case cases[] = {{&k63, "MTK Partition 1 Start"},     {&k63, "MTK Partition 7 CodeFlag"},
                          {&k63, "MTK Partition 16 MFlag"},    {&k9D, "MTK Partition 2 MRFlag"},
                          {&k9D, "MTK Partition 16 Max blocks"}, {&k9D, "Version"},
                          {&k9D, "Feature set"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(*c.sc, Basic(*c.sc));
        r.b.host.ParamErase(c.name);
        const auto e = r.Create();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x229u);
        EXPECT_EQ(e->text, std::string("Missing parameter: ") + c.name);
        EXPECT_EQ(e->file, c.sc->file);
    }
}

TEST(MtkTest, LayoutsRefusedAtInitialize) {
    struct Case {
        const char* what;
        void (*edit)(Layout&);
        bool large;
        const char* text;
    };
    const Case cases[] = {
        {"start one past the device", [](Layout& l) { l.parts[2].start = 1025; }, true,
         "Partition Address exceeds device size."},
        {"FS start one past the device", [](Layout& l) { l.parts[3].start = 1025; }, true,
         "Partition Address exceeds device size."},
        {"more FS blocks than the regions hold",
         [](Layout& l) { l.parts[3].flag = l.parts[3].max = 489; }, true,
         "MTK FS partition: 489 FS blocks exceed the 488 usable blocks of its 2 regions."},
        {"FS blocks without a region",
         [](Layout& l) { l.parts[3].size = 255; l.parts[3].flag = l.parts[3].max = 1; }, true,
         "MTK FS partition: 1 FS blocks exceed the 0 usable blocks of its 0 regions."},
        {"regions past the device", [](Layout& l) { l.parts[3].start = 600; }, true,
         "MTK FS partition regions exceed device size."},
        {"no FS partition", [](Layout& l) { l.parts[3].code = 1; }, true,
         "No MTK partition has CodeFlag 0 (the FS partition)."},
    };
    for (const Scheme& sc : kBoth)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sc.file) + ": " + c.what);
            Layout l = Basic(sc);
            c.edit(l);
            Rig r(sc, l);
            const auto e = r.Create();
            ASSERT_TRUE(e);
            EXPECT_EQ(e->code, 0x229u);
            EXPECT_EQ(e->text, c.text);
            EXPECT_TRUE(r.b.host.Failures().empty());
        }
}

// A page the layout does not define is refused before anything is selected or written.
TEST(MtkTest, PageSizesTheLayoutDoesNotDefine) {
    struct Case {
        uint32_t mainWords, spareWords;
        bool taken;
    };
    const Case cases[] = {{2048, 64, true}, {512, 16, true}, {4096, 128, false}, {1024, 32, false},
                          {2048, 32, false}, {512, 8, false}};
    for (const Scheme& sc : kBoth)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sc.file) + " " + std::to_string(c.mainWords) + "+" + std::to_string(c.spareWords));
            RecordingHost rec;
            Geometry g = BenchGeo();
            g.pageWords = c.mainWords;
            g.spareWords = c.spareWords;
            SchemeBench b(g);
            schemes_test::BenchHostUse(b, rec);
            mtk_model::ParamsSet(rec, Basic(sc));
            rec.ParamSet("Bad block handling type", sc.id);
            const auto e = b.Create(sc.id);
            EXPECT_EQ(!e, c.taken) << Text(e);
            if (c.taken) continue;
            EXPECT_EQ(e->code, 0x229u);
            EXPECT_EQ(e->text.rfind("MTK pages need 512 main bytes + 16 spare or 2048 main words + 64 spare bytes", 0), 0u)
                << e->text;
            EXPECT_TRUE(rec.events.empty());
        }
}

// A partition Start equal to the device size is accepted (and, past every code block, never
// selected); the FS partition given as not in use leaves the whole device skip-mapped.
TEST(MtkTest, StartAtTheDeviceEndAndNoFsPartition) {
    for (const Scheme& sc : kBoth) {
        SCOPED_TRACE(sc.file);
        Layout l = Basic(sc);
        l.parts[3].start = kNone;
        l.parts.push_back({1024, 4, 1, 0, 0});
        RecordingHost rec;
        Rig r(sc, l);
        schemes_test::BenchHostUse(r.b, rec);
        mtk_model::ParamsSet(rec, l);
        rec.ParamSet("Bad block handling type", sc.id);
        rec.ImageSet(r.b.image);
        ASSERT_FALSE(r.Create());
        EXPECT_TRUE(rec.events.empty()) << "no FS partition: no selection";
        EXPECT_EQ(r.Mtk()->m_FS_Start, 1024u);
        EXPECT_EQ(r.Mtk()->m_bFSPartition, 0);
        const auto pu = r.PowerUp({{{7}, {}, {1, 2}, {}}});
        ASSERT_FALSE(pu.error);
        EXPECT_EQ(pu.readNotify, 0);
        EXPECT_EQ(r.b.Translate(983), (Phys{984, 983, 985, 983}));
        EXPECT_EQ(r.Mtk()->NumBlocksProgGet(), 1024u - 40u);
    }
}

// ---- block selection ----

TEST(MtkTest, BlockSelection) {
    for (const Scheme& sc : kBoth) {
        SCOPED_TRACE(sc.file);
        Layout l = Basic(sc);
        l.parts.insert(l.parts.begin() + 3, Part{kNone, 0, 1, 0, 0});   // an unused code partition
        RecordingHost rec;
        SchemeBench b(BenchGeo());
        schemes_test::BenchHostUse(b, rec);
        mtk_model::ParamsSet(rec, l);
        rec.ParamSet("Bad block handling type", sc.id);
        ASSERT_FALSE(b.Create(sc.id));
        std::vector<FlagEvent> want = {{1, 0, 1, false}, {1, 3, 1, false}, {1, 5, 1, false},
                                       {1, 18, 1, false}, {1, 19, 1, false}};
        for (uint32_t x = 7; x < 12; ++x) want.push_back({1, x, 0, false});
        for (uint32_t x = 20; x < 1024; ++x) want.push_back({1, x, 0, false});
        want.push_back({0, 0, 0, true});
        EXPECT_EQ(rec.events, want);
        auto* m = dynamic_cast<BBMgr_MtkLayout*>(b.mgr);
        EXPECT_EQ(m->m_Codepart_num, 4u);
        EXPECT_EQ(m->m_region_num, 2u);
        EXPECT_EQ(m->m_logical_blk_num, 6u);
    }
}

// ---- FS budget ----

// Two regions, 6 FS blocks: 244 x 2 - 6 = 482 bad blocks allowed in [12, 524).
TEST(MtkTest, FsBudgetAtItsBoundary) {
    // 241 bad blocks at the top of each region: capacities 3 and 6, room for the pattern and
    // FS blocks in both.
    std::vector<uint32_t> at482;
    for (uint32_t b = 27; b < 268; ++b) at482.push_back(b);
    for (uint32_t b = 283; b < 524; ++b) at482.push_back(b);
    std::vector<uint32_t> at483 = at482, past = at482;
    at483.push_back(26);
    past.push_back(524);   // just past the last region: not counted
    struct Case {
        const char* what;
        std::vector<uint32_t> bad;
        uint8_t answer;   // the host's answer to a report
        bool fails;
        int result;
    };
    const Case cases[] = {
        {"482 pass", at482, 1, false, 0},
        {"block 524 is not in a region", past, 1, false, 0},
        {"483 fail, host goes on", at483, 1, true, 0},
        {"483 fail, host stops", at483, 0, true, 1},
    };
    for (const Scheme& sc : kBoth)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sc.file) + ": " + c.what);
            Rig r(sc, Basic(sc), {0, 1, 2, 3, 4, 5}, {.badMax = 600});
            ASSERT_FALSE(r.Create());
            r.b.host.StopAtFailure(c.answer == 0 ? 1 : 0);
            r.b.LogMark();
            const auto pu = r.PowerUp({{{}, c.bad, {}, {}}});
            ASSERT_FALSE(pu.error) << pu.error->what();
            EXPECT_EQ(pu.readNotify, c.result);
            const auto& f = r.b.host.Failures();
            if (!c.fails) {
                EXPECT_TRUE(f.empty());
                continue;
            }
            ASSERT_GE(f.size(), 1u);
            EXPECT_EQ(f[0].op, AlgorithmTypes::READ);
            EXPECT_EQ(f[0].mask, 0x02);
            EXPECT_EQ(f[0].address, 0u);
            EXPECT_EQ(f[0].expected, 1u);
            const auto log = r.b.LogSince();
            EXPECT_NE(std::find(log.begin(), log.end(),
                                "Found too many bad blocks in FS area: 483, on DUT3, max allowed is 482 \n"),
                      log.end());
        }
}

// ---- placement ----

// Index values select regions through each socket's own capacities; the FS blocks of a region
// take its good blocks after the pattern block in the order of u.
TEST(MtkTest, RegionAssignmentByIndexValue) {
    struct Case {
        const char* what;
        std::vector<uint32_t> index;
        SocketBlocks bad;
        std::vector<std::vector<uint32_t>> want;   // socket 0's FS blocks' physical blocks, then socket 1's
    };
    const Case cases[] = {
        {"v = u: region 0 first", {0, 1, 2, 3, 4, 5}, {{{}, {13, 14}, {}, {}}},
         {{13, 14, 15, 16, 17, 18}, {15, 16, 17, 18, 19, 20}}},
        // capacity of region 0 is 244 on socket 0 and 242 on socket 1: value 242 changes region
        // on socket 1 only.
        {"capacity boundary per socket", {0, 241, 242, 243, 244, 300}, {{{}, {13, 14}, {}, {}}},
         {{13, 14, 15, 16, 269, 270}, {15, 16, 269, 270, 271, 272}}},
        {"repeated values keep counting", {0, 0, 0, 300, 300, 486}, {{{}, {269}, {}, {}}},
         {{13, 14, 15, 269, 270, 271}, {13, 14, 15, 270, 271, 272}}},
    };
    for (const Scheme& sc : kBoth)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sc.file) + ": " + c.what);
            Rig r(sc, Basic(sc), c.index);
            ASSERT_FALSE(r.Create());
            const auto pu = r.PowerUp(c.bad);
            ASSERT_FALSE(pu.error);
            EXPECT_EQ(pu.readNotify, 0);
            EXPECT_TRUE(r.b.host.Failures().empty());
            for (unsigned s = 0; s < 2; ++s)
                for (uint32_t u = 0; u < 6; ++u) EXPECT_EQ(r.Mtk()->MapEntry(s, 12 + u), c.want[s][u]) << s << " " << u;
            r.PagesCheck();
        }
}

// Every region gets its pattern block on its first good block, whether FS blocks go there or not.
TEST(MtkTest, PatternBlocksOfEveryRegion) {
    for (const Scheme& sc : kBoth) {
        SCOPED_TRACE(sc.file);
        Layout l = Basic(sc, 2);
        l.parts[3].size = 3 * 256 + 17;   // three regions; the last 17 blocks of the partition in none
        Rig r(sc, l, {300, 301});         // region 0 gets no FS block, region 2 none either
        ASSERT_FALSE(r.Create());
        const auto pu = r.PowerUp({{{12}, {268, 269}, {524, 525, 526}, {780}}});
        ASSERT_FALSE(pu.error);
        const uint32_t want[4][3] = {{13, 268, 524}, {12, 270, 524}, {12, 268, 527}, {12, 268, 524}};
        for (unsigned s = 0; s < 4; ++s)
            for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(r.Mtk()->MapEntry(s, 14 + k), want[s][k]) << s << " " << k;
        // region 3 (partition blocks 780..796) has no pattern block: blocks 17.. translate to none
        EXPECT_EQ(r.Mtk()->MapEntry(0, 17), kNone);
        EXPECT_EQ(r.Mtk()->m_BadBlksInRegion[3][2], 0u);   // 780 lies past the last region
        r.PagesCheck();
    }
}

// Index values that fall back into an earlier region, a region with no room left, a value past
// the socket's capacity, a code area that reaches the FS start: the socket fails alone, with a
// line of its own, and no two logical blocks share a physical block.
TEST(MtkTest, SocketsThatCannotBeServedFailAlone) {
    std::vector<uint32_t> full(250, 0);   // 250 FS blocks into region 0
    struct Case {
        const char* what;
        uint32_t L;
        std::vector<uint32_t> index;
        std::vector<uint32_t> bad1;   // socket 1's bad blocks; the others have none
        const char* line;             // "": no socket fails
    };
    const Case cases[] = {
        // region 0's capacity is 242 on socket 1: value 242 goes to region 1 there, and the
        // running count of 2 puts the last block onto region 0's second FS block
        {"a value falls back onto a taken block", 4, {0, 1, 242, 0}, {13, 14},
         "FS block 3 would share a block of FS region 0 on DUT3"},
        {"a value falls back past the taken blocks", 4, {0, 244, 245, 1}, {}, ""},
        {"a value past the capacity", 3, {0, 1, 487}, {30, 31},
         "FS index value 487 of FS block 2 exceeds the FS capacity 486 on DUT3"},
        {"a region with no room left", 250, full, {20, 21, 22, 23, 24, 25},
         "FS region 0 has no room for FS block 249 on DUT3"},
        {"code area reaching the FS start", 2, {0, 1}, {1, 2, 3, 4, 5, 6},
         "Code partitions do not fit below the FS start block 12 on DUT3"},
        {"a region without a good block", 2, {0, 244}, Blocks(12, 256), "FS region 0 has no good block on DUT3"},
    };
    for (const Scheme& sc : kBoth)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(sc.file) + ": " + c.what);
            Rig r(sc, Basic(sc, c.L), c.index, {.blocks = 12 + c.L + 3, .badMax = 300});
            ASSERT_FALSE(r.Create());
            r.b.LogMark();
            const auto pu = r.PowerUp({{{}, c.bad1, {}, {}}});
            ASSERT_FALSE(pu.error);
            EXPECT_EQ(pu.readNotify, 0);
            const auto& f = r.b.host.Failures();
            const auto log = r.b.LogSince();
            if (*c.line == 0) {
                // 0, 244, 245 then 1: the count restarted for region 1 and goes on at 3 in region 0
                EXPECT_TRUE(f.empty());
                EXPECT_EQ(r.Mtk()->MapEntry(0, 15), 15u);
                continue;
            }
            ASSERT_EQ(f.size(), 1u);
            EXPECT_EQ(f[0].mask, 0x02);
            EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end()) << (log.empty() ? "" : log.back());
            // No physical block serves two logical blocks on any socket.
            for (unsigned s = 0; s < 4; ++s) {
                std::vector<uint32_t> seen;
                for (uint32_t b = 0; b < 1024; ++b) {
                    const uint32_t p = r.Mtk()->MapEntry(s, b);
                    if (p == kNone) continue;
                    EXPECT_EQ(std::count(seen.begin(), seen.end(), p), 0) << "socket " << s << " block " << b;
                    seen.push_back(p);
                }
            }
        }
}

// The FS index table is read from the image: a table past its end is an image error.
TEST(MtkTest, IndexTablePastTheImage) {
    for (const Scheme& sc : kBoth) {
        SCOPED_TRACE(sc.file);
        Rig r(sc, Basic(sc), {0, 1, 2, 3, 4, 5});
        r.b.host.ImageSet(std::vector<uint8_t>(r.b.image.begin(), r.b.image.begin() + 20 * r.m_geo.BlockBytes()));
        ASSERT_FALSE(r.Create());
        const auto pu = r.PowerUp({});
        ASSERT_TRUE(pu.error);
        EXPECT_EQ(pu.error->code, 0x228u);
        EXPECT_EQ(pu.error->text, "The FS index table entry of FS block 0 lies past the image.");
        EXPECT_EQ(pu.error->file, sc.file);
    }
}

// ---- pages ----

// Every page kind on sockets with different bad blocks: boot header (partition 1 of 7 blocks
// carries all six entries), partition list or FOTA pages, block maps (one of exactly one page
// of entries: its next page is rebuilt with none), pattern pages; large and small pages, on
// 8- and 16-bit buses.
TEST(MtkTest, GoldenPagesOfEveryKind) {
    struct Variant {
        const char* what;
        const Scheme* sc;
        bool large;
        uint32_t version, feature;
        bool x16 = false;
    };
    const Variant variants[] = {
        {"0x63 large", &k63, true, 1, 1},       {"0x63 small", &k63, false, 1, 1},
        {"0x9D v1 list", &k9D, true, 1, 1},     {"0x9D v2 list small", &k9D, false, 2, 3},
        {"0x9D v2 FOTA", &k9D, true, 2, 0},     {"0x9D v1 FOTA small", &k9D, false, 1, 2},
        {"0x63 large x16", &k63, true, 1, 1, true}, {"0x9D v2 FOTA small x16", &k9D, false, 2, 0, true},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        const RigOpt opt{.large = v.large, .x16 = v.x16};
        const uint32_t entries = ModelGeo(opt).MainWords() / 4;
        Layout l;
        l.fdm45 = v.sc->fdm45;
        l.version = v.version;
        l.feature = v.feature;
        // boot 0..6, a map partition at 7, a map partition at 9 with exactly one page of
        // entries (its page 1 is rebuilt with none), one with "RESB" and a span, one not in use
        // (never read out of the tables), the FS partition (one region) after a gap of four
        // blocks.
        const uint32_t F = 15 + entries;
        l.parts = {{0, 7, 1, 0, 0}, {7, 1, 1, 1, 2}, {9, entries, 1, 1, 0}, {9 + entries, 2, 1, 2, 2},
                   {kNone, 0, 1, 1, 3}, {F, 256, 0, v.sc->fdm45 ? 0u : 3u, v.sc->fdm45 ? 3u : 0u}};
        Rig r(*v.sc, l, {0, 1, 2}, {.large = v.large, .blocks = F + 5, .x16 = v.x16});
        ASSERT_FALSE(r.Create());
        const auto pu = r.PowerUp({{{3}, {1, 8}, {F, F + 256}, {2, 11, 12, F + 1}}});
        ASSERT_FALSE(pu.error);
        EXPECT_TRUE(r.b.host.Failures().empty());
        r.PagesCheck();
        // Page kinds are spot-checked against fixed bytes as well: socket 1's boot header
        // entry k = 1 is phys(1) = 2, and the pages of socket 0 and 1 differ.
        ImagePageInfo w = r.b.Window(0, F + 5);
        PageData d;
        ASSERT_FALSE(r.b.PageGet(0, 0, w, d));
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
        EXPECT_EQ(d.ptrs[1][50], 2);
        EXPECT_EQ(d.ptrs[1][51], 0);
        EXPECT_EQ(d.ptrs[0][50], 1);
        EXPECT_EQ(d.ptrs[1][64 * 7 + 50 + 10], 7);   // record 7, k = 6: phys(6) = 7 on socket 1
    }
}

// Pages that stay the image's: pages 1.. of a pattern block, FS blocks, the code partition
// pages past a map, and pages of a partition without MFlag/MRFlag 1.
TEST(MtkTest, PagesThatStayTheImages) {
    for (const Scheme& sc : kBoth) {
        SCOPED_TRACE(sc.file);
        Rig r(sc, Basic(sc), {0, 1, 2, 3, 4, 5});
        ASSERT_FALSE(r.Create());
        ASSERT_FALSE(r.PowerUp({{{}, {1}, {}, {}}}).error);
        ImagePageInfo w = r.b.Window(0, kImageBlocks);
        const std::pair<uint32_t, uint32_t> pages[] = {{18, 1}, {18, 3}, {12, 0}, {15, 2}, {5, 0}, {1, 0}, {0, 1}, {3, 2}};
        for (auto [blk, pg] : pages) {
            PageData d;
            ASSERT_FALSE(r.b.PageGet(blk, pg, w, d));
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG) << blk << "/" << pg;
            EXPECT_EQ(d.ptrs[0], r.b.ImagePage(blk, pg)) << blk << "/" << pg;
        }
    }
}

// ---- FDM 4.5 feature sets ----

TEST(MtkTest, FdmFeatureSets) {
    struct Case {
        const char* what;
        uint32_t feature;
        std::vector<uint32_t> max;   // Max blocks of partitions 1..3
        SocketBlocks bad;
        std::vector<uint32_t> want0;   // socket 0's physical blocks of logical 0..6
    };
    const Case cases[] = {
        {"bit 0 set: plain skip", 1, {0, 4, 3}, {{{2}, {}, {}, {}}}, {0, 1, 3, 4, 5, 6, 7}},
        {"bit 0 clear, no spans: plain skip", 0, {0, 0, 0}, {{{2}, {}, {}, {}}}, {0, 1, 3, 4, 5, 6, 7}},
        // partition 3 starts at phys(3) + 4 whatever bad blocks partition 2 had
        {"bit 0 clear: spans", 0, {0, 4, 3}, {{{2}, {4}, {}, {}}}, {0, 1, 3, 4, 5, 8, 9}},
        {"bit 0 clear: other bits ignored", 6, {0, 4, 3}, {{{2, 8}, {}, {}, {}}}, {0, 1, 3, 4, 5, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout l = Basic(k9D);
        l.feature = c.feature;
        for (unsigned n = 0; n < 3; ++n) l.parts[n].max = c.max[n];
        Rig r(k9D, l, {0, 1, 2, 3, 4, 5});
        ASSERT_FALSE(r.Create());
        const auto pu = r.PowerUp(c.bad);
        ASSERT_FALSE(pu.error);
        EXPECT_TRUE(r.b.host.Failures().empty());
        for (uint32_t u = 0; u < 7; ++u) EXPECT_EQ(r.Mtk()->MapEntry(0, u), c.want0[u]) << u;
        r.PagesCheck();
    }
}

// A partition with a span: the blocks between partition j - 1 and j have no block (they would
// share partition j's), a partition that outgrows its span fails the socket.
TEST(MtkTest, FdmReservedSpans) {
    Layout l = Basic(k9D);
    l.feature = 0;
    l.parts[2].start = 6;   // gap block 5 between partitions 2 and 3
    Rig r(k9D, l, {0, 1, 2, 3, 4, 5});
    ASSERT_FALSE(r.Create());
    r.b.LogMark();
    const auto pu = r.PowerUp({{{}, {4, 5, 6}, {}, {}}});
    ASSERT_FALSE(pu.error);
    EXPECT_EQ(r.Mtk()->MapEntry(0, 5), kNone);
    EXPECT_EQ(r.Mtk()->MapEntry(0, 6), 7u);   // phys(3) + 4
    const auto& f = r.b.host.Failures();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].mask, 0x02);
    const auto log = r.b.LogSince();
    EXPECT_NE(std::find(log.begin(), log.end(), "MTK Partition 2 outgrows its reserved span of 4 blocks on DUT3"),
              log.end());
    // The gap block translates to the last block and gets no data.
    EXPECT_EQ(r.b.Translate(5)[0], 1023u);
    ImagePageInfo w = r.b.Window(0, kImageBlocks);
    PageData d;
    ASSERT_FALSE(r.b.PageGet(5, 0, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(d.ptrs[s], nullptr);
}

// Partitions that overlap can pass every span check (partition 2's last block lies past the
// mapped area) and still put partition 3's span onto a block the skip walk gave partition 2:
// each socket fails rather than have one block's data overwrite the other's.
TEST(MtkTest, FdmSpanOntoABlockAlreadyGivenOutFailsTheSocket) {
    Layout l = Basic(k9D);
    l.feature = 0;
    l.parts[1] = {3, 20, 1, 1, 1};   // 3..22, span 1: partition 3 starts at phys(3) + 1
    l.parts[2] = {5, 7, 1, 2, 8};    // 5..11, inside partition 2
    Rig r(k9D, l, {0, 1, 2, 3, 4, 5});
    ASSERT_FALSE(r.Create());
    r.b.LogMark();
    const auto pu = r.PowerUp({});
    ASSERT_FALSE(pu.error);
    const auto log = r.b.LogSince();
    uint8_t failed = 0;
    for (const auto& f : r.b.host.Failures()) failed |= f.mask;
    EXPECT_EQ(failed, 0x0F);
    for (unsigned s = 0; s < 4; ++s) {
        const std::string line =
            "MTK code area: logical block 5 would share physical block 4 on DUT" + std::to_string(4 - s);
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    }
}

// ---- translation and lifecycle ----

TEST(MtkTest, TranslationBoundsAndLifecycle) {
    for (const Scheme& sc : kBoth) {
        SCOPED_TRACE(sc.file);
        const unsigned heldBefore = 0;
        {
            Rig r(sc, Basic(sc), {0, 1, 2, 3, 4, 5});
            ASSERT_FALSE(r.Create());
            Phys p{};
            ASSERT_FALSE(r.b.TranslateRun(19, p));
            EXPECT_EQ(p, (Phys{1023, 1023, 1023, 1023})) << "unmapped before power-up";
            ASSERT_FALSE(r.PowerUp({{{}, {}, {}, {}}}).error);
            EXPECT_EQ(r.b.Translate(20)[0], 1023u) << "the index table block has no block";
            auto e = r.b.TranslateRun(1024, p);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->code, 0x28u);
            // A second Initialize with three regions instead of two keeps working buffers sized.
            r.b.host.ParamSet("MTK Partition 4 Size", 768);
            ASSERT_FALSE(r.b.host.RunOp([&] { r.b.mgr->Initialize(); }));
            ASSERT_FALSE(r.PowerUp({{{12}, {}, {}, {600}}}).error);
            EXPECT_EQ(r.Mtk()->m_BadBlksInRegion[3][2], 1u);
            EXPECT_EQ(r.b.PoolHeld(), 1u);
            r.b.Destroy();
            EXPECT_EQ(r.b.PoolHeld(), heldBefore);
            EXPECT_EQ(r.b.host.MemInUse(), 0u);
        }
    }
}

} // namespace
