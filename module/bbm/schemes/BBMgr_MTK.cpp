// "MTK File Trans format" (ID 0x63). Parameters "MTK Partition N Start/Size/CodeFlag/MFlag",
// N = 1..16; the first partition with CodeFlag 0 is the FS partition (F = its Start, R = its
// Size / 256 regions, L = its MFlag FS blocks). Image blocks: 0..F-1 the code area, F..F+L-1 the
// FS blocks, F+L+k the pattern block of region k, F+L+R the FS index table (one little-endian
// 32-bit value per FS block, read from the image, never programmed).
//
// On each socket the code area takes the good blocks from block 0 on; region k is physical
// blocks F + 256k .. F + 256k + 255, its first good block carries its pattern block and the FS
// blocks whose index value selects region k (through the socket's cumulative capacities of 244
// minus the region's bad blocks) take its following good blocks in order. A socket fails when
// its FS regions hold more bad blocks than 244R - L, when its code partitions do not fit below
// F, when an index value lies past its capacity, or when a region has no room left for a block:
// no two logical blocks ever share a physical block, and no region's blocks leave it.
//
// Rebuilt per socket, with the spare layout version 1 (mtk_pages.h): the boot header (block 0
// page 0), the partition list (last page of partition 2's first block), the block maps of the
// code partitions with CodeFlag and MFlag 1 (pages of their first block) and the pattern pages
// (page 0 of each pattern block, region bad count + 12). Every other page is the image's.
#include "bbm/schemes/BBMgr_MTK.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "bbm/BBSchemeRegister.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_MTK";
constexpr uint32_t kErrImage = 0x228;
constexpr int kProgramSelection = 1;
} // namespace

BBMgr_MtkLayout::BBMgr_MtkLayout(const char* module, uint32_t devBlocks, uint32_t imageBlocks,
                                 uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                                 uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                                 uint32_t dieAvailStart, uint32_t dieImgStart,
                                 uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                                 uint32_t markOffset)
    : BBMgr_Qualcomm(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords,
                     flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                     wholeMax, markOffset),
      m_module(module) {}

BBMgr_MtkLayout::~BBMgr_MtkLayout() {
    for (unsigned s = 0; s < kSockets; ++s) {
        if (m_dwBlockMap[s] != nullptr) m_flashapi_p->MemFree(m_dwBlockMap[s]);
        delete[] m_pPageBuf[s];
        m_dwBlockMap[s] = nullptr;
        m_pPageBuf[s] = nullptr;
    }
    RegionBuffersFree();
}

// ---- Initialize ----

uint32_t BBMgr_MtkLayout::PartitionParamRead(unsigned n, const char* what, uint16_t line) {
    char name[48];
    std::snprintf(name, sizeof name, "MTK Partition %u %s", n + 1, what);
    uint32_t v = 0;
    SFValueGetPrivate(name, &v, line, m_module);
    return v;
}

void BBMgr_MtkLayout::PartitionStartCheck(unsigned n) {
    const uint32_t start = m_dwPartitionStartBlock[n];
    if (start > m_dev_blocks && start != kNone)
        ErrorRaise(kErrConfig, __LINE__, m_module, "Partition Address exceeds device size.");
}

// The first partition with CodeFlag 0 is the FS partition. Without one the image has no FS area
// to place, which is refused rather than guessed at.
void BBMgr_MtkLayout::FsPartitionFind() {
    m_Codepart_num = 0;
    m_bFSPartition = 0;
    m_region_num = 0;
    m_logical_blk_num = 0;
    unsigned n = 0;
    while (n < kParts && m_dwPartitionCodeFlag[n] != 0) ++n;
    if (n == kParts) {
        ErrorRaise(kErrConfig, __LINE__, m_module, "No MTK partition has CodeFlag 0 (the FS partition).");
        return;
    }
    m_FS_Start = m_dwPartitionStartBlock[n];
    if (m_FS_Start == kNone) {
        m_FS_Start = m_dev_blocks;
        return;
    }
    m_bFSPartition = 1;
    m_region_num = m_dwPartitionSize[n] >> 8;
    m_Codepart_num = n;
    m_logical_blk_num = FsLogicalBlocks(n);
    if (m_fs_debug)
        platform::DebugPrintf("m_region_num = %d, m_logical_blk_num = %d, m_Codepart_num = %d\n",
                              int(m_region_num), int(m_logical_blk_num), int(m_Codepart_num));
}

