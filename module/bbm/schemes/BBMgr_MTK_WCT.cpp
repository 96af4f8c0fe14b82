// "MTK WCT/SE2/CS5 Style" (ID 0xB2). Parameters: "Max Partitions" zero-based partitions "MTK
// Partition %d Start/Size/Attribute/Max Blks" (Attribute bit 0 block map and "ENFB", 1 "RESB",
// 2 FS partition (format 1), 3 start also in list entry 0, 4 U-Image, 5 block map from page 1),
// "Feature set" bits 0-1 (1 ex-header, 2 FOTA, 3 plain, 0 none), "FMD Version" (0x500 FMD5,
// else FMD4), "ECC Version" (2: spare layout version 2), "Map Table Offset".
//
// Image blocks below partition 0's Start are header blocks and never programmed. The code area
// takes, from partition 0 on, the good blocks from block 0 (format 1: partition 3 on five good
// blocks later; formats 1 and 2: from the first partition with Max Blks, after the previous
// partition's reserved span). FMD4: regions of 256 physical blocks from "FielSystem Start
// Physical Block", FS block u at logical FS start + u in the region its index value (image LE32
// at map table offset + 4 + 4u; the LE32 at the offset is the FS block count) selects, a pattern
// block per region after the FS blocks. FMD5 (format 1 only): code partitions 1.. take the
// image's block list (LE32 at main-only map table offset + 4 + 4i) past the socket's bad blocks;
// each FS region opens with a 48-byte header and a list of candidates (block << 8 | group); a bad
// data block takes the next candidate of its group from RvdBlkStartAddr on, each replacement is
// recorded, and the region's remap block is the last good group-0 candidate.
//
// Rebuilt per socket: the boot header (block H page 0; format 1 its XOR word), the partition
// list, FOTA pages 0..2, the block maps (physical blocks with FMD4, block-list indices with
// FMD5), the two ex-header copies (format 1), the FMD4 pattern pages and the FMD5 mapping-table
// pages. All fields little-endian; on a 16-bit bus the bytes of every word are swapped around the
// build. Every image structure is checked before it indexes anything: a malformed one is refused
// with host error 0x228 naming it.
#include "bbm/schemes/BBMgr_MTK_WCT.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BBSchemeRegister.h"
#include "ecc/hamming_vec.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_MTK_WCT";
constexpr uint32_t kErrImage = kErrSetup;   // image structures
constexpr int kProgramSelection = 1;
constexpr uint32_t kRegionBlocks = 256;
constexpr uint32_t kRegionUsable = 244;
constexpr uint32_t kRegionReserve = 12;
constexpr uint32_t kSector = 512;
constexpr uint32_t kMaxGroups = 8;       // the 16 bytes that close a mapping table
constexpr uint32_t kFormat1Skip = 5;     // good blocks left free before partition 3 (format 1)
constexpr unsigned kMaxDisks = 16;

using mtk::MtkGetLe32;
using mtk::MtkPutLe16;
using mtk::MtkPutLe32;
} // namespace

BBMgr_MTK_WCT::BBMgr_MTK_WCT(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                             uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                             uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                             uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
    : BBMgr_Qualcomm(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                     dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
    platform::DebugPuts("BBMgr_MTK_WCT: ctor\n");
}

BBMgr_MTK_WCT::~BBMgr_MTK_WCT() {
    for (unsigned s = 0; s < kSockets; ++s) {
        if (m_dwBlockMap[s] != nullptr) m_flashapi_p->MemFree(m_dwBlockMap[s]);
        if (m_dwFileIdxMap[s] != nullptr) m_flashapi_p->MemFree(m_dwFileIdxMap[s]);
        if (m_dwReMapIndex[s] != nullptr) m_flashapi_p->MemFree(m_dwReMapIndex[s]);
        delete[] m_pPageBuf[s];
        delete[] m_pExHeader[s];
        delete[] m_BadBlksInRegion[s];
    }
    if (m_logical_remap_blk != nullptr) m_flashapi_p->MemFree(m_logical_remap_blk);
    delete[] m_pattern_data;
    platform::DebugPuts("BBMgr_MTK_WCT: dtor\n");
}

BadBlockMgr* BBMgr_MTK_WCT::Construct(BB_SCHEME_PARAMS* params) { return BBSchemeConstruct<BBMgr_MTK_WCT>(params); }

// ---- parameters ----

uint32_t BBMgr_MTK_WCT::ParamGet(const char* name, uint32_t absent) {
    uint32_t v = 0;
    return m_flashapi_p->SFValueGet(name, &v) != 0 ? v : absent;
}

void BBMgr_MTK_WCT::PartitionsRead(uint32_t count) {
    m_num_code_partitions = count;
    bool fsFound = false;
    for (unsigned i = 0; i < kParts; ++i) {
        char name[48];
        auto get = [&](const char* what, uint32_t absent) {
            std::snprintf(name, sizeof name, "MTK Partition %u %s", i, what);
            return i < count ? ParamGet(name, absent) : absent;
        };
        m_dwPartitionStartBlock[i] = get("Start", kNone);
        m_dwPartitionSize[i] = get("Size", 0);
        m_dwPartitionAttribute[i] = get("Attribute", 0);
        m_dwPartitionMaxblocks[i] = get("Max Blks", 0);
        const uint32_t start = m_dwPartitionStartBlock[i];
        if (start > m_dev_blocks && start != kNone) {
            m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "Partition Address exceeds device size.");
            return;
        }
        if (start != kNone && uint64_t(start) + m_dwPartitionSize[i] > m_dev_blocks) {
            m_broken = true, ErrorRaisef(kErrConfig, __LINE__, kFile, "MTK Partition %u ends past the device (%u blocks).", i,
                        unsigned(m_dev_blocks));
            return;
        }
        if (Feature() == 1 && !fsFound && i < count && (m_dwPartitionAttribute[i] & 4) != 0) {
            fsFound = true;
            m_num_code_partitions = i;
            m_bFSPartition = 1;
        }
    }
}

