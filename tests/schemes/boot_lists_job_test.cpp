// The boot-area and first-block list schemes end to end on the simulated programmer: four
// sockets with different factory bad blocks, erase, program and verify; then every socket's
// device is read page by page and held against the rules of sim/scheme_model_boot.h: each image
// block in the block the rule gives, each list, map or table page with the bytes the rule gives,
// nothing else written. A socket that cannot be served fails alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sim/nand_device.h"
#include "sim/programmer.h"
#include "schemes_fixture.h"
#include "sim/scheme_models.h"

namespace {

using Params = std::vector<std::pair<std::string, uint32_t>>;
using SocketsBad = std::array<std::vector<uint32_t>, 4>;

// A job on a device of geometry g (schemes_test::JobRig), with the bad blocks it ran with.
struct Rig : schemes_test::JobRig {
    SocketsBad bad;

    Rig(const sim::NandGeometry& geo, uint32_t id, uint32_t imageBlocks, const Params& p = {})
        : JobRig(id, imageBlocks, 0x9E3779B9u ^ id, geo) {
        for (const auto& [n, v] : p) prog.host().ParamSet(n, v);
    }
    sim::JobResult Run(const SocketsBad& b) {
        bad = b;
        for (unsigned s = 0; s < 4; ++s) JobRig::Bad(s, b[s]);
        prog.host().ImageSet(image);
        return JobRig::Run();
    }
    std::vector<uint8_t> DevPage(unsigned s, uint32_t block, uint32_t page) {
        return prog.Device(s).PageGet(prog.Device(s).Row(block, page));
    }
    std::vector<uint8_t> ImagePage(uint32_t block, uint32_t page) {
        const size_t from = (size_t(block) * g.pages_per_block + page) * g.PageBytes();
        return std::vector<uint8_t>(image.begin() + long(from), image.begin() + long(from + g.PageBytes()));
    }
    // Every page of physical block phys on socket s holds image block `logical`, but those in skip.
    void Has(unsigned s, uint32_t phys, uint32_t logical, std::vector<uint32_t> skip = {}) {
        for (uint32_t pg = 0; pg < g.pages_per_block; ++pg) {
            if (std::count(skip.begin(), skip.end(), pg)) continue;
            ASSERT_EQ(DevPage(s, phys, pg), ImagePage(logical, pg))
                << "socket " << s << " block " << phys << " page " << pg << " for image block " << logical;
        }
    }
    // Good blocks that hold anything, on socket s.
    std::vector<uint32_t> Written(unsigned s) {
        std::vector<uint32_t> out;
        for (uint32_t b = 0; b < g.blocks; ++b)
            if (std::count(bad[s].begin(), bad[s].end(), b) == 0)
            for (uint32_t pg = 0; pg < g.pages_per_block; ++pg)
                    if (!prog.Device(s).PageErased(prog.Device(s).Row(b, pg))) {
                        out.push_back(b);
                        break;
                    }
        return out;
    }
};

std::vector<uint32_t> Sorted(std::vector<uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

uint32_t NthGood(uint32_t t, const std::vector<uint32_t>& bad) {
    for (uint32_t b = 0;; ++b)
        if (!std::count(bad.begin(), bad.end(), b) && t-- == 0) return b;
}

TEST(BootListJobs, PanPlacesEveryImageBlockByTheBootAreaRule) {
    for (uint32_t id : {0x7Fu, 0xA9u}) {
        SCOPED_TRACE(id);
        Rig r(sim::NandGeometryCompiled(), id, 8);
        const auto res = r.Run({{{2}, {}, {3, 5, 510}, {7, 600}}});
        ASSERT_TRUE(res.completed);
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            ASSERT_TRUE(res.socket_passed[s]);
            const auto map = sim::ModelPanMap(512, 32, r.bad[s]);
            ASSERT_TRUE(map);
            std::vector<uint32_t> want;
            for (uint32_t k = 0; k < 8; ++k) {
                r.Has(s, (*map)[k], k);
                want.push_back((*map)[k]);
            }
            EXPECT_EQ(r.Written(s), Sorted(want));
        }
        EXPECT_EQ(sim::ModelPanMap(512, 32, r.bad[2])->at(5), 509u);
    }
}

// A socket whose reserve cannot take its bad data blocks fails alone; the gang goes on.
TEST(BootListJobs, PanSocketWithoutEnoughReserveFailsAlone) {
    Rig r(sim::NandGeometryCompiled(), 0xA9, 4, {{"BB: max allowed", 40}, {"# of Allowable Bad Blocks in Boot Area", 40}});
    std::vector<uint32_t> many;
    for (uint32_t b = 1; b <= 33; ++b) many.push_back(b);
    const auto res = r.Run({{{2}, many, {}, {}}});
    ASSERT_TRUE(res.completed);
    EXPECT_FALSE(res.socket_passed[1]);
    for (unsigned s : {0u, 2u, 3u}) {
        ASSERT_TRUE(res.socket_passed[s]) << s;
        for (uint32_t k = 0; k < 4; ++k) r.Has(s, sim::ModelPanMap(512, 32, r.bad[s])->at(k), k);
    }
    const auto& log = r.prog.host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Too many bad blocks in Device, SKT3"), log.end());
}

TEST(BootListJobs, FsMapInBlockZeroAndReplacedBlocksAtTheirReplacements) {
    Rig r(sim::NandGeometryCompiled(), 0x0B, 8);
    const auto res = r.Run({{{3}, {1, 1005}, {}, {0, 4}}});
    ASSERT_TRUE(res.completed);
    EXPECT_FALSE(res.socket_passed[3]);   // block 0 bad
    for (unsigned s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        ASSERT_TRUE(res.socket_passed[s]);
        const auto pairs = sim::ModelFsPairs(1004, r.bad[s]);
        EXPECT_EQ(r.DevPage(s, 0, 0), sim::ModelFsMapPage(r.ImagePage(0, 0), pairs, false));
        std::vector<uint32_t> want;
        for (uint32_t k = 0; k < 8; ++k) {
            uint32_t phys = k;
            for (const auto& [b, to] : pairs)
                if (b == k) phys = to;
            r.Has(s, phys, k, k == 0 ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
            want.push_back(phys);
        }
        EXPECT_EQ(r.Written(s), Sorted(want));
    }
    // Socket 1: block 1 takes the reserve's first block; listed 1005 is passed over.
    EXPECT_EQ(sim::ModelFsPairs(1004, r.bad[1]), (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1004}, {1005, 1006}}));
}

