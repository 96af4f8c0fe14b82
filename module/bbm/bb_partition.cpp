// Partition placement shared by the partition schemes; layout and policy in bb_partition.h.
// The translation tables are host memory, one 32-bit entry per device block and socket, indexed
// by logical block; entry 0xFFFFFFFF is no block. They are rebuilt at every power-up.
#include "bbm/bb_partition.h"

#include <cstdio>
#include <iterator>

#include "hardware/LM_Phapi.h"

namespace {
constexpr const char* kShortTexts[] = {
    "Not enough blocks in partition %d on SKT %d \n",
    "Not enough blocks in partition %d on DUT%d \n",
    "Not enough blocks in partition %d on skt %d \n",
};

#define BB_QMP_NAMES(N) "QMP Partition " #N " Start", "QMP Partition " #N " End", "QMP Partition " #N " Length"
// Start, End and Length of partitions 1 to 16.
constexpr const char* kQmpNames[kBBQmpParts][3] = {
    {BB_QMP_NAMES(1)},  {BB_QMP_NAMES(2)},  {BB_QMP_NAMES(3)},  {BB_QMP_NAMES(4)},
    {BB_QMP_NAMES(5)},  {BB_QMP_NAMES(6)},  {BB_QMP_NAMES(7)},  {BB_QMP_NAMES(8)},
    {BB_QMP_NAMES(9)},  {BB_QMP_NAMES(10)}, {BB_QMP_NAMES(11)}, {BB_QMP_NAMES(12)},
    {BB_QMP_NAMES(13)}, {BB_QMP_NAMES(14)}, {BB_QMP_NAMES(15)}, {BB_QMP_NAMES(16)},
};
#undef BB_QMP_NAMES
} // namespace

uint8_t BBPartitionShortReport(BadBlockMgr& mgr, BB_SHORT_TEXT_E text, uint32_t partIndex, unsigned s) {
    const unsigned variant = unsigned(text) < std::size(kShortTexts) ? unsigned(text) : 0;
    char line[96];
    std::snprintf(line, sizeof line, kShortTexts[variant], int(partIndex),
                  int(BadBlockMgr::SocketNumChange(s + 1)));
    mgr.m_flashapi_p->EvtLogPost(line);
    return mgr.m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1);
}

uint32_t BBPartitionBadCount(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t lo,
                             uint32_t hi) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < listed; ++i)
        if (list[i].ulBlock >= lo && list[i].ulBlock <= hi) ++n;
    return n;
}

void BBPartitionFill(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t physStart,
                     uint32_t* out, uint32_t count) {
    uint32_t j = 0, p = physStart;
    for (uint32_t t = 0; t < count; ++t) {
        for (;;) {
            while (j < listed && list[j].ulBlock < p) ++j;
            if (j >= listed || list[j].ulBlock != p) break;
            ++p;   // bad: the entries of this block, however many, are passed over above
        }
        out[t] = p++;
    }
}

bool BBMapTablesAlloc(FlashProgAPI* api, uint32_t* maps[BadBlockMgr::kSockets], uint32_t blocks) {
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        if (maps[s] != nullptr) continue;
        maps[s] = static_cast<uint32_t*>(api->MemAlloc(blocks * uint32_t(sizeof(uint32_t))));
        if (maps[s] == nullptr) return false;
        for (uint32_t b = 0; b < blocks; ++b) maps[s][b] = kBBPartNone;
    }
    return true;
}

void BBMapTablesFree(FlashProgAPI* api, uint32_t* maps[BadBlockMgr::kSockets]) {
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        if (maps[s] != nullptr && api != nullptr) api->MemFree(maps[s]);
        maps[s] = nullptr;
    }
}

uint32_t BBMapEntry(uint32_t* const maps[BadBlockMgr::kSockets], uint32_t devBlocks, unsigned s,
                    uint32_t logical) {
    if (s >= BadBlockMgr::kSockets || logical >= devBlocks || maps[s] == nullptr) return kBBPartNone;
    return maps[s][logical];
}

bool BBMapTranslate(uint32_t* const maps[BadBlockMgr::kSockets], uint32_t devBlocks, uint32_t logical,
                    uint32_t* phys) {
    if (logical >= devBlocks || maps[0] == nullptr) return false;
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        const uint32_t p = BBMapEntry(maps, devBlocks, s, logical);
        phys[s] = p < devBlocks ? p : logical;
    }
    return true;
}

bool BBMapReadWithheld(uint32_t* const maps[BadBlockMgr::kSockets], uint32_t devBlocks, uint32_t logical) {
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s)
        if ((active & (1u << s)) != 0 && BBMapEntry(maps, devBlocks, s, logical) >= devBlocks) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------

