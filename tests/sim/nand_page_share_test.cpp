// A device page programmed with exactly a page of the image points at it instead of holding a
// copy. Whatever the device does next must look as if every page held its own bytes: the
// cases keep a model of each page (what the device was given, ANDed) and compare the device,
// its dump and the image against it after each step.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

#include "nand_driver.h"
#include "sim/nand_device.h"
#include "sim/nand_page_store.h"
#include "sim/programmer.h"
#include "sim/rng.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomPages(const sim::NandGeometry& g, uint32_t pages, uint32_t seed) {
    sim::SeededRng rng(seed);
    Bytes b(size_t(pages) * g.PageBytes());
    for (auto& v : b) v = uint8_t(rng());
    return b;
}

class PageShare : public ::testing::TestWithParam<sim::NandGeometry> {
protected:
    void SetUp() override {
        image = std::make_shared<const Bytes>(RandomPages(G(), kImagePages, 7));
        imageCopy = *image;
        dev.PageShareSet(std::make_shared<const sim::NandPageStore>(image, G().PageBytes()));
    }
    const sim::NandGeometry& G() const { return GetParam(); }
    Bytes ImagePage(uint32_t i) const {
        return Bytes(imageCopy.begin() + long(i) * G().PageBytes(), imageCopy.begin() + long(i + 1) * G().PageBytes());
    }
    // Programs row with bytes and keeps the model: programming only clears bits.
    void Program(uint32_t row, const Bytes& bytes) {
        ASSERT_EQ(drv.ProgramBytes(row, bytes) & 0x01, 0) << "row " << row;
        auto [it, fresh] = model.emplace(row, bytes);
        if (!fresh)
            for (size_t i = 0; i < bytes.size(); ++i) it->second[i] &= bytes[i];
    }
    void Erase(uint32_t block) {
        ASSERT_EQ(drv.Erase(block) & 0x01, 0);
        for (uint32_t p = 0; p < G().pages_per_block; ++p) model.erase(block * G().pages_per_block + p);
    }
    // Every page read through the bus and the dump as the model says; the image untouched.
    void ExpectAsModel() {
        const Bytes erased(G().PageBytes(), 0xFF);
        std::ostringstream dump;
        dev.DumpWrite(dump);
        const std::string d = dump.str();
        ASSERT_EQ(d.size(), G().DumpBytes());
        for (uint32_t row = 0; row < G().Pages(); ++row) {
            auto it = model.find(row);
            const Bytes& want = it == model.end() ? erased : it->second;
            if (it != model.end()) {
                ASSERT_EQ(drv.ReadPageBytes(row), want) << "row " << row;
            }
            ASSERT_EQ(Bytes(d.begin() + long(row) * G().PageBytes(), d.begin() + long(row + 1) * G().PageBytes()), want)
                << "dump, row " << row;
        }
        EXPECT_EQ(*image, imageCopy) << "the image changed";
    }

    static constexpr uint32_t kImagePages = 12;
    sim::NandDevice dev{GetParam()};
    simtest::Driver drv{dev};
    std::shared_ptr<const Bytes> image;
    Bytes imageCopy;
    std::map<uint32_t, Bytes> model;
};

