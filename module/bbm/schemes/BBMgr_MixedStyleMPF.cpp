// "Mixed style Multiple Partition" (ID 0x9C): up to 16 partitions "QMP Partition n Start/End/
// Length", each with its own handling ("QMP Partition n Style", or bits 6-0 of "... Attribute"):
//   0 "None"         fixed positions; a socket bad at a block gets no data for it
//   1 "skip bb"      skip upward from Start
//   2 "BB map skip"  reverse skip: the data packed downward from End, in the last Length blocks
//   3 "BB map none"  fixed positions, as style 0
// Partitions of style 2 and 3 carry a copy of the socket's two-bit table (bb_bbt2.h) in the first
// ceil(blocks / (4 * main bytes)) pages of each of their blocks, laid over the image page:
//   sector k (528 bytes): data bytes 0-511 = the pairs of blocks Q .. Q + 2047, Q = page * 4 *
//   main bytes + 2048 k; spare bytes 6-15 = RS(520, 512) parity over GF(2^10) of the data (rs520.h);
//   sector 0 spare bytes 2-5 "Bbt0" in the copy at the device's last block, "1tbB" elsewhere;
//   sector 1 spare byte 0 = 0x01; every other spare byte is the image's.
// With such a partition, the devices' bad blocks are read back from those copies at power-up,
// and under Program the highest block of those partitions (the map block) changes places with
// logical block 0, so that it is programmed first.
//
// Policy: a socket whose bad blocks in a partition exceed its allowance ("maxBB") fails alone; so
// does one whose skip or reverse skip cannot keep a partition's data inside [Start, End]. A copy
// read back counts only when sector 0 carries either signature and every sector it holds has
// its parity; the blocks it lists are ORed per socket. Sets the placement cannot hold are
// refused before anything is written: an End missing, below Start or past the device, a Length
// beyond the partition, a style outside 0-3, and "NO PADDING" on a partition with partitions
// above it (it would move their image data below their Start, where no partition takes it).
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_bbt2.h"
#include "ecc/gf.h"
#include "ecc/rs520.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_MixedStyleMPF";
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr unsigned kParts = 16;
constexpr uint32_t kSector = 528;
constexpr uint32_t kSectorData = 512;
constexpr uint32_t kSectorBlocks = 4 * kSectorData;
constexpr uint32_t kSigAt = 514;       // sector 0 spare bytes 2-5
constexpr uint32_t kParityAt = 518;    // spare bytes 6-15 of each sector
constexpr uint32_t kCurOpProgram = 3;
constexpr uint32_t kCurOpProgramVerify = 10;
constexpr uint32_t kNoPadding = 0x80;

const char* const kStyleNames[4] = {"None", "skip bb", "BB map skip", "BB map none"};
} // namespace