// Pages the layout defines, FS blocks that fit their regions (so that the budget 244R - L
// cannot wrap), and regions inside the device (so that no map index leaves the tables).
void BBMgr_MtkLayout::LayoutCheck() {
    const uint32_t mainBytes = m_page_size * m_dev_word_size;
    const uint32_t spareBytes = m_spare_size * m_dev_word_size;
    const bool large = m_page_size == 2048;
    if ((!large && mainBytes != 512) || spareBytes < mtk::MtkSpareBytesNeeded(large)) {
        ErrorRaisef(kErrConfig, __LINE__, m_module,
                    "MTK pages need 512 main bytes + 16 spare or 2048 main words + 64 spare bytes (device: %u + %u bytes).",
                    unsigned(mainBytes), unsigned(spareBytes));
        return;
    }
    if (m_bFSPartition == 0) return;
    if (uint64_t(m_logical_blk_num) > uint64_t(kRegionUsable) * m_region_num) {
        ErrorRaisef(kErrConfig, __LINE__, m_module,
                    "MTK FS partition: %u FS blocks exceed the %u usable blocks of its %u regions.",
                    unsigned(m_logical_blk_num), unsigned(kRegionUsable * m_region_num), unsigned(m_region_num));
        return;
    }
    if (uint64_t(m_FS_Start) + uint64_t(kRegionBlocks) * m_region_num > m_dev_blocks)
        ErrorRaise(kErrConfig, __LINE__, m_module, "MTK FS partition regions exceed device size.");
}

void BBMgr_MtkLayout::RegionBuffersFree() {
    for (auto& counts : m_BadBlksInRegion) {
        delete[] counts;
        counts = nullptr;
    }
    delete[] m_region_cap;
    delete[] m_region_top;
    m_region_cap = nullptr;
    m_region_top = nullptr;
    m_region_alloc = 0;
}

// The maps and page buffers are made once; the region buffers follow the region count, which a
// second Initialize may change.
void BBMgr_MtkLayout::BuffersMake() {
    const uint32_t pageBytes = (m_page_size + m_spare_size) * m_dev_word_size;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (m_dwBlockMap[s] == nullptr) {
            m_dwBlockMap[s] = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(m_dev_blocks * 4));
            if (m_dwBlockMap[s] == nullptr) {
                ErrorRaise(kErrConfig, __LINE__, m_module, "No enough memory for the MTK block maps");
                return;
            }
        }
        std::memset(m_dwBlockMap[s], 0xFF, size_t(m_dev_blocks) * 4);
        if (m_pPageBuf[s] == nullptr) m_pPageBuf[s] = new (std::nothrow) uint8_t[pageBytes];
        if (m_pPageBuf[s] == nullptr) {
            ErrorRaise(kErrConfig, __LINE__, m_module, "No enough memory for the MTK page buffers");
            return;
        }
        std::memset(m_pPageBuf[s], 0xFF, pageBytes);
    }
    const uint32_t regions = m_bFSPartition != 0 ? m_region_num : 0;
    if (regions != m_region_alloc) RegionBuffersFree();
    if (regions == 0 || m_region_cap != nullptr) return;
    m_region_cap = new (std::nothrow) int64_t[regions]();
    m_region_top = new (std::nothrow) uint32_t[regions]();
    bool ok = m_region_cap != nullptr && m_region_top != nullptr;
    for (auto& counts : m_BadBlksInRegion) ok = ok && (counts = new (std::nothrow) uint32_t[regions]()) != nullptr;
    if (!ok) {
        RegionBuffersFree();
        ErrorRaise(kErrConfig, __LINE__, m_module, "No enough memory for the MTK FS regions");
        return;
    }
    m_region_alloc = regions;
}

