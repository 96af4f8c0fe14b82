// The Voicemate2 area-map schemes (0x33, 0x41): refusals before anything is read or written,
// the area map, management page and address relocation of each socket checked against the
// model of sim/scheme_model_voicemate2.h (written from the rules, codes from the codec), the
// cases the rules list stated literally, and whole jobs on the 2560-block small-page test device
// where a socket whose data has no block of its own fails alone.
#include <gtest/gtest.h>

#include "ecc/hamming_posxor.h"
#include "schemes_fixture.h"
#include "sim/scheme_model_voicemate2.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::SchemeBench;
using bbm_bench::SocketBlocks;

constexpr uint32_t kD = 2560, kP = 8, kPB = 528, kBB = kP * kPB, kU = 512 * kP;

Geometry Geo(uint32_t blocks = kD, uint32_t badMax = 50) {
    return Geometry{.devBlocks = blocks, .imgBlocks = blocks, .pagesPerBlk = kP, .blkBadMax = badMax,
                    .pageWords = 512, .spareWords = 16};
}
sim::NandGeometry SimGeo(uint32_t blocks = kD) {
    sim::NandGeometry n;
    n.blocks = blocks;
    n.pages_per_block = kP;
    n.main_words = 512;
    n.spare_words = 16;
    return n;
}

uint32_t Be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void BePut(std::vector<uint8_t>& img, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) img[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A blank full-device image with random main bytes in the blocks that always have a place.
std::vector<uint8_t> ImageMake(uint32_t id, uint32_t lang, uint32_t blocks = kD) {
    std::vector<uint8_t> img(size_t(blocks) * kBB, 0xFF);
    const uint32_t r0 = id == 0x41 ? blocks - 398 * lang : blocks - 1524;
    const uint32_t n = id == 0x41 ? lang : 3;
    std::vector<uint32_t> data = {1, 2, 30, 65, 66, 70, 200, 300, id == 0x41 ? 400u : 460u};
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t o : {0u, 3u, 5u, 40u, 68u, 70u, 200u}) data.push_back(r0 + 398 * k + o);
    if (id == 0x33) data.push_back(blocks - 300);
    uint32_t x = 0x2545F491u + id;
    for (uint32_t b : data)
        for (uint32_t pg = 0; pg < kP; pg += 3)
            for (uint32_t k = 0; k < 512; ++k) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                img[size_t(b) * kBB + pg * kPB + k] = uint8_t(x);
            }
    return img;
}

struct Bench {
    Bench(uint32_t id, uint32_t lang, std::vector<uint8_t> img, Geometry g = Geo()) : id(id), lang(lang), g(g), b(g) {
        b.host.ParamSet("Bad block handling type", id);
        if (id == 0x41) b.host.ParamSet("Voicemate2 - language cnt", lang);
        image = std::move(img);
        b.host.ImageSet(image);
        b.image = image;
    }
    // Map, management page and every copied block of every socket equal the model's.
    void ModelCheck(const SocketBlocks& bad) {
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const sim::VmModel m = sim::Voicemate2Model(id, lang, true, SimGeo(g.devBlocks), bad[s], image, g.blkBadMax);
            ASSERT_TRUE(m.refused.empty()) << m.refused;
            ASSERT_TRUE(m.must_fail.empty()) << m.must_fail;
            for (const auto& [l, p] : m.blocks) ASSERT_EQ(b.Translate(l)[s], p) << "logical " << l;
            auto w = b.Window(0, g.devBlocks);
            bbm_bench::PageData d;
            for (uint32_t l : {0u, 65u}) {
                ASSERT_FALSE(b.PageGet(l, 0, w, d));
                ASSERT_EQ(std::vector<uint8_t>(d.ptrs[s], d.ptrs[s] + kPB), m.mgmt) << l;
            }
            for (const auto& [l, bytes] : m.copies)
                for (uint32_t pg = 0; pg < kP; ++pg) {
                    ASSERT_FALSE(b.PageGet(l, pg, w, d));
                    ASSERT_EQ(std::vector<uint8_t>(d.ptrs[s], d.ptrs[s] + kPB),
                              std::vector<uint8_t>(bytes.begin() + pg * kPB, bytes.begin() + (pg + 1) * kPB))
                        << "logical " << l << " page " << pg;
                }
        }
    }
    uint32_t Entry(unsigned s, uint32_t i) {
        auto w = b.Window(0, g.devBlocks);
        bbm_bench::PageData d;
        EXPECT_FALSE(b.PageGet(0, 0, w, d));
        const uint32_t at = i < 100 ? 10 + 4 * i : i < 200 ? 128 + 4 * (i - 100) : 256 + 4 * (i - 200);
        return Be(d.ptrs[s] + at) / kU;
    }
    uint32_t id, lang;
    Geometry g;
    SchemeBench b;
    std::vector<uint8_t> image;
};