BBMgr_QmpPartitions::BBMgr_QmpPartitions(const char* module, BB_SHORT_TEXT_E shortText,
                                         uint32_t devBlocks, uint32_t imageBlocks,
                                         uint32_t pagesPerBlock, uint32_t maxBad,
                                         uint32_t mainWords, uint32_t spareWords,
                                         FlashProgAPI* flashApi, uint8_t widthBits,
                                         uint32_t dieAvailStart, uint32_t dieImgStart,
                                         uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                         uint32_t wholeMax, uint32_t markOffset)
    : BBMgr_Qualcomm(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords,
                     flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                     wholeMax, markOffset),
      m_module(module), m_short_text(shortText) {}

BBMgr_QmpPartitions::~BBMgr_QmpPartitions() {
    BBMapTablesFree(m_flashapi_p, m_blk_map_p);
    if (m_SpecialBBMark_p != nullptr && m_flashapi_p != nullptr) m_flashapi_p->MemFree(m_SpecialBBMark_p);
    m_SpecialBBMark_p = nullptr;
}

void BBMgr_QmpPartitions::PartitionParamsRead() {
    for (unsigned i = 0; i < kBBQmpParts; ++i) {
        m_part_start_name[i] = kQmpNames[i][0];
        m_part_end_name[i] = kQmpNames[i][1];
        m_part_length_name[i] = kQmpNames[i][2];
    }
    for (unsigned i = 0; i < kBBQmpParts; ++i) {
        SFValueGetPrivate(m_part_start_name[i], &m_part_start[i], __LINE__, m_module);
        SFValueGetPrivate(m_part_end_name[i], &m_part_end[i], __LINE__, m_module);
        SFValueGetPrivate(m_part_length_name[i], &m_part_length[i], __LINE__, m_module);
        m_part_size[i] = m_part_end[i] - m_part_start[i] + 1;
        if (m_part_end[i] != kBBPartNone && m_part_end[i] >= m_dev_blocks) {
            ErrorRaise(kErrConfig, __LINE__, m_module, "Partition End Address exceeds device size.");
            return;
        }
    }
}

void BBMgr_QmpPartitions::MapTablesAlloc() {
    if (!BBMapTablesAlloc(m_flashapi_p, m_blk_map_p, m_dev_blocks))
        ErrorRaise(kErrConfig, __LINE__, m_module, "No enough memory for the block translation tables");
}

void BBMgr_QmpPartitions::MapBlocks() {
    for (unsigned s = 0; s < kSockets; ++s) {
        if (m_blk_map_p[s] == nullptr) continue;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m_blk_map_p[s][b] = kBBPartNone;
        for (auto& n : m_part_bad_count[s]) n = 0;
        for (unsigned i = 0; i < kBBQmpParts; ++i)
            if (IsPartitionUsed(i)) PartitionMap(s, i);
    }
}

void BBMgr_QmpPartitions::PartitionMap(unsigned s, unsigned i) {
    const uint32_t start = m_part_start[i], end = m_part_end[i];
    const uint32_t bad = BBPartitionBadCount(m_bb_list_p[s], m_bb_listed[s], start, end);
    m_part_bad_count[s][i] = bad;
    if (bad > m_part_size[i] - m_part_length[i]) BBPartitionShortReport(*this, m_short_text, i, s);
    if (end >= m_dev_blocks) {
        ExcErrorMsg(kErrInternal, __LINE__, m_module, "assert failed: endPart<m_dev_blocks");
        return;
    }
    if (int32_t(start) < 0) {
        ExcErrorMsg(kErrInternal, __LINE__, m_module, "assert failed: logBlock>=0");
        return;
    }
    if (start > end) return;
    BBPartitionFill(m_bb_list_p[s], m_bb_listed[s], start, m_blk_map_p[s] + start, end - start + 1);
}

int BBMgr_QmpPartitions::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r == 0) MapBlocks();
    return r;
}

uint32_t BBMgr_QmpPartitions::MapEntry(unsigned s, uint32_t logical) const {
    return BBMapEntry(m_blk_map_p, m_dev_blocks, s, logical);
}

bool BBMgr_QmpPartitions::BlockMapped(unsigned s, uint32_t logical) const {
    return MapEntry(s, logical) < m_dev_blocks;
}

void BBMgr_QmpPartitions::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!BBMapTranslate(m_blk_map_p, m_dev_blocks, logical, phys)) ErrorRaise(kErrRange, __LINE__, m_module, nullptr);
}

void BBMgr_QmpPartitions::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                      uint8_t** ptrs, ImagePageInfo& info) {
    BBMapPageData(m_blk_map_p, m_dev_blocks, block, mode, ptrs, [&](DATA_MODE_E& m, uint8_t** p) {
        BadBlockMgr::PageDataGet(block, page, m, p, info);
    });
}

void BBMgr_QmpPartitions::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst,
                                          ImagePageInfo& info) {
    if (BBMapReadWithheld(m_blk_map_p, m_dev_blocks, block)) {
        dst = nullptr;
        return;
    }
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
}