// The first block of every used code partition and every pattern block on; the gap after the
// last used code partition and everything from the index table on off.
void BBMgr_MtkLayout::BlocksSelect() {
    if (m_bFSPartition == 0) return;
    int last = -1;
    for (unsigned n = 0; n < m_Codepart_num; ++n) {
        if (!IsPartitionUsed(n)) continue;
        if (m_dwPartitionStartBlock[n] < m_dev_blocks)
            m_flashapi_p->BlockFlagSet(kProgramSelection, m_dwPartitionStartBlock[n], 1);
        last = int(n);
    }
    for (uint32_t k = 0; k < m_region_num; ++k) m_flashapi_p->BlockFlagSet(kProgramSelection, PatternFirst() + k, 1);
    if (last >= 0) {
        const uint64_t end = uint64_t(m_dwPartitionStartBlock[last]) + m_dwPartitionSize[last];
        if (m_fs_debug) platform::DebugPrintf("nBlk = %d, m_FS_Start = %d\n", int(end), int(m_FS_Start));
        for (uint64_t b = end; b < m_FS_Start; ++b) m_flashapi_p->BlockFlagSet(kProgramSelection, uint32_t(b), 0);
    }
    if (m_fs_debug) platform::DebugPrintf("nBlk = %d, m_dev_blocks = %d\n", int(IndexTableBlock()), int(m_dev_blocks));
    for (uint32_t b = IndexTableBlock(); b < m_dev_blocks; ++b) m_flashapi_p->BlockFlagSet(kProgramSelection, b, 0);
    m_flashapi_p->BlockFlagsNotify();
}

void BBMgr_MtkLayout::Initialize() {
    BadBlockMgr::Initialize();
    ParamsRead();
    for (unsigned n = 0; n < kParts; ++n) {
        m_parts[n].start = m_dwPartitionStartBlock[n];
        m_parts[n].size = m_dwPartitionSize[n];
        m_parts[n].codeFlag = m_dwPartitionCodeFlag[n];
    }
    FsPartitionFind();
    LayoutCheck();
    BuffersMake();
    BlocksSelect();
}

// ---- translation ----

uint32_t BBMgr_MtkLayout::MapEntry(unsigned s, uint32_t logical) const {
    if (s >= kSockets || logical >= m_dev_blocks || m_dwBlockMap[s] == nullptr) return kNone;
    return m_dwBlockMap[s][logical];
}

void BBMgr_MtkLayout::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical >= m_dev_blocks || m_dwBlockMap[0] == nullptr) {
        ErrorRaise(kErrRange, __LINE__, m_module, nullptr);
        return;
    }
    for (unsigned s = 0; s < kSockets; ++s) {
        phys[s] = m_dwBlockMap[s][logical];
        if (phys[s] != kNone) continue;
        platform::DebugPrintf("unused %d blk in %d has called\n", int(logical), int(s));
        phys[s] = m_dev_blocks - 1;
    }
}

// ---- power-up: budget and maps ----

uint8_t BBMgr_MtkLayout::SocketFail(unsigned s, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const uint8_t answer = mtk::MtkSocketFailV(m_flashapi_p, m_fail_mask, s, format, ap);
    va_end(ap);
    return answer;
}

uint8_t BBMgr_MtkLayout::BudgetCheck(unsigned s) {
    const uint32_t count = BadBlocksInRange(s, m_FS_Start, m_FS_Start + kRegionBlocks * m_region_num - 1);
    const uint32_t limit = kRegionUsable * m_region_num - m_logical_blk_num;   // LayoutCheck: no wrap
    if (count <= limit) return 1;
    return SocketFail(s, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n", int(count),
                      int(SocketNumChange(s + 1)), int(limit));
}

int BBMgr_MtkLayout::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    m_fail_mask = 0;
    if (m_bFSPartition != 0 && m_region_num != 0)
        for (unsigned s = 0; s < kSockets; ++s)
            if (BudgetCheck(s) == 0) result = 1;
    if (result == 0) result = MapBlocks();
    return result;
}

uint64_t BBMgr_MtkLayout::GoodAt(unsigned s, uint64_t from, uint32_t slot) const {
    uint64_t phys = from + slot, lo = from;
    for (;;) {
        if (phys >= m_dev_blocks) return phys;
        const uint32_t n = BadBlocksInRange(s, uint32_t(lo), uint32_t(phys));
        if (n == 0) return phys;
        lo = phys + 1;
        phys += n;
    }
}

void BBMgr_MtkLayout::RunMap(unsigned s, uint64_t first, uint64_t count, uint64_t from) {
    uint64_t p = from;
    for (uint64_t t = 0; t < count && first + t < m_FS_Start; ++t) {
        while (p < m_dev_blocks && BadBlockListed(s, uint32_t(p))) ++p;
        if (p >= m_dev_blocks) return;
        m_dwBlockMap[s][first + t] = uint32_t(p++);
    }
}