TEST(BootListJobs, HccInformationPageOnTheLastPageOfTheFirstGoodBlock) {
    Rig r(sim::NandGeometryCompiled(), 0xA6, 6);
    const auto res = r.Run({{{}, {1, 2}, {3}, {5, 300}}});
    ASSERT_TRUE(res.completed);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        ASSERT_TRUE(res.socket_passed[s]);
        EXPECT_EQ(r.DevPage(s, 0, 63), sim::ModelHccInfoPage(r.bad[s], r.g.PageBytes()));
        std::vector<uint32_t> want;
        for (uint32_t k = 0; k < 6; ++k) {
            const uint32_t phys = NthGood(k, r.bad[s]);
            r.Has(s, phys, k, k == 0 ? std::vector<uint32_t>{63} : std::vector<uint32_t>{});
            want.push_back(phys);
        }
        EXPECT_EQ(r.Written(s), want);
    }
}

TEST(BootListJobs, PalmOneTablePageInPage15OfTheFirstGoodBlock) {
    Rig r(sim::NandGeometryCompiled(), 0x27, 5);
    const auto res = r.Run({{{1, 2}, {}, {1, 2, 3}, {9}}});
    ASSERT_TRUE(res.completed);
    EXPECT_FALSE(res.socket_passed[2]);   // three early bad blocks
    for (unsigned s : {0u, 1u, 3u}) {
        SCOPED_TRACE(s);
        ASSERT_TRUE(res.socket_passed[s]);
        EXPECT_EQ(r.DevPage(s, 0, 15), sim::ModelPalmTablePage(r.bad[s], 2048, 64));
        for (uint32_t k = 0; k < 5; ++k)
            r.Has(s, NthGood(k, r.bad[s]), k, k == 0 ? std::vector<uint32_t>{15} : std::vector<uint32_t>{});
    }
}

// Mode4/Mode5 write the list in logical block N - 1, so the image must reach it: on the tiny
// device (16 blocks, budget 2) that is block 14 for both; image blocks 0-13 follow it.
TEST(BootListJobs, ModeListPagesInEveryPageOfTheFirstGoodBlock) {
    for (uint32_t id : {0x35u, 0x48u}) {
        SCOPED_TRACE(id);
        const sim::NandGeometry g = sim::NandGeometryTiny();
        Rig r(g, id, 15);
        std::fill(r.image.begin() + long(size_t(14) * g.pages_per_block * g.PageBytes()), r.image.end(), 0xFF);
        const auto res = r.Run({{{3}, {}, {9}, {0}}});
        ASSERT_TRUE(res.completed);
        EXPECT_FALSE(res.socket_passed[3]);
        for (unsigned s = 0; s < 3; ++s) {
            SCOPED_TRACE(s);
            ASSERT_TRUE(res.socket_passed[s]);
            for (uint32_t pg = 0; pg < g.pages_per_block; ++pg)
                EXPECT_EQ(r.DevPage(s, 0, pg), sim::ModelModeListPage(id == 0x48, r.bad[s], g.PageBytes()));
            std::vector<uint32_t> want{0};
            for (uint32_t k = 0; k < 14; ++k) {
                const uint32_t phys = NthGood(k + 1, r.bad[s]);
                r.Has(s, phys, k);
                want.push_back(phys);
            }
            EXPECT_EQ(r.Written(s), want);
        }
    }
}

} // namespace
