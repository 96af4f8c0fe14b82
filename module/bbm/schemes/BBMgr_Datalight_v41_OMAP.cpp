// "FlashFX Pro 4.1 with OMAP" (ID 0xD4): the layout and allocation of 0x4C
// (BBMgr_Datalight_v3.h); in both map pages spare byte 3 (target order) is 0x00. The ECC of the
// blocks is the device's own: blocks below "OMAP ECC Block Cnt" (default 4, signed) are
// programmed with the on-chip ECC state 0, all others with 0x0F. "ECC store from" (default 2) is
// only reported.
#include "BBMgr_Datalight_v3.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41_OMAP(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                            uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                            uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                            uint32_t wholeMax, uint32_t markOffset)
        : BBMgrDatalight_v3(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                            widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        m_scheme_name = "BBMgr_Datalight_v41_OMAP";
        platform::DebugPuts("BBMgrDatalight_v41_OMAP construct\n");
    }
    ~BBMgrDatalight_v41_OMAP() override { platform::DebugPuts("BBMgrDatalight_v41_OMAP Destruct()\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgrDatalight_v41_OMAP>(p); }

    void Initialize() override {
        platform::DebugPuts("BBMgrDatalight_v41_OMAP Initialize()\n");
        BBMgrDatalight_v3::Initialize();
        m_ecc_blk_cnt = 4;
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("OMAP ECC Block Cnt", &v) != 0) m_ecc_blk_cnt = int32_t(v);
        m_ecc_pos = 2;
        const int64_t limit = int64_t(m_spare_sz_bytes) - int64_t(m_mainarea_sz_bytes / 512) * 3;
        if (m_flashapi_p->SFValueGet("ECC store from", &v) != 0) {
            if (int64_t(v) < limit)
                m_ecc_pos = uint16_t(v);
            else
                EvtLogf("WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n", int(v),
                        int(limit - 1));
        }
        EvtLogf("OMAP ECC result store from #%d byte of spare area, 0 based.\n", int(m_ecc_pos));
    }
    int QueryExpOnChipECCState(int block) override { return block < m_ecc_blk_cnt ? 0 : 0x0F; }

    uint16_t m_ecc_pos = 2;
    int32_t m_ecc_blk_cnt = 4;

protected:
    void MapSpareWrite(uint8_t* page) override {
        if (m_spare_sz_bytes <= 3) return;
        PageOrderSwap(page);
        page[m_mainarea_sz_bytes + 3] = 0x00;
        PageOrderSwap(page);
    }
};

BB_SCHEME_MODULE(0xD4, "FlashFX Pro 4.1 with OMAP", "BBMgr_Datalight_v41_OMAP", BBMgrDatalight_v41_OMAP,
                 BBMgrDatalight_v41_OMAP::Construct)