void BBMgr_MTK_WCT::ParamsRead() {
    m_fmd_version = ParamGet("FMD Version", 0);
    m_ecc_version = ParamGet("ECC Version", 1);
    m_Feature = ParamGet("Feature set", 3);
    m_map_table_offset = ParamGet("Map Table Offset", 0);
    m_bFSPartition = 0;
    m_region_num = 0;
    m_logical_blk_num = 0;
    m_FS_Start_L = m_dev_blocks;
    m_FS_Start_P = 0;
    m_FS_NumBlocks_P = 0;
    if (Feature() == 1) {
        const uint32_t ex = ParamGet("Ex-Header Block", 0);
        m_ex_header0 = uint16_t(ex);
        m_ex_header1 = uint16_t(ex >> 16);
        m_ex_addr = ParamGet("Ex-Header Addr", 0);
        m_FS_Start_P = ParamGet("FielSystem Start Physical Block", 0);
    } else {
        const uint32_t fs = ParamGet("FielSystem Start Block", kNone);
        if (fs != kNone) {
            if (fs > m_dev_blocks) {
                m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "Partition Address exceeds device size.");
                return;
            }
            m_bFSPartition = 1;
            m_FS_Start_L = fs;
            m_FS_Start_P = ParamGet("FielSystem Start Physical Block", fs);
            m_FS_NumBlocks_P = ParamGet("FileSystem Physical number of Blocks", 0);
            if (m_FS_NumBlocks_P >> 8 > 0xFFFF) {
                m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "MTK FS area: too many regions.");
                return;
            }
            m_region_num = uint16_t(m_FS_NumBlocks_P >> 8);
        }
    }
    m_max_partitions = ParamGet("Max Partitions", 0);
    if (m_max_partitions == 0) {
        m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "Image Error: Number of Partitions set to 0.");
        return;
    }
    if (m_max_partitions > kParts) {
        m_broken = true, ErrorRaisef(kErrConfig, __LINE__, kFile, "Max Partitions %u exceeds the %u partitions the scheme holds.",
                    unsigned(m_max_partitions), kParts);
        return;
    }
    PartitionsRead(m_max_partitions);
    if (m_broken) return;
    if (!Used(0)) {
        m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "MTK Partition 0 Start is not set.");
        return;
    }
    m_HeaderBlks = Start(0);
    m_num_fs_partitions = m_max_partitions - m_num_code_partitions;
    if (Feature() == 1 && m_bFSPartition != 0) {
        m_FS_Start_L = Start(m_num_code_partitions);
        if (m_FS_Start_L == kNone) {
            m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "MTK FS partition Start is not set.");
            return;
        }
    }
    platform::DebugPrintf("max_partitions = %d, m_num_code_partitions = %d, m_num_fs_partitions = %d\n",
                          int(m_max_partitions), int(m_num_code_partitions), int(m_num_fs_partitions));
}

// Pages the layout defines, combinations the scheme defines, and every range inside the device.
void BBMgr_MTK_WCT::LayoutCheck() {
    const uint32_t main = MainBytes(), spare = m_spare_size * m_dev_word_size;
    if (main < kSector || spare < (main == 2048 ? 64u : 16u)) {
        m_broken = true, ErrorRaisef(kErrConfig, __LINE__, kFile, "MTK pages need 512 main bytes + 16 spare or 2048 + 64 (device: %u + %u bytes).",
                    unsigned(main), unsigned(spare));
        return;
    }
    if (Fmd5() && Feature() != 1) {
        m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "FMD Version 0x500 needs Feature set format 1 (ex-header).");
        return;
    }
    if (Feature() == 1 && (uint64_t(m_ex_addr) + kExHeaderBytes > uint64_t(m_pages_per_blk) * main ||
                           m_ex_header0 >= m_dev_blocks || m_ex_header1 >= m_dev_blocks ||
                           (m_dev_word_size == 2 && (m_ex_addr & 1) != 0))) {
        m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "Ex-Header Block or Ex-Header Addr lies outside the device's blocks.");
        return;
    }
    if (Feature() == 1 && Used(4) && !Used(3)) {
        m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "MTK Partition 3 Start is not set.");
        return;
    }
    if (m_bFSPartition == 0 || Fmd5() || Feature() == 1) return;
    if (uint64_t(m_logical_blk_num) > uint64_t(kRegionUsable) * m_region_num) {
        ErrorRaisef(kErrImage, __LINE__, kFile, "MTK FS index table: %u FS blocks exceed the %u usable blocks of %u regions.",
                    unsigned(m_logical_blk_num), unsigned(kRegionUsable * m_region_num), unsigned(m_region_num));
        return;
    }
    if (uint64_t(m_FS_Start_L) + m_logical_blk_num + m_region_num > m_dev_blocks ||
        uint64_t(m_FS_Start_P) + uint64_t(kRegionBlocks) * m_region_num > m_dev_blocks)
        m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "MTK FS area exceeds device size.");
}

void* BBMgr_MTK_WCT::HostBuffer(void*& at, uint64_t bytes, uint8_t fill) {
    if (at == nullptr && bytes != 0 && bytes <= 0xFFFFFFFFull) at = m_flashapi_p->MemAlloc(uint32_t(bytes));
    if (at == nullptr) {
        m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the MTK WCT tables");
        return nullptr;
    }
    std::memset(at, fill, size_t(bytes));
    return at;
}

void BBMgr_MTK_WCT::BuffersMake() {
    const uint32_t page = PageBytes();
    for (unsigned s = 0; s < kSockets; ++s) {
        void* map = m_dwBlockMap[s];
        if (HostBuffer(map, uint64_t(m_dev_blocks) * 4, 0xFF) == nullptr) return;
        m_dwBlockMap[s] = static_cast<uint32_t*>(map);
        if (Fmd5()) {
            void* idx = m_dwFileIdxMap[s];
            if (HostBuffer(idx, uint64_t(m_dev_blocks) * 4, 0xFF) == nullptr) return;
            m_dwFileIdxMap[s] = static_cast<uint32_t*>(idx);
            void* rec = m_dwReMapIndex[s];
            if (m_blk_bad_max != 0 && HostBuffer(rec, uint64_t(m_blk_bad_max) * kRecordBytes, 0xFF) == nullptr) return;
            m_dwReMapIndex[s] = static_cast<uint8_t*>(rec);
        }
        if (m_pPageBuf[s] == nullptr) m_pPageBuf[s] = new (std::nothrow) uint8_t[page];
        if (Feature() == 1 && m_pExHeader[s] == nullptr) m_pExHeader[s] = new (std::nothrow) uint8_t[kExHeaderBytes]();
        delete[] m_BadBlksInRegion[s];
        m_BadBlksInRegion[s] = nullptr;
        if (!Fmd5() && m_region_num != 0) m_BadBlksInRegion[s] = new (std::nothrow) uint32_t[m_region_num]();
        if (m_pPageBuf[s] == nullptr || (Feature() == 1 && m_pExHeader[s] == nullptr) ||
            (!Fmd5() && m_region_num != 0 && m_BadBlksInRegion[s] == nullptr)) {
            m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the MTK WCT page buffers");
            return;
        }
        std::memset(m_pPageBuf[s], 0xFF, page);
    }
}

void BBMgr_MTK_WCT::BlockRangeSelect(uint64_t from, uint64_t to, int on) {
    for (uint64_t b = from; b < to && b < m_dev_blocks; ++b) m_flashapi_p->BlockFlagSet(kProgramSelection, uint32_t(b), on);
}

// Header blocks off; the first block of every code partition on and the blocks after it up to
// the next used partition (the last: up to the FS start) off; FMD4 pattern blocks on and what
// follows them off; FMD5 region header blocks off and remap blocks on (MakeFSData).
void BBMgr_MTK_WCT::BlocksSelect() {
    BlockRangeSelect(0, m_HeaderBlks, 0);
    m_flashapi_p->BlockFlagsNotify();
    if (m_bFSPartition != 0 && Fmd5()) {
        MakeFSData();
        if (m_broken) return;
    } else if (m_bFSPartition != 0 && Feature() != 1) {
        const uint64_t pattern = uint64_t(m_FS_Start_L) + m_logical_blk_num;
        BlockRangeSelect(pattern, pattern + m_region_num, 1);
        m_flashapi_p->BlockFlagsNotify();
        BlockRangeSelect(pattern + m_region_num, m_dev_blocks, 0);
        m_flashapi_p->BlockFlagsNotify();
    }
    for (unsigned u = 0; u < m_num_code_partitions && Used(u); ++u) {
        const uint64_t end = uint64_t(Start(u)) + Size(u);
        const bool last = u + 1 >= m_num_code_partitions || !Used(u + 1);
        if (Start(u) < m_dev_blocks) m_flashapi_p->BlockFlagSet(kProgramSelection, Start(u), 1);
        BlockRangeSelect(end, last ? m_FS_Start_L : Start(u + 1), 0);
        m_flashapi_p->BlockFlagsNotify();
    }
}