// A case's test name from its `what`.
template <class Info>
std::string CaseName(const Info& info) {
    std::string n = info.param.what;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// ---- refusals ----

struct RefusalCase {
    const char* what;
    uint32_t id;
    uint32_t blocks;
    int lang;   // -1: absent
    const char* text;
};
class Voicemate2Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Voicemate2Refusal, BeforeTheImageIsReadOrABlockSelected) {
    const RefusalCase& c = GetParam();
    SchemeBench b(Geo(c.blocks));
    b.host.ImageSet(std::vector<uint8_t>(size_t(c.blocks) * kBB, 0xFF));
    if (c.lang >= 0) b.host.ParamSet("Voicemate2 - language cnt", uint32_t(c.lang));
    auto e = b.Create(c.id);
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->text, c.text) << c.what;
    EXPECT_EQ(e->file, c.id == 0x33 ? "BBMgr_Voicemate2" : "BBMgr_Voicemate2_1_27");
    EXPECT_TRUE(b.host.ImageReads().empty());
    EXPECT_TRUE(b.host.LeakCheck().empty());
    EXPECT_FALSE(sim::Voicemate2Model(c.id, c.lang < 0 ? 0 : uint32_t(c.lang), c.lang >= 0, SimGeo(c.blocks), {}, {}, 50)
                     .refused.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Voicemate2Refusal,
    ::testing::Values(
        RefusalCase{"compiled-in size", 0x33, 1024, -1, "Voicemate2 needs a device of at least 2037 blocks; this one has 1024."},
        RefusalCase{"one block short", 0x33, 2036, -1, "Voicemate2 needs a device of at least 2037 blocks; this one has 2036."},
        RefusalCase{"five regions short", 0x41, 2438, 5, "Voicemate2 needs a device of at least 2439 blocks; this one has 2438."},
        RefusalCase{"count absent", 0x41, kD, -1, "Missing parameter: Voicemate2 - language cnt"},
        RefusalCase{"count 3", 0x41, kD, 3, "Parameter out of range: Voicemate2 - language cnt "},
        RefusalCase{"count 6", 0x41, kD, 6, "Parameter out of range: Voicemate2 - language cnt "}),
    CaseName<::testing::TestParamInfo<RefusalCase>>);

TEST(Voicemate2, SmallestDevicesPassAndDataInTheSharedDynamicBlocksIsRefused) {
    {
        Bench t(0x33, 0, ImageMake(0x33, 0, 2037), Geo(2037));
        EXPECT_FALSE(t.b.Create(0x33));
    }
    {
        Bench t(0x41, 5, ImageMake(0x41, 5, 2439), Geo(2439));
        EXPECT_FALSE(t.b.Create(0x41));
    }
    for (uint32_t id : {0x33u, 0x41u}) {
        auto img = ImageMake(id, 4);
        img[size_t(100) * kBB + 7] = 0;
        Bench t(id, 4, img);
        auto e = t.b.Create(id);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->text, "Image block 100 lies in the dynamic area's shared blocks and holds data.");
    }
}

// ---- the map and the management page ----

