// "FlashFX Pro 3.0 with MarvelECC" (ID 0x8E): the layout of 0x4C (BBMgr_Datalight_v3.h) with the
// top-down allocation of bb_ffxmap.h (replacements below the map blocks; a good block above a bad
// one at the map's lower position is given up), no event-log line for bad reserve blocks, and in
// both map pages, for each 512-byte main sector k, the 6-byte interleaved Hamming code of
// ecc/hamming_6byte.h at spare bytes 40 + 6k to 45 + 6k (codec type 1 on an 8-bit bus, bytes in
// order; type 2 on a 16-bit bus, each pair exchanged); the other spare bytes 0xFF. A spare area
// too small for the codes is refused at set-up.
#include "BBMgr_Datalight_v3.h"

#include "bbm/BBSchemeRegister.h"
#include "ecc/hamming_6byte.h"

namespace {
constexpr uint32_t kSector = 512;
constexpr uint32_t kCodeAt = 40;
constexpr uint32_t kCodeBytes = 6;
} // namespace

class BBMgrDatalight_v3MVECC : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v3MVECC(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                           uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                           uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                           uint32_t wholeMax, uint32_t markOffset)
        : BBMgrDatalight_v3(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                            widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        m_scheme_name = "BBMgr_Datalight_v3_MVECC";
        m_class_name = "BBMgrDatalight_v3MVECC";
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgrDatalight_v3MVECC>(p); }

    void Initialize() override {
        const uint32_t sectors = m_mainarea_sz_bytes / kSector;
        if (kCodeAt + kCodeBytes * sectors > m_spare_sz_bytes)
            ErrorRaisef(kErrConfig, __LINE__, m_scheme_name,
                        "The spare area has no room for the ECC of %u sectors: %u bytes from spare byte %u", sectors,
                        kCodeBytes * sectors, kCodeAt);
        BBMgrDatalight_v3::Initialize();
    }

protected:
    bool MapAllocate(unsigned s, uint32_t* map, uint32_t entries) override {
        const FfxAlloc a = FfxTopDownAllocate(*this, s, m_blk_bad_max, map, entries, 0, false);
        m_alloc_fail = a.fail;
        m_bmp_blk[s] = a.lo;
        return a.fail == FfxAllocFail::kNone;
    }
    void MapSpareWrite(uint8_t* page) override {
        const unsigned x = m_dev_word_size == 2 ? 1 : 0;
        uint8_t* spare = page + m_mainarea_sz_bytes + kCodeAt;
        for (uint32_t k = 0; k < m_mainarea_sz_bytes / kSector; ++k) {
            uint8_t code[kCodeBytes];
            ecc::ECC_Monahans_6BYTE(page + k * kSector, code, uint8_t(m_dev_word_size));
            for (unsigned i = 0; i < kCodeBytes; ++i) spare[kCodeBytes * k + i] = code[i ^ x];
        }
    }
};

BB_SCHEME_MODULE(0x8E, "FlashFX Pro 3.0 with MarvelECC", "BBMgr_Datalight_v3_MVECC", BBMgrDatalight_v3MVECC,
                 BBMgrDatalight_v3MVECC::Construct)
