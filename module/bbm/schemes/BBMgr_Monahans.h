// The Monahans relocation-table schemes, for 2048 + 64-byte pages (64 spare bytes per page).
//
// Layout per socket: the top of the device is a reserve of R blocks ending below T ("MON: Next
// Block of Reserved Area", default the device's end); every bad block is relocated into it
// counting down from T - 1 (bb_reloc.h). The last page of block 0 is the socket's "NR" table
// (bb_reloc.h) followed by the image's bytes of that page; with "Spare area" set, spare bytes
// 40 + 6j .. 45 + 6j carry a 6-byte code of main sector j (512 bytes), which the scheme module
// chooses, spare bytes 0-39 stay the image's. With "MON: Force filling FF to reserved bad block
// tables" 1, pages P-24 .. P-2 of block 0 stay erased. Every other page is the image's, one to
// one except where relocated.
//
// Refused at set-up: spare area not 64 bytes, no room for the table (4 + 4R must stay below the
// main-area bytes), a reserve end past the device or below R, and codes that would not fit the
// spare area.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/bb_reloc.h"

class BBMgr_Monahans : public BadBlockMgr {
public:
    BBMgr_Monahans(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                   uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t wholeMax, uint32_t markOffset);
    ~BBMgr_Monahans() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
    uint32_t NumBlocksProgGet() override { return RelocNumBlocks(*this, m_reserved_blocks); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, dst, info);
    }
    int BadBlocksReadNotify() override;
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t startBlock);

    uint32_t m_reserved_blocks = 0;
    uint32_t m_reserve_end;
    uint8_t m_update_ecc = 0;
    uint8_t m_ecc_byte_swap = 0;
    uint8_t m_fill_ff = 0;
    RelocSockets m_reloc{};

protected:
    // The class name the debug lines carry, and the source-file name of raised errors.
    const char* Name() const { return m_scheme_name; }
    const char* m_scheme_name = "BBMgr_Monahans";
    // Parameters a variant reads between "Spare area" and the fill option.
    virtual void VariantParamsRead() {}
    // The six code bytes of one 512-byte sector, in the order they stand in the spare area.
    virtual void SectorCode(const uint8_t* sector, uint8_t* out) const;

private:
    RelocDesc Desc() const { return {m_reserved_blocks, m_reserve_end, 0, true}; }
    void SpareCodeWrite(uint8_t* page) const;
};