TEST(Voicemate2, NoBadBlocks) {
    Bench t(0x33, 0, ImageMake(0x33, 0));
    ASSERT_FALSE(t.b.Create(0x33));
    ASSERT_FALSE(t.b.PowerUp({}).error);
    EXPECT_EQ(t.Entry(0, 0), 1u);
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(t.Entry(0, 3 + 2 * k), 67 + 2 * k);
    EXPECT_EQ(t.Entry(0, 17), 82u);
    EXPECT_EQ(t.Entry(0, 18), 82u);
    EXPECT_EQ(t.Entry(0, 20), 193u);
    EXPECT_EQ(t.Entry(0, 22), 449u);
    EXPECT_EQ(t.Entry(0, 24), kD - 330);
    EXPECT_EQ(t.Entry(0, 25), kD);
    const uint32_t r0 = kD - 1524;
    EXPECT_EQ(t.Entry(0, 100 + 6), r0 + 398);
    EXPECT_EQ(t.Entry(0, 103), r0 + 68);
    EXPECT_EQ(t.Entry(0, 104), r0 + 69);
    for (uint32_t l = 1; l <= 81; ++l) EXPECT_EQ(t.b.Translate(l)[0], l);
    for (uint32_t l = 82; l <= 192; ++l) EXPECT_EQ(t.b.Translate(l)[0], 192u);
    t.ModelCheck({});
}

TEST(Voicemate2, LanguageCountPlacesTheRegionsAtTheEnd) {
    for (uint32_t n : {4u, 5u}) {
        Bench t(0x41, n, ImageMake(0x41, n));
        ASSERT_FALSE(t.b.Create(0x41));
        ASSERT_FALSE(t.b.PowerUp({}).error);
        EXPECT_EQ(t.Entry(0, 100), kD - 398 * n);
        EXPECT_EQ(t.Entry(0, 26), 449u);
        EXPECT_EQ(t.Entry(0, 2), 65u);
        EXPECT_EQ(t.Entry(0, 18), 84u);
        EXPECT_EQ(t.Entry(0, 21), 88u);
        EXPECT_EQ(t.b.Translate(kD - 398 * n - 1)[0], kD - 398 * n - 1);
        for (uint32_t l = 88; l <= 128; ++l) EXPECT_EQ(t.b.Translate(l)[0], 128u);
        t.ModelCheck({});
    }
}

TEST(Voicemate2, BadBlocksMoveGroupsAreasAndRegions) {
    const uint32_t r0 = kD - 1524;
    // Socket 0: block 66 bad, pairs and triple up by two. Socket 1: block 10 bad, area 1 shifts.
    // Socket 2: region 0's R + 1 bad. Socket 3: 66 and 70 bad, the triple at 83.
    const SocketBlocks bad = {{{66}, {10}, {r0 + 1}, {66, 70}}};
    Bench t(0x33, 0, ImageMake(0x33, 0));
    ASSERT_FALSE(t.b.Create(0x33));
    ASSERT_FALSE(t.b.PowerUp(bad).error);
    EXPECT_EQ(t.b.Translate(65)[0], 67u);
    EXPECT_EQ(t.b.Translate(66)[0], 68u);
    EXPECT_EQ(t.Entry(0, 3), 69u);
    EXPECT_EQ(t.Entry(0, 16), 81u);
    EXPECT_EQ(t.b.Translate(9)[1], 9u);
    EXPECT_EQ(t.b.Translate(10)[1], 11u);
    EXPECT_EQ(t.b.Translate(63)[1], 64u);
    EXPECT_EQ(t.b.Translate(r0)[2], r0 + 2);
    EXPECT_EQ(t.b.Translate(r0 + 2)[2], r0 + 4);
    EXPECT_EQ(t.b.Translate(r0 + 4)[2], r0 + 6);
    EXPECT_EQ(t.Entry(3, 16), 83u);
    EXPECT_EQ(t.Entry(1, 200), 10u);
    t.ModelCheck(bad);
    EXPECT_TRUE(t.b.host.Failures().empty());
}

