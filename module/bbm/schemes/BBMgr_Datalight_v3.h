// The FlashFX Pro schemes with a map page (0x4C and its variants 0xD2, 0xD4, 0x8E, 0x8D).
//
// Layout per socket: the image one to one in the main area (blocks 0 .. D - M - 1), each bad
// main-area block replaced by a good block of the reserve D - M .. T, and the map page of
// bb_ffxmap.h in page 0 of the two map blocks (pages 1 and up of both erased-looking 0xFF,
// spare included). The host sees the map blocks as logical blocks P and P + 1 (P = image blocks
// - M), so image data at P and above is not programmed; Read covers blocks 0 .. P - 1.
//
// Refused at set-up: an image larger than the device, a reserve that cannot hold the two map
// blocks, no room below the reserve for the map's logical blocks, and a reserve larger than the
// map page's entries. A socket with more bad blocks than the reserve and the map can take fails
// alone.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/bb_ffxmap.h"

class BBMgrDatalight_v3 : public BadBlockMgr {
public:
    BBMgrDatalight_v3(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                      uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                      uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                      uint32_t wholeMax, uint32_t markOffset);
    ~BBMgrDatalight_v3() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_prog_blocks + 2; }
    uint32_t NumBlocksReadGet() override { return m_prog_blocks; }
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    int HasSpecialBBmark() override { return m_dev_word_size == 2 ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return m_special_bbmark_p; }
    // Builds the map pages of all four sockets; nonzero when the host asked to stop.
    virtual int BMPBufferGenerate();
    // The reference allocation of one socket (bb_ffxmap.h); returns U, the upper map block, or 0
    // when the socket cannot be allocated (the reason in m_alloc_fail).
    virtual uint32_t BlockMapGenerate(int socket, uint32_t* map, bool from_top);

    uint32_t m_rba_start = 0;
    uint32_t m_rba_blocks = 0;
    uint32_t m_uba_start = 0;
    uint32_t m_prog_blocks = 0;
    uint32_t m_page_bytes = 0;
    uint8_t* m_bmp_buf_p[kSockets][2] = {};
    uint8_t* m_blank_page_p = nullptr;
    uint16_t* m_special_bbmark_p = nullptr;
    uint32_t m_top_blk;
    uint32_t m_bmp_blk[kSockets] = {};
    uint8_t m_served = 0;         // bit s: socket s has its map and replacements
    uint8_t m_failed_early = 0;   // bit s: a variant's own check failed socket s before the map
    FfxAllocFail m_alloc_fail = FfxAllocFail::kNone;

protected:
    // The source-file name of raised errors, and the class name of the destructor's debug line.
    const char* m_scheme_name = "BBMgr_Datalight_v3";
    const char* m_class_name = "BBMgrDatalight_v3";
    // Sets m_blk_bad_max before the base Initialize: D x 24 / 1024 unless a variant keeps the core's.
    virtual void ReserveSizeSet() { m_blk_bad_max = m_dev_blocks * 24 / 1024; }
    // The set-up every variant shares after the base Initialize: buffers, reserve, the checks of
    // the reserve against the device, the image and the map page, and the map blocks' selection.
    void ReserveSetUp();
    virtual FfxMapHeader MapHeader() const;
    // One socket's allocation; false with m_alloc_fail set when it cannot be served.
    virtual bool MapAllocate(unsigned s, uint32_t* map, uint32_t entries);
    // Map array words: the page's entries, and the reserve's when that is larger.
    virtual uint32_t MapArrayEntries() const;
    // Writes the variant's codes into the spare area of a composed map page (programmer's order).
    virtual void MapSpareWrite(uint8_t* /*page*/) {}
    // The count checks before a socket is allocated; false when the socket failed them.
    bool SocketCountCheck(unsigned s, int& stop);
    // Exchanges the bytes of every 16-bit word of a page on a 16-bit bus (target <-> programmer).
    void PageOrderSwap(uint8_t* page) const;

private:
    void BuffersRelease();
};
