// Seeded random cases of the three DPS schemes on a small device: random bad blocks per socket
// (within the budget), random DPS tables (blocks inside and outside the device, empty entries),
// every page four sockets receive compared with the rules of dps_model.h. A failure names the
// scheme and the seed that replays it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "dps_model.h"
#include "sim/rng.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::SchemeBench;
using dps_model::Bad;
using dps_model::Le32;
using dps_model::Put32;

constexpr uint32_t kD = 64;
constexpr uint32_t kMax = 6;
constexpr unsigned kSeeds = 40;

struct Scheme {
    uint32_t id;
    uint32_t pagesPerBlk;
    uint32_t pageWords;
    uint32_t spareWords;
    uint32_t S;
};
constexpr Scheme kSkipDps{0x54, 2, 2048, 64, 16};
constexpr Scheme kMx31{0x86, 8, 2048, 64, 16};
constexpr Scheme kMx51{0xB1, 4, 4096, 224, 26};

struct Case {
    Scheme sc;
    unsigned seed;
};

Geometry GeoOf(const Scheme& sc) {
    Geometry g;
    g.devBlocks = g.imgBlocks = kD;
    g.blkBadMax = kMax;
    g.pagesPerBlk = sc.pagesPerBlk;
    g.pageWords = sc.pageWords;
    g.spareWords = sc.spareWords;
    return g;
}

struct Draw {
    sim::SeededRng rng;
    explicit Draw(unsigned seed) : rng(seed * 2654435761u + 1) {}
    uint32_t Below(uint32_t n) { return uint32_t(rng() % n); }
    uint32_t BlockValue() {
        switch (Below(10)) {
        case 0: return 0;
        case 1: return kD + Below(8);
        case 2: return 0xFFFFFFFFu;
        default: return Below(kD);
        }
    }
    Bad BadList() {
        std::set<uint32_t> s;
        const uint32_t n = Below(kMax + 1);
        while (s.size() < n) s.insert(1 + Below(kD - 1));
        return Bad(s.begin(), s.end());
    }
    dps_model::Table Table() {
        dps_model::Table t;
        t.field52 = BlockValue();
        for (unsigned j = 0; j < 16; ++j) {
            t.block[j] = BlockValue();
            t.type[j] = Below(3) == 0 ? 0xFF : Below(8);
        }
        // Now and then a leading ascending run.
        if (Below(2) == 0)
            for (unsigned j = 1; j < 16 && j < 1 + Below(15); ++j) t.block[j] = t.block[j - 1] + 1 + Below(5);
        return t;
    }
};

// 0xB1's table block: the last nonzero entry an entry of block 0 follows, else 0.
uint32_t BbtBlockOf(const dps_model::Table& t) {
    uint32_t b = 0;
    for (unsigned j = 1; j < 16; ++j)
        if (t.block[j] == 0 && t.block[j - 1] != 0) b = t.block[j - 1];
    return b;
}

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

class DpsRandom : public ::testing::TestWithParam<Case> {};