TEST(Voicemate2, AddressesAreMovedWithTheirCodesAndOnlyWhereTheirBlockMoved) {
    auto img = ImageMake(0x33, 0);
    const uint32_t r0 = kD - 1524;
    BePut(img, size_t(r0) * kBB + 16, 5 * kU + 0x10);
    BePut(img, size_t(r0) * kBB + 20, 90 * kU + 0x20);        // into the shared dynamic blocks: 192
    BePut(img, size_t(r0) * kBB + 24, kD * kU + 4);           // past the device: left alone
    BePut(img, size_t(r0) * kBB + 28, 0xFFFFFFF0u);
    BePut(img, size_t(79) * kBB + 8, 80 * kU + 0x10);
    Bench t(0x33, 0, img);
    ASSERT_FALSE(t.b.Create(0x33));
    const SocketBlocks bad = {{{3}, {}, {66, 70}, {}}};
    ASSERT_FALSE(t.b.PowerUp(bad).error);
    auto w = t.b.Window(0, kD);
    bbm_bench::PageData d;
    ASSERT_FALSE(t.b.PageGet(r0, 0, w, d));
    EXPECT_EQ(Be(d.ptrs[0] + 16), 6 * kU + 0x10);
    EXPECT_EQ(Be(d.ptrs[1] + 16), 5 * kU + 0x10);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(Be(d.ptrs[s] + 20), 192 * kU + 0x20) << s;
        EXPECT_EQ(Be(d.ptrs[s] + 24), kD * kU + 4) << s;
        EXPECT_EQ(Be(d.ptrs[s] + 28), 0xFFFFFFF0u) << s;
    }
    ASSERT_FALSE(t.b.PageGet(r0 + 2, 0, w, d));
    const uint8_t moved[4] = {0x00, 0x00, 0x60, 0x10};   // 6 x 4096 + 0x10
    EXPECT_EQ(Be(d.ptrs[0] + 16), ecc::tools_calculate_ecc(moved, 4));
    EXPECT_EQ(Be(d.ptrs[1] + 16), Be(t.image.data() + size_t(r0 + 2) * kBB + 16));
    ASSERT_FALSE(t.b.PageGet(79, 0, w, d));
    EXPECT_EQ(Be(d.ptrs[2] + 8), 85 * kU + 0x10);   // the triple at 83, + 2
    EXPECT_EQ(Be(d.ptrs[0] + 8), 81 * kU + 0x10);   // nothing bad before it: 79 + 2
    t.ModelCheck(bad);
}

// ---- sockets that cannot be served ----

TEST(Voicemate2, DataPushedPastAnAreaBoundFailsOnlyThatSocket) {
    auto img = ImageMake(0x33, 0);
    std::fill_n(img.begin() + long(63 * kBB), 512, 0x41);
    std::fill_n(img.begin() + long(64 * kBB), 512, 0x42);
    Bench t(0x33, 0, img);
    ASSERT_FALSE(t.b.Create(0x33));
    t.b.LogMark();
    const auto r = t.b.PowerUp({{{}, {10}, {}, {}}});
    ASSERT_FALSE(r.error);
    ASSERT_EQ(t.b.host.Failures().size(), 1u);
    EXPECT_EQ(t.b.host.Failures()[0].mask, 2u);
    const auto lines = t.b.LogSince();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Image block 64 has no block of its own on DUT3 \n"), lines.end());
    EXPECT_FALSE(sim::Voicemate2Model(0x33, 0, true, SimGeo(), {10}, img, 50).must_fail.empty());
}

TEST(Voicemate2, ABlankBlockWithoutAPlaceIsLeftOutOnThatSocketOnly) {
    Bench t(0x33, 0, ImageMake(0x33, 0));   // logical 64 blank
    ASSERT_FALSE(t.b.Create(0x33));
    ASSERT_FALSE(t.b.PowerUp({{{}, {10}, {}, {}}}).error);
    EXPECT_TRUE(t.b.host.Failures().empty());
    auto w = t.b.Window(0, kD);
    bbm_bench::PageData d;
    ASSERT_FALSE(t.b.PageGet(64, 2, w, d));
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SET);
    EXPECT_EQ(d.ptrs[1], nullptr);
    EXPECT_EQ(d.ptrs[0], t.b.ImagePage(64, 2));
}

TEST(Voicemate2, ManagementPageWithoutRoomForTheBadBlocksFailsTheSocket) {
    Bench t(0x41, 4, ImageMake(0x41, 4), Geo(kD, 80));
    ASSERT_FALSE(t.b.Create(0x41));
    std::vector<uint32_t> many;
    for (uint32_t b = 0; b < 69; ++b) many.push_back(600 + 2 * b);
    t.b.LogMark();
    ASSERT_FALSE(t.b.PowerUp({{{}, {}, many, {}}}).error);
    ASSERT_EQ(t.b.host.Failures().size(), 1u);
    EXPECT_EQ(t.b.host.Failures()[0].mask, 4u);
    const auto lines = t.b.LogSince();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "The management page has no room for 69 bad blocks on DUT2 \n"),
              lines.end());
    // 68 fit: entries up to the page's last word, nothing wrapped onto the first ones.
    many.pop_back();
    Bench u(0x41, 4, ImageMake(0x41, 4), Geo(kD, 80));
    ASSERT_FALSE(u.b.Create(0x41));
    ASSERT_FALSE(u.b.PowerUp({{{}, {}, many, {}}}).error);
    EXPECT_TRUE(u.b.host.Failures().empty());
    EXPECT_EQ(u.Entry(2, 200 + 67), many.back());
    EXPECT_EQ(u.Entry(2, 100), kD - 398 * 4);
    u.ModelCheck({{{}, {}, many, {}}});
}

