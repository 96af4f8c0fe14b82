// The NFC partition schemes' table, placement and read-back; format and policy in bb_nfctable.h.
#include "bbm/bb_nfctable.h"

#include <cstring>

#include "bbm/bb_marktable.h"
#include "ecc/hamming_vec.h"
#include "ecc/rs.h"
#include "hardware/LM_Phapi.h"

namespace {
constexpr int kErase = 0;
constexpr int kProgram = 1;
constexpr uint32_t kMarkEntries = 64;
constexpr uint32_t kSector = 528;
constexpr uint32_t kSectorData = 512;
constexpr uint8_t kSigRecord[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};   // "Bbt0", version, 0xFF
// The records of an all-0xFF sector 0 carrying each signature: bytes 512 .. 527, parity included.
constexpr uint8_t kMainRecord[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                                     0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
constexpr uint8_t kMirrorRecord[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                       0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};
constexpr uint32_t kTopRsBlocks = 4096;     // two sectors of stream
constexpr uint32_t kEveryBlocks = 2048;     // one sector of stream
constexpr uint32_t kReadBackLast = 4;       // "BBT Enabled" 1: the image's tables, in the last blocks
constexpr const char* kNoMemory = "Malloc is not successful.";
constexpr const char* kNoMemoryEvery = "No Enough memory allocated\n";

void PairsExchange(uint8_t* p, uint32_t n) {
    for (uint32_t k = 0; k + 1 < n; k += 2) {
        const uint8_t t = p[k];
        p[k] = p[k + 1];
        p[k + 1] = t;
    }
}
} // namespace

BBMgr_NfcPartitions::BBMgr_NfcPartitions(const NfcTableDesc& desc, uint32_t devBlocks,
                                         uint32_t imageBlocks, uint32_t pagesPerBlock,
                                         uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                                         FlashProgAPI* flashApi, uint8_t widthBits,
                                         uint32_t dieAvailStart, uint32_t dieImgStart,
                                         uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                         uint32_t wholeMax, uint32_t markOffset)
    : BBMgr_QmpPartitions(desc.file, BB_SHORT_DUT, devBlocks, imageBlocks, pagesPerBlock, maxBad,
                          mainWords, spareWords, flashApi, widthBits, dieAvailStart, dieImgStart,
                          dieAvailEnd, dieImgEnd, wholeMax, markOffset),
      m_desc(desc), m_last_part_start(devBlocks) {
    PartitionsClear();
}

BBMgr_NfcPartitions::~BBMgr_NfcPartitions() {
    if (m_flashapi_p == nullptr) return;
    for (uint8_t*& p : m_table_page_p) {
        if (p != nullptr) m_flashapi_p->MemFree(p);
        p = nullptr;
    }
    if (m_BadBlockInfo_p != nullptr) m_flashapi_p->MemFree(m_BadBlockInfo_p);
    m_BadBlockInfo_p = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Initialize

void BBMgr_NfcPartitions::Initialize() {
    ParamsRead();
    BadBlockMgr::Initialize();
    BuffersAlloc();
    PartitionParamsRead();
    PartitionsCheck();
    GeometryCheck();
    BlocksSelect();
    MapTablesAlloc();
    MarkTableBuild();
    if (m_desc.kind == NFC_TABLE_TOP_HAMMING) ImageMarkerCheck();
    if (TopCopies() == 2) CodecCheck();
}

// The parity of an erased sector 0 carrying each record must be the record's own: a codec that
// does not reproduce it would write tables the target cannot read.
void BBMgr_NfcPartitions::CodecCheck() const {
    for (const uint8_t* record : {kMainRecord, kMirrorRecord}) {
        uint8_t sector[kSector];
        std::memset(sector, 0xFF, sizeof sector);
        std::memcpy(sector + kSectorData, record, 7);
        ecc::calc_ecc(sector, sector + kSectorData);
        for (unsigned i = 0; i < 9; ++i) {
            if (sector[kSectorData + 7 + i] == record[7 + i]) continue;
            EvtLogf("BB-TABLE ECC Calculation Error! %X %X %X ", i, unsigned(record[7 + i]),
                    unsigned(sector[kSectorData + 7 + i]));
            ErrorRaise(kErrSetup, __LINE__, m_desc.file, "Bbt0 Signature has wrong ECC value.");
            return;
        }
    }
}

void BBMgr_NfcPartitions::ParamsRead() {
    alg_debug = 0;
    m_bbt_enabled = 0;
    if (m_desc.kind == NFC_TABLE_TOP_RS) {
        m_flashapi_p->SFValueGet("BBT Enabled", &m_bbt_enabled);
        alg_debug = 1;
        m_flashapi_p->SFValueGet("Debug Messages in Eventlog", &alg_debug);
        if (m_bbt_enabled > 1)
            ErrorRaisef(kErrConfig, __LINE__, m_desc.file, "BBT Enabled must be 0 or 1, not %u.", m_bbt_enabled);
        EvtLogf(m_desc.built, __DATE__, __TIME__, int(m_bbt_enabled), int(alg_debug));
    } else if (m_desc.kind == NFC_TABLE_TOP_HAMMING) {
        EvtLogf(m_desc.built, __DATE__, __TIME__, 0, 0);
        m_flashapi_p->SFValueGet("Debug Messages in Eventlog", &alg_debug);
    }
}

void BBMgr_NfcPartitions::BuffersAlloc() {
    const char* text = Every() ? kNoMemoryEvery : kNoMemory;
    for (uint8_t*& p : m_table_page_p) {
        if (p == nullptr) p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
        if (p == nullptr) ErrorRaise(kErrConfig, __LINE__, m_desc.file, text);
    }
    if (m_BadBlockInfo_p == nullptr) m_BadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_dev_blocks));
    if (m_BadBlockInfo_p == nullptr) ErrorRaise(kErrConfig, __LINE__, m_desc.file, text);
    std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
}