void BBMgr_MtkLayout::CodeSkipMap(unsigned s, uint32_t below) { RunMap(s, 0, below, 0); }

uint8_t BBMgr_MtkLayout::CodeAreaMap(unsigned s) {
    CodeSkipMap(s, m_FS_Start);
    return 1;
}

// The programmed code area (up to the end of the last used code partition, the whole area
// below F without one) lies below F, and every code partition block below F has a block. A
// code-area block pushed into the FS area (the deselected gap's among them) has no block.
uint8_t BBMgr_MtkLayout::CodeAreaCheck(unsigned s) {
    uint64_t end = m_FS_Start;
    bool any = false;
    bool placed = true;
    for (unsigned n = 0; n < m_Codepart_num; ++n) {
        if (!IsPartitionUsed(n)) continue;
        const uint64_t start = m_dwPartitionStartBlock[n], stop = start + m_dwPartitionSize[n];
        end = any && end > stop ? end : stop;
        any = true;
        for (uint64_t b = start; b < stop && b < m_FS_Start; ++b) placed = placed && m_dwBlockMap[s][b] != kNone;
    }
    for (uint64_t b = 0; b < m_FS_Start; ++b) {
        uint32_t& p = m_dwBlockMap[s][b];
        if (p == kNone || p < m_FS_Start) continue;
        p = kNone;   // the FS area's blocks are the FS area's
        placed = placed && b >= end;
    }
    if (placed) return 1;
    return SocketFail(s, "Code partitions do not fit below the FS start block %u on DUT%d", unsigned(m_FS_Start),
                      int(SocketNumChange(s + 1)));
}

// No physical block for two logical blocks of the code area: partitions that overlap, or a span
// placed on blocks the skip walk already gave out, would have one block's data overwrite the other.
uint8_t BBMgr_MtkLayout::CodeAreaUnique(unsigned s) {
    std::unique_ptr<uint8_t[]> seen(new (std::nothrow) uint8_t[(size_t(m_dev_blocks) + 7) / 8]());
    if (!seen) {
        ErrorRaise(kErrConfig, __LINE__, m_module, "No enough memory for the MTK code area check");
        return 1;
    }
    for (uint32_t b = 0; b < m_FS_Start && b < m_dev_blocks; ++b) {
        const uint32_t p = m_dwBlockMap[s][b];
        if (p == kNone || p >= m_dev_blocks) continue;
        uint8_t& bits = seen[p / 8];
        const uint8_t bit = uint8_t(1u << (p % 8));
        if ((bits & bit) != 0)
            return SocketFail(s, "MTK code area: logical block %u would share physical block %u on DUT%d", unsigned(b),
                              unsigned(p), int(SocketNumChange(s + 1)));
        bits = uint8_t(bits | bit);
    }
    return 1;
}

uint32_t BBMgr_MtkLayout::IndexValueGet(uint32_t u) {
    const uint64_t blockBytes = uint64_t(m_pages_per_blk) * (m_page_size + m_spare_size) * m_dev_word_size;
    const uint64_t at = uint64_t(IndexTableBlock()) * blockBytes + 4ull * u;
    uint8_t bytes[4] = {};
    uint8_t* into = bytes;
    if (at + 4 > 0xFFFFFFFFull || m_flashapi_p->ImageBufGet(uint32_t(at), &into, 4) != 4) {
        ErrorRaisef(kErrImage, __LINE__, m_module, "The FS index table entry of FS block %u lies past the image.",
                    unsigned(u));
        return 0;
    }
    return mtk::MtkGetLe32(bytes);
}