void BBMgr_MTK_WCT::Initialize() {
    BadBlockMgr::Initialize();
    platform::DebugPuts("BBMgr_MTK_WCT: Initialize\n");
    m_broken = false;
    m_ready = false;
    ParamsRead();
    if (m_broken) return;
    BuffersMake();
    if (!Fmd5() && m_bFSPartition != 0 && Feature() != 1) {
        m_logical_blk_num = ImageLe32(m_map_table_offset, "MTK FS index table size", 0);
        if (m_broken) return;
        const uint32_t page = PageBytes();
        if (m_map_table_offset < page) {
            ImageError(__LINE__, "MTK pattern page: Map Table Offset %u lies inside the first image page.",
                       unsigned(m_map_table_offset));
            return;
        }
        if (m_pattern_data == nullptr) m_pattern_data = new (std::nothrow) uint8_t[page];
        if (m_pattern_data == nullptr) {
            m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the MTK pattern page");
            return;
        }
        std::memset(m_pattern_data, 0xFF, page);
        uint8_t* into = m_pattern_data;
        if (m_flashapi_p->ImageBufGet(m_map_table_offset - page, &into, page) != page) {
            ImageError(__LINE__, "MTK pattern page before Map Table Offset %u lies past the image.", unsigned(m_map_table_offset));
            return;
        }
    }
    LayoutCheck();
    if (m_broken) return;
    BlocksSelect();
    if (m_broken) return;
    for (unsigned u = 0; Feature() == 1 && u + 1 < m_num_code_partitions; ++u)
        if ((Attr(u) & 0x10) != 0) {
            m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "U-Image is not the last code image");
            return;
        }
    m_ready = true;
}

// ---- image access ----

void BBMgr_MTK_WCT::ImageError(uint16_t line, const char* format, ...) const {
    char text[kEvtLineMax + 32];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    const_cast<BBMgr_MTK_WCT*>(this)->m_broken = true;
    ErrorRaise(kErrImage, line, kFile, text);
}

void BBMgr_MTK_WCT::SwapBuff(uint8_t* p, uint32_t bytes) const {
    if (m_dev_word_size != 2) return;
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        const uint8_t t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
}

bool BBMgr_MTK_WCT::ImageRead(uint64_t at, uint8_t* into, uint32_t bytes) {
    uint8_t raw[kExHeaderBytes + 4];
    if (bytes > kExHeaderBytes) return false;
    const uint64_t first = m_dev_word_size == 2 ? at & ~uint64_t(1) : at;
    const uint32_t lead = uint32_t(at - first);
    const uint32_t span = (lead + bytes + 1) & ~1u;
    if (first + span > 0xFFFFFFFFull) return false;
    uint8_t* p = raw;
    const uint32_t want = m_dev_word_size == 2 ? span : bytes;
    if (m_flashapi_p->ImageBufGet(uint32_t(first), &p, want) != want) return false;
    SwapBuff(raw, want);
    std::memcpy(into, raw + lead, bytes);
    return true;
}

uint32_t BBMgr_MTK_WCT::ImageLe32(uint64_t at, const char* what, uint32_t index) {
    uint8_t b[4] = {};
    if (ImageRead(at, b, 4)) return MtkGetLe32(b);
    ImageError(__LINE__, "%s: entry %u lies past the image.", what, unsigned(index));
    return 0;
}

uint64_t BBMgr_MTK_WCT::MainOnly(uint64_t offset) const {
    return offset + offset / MainBytes() * (m_spare_size * m_dev_word_size);
}

uint32_t BBMgr_MTK_WCT::GetPhyBlkForFS(uint32_t u) {
    return ImageLe32(uint64_t(m_map_table_offset) + 4 + 4ull * u, "MTK FS index table", u);
}

uint32_t BBMgr_MTK_WCT::GetBlkDataInFile(uint32_t index) {
    const uint32_t v = ImageLe32(MainOnly(uint64_t(m_map_table_offset) + 4 + 4ull * index), "FMD5 block list", index);
    if (!m_broken && v >= m_dev_blocks)
        ImageError(__LINE__, "FMD5 block list: entry %u, block %u, is beyond the device.", unsigned(index), unsigned(v));
    return v;
}

// ---- FMD5 structures ----

unsigned BBMgr_MTK_WCT::Disks(Disk* disks) const {
    unsigned n = 0;
    for (uint32_t i = m_num_code_partitions; i < m_max_partitions && n < kMaxDisks; ++i)
        if (Used(i)) disks[n++] = {Start(i), Size(i)};
    return n;
}

bool BBMgr_MTK_WCT::RegionRead(const Disk& d, uint64_t offset, Region& r) {
    r.first = d.start + offset;
    uint8_t h[kRegionHeaderBytes];
    const uint64_t at = r.first * BlockBytes();
    if (!ImageRead(at, h, kRegionHeaderBytes)) {
        ImageError(__LINE__, "FMD5 region header at block %u lies past the image.", unsigned(r.first));
        return false;
    }
    r.remapOffset = MtkGetLe32(h);
    r.groups = MtkGetLe32(h + 4);
    r.candidates = MtkGetLe32(h + 8);
    r.dataBlocks = MtkGetLe32(h + 12);
    r.rvdStart = MtkGetLe32(h + 20);
    r.tableBytes = MtkGetLe32(h + 28);
    r.listAt = at + kRegionHeaderBytes;
    const unsigned blk = unsigned(r.first);
    const char* fault = nullptr;
    if (r.groups == 0) fault = "GroupNum 0";
    else if (r.groups > kMaxGroups) fault = "GroupNum above 8";
    else if (r.candidates < r.dataBlocks) fault = "fewer candidates than data blocks";
    else if (r.rvdStart < r.dataBlocks || r.rvdStart > r.candidates) fault = "RvdBlkStartAddr outside the reserve candidates";
    else if (r.first + r.remapOffset + 1 + r.dataBlocks > d.start + d.blocks) fault = "region runs past its partition";
    else if (r.tableBytes < 16 || r.tableBytes > uint64_t(m_pages_per_blk) * MainBytes() || 2ull * r.dataBlocks > r.tableBytes)
        fault = "mapping_table_size does not fit its block or its data blocks";
    else if (r.listAt + 4ull * r.candidates > 0xFFFFFFFFull) fault = "candidate list lies past the image";
    if (fault == nullptr) return true;
    ImageError(__LINE__, "FMD5 region header at block %u: %s.", blk, fault);
    return false;
}

