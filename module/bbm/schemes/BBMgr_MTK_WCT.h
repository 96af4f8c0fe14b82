// "MTK WCT/SE2/CS5 Style": the MTK layouts with header blocks that are never programmed, a
// partition table of "Max Partitions" zero-based partitions with attribute bits, three feature
// formats (ex-header, FOTA, plain) and two file-system formats: FMD4 (FS regions placed through
// the image's FS index table) and FMD5 (region headers and grouped candidate lists in the image,
// bad data blocks replaced inside their group, a remap block per region).
#pragma once
#include <cstdint>

#include "bbm/schemes/BBMgr_Qualcomm.h"
#include "bbm/schemes/mtk_pages.h"

class BBMgr_MTK_WCT : public BBMgr_Qualcomm {
public:
    static constexpr unsigned kParts = mtk::kMtkParts;
    static constexpr uint32_t kNone = mtk::kMtkUnused;
    static constexpr uint32_t kExHeaderBytes = 128;
    static constexpr uint32_t kRecordBytes = 10;    // one FMD5 replacement record
    static constexpr uint32_t kRegionHeaderBytes = 48;
    static constexpr uint32_t kFmd5 = 0x500;

    BBMgr_MTK_WCT(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                  uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t wholeMax, uint32_t markOffset);
    ~BBMgr_MTK_WCT() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;

    // Both 1 when the host answered a socket's failure report with stop.
    int FMD4MapBlocks();
    int FMD5MapBlocks();
    // Socket s's entry of a logical block, kNone for none or past the device.
    uint32_t MapEntry(unsigned s, uint32_t logical) const;

    uint32_t m_dwPartitionStartBlock[kParts] = {};
    uint32_t m_dwPartitionSize[kParts] = {};
    uint32_t m_dwPartitionAttribute[kParts] = {};
    uint32_t m_dwPartitionMaxblocks[kParts] = {};
    uint32_t m_ecc_version = 1;
    uint32_t m_fmd_version = 0;
    uint32_t m_Feature = 3;
    uint32_t m_num_code_partitions = 0;
    uint32_t m_num_fs_partitions = 0;
    uint32_t m_map_table_offset = 0;
    uint32_t* m_dwBlockMap[kSockets] = {};
    uint32_t* m_dwFileIdxMap[kSockets] = {};
    uint8_t* m_pPageBuf[kSockets] = {};
    uint8_t* m_pattern_data = nullptr;
    uint8_t* m_pExHeader[kSockets] = {};
    uint32_t m_FS_Start_L = 0;
    uint32_t m_FS_Start_P = 0;
    uint32_t m_FS_NumBlocks_P = 0;
    uint16_t m_region_num = 0;
    uint32_t m_logical_blk_num = 0;
    uint32_t m_HeaderBlks = 0;
    uint32_t* m_BadBlksInRegion[kSockets] = {};
    uint8_t m_bFSPartition = 0;
    uint16_t m_ex_header0 = 0;
    uint16_t m_ex_header1 = 0;
    uint32_t m_ex_addr = 0;
    uint8_t* m_dwReMapIndex[kSockets] = {};
    uint8_t* m_logical_remap_blk = nullptr;   // per region: LE32 remap block, LE32 table bytes

private:
    enum PageKind { kImagePage, kBootHeader, kList, kFotaHeader, kFotaSpace, kBlockMap, kExHeader,
                    kPattern, kMappingTable };
    struct Region {   // one FMD5 region header, with where it lies
        uint64_t first;        // logical block of the header
        uint32_t remapOffset, groups, candidates, dataBlocks, rvdStart, tableBytes;
        uint64_t listAt;       // image byte offset of the candidate list
    };
    struct Disk { uint64_t start, blocks; };