// FS block u into the region its index value selects, at the region's running count; region and
// count carry the walk from block to block.
uint8_t BBMgr_MtkLayout::FsBlockPlace(unsigned s, uint32_t u, uint32_t& region, uint32_t& count) {
    const uint32_t v = IndexValueGet(u);
    const int dut = int(SocketNumChange(s + 1));
    if (int64_t(v) >= m_region_cap[m_region_num - 1])
        return SocketFail(s, "FS index value %u of FS block %u exceeds the FS capacity %d on DUT%d", unsigned(v),
                          unsigned(u), int(m_region_cap[m_region_num - 1]), dut);
    uint32_t n = 0;
    for (uint32_t k = 0; k < m_region_num; ++k) n += m_region_cap[k] <= int64_t(v) ? 1 : 0;
    if (n > region) count = 0;
    ++count;
    region = n;
    if (count <= m_region_top[n])
        return SocketFail(s, "FS block %u would share a block of FS region %u on DUT%d", unsigned(u), unsigned(n), dut);
    const uint64_t first = uint64_t(m_FS_Start) + uint64_t(kRegionBlocks) * n;
    const uint64_t phys = GoodAt(s, first, count);
    if (phys >= first + kRegionBlocks)
        return SocketFail(s, "FS region %u has no room for FS block %u on DUT%d", unsigned(n), unsigned(u), dut);
    m_dwBlockMap[s][m_FS_Start + u] = uint32_t(phys);
    m_region_top[n] = count;
    return 1;
}

uint8_t BBMgr_MtkLayout::FsAreaMap(unsigned s) {
    int64_t cap = 0;
    uint8_t answer = 1;
    for (uint32_t k = 0; k < m_region_num; ++k) {
        const uint64_t first = uint64_t(m_FS_Start) + uint64_t(kRegionBlocks) * k;
        m_BadBlksInRegion[s][k] = BadBlocksInRange(s, uint32_t(first), uint32_t(first + kRegionBlocks - 1));
        cap += int64_t(kRegionUsable) - m_BadBlksInRegion[s][k];
        m_region_cap[k] = cap;
        m_region_top[k] = 0;
        if (m_fs_debug)
            platform::DebugPrintf("m_BadBlksInRegion[%d][%d] = %d\n", int(s), int(k), int(m_BadBlksInRegion[s][k]));
        const uint64_t pattern = GoodAt(s, first, 0);
        if (pattern >= first + kRegionBlocks) {
            if (answer == 1) answer = SocketFail(s, "FS region %u has no good block on DUT%d", unsigned(k), int(SocketNumChange(s + 1)));
            continue;
        }
        m_dwBlockMap[s][PatternFirst() + k] = uint32_t(pattern);
        if (m_fs_debug) platform::DebugPrintf("Make Pattern blk %d ==> %d\n", int(PatternFirst() + k), int(pattern));
    }
    if (answer != 1 || m_region_num == 0) return answer;
    uint32_t region = 0, count = 0;
    for (uint32_t u = 0; u < m_logical_blk_num && answer == 1; ++u) answer = FsBlockPlace(s, u, region, count);
    return answer;
}

int BBMgr_MtkLayout::MapBlocks() {
    int result = 0;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (m_dwBlockMap[s] == nullptr) continue;
        std::memset(m_dwBlockMap[s], 0xFF, size_t(m_dev_blocks) * 4);
        uint8_t answer = CodeAreaMap(s);
        if (m_bFSPartition != 0 && answer == 1) answer = CodeAreaCheck(s);
        if (answer == 1) answer = CodeAreaUnique(s);
        if (m_bFSPartition == 0) {
            if (answer == 0) result = 1;
            continue;
        }
        const uint8_t fs = FsAreaMap(s);
        if (answer == 0 || fs == 0) result = 1;
    }
    return result;
}

// ---- page data ----

mtk::MtkPageContext BBMgr_MtkLayout::PageContext(unsigned s) const {
    return {m_dwBlockMap[s], m_dev_blocks, m_parts, m_Codepart_num, m_page_size * m_dev_word_size,
            m_page_size, m_spare_size * m_dev_word_size};
}

bool BBMgr_MtkLayout::BlockMapPart(uint32_t block, uint32_t page, unsigned& part) const {
    const mtk::MtkPageContext c = PageContext(0);
    for (unsigned n = 0; n < m_Codepart_num && n < kParts; ++n) {
        const mtk::MtkPartition& p = m_parts[n];
        if (p.start != block || p.codeFlag != 1 || p.mapFlag != 1 || !mtk::MtkBlockMapHolds(c, n, page)) continue;
        part = n;
        return true;
    }
    return false;
}