uint32_t BBMgr_MTK_WCT::Candidate(const Region& r, uint32_t k) {
    const uint32_t e = ImageLe32(r.listAt + 4ull * k, "FMD5 candidate list", k);
    if (!m_broken && (e >> 8) >= m_dev_blocks)
        ImageError(__LINE__, "FMD5 candidate list at block %u: entry %u, block %u, is beyond the device.",
                   unsigned(r.first), unsigned(k), unsigned(e >> 8));
    return e;
}

// Walks the image's FS regions: header blocks off, remap blocks on, one record per region.
void BBMgr_MTK_WCT::MakeFSData() {
    Disk disks[kMaxDisks];
    const unsigned nd = Disks(disks);
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t n = 0;
        for (unsigned d = 0; d < nd; ++d)
            for (uint64_t off = 0; off < disks[d].blocks;) {
                Region r;
                if (!RegionRead(disks[d], off, r)) return;
                if (pass == 0) {
                    BlockRangeSelect(r.first, r.first + r.remapOffset, 0);
                    m_flashapi_p->BlockFlagsNotify();
                    BlockRangeSelect(r.first + r.remapOffset, r.first + r.remapOffset + 1, 1);
                    m_flashapi_p->BlockFlagsNotify();
                    if (++n > 0xFFFF) {
                        ImageError(__LINE__, "FMD5 region headers: more than 65535 regions.");
                        return;
                    }
                } else {
                    MtkPutLe32(m_logical_remap_blk + 8 * n, uint32_t(r.first + r.remapOffset));
                    MtkPutLe32(m_logical_remap_blk + 8 * n + 4, r.tableBytes);
                    ++n;
                }
                off += uint64_t(r.remapOffset) + r.dataBlocks + 1;
            }
        if (pass == 0) {
            m_region_num = uint16_t(n);
            if (m_logical_remap_blk != nullptr) m_flashapi_p->MemFree(m_logical_remap_blk);
            m_logical_remap_blk = nullptr;
            if (n == 0) return;
            void* at = nullptr;
            if (HostBuffer(at, uint64_t(n) * 8, 0xFF) == nullptr) return;
            m_logical_remap_blk = static_cast<uint8_t*>(at);
        }
    }
}

// ---- translation ----

uint32_t BBMgr_MTK_WCT::MapEntry(unsigned s, uint32_t logical) const {
    if (s >= kSockets || logical >= m_dev_blocks || m_dwBlockMap[s] == nullptr) return kNone;
    return m_dwBlockMap[s][logical];
}

uint32_t BBMgr_MTK_WCT::Phys(unsigned s, uint64_t logical) const {
    return logical < m_dev_blocks ? MapEntry(s, uint32_t(logical)) : kNone;
}

uint32_t BBMgr_MTK_WCT::Map(unsigned s, uint64_t logical) const {
    if (!Fmd5()) return Phys(s, logical);
    return logical < m_dev_blocks && m_dwFileIdxMap[s] != nullptr ? m_dwFileIdxMap[s][logical] : kNone;
}

void BBMgr_MTK_WCT::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical >= m_dev_blocks || m_dwBlockMap[0] == nullptr) {
        ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    bool unused = false;
    for (unsigned s = 0; s < kSockets; ++s) {
        phys[s] = m_dwBlockMap[s][logical];
        if (phys[s] != kNone) continue;
        unused = true;
        phys[s] = m_dev_blocks - 1;
    }
    if (unused) platform::DebugPrintf("unused %d blk has called\n", int(logical));
}

// ---- power-up ----

uint8_t BBMgr_MTK_WCT::SocketFail(unsigned s, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const uint8_t answer = mtk::MtkSocketFailV(m_flashapi_p, m_fail_mask, s, format, ap);
    va_end(ap);
    return answer;
}

uint8_t BBMgr_MTK_WCT::BudgetCheck(unsigned s) {
    const uint32_t count = BadBlocksInRange(s, m_FS_Start_P, m_FS_Start_P + kRegionBlocks * m_region_num - 1);
    const uint32_t limit = kRegionUsable * m_region_num - m_logical_blk_num;   // LayoutCheck: no wrap
    if (count <= limit) return 1;
    return SocketFail(s, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n", int(count),
                      int(SocketNumChange(s + 1)), int(limit));
}

int BBMgr_MTK_WCT::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    if (!m_ready) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "MTK WCT tables are not set up: Initialize was refused.");
        return 1;
    }
    // Every power-up walks the image anew: a structure refused at an earlier power-up is refused
    // again, never passed over with the maps that power-up left behind.
    m_broken = false;
    m_fail_mask = 0;
    if (m_bFSPartition != 0 && !Fmd5() && Feature() != 1 && m_region_num != 0)
        for (unsigned s = 0; s < kSockets; ++s)
            if (BudgetCheck(s) == 0) result = 1;
    if (result == 0) result = Fmd5() ? FMD5MapBlocks() : FMD4MapBlocks();
    if (result == 0 && Feature() == 1 && !m_broken) MakeExHeaderPage();
    return result;
}

uint64_t BBMgr_MTK_WCT::GoodAt(unsigned s, uint64_t from, uint64_t slot) const {
    uint64_t phys = from + slot, lo = from;
    while (phys < m_dev_blocks) {
        const uint32_t n = BadBlocksInRange(s, uint32_t(lo), uint32_t(phys));
        if (n == 0) return phys;
        lo = phys + 1;
        phys += n;
    }
    return phys;
}

// Logical [first, end) on the good blocks from the (first - H + slot0)-th on.
void BBMgr_MTK_WCT::SkipMap(unsigned s, uint64_t first, uint64_t end, uint64_t slot0) {
    if (first < m_HeaderBlks) first = m_HeaderBlks;
    if (end > m_dev_blocks) end = m_dev_blocks;
    if (first >= end) return;
    uint64_t p = GoodAt(s, 0, first - m_HeaderBlks + slot0);
    for (uint64_t l = first; l < end && p < m_dev_blocks; ++l) {
        m_dwBlockMap[s][l] = uint32_t(p++);
        while (p < m_dev_blocks && BadBlockListed(s, uint32_t(p))) ++p;
    }
}

// Partitions j .. K-1, each on the good blocks after its predecessor's span (or last block).
void BBMgr_MTK_WCT::SpanMap(unsigned s, unsigned j) {
    for (unsigned p = j; p < m_num_code_partitions; ++p) {
        const unsigned q = p - 1;
        if (!Used(p) || !Used(q) || Size(q) == 0) continue;
        const uint32_t first = Phys(s, Start(q)), last = Phys(s, uint64_t(Start(q)) + Size(q) - 1);
        const uint32_t anchor = m_dwPartitionMaxblocks[q] != 0 ? first : last;
        if (anchor == kNone) continue;   // left without blocks: the code area check fails it
        uint64_t b = m_dwPartitionMaxblocks[q] != 0 ? uint64_t(first) + m_dwPartitionMaxblocks[q] : uint64_t(last) + 1;
        for (uint64_t l = Start(p); l < uint64_t(Start(p)) + Size(p) && l < m_FS_Start_L; ++l) {
            while (b < m_dev_blocks && BadBlockListed(s, uint32_t(b))) ++b;
            if (b >= m_dev_blocks) return;
            m_dwBlockMap[s][l] = uint32_t(b++);
        }
    }
}