TEST_P(PageShare, ImagePagesAreSharedUntilAProgramOrAMarkChangesThem) {
    const uint32_t ppb = G().pages_per_block;
    // In order, out of order (found by content, not by the next expected page), a repeat of an
    // earlier page, and a page that is no image page.
    const uint32_t from[] = {0, 1, 2, 9, 4, 4};
    for (uint32_t k = 0; k < 6; ++k) Program(ppb + k, ImagePage(from[k]));
    Program(ppb + 6, RandomPages(G(), 1, 99));
    EXPECT_EQ(dev.PagesShared(), 6u);
    ExpectAsModel();

    // A second program that clears bits gives the page its own bytes.
    Bytes clear(G().PageBytes(), 0xFF);
    clear[3] = 0x00;
    Program(ppb + 1, clear);
    EXPECT_EQ(dev.PagesShared(), 5u);
    ExpectAsModel();

    // A page programmed first with more bits set and then with an image page ends as the image
    // page, and shares it.
    Bytes more = ImagePage(5);
    for (size_t i = 0; i < more.size(); i += 5) more[i] = 0xFF;
    Program(8 * ppb, more);
    Program(8 * ppb, ImagePage(5));
    EXPECT_EQ(dev.PagesShared(), 6u);
    ExpectAsModel();

    // A factory mark written into a block of shared pages lands on the device only.
    sim::NandFaults f;
    f.bad_blocks = {1};
    f.mark_spare_all = true;
    dev.FaultsSet(f);
    for (uint32_t p : G().mark.pages) {
        if (p >= ppb) continue;
        Bytes& m = model[ppb + p];
        if (m.empty()) m.assign(G().PageBytes(), 0xFF);
        std::fill(m.begin() + G().MainBytes(), m.end(), 0x00);
    }
    EXPECT_TRUE(dev.MarkPresent(1));
    ExpectAsModel();

    // Erase drops the pointers; the pages read erased, the image stays.
    Erase(8);
    EXPECT_TRUE(dev.PageErased(8 * ppb));
    ExpectAsModel();
}

TEST_P(PageShare, ANewImageLeavesThePagesOfTheOldOneAsTheyWere) {
    for (uint32_t k = 0; k < 4; ++k) Program(k, ImagePage(k));
    ASSERT_EQ(dev.PagesShared(), 4u);
    // The old image goes entirely once the device holds the new store (ASan sees any pointer
    // left into it).
    auto next = std::make_shared<const Bytes>(RandomPages(G(), 3, 8));
    dev.PageShareSet(std::make_shared<const sim::NandPageStore>(next, G().PageBytes()));
    image.reset();
    image = next;
    imageCopy = *next;
    EXPECT_EQ(dev.PagesShared(), 0u);
    Program(G().pages_per_block, ImagePage(2));
    EXPECT_EQ(dev.PagesShared(), 1u);
    ExpectAsModel();
    // Without a store every page holds its own bytes.
    dev.PageShareSet(nullptr);
    EXPECT_EQ(dev.PagesShared(), 0u);
    Program(G().pages_per_block + 1, ImagePage(0));
    EXPECT_EQ(dev.PagesShared(), 0u);
    ExpectAsModel();
}

// The 16-bit shape cut to 16 blocks, so that every page can be read back in each step.
sim::NandGeometry X16Small() {
    sim::NandGeometry g = sim::NandGeometryX16();
    g.blocks = 16;
    g.name = "x16small";
    return g;
}

INSTANTIATE_TEST_SUITE_P(Shapes, PageShare, ::testing::Values(sim::NandGeometryTiny(), X16Small()),
                         [](const auto& info) { return info.param.name; });

// The programmer lets its devices share the host's image: a whole job that programs the image
// as it stands leaves each socket holding pointers, with every byte where the image says.
TEST(PageShareJob, AProgrammedImageCostsTheDevicesNoCopies) {
    const sim::NandGeometry g = sim::NandGeometryCompiled();
    sim::Programmer prog(g);
    const uint32_t blocks = 3;
    Bytes image(size_t(blocks) * g.pages_per_block * g.PageBytes(), 0xFF);
    sim::SeededRng rng(3);
    for (uint32_t p = 0; p < blocks * g.pages_per_block; ++p)
        for (uint32_t k = 0; k < g.MainBytes(); ++k) image[size_t(p) * g.PageBytes() + k] = uint8_t(rng());
    prog.host().ParamSet("Bad block handling type", 0);
    prog.host().ImageSet(image);
    sim::JobPlan plan;
    plan.ops = {sim::JobOp::kProgram, sim::JobOp::kVerify};
    const sim::JobResult r = prog.JobRun(plan);
    ASSERT_TRUE(r.completed);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(r.socket_passed[s]);
        EXPECT_EQ(prog.Device(s).PagesShared(), size_t(blocks) * g.pages_per_block);
        for (uint32_t row = 0; row < blocks * g.pages_per_block; ++row)
            ASSERT_EQ(prog.Device(s).PageGet(row),
                      Bytes(image.begin() + long(row) * g.PageBytes(), image.begin() + long(row + 1) * g.PageBytes()))
                << "row " << row;
    }
}

} // namespace
