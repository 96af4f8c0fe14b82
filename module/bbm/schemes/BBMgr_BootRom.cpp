// "Boot Rom" (ID 0xE1): relocation into a reserve of R blocks ("RBA area: Number of blocks")
// that may lie anywhere on the device, counted down from its end T or, with "Reserved block
// direction" other than 1, up from its start S ("RBA area: Start block"; T = S + R when that lies
// inside the device). The last page of block 0 is the socket's "NR" table (bb_reloc.h) followed
// by the image's bytes of that page, on 2048 + 64-byte pages:
//   spare 32-61   the 30-byte GF(2^15) BCH parity p (ecc/bch.h) of page bytes 0-2079 (main area
//                 and spare 0-31), stored reversed: 8-bit bus p[29] .. p[0]; 16-bit bus the
//                 same with the bytes of each pair exchanged (p[28] p[29] p[26] p[27] ...)
//   spare 0-31, 62-63  the image's
// Every other page is the image's. Refused at set-up: spare area not 64 bytes, a page shorter
// than the 2080 bytes the parity covers, no room for the table, a start past the device. A
// socket whose upward count would leave the device fails alone.
#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_reloc.h"
#include "ecc/bch.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_BootRom";
constexpr uint32_t kSpareBytes = 64;
constexpr uint32_t kParityCovers = 2080;
constexpr uint32_t kParityAt = 32;   // spare byte
constexpr uint32_t kParityBytes = 30;
} // namespace

class BBMgr_BootRom : public BadBlockMgr {
public:
    BBMgr_BootRom(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                  uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t wholeMax, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset),
          m_reserve_end(devBlocks) {}
    ~BBMgr_BootRom() override {
        RelocRelease(m_flashapi_p, m_reloc);
        platform::DebugPuts("BBMgr_BootRom: dtor\n");
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_BootRom>(p); }

    void Initialize() override {
        platform::DebugPrintf("BBMgr_BootRom::Initialize () m_dev_word_size = #%dByte\n", int(m_dev_word_size));
        BadBlockMgr::Initialize();
        if (m_spare_size * m_dev_word_size != kSpareBytes)
            ErrorRaise(kErrConfig, __LINE__, kFile, "Only Large page devices supportted by this BBM now");
        if (m_page_sz_bytes < kParityCovers)
            ErrorRaisef(kErrConfig, __LINE__, kFile, "Boot Rom parity covers %u page bytes, the page has %u",
                        kParityCovers, m_page_sz_bytes);
        if (m_flashapi_p->SFValueGet(m_spec_func_RBA_size, &m_reserved_blocks) == 0)
            ErrorRaise(kErrConfig, __LINE__, kFile, "Missed Special Feature 'RBA area: Number of blocks'");
        if (m_reserved_blocks > m_dev_blocks)
            ErrorRaise(kErrConfig, __LINE__, kFile, "the value of 'RBA area: Number of blocks' is over range!");
        if (uint64_t(RelocNrBytes(m_reserved_blocks)) >= m_mainarea_sz_bytes)
            ErrorRaise(kErrConfig, __LINE__, kFile, "No Enough space for the BB table\n");
        platform::DebugPrintf("Number of Reserved blocks=#%d\n", int(m_reserved_blocks));
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("Reserved block direction", &v) != 0) m_reserve_downward = v == 1 ? 1 : 0;
        if (m_flashapi_p->SFValueGet(m_spec_func_RBA_start, &v) != 0) {
            if (v >= m_dev_blocks)
                ErrorRaisef(kErrConfig, __LINE__, kFile, "the value of 'RBA area: Start block' is over range: %u, "
                            "the device has %u blocks", v, m_dev_blocks);
            m_reserve_start = v;
            if (uint64_t(v) + m_reserved_blocks < m_dev_blocks) m_reserve_end = v + m_reserved_blocks;
        } else {
            m_reserve_start = m_reserve_end - m_reserved_blocks;
        }
        RelocReserveSetUp(*this, m_reloc, m_reserved_blocks, kFile);
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
    uint32_t NumBlocksProgGet() override { return RelocNumBlocks(*this, m_reserved_blocks); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
        PageDataGetBase(block, page, mode, ptrs, info);
        if (block != 0 || page != m_pages_per_blk - 1) return;
        mode = DATA_MODE_SET;
        RelocNrPagesHand(*this, m_reloc, m_reserved_blocks, ptrs, [&](uint8_t* p) { ParityWrite(p); });
    }
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, dst, info);
    }
    int BadBlocksReadNotify() override {
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        return RelocNotifyNr(*this, m_reloc, Desc());
    }
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t) {
        RelocTranslate(*this, m_reloc, logical, phys, kFile);
    }

    uint32_t m_reserved_blocks = 0;
    uint32_t m_reserve_end;
    uint32_t m_reserve_start = 0;
    uint8_t m_reserve_downward = 1;
    RelocSockets m_reloc{};

private:
    RelocDesc Desc() const { return {m_reserved_blocks, m_reserve_end, m_reserve_start, m_reserve_downward != 0}; }

    void ParityWrite(uint8_t* page) const {
        uint8_t p[kParityBytes];
        ecc::CalBootRomEcc(page, p);
        uint8_t* out = page + m_mainarea_sz_bytes + kParityAt;
        const unsigned x = m_dev_word_size == 2 ? 1 : 0;   // a 16-bit bus stores each pair exchanged
        for (unsigned i = 0; i < kParityBytes; ++i) out[i ^ x] = p[kParityBytes - 1 - i];
    }
};

BB_SCHEME_MODULE(0xE1, "Boot Rom", "BBMgr_BootRom", BBMgr_BootRom, BBMgr_BootRom::Construct)
