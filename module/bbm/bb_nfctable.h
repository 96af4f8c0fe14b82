// The NFC partition schemes (0xAD, 0xDC, 0xA0): the QMP partition set ("QMP Partition N
// Start/End/Length", 16 partitions, skip inside each) with a two-bit bad-block table page
// (bb_bbt2.h) that an i.MX NAND flash controller target reads, protected by that controller's
// code. What differs between the schemes is a descriptor:
//
//   TABLE_TOP_HAMMING (0xAD)  page 0 of logical block D - 1 (D = device blocks) is the image's
//       page with, per socket, stream bytes 0 .. L - 1 (L = main bus words / 4, stream byte n at
//       page byte n), "Bbt0" 0x01 0xFF at L .. L + 5, make_ecc_512byte of bytes 0 .. 511 at
//       L + 6 .. L + 8 and make_ecc_3byte of bytes L .. L + 2 at L + 9 .. L + 10, each little end
//       first; the rest of the page is the image's. The image must carry "Bbt0" 0x01 0xFF at the
//       start of that page.
//   TABLE_TOP_RS (0xDC)  main copy in page 0 of logical D - 1, mirror ("1tbB") in page 0 of
//       logical D - 2, the standard 528-byte sector layout over two sectors (up to 4096 blocks),
//       every other byte 0xFF, calc_ecc parity of each sector in its spare bytes 7 .. 15; with
//       "BBT Enabled" 1 no table is written and the last partition is an ordinary one.
//   TABLE_EVERY_BLOCK_RS (0xA0)  page 0 of every programmed block of the last partition in use
//       (unless partition 1 is the only one) carries the socket's table: one sector (up to 2048
//       blocks), "Bbt0" 0x01 at 512 .. 516, calc_ecc over bytes 0 .. 518 into 519 .. 527, the
//       rest 0xFF.
// On a 16-bit bus the top-of-partition layouts exchange the bytes of every word of the page
// before the parity, which is computed over the exchanged bytes; the every-block layout
// exchanges the signature record only.
//
// Placement: every partition but the table partition skips its bad blocks from Start (QMP fill).
// In the table partition (the last in use, for the top layouts) the table copies go on the
// highest good blocks, main copy highest; the partition's other blocks fill the remaining good
// blocks, from Start upwards (0xAD) or from End downwards (0xDC, whose last-partition data is
// counted from End), so on a device without bad blocks everything keeps its own number. A
// socket whose table partition cannot hold its tables and data fails alone; a copy never shares
// a block with another copy, an image block or a bad block.
//
// Read-back (top layouts, mark style 2 when "bad block detection" is on): the table
// partition's blocks from End down, page 0; on each socket the highest block holding the main
// signature is its table, and its 00 pairs are the socket's bad blocks (the table's own block
// excepted). A socket without a table beside one with a table fails ("Fresh and Reprogram
// devices are mixed %x"); none with a table leaves the decision to the core.
//
// Refused at Initialize (0x229, before any data is written): partitions out of order,
// overlapping, with Start above End or Length above End - Start + 1, none in use, an End past the
// device; a table partition without room for its copies beside its data; a device the table
// layout cannot describe; a "Bad Block Marker Offset" outside the mark table; and (0xAD, 0x228)
// an image without the table marker.
#pragma once
#include <cstdint>

#include "bbm/bb_bbt2.h"
#include "bbm/bb_partition.h"

enum NFC_TABLE_KIND_E : uint8_t {
    NFC_TABLE_TOP_HAMMING = 0,
    NFC_TABLE_TOP_RS = 1,
    NFC_TABLE_EVERY_BLOCK_RS = 2,
};

struct NfcTableDesc {
    NFC_TABLE_KIND_E kind;
    const char* file;            // module name in errors
    const char* built;           // the build line's format (date, time)
    const char* preprog_line;    // the pre-programmed block's event-log line; null: none
    const char* search_line;     // the read-back's first line (index, page words)
    bool gap_is_overlap;         // a partition in use after one not in use is refused
};

class BBMgr_NfcPartitions : public BBMgr_QmpPartitions {
public:
    BBMgr_NfcPartitions(const NfcTableDesc& desc, uint32_t devBlocks, uint32_t imageBlocks,
                        uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                        uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                        uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                        uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset);
    ~BBMgr_NfcPartitions() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return m_SpecialBBMark_p != nullptr ? 1 : 0; }
    int FillBadBlocksWithZeros() override { return Every() ? 1 : 0; }
    uint32_t GetNumBlocksPreProg() override { return Every() ? 0 : 1; }
    int GetPreProgBlock(uint32_t index, uint32_t* phys) override;
    BBMARK_STYLE_E BB_QueryStyle() override { return Every() ? BBMARK_DEFAULT : BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int q, int& block, int& page) override;
    int BB_TableAnalyzeResult(int q, uint16_t** pages) override;
    int BB_TableGetNumPages() override;
    int BB_GetBadBlockInfo(uint8_t* info) override;

    // Copies the scheme writes (0 with "BBT Enabled" 1 or for the every-block layout, whose
    // tables ride on the partition's data blocks).
    uint32_t TopCopies() const;
    // The table partition's index; -1 when there is none.
    int TablePartition() const;
    // The table page of socket s for logical block `block` (page 0), built into m_table_page_p[s]
    // from the socket's list and, for the Hamming layout, the image page.
    void TablePageBuild(unsigned s, uint32_t block, const uint8_t* image);

    NfcTableDesc m_desc;
    uint32_t m_bbt_enabled = 0;     // "BBT Enabled" (0xDC): 1 = no tables of the scheme's own
    uint32_t alg_debug = 0;         // "Debug Messages in Eventlog"
    int32_t max_partitions = 0;     // 1 + the highest partition in use
    uint32_t m_last_part_start;     // every-block layout: first block carrying the table page
    uint8_t* m_table_page_p[kSockets] = {};
    uint8_t* m_BadBlockInfo_p = nullptr;
    uint32_t m_table_block[kSockets] = {};   // read-back: block of the socket's table
    bool m_table_found[kSockets] = {};
    int32_t m_last_table_index = -1;

protected:
    void PartitionFill(unsigned s, unsigned i) override;
    void PartitionCountCheck(unsigned s, unsigned i, uint32_t bad) override;

private:
    bool Every() const { return m_desc.kind == NFC_TABLE_EVERY_BLOCK_RS; }
    bool Top() const { return !Every() && TopCopies() != 0; }
    uint32_t HammingAt() const { return m_page_size / 4; }
    BBT2Layout Layout() const;
    void ParamsRead();
    void PartitionsCheck();
    void BlocksSelect();
    void GeometryCheck();
    void ImageMarkerCheck();
    void CodecCheck() const;
    void BuffersAlloc();
    void MarkTableBuild();
    void PageToBytes(const uint16_t* words, uint8_t* out) const;
    void TableRead(unsigned s, uint32_t block, int q);
    // Logical blocks of the table partition that carry data (not the copies), ascending.
    uint32_t TableDataCount() const;
    bool IsCopyBlock(uint32_t logical) const;
};
