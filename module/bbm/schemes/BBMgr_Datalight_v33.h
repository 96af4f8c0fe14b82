// The FlashFX Pro 3.3 schemes (0xCE and 0xD0): a reserved area of R = M + 2 blocks at the top of
// every device and a "dBBM5.00" header in the second highest good block.
//
// Layout per socket (T = D - 1; M = "BB: max allowed" below D, else D x 24 / 1024): the highest
// good block h above D - M is kept for the next header and not written; the next good block g
// (down to D - M) receives the header as the main area of its first pages, page j carrying header
// bytes jB .. jB + B - 1 (0xFF past the header), spare and later pages the image's. The host sees
// g as image block I - 2. Image blocks in the top M blocks are not programmed. Every bad block
// below the reserve is replaced, counting down from T past h, g and bad blocks, by a block of the
// reserved area that no image block is programmed into; a socket without one fails alone.
//
// Header (little-endian; on a 16-bit bus every 16-bit word's bytes exchanged):
//   0 "dBBM5.00"  8 serial number  12 12  16 pages per block (16 bits)  18 page shift  19 0
//   20 R (16 bits)  22 0  24 D - R  28 R  32 1  36 h (24 bits, then 0)  40 0
//   44 CRC-32 (reflected, zlib's) over the H = 4R + 48 header bytes with this field 0
//   48 + 4k entry k for block T - k: b for the replacement of b, e for a bad reserve block e,
//      e | 1 << 28 for g and h, FFFFFFFF otherwise.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgrDatalight_v33 : public BadBlockMgr {
public:
    BBMgrDatalight_v33(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                       uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t wholeMax, uint32_t markOffset);
    ~BBMgrDatalight_v33() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    // Builds the four headers; result 0.
    virtual int BMPBufferGenerate();

    uint32_t m_hdr_bytes = 0;
    uint8_t* m_hdr_buf_p[kSockets] = {};
    uint8_t* m_page_buf_p[kSockets] = {};
    uint32_t m_ReservedAreaBlocks = 0;
    uint32_t m_serial_number = 0;
    uint32_t m_HeaderPhyBlock[kSockets];
    uint32_t m_HeaderPhyBlockNext[kSockets];
    uint8_t m_served = 0;   // bit s: socket s has its header blocks, replacements and header

protected:
    const char* m_scheme_name = "BBMgr_Datalight_v33";
    // The header pages: 0 .. H / B.
    uint32_t HeaderPages() const { return m_hdr_bytes / m_mainarea_sz_bytes + 1; }
    // A variant's codes over a header page handed to socket s (programmer's byte order).
    virtual void HeaderPageFinish(uint8_t* /*page*/) {}

private:
    // The header blocks and replacements of socket s; false when the socket was failed.
    bool SocketAllocate(unsigned s, int& stop);
    // Whether block c may take a replaced block's data: inside the reserved area and programmed
    // with nothing else.
    bool ReplacementFree(uint32_t c) const;
    void HeaderBuild(unsigned s);
};
