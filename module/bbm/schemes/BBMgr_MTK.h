// The MTK image placement of the Qualcomm family: code partitions at the bottom of the device,
// skip-mapped from block 0, and one file-system (FS) partition cut into regions of 256 physical
// blocks (244 usable, 12 in reserve), in which every FS block is placed by the region its entry
// of the image's FS index table selects. Each region's first good block is its pattern block.
// The boot header, partition list, block maps and pattern pages are rebuilt for every socket
// from its own translation (mtk_pages.h).
#pragma once
#include <cstdint>

#include "bbm/schemes/BBMgr_Qualcomm.h"
#include "bbm/schemes/mtk_pages.h"

// Parameters, block selection, translation, FS budget and page data of the MTK schemes; the
// scheme classes say how they read their partitions and how they map the code area. Not a
// scheme of its own.
class BBMgr_MtkLayout : public BBMgr_Qualcomm {
public:
    static constexpr unsigned kParts = mtk::kMtkParts;
    static constexpr uint32_t kNone = mtk::kMtkUnused;
    static constexpr uint32_t kRegionBlocks = 256;
    static constexpr uint32_t kRegionUsable = 244;
    static constexpr uint32_t kRegionReserve = 12;

    BBMgr_MtkLayout(const char* module, uint32_t devBlocks, uint32_t imageBlocks,
                    uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                    uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                    uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset);
    ~BBMgr_MtkLayout() override;

    void Initialize() override;
    // Each socket's map entry; an unmapped block gives the device's last block (and no data).
    // A logical block at or past the device, or a translation before Initialize, raises 0x28.
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The rebuilt pages per socket; none for a socket on which the block is unmapped.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override;
    // Not read where an active socket has no block for it.
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    // The base checks, the FS budget of every socket, then the maps.
    int BadBlocksReadNotify() override;

    // All four maps from the sockets' lists; 1 when the host answered a socket's report with stop.
    int MapBlocks();
    bool IsPartitionUsed(unsigned n) const { return n < kParts && m_dwPartitionStartBlock[n] != kNone; }
    // Socket s's physical block of a logical block, kNone for none.
    uint32_t MapEntry(unsigned s, uint32_t logical) const;
    // The first logical block of the pattern blocks and of the FS index table.
    uint32_t PatternFirst() const { return m_FS_Start + m_logical_blk_num; }
    uint32_t IndexTableBlock() const { return PatternFirst() + m_region_num; }

    uint32_t m_dwPartitionStartBlock[kParts] = {};
    uint32_t m_dwPartitionSize[kParts] = {};
    uint32_t m_dwPartitionCodeFlag[kParts] = {};
    uint32_t* m_dwBlockMap[kSockets] = {};
    uint8_t* m_pPageBuf[kSockets] = {};
    uint32_t m_Codepart_num = 0;
    uint32_t m_FS_Start = 0;
    uint32_t m_region_num = 0;
    uint32_t m_logical_blk_num = 0;
    uint32_t* m_BadBlksInRegion[kSockets] = {};
    uint8_t m_bFSPartition = 0;

protected:
    enum PageKind { kImagePage, kBootHeader, kPartList, kBlockMap, kPattern, kFotaHeader, kFotaRanges, kFotaList };

    // Reads the scheme's parameters into the partition arrays and m_parts.
    virtual void ParamsRead() = 0;
    // The FS partition's logical block count from its parameters.
    virtual uint32_t FsLogicalBlocks(unsigned n) const = 0;
    // Maps socket s's logical blocks below the FS start; returns the host's answer to a report
    // (0: stop), 1 when none was made.
    virtual uint8_t CodeAreaMap(unsigned s);

    // One mandatory parameter "MTK Partition <n+1> <what>".
    uint32_t PartitionParamRead(unsigned n, const char* what, uint16_t line);
    // The Start check made after each partition's reads.
    void PartitionStartCheck(unsigned n);
    // Logical blocks [0, below) of socket s to the good blocks from block 0 on.
    void CodeSkipMap(unsigned s, uint32_t below);
    // Logical blocks [first, first + count) below the FS start to the good blocks from physical
    // block `from` on.
    void RunMap(unsigned s, uint64_t first, uint64_t count, uint64_t from);
    // Posts the line and fails socket s (READ, 1 << s, address 0, expected 1); the host's answer.
    uint8_t SocketFail(unsigned s, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Socket s's (slot + 1)-th good block at or after `from`, by the skip walk.
    uint64_t GoodAt(unsigned s, uint64_t from, uint32_t slot) const;

    const char* m_module;
    bool m_fs_debug = true;                              // debug lines of the FS values and maps
    mtk::MtkListStyle m_list_style = mtk::kMtkList16;
    mtk::MtkSpareVersion m_spare_version = mtk::kMtkSpareV1;
    bool m_fota_pages = false;                           // FOTA pages 0..2 instead of the list
    mtk::MtkPartition m_parts[kParts];

private:
    void FsPartitionFind();
    void LayoutCheck();
    void BuffersMake();
    void BlocksSelect();
    uint8_t BudgetCheck(unsigned s);
    uint8_t CodeAreaCheck(unsigned s);
    uint8_t CodeAreaUnique(unsigned s);
    uint8_t FsAreaMap(unsigned s);
    uint8_t FsBlockPlace(unsigned s, uint32_t u, uint32_t& region, uint32_t& count);
    uint32_t IndexValueGet(uint32_t u);
    PageKind PageKindGet(uint32_t block, uint32_t page, unsigned& part) const;
    bool BlockMapPart(uint32_t block, uint32_t page, unsigned& part) const;
    // Socket s's page of the kind, from the image page, in its page buffer.
    uint8_t* PageBuild(unsigned s, PageKind kind, unsigned part, uint32_t page, const uint8_t* image);
    mtk::MtkPageContext PageContext(unsigned s) const;
    void RegionBuffersFree();

    int64_t* m_region_cap = nullptr;     // cumulative capacities of one socket's regions
    uint32_t* m_region_top = nullptr;    // highest good-block slot taken in each region
    uint32_t m_region_alloc = 0;         // regions the region buffers hold
    uint8_t m_fail_mask = 0;             // sockets failed at this power-up
};

// "MTK File Trans format": MFlag gives the FS block count and marks the map partitions.
class BBMgr_MTK : public BBMgr_MtkLayout {
public:
    BBMgr_MTK(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
              uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
              uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
              uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset);
    ~BBMgr_MTK() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    uint32_t m_dwPartitionMFlag[kParts] = {};

protected:
    void ParamsRead() override;
    uint32_t FsLogicalBlocks(unsigned n) const override { return m_dwPartitionMFlag[n]; }
};