// The placement needs the partitions in use in ascending order, each inside itself and the
// device; the table partition must hold its copies beside its data.
void BBMgr_NfcPartitions::PartitionsCheck() {
    const char* file = m_desc.file;
    int below = -1;
    max_partitions = 0;
    for (unsigned i = 0; i < kBBQmpParts; ++i) {
        if (!IsPartitionUsed(i)) continue;
        if (m_part_end[i] >= m_dev_blocks)
            ErrorRaise(kErrConfig, __LINE__, file, "Partition End Address exceeds device size.");
        if (m_part_end[i] < m_part_start[i])
            ErrorRaise(kErrConfig, __LINE__, file, "Partition Start address exceeds end address.");
        if (m_part_length[i] > m_part_size[i])
            ErrorRaise(kErrConfig, __LINE__, file, "Partition length exceeds partition size.");
        const bool gap = m_desc.gap_is_overlap && i > 0 && !IsPartitionUsed(i - 1);
        if (gap || (below >= 0 && m_part_start[i] <= m_part_end[below]))
            ErrorRaise(kErrConfig, __LINE__, file, "Partition overlap.");
        below = int(i);
        max_partitions = int32_t(i + 1);
    }
    PartitionsInUseCheck();
    if (Every()) {
        m_last_part_start = m_part_start[below];
        if (m_last_part_start == m_part_start[0]) m_last_part_start = m_dev_blocks;
    }
    const int t = TablePartition();
    if (Top() && t >= 0 && TableDataCount() + TopCopies() > m_part_size[t])
        ErrorRaisef(kErrConfig, __LINE__, file, "%s leaves no room in its partition for the bad block table.",
                    m_part_length_name[t]);
}

void BBMgr_NfcPartitions::GeometryCheck() {
    uint32_t blocks = 0, pageBytes = 0;
    switch (m_desc.kind) {
    case NFC_TABLE_TOP_HAMMING:
        blocks = 4 * HammingAt();
        pageBytes = HammingAt() + 11 > kSectorData ? HammingAt() + 11 : kSectorData;
        break;
    case NFC_TABLE_TOP_RS: blocks = kTopRsBlocks; pageBytes = 2 * kSector; break;
    case NFC_TABLE_EVERY_BLOCK_RS: blocks = kEveryBlocks; pageBytes = kSector; break;
    }
    if (m_dev_blocks > blocks)
        ErrorRaisef(kErrConfig, __LINE__, m_desc.file, "The bad block table holds %u blocks, the device has %u.",
                    blocks, m_dev_blocks);
    if (m_page_sz_bytes < pageBytes)
        ErrorRaisef(kErrConfig, __LINE__, m_desc.file, "The bad block table needs pages of %u bytes, not %u.",
                    pageBytes, m_page_sz_bytes);
}

uint32_t BBMgr_NfcPartitions::TopCopies() const {
    if (m_desc.kind == NFC_TABLE_TOP_HAMMING) return 1;
    if (m_desc.kind == NFC_TABLE_TOP_RS) return m_bbt_enabled == 0 ? 2 : 0;
    return 0;
}

