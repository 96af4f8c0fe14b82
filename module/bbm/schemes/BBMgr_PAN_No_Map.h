// The PAN boot-area schemes ("PAN No Map style" 0x7F, "PAN No Map Config style" 0xA9): the image
// lies in the boot storage area, blocks 0 to N - 1, whose top R blocks are a reserve. Nothing is
// written but the image: each bad block j < N - R of the area is replaced by a good reserve
// block counted down from N - 1 (the lowest bad data block gets the highest good block), which
// a target finds by the same rule. Blocks at or above N take no part. N and R come from the page
// geometry (512 words x 32 pages: 1024/32; 2048 x 64: 512/32; 4096 x 64: 256/16); any other
// geometry is refused at construction.
//
// Failures: a socket with too many bad blocks (anywhere for 0x7F; below N, against "# of
// Allowable Bad Blocks in Boot Area", for 0xA9), or whose reserve runs out of good blocks, fails
// alone and is addressed one to one; the operation goes on for the others.
#pragma once
#include "bbm/BBSchemeRegister.h"

// What the two schemes differ in.
struct PanDesc {
    const char* file;
    const char* dtor_line;
    bool config;   // count bad blocks below N against the operator's allowance
};

class BBMgrPAN_No_Map_Base : public BadBlockMgr {
public:
    BBMgrPAN_No_Map_Base(const PanDesc& desc, uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                         uint32_t maxBad, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi,
                         uint8_t widthBits, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                         uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset);
    ~BBMgrPAN_No_Map_Base() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int BadBlocksReadNotify() override;

    static constexpr const char* m_spec_func_allowed = "# of Allowable Bad Blocks in Boot Area";

    uint32_t m_boot_blocks = 0;    // N
    uint32_t m_boot_reserve = 0;   // R
    uint32_t m_allowed_bad = 0;    // the 0xA9 allowance, default R
    uint32_t* m_map_p[kSockets] = {};

private:
    // 1 when the socket passes its count check (or the host lets it go on), 0 when the host asked
    // to stop; the map is built either way.
    bool CountCheck(unsigned s, bool& failed);
    bool MapBuild(unsigned s);

    const PanDesc& m_desc;
};

// One PAN scheme class: the base with the scheme's descriptor.
template <const PanDesc& Desc>
class BBMgrPAN_Scheme : public BBMgrPAN_No_Map_Base {
public:
    BBMgrPAN_Scheme(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t wholeMax, uint32_t markOffset)
        : BBMgrPAN_No_Map_Base(Desc, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords,
                               flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax,
                               markOffset) {}
};
