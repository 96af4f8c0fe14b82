// The program, verify and read tests' bench: the StdNand bench with a scheme chosen by ID, the
// devices' factory bad blocks handed to the scheme as power-up does, an image of whole blocks
// from a seed, and the checks of a socket's block against an image block (main and spare bytes,
// 16-bit words big-endian as the program path writes them).
#pragma once
#include <cstring>
#include <optional>
#include <vector>

#include "bbm/BBMgr_None.h"
#include "sim/device_defs.h"
#include "sim/rng.h"
#include "stdnand_bench.h"

namespace stdnand_test {

class ProgBench : public StdNandBench {
protected:
    std::optional<sim::HostError> Prepare(const sim::FpgaBuild& build, uint32_t scheme,
                                          std::vector<sim::NandFaults> faults, bool x16) {
        if (x16) {
            const DEVICE_DEFINITION& d = sim::TestDefinitionX16();
            def.parms = *d.pDevParms;
            def.nand = *d.pNandParams;
        }
        engine.BuildSet(build);
        faults.resize(4);
        m_faults = faults;
        DevicesInsert(faults);
        host.ParamSet("Bad block handling type", scheme);
        host.ParamSet("Check BB Marker In DataFile", 0);
        handlingTypeSet = true;
        if (auto e = Ready()) return e;
        return Run([this] {
            BadBlockMgr* bbm = alg->BBMgrGet();
            bbm->NewDevicesNotify();
            for (unsigned s = 0; s < 4; ++s)
                for (uint32_t b : m_faults[s].bad_blocks) bbm->ReportBadBlock(uint16_t(1u << s), b);
            bbm->BadBlocksReadNotify();
            host.FailuresClear();
        });
    }
    void Reset() {
        Destroy();
        for (unsigned s = 0; s < 4; ++s) {
            engine.SocketAttach(s, nullptr);
            ports[s].reset();
            devices[s].reset();
        }
        host.FailuresClear();
        host.StopAtFailure(0);
        host.StopAtCheck(0);
        for (uint32_t b = 0; b < 8; ++b) host.BlockFlagPreset(1, b, true);
        def = BenchDef();
    }
    uint32_t BlockBytes() const { return geometry.pages_per_block * PageBytes(); }
    uint32_t PageBytes() const { return alg->m_PageBytes; }
    std::vector<uint8_t> ImageMake(uint32_t blocks, uint32_t seed) const {
        std::vector<uint8_t> image(size_t(blocks) * BlockBytes());
        sim::SeededRng rng(seed);
        for (auto& b : image) b = uint8_t(rng());
        return image;
    }
    ImagePageInfo Window(std::vector<uint8_t>& image, uint32_t first, uint32_t count) const {
        ImagePageInfo info{};
        info.pWindow = image.data();
        info.pWindowLast = image.data() + image.size() - 1;
        info.ulWindowOffset = first * BlockBytes();
        info.ulFirstBlock = first;
        info.ulNumBlocks = count;
        return info;
    }
    // The result of the operation, or -1 when it raised (lastError holds the error).
    enum class Op { kProgram, kVerify, kRead };
    int OpRun(Op op, std::vector<uint8_t>& image, uint32_t first, uint32_t count) {
        int r = -1;
        ImagePageInfo info = Window(image, first, count);
        lastError = Run([&] {
            r = op == Op::kProgram ? alg->Program(info) : op == Op::kVerify ? alg->Verify(info) : alg->Read(info);
        });
        return lastError ? -1 : r;
    }
    int ProgramRun(std::vector<uint8_t> image, uint32_t first, uint32_t count) {
        return OpRun(Op::kProgram, image, first, count);
    }
    int VerifyRun(std::vector<uint8_t> image, uint32_t first, uint32_t count) {
        return OpRun(Op::kVerify, image, first, count);
    }
    // Page bytes as the image has them, from the device's stored words.
    std::vector<uint8_t> DevicePage(unsigned s, uint32_t block, uint32_t page) const {
        std::vector<uint8_t> p = devices[s]->PageGet(devices[s]->Row(block, page));
        if (def.parms.ucDataWidth == 16)
            for (size_t k = 0; k + 1 < p.size(); k += 2) std::swap(p[k], p[k + 1]);
        return p;
    }
    bool BlockHolds(unsigned s, uint32_t phys, const std::vector<uint8_t>& image, uint32_t imgBlock) const {
        for (uint32_t p = 0; p < geometry.pages_per_block; ++p) {
            const std::vector<uint8_t> got = DevicePage(s, phys, p);
            const size_t at = size_t(imgBlock) * BlockBytes() + size_t(p) * PageBytes();
            if (got.size() != PageBytes() || std::memcmp(got.data(), image.data() + at, PageBytes()) != 0)
                return false;
        }
        return true;
    }