int BBMgr_NfcPartitions::TablePartition() const {
    if (max_partitions <= 0) return -1;
    if (Every()) return m_last_part_start < m_dev_blocks ? max_partitions - 1 : -1;
    return Top() ? max_partitions - 1 : -1;
}

bool BBMgr_NfcPartitions::IsCopyBlock(uint32_t logical) const {
    const uint32_t copies = TopCopies();
    return logical < m_dev_blocks && logical + copies >= m_dev_blocks;
}

// The table partition's data range: from End down for the Reed-Solomon top layout, else from
// Start up.
uint32_t BBMgr_NfcPartitions::TableDataCount() const {
    const int t = TablePartition();
    if (t < 0) return 0;
    const uint32_t len = m_part_length[t];
    const uint32_t first = m_desc.kind == NFC_TABLE_TOP_RS ? m_part_end[t] + 1 - len : m_part_start[t];
    uint32_t n = 0;
    for (uint32_t b = first; b < first + len; ++b) n += IsCopyBlock(b) ? 0 : 1;
    return n;
}

void BBMgr_NfcPartitions::BlocksSelect() {
    for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashapi_p->BlockFlagSet(kProgram, b, 0);
    const int t = TablePartition();
    for (unsigned i = 0; i < kBBQmpParts; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const uint32_t len = m_part_length[i];
        const bool fromEnd = m_desc.kind == NFC_TABLE_TOP_RS && int(i) == t;
        const uint32_t first = fromEnd ? m_part_end[i] + 1 - len : m_part_start[i];
        for (uint32_t b = first; b < first + len; ++b) m_flashapi_p->BlockFlagSet(kProgram, b, 1);
    }
    for (uint32_t c = 0; Top() && c < TopCopies(); ++c) m_flashapi_p->BlockFlagSet(kProgram, m_dev_blocks - 1 - c, 1);
    m_flashapi_p->BlockFlagsNotify();
}

void BBMgr_NfcPartitions::MarkTableBuild() {
    if (m_SpecialBBMark_p != nullptr) return;
    if (Every()) {
        BBMarkWidthCheck(*this, m_desc.file, __LINE__);
        uint16_t codes[kMarkEntries] = {};
        if (m_dev_word_size == 1) {
            codes[0] = codes[53] = BBMARK_CODE_LOW_AND;
            codes[54] = BBMARK_CODE_END;
        } else {
            codes[0] = codes[5] = BBMARK_CODE_WORD_AND;
            codes[6] = BBMARK_CODE_END;
        }
        m_SpecialBBMark_p = BBMarkTableFixedBuild(m_flashapi_p, kMarkEntries, codes, kMarkEntries);
    } else {
        BBMarkWidthCheck(*this, m_desc.file, __LINE__, "device data width specified nither 16 nor 8!?");
        m_SpecialBBMark_p = BBMarkTableStdBuild(*this, {kMarkEntries, true, true}, m_desc.file);
    }
    if (m_SpecialBBMark_p == nullptr) ErrorRaise(kErrConfig, __LINE__, m_desc.file, Every() ? kNoMemoryEvery : kNoMemory);
}

// The table page is the image's page 0 of the last block with the table written over it: an
// image without the marker there has nothing to carry the table, and is refused before the job
// writes anything.
void BBMgr_NfcPartitions::ImageMarkerCheck() {
    const uint64_t offset = uint64_t(m_dev_blocks - 1) * m_pages_per_blk * m_page_sz_bytes;
    uint8_t head[sizeof kSigRecord] = {};
    uint8_t* dst = head;
    const bool got = offset <= 0xFFFFFFFFu && m_flashapi_p->ImageBufGet(uint32_t(offset), &dst, sizeof head) >= sizeof head;
    if (got && std::memcmp(dst, kSigRecord, sizeof head) == 0) return;
    EvtLogf("BB-TABLE not found in image.bin - %d", 0);
    ErrorRaise(kErrSetup, __LINE__, m_desc.file, "Bbt0 Signature not found in image.bin");
}

// ---------------------------------------------------------------------------------------------
// Placement

void BBMgr_NfcPartitions::PartitionCountCheck(unsigned s, unsigned i, uint32_t bad) {
    if (int(i) != TablePartition() || !Top()) return BBPartitioned::PartitionCountCheck(s, i, bad);
    const uint32_t good = m_part_size[i] - bad;
    if (good == 0) {
        EvtLogf("Too many bad (%d) blocks in partition %d on DUT%d", int(bad), int(i), int(SocketNumChange(s + 1)));
        if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), bad, 0x4444) == 0) m_short_stop_asked = true;
    } else if (good < TableDataCount() + TopCopies()) {
        PartitionShortReport(s, i);
    }
}