// The code area of one socket by feature format (FMD4).
void BBMgr_MTK_WCT::Fmd4CodeMap(unsigned s) {
    const uint32_t f = Feature();
    if (f == 0) return;
    if (f == 3) {
        SkipMap(s, m_HeaderBlks, m_FS_Start_L, 0);
        return;
    }
    const unsigned from = f == 2 ? 2 : 4;
    unsigned j = from;
    while (j < m_num_code_partitions && m_dwPartitionMaxblocks[j] == 0) ++j;
    uint64_t end = j < m_num_code_partitions ? Start(j) : m_FS_Start_L;
    if (end > m_FS_Start_L) end = m_FS_Start_L;
    // The blocks between partition j - 1 and j would share the blocks partition j starts on.
    if (j < m_num_code_partitions && Used(j - 1) && uint64_t(Start(j - 1)) + Size(j - 1) < end)
        end = uint64_t(Start(j - 1)) + Size(j - 1);
    if (f == 2) {
        SkipMap(s, m_HeaderBlks, end, 0);
    } else {
        const uint64_t p3 = Used(3) && Start(3) < end ? Start(3) : end;
        SkipMap(s, m_HeaderBlks, p3, 0);
        SkipMap(s, p3, end, kFormat1Skip);
    }
    SpanMap(s, j);
}

uint8_t BBMgr_MTK_WCT::Fmd4FsBlockPlace(unsigned s, uint32_t u, const int64_t* cap, uint32_t* top, uint32_t& region,
                                        uint32_t& count) {
    const uint32_t v = GetPhyBlkForFS(u);
    if (m_broken) return 1;
    const int dut = int(SocketNumChange(s + 1));
    if (int64_t(v) >= cap[m_region_num - 1])
        return SocketFail(s, "FS index value %u of FS block %u exceeds the FS capacity %d on DUT%d", unsigned(v),
                          unsigned(u), int(cap[m_region_num - 1]), dut);
    uint32_t n = 0;
    for (uint32_t k = 0; k < m_region_num; ++k) n += cap[k] <= int64_t(v) ? 1 : 0;
    if (n > region) count = 0;
    ++count;
    region = n;
    if (count <= top[n])
        return SocketFail(s, "FS block %u would share a block of FS region %u on DUT%d", unsigned(u), unsigned(n), dut);
    const uint64_t first = uint64_t(m_FS_Start_P) + uint64_t(kRegionBlocks) * n;
    const uint64_t phys = GoodAt(s, first, count);
    if (phys >= first + kRegionBlocks)
        return SocketFail(s, "FS region %u has no room for FS block %u on DUT%d", unsigned(n), unsigned(u), dut);
    m_dwBlockMap[s][m_FS_Start_L + u] = uint32_t(phys);
    top[n] = count;
    return 1;
}

uint8_t BBMgr_MTK_WCT::Fmd4FsMap(unsigned s) {
    if (m_region_num == 0) return 1;
    int64_t* cap = new (std::nothrow) int64_t[m_region_num];
    uint32_t* top = new (std::nothrow) uint32_t[m_region_num]();
    if (cap == nullptr || top == nullptr) {
        delete[] cap;
        delete[] top;
        m_broken = true, ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the MTK FS regions");
        return 1;
    }
    int64_t sum = 0;
    uint8_t answer = 1;
    const uint64_t pattern = uint64_t(m_FS_Start_L) + m_logical_blk_num;
    for (uint32_t k = 0; k < m_region_num && answer == 1; ++k) {
        const uint64_t first = uint64_t(m_FS_Start_P) + uint64_t(kRegionBlocks) * k;
        m_BadBlksInRegion[s][k] = BadBlocksInRange(s, uint32_t(first), uint32_t(first + kRegionBlocks - 1));
        sum += int64_t(kRegionUsable) - m_BadBlksInRegion[s][k];
        cap[k] = sum;
        const uint64_t p = GoodAt(s, first, 0);
        if (p >= first + kRegionBlocks)
            answer = SocketFail(s, "FS region %u has no good block on DUT%d", unsigned(k), int(SocketNumChange(s + 1)));
        else
            m_dwBlockMap[s][pattern + k] = uint32_t(p);
    }
    uint32_t region = 0, count = 0;
    for (uint32_t u = 0; u < m_logical_blk_num && answer == 1 && !m_broken; ++u)
        answer = Fmd4FsBlockPlace(s, u, cap, top, region, count);
    delete[] cap;
    delete[] top;
    return answer;
}

// Every block of every used code partition mapped, the partitions in ascending blocks. An unused
// partition is passed over, not taken for the end of the list: the spans after it are mapped all
// the same, and two of them on one block would lose the data of one.
static bool CodeAreaPlaced(const uint32_t* map, const uint32_t* start, const uint32_t* size, uint32_t parts,
                           uint32_t below, uint64_t& highest) {
    highest = 0;
    bool any = false;
    for (uint32_t p = 0; p < parts && p < mtk::kMtkParts; ++p)
        for (uint64_t l = start[p]; start[p] != mtk::kMtkUnused && l < uint64_t(start[p]) + size[p]; ++l) {
            if (l >= below || map[l] == mtk::kMtkUnused) return false;
            if (any && map[l] <= highest) return false;
            highest = map[l];
            any = true;
        }
    return true;
}

int BBMgr_MTK_WCT::FMD4MapBlocks() {
    int result = 0;
    platform::DebugPuts("BBMgr_MTK_WCT: FMD4MapBlocks\n");
    for (unsigned s = 0; s < kSockets && !m_broken; ++s) {
        std::memset(m_dwBlockMap[s], 0xFF, size_t(m_dev_blocks) * 4);
        Fmd4CodeMap(s);
        const int dut = int(SocketNumChange(s + 1));
        uint64_t highest = 0;
        uint8_t answer = 1;
        const bool placed = Feature() == 0 || CodeAreaPlaced(m_dwBlockMap[s], m_dwPartitionStartBlock, m_dwPartitionSize,
                                                             m_num_code_partitions, m_FS_Start_L, highest);
        for (uint32_t l = 0; l < m_FS_Start_L; ++l)   // the gaps' blocks too: the last mapped one counts
            if (m_dwBlockMap[s][l] != kNone && m_dwBlockMap[s][l] > highest) highest = m_dwBlockMap[s][l];
        if (!placed)
            answer = SocketFail(s, "Code partitions do not fit their blocks on DUT%d", dut);
        else if (m_bFSPartition != 0 && highest >= m_FS_Start_P)   // the FS area starts at or above it
            answer = SocketFail(s, "FS Image start after %d, on DUT%d, currently %d \n", int(m_FS_Start_P), dut, int(highest));
        else if (m_bFSPartition != 0 && Feature() == 1)
            answer = SocketFail(s, "Format 3 does not use FMD4x \n");
        else if (m_bFSPartition != 0)
            answer = Fmd4FsMap(s);
        if (answer == 0) result = 1;
    }
    return result;
}