// ---- whole jobs ----

void JobCheck(uint32_t id, uint32_t lang, const SocketBlocks& bad, unsigned failing = 4) {
    sim::NandGeometry g;
    ASSERT_TRUE(sim::NandGeometryByName("smallpage2560", &g));
    sim::Programmer prog(g);
    prog.host().ParamSet("Bad block handling type", id);
    if (id == 0x41) prog.host().ParamSet("Voicemate2 - language cnt", lang);
    auto img = ImageMake(id, lang);
    const uint32_t r0 = id == 0x41 ? kD - 398 * lang : kD - 1524;
    BePut(img, size_t(r0) * kBB + 16, 30 * kU + 0x10);
    BePut(img, size_t(r0 + 68) * kBB + 40, (r0 + 70) * kU + 0x44);
    prog.host().ImageSet(img);
    for (unsigned s = 0; s < 4; ++s) {
        sim::NandFaults f;
        f.bad_blocks.insert(bad[s].begin(), bad[s].end());
        prog.FaultsSet(s, f);
    }
    sim::JobPlan job;
    job.ops = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify};
    const auto r = prog.JobRun(job);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const sim::VmModel m = sim::Voicemate2Model(id, lang, true, g, bad[s], img, 50);
        if (s == failing) {
            EXPECT_FALSE(r.socket_passed[s]);
            EXPECT_FALSE(m.must_fail.empty());
            continue;
        }
        ASSERT_TRUE(r.socket_passed[s]);
        ASSERT_TRUE(m.must_fail.empty()) << m.must_fail;
        sim::NandDevice& d = prog.Device(s);
        std::set<uint64_t> used;
        for (const auto& [l, p] : m.blocks) {
            used.insert(p);
            for (uint32_t pg = 0; pg < kP; ++pg) {
                std::vector<uint8_t> want(img.begin() + long(size_t(l) * kBB + pg * kPB),
                                          img.begin() + long(size_t(l) * kBB + (pg + 1) * kPB));
                if (auto c = m.copies.find(l); c != m.copies.end())
                    want.assign(c->second.begin() + pg * kPB, c->second.begin() + (pg + 1) * kPB);
                if (pg == 0 && (l == 0 || l == 65)) want = m.mgmt;
                const auto got = d.PageGet(d.Row(uint32_t(p), pg));
                const auto at = std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
                ASSERT_EQ(got, want) << "logical " << l << " page " << pg << " byte " << at;
            }
        }
        // Every other good block holds no data.
        for (uint32_t b = 0; b < kD; ++b) {
            if (used.count(b) || std::count(bad[s].begin(), bad[s].end(), b)) continue;
            for (uint32_t pg = 0; pg < kP; ++pg) {
                const auto page = d.PageGet(d.Row(b, pg));
                ASSERT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t v) { return v == 0xFF; })) << b;
            }
        }
    }
}

TEST(Voicemate2Job, EachSocketPlacedWithItsPageAndAddresses) {
    const uint32_t r0 = kD - 1524;
    JobCheck(0x33, 0, {{{5, 66}, {r0 + 1, r0 + 69, 300}, {}, {70, kD - 100}}});
}

TEST(Voicemate2Job, LanguageCountVariantWithASocketThatCannotBeServed) {
    const uint32_t r0 = kD - 398 * 4;
    // Socket 0: the single and area 2 move up; socket 1: region 0's pair B and the pairs move;
    // socket 2: block 0 bad, failed at power-up; socket 3: region 1's pair B and area 4 move.
    JobCheck(0x41, 4, {{{65, 131}, {r0 + 2, 70}, {0}, {r0 + 400, 500}}}, 2);
}

} // namespace