// The copies take the highest good blocks; the other blocks of the partition fill the rest in
// the order its data is counted.
void BBMgr_NfcPartitions::PartitionFill(unsigned s, unsigned i) {
    if (int(i) != TablePartition() || !Top()) return BBPartitioned::PartitionFill(s, i);
    const uint32_t start = m_part_start[i], end = m_part_end[i];
    uint32_t* map = m_blk_map_p[s];
    uint32_t copy = 0;
    uint32_t taken[2] = {kBBMapNone, kBBMapNone};
    for (uint32_t b = end + 1; b-- > start && copy < TopCopies();) {
        if (BadBlockListed(s, b)) continue;
        taken[copy] = b;
        map[m_dev_blocks - 1 - copy] = b;
        ++copy;
    }
    if (taken[0] != kBBMapNone && taken[0] != m_dev_blocks - 1)
        EvtLogf("Mapped socket: %d  BB/PP-table blocks to: %d ", int(SocketNumChange(s + 1)), int(taken[0]));
    auto usable = [&](uint32_t b) { return !BadBlockListed(s, b) && b != taken[0] && b != taken[1]; };
    if (m_desc.kind == NFC_TABLE_TOP_RS) {
        uint32_t p = end + 1;
        for (uint32_t l = end + 1; l-- > start;) {
            if (IsCopyBlock(l)) continue;
            while (p > start && !usable(p - 1)) --p;
            if (p == start) break;
            map[l] = --p;
        }
    } else {
        uint32_t p = start;
        for (uint32_t l = start; l <= end; ++l) {
            if (IsCopyBlock(l)) continue;
            while (p <= end && !usable(p)) ++p;
            if (p > end) break;
            map[l] = p++;
        }
    }
}

void BBMgr_NfcPartitions::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (!Every() && logical >= m_dev_blocks) {
        ErrorRaise(kErrSetup, __LINE__, m_desc.file, "Wrong Block # Passed In");
        return;
    }
    BBMgr_QmpPartitions::BlockNumTranslate(logical, phys);
}

int BBMgr_NfcPartitions::BadBlocksReadNotify() {
    const int r = BBMgr_QmpPartitions::BadBlocksReadNotify();
    if (r != 0 || (alg_debug == 0 && m_desc.kind != NFC_TABLE_TOP_RS)) return r;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = kSockets; s-- > 0;) {
        if ((active & (1u << s)) == 0) continue;
        for (int i = 0; i < max_partitions; ++i) {
            if (i == 0) EvtLogf("Skt P StartB EndB Size BB");
            if (!IsPartitionUsed(unsigned(i))) continue;
            EvtLogf("%3X %1X %4d %4d %4d %4d", unsigned(SocketNumChange(s + 1)), unsigned(i), int(m_part_start[i]),
                    int(m_part_end[i]), int(m_part_length[i]), int(m_part_bad_count[s][i]));
        }
    }
    for (unsigned s = kSockets; s-- > 0;)
        for (uint32_t k = 0; k < m_bb_listed[s]; ++k) {
            const uint32_t b = m_bb_list_p[s][k].ulBlock;
            EvtLogf("SKT:%d, Blocks mapped %d --> %d", int(SocketNumChange(s + 1)), int(b), int(MapEntry(s, b)));
        }
    return r;
}

int BBMgr_NfcPartitions::GetPreProgBlock(uint32_t, uint32_t* phys) {
    const uint32_t last = m_dev_blocks - 1;
    if (phys != nullptr) BlockNumTranslate(last, phys);
    if (m_desc.preprog_line != nullptr) EvtLogf(m_desc.preprog_line, int(last));
    return int(last);
}

// ---------------------------------------------------------------------------------------------
// The table pages

BBT2Layout BBMgr_NfcPartitions::Layout() const {
    switch (m_desc.kind) {
    case NFC_TABLE_TOP_HAMMING: return {HammingAt(), HammingAt(), 1, false};
    case NFC_TABLE_TOP_RS: return {kSectorData, kSector, 2, false};
    case NFC_TABLE_EVERY_BLOCK_RS: break;
    }
    return kBBT2Standard;
}