uint8_t BBMgr_MTK_WCT::Fmd5CodeMap(unsigned s) {
    const int dut = int(SocketNumChange(s + 1));
    SkipMap(s, Start(0), uint64_t(Start(0)) + Size(0), 0);
    if (m_num_code_partitions < 2) return 1;
    const uint32_t last0 = Size(0) != 0 ? Phys(s, uint64_t(Start(0)) + Size(0) - 1) : kNone;
    if (last0 == kNone) return SocketFail(s, "Code partition 0 does not fit the device on DUT%d", dut);
    // The list is as long as the image: the search ends where the image does.
    uint32_t idx = 0;
    while (!m_broken && GetBlkDataInFile(idx) != last0) ++idx;
    if (m_broken) return 1;
    ++idx;
    platform::DebugPrintf("remap_idx = %d, m_dwPartitionStartBlock[1] = %d, fs_start_blk = %d \n", int(idx),
                          int(Start(1)), int(m_FS_Start_L));
    for (unsigned p = 1; p < m_num_code_partitions && Used(p); ++p) {
        const unsigned q = p - 1;
        // Map, not the table itself: an empty partition may start at the device's end.
        if (p > 1 && m_dwPartitionMaxblocks[q] != 0 && Map(s, Start(q)) != kNone)
            idx = Map(s, Start(q)) + m_dwPartitionMaxblocks[q];
        if (Used(3) && uint64_t(Start(q)) + Size(q) == Start(3)) idx += kFormat1Skip;
        for (uint64_t l = Start(p); l < uint64_t(Start(p)) + Size(p); ++l) {
            uint32_t e = GetBlkDataInFile(idx);
            while (!m_broken && BadBlockListed(s, e)) e = GetBlkDataInFile(++idx);
            if (m_broken) return 1;
            m_dwBlockMap[s][l] = e;
            m_dwFileIdxMap[s][l] = idx++;
        }
    }
    return 1;
}

// One FS region of socket s: data blocks on their candidates or their group's replacements, one
// record per replacement, and the remap block.
uint8_t BBMgr_MTK_WCT::Fmd5RegionMap(unsigned s, const Region& r, uint32_t n, bool firstDisk, uint32_t& records) {
    const int dut = int(SocketNumChange(s + 1));
    uint32_t o[kMaxGroups];
    for (auto& c : o) c = r.rvdStart;
    const uint64_t remap = r.first + r.remapOffset;
    uint8_t answer = 1;
    for (uint32_t j = 0; j < r.dataBlocks && !m_broken; ++j) {
        const uint32_t e = Candidate(r, j);
        uint32_t phys = e >> 8;
        while (!m_broken && BadBlockListed(s, phys)) {
            const uint32_t q = e & 0xFF;
            if (q >= r.groups) {
                ImageError(__LINE__, "FMD5 candidate list at block %u: group %u of entry %u is past GroupNum %u.",
                           unsigned(r.first), unsigned(q), unsigned(j), unsigned(r.groups));
                return 1;
            }
            while (o[q] < r.candidates && !m_broken && (Candidate(r, o[q]) & 0xFF) != q) ++o[q];
            if (m_broken) return 1;
            if (o[q] >= r.candidates)
                return SocketFail(s, "No replacement block left in FS region %u group %u on DUT%d", unsigned(n), unsigned(q), dut);
            if (records >= m_blk_bad_max) {
                ImageError(__LINE__, "FMD5 replacement records: more than the %u the table holds.", unsigned(m_blk_bad_max));
                return 1;
            }
            phys = Candidate(r, o[q]) >> 8;
            const uint32_t row = o[q] / r.groups;
            uint8_t* rec = m_dwReMapIndex[s] + kRecordBytes * records++;
            // Byte 0 alone holds 256 regions; the high byte goes into the unused byte 1, or a
            // record of region 256 would also land in region 0's mapping table.
            rec[0] = uint8_t(n);
            rec[1] = uint8_t(n >> 8);
            MtkPutLe16(rec + 2, j);
            rec[4] = uint8_t(q);
            MtkPutLe16(rec + 6, row + 1);
            MtkPutLe16(rec + 8, row);
            ++o[q];
        }
        m_dwBlockMap[s][remap + 1 + j] = phys;
        if (j == 0 && firstDisk && phys < m_FS_Start_P && answer == 1)
            answer = SocketFail(s, "FS Image start after %d, on DUT%d, currently %d \n", int(m_FS_Start_P), dut, int(phys));
    }
    for (uint32_t k = r.candidates; k-- > o[0] + 1 && !m_broken;) {
        const uint32_t e = Candidate(r, k);
        if ((e & 0xFF) != 0 || BadBlockListed(s, e >> 8)) continue;
        m_dwBlockMap[s][remap] = e >> 8;
        return answer;
    }
    if (m_broken) return 1;
    const uint8_t a = SocketFail(s, "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n", dut);
    return answer == 0 ? 0 : a;
}

int BBMgr_MTK_WCT::FMD5MapBlocks() {
    int result = 0;
    platform::DebugPuts("BBMgr_MTK_WCT: FMD5MapBlocks\n");
    Disk disks[kMaxDisks];
    const unsigned nd = m_bFSPartition != 0 ? Disks(disks) : 0;
    for (unsigned s = 0; s < kSockets && !m_broken; ++s) {
        std::memset(m_dwBlockMap[s], 0xFF, size_t(m_dev_blocks) * 4);
        std::memset(m_dwFileIdxMap[s], 0xFF, size_t(m_dev_blocks) * 4);
        if (m_dwReMapIndex[s] != nullptr) std::memset(m_dwReMapIndex[s], 0xFF, size_t(m_blk_bad_max) * kRecordBytes);
        m_records[s] = 0;
        uint8_t answer = Fmd5CodeMap(s);
        uint64_t highest = 0;
        if (answer == 1 && !m_broken &&
            !CodeAreaPlaced(m_dwBlockMap[s], m_dwPartitionStartBlock, m_dwPartitionSize, m_num_code_partitions,
                            m_FS_Start_L, highest))
            answer = SocketFail(s, "Code partitions do not fit their blocks on DUT%d", int(SocketNumChange(s + 1)));
        uint32_t n = 0;
        for (unsigned d = 0; d < nd && !m_broken; ++d)
            for (uint64_t off = 0; off < disks[d].blocks && !m_broken;) {
                Region r;
                if (!RegionRead(disks[d], off, r)) break;
                if (Fmd5RegionMap(s, r, n++, d == 0, m_records[s]) == 0) answer = 0;
                off += uint64_t(r.remapOffset) + r.dataBlocks + 1;
            }
        if (answer == 0) result = 1;
    }
    return result;
}

// ---- the ex-header ----

void BBMgr_MTK_WCT::GetExtBlkData(uint8_t* into) {
    const uint32_t main = MainBytes();
    const uint64_t block = uint64_t(m_ex_header0) * BlockBytes();
    const uint32_t page = m_ex_addr / main, at = m_ex_addr % main;
    const uint32_t head = main - at < kExHeaderBytes ? main - at : kExHeaderBytes;
    if (!ImageRead(block + uint64_t(page) * PageBytes() + at, into, head) ||
        (head < kExHeaderBytes && !ImageRead(block + uint64_t(page + 1) * PageBytes(), into + head, kExHeaderBytes - head)))
        ImageError(__LINE__, "MTK ex-header at block %u address %u lies past the image.", unsigned(m_ex_header0),
                   unsigned(m_ex_addr));
}

