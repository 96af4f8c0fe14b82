// "Monahans with AtmelECC" (ID 0xC9): the Monahans relocation-table scheme (BBMgr_Monahans.h)
// whose sector code is the pair of 3-byte column-parity codes of the sector's two 256-byte
// halves (ecc/hamming_c3.h). On a 16-bit bus the six bytes are stored with each pair exchanged
// unless "ECC Byte Swap Enable" is set; an 8-bit bus stores them in the codec's order.
#include "BBMgr_Monahans.h"

#include "bbm/BBSchemeRegister.h"
#include "ecc/hamming_c3.h"

class BBMgr_Monahans_AtmelECC : public BBMgr_Monahans {
public:
    BBMgr_Monahans_AtmelECC(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                            uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                            uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                            uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_Monahans(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                         widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        m_scheme_name = "BBMgr_Monahans_AtmelECC";
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Monahans_AtmelECC>(p); }

protected:
    void VariantParamsRead() override {
        m_ecc_byte_swap = 0;
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("ECC Byte Swap Enable", &v) != 0 && v != 0) m_ecc_byte_swap = 1;
    }
    void SectorCode(const uint8_t* sector, uint8_t* out) const override {
        uint8_t code[6];
        ecc::ECC_Monahans_2_3BByte(sector, code);
        const unsigned x = m_dev_word_size == 2 && m_ecc_byte_swap == 0 ? 1 : 0;
        for (unsigned i = 0; i < 6; ++i) out[i] = code[i ^ x];
    }
};

BB_SCHEME_MODULE(0xC9, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC", BBMgr_Monahans_AtmelECC,
                 BBMgr_Monahans_AtmelECC::Construct)
