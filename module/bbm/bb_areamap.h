// The Voicemate2 area map: a full-device image (logical block L is nominal block L) cut into
// fixed areas, each with its own placement rule, described by a small table (AreaMapDesc).
//
// On flash, per socket (D blocks, U = main bytes x pages per block, an address b x U names
// block b):
//   logical 0 and the skip areas: the Skip translation from the area's start; inside an area with
//     an upper bound, a result at or past the bound is the bound's block - 1
//   dynamic area from 65: groups of consecutive good blocks (single, pairs, triples or quads, in
//     the table's order), each the first run of unlisted blocks from where the last one ended; the
//     rest of the dynamic area is its last block
//   language regions of 398 blocks from R(0): offsets 0-1 pair A, 2-3 pair B (two runs of two
//     good blocks), 4-67 skipping from pair B + 2 (bound R + 68), 68-397 skipping from R + 68
//     (bound R + 398); a tail after them skips from its start
//   management page (page 0 of logical 0 and 65), big-endian 32-bit words: "Voicemate2", entries
//     0.. at byte 10 (addresses), 0xFF, a code at 124 over bytes 0-127; region entries at 128,
//     0xFF, a code at 252 over 128-255; the socket's bad blocks from byte 256; 0xFF to the end.
//     A code is 0x00 and the 24-bit ecc::tools_calculate_ecc of the 128 bytes.
//   address blocks (R + 0, 1, 68 of each region; each multi-block group's first block): every
//     word w other than 0xFFFFFFFF with w / U inside the device is an address; where its block
//     lies elsewhere on this socket the copy holds the moved address and the address-ECC block
//     (R + 2, 3, 69; the group's second block) the word's code at the same offset.
//
// Policy: a device too small for the map, an address space past 32 bits and image data in the
// dynamic area's shared blocks are refused at set-up. At power-up every image block the host
// programs must have a good block of its own on the socket: one that has none (pushed past an
// area's bound, past the device, onto a block another image block holds) is left out on that
// socket when it is blank and fails the socket when it holds data; so does a management page too
// small for the socket's bad blocks. Words whose block lies past the device are left as they are.
#pragma once
#include <cstdint>

#include "bbm/BBMgr_Skip.h"

struct AreaMapDesc {
    const char* module;             // source-file name in errors and debug lines
    const char* dtor_line;
    uint32_t groups;                // dynamic-area groups, in order
    uint32_t group_size[10];
    uint32_t rest_end;              // last block of the dynamic area; skip area 2 starts after it
    uint32_t area3_start;           // skip area 3
    uint32_t area4_start;           // skip area 4, up to the first language region
    uint32_t lang_from_end;         // R(0) = D - lang_from_end; 0: D - 398 x the region count
    uint32_t lang_fixed;            // region count; 0: read from "Voicemate2 - language cnt"
};

class BBAreaMapEngine : public BBMgr_Skip {
public:
    static constexpr uint32_t kGroupsMax = 10;
    static constexpr uint32_t kLangMax = 5;
    static constexpr uint32_t kRegion = 398;
    static constexpr uint32_t kCopiedMax = 6 * kLangMax + 2 * kGroupsMax;

    BBAreaMapEngine(const AreaMapDesc& desc, uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                    uint32_t maxBad, uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi,
                    uint8_t widthBits, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                    uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset);
    ~BBAreaMapEngine() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;

    // The operations the management page is written with, by the names the target's tools use.
    void Store_Address_Into_Managment_Block(unsigned s, uint32_t entry, uint32_t block);
    void Store_ECC_Into_Managment_Block(unsigned s, uint32_t which, uint32_t code);
    uint32_t Search_Valid_Block(unsigned s, uint32_t block) const;
    uint32_t Assign_Dynamic_Region(unsigned s, uint32_t block, uint32_t count) const;

    uint8_t* m_mgmt_page_p[kSockets] = {};
    uint32_t m_group_blk[kSockets][kGroupsMax] = {};
    uint32_t m_lang_blk[kSockets][kLangMax][2] = {};
    uint32_t m_lang_cnt = 0;
    uint32_t m_main_bytes, m_spare_bytes, m_page_bytes;

protected:
    // Physical block of logical on socket s, or kNoBlock past the device (never raises).
    uint32_t MapOne(unsigned s, uint32_t logical) const;
    static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

private:
    uint64_t BlockBytes() const { return uint64_t(m_page_bytes) * m_pages_per_blk; }
    uint32_t Unit() const { return m_main_bytes * m_pages_per_blk; }
    uint32_t R(uint32_t m) const { return m_lang0 + kRegion * m; }
    uint32_t SkipBounded(unsigned s, uint32_t logical, uint32_t start, uint32_t bound) const;
    uint32_t RegionMap(unsigned s, uint32_t logical) const;
    uint32_t GroupMap(unsigned s, uint32_t logical) const;
    void CopiedListMake();
    int CopiedIndex(uint32_t logical) const;
    uint8_t* Copy(uint32_t k, int s) const;   // s = -1: the image's own
    void ImageRead(uint32_t logical, uint8_t* into);
    void RestCheck();
    void FixedEntries(unsigned s);
    void SocketEntries(unsigned s);
    void Relocate();
    uint32_t ServedCheck(unsigned s);
    bool BlockBlank(unsigned s, uint32_t logical);

    const AreaMapDesc& m_desc;
    uint32_t m_lang0 = 0;           // R(0)
    uint32_t m_tail = 0;            // first block after the regions (D: no tail)
    uint32_t m_copied[kCopiedMax] = {};
    uint32_t m_copied_num = 0;
    uint8_t* m_copies_p = nullptr;  // per copied block: the image's, then one per socket
    uint8_t* m_skip_p[kSockets] = {};   // per logical block: 1 = no data on that socket
    uint8_t* m_scratch_p = nullptr;     // one image block
};