    uint32_t Feature() const { return m_Feature & 3; }
    bool Fmd5() const { return m_fmd_version == kFmd5; }
    uint32_t MainBytes() const { return m_page_size * m_dev_word_size; }
    uint32_t PageBytes() const { return (m_page_size + m_spare_size) * m_dev_word_size; }
    uint64_t BlockBytes() const { return uint64_t(m_pages_per_blk) * PageBytes(); }
    bool Used(unsigned i) const { return i < kParts && m_dwPartitionStartBlock[i] != kNone; }
    uint32_t Start(unsigned i) const { return i < kParts ? m_dwPartitionStartBlock[i] : kNone; }
    uint32_t Size(unsigned i) const { return i < kParts ? m_dwPartitionSize[i] : 0; }
    uint32_t Attr(unsigned i) const { return i < kParts ? m_dwPartitionAttribute[i] : 0; }
    bool UImage() const;
    // The page builders' block entry: block-list index with FMD5, physical block with FMD4.
    uint32_t Map(unsigned s, uint64_t logical) const;
    uint32_t Phys(unsigned s, uint64_t logical) const;

    uint32_t ParamGet(const char* name, uint32_t absent);
    void ParamsRead();
    void PartitionsRead(uint32_t count);
    void LayoutCheck();
    void BuffersMake();
    void* HostBuffer(void*& at, uint64_t bytes, uint8_t fill);
    void BlockRangeSelect(uint64_t from, uint64_t to, int on);
    void BlocksSelect();

    // Image access: bytes at an image byte offset (16-bit words swapped on a 16-bit bus); false
    // where the image ends first.
    bool ImageRead(uint64_t at, uint8_t* into, uint32_t bytes);
    uint32_t ImageLe32(uint64_t at, const char* what, uint32_t index);
    uint64_t MainOnly(uint64_t offset) const;
    uint32_t GetPhyBlkForFS(uint32_t u);
    uint32_t GetBlkDataInFile(uint32_t index);
    void ImageError(uint16_t line, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    // FMD5 structures.
    unsigned Disks(Disk* disks) const;
    bool RegionRead(const Disk& d, uint64_t offset, Region& r);
    uint32_t Candidate(const Region& r, uint32_t k);
    void MakeFSData();

    uint8_t SocketFail(unsigned s, const char* format, ...) __attribute__((format(printf, 3, 4)));
    uint8_t BudgetCheck(unsigned s);
    uint64_t GoodAt(unsigned s, uint64_t from, uint64_t slot) const;
    void SkipMap(unsigned s, uint64_t first, uint64_t end, uint64_t slot0);
    void SpanMap(unsigned s, unsigned j);
    void Fmd4CodeMap(unsigned s);
    uint8_t Fmd4FsMap(unsigned s);
    uint8_t Fmd4FsBlockPlace(unsigned s, uint32_t u, const int64_t* cap, uint32_t* top, uint32_t& region,
                             uint32_t& count);
    uint8_t Fmd5CodeMap(unsigned s);
    uint8_t Fmd5RegionMap(unsigned s, const Region& r, uint32_t n, bool firstDisk, uint32_t& records);
    void GetExtBlkData(uint8_t* into);
    void MakeExHeaderPage();

    PageKind PageKindGet(uint32_t block, uint32_t page, unsigned& arg) const;
    bool BlockMapPart(uint32_t block, uint32_t page, unsigned& part) const;
    bool ExHeaderPage(uint32_t block, uint32_t page) const;
    void PageBuild(unsigned s, PageKind kind, unsigned arg, uint32_t block, uint32_t page, uint8_t* buf);
    void MakeBootHeader(unsigned s, uint8_t* main);
    void MakeListPage(unsigned s, uint8_t* main);
    void MakeSpacePage(unsigned s, uint8_t* main);
    void MakeBlockMapPage(unsigned s, unsigned part, uint32_t page, uint8_t* main);
    void MakeExHeaderCopy(unsigned s, uint32_t page, uint8_t* main);
    void MakeMappingTablePage(uint8_t* main, unsigned s, uint32_t page, unsigned region);
    void SpareBuild(uint8_t* main, bool pattern, uint32_t value);
    void SwapBuff(uint8_t* p, uint32_t bytes) const;

    uint32_t m_max_partitions = 0;
    uint32_t m_records[kSockets] = {};   // replacement records of each socket
    uint8_t m_fail_mask = 0;
    bool m_broken = false;               // an image structure was refused: stop walking it
    bool m_ready = false;                // the last Initialize went through to its end
};
