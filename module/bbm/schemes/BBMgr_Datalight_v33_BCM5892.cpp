// "FlashFX Pro 3.3 with BCM5892" (ID 0xD0): the layout of 0xCE (BBMgr_Datalight_v33.h) with codes
// in the spare area of the header pages, target byte order, positions from the first spare byte:
//   512-byte pages:  marker 42 64 D9 12 at 0-3, status 0x0F at 4, marker span 8
//   2048-byte pages: status 0x0F at 1, marker 42 64 D9 12 at 2-5, marker span 32
//   "ECC store from" (default 8 / 32) + 3k: the complemented 24-bit Hamming code (NANDCalcSwEcc)
//     of main sector k, low byte first
//   the next two bytes: the code e of a 512-byte block made of the first span bytes of the spare
//     area followed by 0xFF: ~e bits 0-7, then ~e bits 12-15 | ~e bits 16-19 << 4
// The other spare bytes are the image's. Other page sizes are refused at set-up, and so is a
// spare area without room for the marker and its code; an "ECC store from" that would push the
// codes past the spare area is rejected with a warning and the default kept.
#include "BBMgr_Datalight_v33.h"

#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "ecc/hamming_vec.h"
#include "platform/debug.h"

namespace {
constexpr uint32_t kSector = 512;
constexpr uint8_t kMarker[4] = {0x42, 0x64, 0xD9, 0x12};
} // namespace

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
public:
    BBMgrDatalight_v33_BCM5892(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                               uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                               uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                               uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
        : BBMgrDatalight_v33(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                             widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        m_scheme_name = "BBMgr_Datalight_v33_BCM5892";
        platform::DebugPuts("BBMgrDatalight_v33_BCM5892 construct\n");
    }
    ~BBMgrDatalight_v33_BCM5892() override { platform::DebugPuts("BBMgrDatalight_v33_BCM5892 Destruct()\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgrDatalight_v33_BCM5892>(p); }

    void Initialize() override {
        platform::DebugPuts("BBMgrDatalight_v33_BCM5892 Initialize()\n");
        const uint32_t B = m_mainarea_sz_bytes;
        if (B != 512 && B != 2048) ErrorRaise(kErrConfig, __LINE__, m_scheme_name, "Page size note supported yet!\n");
        BBMgrDatalight_v33::Initialize();
        m_ecc_pos = B == 512 ? 8 : 32;
        const int64_t sectors = B / kSector, spare = m_spare_sz_bytes;
        // The sector codes and the marker's two code bytes must end inside the spare area.
        const int64_t last = spare - sectors * 3 - 2;
        if (m_ecc_pos > last || MarkerSpan() > spare)
            ErrorRaisef(kErrConfig, __LINE__, m_scheme_name,
                        "The spare area of %u bytes has no room for the marker and the ECC of %u sectors",
                        m_spare_sz_bytes, unsigned(sectors));
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("ECC store from", &v) != 0) {
            if (int64_t(v) <= last)
                m_ecc_pos = uint16_t(v);
            else
                EvtLogf("WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n", int(v), int(last));
        }
        EvtLogf("ECC result store from #%d byte of spare area, 0 based.\n", int(m_ecc_pos));
    }

    uint16_t m_ecc_pos = 32;

protected:
    void HeaderPageFinish(uint8_t* page) override {
        const uint32_t B = m_mainarea_sz_bytes;
        if (m_dev_word_size == 2) BBMgr_SwapEndian(page, m_page_sz_bytes2, nullptr, 16);
        uint8_t* spare = page + B;
        if (B == 512) {
            std::memcpy(spare, kMarker, 4);
            spare[4] = 0x0F;
        } else {
            spare[1] = 0x0F;
            std::memcpy(spare + 2, kMarker, 4);
        }
        const uint32_t sectors = B / kSector;
        for (uint32_t k = 0; k < sectors; ++k) {
            const uint32_t e = ~ecc::NANDCalcSwEcc(page + k * kSector, kSector);
            for (unsigned i = 0; i < 3; ++i) spare[m_ecc_pos + 3 * k + i] = uint8_t(e >> (8 * i));
        }
        uint8_t block[kSector];
        std::memset(block, 0xFF, sizeof block);
        std::memcpy(block, spare, MarkerSpan());
        const uint32_t e = ~ecc::NANDCalcSwEcc(block, kSector);
        spare[m_ecc_pos + 3 * sectors] = uint8_t(e);
        spare[m_ecc_pos + 3 * sectors + 1] = uint8_t((e >> 12 & 0x0F) | (e >> 16 & 0x0F) << 4);
        if (m_dev_word_size == 2) BBMgr_SwapEndian(page, m_page_sz_bytes2, nullptr, 16);
    }

private:
    uint32_t MarkerSpan() const { return m_mainarea_sz_bytes == 512 ? 8 : 32; }
};

BB_SCHEME_MODULE(0xD0, "FlashFX Pro 3.3 with BCM5892", "BBMgr_Datalight_v33_BCM5892", BBMgrDatalight_v33_BCM5892,
                 BBMgrDatalight_v33_BCM5892::Construct)
