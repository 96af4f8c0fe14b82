// "MTK NAND FDM 4.5" (ID 0x9D). The MTK layout of BBMgr_MTK (code area, FS regions with their
// index table and pattern blocks, boot header, block maps, pattern pages) read from "MTK
// Partition N Start/Size/CodeFlag/MRFlag/Max blocks", "Version" and "Feature set"; the FS
// partition's Max blocks is its FS block count, MRFlag 1 marks map partitions ("ENFB") and 2
// reserved ones ("RESB").
//
// Feature set bit 0 set: the code area is skip-mapped from block 0 and the last page of
// partition 2's first block is the partition list (32-bit count). Bit 0 clear: pages 0..2 of
// partition 2's first block are the FOTA header pages (super-block text, the partition range
// table with its checksum, the partition list), and from the first partition index j >= 2 with
// Max blocks on, each code partition starts on its own good blocks right after the previous
// partition's reserved span (its physical start + Max blocks) or, without one, after its last
// block. A partition that outgrows its span fails the socket, as does a code area in which two
// logical blocks (of overlapping partitions) would share a physical block; logical blocks between
// partitions have no block. Version 2 gives the spare layout with 3-byte codes per 256 bytes, else version
// 1. FOTA page 0 gets a fresh spare area like every other rebuilt page.
#include "bbm/schemes/BBMgr_MTK_FDM45.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_MTK_FDM45";
} // namespace

BBMgr_MTK_FDM45::BBMgr_MTK_FDM45(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                                 uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                                 FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                                 uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                 uint32_t wholeMax, uint32_t markOffset)
    : BBMgr_MtkLayout(kFile, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                      widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
    m_fs_debug = false;
    m_list_style = mtk::kMtkList32;
    platform::DebugPuts("BBMgr_MTK_FDM45: ctor\n");
}

BBMgr_MTK_FDM45::~BBMgr_MTK_FDM45() { platform::DebugPuts("BBMgr_MTK_FDM45: dtor\n"); }

BadBlockMgr* BBMgr_MTK_FDM45::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_MTK_FDM45>(params);
}

void BBMgr_MTK_FDM45::ParamsRead() {
    for (unsigned n = 0; n < kParts; ++n) {
        m_dwPartitionStartBlock[n] = PartitionParamRead(n, "Start", __LINE__);
        m_dwPartitionSize[n] = PartitionParamRead(n, "Size", __LINE__);
        m_dwPartitionCodeFlag[n] = PartitionParamRead(n, "CodeFlag", __LINE__);
        m_dwPartitionMRFlag[n] = PartitionParamRead(n, "MRFlag", __LINE__);
        m_dwPartitionMaxblocks[n] = PartitionParamRead(n, "Max blocks", __LINE__);
        PartitionStartCheck(n);
        m_parts[n].mapFlag = m_dwPartitionMRFlag[n];
        m_parts[n].maxBlocks = m_dwPartitionMaxblocks[n];
    }
    SFValueGetPrivate("Version", &m_version, __LINE__, kFile);
    SFValueGetPrivate("Feature set", &m_feature_set, __LINE__, kFile);
    m_spare_version = m_version == 2 ? mtk::kMtkSpareV2 : mtk::kMtkSpareV1;
    m_fota_pages = (m_feature_set & 1) == 0;
}

uint8_t BBMgr_MTK_FDM45::CodeAreaMap(unsigned s) {
    if (!m_fota_pages) return BBMgr_MtkLayout::CodeAreaMap(s);
    return SpanMap(s);
}

// Partitions 2 .. end - 1 (indices) are the run of code partitions; from j, the first of them
// with a span, each partition is placed after its predecessor's span.
uint8_t BBMgr_MTK_FDM45::SpanMap(unsigned s) {
    unsigned end = 2;
    while (end < kParts && m_dwPartitionCodeFlag[end] == 1) ++end;
    unsigned j = 2;
    while (j < end && m_dwPartitionMaxblocks[j] == 0) ++j;
    if (j == end) {
        CodeSkipMap(s, m_FS_Start);
        return 1;
    }
    // Up to the end of partition j - 1: the blocks between it and partition j would share the
    // blocks that partition j starts on.
    const uint64_t startJ = m_dwPartitionStartBlock[j] < m_FS_Start ? m_dwPartitionStartBlock[j] : m_FS_Start;
    const uint64_t prevEnd = uint64_t(m_dwPartitionStartBlock[j - 1]) + m_dwPartitionSize[j - 1];
    CodeSkipMap(s, uint32_t(prevEnd < startJ ? prevEnd : startJ));
    const mtk::MtkPageContext c{m_dwBlockMap[s], m_dev_blocks, m_parts, 0, 0, 0, 0};
    for (unsigned p = j; p < end; ++p) {
        const unsigned q = p - 1;
        if (!IsPartitionUsed(p) || !IsPartitionUsed(q)) continue;
        const uint32_t first = c.Phys(m_dwPartitionStartBlock[q]);
        const uint32_t last = c.Phys(uint64_t(m_dwPartitionStartBlock[q]) + m_dwPartitionSize[q] - 1);
        const uint32_t anchor = m_dwPartitionMaxblocks[q] != 0 ? first : last;
        if (anchor == kNone) continue;   // left without blocks: the code area check fails it
        const uint64_t base = m_dwPartitionMaxblocks[q] != 0 ? uint64_t(first) + m_dwPartitionMaxblocks[q] : uint64_t(last) + 1;
        RunMap(s, m_dwPartitionStartBlock[p], m_dwPartitionSize[p], base);
    }
    return SpanCheck(s, j - 1 > 1 ? j - 1 : 1, end);
}

// Every partition with a span in [first, end) ends within it.
uint8_t BBMgr_MTK_FDM45::SpanCheck(unsigned s, unsigned first, unsigned end) {
    const mtk::MtkPageContext c{m_dwBlockMap[s], m_dev_blocks, m_parts, 0, 0, 0, 0};
    for (unsigned p = first; p < end; ++p) {
        const uint32_t span = m_dwPartitionMaxblocks[p];
        if (!IsPartitionUsed(p) || span == 0 || m_dwPartitionSize[p] == 0) continue;
        const uint32_t head = c.Phys(m_dwPartitionStartBlock[p]);
        const uint32_t tail = c.Phys(uint64_t(m_dwPartitionStartBlock[p]) + m_dwPartitionSize[p] - 1);
        if (head == kNone || tail == kNone || uint64_t(tail) < uint64_t(head) + span) continue;
        return SocketFail(s, "MTK Partition %u outgrows its reserved span of %u blocks on DUT%d", p + 1,
                          unsigned(span), int(SocketNumChange(s + 1)));
    }
    return 1;
}

BB_SCHEME_MODULE(0x9D, "MTK NAND FDM 4.5", "BBMgr_MTK_FDM45", BBMgr_MTK_FDM45, BBMgr_MTK_FDM45::Construct)