void BBMgr_NfcPartitions::TablePageBuild(unsigned s, uint32_t block, const uint8_t* image) {
    uint8_t* p = m_table_page_p[s];
    const bool x16 = m_dev_word_size == 2;
    if (m_desc.kind == NFC_TABLE_TOP_HAMMING) std::memcpy(p, image, m_page_sz_bytes);
    else std::memset(p, 0xFF, m_page_sz_bytes);
    BBT2StreamBuild(Layout(), p, m_bb_list_p[s], m_bb_listed[s], m_dev_blocks);
    switch (m_desc.kind) {
    case NFC_TABLE_TOP_HAMMING: {
        const uint32_t at = HammingAt();
        std::memcpy(p + at, kSigRecord, sizeof kSigRecord);
        if (x16) PairsExchange(p, m_page_sz_bytes);
        const uint32_t e = ecc::make_ecc_512byte(p), f = ecc::make_ecc_3byte(p + at);
        const uint8_t code[5] = {uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16), uint8_t(f), uint8_t(f >> 8)};
        std::memcpy(p + at + 6, code, sizeof code);
        break;
    }
    case NFC_TABLE_TOP_RS:
        // The whole record goes in first: on a 16-bit bus its parity byte 519 moves to 518, inside
        // what the parity covers.
        std::memcpy(p + kSectorData, block == m_dev_blocks - 1 ? kMainRecord : kMirrorRecord, sizeof kMainRecord);
        if (x16) PairsExchange(p, m_page_sz_bytes);
        ecc::calc_ecc(p, p + kSectorData);
        ecc::calc_ecc(p + kSector, p + kSector + kSectorData);
        break;
    case NFC_TABLE_EVERY_BLOCK_RS:
        std::memcpy(p + kSectorData, kSigRecord, 5);
        if (x16) {
            static constexpr uint8_t kRecord16[6] = {0x62, 0x42, 0x30, 0x74, 0xFF, 0x01};
            std::memcpy(p + kSectorData, kRecord16, sizeof kRecord16);
        }
        ecc::calc_ecc(p, p + kSectorData);
        break;
    }
}

void BBMgr_NfcPartitions::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                                      ImagePageInfo& info) {
    if (Every() && (block >= NumBlocksProgGet() || page >= m_pages_per_blk)) {
        ErrorRaise(kErrRange, __LINE__, m_desc.file, nullptr);
        return;
    }
    BBMgr_QmpPartitions::PageDataGet(block, page, mode, ptrs, info);
    if (m_desc.kind == NFC_TABLE_TOP_RS && page == 0 && block + 2 >= m_dev_blocks)
        EvtLogf("PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", int(block), int(page), int(m_page_sz_bytes),
                unsigned(m_bbt_enabled));
    const bool table = page == 0 && (Every() ? block >= m_last_part_start : Top() && IsCopyBlock(block));
    if (!table) return;
    const uint8_t* image = mode == DATA_MODE_GANG ? ptrs[0] : nullptr;
    for (unsigned s = 0; image == nullptr && mode == DATA_MODE_SET && s < kSockets; ++s) image = ptrs[s];
    if (m_desc.kind == NFC_TABLE_TOP_HAMMING && (image == nullptr || std::memcmp(image, kSigRecord, sizeof kSigRecord) != 0)) {
        EvtLogf("BB-TABLE not found in image.bin - %d", int(page));
        ErrorRaise(kErrSetup, __LINE__, m_desc.file, "Bbt0 Signature not found in image.bin");
        return;
    }
    for (unsigned s = 0; s < kSockets; ++s) {
        if (!BlockMapped(s, block)) {
            ptrs[s] = nullptr;
            continue;
        }
        TablePageBuild(s, block, image);
        ptrs[s] = m_table_page_p[s];
    }
    mode = DATA_MODE_SET;
}

// ---------------------------------------------------------------------------------------------
// Read-back

int BBMgr_NfcPartitions::BB_InitialHandleBBMark() {
    m_last_table_index = -1;
    if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    for (unsigned s = 0; s < kSockets; ++s) {
        m_table_block[s] = 0;
        m_table_found[s] = false;
    }
    return 1;
}

int BBMgr_NfcPartitions::BB_TableGetNumPages() {
    if (Every()) return 0;
    const int t = TablePartition();
    if (TopCopies() == 0 || t < 0) return int(m_dev_blocks < kReadBackLast ? m_dev_blocks : kReadBackLast);
    return int(m_part_size[t]);
}

