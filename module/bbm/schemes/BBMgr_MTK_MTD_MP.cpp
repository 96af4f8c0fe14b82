// "MTK_MTD_MP" (ID 0xD5). Up to 32 partitions, each given in bytes by "Partition %d Physical
// Start" and "Partition %d Data Size" (block = main-area bytes per page times pages per block,
// spare excluded). The image holds the partitions' data packed one after the other, with no
// padding: partition i's data are image blocks [data start, data start + data blocks), data start
// being the sum of the data blocks of the partitions before it.
//
// Image block b of partition i goes to skip(b - data start + physical start) counted from block
// 0 on each socket, so bad blocks of lower partitions move a partition's data up as well. Image
// blocks outside every partition's data are not programmed. Nothing else is written. Partitions
// whose physical ranges [start, start + data blocks) share a block are refused at initialisation.
#include <cstdio>

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_MTK_MTD_MP";
constexpr int kProgramSelection = 1;
constexpr unsigned kMtdParts = 32;
constexpr uint32_t kNotUsed = 0xFFFFFFFFu;
} // namespace

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
public:
    BBMgr_MTK_MTD_MP(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                     uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                     FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                     uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t wholeMax, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords,
                      flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                      wholeMax, markOffset) {
        platform::DebugPuts("BBMgr_MTK_MTD_MP: ctor\n");
    }
    ~BBMgr_MTK_MTD_MP() override { platform::DebugPuts("BBMgr_MTK_MTD_MP: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_MTK_MTD_MP>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    bool IsPartitionUsed(uint32_t i) const { return i < kMtdParts && m_part_phy_start[i] != kNotUsed; }

    uint32_t m_part_phy_start[kMtdParts] = {};
    uint32_t m_part_data_start[kMtdParts] = {};
    uint32_t m_part_data_blocks[kMtdParts] = {};

private:
    void PartitionParamsRead(uint32_t blockBytes);
    // Two partitions whose physical ranges share a block would program two image blocks into it.
    void OverlapCheck() const;
    // The first used partition whose data hold image block b; kMtdParts for none.
    unsigned PartitionOf(uint32_t b) const;
};

void BBMgr_MTK_MTD_MP::Initialize() {
    BadBlockMgr::Initialize();
    platform::DebugPuts("BBMgr_MTK_MTD_MP::Initialize()\n");
    const uint32_t blockBytes = m_mainarea_sz_bytes * m_pages_per_blk;
    if (blockBytes == 0) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "ERROR: block size is 0");
        return;
    }
    PartitionParamsRead(blockBytes);
    OverlapCheck();
    for (unsigned i = 0; i < kMtdParts; ++i)
        if (IsPartitionUsed(i))
            EvtLogf("Partition #%d: PhyStartBlock#%d, DataStartBlock#%d, DataBlocks#%d\n", int(i),
                    int(m_part_phy_start[i]), int(m_part_data_start[i]), int(m_part_data_blocks[i]));
    const uint32_t n = NumBlocksProgGet();
    for (uint32_t b = 0; b < n; ++b)
        if (m_flashapi_p->BlockFlagGet(kProgramSelection, b) != 0 && PartitionOf(b) == kMtdParts)
            m_flashapi_p->BlockFlagSet(kProgramSelection, b, 0);
    m_flashapi_p->BlockFlagsNotify();
    m_flashapi_p->EvtLogPost("Please note data blocks should be continuously allocated, NO padding data!!!!\n");
    m_flashapi_p->EvtLogPost("Please note FW >= 5.35.00 required!!!!\n");
}

// A data size that is not a whole number of blocks would lose the data of its partial last
// block, and with the data packed without padding it puts every later partition's data off the
// block grid as well: it is refused rather than rounded down.
void BBMgr_MTK_MTD_MP::PartitionParamsRead(uint32_t blockBytes) {
    char name[48];
    for (unsigned i = 0; i < kMtdParts; ++i) {
        uint32_t value = 0;
        m_part_phy_start[i] = kNotUsed;
        m_part_data_blocks[i] = 0;
        std::snprintf(name, sizeof name, "Partition %d Physical Start", int(i));
        if (m_flashapi_p->SFValueGet(name, &value) != 0) m_part_phy_start[i] = value / blockBytes;
        std::snprintf(name, sizeof name, "Partition %d Data Size", int(i));
        if (m_flashapi_p->SFValueGet(name, &value) != 0) {
            if (value % blockBytes != 0) {
                ErrorRaisef(kErrConfig, __LINE__, kFile,
                            "ERROR: Partition %d Data Size is not a multiple of the block size", int(i));
                return;
            }
            m_part_data_blocks[i] = value / blockBytes;
        }
        m_part_data_start[i] = i == 0 ? 0 : m_part_data_start[i - 1] + m_part_data_blocks[i - 1];
    }
}

void BBMgr_MTK_MTD_MP::OverlapCheck() const {
    for (unsigned i = 0; i < kMtdParts; ++i)
        for (unsigned j = i + 1; j < kMtdParts; ++j) {
            if (!IsPartitionUsed(i) || !IsPartitionUsed(j)) continue;
            if (m_part_data_blocks[i] == 0 || m_part_data_blocks[j] == 0) continue;
            const uint64_t iEnd = uint64_t(m_part_phy_start[i]) + m_part_data_blocks[i];
            const uint64_t jEnd = uint64_t(m_part_phy_start[j]) + m_part_data_blocks[j];
            if (m_part_phy_start[i] < jEnd && m_part_phy_start[j] < iEnd)
                ErrorRaisef(kErrConfig, __LINE__, kFile, "ERROR: Partition %d overlaps Partition %d", int(j), int(i));
        }
}

unsigned BBMgr_MTK_MTD_MP::PartitionOf(uint32_t b) const {
    for (unsigned i = 0; i < kMtdParts; ++i)
        if (IsPartitionUsed(i) && b >= m_part_data_start[i] && b - m_part_data_start[i] < m_part_data_blocks[i])
            return i;
    return kMtdParts;
}

void BBMgr_MTK_MTD_MP::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (unsigned s = 0; s < kSockets; ++s) phys[s] = logical;
    const unsigned i = PartitionOf(logical);
    if (i == kMtdParts) {
        platform::DebugPrintf("blk = #%d, doesn't belongs to any partition!\n", int(logical));
        ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    // A physical start near the top of the 32-bit range must not wrap round to a low block.
    const uint64_t target = uint64_t(logical - m_part_data_start[i]) + m_part_phy_start[i];
    if (target > 0xFFFFFFFFu) {
        ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    BlockNumTranslate_Skip(uint32_t(target), phys, 0);
    for (unsigned s = 0; s < kSockets; ++s)
        if (phys[s] >= m_dev_blocks) {
            platform::DebugPrintf("blk = #%d, dut = #%d, translated_block_nums#%d OVER RANGE as >= #%d blcks\n",
                                  int(logical), int(s), int(phys[s]), int(m_dev_blocks));
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
}

BB_SCHEME_MODULE(0xD5, "MTK_MTD_MP", "BBMgr_MTK_MTD_MP", BBMgr_MTK_MTD_MP, BBMgr_MTK_MTD_MP::Construct)