void BBMgr_MTK_WCT::MakeExHeaderPage() {
    for (unsigned s = 0; s < kSockets && !m_broken; ++s) {
        uint8_t* x = m_pExHeader[s];
        GetExtBlkData(x);
        if (m_broken || !Used(1) || Size(1) == 0) continue;
        const uint64_t last = uint64_t(Start(1)) + Size(1) - 1;
        const uint64_t i0 = m_ex_header0 != 0 ? Start(1) : 0;
        for (unsigned k = 0; k < 10 && i0 + k <= last; ++k) MtkPutLe32(x + 32 + 8 * k, Map(s, i0 + k));
        MtkPutLe32(x + 108, Map(s, last));
    }
}

// ---- page data ----

bool BBMgr_MTK_WCT::UImage() const {
    return m_num_code_partitions != 0 && (Attr(m_num_code_partitions - 1) & 0x10) != 0;
}

bool BBMgr_MTK_WCT::ExHeaderPage(uint32_t block, uint32_t page) const {
    if (block != m_ex_header0 && block != m_ex_header1) return false;
    const uint32_t main = MainBytes();
    return page == m_ex_addr / main || page == (m_ex_addr + kExHeaderBytes - 1) / main;
}

bool BBMgr_MTK_WCT::BlockMapPart(uint32_t block, uint32_t page, unsigned& part) const {
    const uint32_t f = Feature();
    const unsigned from = f == 3 ? 2 : f == 2 ? 3 : 4;
    const uint32_t entries = MainBytes() / 4;
    for (unsigned i = from; i < m_num_code_partitions && i < kParts; ++i) {
        if (Start(i) != block || (Attr(i) & 1) == 0) continue;
        const bool fromPage1 = f == 1 && (Attr(i) & 0x20) != 0;
        if (fromPage1 && page == 0) return false;
        const uint64_t lo = uint64_t(fromPage1 ? page - 1 : page) * entries;
        if (lo > Size(i)) return false;
        part = i;
        return true;
    }
    return false;
}

BBMgr_MTK_WCT::PageKind BBMgr_MTK_WCT::PageKindGet(uint32_t block, uint32_t page, unsigned& arg) const {
    const uint32_t f = Feature();
    if (block == m_HeaderBlks && page == 0) return kBootHeader;
    if (block < m_FS_Start_L) {
        if (f == 0) return kImagePage;
        if (f == 3 && block == Start(1) && page == m_pages_per_blk - 1) return kList;
        if (f == 1 && ExHeaderPage(block, page)) return kExHeader;
        if (f != 3 && block == Start(f == 2 ? 1 : 2) && page <= 2) return page == 0 ? kFotaHeader : page == 1 ? kFotaSpace : kList;
        return BlockMapPart(block, page, arg) ? kBlockMap : kImagePage;
    }
    if (m_bFSPartition == 0) return kImagePage;
    if (f == 1) {
        if (!Fmd5() || m_logical_remap_blk == nullptr) return kImagePage;
        for (unsigned n = 0; n < m_region_num; ++n)
            if (MtkGetLe32(m_logical_remap_blk + 8 * n) == block &&
                uint64_t(page) * MainBytes() < MtkGetLe32(m_logical_remap_blk + 8 * n + 4)) {
                arg = n;
                return kMappingTable;
            }
        return kImagePage;
    }
    const uint64_t pattern = uint64_t(m_FS_Start_L) + m_logical_blk_num;
    if (page == 0 && block >= pattern && block - pattern < m_region_num) {
        arg = unsigned(block - pattern);
        return kPattern;
    }
    return kImagePage;
}

void BBMgr_MTK_WCT::MakeBootHeader(unsigned s, uint8_t* main) {
    uint32_t x = 0;
    if (Feature() == 1)
        for (unsigned w = 0; w < kExHeaderBytes / 4; ++w) x ^= MtkGetLe32(m_pExHeader[s] + 4 * w);
    for (unsigned r = 0; r < 8; ++r) {
        uint8_t* rec = main + 64 * r;
        for (uint32_t k = 1; k <= 6; ++k) {
            const uint64_t b = uint64_t(m_HeaderBlks) + k;
            MtkPutLe16(rec + 50 + 2 * (k - 1), b < Start(1) ? Phys(s, b) & 0xFFFF : 0);
        }
        if (Feature() == 1) MtkPutLe32(rec + 24, MtkGetLe32(rec + 24) ^ x);
    }
}

void BBMgr_MTK_WCT::MakeListPage(unsigned s, uint8_t* main) {
    const uint32_t f = Feature(), K = m_num_code_partitions;
    const bool u = f == 1 && UImage();
    const unsigned e = f == 3 ? 1 : 2;
    const uint32_t zeroFrom = u ? K - 1 : K;
    for (unsigned t = 0; t < 10; ++t) {
        const unsigned i = e + t;
        uint8_t* at = main + 16 * t;
        const bool zero = i >= zeroFrom || !Used(i) || (f == 1 && i == 2);
        MtkPutLe32(at + 8, zero ? 0 : Map(s, Start(i)));
        if ((Attr(i) & 1) != 0) std::memcpy(at + 12, "ENFB", 4);
        else if ((Attr(i) & 2) != 0) std::memcpy(at + 12, "RESB", 4);
    }
    for (unsigned i = 0; i < K && i < kParts; ++i)
        if (Used(i) && (Attr(i) & 8) != 0) MtkPutLe32(main + 8, Map(s, Start(i)));
    MtkPutLe32(main + 160, f == 3 ? K - 1 : u ? K - 3 : K - 2);
}

void BBMgr_MTK_WCT::MakeSpacePage(unsigned s, uint8_t* main) {
    const uint32_t K = m_num_code_partitions;
    const bool f1 = Feature() == 1, u = f1 && UImage();
    const unsigned first = f1 ? 3 : 2;
    const uint32_t limit = u ? K - 1 : K;
    auto entry = [&](unsigned i, uint8_t* at) {
        if (i >= limit || !Used(i) || Size(i) == 0) {
            std::memset(at, 0, 12);
            return;
        }
        const uint32_t a = Map(s, Start(i)), z = Map(s, uint64_t(Start(i)) + Size(i) - 1);
        MtkPutLe32(at, a);
        MtkPutLe32(at + 4, z);
        MtkPutLe32(at + 8, m_dwPartitionMaxblocks[i] != 0 ? a + m_dwPartitionMaxblocks[i] - 1 : z);
    };
    MtkPutLe32(main + 4, f1 ? (u ? K - 4 : K - 3) : K - 2);
    for (unsigned t = 0; t < 10; ++t) entry(first + t, main + 8 + 12 * t);
    std::memset(main + 128, 0xFF, 16);
    if (u && Size(K - 1) != 0) {
        MtkPutLe32(main + 128, Map(s, Start(K - 1)));
        MtkPutLe32(main + 132, Map(s, uint64_t(Start(K - 1)) + Size(K - 1) - 1));
    }
    for (unsigned t = 0; t < 4; ++t) entry(first + 10 + t, main + 144 + 12 * t);
    std::memset(main + 192, 0, 76);
    uint32_t sum = 0;
    for (unsigned w = 0; w < 67; ++w) sum += MtkGetLe32(main + 4 * w);
    MtkPutLe32(main + 268, sum);
}