    // The failure reports, one "op mask address" text each.
    std::string FailuresText() const {
        std::string out;
        for (const sim::FailureReport& f : host.Failures()) {
            char line[48];
            std::snprintf(line, sizeof line, "%d 0x%X 0x%X; ", int(f.op), unsigned(f.mask), unsigned(f.address));
            out += line;
        }
        return out;
    }

    std::vector<sim::NandFaults> m_faults;
    std::optional<sim::HostError> lastError;
};

// A scheme in front of the algorithm's own: the same placement, with test-chosen changes.
class WrapScheme : public BBMgr_None {
public:
    WrapScheme(BadBlockMgr* inner, FlashProgAPI* api)
        : BBMgr_None(1024, 1024, 64, 0, 1024, 64, api, 8, 0, 0, 0, 0, 0, 0), m_inner(inner) {}
    void Install(StdNand* alg) { alg->m_bb_mgr_p = this; }
    void Uninstall(StdNand* alg) { alg->m_bb_mgr_p = m_inner; }
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { m_inner->BlockNumTranslate(logical, phys); }
    uint32_t NumBlocksProgGet() override { return m_inner->NumBlocksProgGet(); }
    uint32_t NumBlocksReadGet() override { return m_inner->NumBlocksReadGet(); }
    uint32_t NumWordsProgPerPageGet(uint32_t b, uint32_t p) override { return m_inner->NumWordsProgPerPageGet(b, p); }
    uint32_t NumWordsReadPerPageGet(uint32_t b, uint32_t p) override { return m_inner->NumWordsReadPerPageGet(b, p); }
    void PageDataGet(uint32_t b, uint32_t p, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        m_inner->PageDataGet(b, p, mode, ptrs, info);
    }
    void PageDataGetRead(uint32_t b, uint32_t p, uint8_t*& dst, ImagePageInfo& info) override {
        m_inner->PageDataGetRead(b, p, dst, info);
    }
    void NewImageDataNotify() override { m_inner->NewImageDataNotify(); }

protected:
    BadBlockMgr* m_inner;
};

// Per-socket data for every page; page `page` only for the sockets of `mask`.
class SetModeScheme : public WrapScheme {
public:
    SetModeScheme(BadBlockMgr* inner, FlashProgAPI* api, uint32_t page, uint8_t mask) : WrapScheme(inner, api), m_page(page), m_mask(mask) {}
    void PageDataGet(uint32_t b, uint32_t p, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        m_inner->PageDataGet(b, p, mode, ptrs, info);
        mode = DATA_MODE_SET;
        if (p == m_page)
            for (unsigned s = 0; s < 4; ++s)
                if (!((m_mask >> s) & 1)) ptrs[s] = nullptr;
    }

private:
    uint32_t m_page;
    uint8_t m_mask;
};

// Socket index 2's blocks lie at `phys`, past the device.
class OffDeviceScheme : public WrapScheme {
public:
    OffDeviceScheme(BadBlockMgr* inner, FlashProgAPI* api, uint32_t phys) : WrapScheme(inner, api), m_phys(phys) {}
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        m_inner->BlockNumTranslate(logical, phys);
        phys[2] = m_phys;
    }

private:
    uint32_t m_phys;
};

// Page data read back into no buffer for page `page`.
class ReadGapScheme : public WrapScheme {
public:
    ReadGapScheme(BadBlockMgr* inner, FlashProgAPI* api, uint32_t page) : WrapScheme(inner, api), m_page(page) {}
    void PageDataGetRead(uint32_t b, uint32_t p, uint8_t*& dst, ImagePageInfo& info) override {
        m_inner->PageDataGetRead(b, p, dst, info);
        if (p == m_page) dst = nullptr;
    }

private:
    uint32_t m_page;
};

} // namespace stdnand_test