class BBMgr_MixedStyleMPF : public BadBlockMgr {
public:
    BBMgr_MixedStyleMPF(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                        uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                        uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                        uint32_t wholeMax, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset),
          m_rs_gen{} {
        for (unsigned i = 0; i < kParts; ++i) {
            m_part_datafile_start[i] = m_part_start[i] = m_part_end[i] = kNone;
            m_part_length[i] = 0;
            m_part_style[i] = 1;
            m_part_maxbb[i] = 0;
            m_part_no_padding[i] = false;
        }
        platform::DebugPuts("BBMgr_MixedStyleMPF: construct\n");
    }
    ~BBMgr_MixedStyleMPF() override {
        platform::DebugPuts("BBMgr_MixedStyleMPF: dtor\n");
        for (auto& p : m_table_page_p) HostFree(p);
        HostFree(m_BadBlockInfo_p);
        HostFree(m_image_page_p);
        HostFree(m_table_seen_p);
        delete m_rs_field_p;
        m_rs_field_p = nullptr;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_MixedStyleMPF>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override { return StyleUsed(0) || StyleUsed(3) ? 1 : 0; }
    BBMARK_STYLE_E BB_QueryStyle() override { return TablePartition() < kParts ? BBMARK_TABLE : BBMARK_DEFAULT; }
    int BB_InitialHandleBBMark() override {
        for (auto& m : m_table_page_max) m = -1;
        if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
        if (m_table_seen_p != nullptr) std::memset(m_table_seen_p, 0, m_BBTablepagesPerBlock);
        return 1;
    }
    int BB_TableQueryPage(int q, int& block, int& page) override;
    int BB_TableAnalyzeResult(int q, uint16_t** results) override;
    int BB_TableGetNumPages() override { return int(m_BBTablepages); }
    int BB_GetBadBlockInfo(uint8_t* info) override;

    // Per socket, `block` moved down past the socket's bad blocks so that the good blocks above it
    // up to `end` are exactly those of the higher logical numbers.
    virtual void Skip_Rev(uint32_t block, uint32_t* phys, uint32_t end);

    // The partition holding logical block b's data; kParts (16) for none.
    uint32_t FindPartition(uint32_t b) const;
    bool IsPartitionUsed(uint32_t i) const {
        return i < kParts && m_part_start[i] != kNone && m_part_length[i] != 0 && m_part_length[i] != kNone;
    }

    uint32_t m_part_datafile_start[kParts];
    uint32_t m_part_start[kParts];
    uint32_t m_part_end[kParts];
    uint32_t m_part_length[kParts];
    uint32_t m_part_style[kParts];
    uint32_t m_part_maxbb[kParts];
    bool m_part_no_padding[kParts];
    uint8_t* m_table_page_p[kSockets] = {};
    uint32_t m_BBTablepages = 0;
    uint32_t m_BBTablepagesPerBlock = 0;
    int32_t m_table_page_max[kSockets] = {-1, -1, -1, -1};
    uint8_t* m_BadBlockInfo_p = nullptr;
    uint32_t m_rs_n = ecc::RsTableCode::n;
    uint32_t m_rs_k = ecc::RsTableCode::k;
    uint32_t m_rs_t = ecc::RsTableCode::t;
    // The field's tables (6 KB) would crowd StdNand and the engine driver out of the object
    // pool: they live on the heap from Initialize on.
    ecc::BinaryGaloisField* m_rs_field_p = nullptr;
    ecc::Rs520Gen m_rs_gen;
    uint32_t m_bbmark_location = 0;
    uint16_t m_bbmarkmask = 0xFF00;
    uint32_t m_bbmap_block = kNone;
    uint8_t* m_image_page_p = nullptr;
    // Per page index of a copy, bit s set once socket s read that page intact in some copy: a
    // table is whole only when every page is, not just the last one.
    uint8_t* m_table_seen_p = nullptr;

private:
    void HostFree(uint8_t*& p) {
        if (p != nullptr) m_flashapi_p->MemFree(p);
        p = nullptr;
    }
    uint8_t* HostAlloc(uint8_t* p, uint32_t bytes) {
        return p != nullptr ? p : static_cast<uint8_t*>(m_flashapi_p->MemAlloc(bytes));
    }
    void PartitionRead(unsigned i);
    void PartitionCheck(unsigned i);
    void PartitionLog(unsigned i);
    void OverlapCheck();
    void SelectionSet();
    bool StyleUsed(uint32_t style) const {
        for (unsigned i = 0; i < kParts; ++i)
            if (IsPartitionUsed(i) && m_part_style[i] == style) return true;
        return false;
    }
    // The first partition in use of style 2 or 3; kParts for none.
    uint32_t TablePartition() const {
        for (unsigned i = 0; i < kParts; ++i)
            if (IsPartitionUsed(i) && (m_part_style[i] == 2 || m_part_style[i] == 3)) return i;
        return kParts;
    }
    // Partition i's device block for logical block b.
    uint32_t Position(uint32_t i, uint32_t b) const { return b - m_part_datafile_start[i] + m_part_start[i]; }
    bool ExchangeOn(uint32_t block) const;
    void TablePageBuild(unsigned s, uint32_t e, uint32_t page, const uint8_t* image);
    bool SectorIntact(const uint8_t* sector, bool first) const;
    uint32_t SectorsPerPage() const { return m_page_sz_bytes2 / kSector; }
    uint32_t PageFirstBlock(uint32_t page) const { return page * 4 * m_mainarea_sz_bytes; }
};

// ---------------------------------------------------------------------------------------------
// Initialize

void BBMgr_MixedStyleMPF::PartitionRead(unsigned i) {
    char name[64];
    auto get = [&](const char* field, uint32_t& v) {
        std::snprintf(name, sizeof name, "QMP Partition %u %s", i + 1, field);
        return m_flashapi_p->SFValueGet(name, &v) != 0;
    };
    uint32_t v = 0;
    m_part_start[i] = get("Start", v) ? v : kNone;
    m_part_end[i] = get("End", v) ? v : kNone;
    m_part_length[i] = get("Length", v) ? v : 0;
    uint32_t attr = 0;
    const bool haveAttr = get("Attribute", attr);
    m_part_no_padding[i] = false;
    if (get("Style", v) && v != kNone) {
        m_part_style[i] = v;
    } else if (haveAttr && (attr & 0xFF) != 0xFF) {
        m_part_style[i] = attr & 0x7F;
        m_part_no_padding[i] = (attr & kNoPadding) != 0;
    } else {
        m_part_style[i] = 1;
    }
    const uint32_t start = m_part_start[i], end = m_part_end[i];
    if (get("maxBB", v) && v != kNone) {
        m_part_maxbb[i] = v;
    } else if (haveAttr && (attr >> 16) != 0xFFFF) {
        m_part_maxbb[i] = attr >> 16;
    } else if (m_part_style[i] == 0) {
        m_part_maxbb[i] = end - start;
    } else if (m_part_style[i] == 3) {
        m_part_maxbb[i] = end == start ? 0 : end - start - 1;
    } else {
        m_part_maxbb[i] = end - start + 1 - m_part_length[i];
    }
    m_part_datafile_start[i] = start;
}

// The placement relies on each partition in use holding its data inside [Start, End].
void BBMgr_MixedStyleMPF::PartitionCheck(unsigned i) {
    const uint32_t n = i + 1;
    const uint32_t start = m_part_start[i], end = m_part_end[i];
    if (end == kNone) ErrorRaisef(kErrConfig, __LINE__, kFile, "QMP Partition %u End is missing.", n);
    if (end >= m_dev_blocks) ErrorRaise(kErrConfig, __LINE__, kFile, "Partition End Address exceeds device size.");
    if (start > end) ErrorRaisef(kErrConfig, __LINE__, kFile, "QMP Partition %u Start lies above its End.", n);
    if (m_part_length[i] > end - start + 1)
        ErrorRaisef(kErrConfig, __LINE__, kFile, "QMP Partition %u Length exceeds the partition.", n);
    if (m_part_style[i] > 3)
        ErrorRaisef(kErrConfig, __LINE__, kFile, "QMP Partition %u Style 0x%X is not supported.", n,
                    m_part_style[i]);
}

// Partitions at fixed positions may share blocks (a bad block there counts in the lower one);
// where one of two sharing partitions skips, an image block of one could land on a block that
// holds an image block of the other.
void BBMgr_MixedStyleMPF::OverlapCheck() {
    bool any = false;
    for (unsigned i = 0; i < kParts; ++i) {
        if (!IsPartitionUsed(i)) continue;
        any = true;
        for (unsigned k = i + 1; k < kParts; ++k) {
            if (!IsPartitionUsed(k) || m_part_start[k] > m_part_end[i] || m_part_start[i] > m_part_end[k]) continue;
            const bool skips = m_part_style[i] == 1 || m_part_style[i] == 2 || m_part_style[k] == 1 || m_part_style[k] == 2;
            if (skips)
                ErrorRaisef(kErrConfig, __LINE__, kFile,
                            "QMP Partition %u overlaps QMP Partition %u, and bad blocks are skipped there.", i + 1,
                            k + 1);
        }
    }
    if (!any) ErrorRaise(kErrConfig, __LINE__, kFile, "No partition in use: nothing of the image would be programmed.");
}

void BBMgr_MixedStyleMPF::PartitionLog(unsigned i) {
    EvtLogf("Partition#%d: ", int(i));
    EvtLogf("start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ", m_part_start[i], m_part_end[i],
            m_part_length[i], int(m_part_datafile_start[i]));
    if (m_part_no_padding[i]) EvtLogf("NO PADDING ");
    EvtLogf("style = 0x%X, maxBB = #%d [IN BLOCK]\n", m_part_style[i], int(m_part_maxbb[i]));
    platform::DebugPrintf("Partition#%u is %s\n", i, m_part_style[i] < 4 ? kStyleNames[m_part_style[i]] : "?");
}

void BBMgr_MixedStyleMPF::SelectionSet() {
    for (uint32_t b = 0; b < NumBlocksProgGet(); ++b) {
        const uint32_t i = FindPartition(b);
        if (i == kParts) {
            m_flashapi_p->BlockFlagSet(1, b, 0);
            m_flashapi_p->BlockFlagsNotify();
        } else if (m_part_style[i] == 2 || m_part_style[i] == 3) {
            m_bbmap_block = b;
            platform::DebugPrintf("Found BBMAP block, setting program flag for block #%d\n", int(b));
            m_flashapi_p->BlockFlagSet(1, b, 1);
            m_flashapi_p->BlockFlagsNotify();
        }
    }
}

void BBMgr_MixedStyleMPF::Initialize() {
    platform::DebugPrintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
    BadBlockMgr::Initialize();
    m_bbmap_block = kNone;
    if (m_rs_field_p == nullptr) m_rs_field_p = new (std::nothrow) ecc::BinaryGaloisField(ecc::RsTableCode::kFieldDegree);
    if (m_rs_field_p == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory allocated\n");
    m_rs_gen = ecc::Rs520Generator(*m_rs_field_p);
    for (auto& p : m_table_page_p) p = HostAlloc(p, m_page_sz_bytes2);
    m_image_page_p = HostAlloc(m_image_page_p, m_page_sz_bytes2);
    for (const uint8_t* p : m_table_page_p)
        if (p == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory allocated\n");
    if (m_image_page_p == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory allocated\n");
    for (unsigned i = 0; i < kParts; ++i) PartitionRead(i);
    for (unsigned i = 0; i < kParts; ++i)
        if (IsPartitionUsed(i)) PartitionCheck(i);
    OverlapCheck();
    for (unsigned j = 0; j < kParts; ++j) {
        if (!IsPartitionUsed(j) || !m_part_no_padding[j] || m_part_end[j] - m_part_start[j] + 1 == m_part_length[j])
            continue;
        for (unsigned k = 0; k < kParts; ++k)
            if (IsPartitionUsed(k) && m_part_start[k] > m_part_start[j])
                ErrorRaisef(kErrConfig, __LINE__, kFile,
                            "Partition#%u is NO PADDING with partition#%u above it: their image data would lie "
                            "below their Start.", j, k);
    }
    for (unsigned i = 0; i < kParts; ++i)
        if (IsPartitionUsed(i)) PartitionLog(i);
    EvtLogLinesf("style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");
    SelectionSet();
    m_BadBlockInfo_p = HostAlloc(m_BadBlockInfo_p, m_dev_blocks);
    if (m_BadBlockInfo_p == nullptr) ExcErrorMsg(kErrInternal, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
    m_bbmarkmask = 0xFF00;
    m_bbmark_location = kSector * (m_page_sz_bytes2 / kSector) - 15;
    if (m_dev_word_size == 2)
        EvtLogLinesf("Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping "
                "function under 16bit mode.\n");
    const uint32_t perPage = 4 * m_mainarea_sz_bytes;
    m_BBTablepagesPerBlock = (m_dev_blocks + perPage - 1) / perPage;
    const uint32_t t = TablePartition();
    m_BBTablepages = t < kParts ? m_BBTablepagesPerBlock * m_part_length[t] : 0;
    m_table_seen_p = HostAlloc(m_table_seen_p, m_BBTablepagesPerBlock ? m_BBTablepagesPerBlock : 1);
    if (m_table_seen_p == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory allocated\n");
    std::memset(m_table_seen_p, 0, m_BBTablepagesPerBlock ? m_BBTablepagesPerBlock : 1);
    platform::DebugPrintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n", int(m_BBTablepagesPerBlock),
                          int(m_BBTablepages));
    EvtLogf("BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
            int((m_bbmark_location - m_page_size) / m_dev_word_size), unsigned(m_bbmarkmask));
}

// ---------------------------------------------------------------------------------------------
// Placement

uint32_t BBMgr_MixedStyleMPF::FindPartition(uint32_t b) const {
    for (unsigned i = 0; i < kParts; ++i) {
        if (!IsPartitionUsed(i) || b < m_part_start[i] || b > m_part_end[i]) continue;
        if (m_part_style[i] == 2) {
            if (b > m_part_end[i] - m_part_length[i]) return i;
        } else if (b >= m_part_datafile_start[i] && b - m_part_datafile_start[i] < m_part_length[i]) {
            return i;
        }
    }
    return kParts;
}

// The map block changes places with block 0 only while programming, and only when both carry
// image data: a block 0 outside every partition is never programmed, and an image that ends
// before the map block gives no data for it, so the exchange would leave block 0's data out.
bool BBMgr_MixedStyleMPF::ExchangeOn(uint32_t block) const {
    if (m_bbmap_block == kNone || (block != 0 && block != m_bbmap_block) || FindPartition(0) == kParts) return false;
    const uint32_t* op = m_flashapi_p->CurOpGet();
    if (op == nullptr || (op[0] != kCurOpProgram && op[0] != kCurOpProgramVerify)) return false;
    uint32_t imageBytes = 0;
    const char* text = m_flashapi_p->InfoStringGet(18);
    if (text == nullptr || !BBImageSizeParse(text, imageBytes)) return true;
    const uint64_t blockBytes = uint64_t(m_pages_per_blk) * m_page_sz_bytes;
    return uint64_t(m_bbmap_block + 1) * blockBytes <= imageBytes;
}

void BBMgr_MixedStyleMPF::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (ExchangeOn(logical)) {
        if (logical == 0)
            logical = m_bbmap_block;
        else if (logical == m_bbmap_block)
            logical = 0;
    }
    // A block in no partition holds no image data: it stays at its own number, where a Read of
    // the whole image (which asks for every block) gets no page of it.
    const uint32_t i = FindPartition(logical);
    if (i == kParts) {
        for (unsigned s = 0; s < kSockets; ++s) phys[s] = logical;
        return;
    }
    const uint32_t e = Position(i, logical);
    for (unsigned s = 0; s < kSockets; ++s) phys[s] = e;
    switch (m_part_style[i]) {
    case 0:
    case 3: return;
    case 1: BlockNumTranslate_Skip(e, phys, m_part_start[i]); return;
    case 2: Skip_Rev(e, phys, m_part_end[i]); return;
    default: ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
    }
}

void BBMgr_MixedStyleMPF::Skip_Rev(uint32_t block, uint32_t* phys, uint32_t end) {
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = 0; s < kSockets; ++s) {
        uint32_t c = block, top = end, n = 0;
        bool below = false;
        do {
            n = BadBlocksInRange(s, c, top);
            top = c - 1;
            below = n > c;
            c -= n;
        } while (n != 0 && !below && c <= top);
        phys[s] = c;
        if ((below || c >= m_dev_blocks) && (active & (1u << s))) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
    }
}

int BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
    if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
    for (unsigned s = 0; s < kSockets; ++s) {
        uint32_t count[kParts] = {};
        for (uint32_t k = 0; k < m_bb_listed[s]; ++k) {
            const uint32_t b = m_bb_list_p[s][k].ulBlock;
            for (unsigned i = 0; i < kParts; ++i)
                if (IsPartitionUsed(i) && b >= m_part_start[i] && b <= m_part_end[i]) {
                    ++count[i];
                    break;
                }
        }
        bool failed = false;
        for (unsigned i = 0; i < kParts && !failed; ++i) {
            if (!IsPartitionUsed(i) || count[i] <= m_part_maxbb[i]) continue;
            EvtLogLinesf("There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                    int(count[i]), int(i), int(s), int(m_part_maxbb[i]));
            failed = true;
            if (m_flashapi_p->MisCompare(AlgorithmTypes::BB_CHECK, uint8_t(1u << s), 0, 1) == 0) return 1;
        }
        // A skip or reverse skip that cannot keep the data inside the partition would land on
        // another partition's blocks.
        for (unsigned i = 0; i < kParts && !failed; ++i) {
            if (!IsPartitionUsed(i) || m_part_style[i] == 0 || m_part_style[i] == 3) continue;
            const uint32_t bad = BadBlocksInRange(s, m_part_start[i], m_part_end[i]);
            if (bad <= m_part_end[i] - m_part_start[i] + 1 - m_part_length[i]) continue;
            EvtLogf("Not enough blocks in partition %d on DUT%d \n", int(i), int(SocketNumChange(s + 1)));
            failed = true;
            if (m_flashapi_p->MisCompare(AlgorithmTypes::BB_CHECK, uint8_t(1u << s), 0, 1) == 0) return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Page data and the table copies

void BBMgr_MixedStyleMPF::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                                      ImagePageInfo& info) {
    if (ExchangeOn(block)) {
        const uint32_t other = block == 0 ? m_bbmap_block : 0;
        mode = DATA_MODE_GANG;
        const uint64_t at = (uint64_t(other) * m_pages_per_blk + page) * m_page_sz_bytes;
        uint8_t* into = m_image_page_p;
        if (page >= m_pages_per_blk || at > 0xFFFFFFFFull ||
            m_flashapi_p->ImageBufGet(uint32_t(at), &into, m_page_sz_bytes) != m_page_sz_bytes || into == nullptr) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = into;
        block = other;
    } else {
        PageDataGetBase(block, page, mode, ptrs, info);
    }
    const uint32_t i = FindPartition(block);
    if (i == kParts) {
        ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    const uint32_t e = Position(i, block);
    const uint32_t style = m_part_style[i];
    if (style == 0 || style == 3) {
        for (unsigned s = 0; s < kSockets; ++s)
            if (BadBlockListed(s, e)) {
                mode = DATA_MODE_SET;
                ptrs[s] = nullptr;
            }
    }
    if ((style == 2 || style == 3) && page < m_BBTablepagesPerBlock) {
        uint8_t* image = ptrs[0];
        for (unsigned s = 0; s < kSockets; ++s) {
            if (mode == DATA_MODE_GANG) ptrs[s] = image;
            if (ptrs[s] == nullptr) continue;
            TablePageBuild(s, e, page, ptrs[s]);
            ptrs[s] = m_table_page_p[s];
        }
        mode = DATA_MODE_SET;
    }
}

// The image's page, except where the block holds none: no partition takes it, or an active
// socket is bad at its fixed position.
void BBMgr_MixedStyleMPF::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    const uint32_t i = FindPartition(block);
    bool withheld = i == kParts;
    if (!withheld && (m_part_style[i] == 0 || m_part_style[i] == 3)) {
        const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
        for (unsigned s = 0; s < kSockets; ++s)
            if ((active & (1u << s)) && BadBlockListed(s, Position(i, block))) withheld = true;
    }
    if (withheld) {
        dst = nullptr;
        return;
    }
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
}

void BBMgr_MixedStyleMPF::TablePageBuild(unsigned s, uint32_t e, uint32_t page, const uint8_t* image) {
    if (m_rs_field_p == nullptr || m_table_page_p[s] == nullptr) {
        ExcErrorMsg(kErrInternal, __LINE__, kFile, "not intialized");
        return;
    }
    uint8_t* t = m_table_page_p[s];
    std::memcpy(t, image, m_page_sz_bytes2);
    BBMgr_SwapEndian(t, 0, nullptr, 0);
    const uint8_t* sig = e == m_dev_blocks - 1 ? kBBT2MainSig : kBBT2MirrorSig;
    if (m_page_sz_bytes2 >= kSigAt + 4) std::memcpy(t + kSigAt, sig, 4);
    for (uint32_t k = 0; k < SectorsPerPage(); ++k) {
        uint8_t* sector = t + kSector * k;
        if (k == 1) sector[kSectorData] = 0x01;
        const uint32_t q = PageFirstBlock(page) + kSectorBlocks * k;
        const BBT2Layout sectorLayout = {kSectorData, kSector, 1, false, q};
        BBT2StreamBuild(sectorLayout, sector, m_bb_list_p[s], q <= m_dev_blocks ? m_bb_listed[s] : 0, m_dev_blocks);
        ecc::Rs520Parity(*m_rs_field_p, m_rs_gen, sector, sector + kParityAt);
    }
    BBMgr_SwapEndian(t, 0, nullptr, 0);
}

// ---------------------------------------------------------------------------------------------
// Table read-back

int BBMgr_MixedStyleMPF::BB_TableQueryPage(int q, int& block, int& page) {
    const uint32_t t = TablePartition();
    if (q < 0 || uint32_t(q) >= m_BBTablepages || t == kParts) return 0;
    page = int(uint32_t(q) % m_BBTablepagesPerBlock);
    const uint32_t a = uint32_t(q) / m_BBTablepagesPerBlock;
    if (m_part_style[t] == 3)
        block = int(m_part_start[t] + a);
    else
        block = int(m_part_end[t] - m_BBTablepages / m_BBTablepagesPerBlock + 1 + a);
    platform::DebugPrintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", block, page);
    return 1;
}

// Sector 0 carries the signature; every sector carries its parity.
bool BBMgr_MixedStyleMPF::SectorIntact(const uint8_t* sector, bool first) const {
    if (first && !BBT2SignatureIs(sector + kSigAt, kBBT2MainSig) && !BBT2SignatureIs(sector + kSigAt, kBBT2MirrorSig)) {
        platform::DebugPuts("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
        return false;
    }
    uint8_t parity[ecc::kRs520ParityBytes];
    ecc::Rs520Parity(*m_rs_field_p, m_rs_gen, sector, parity);
    if (std::memcmp(parity, sector + kParityAt, sizeof parity) != 0) {
        platform::DebugPuts("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
        return false;
    }
    return true;
}

int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int q, uint16_t** results) {
    if (q < 0 || uint32_t(q) >= m_BBTablepages || m_BadBlockInfo_p == nullptr || m_rs_field_p == nullptr ||
        m_table_seen_p == nullptr)
        return 0;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    const uint32_t p = uint32_t(q) % m_BBTablepagesPerBlock;
    for (unsigned s = 0; s < kSockets; ++s) {
        if ((active & (1u << s)) == 0 || results[s] == nullptr) continue;
        uint8_t* t = m_table_page_p[s];
        std::memset(t, 0xFF, m_page_sz_bytes2);
        ReadBackBytes(results[s], t);
        BBMgr_SwapEndian(t, 0, nullptr, 0);
        // The copy counts only whole: every sector that holds blocks of the device.
        bool intact = true;
        uint32_t k = 0;
        for (; k < SectorsPerPage() && PageFirstBlock(p) + kSectorBlocks * k <= m_dev_blocks && intact; ++k)
            intact = SectorIntact(t + kSector * k, k == 0);
        if (!intact || k == 0) continue;
        for (uint32_t j = 0; j < k; ++j) {
            const BBT2Layout sectorLayout = {kSectorData, kSector, 1, false, PageFirstBlock(p) + kSectorBlocks * j};
            BBT2Decode(sectorLayout, t + kSector * j, m_dev_blocks, m_BadBlockInfo_p, uint8_t(1u << s));
        }
        if (int32_t(p) > m_table_page_max[s]) m_table_page_max[s] = int32_t(p);
        m_table_seen_p[p] = uint8_t(m_table_seen_p[p] | (1u << s));
    }
    return 1;
}

int BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(uint8_t* info) {
    if (info == nullptr || m_BadBlockInfo_p == nullptr) return 0;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = 0; s < kSockets; ++s) {
        if ((active & (1u << s)) == 0) continue;
        if (m_table_page_max[s] < int32_t(m_BBTablepagesPerBlock) - 1) return 0;
        for (uint32_t p = 0; m_table_seen_p != nullptr && p < m_BBTablepagesPerBlock; ++p)
            if ((m_table_seen_p[p] & (1u << s)) == 0) return 0;
    }
    std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}

BB_SCHEME_MODULE(0x9C, "Mixed style Multiple Partition", "BBMgr_MixedStyleMPF", BBMgr_MixedStyleMPF,
                 BBMgr_MixedStyleMPF::Construct)
