// The DPS model as a judge: a whole job of each DPS scheme passes on four sockets and every
// socket's device holds what sim/dps_model.h asks; then one byte of one table field, one code
// byte or one block's place is changed on one socket's device, and the model must name what is
// wrong there, down to the block, page and byte. A judge that let any of these through would
// pass a device whose boot loader reads the wrong blocks.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dps_model.h"
#include "sim/device_defs.h"

namespace {

using dps_model::Bad;
using dps_model::Entry;

constexpr uint32_t kMax = 4;
constexpr uint32_t kBbtBlock = 12;   // 0xB1's bad-block table block, named by entry 9
const std::array<Bad, 4> kBad = {Bad{5}, Bad{3, 63}, Bad{2, 12, 61}, Bad{1, 7, 58}};

// A whole-device job of scheme `id` on its row's device (small2k: 2048 + 64; 4k_small:
// 4096 + 224), every DPS-area table valid.
struct WholeJob {
    uint32_t id;
    sim::NandGeometry g;
    schemes_test::JobRig rig;
    uint32_t D, S;

    static sim::NandGeometry GeometryOf(uint32_t id) {
        return sim::NandGeometryFrom(*sim::SimDeviceDef(id == 0xB1 ? "4k_small" : "small2k"));
    }
    // 0x54 programs the device's blocks less the budget; the other two read their table block
    // from the fourth block from the top of the image.
    static uint32_t ImageBlocks(uint32_t id) { return GeometryOf(id).blocks - (id == 0x54 ? kMax : 0); }
    std::array<Bad, 4> bad;
    explicit WholeJob(uint32_t scheme, const std::array<Bad, 4>& badBlocks = kBad)
        : id(scheme), g(GeometryOf(scheme)), rig(scheme, ImageBlocks(scheme), 0xD95u + scheme, g),
          D(g.blocks), S(scheme == 0xB1 ? 26 : 16), bad(badBlocks) {
        rig.prog.host().ParamSet("BB: max allowed", kMax);
        dps_model::Table t;
        t.field52 = 9;
        const uint32_t blocks[16] = {1, 2, 4, 8, 11, 0, D - 2, 0, 0, kBbtBlock, 0, 0, 0, 0, 0, D - 3};
        for (unsigned j = 0; j < 16; ++j) t.block[j] = blocks[j], t.type[j] = j == 5 || (j > 9 && j < 15) ? 0xFF : j;
        if (id == 0x54)
            for (uint32_t k = 1; k <= 4; ++k) dps_model::TableWrite(ImagePage(D - kMax - k, 0), S, t);
        else
            dps_model::TableWrite(ImagePage(D - 4, 0), S, t);
        if (id == 0xB1) std::copy(dps_model::kBbtSignature, dps_model::kBbtSignature + 4, ImagePage(kBbtBlock, 0));
        rig.prog.host().ImageSet(rig.image);
        const std::vector<uint32_t> marks = id == 0x54 ? std::vector<uint32_t>{0, 53} : std::vector<uint32_t>{};
        for (unsigned s = 0; s < 4; ++s) rig.Bad(s, bad[s], marks);
    }
    uint8_t* ImagePage(uint32_t block, uint32_t page) {
        return &rig.image[(size_t(block) * g.pages_per_block + page) * g.PageBytes()];
    }
    sim::NandDevice& Dev(unsigned s) { return rig.prog.Device(s); }
    // What the model finds on socket s: "" when the device holds what it asks.
    std::string Judge(unsigned s) {
        const sim::SchemeExample* row = sim::SchemeExampleFind(id);
        EXPECT_NE(row, nullptr);
        if (row == nullptr) return "no row";
        sim::ModelInput in;
        in.row = row;
        in.image_blocks = ImageBlocks(id);
        in.bad_max = kMax;
        in.geometry = &g;
        in.image = &rig.image;
        const sim::SocketModel model = sim::PlacementModel(in, bad[s]);
        EXPECT_EQ(model.must_fail, "");
        return sim::PlacementVerify(*row, model, Dev(s), rig.image, bad[s], true);
    }
    // Changes one byte of a page on the device as it stands (the program log stays).
    void Poke(unsigned s, uint32_t block, uint32_t page, uint32_t at) {
        std::vector<uint8_t> p = Dev(s).PageGet(Dev(s).Row(block, page));
        p.at(at) ^= 0x01;
        ASSERT_TRUE(Dev(s).PagePreload(Dev(s).Row(block, page), p.data()));
    }
    // Exchanges the contents of two blocks.
    void Swap(unsigned s, uint32_t a, uint32_t b) {
        for (uint32_t pg = 0; pg < g.pages_per_block; ++pg) {
            const std::vector<uint8_t> x = Dev(s).PageGet(Dev(s).Row(a, pg)), y = Dev(s).PageGet(Dev(s).Row(b, pg));
            ASSERT_TRUE(Dev(s).PagePreload(Dev(s).Row(a, pg), y.data()));
            ASSERT_TRUE(Dev(s).PagePreload(Dev(s).Row(b, pg), x.data()));
        }
    }
    // Moves a block's contents to block `to`, leaving `from` erased.
    void Move(unsigned s, uint32_t from, uint32_t to) {
        const std::vector<uint8_t> erased(g.PageBytes(), 0xFF);
        for (uint32_t pg = 0; pg < g.pages_per_block; ++pg) {
            const std::vector<uint8_t> x = Dev(s).PageGet(Dev(s).Row(from, pg));
            ASSERT_TRUE(Dev(s).PagePreload(Dev(s).Row(to, pg), x.data()));
            ASSERT_TRUE(Dev(s).PagePreload(Dev(s).Row(from, pg), erased.data()));
        }
    }
    uint32_t Top(unsigned s, uint32_t k) const { return dps_model::FromTop(bad[s], D, k); }
    uint32_t Body(unsigned s, uint32_t i) const { return dps_model::Up(bad[s], i, D); }
};

// A finding in a DPS-area block; without a byte, any byte.
std::string In(uint32_t logical, const char* what, uint32_t phys, uint32_t page, int byte = -1) {
    return "logical block " + std::to_string(logical) + ": " + what + " in physical block " + std::to_string(phys) +
           " page " + std::to_string(page) + " byte " + (byte < 0 ? "" : std::to_string(byte) + ":");
}
// A data page's finding; without a byte, any byte (a whole block of other data).
std::string Data(uint32_t logical, uint32_t page, uint32_t phys, int byte = -1) {
    return "image block " + std::to_string(logical) + " page " + std::to_string(page) + " (physical block " +
           std::to_string(phys) + ") byte " + (byte < 0 ? "" : std::to_string(byte) + ":");
}

constexpr const char* kTable54 = "the rewritten DPS table page";
constexpr const char* kCopy = "the socket's copy of the table block";
constexpr const char* kAreaPage = "DPS-area image page";

struct Tamper {
    const char* name;
    uint32_t id;
    unsigned socket;
    // Changes the device and says what the model must report (a part of its finding).
    std::string (*apply)(WholeJob& j, unsigned s);
};
void PrintTo(const Tamper& t, std::ostream* os) { *os << t.name; }

const Tamper kTampers[] = {
    // Skip with DPS: area logical 56..59, the k-th from the top for logical 60 - k.
    {"dps_block_field", 0x54, 1, [](WholeJob& j, unsigned s) {
         j.Poke(s, j.Top(s, 1), 0, 52);
         return In(59, kTable54, j.Top(s, 1), 0, 52);
     }},
    {"dps_downward_entry", 0x54, 2, [](WholeJob& j, unsigned s) {
         j.Poke(s, j.Top(s, 3), 0, Entry(15, 16) + 8);
         return In(57, kTable54, j.Top(s, 3), 0, Entry(15, 16) + 8);
     }},
    {"dps_section_code", 0x54, 3, [](WholeJob& j, unsigned s) {
         j.Poke(s, j.Top(s, 4), 0, 2 * 528 + 519);
         return In(56, kTable54, j.Top(s, 4), 0, 2 * 528 + 519);
     }},
    {"dps_body_block_on_the_area", 0x54, 0, [](WholeJob& j, unsigned s) {
         j.Swap(s, j.Body(s, 55), j.Top(s, 4));
         return Data(55, 0, j.Body(s, 55));
     }},
    // Skip_MX31: the table block's first 8 pages in every area block (logical 60..63).
    {"mx31_bad_block_count", 0x86, 1, [](WholeJob& j, unsigned s) {
         j.Poke(s, j.Top(s, 4), 0, 68);
         return In(60, kCopy, j.Top(s, 4), 0, 68);
     }},
    {"mx31_mapped_entry", 0x86, 2, [](WholeJob& j, unsigned s) {
         j.Poke(s, j.Top(s, 2), 0, Entry(3, 16) + 8);
         return In(62, kCopy, j.Top(s, 2), 0, Entry(3, 16) + 8);
     }},
    {"mx31_code_in_page_2", 0x86, 0, [](WholeJob& j, unsigned s) {
         j.Poke(s, j.Top(s, 1), 2, 528 + 521);   // section 9's 3-byte code
         return In(63, kCopy, j.Top(s, 1), 2, 528 + 521);
     }},
    {"mx31_area_block_one_lower", 0x86, 0, [](WholeJob& j, unsigned s) {
         j.Move(s, j.Top(s, 4), j.Top(s, 4) - 1);   // into the reserve, which stays unwritten
         return In(60, kCopy, j.Top(s, 4), 0, 0);
     }},
    // Skip_MX51 on 4096 + 224-byte pages.
    {"mx51_magic_field", 0xB1, 1, [](WholeJob& j, unsigned s) {
         j.Poke(s, j.Top(s, 2), 0, 43);
         return In(62, kCopy, j.Top(s, 2), 0, 43);
     }},
    {"mx51_table_entry", 0xB1, 3, [](WholeJob& j, unsigned s) {
         j.Poke(s, j.Top(s, 1), 0, Entry(9, 26) + 8);
         return In(63, kCopy, j.Top(s, 1), 0, Entry(9, 26) + 8);
     }},
    {"mx51_section_1_parity", 0xB1, 2, [](WholeJob& j, unsigned s) {
         j.Poke(s, j.Top(s, 3), 0, 538 + 530);
         return In(61, kCopy, j.Top(s, 3), 0, 538 + 530);
     }},
    {"mx51_bbt_count", 0xB1, 2, [](WholeJob& j, unsigned s) {
         j.Poke(s, j.Body(s, kBbtBlock), 0, 4);
         return Data(kBbtBlock, 0, j.Body(s, kBbtBlock), 4);
     }},
    {"mx51_bbt_listed_block", 0xB1, 3, [](WholeJob& j, unsigned s) {
         j.Poke(s, j.Body(s, kBbtBlock), 0, 8 + 4 * 2);   // the third listed bad block, 58
         return Data(kBbtBlock, 0, j.Body(s, kBbtBlock), 16);
     }},
    {"mx51_bbt_parity", 0xB1, 1, [](WholeJob& j, unsigned s) {
         j.Poke(s, j.Body(s, kBbtBlock), 0, 537);
         return Data(kBbtBlock, 0, j.Body(s, kBbtBlock), 537);
     }},
    {"mx51_body_blocks_exchanged", 0xB1, 2, [](WholeJob& j, unsigned s) {
         j.Swap(s, j.Body(s, 3), j.Body(s, 4));
         return Data(3, 0, j.Body(s, 3));
     }},
    {"mx51_area_blocks_exchanged", 0xB1, 0, [](WholeJob& j, unsigned s) {
         // The copies are alike; page 4 on is each block's own image page.
         j.Swap(s, j.Top(s, 1), j.Top(s, 2));
         return In(62, kAreaPage, j.Top(s, 2), 4);
     }},
};

class DpsModelCheck : public testing::TestWithParam<Tamper> {};

TEST_P(DpsModelCheck, FindsTheChangedByteOrBlock) {
    const Tamper& t = GetParam();
    WholeJob j(t.id);
    const sim::JobResult r = j.rig.Run();
    ASSERT_TRUE(r.completed);
    for (const auto& step : r.steps) ASSERT_TRUE(step.Passed()) << step.name;
    for (unsigned s = 0; s < 4; ++s) ASSERT_EQ(j.Judge(s), "") << "socket " << s << " before the change";
    const std::string want = t.apply(j, t.socket);
    const std::string got = j.Judge(t.socket);
    EXPECT_NE(got.find(want), std::string::npos) << "finding: " << got << "\nexpected: " << want;
    for (unsigned s = 0; s < 4; ++s) {
        if (s == t.socket) continue;
        EXPECT_EQ(j.Judge(s), "") << "socket " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DpsModelCheck, testing::ValuesIn(kTampers),
                         [](const testing::TestParamInfo<Tamper>& i) { return std::string(i.param.name); });

} // namespace
