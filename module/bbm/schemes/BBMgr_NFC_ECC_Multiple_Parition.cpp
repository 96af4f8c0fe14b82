// "NFC MPF" (ID 0x81): the "Generic Multiple Partition" placement and selection for a NAND
// flash controller target; bad blocks are filled with zeros on the first Program after each
// power-up.
//
// Mark table (64 entries, announced for every page size):
//   8-bit bus  entry 0 = 3, entries 1-52 = 0, entry 53 = 3 (spare byte 53), entry 54 = 15
//   16-bit bus 1, 0, 0, 0, 0, 1, 15 (spare words 0 and 5)
#include <new>

#include <iterator>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_marktable.h"
#include "bbm/schemes/BBMgr_GenericMPF.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_NFC_ECC_Multiple_Parition";
constexpr uint32_t kEntries = 64;
constexpr uint32_t kNfcMark8 = 53;   // the controller's mark byte on 8-bit devices
} // namespace

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
public:
    BBMgr_NFC_ECC_Multiple_Parition(uint32_t devBlocks, uint32_t imageBlocks,
                                    uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                                    uint32_t spareWords, FlashProgAPI* flashApi,
                                    uint8_t widthBits, uint32_t dieAvailStart,
                                    uint32_t dieImgStart, uint32_t dieAvailEnd,
                                    uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_GenericMPF(kFile, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                           spareWords, flashApi, widthBits, dieAvailStart, dieImgStart,
                           dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        BBMarkWidthCheck(*this, kFile, __LINE__);
        m_nfc_bbmark_p = new (std::nothrow) uint16_t[kEntries]();
        if (m_nfc_bbmark_p == nullptr) return;
        if (m_dev_word_size == 1) {
            m_nfc_bbmark_p[0] = BBMARK_CODE_LOW_AND;
            m_nfc_bbmark_p[kNfcMark8] = BBMARK_CODE_LOW_AND;
            m_nfc_bbmark_p[kNfcMark8 + 1] = BBMARK_CODE_END;
        } else {
            static constexpr uint16_t kCodes16[] = {1, 0, 0, 0, 0, 1, BBMARK_CODE_END};
            for (size_t i = 0; i < std::size(kCodes16); ++i) m_nfc_bbmark_p[i] = kCodes16[i];
        }
    }
    ~BBMgr_NFC_ECC_Multiple_Parition() override {
        delete[] m_nfc_bbmark_p;
        m_nfc_bbmark_p = nullptr;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return BBSchemeConstruct<BBMgr_NFC_ECC_Multiple_Parition>(p);
    }

    int HasSpecialBBmark() override { return m_nfc_bbmark_p != nullptr ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return m_nfc_bbmark_p; }
    int FillBadBlocksWithZeros() override { return 1; }

    uint16_t* m_nfc_bbmark_p = nullptr;
};

BB_SCHEME_MODULE(0x81, "NFC MPF", "BBMgr_NFC_ECC_Multiple_Parition", BBMgr_NFC_ECC_Multiple_Parition,
                 BBMgr_NFC_ECC_Multiple_Parition::Construct)
