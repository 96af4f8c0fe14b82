// "Datalight FlashFX Pro 4.1" (ID 0xD2): the layout and allocation of 0x4C (BBMgr_Datalight_v3.h)
// with codes in the spare area of both map pages. Spare positions count from the first spare
// byte in target order: for each 512-byte main sector k, the 3-byte Hamming code (DclEccGenerate:
// e >> 14, e >> 6, e << 2 | 3) at "ECC1 store from" + 3k (default 12) and again at
// "ECC2 store from" + 3k (default 8), written in that order so that where they overlap the second
// copy stands; a code that would pass the spare's end is left out. The block status 0x0F goes to
// "Block Status Position" (default ECC2 - 1) when that lies in the spare area; it is written in
// the programmer's byte order, before the page is brought into target order for the codes.
#include "BBMgr_Datalight_v3.h"

#include "bbm/BBSchemeRegister.h"
#include "ecc/hamming_c3.h"
#include "platform/debug.h"

namespace {
constexpr uint32_t kSector = 512;
} // namespace

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                       uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t wholeMax, uint32_t markOffset)
        : BBMgrDatalight_v3(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                            widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        m_scheme_name = "BBMgr_Datalight_v41";
        platform::DebugPuts("BBMgrDatalight_v41 construct\n");
    }
    ~BBMgrDatalight_v41() override { platform::DebugPuts("BBMgrDatalight_v41 Destruct()\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgrDatalight_v41>(p); }

    void Initialize() override {
        platform::DebugPuts("BBMgrDatalight_v41 Initialize()\n");
        BBMgrDatalight_v3::Initialize();
        m_ecc1_pos = 12;
        m_ecc2_pos = 8;
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("ECC1 store from", &v) != 0 && CodeFits(v)) m_ecc1_pos = uint16_t(v);
        if (m_flashapi_p->SFValueGet("ECC2 store from", &v) != 0 && CodeFits(v)) m_ecc2_pos = uint16_t(v);
        m_status_pos = uint16_t(m_ecc2_pos - 1);
        if (m_flashapi_p->SFValueGet("Block Status Position", &v) != 0) m_status_pos = uint16_t(v);
        EvtLogf("Two copies of ECC result stored from #%d and #%d of spare area, 0 based.\n", int(m_ecc1_pos),
                int(m_ecc2_pos));
        if (m_status_pos < m_spare_sz_bytes)
            EvtLogf("Block Status is stored at #%dth byte of spare area, 0 based. will be updated\n",
                    int(m_status_pos));
    }

    uint16_t m_ecc1_pos = 12;
    uint16_t m_ecc2_pos = 8;
    uint16_t m_status_pos = 7;

protected:
    void MapSpareWrite(uint8_t* page) override {
        uint8_t* spare = page + m_mainarea_sz_bytes;
        if (m_status_pos < m_spare_sz_bytes) spare[m_status_pos] = 0x0F;
        PageOrderSwap(page);
        for (uint32_t k = 0; k < m_mainarea_sz_bytes / kSector; ++k) {
            const uint32_t e = ecc::DclEccGenerate(page + k * kSector, kSector);
            const uint8_t code[3] = {uint8_t(e >> 14), uint8_t(e >> 6), uint8_t(e << 2 | 3)};
            for (const uint32_t at : {m_ecc1_pos + 3 * k, m_ecc2_pos + 3 * k})
                if (CodeFits(at))
                    for (unsigned i = 0; i < 3; ++i) spare[at + i] = code[i];
        }
        PageOrderSwap(page);
    }

private:
    bool CodeFits(uint64_t at) const { return at + 3 <= m_spare_sz_bytes; }
};

BB_SCHEME_MODULE(0xD2, "Datalight FlashFX Pro 4.1", "BBMgr_Datalight_v41", BBMgrDatalight_v41,
                 BBMgrDatalight_v41::Construct)