// Downwards from the top of the table partition, where the copies were written.
int BBMgr_NfcPartitions::BB_TableQueryPage(int q, int& block, int& page) {
    if (q < 0 || q >= BB_TableGetNumPages()) return 0;
    const int t = TablePartition();
    const uint32_t top = TopCopies() == 0 || t < 0 ? m_dev_blocks - 1 : m_part_end[t];
    block = int(top - uint32_t(q));
    page = 0;
    return 1;
}

void BBMgr_NfcPartitions::PageToBytes(const uint16_t* words, uint8_t* out) const {
    if (m_dev_word_size == 1) {
        for (uint32_t k = 0; k < m_page_sz_bytes; ++k) out[k] = uint8_t(words[k]);
        return;
    }
    // A 16-bit word carries page byte 2k in its high half; the writer exchanged the pairs.
    for (uint32_t k = 0; k + 1 < m_page_sz_bytes; k += 2) {
        out[k] = uint8_t(words[k / 2]);
        out[k + 1] = uint8_t(words[k / 2] >> 8);
    }
}

int BBMgr_NfcPartitions::BB_TableAnalyzeResult(int q, uint16_t** pages) {
    if (q == 0 && m_desc.search_line != nullptr && (alg_debug != 0 || m_desc.kind == NFC_TABLE_TOP_HAMMING)) {
        if (m_desc.kind == NFC_TABLE_TOP_RS) EvtLogf(m_desc.search_line, q, unsigned(m_dev_blocks - 4), unsigned(m_page_size));
        else EvtLogf(m_desc.search_line, q, unsigned(m_page_size));
    }
    int block = 0, page = 0;
    if (pages == nullptr || BB_TableQueryPage(q, block, page) == 0) return 0;
    const uint32_t sigAt = m_desc.kind == NFC_TABLE_TOP_HAMMING ? HammingAt() : kSectorData;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    bool all = true;
    for (unsigned s = 0; s < kSockets; ++s) {
        if ((active & (1u << s)) == 0 || m_table_found[s]) continue;
        if (pages[s] == nullptr) {
            all = false;
            continue;
        }
        uint8_t* buf = m_table_page_p[s];
        PageToBytes(pages[s], buf);
        if (std::memcmp(buf + sigAt, kSigRecord, sizeof kSigRecord) == 0) TableRead(s, uint32_t(block), q);
        all = all && m_table_found[s];
    }
    return all ? 0 : 1;
}

// Only a 00 pair marks a block bad; the table's own block is not taken from it.
void BBMgr_NfcPartitions::TableRead(unsigned s, uint32_t block, int q) {
    if (alg_debug > 1 || (m_desc.kind == NFC_TABLE_TOP_RS && alg_debug != 0))
        EvtLogf("BB-Signature found in device: %d  block: %d  index: %d", int(SocketNumChange(s + 1)), int(block), q);
    const BBT2Layout l = Layout();
    const uint32_t n = m_dev_blocks < BBT2Capacity(l) ? m_dev_blocks : BBT2Capacity(l);
    for (uint32_t b = 0; b < n; ++b) {
        if (BBT2CodeGet(l, m_table_page_p[s], b) != BBT2_BAD) continue;
        if (b != block) {
            m_BadBlockInfo_p[b] |= uint8_t(1u << s);
            continue;
        }
        const bool on = m_desc.kind == NFC_TABLE_TOP_RS || alg_debug >= 2;
        if (alg_debug == 0) continue;
        EvtLogf(on ? "BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block."
                   : "BBmark found: s:%d b:%d i:%d, Disabling Erase & Program for BBTABLE block.",
                int(SocketNumChange(s + 1)), int(block), q);
        m_flashapi_p->BlockFlagSet(kErase, m_dev_blocks - 1, on ? 1 : 0);
        m_flashapi_p->BlockFlagSet(kProgram, m_dev_blocks - 1, on ? 1 : 0);
        m_flashapi_p->BlockFlagsNotify();
    }
    m_table_block[s] = block;
    m_table_found[s] = true;
    m_last_table_index = q;
}

int BBMgr_NfcPartitions::BB_GetBadBlockInfo(uint8_t* info) {
    if (info == nullptr || m_last_table_index == -1 || m_BadBlockInfo_p == nullptr) return 0;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = 0; s < kSockets; ++s) {
        if ((active & (1u << s)) == 0 || m_table_found[s]) continue;
        EvtLogf("Fresh and Reprogram devices are mixed %x", unsigned(m_last_table_index));
        m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0x4242, 1);
    }
    std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}