TEST_P(DpsRandom, EveryPageFollowsTheRules) {
    const Case& c = GetParam();
    const Scheme& sc = c.sc;
    Draw d(c.seed);
    SchemeBench b(GeoOf(sc));
    b.ImageMake();
    const uint32_t pb = b.PageBytes(), ppb = sc.pagesPerBlk;
    const bool mx = sc.id != 0x54, mx51 = sc.id == 0xB1;
    const uint32_t P = kD - kMax;   // 0x54's logical blocks
    std::array<dps_model::Table, 4> tables;
    for (uint32_t k = 1; k <= 4; ++k) {
        tables[k - 1] = d.Table();
        if (!mx || k == 4) dps_model::TableWrite(b.ImagePage(mx ? kD - 4 : P - k, 0), sc.S, tables[k - 1]);
    }
    const uint32_t bbt = BbtBlockOf(tables[3]);
    if (mx51 && bbt < kD - 4) std::memcpy(b.ImagePage(bbt, 0), "BADT", 4);
    b.host.ImageSet(b.image);
    const std::array<Bad, 4> bad = {d.BadList(), d.BadList(), d.BadList(), d.BadList()};

    const auto e = b.Create(sc.id);
    if (mx51 && bbt >= kD) {
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, 0x28u);
        return;
    }
    ASSERT_FALSE(e) << e->what();
    const auto up = b.PowerUp({bad[0], bad[1], bad[2], bad[3]});
    ASSERT_FALSE(up.error);
    const uint32_t R = kD - kMax - 4;
    const uint32_t body = sc.id == 0x54 ? P - 4 : R + (mx51 ? 1 : 0);
    // A socket fails alone where its DPS area has no four good blocks above its body.
    std::set<uint8_t> failed;
    for (const auto& f : b.host.Failures()) failed.insert(f.mask);
    std::array<bool, 4> fits{};
    for (unsigned s = 0; s < 4; ++s) {
        fits[s] = dps_model::FromTop(bad[s], kD, 4) > dps_model::Up(bad[s], body - 1, kD);
        EXPECT_EQ(failed.count(uint8_t(1u << s)) != 0, !fits[s]) << "socket " << s;
    }
    std::array<dps_model::Store, 4> got;
    std::optional<sim::HostError> err;
    ASSERT_TRUE(dps_model::Program(b, ppb, got, &err)) << err->what();
    const dps_model::MxLayout layout{mx51, kD, kMax, sc.S,
                                     mx51 ? std::vector<uint32_t>{0, 538} : dps_model::Mx31Sections()};
    for (unsigned s = 0; s < 4; ++s) {
        if (!fits[s]) continue;
        SCOPED_TRACE("socket " + std::to_string(s));
        std::set<uint32_t> want;
        for (uint32_t i = 0; i < body; ++i) {
            const uint32_t phys = dps_model::Up(bad[s], i, kD);
            want.insert(phys);
            for (uint32_t pg = 0; pg < ppb; ++pg) {
                std::vector<uint8_t> expect = Bytes(b.ImagePage(i, pg), pb);
                if (mx51 && i == bbt && pg == 0 && !bad[s].empty()) {
                    Put32(&expect[4], uint32_t(bad[s].size()));
                    for (size_t n = 0; n < bad[s].size(); ++n) Put32(&expect[8 + 4 * n], bad[s][n]);
                    const auto parity = dps_model::EccMx51(&expect[0]);
                    std::copy(parity.begin(), parity.end(), expect.begin() + 524);
                }
                ASSERT_EQ(got[s][std::make_pair(phys, pg)], expect) << "logical " << i << " page " << pg;
            }
        }
        const auto copy = mx ? dps_model::MxCopyExpected(layout, b.ImagePage(kD - 4, 0), size_t(4 * (mx51 ? 1 : 2)) * pb, bad[s])
                             : std::vector<uint8_t>();
        for (uint32_t k = 1; k <= 4; ++k) {
            const uint32_t phys = dps_model::FromTop(bad[s], kD, k);
            want.insert(phys);
            for (uint32_t pg = 0; pg < ppb; ++pg) {
                const auto& page = got[s][std::make_pair(phys, pg)];
                if (mx) {
                    ASSERT_TRUE(std::equal(page.begin(), page.end(), copy.begin() + size_t(pg) * pb)) << k << " " << pg;
                } else if (pg == 0) {
                    ASSERT_EQ(page, dps_model::Table54Expected(b.ImagePage(P - k, 0), bad[s], kD)) << k;
                } else {
                    ASSERT_EQ(page, Bytes(b.ImagePage(P - k, pg), pb)) << k << " " << pg;
                }
            }
        }
        std::set<uint32_t> written;
        for (const auto& [at, bytes] : got[s]) written.insert(at.first);
        EXPECT_EQ(written, want);
        for (uint32_t blk : bad[s]) EXPECT_EQ(written.count(blk), 0u) << "bad block " << blk << " written";
    }
    b.Destroy();
    EXPECT_TRUE(b.host.LeakCheck().empty());
}

std::vector<Case> Cases() {
    std::vector<Case> v;
    for (const Scheme& sc : {kSkipDps, kMx31, kMx51})
        for (unsigned seed = 1; seed <= kSeeds; ++seed) v.push_back({sc, seed});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Seeds, DpsRandom, ::testing::ValuesIn(Cases()), [](const auto& i) {
    char name[32];
    std::snprintf(name, sizeof name, "Scheme0x%02X_seed%u", unsigned(i.param.sc.id), i.param.seed);
    return std::string(name);
});

} // namespace
