// Pre-programmed blocks and the blank-check disturb window of the standard NAND algorithm, on
// four simulated devices behind a test-only scheme: the scheme's blocks programmed and verified
// at their own physical block per socket by the first Program after power-up, their image
// blocks taken out of the host's selection and given back at the next power-up, a failed
// program or verify retried by the next Program without skipping its own block, and a
// blank check that leaves out the sockets the scheme gives no data in a block.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "stdnand_prog_fixture.h"

namespace stdnand_test {
namespace {

constexpr uint32_t kDevBlocks = 32;

struct PreProgEntry {
    uint32_t image;           // image block (beyond the image: a block of 0xFF)
    uint32_t phys[4];         // each socket's physical block
};

// The algorithm's own placement plus pre-programmed blocks and, when asked, a disturbed blank
// check: page 0 of a listed block carries data for the sockets of its mask only.
class PreProgScheme : public WrapScheme {
public:
    PreProgScheme(BadBlockMgr* inner, FlashProgAPI* api, std::vector<PreProgEntry> entries, uint32_t imgBlocks,
                  uint32_t pagesPerBlock, uint32_t pageBytes)
        : WrapScheme(inner, api), m_entries(std::move(entries)), m_imgBlocks(imgBlocks), m_pages(pagesPerBlock),
          m_pageBytes(pageBytes) {}
    // Power-up reaches the algorithm's own scheme, which keeps the bad blocks and the mapping.
    void NewDevicesNotify() override { m_inner->NewDevicesNotify(); }
    int ReportBadBlock(uint16_t mask, uint32_t block) override { return m_inner->ReportBadBlock(mask, block); }
    int ReportBackBadBlock(uint8_t* info) override { return m_inner->ReportBackBadBlock(info); }
    void PostBadBlockInfo() override { m_inner->PostBadBlockInfo(); }
    int BadBlocksReadNotify() override { return m_inner->BadBlocksReadNotify(); }
    uint32_t GetNumBlocksPreProg() override { return uint32_t(m_entries.size()); }
    int GetPreProgBlock(uint32_t index, uint32_t* phys) override {
        for (unsigned s = 0; s < 4; ++s) phys[s] = m_entries[index].phys[s];
        return int(m_entries[index].image);
    }
    int BBMDisturbBlankCheck() override { return disturb.empty() ? 0 : 1; }
    void PageDataGet(uint32_t b, uint32_t p, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        if (b >= m_imgBlocks) {
            // A pre-programmed block beyond the image: its window is the block itself.
            mode = DATA_MODE_GANG;
            uint8_t* at = info.pWindow + ((uint64_t(b) * m_pages + p) * m_pageBytes - info.ulWindowOffset);
            for (unsigned s = 0; s < 4; ++s) ptrs[s] = at;
            return;
        }
        m_inner->PageDataGet(b, p, mode, ptrs, info);
        auto it = disturb.find(b);
        if (p != 0 || it == disturb.end()) return;
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < 4; ++s)
            if (!((it->second >> s) & 1)) ptrs[s] = nullptr;
    }
    std::map<uint32_t, uint8_t> disturb;   // block -> sockets with data in page 0

private:
    std::vector<PreProgEntry> m_entries;
    uint32_t m_imgBlocks;
    uint32_t m_pages;
    uint32_t m_pageBytes;
};

class PreProg : public ProgBench {
protected:
    void TearDown() override {
        // The test's scheme is not the pool's to destroy.
        if (alg != nullptr && scheme) scheme->Uninstall(alg);
        ProgBench::TearDown();
    }
    // Devices of kDevBlocks blocks, scheme `type` under the test scheme, powered up.
    std::optional<sim::HostError> Up(std::vector<PreProgEntry> entries, uint32_t type = 0,
                                     std::vector<sim::NandFaults> faults = {}, uint32_t imgBlocks = 24) {
        def.nand.ulDevBlocks = kDevBlocks;
        def.nand.ulImgBlocks = imgBlocks;
        def.nand.ulBlkBadMax = 4;
        // Image block 1 is the definition's second sector, right after the first.
        def.sectors[1] = {0x00021000u, 0x00041FFFu};
        faults.resize(4);
        m_faults = faults;
        DevicesInsert(faults);
        host.ParamSet("Bad block handling type", type);
        host.ParamSet("Check BB Marker In DataFile", 0);
        handlingTypeSet = true;
        if (auto e = Ready()) return e;
        scheme.emplace(alg->BBMgrGet(), &host, std::move(entries), imgBlocks,
                                                 alg->m_PagesPerBlk, alg->m_PageBytes);
        scheme->Install(alg);
        // Initialize sizes the flags by the scheme's count, as it would for this scheme.
        const uint32_t n = scheme->GetNumBlocksPreProg() + 5;
        alg->m_PreProgFlags_p = static_cast<uint8_t*>(host.MemAlloc(n));
        std::memset(alg->m_PreProgFlags_p, 0, n);
        return Run([this] { alg->PowerUp(); });
    }
    std::optional<sim::HostError> PowerCycle() {
        if (auto e = Run([this] { alg->PowerDown(); })) return e;
        return Run([this] { alg->PowerUp(); });
    }
    int ProgramImage() { return ProgramRun(image, 0, def.nand.ulImgBlocks); }
    bool BlockBlank(unsigned s, uint32_t block) const {
        for (uint32_t p = 0; p < geometry.pages_per_block; ++p)
            for (uint8_t b : devices[s]->PageGet(devices[s]->Row(block, p)))
                if (b != 0xFF) return false;
        return true;
    }
    uint32_t Programs(unsigned s, uint32_t block, uint32_t page) const {
        return devices[s]->ProgramCount(devices[s]->Row(block, page));
    }
    void ImageLoad(uint32_t seed) {
        image = ImageMake(def.nand.ulImgBlocks, seed);
        host.ImageSet(image);
    }