BBMgr_MtkLayout::PageKind BBMgr_MtkLayout::PageKindGet(uint32_t block, uint32_t page, unsigned& part) const {
    if (block == 0 && page == 0) return kBootHeader;
    if (block < m_FS_Start) {
        if (block == m_dwPartitionStartBlock[1]) {
            if (!m_fota_pages && page == m_pages_per_blk - 1) return kPartList;
            if (m_fota_pages && page <= 2) return PageKind(kFotaHeader + page);
        }
        return BlockMapPart(block, page, part) ? kBlockMap : kImagePage;
    }
    if (m_bFSPartition != 0 && page == 0 && block >= PatternFirst() && block - PatternFirst() < m_region_num) {
        part = block - PatternFirst();
        return kPattern;
    }
    return kImagePage;
}

uint8_t* BBMgr_MtkLayout::PageBuild(unsigned s, PageKind kind, unsigned part, uint32_t page, const uint8_t* image) {
    const mtk::MtkPageContext c = PageContext(s);
    uint8_t* main = m_pPageBuf[s];
    std::memcpy(main, image, size_t(c.mainBytes) + c.spareBytes);
    uint32_t value = 0;
    switch (kind) {
    case kBootHeader: mtk::MtkBootHeaderBuild(c, main); break;
    case kPartList: mtk::MtkPartListBuild(c, m_list_style, main); break;
    case kBlockMap: mtk::MtkBlockMapBuild(c, part, page, main); break;
    case kFotaHeader: mtk::MtkFotaHeaderBuild(main); break;
    case kFotaRanges: mtk::MtkFotaRangesBuild(c, main); break;
    case kFotaList: mtk::MtkFotaListBuild(c, main); break;
    case kPattern:
        value = m_BadBlksInRegion[s][part] + kRegionReserve;
        mtk::MtkPatternBuild(value, main);
        if (m_fs_debug)
            platform::DebugPrintf("m_BadBlksInRegion[%d][%d] = %d (%d)\n", int(s), int(part),
                                  int(m_BadBlksInRegion[s][part]), int(value));
        break;
    case kImagePage: break;
    }
    mtk::MtkSpareBuild(m_spare_version, c.Large(), main, main + c.mainBytes, c.spareBytes, kind == kPattern, value);
    return main;
}

void BBMgr_MtkLayout::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                                  ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptrs, info);
    unsigned part = 0;
    const PageKind kind = PageKindGet(block, page, part);
    bool allMapped = true;
    for (unsigned s = 0; s < kSockets; ++s) allMapped = allMapped && MapEntry(s, block) != kNone;
    if (kind == kImagePage && allMapped) return;
    const uint8_t* image = ptrs[0];
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (MapEntry(s, block) == kNone || m_pPageBuf[s] == nullptr) ptrs[s] = nullptr;
        else if (kind == kImagePage) ptrs[s] = const_cast<uint8_t*>(image);
        else ptrs[s] = PageBuild(s, kind, part, page, image);
    }
}

void BBMgr_MtkLayout::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = 0; s < kSockets; ++s)
        if ((active & (1u << s)) != 0 && MapEntry(s, block) == kNone) {
            dst = nullptr;
            return;
        }
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
}

// ---------------------------------------------------------------------------------------------

BBMgr_MTK::BBMgr_MTK(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                     uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t wholeMax, uint32_t markOffset)
    : BBMgr_MtkLayout(kFile, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                      widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
    platform::DebugPuts("BBMgr_MTK: ctor\n");
}

BBMgr_MTK::~BBMgr_MTK() { platform::DebugPuts("BBMgr_MTK: dtor\n"); }

BadBlockMgr* BBMgr_MTK::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_MTK>(params); }

void BBMgr_MTK::ParamsRead() {
    for (unsigned n = 0; n < kParts; ++n) {
        m_dwPartitionStartBlock[n] = PartitionParamRead(n, "Start", __LINE__);
        m_dwPartitionSize[n] = PartitionParamRead(n, "Size", __LINE__);
        m_dwPartitionCodeFlag[n] = PartitionParamRead(n, "CodeFlag", __LINE__);
        m_dwPartitionMFlag[n] = PartitionParamRead(n, "MFlag", __LINE__);
        PartitionStartCheck(n);
        m_parts[n].mapFlag = m_dwPartitionMFlag[n];
    }
}

BB_SCHEME_MODULE(0x63, "MTK File Trans format", "BBMgr_MTK", BBMgr_MTK, BBMgr_MTK::Construct)