void BBMgr_MTK_WCT::MakeBlockMapPage(unsigned s, unsigned part, uint32_t page, uint8_t* main) {
    const uint32_t entries = MainBytes() / 4;
    const bool fromPage1 = Feature() == 1 && (Attr(part) & 0x20) != 0;
    const uint64_t lo = uint64_t(fromPage1 ? page - 1 : page) * entries;
    const uint64_t n = Size(part) - lo < entries ? Size(part) - lo : entries;
    for (uint64_t i = 0; i < n; ++i) MtkPutLe32(main + 4 * i, Map(s, uint64_t(Start(part)) + 1 + lo + i));
}

void BBMgr_MTK_WCT::MakeExHeaderCopy(unsigned s, uint32_t page, uint8_t* main) {
    const uint32_t m = MainBytes(), at = m_ex_addr % m, first = m_ex_addr / m;
    const uint32_t head = m - at < kExHeaderBytes ? m - at : kExHeaderBytes;
    if (page == first) std::memcpy(main + at, m_pExHeader[s], head);
    else std::memcpy(main, m_pExHeader[s] + head, kExHeaderBytes - head);
}

// The socket's replacement rows of region n: each data block's row at table byte 2j, each
// group's row + 1 in the table's last 16 bytes; a field that crosses a page end is split.
void BBMgr_MTK_WCT::MakeMappingTablePage(uint8_t* main, unsigned s, uint32_t page, unsigned region) {
    const uint32_t m = MainBytes();
    const uint64_t lo = uint64_t(page) * m;
    const uint32_t table = MtkGetLe32(m_logical_remap_blk + 8 * region + 4);
    auto put = [&](uint64_t b, uint32_t v) {
        for (unsigned i = 0; i < 2; ++i)
            if (b + i >= lo && b + i < lo + m && b + i < table) main[b + i - lo] = uint8_t(v >> (8 * i));
    };
    platform::DebugPrintf("block_num = %d page_num = %d is m_logical_remap_blk[%d].log_blk_num\n",
                          int(MtkGetLe32(m_logical_remap_blk + 8 * region)), int(page), int(region));
    for (uint32_t g = 0; g < m_records[s]; ++g) {
        const uint8_t* rec = m_dwReMapIndex[s] + kRecordBytes * g;
        if ((rec[0] | uint32_t(rec[1]) << 8) != region) continue;
        const uint32_t j = mtk::MtkGetLe16(rec + 2), q = rec[4], row = mtk::MtkGetLe16(rec + 8);
        put(2ull * j, row);
        put(uint64_t(table) - 16 + 2ull * q, row + 1);
    }
}

void BBMgr_MTK_WCT::SpareBuild(uint8_t* main, bool pattern, uint32_t value) {
    const uint32_t m = MainBytes(), sb = m_spare_size * m_dev_word_size;
    const bool large = m == 2048;
    uint8_t* spare = main + m;
    const bool v2 = m_ecc_version == 2;
    if (!pattern) {
        mtk::MtkSpareBuild(v2 ? mtk::kMtkSpareV2 : mtk::kMtkSpareV1, large, main, spare, sb, false, 0);
        return;
    }
    const unsigned sectors = large ? 4 : 1;
    for (unsigned i = 0; i < sectors; ++i) {
        const uint8_t* sector = main + kSector * i;
        if (v2) {
            const uint32_t q = large ? 16 * i + 8 : 8;
            ecc::make_ecc_256_ECC2(spare + q, sector);
            ecc::make_ecc_256_ECC2(spare + q + 3, sector + 256);
            ecc::make_ecc_8_ECC2(spare + q + 6, spare + q - 8);
        } else {
            ecc::GetECCVal(sector, spare + (large ? 8 + 16 * i : 0));
        }
    }
    if (!v2 && !Fmd5()) MtkPutLe32(spare + (large ? 4 : 12), value);
}

void BBMgr_MTK_WCT::PageBuild(unsigned s, PageKind kind, unsigned arg, uint32_t block, uint32_t page, uint8_t* buf) {
    const uint32_t bytes = PageBytes();
    SwapBuff(buf, bytes);
    uint32_t value = 0;
    switch (kind) {
    case kBootHeader: MakeBootHeader(s, buf); break;
    case kList: MakeListPage(s, buf); break;
    case kFotaHeader: std::memcpy(buf, mtk::kMtkFotaMagic, 31); break;
    case kFotaSpace: MakeSpacePage(s, buf); break;
    case kBlockMap: MakeBlockMapPage(s, arg, page, buf); break;
    case kExHeader: MakeExHeaderCopy(s, page, buf); break;
    case kPattern:
        std::memcpy(buf, m_pattern_data, bytes);
        SwapBuff(buf, bytes);
        value = m_BadBlksInRegion[s][arg] + kRegionReserve;
        MtkPutLe32(buf + 64, value);
        MtkPutLe32(buf + 320, value);
        break;
    case kMappingTable: MakeMappingTablePage(buf, s, page, arg); break;
    case kImagePage: break;
    }
    (void)block;
    if (kind != kFotaHeader) SpareBuild(buf, kind == kPattern || kind == kMappingTable, value);
    SwapBuff(buf, bytes);
}

void BBMgr_MTK_WCT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, ptrs, info);
    mode = DATA_MODE_GANG;
    unsigned arg = 0;
    const PageKind kind = PageKindGet(block, page, arg);
    bool allMapped = true;
    for (unsigned s = 0; s < kSockets; ++s) allMapped = allMapped && MapEntry(s, block) != kNone;
    if (kind == kImagePage && allMapped) return;
    const uint8_t* image = ptrs[0];
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (MapEntry(s, block) == kNone || m_pPageBuf[s] == nullptr || image == nullptr) {
            ptrs[s] = kind == kImagePage || MapEntry(s, block) == kNone ? nullptr : ptrs[s];
            continue;
        }
        if (kind == kImagePage) {
            ptrs[s] = const_cast<uint8_t*>(image);
            continue;
        }
        std::memcpy(m_pPageBuf[s], image, PageBytes());
        PageBuild(s, kind, arg, block, page, m_pPageBuf[s]);
        ptrs[s] = m_pPageBuf[s];
    }
}

void BBMgr_MTK_WCT::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = 0; s < kSockets; ++s)
        if ((active & (1u << s)) != 0 && MapEntry(s, block) == kNone) {
            dst = nullptr;
            return;
        }
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
}

BB_SCHEME_MODULE(0xB2, "MTK WCT/SE2/CS5 Style", "BBMgr_MTK_WCT", BBMgr_MTK_WCT, BBMgr_MTK_WCT::Construct)