    std::optional<PreProgScheme> scheme;
    std::vector<uint8_t> image;
};

const std::vector<PreProgEntry> kEntries = {
    {0, {28, 29, 30, 31}},
    {1, {31, 30, 29, 28}},
    {40, {26, 26, 27, 27}},   // beyond the image
};

TEST_F(PreProg, FirstProgramWritesEachSocketsOwnBlocks) {
    ASSERT_EQ(ErrorText(Up(kEntries)), "none");
    ImageLoad(11);
    EXPECT_EQ(ProgramImage(), 0);
    EXPECT_EQ(FailuresText(), "");
    EXPECT_NE(host.DebugText().find("STDNAND::PreProgVeriBlocks()\n"), std::string::npos);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(BlockHolds(s, kEntries[0].phys[s], image, 0));
        EXPECT_TRUE(BlockHolds(s, kEntries[1].phys[s], image, 1));
        EXPECT_TRUE(BlockBlank(s, kEntries[2].phys[s])) << "the block beyond the image is all 0xFF";
        // The image blocks went to the pre-programmed blocks only: the normal run passed them over.
        EXPECT_TRUE(BlockBlank(s, 0));
        EXPECT_TRUE(BlockBlank(s, 1));
        EXPECT_TRUE(BlockHolds(s, 2, image, 2));
    }
    EXPECT_EQ(host.BlockFlagGet(1, 0), 0);
    EXPECT_EQ(host.BlockFlagGet(1, 1), 0);
    EXPECT_NE(alg->m_PreProgFlags_p[0], 0);
    EXPECT_NE(alg->m_PreProgFlags_p[1], 0);
    EXPECT_EQ(alg->m_PreProgFlags_p[2], 0) << "a block beyond the image took nothing from the selection";
    // Image offsets from the definition's sectors, one whole block each.
    const auto& reads = host.ImageReads();
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads[0].offset, 0u);
    EXPECT_EQ(reads[1].offset, BlockBytes());
    EXPECT_EQ(reads[1].copied, BlockBytes());

    // The preparations ran once: a second Program leaves the blocks alone.
    EXPECT_EQ(ProgramImage(), 0);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(Programs(s, kEntries[0].phys[s], 0), 1u) << s;
}

TEST_F(PreProg, SelectionGivenBackAtTheNextPowerUp) {
    ASSERT_EQ(ErrorText(Up(kEntries)), "none");
    ImageLoad(12);
    host.BlockFlagPreset(1, 1, false);   // the host itself leaves image block 1 out
    EXPECT_EQ(ProgramImage(), 0);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(BlockHolds(s, kEntries[0].phys[s], image, 0)) << s;
        EXPECT_TRUE(BlockBlank(s, kEntries[1].phys[s])) << "deselected by the host: not pre-programmed";
    }
    EXPECT_EQ(alg->m_PreProgFlags_p[1], 0);
    ASSERT_EQ(ErrorText(PowerCycle()), "none");
    EXPECT_EQ(host.BlockFlagGet(1, 0), 1) << "taken out by the pre-program, given back";
    EXPECT_EQ(host.BlockFlagGet(1, 1), 0) << "the host's own choice stays";
    for (unsigned i = 0; i < kEntries.size(); ++i) EXPECT_EQ(alg->m_PreProgFlags_p[i], 0) << i;
    // The next first Program pre-programs again and takes the block out again.
    for (unsigned s = 0; s < 4; ++s) devices[s]->FaultsSet({});
    EXPECT_EQ(ProgramImage(), 0);
    EXPECT_EQ(host.BlockFlagGet(1, 0), 0);
    EXPECT_EQ(Programs(0, kEntries[0].phys[0], 0), 2u);
}

struct RetryCase {
    const char* name;
    bool verifyFault;         // a sticky bit flip instead of a failing page program
    int result;
    uint8_t mask;             // socket of the report
};

TEST_F(PreProg, FailedPreProgramIsRetriedOnItsOwnBlock) {
    const RetryCase cases[] = {
        {"program failure", false, 6, 0x4},
        {"verify failure", true, 11, 0x4},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sim::NandFaults> faults(4);
        const uint32_t block = kEntries[1].phys[2];   // index 1 on socket 2
        if (c.verifyFault)
            faults[2].read_flips[{block, 3}] = {{17, 2, true}};
        else
            faults[2].prog_fail_pages = {{block, 3}};
        ASSERT_EQ(ErrorText(Up(kEntries, 0, faults)), "none");
        ImageLoad(13);
        host.StopAtFailure(1);
        EXPECT_EQ(ProgramImage(), c.result);
        ASSERT_EQ(host.Failures().size(), 1u);
        EXPECT_EQ(host.Failures()[0].op, c.verifyFault ? AlgorithmTypes::VERIFY : AlgorithmTypes::PROGRAM);
        EXPECT_EQ(host.Failures()[0].mask, c.mask);
        EXPECT_EQ(host.Failures()[0].address >> 12, 1u) << "the image block of the pre-programmed block";
        EXPECT_TRUE(BlockBlank(0, 2)) << "the image run did not start";
        EXPECT_EQ(host.BlockFlagGet(1, 1), 0) << "the failing block is already out of the selection";

        // The fault gone, the next Program finishes the preparations on the failing block itself.
        devices[2]->FaultsSet({});
        host.FailuresClear();
        host.StopAtFailure(0);
        EXPECT_EQ(ProgramImage(), 0);
        EXPECT_EQ(FailuresText(), "");
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            EXPECT_TRUE(BlockHolds(s, kEntries[1].phys[s], image, 1));
            EXPECT_EQ(Programs(s, kEntries[0].phys[s], 0), 1u) << "a finished block is not written twice";
            EXPECT_TRUE(BlockHolds(s, 2, image, 2));
        }
        ASSERT_EQ(ErrorText(PowerCycle()), "none");
        EXPECT_EQ(host.BlockFlagGet(1, 0), 1);
        EXPECT_EQ(host.BlockFlagGet(1, 1), 1);
        scheme->Uninstall(alg);
        Reset();
        scheme.reset();
    }
}

TEST_F(PreProg, SchemeBlockBeyondTheDeviceIsRefused) {
    ASSERT_EQ(ErrorText(Up({{0, {28, 29, kDevBlocks + 3, 31}}})), "none");
    ImageLoad(14);
    EXPECT_EQ(ProgramImage(), -1);
    ASSERT_TRUE(lastError);
    EXPECT_EQ(lastError->file, "stdnand");
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(host.SktState(int(4 - s)), 1) << s;
}

// ---- the blank-check disturb window ----

struct DisturbCase {
    uint32_t optionFlags;     // 0x4: standard mode
    uint32_t address;         // of the one miss reported
};
const sim::FpgaBuild& BuildFor(const DisturbCase& c) {
    return (c.optionFlags & 0x4) ? sim::kFpgaStandard : sim::kFpgaAccelRev6;
}

TEST_F(PreProg, DisturbedBlankCheckLeavesOutSocketsWithoutData) {
    const DisturbCase cases[] = {{0x4, (4u << 12) + 7}, {0, 4u << 12}};
    for (const DisturbCase& c : cases) {
        SCOPED_TRACE(c.optionFlags);
        def.parms.ulOptionFlags = c.optionFlags;
        engine.BuildSet(BuildFor(c));   // the state machine runs the check without 0x4
        ASSERT_EQ(ErrorText(Up({}, 0, {}, 6)), "none");
        scheme->disturb = {{3, 0x0}, {4, 0x5}};
        std::vector<uint8_t> page(geometry.PageBytes(), 0xFF);
        page[7] = 0x00;
        for (unsigned s = 0; s < 4; ++s)
            for (uint32_t b : {3u, 4u}) devices[s]->PagePreload(devices[s]->Row(b, 0), page.data());
        int r = -1;
        EXPECT_EQ(ErrorText(Run([&] { r = alg->BlankCheck(); })), "none");
        EXPECT_EQ(r, 0) << "the host went on";
        EXPECT_EQ(FailuresText(), "1 0x5 0x" + [&] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%X", unsigned(c.address));
            return std::string(hex);
        }() + "; ") << "block 3 on no socket, block 4 on sockets 0 and 2 only";
        for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(host.SktState(int(4 - s)), 1) << s;
        scheme->Uninstall(alg);
        Reset();
        scheme.reset();
    }
}

} // namespace
} // namespace stdnand_test
