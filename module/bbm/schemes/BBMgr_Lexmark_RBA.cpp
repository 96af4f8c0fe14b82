// "Lexmark RBA style" (ID 0xDE): relocation into a reserve of R blocks below T ("Lex: Next Block
// of Reserved Area", default the device's end), counted down from T - 1 (bb_reloc.h), with the
// relocation table laid over the image's pages of block 0 on 512- and 2048-byte pages.
//
// Table fields, 32 bits each in the order of "Lex: Data Swap Mode" (b0 least significant):
// 2 = b0 b1 b2 b3, 1 = b2 b3 b0 b1, other = b3 b2 b1 b0. Page 0, over the image page:
//   0x44 manufacturer ID | device ID << 8    0x48 main words per block
//   0x4C main words of the device             0x68 bad-block budget
//   0x6C byte offset of the entry copy        0x84 main bytes per page
//   0xB0 + 4k entry k: bad block << 16 | replacement (0xFFFF for a bad block at or above T - R)
// Copy of the entries: page 30 byte 0 (512-byte pages) or page 63 byte 1024 (2048-byte pages).
// The 512-byte sector holding the entries gets a 16-byte spare slot (spare 0-15 on page 0 and
// page 30, spare 32-47 on page 63): 00, the CRC byte three times, the 32-bit Hamming word
// (E << 16 | O) low byte first three times, both over the sector with every 4-byte word reversed.
// The number of entries is not stored: bytes after the last entry are the image's.
//
// Read-back (table style): page 0 of block 0 of every socket, its first 20 entry slots decoded in
// the table's own byte order (a slot whose block reads 0xFFFF is empty), merged with the factory
// mark of every block (page 0, first spare byte or word not erased), so that a blank device keeps
// its factory bad blocks (block 0 excepted: its slot writes 00 where a mark would be, so image
// checks for marks must be off, "Check BB Marker In DataFile" 0). A decoded block past the device
// is reported and ignored. The table must fit in the sector its slot covers: at most 84 entries.
#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_reloc.h"
#include "ecc/crc.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_Lexmark_RBA";
constexpr uint32_t kSector = 512;
constexpr uint32_t kSlotBytes = 16;
constexpr uint32_t kEntries = 0xB0;
constexpr uint32_t kEntriesMax = (kSector - kEntries) / 4;   // 84
constexpr uint32_t kReadSlots = 20;
constexpr uint32_t kNoRepl = 0xFFFF;

void Store32(uint8_t* p, uint32_t v, uint32_t mode) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    static constexpr uint8_t kOrder[3][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {0, 1, 2, 3}};
    const uint8_t* o = kOrder[mode == 1 ? 1 : mode == 2 ? 2 : 0];
    for (unsigned i = 0; i < 4; ++i) p[i] = b[o[i]];
}
uint32_t Load32(const uint8_t* p, uint32_t mode) {
    uint8_t b[4];
    static constexpr uint8_t kOrder[3][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {0, 1, 2, 3}};
    const uint8_t* o = kOrder[mode == 1 ? 1 : mode == 2 ? 2 : 0];
    for (unsigned i = 0; i < 4; ++i) b[o[i]] = p[i];
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The spare slot of one sector.
void SlotWrite(const uint8_t* sector, uint8_t* slot) {
    uint8_t copy[kSector];
    for (uint32_t i = 0; i < kSector; i += 4)
        for (unsigned j = 0; j < 4; ++j) copy[i + j] = sector[i + 3 - j];
    uint32_t ecc = 0;
    unsigned char crc = 0;
    ecc::GenerateECCandCRC_512(copy, &ecc, &crc);
    slot[0] = 0x00;
    for (unsigned i = 1; i < 4; ++i) slot[i] = crc;
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned i = 0; i < 4; ++i) slot[4 + 4 * c + i] = uint8_t(ecc >> (8 * i));
}
} // namespace

class BBMgrLexmarkRBA : public BadBlockMgr {
public:
    BBMgrLexmarkRBA(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                    uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                    uint32_t wholeMax, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset),
          m_reserved_blocks(maxBad), m_reserve_end(devBlocks) {
        platform::DebugPuts("BBMgrLexmarkRBA: ctor\n");
    }
    ~BBMgrLexmarkRBA() override {
        platform::DebugPuts("BBMgrLexmarkRBA: dtor\n");
        RelocRelease(m_flashapi_p, m_reloc);
        for (auto& p : m_page_buf_p) {
            if (p != nullptr) m_flashapi_p->MemFree(p);
            p = nullptr;
        }
        if (m_BadBlockInfo_p != nullptr) m_flashapi_p->MemFree(m_BadBlockInfo_p);
        m_BadBlockInfo_p = nullptr;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgrLexmarkRBA>(p); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        m_manufactory_id = 255;
        if (m_flashapi_p->SFValueGet("Lex: Manufactory ID", &m_manufactory_id) == 0)
            ErrorRaise(kErrConfig, __LINE__, kFile, "Missed Special Feature 'Lex: Manufactory ID'");
        m_device_id = 255;
        if (m_flashapi_p->SFValueGet("Lex: Device ID", &m_device_id) == 0)
            ErrorRaise(kErrConfig, __LINE__, kFile, "Missed Special Feature 'Lex: Device ID'");
        m_reserved_blocks = m_blk_bad_max;
        if (m_flashapi_p->SFValueGet("Lex: Number of Reserved blocks", &m_reserved_blocks) == 0)
            ErrorRaise(kErrConfig, __LINE__, kFile, "Missed Special Feature 'Lex: Number of Reserved blocks'");
        if (m_reserved_blocks > m_dev_blocks)
            ErrorRaise(kErrConfig, __LINE__, kFile, "the value of 'Lex: Number of Reserved blocks' is over range!");
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet("Lex: Next Block of Reserved Area", &v) != 0) {
            if (v > m_dev_blocks || v < m_reserved_blocks)
                ErrorRaisef(kErrConfig, __LINE__, kFile,
                            "the value of 'Lex: Next Block of Reserved Area' is over range: %u is not within %u..%u",
                            v, m_reserved_blocks, m_dev_blocks);
            m_reserve_end = v;
        }
        if (m_flashapi_p->SFValueGet("Lex: Data Swap Mode", &v) != 0) m_data_swap_mode = v;
        if (m_mainarea_sz_bytes == 512) m_table_copy_offset = 15360;
        if (m_mainarea_sz_bytes == 2048) m_table_copy_offset = 130048;
        if (TablesWritten()) TableGeometryCheck();
        RelocReserveSetUp(*this, m_reloc, m_reserved_blocks, kFile);
        for (auto& p : m_page_buf_p) {
            if (p == nullptr) p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
            if (p == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No Enough memory allocated\n");
        }
        if (m_BadBlockInfo_p == nullptr) m_BadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_dev_blocks));
        if (m_BadBlockInfo_p == nullptr) ExcErrorMsg(kErrInternal, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
    uint32_t NumBlocksProgGet() override { return RelocNumBlocks(*this, m_reserved_blocks); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
        PageDataGetBase(block, page, mode, ptrs, info);
        const uint32_t copyPage = m_mainarea_sz_bytes == 512 ? 30 : 63;
        if (block != 0 || !TablesWritten() || (page != 0 && page != copyPage) || ptrs[0] == nullptr) return;
        mode = DATA_MODE_SET;
        uint8_t* image = ptrs[0];
        for (unsigned s = 0; s < kSockets; ++s) {
            ptrs[s] = image;
            if ((m_reloc.served & (1u << s)) == 0) continue;
            uint8_t* out = m_page_buf_p[s];
            const uint8_t* table = m_reloc.page[s];
            std::memcpy(out, image, m_page_sz_bytes);
            const uint32_t entries = 4 * m_bb_listed[s];
            if (page == 0) {
                for (uint32_t at : {0x44u, 0x48u, 0x4Cu, 0x68u, 0x6Cu, 0x84u}) std::memcpy(out + at, table + at, 4);
                std::memcpy(out + kEntries, table + kEntries, entries);
                SlotWrite(out, out + m_mainarea_sz_bytes);
            } else {
                const uint32_t at = m_table_copy_offset % m_mainarea_sz_bytes;
                std::memcpy(out + at, table + kEntries, entries);
                SlotWrite(out + at, out + m_mainarea_sz_bytes + at / kSector * kSlotBytes);
            }
            ptrs[s] = out;
        }
    }
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, dst, info);
    }

    int BadBlocksReadNotify() override {
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        const int stop = RelocNotify(*this, m_reloc, {m_reserved_blocks, m_reserve_end, 0, true});
        for (unsigned s = 0; s < kSockets; ++s)
            if (m_reloc.served & (1u << s)) TableBuild(s);
        return stop;
    }

    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override {
        for (auto& t : m_table_read) t = -1;
        if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
        return 1;
    }
    // Page 0 of block 0 (the table), then page 0 of every further block for its factory mark.
    int BB_TableQueryPage(int i, int& block, int& page) override {
        if (i < 0 || uint32_t(i) >= m_dev_blocks) return 0;
        block = i;
        page = 0;
        return 1;
    }
    int BB_TableGetNumPages() override { return int(m_dev_blocks); }
    int BB_TableAnalyzeResult(int i, uint16_t** data) override {
        if (i < 0 || uint32_t(i) >= m_dev_blocks || m_BadBlockInfo_p == nullptr) return 0;
        const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
        for (unsigned s = 0; s < kSockets; ++s) {
            if ((active & (1u << s)) == 0 || data[s] == nullptr) continue;
            // Block 0's first spare byte is the table slot's 00, not a mark.
            if (i != 0 && FactoryMarked(data[s])) m_BadBlockInfo_p[i] |= uint8_t(1u << s);
            if (i == 0) {
                TableDecode(s, data[s]);
                m_table_read[s] = 0;
            }
        }
        return 1;
    }
    int BB_GetBadBlockInfo(uint8_t* info) override {
        if (info == nullptr || m_BadBlockInfo_p == nullptr) return 0;
        const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
        for (unsigned s = 0; s < kSockets; ++s)
            if ((active & (1u << s)) && m_table_read[s] == -1) return 0;
        std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
        return 1;
    }
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t) {
        RelocTranslate(*this, m_reloc, logical, phys, kFile);
    }

    uint32_t m_reserved_blocks;
    uint32_t m_reserve_end;
    uint32_t m_data_swap_mode = 2;
    RelocSockets m_reloc{};   // replacement arrays and table pages (the read-back's work buffers too)
    uint32_t m_manufactory_id = 255;
    uint32_t m_device_id = 255;
    uint32_t m_table_copy_offset = 0;
    int32_t m_table_read[kSockets] = {-1, -1, -1, -1};
    uint8_t* m_BadBlockInfo_p = nullptr;
    uint8_t* m_page_buf_p[kSockets] = {};

private:
    bool TablesWritten() const { return m_mainarea_sz_bytes == 512 || m_mainarea_sz_bytes == 2048; }

    // The entries must lie in the sector their slot covers, and the slots in the spare area.
    void TableGeometryCheck() {
        if (m_reserved_blocks > kEntriesMax)
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "the value of 'Lex: Number of Reserved blocks' is over range: the table holds %u entries, "
                        "not %u", kEntriesMax, m_reserved_blocks);
        const uint32_t slotEnd = m_mainarea_sz_bytes == 512 ? kSlotBytes : 3 * kSlotBytes;
        if (m_spare_sz_bytes < slotEnd)
            ErrorRaisef(kErrConfig, __LINE__, kFile, "The spare area has no room for the table's ECC: %u bytes, not %u",
                        m_spare_sz_bytes, slotEnd);
    }

    void TableBuild(unsigned s) {
        uint8_t* t = m_reloc.page[s];
        const uint32_t m = m_data_swap_mode;
        std::memset(t, 0xFF, m_page_sz_bytes);
        Store32(t + 0x44, (m_manufactory_id & 0xFF) | (m_device_id & 0xFF) << 8, m);
        Store32(t + 0x48, m_page_size * m_pages_per_blk, m);
        Store32(t + 0x4C, m_dev_blocks * m_page_size * m_pages_per_blk, m);
        Store32(t + 0x68, m_blk_bad_max, m);
        Store32(t + 0x6C, m_table_copy_offset, m);
        Store32(t + 0x84, m_mainarea_sz_bytes, m);
        const uint32_t low = m_reserve_end - m_reserved_blocks;
        for (uint32_t k = 0; k < m_bb_listed[s] && kEntries + 4 * (k + 1) <= m_page_sz_bytes; ++k) {
            const uint32_t b = m_bb_list_p[s][k].ulBlock;
            const uint32_t r = b >= low ? kNoRepl : m_reloc.repl[s][k] & 0xFFFF;
            Store32(t + kEntries + 4 * k, (b & 0xFFFF) << 16 | r, m);
        }
    }

    // Page byte k of a page read back as one 16-bit value per bus word.
    uint8_t ReadByte(const uint16_t* words, uint32_t k) const {
        if (m_dev_word_size == 1) return uint8_t(words[k]);
        return uint8_t((k & 1) ? words[k / 2] : words[k / 2] >> 8);
    }
    bool FactoryMarked(const uint16_t* words) const {
        const uint16_t w = words[m_page_size];
        return m_dev_word_size == 1 ? (w & 0xFF) != 0xFF : w != 0xFFFF;
    }
    void TableDecode(unsigned s, const uint16_t* words) {
        uint8_t* t = m_reloc.page[s];
        std::memset(t, 0xFF, m_page_sz_bytes);
        const uint32_t n = std::min<uint32_t>(m_page_sz_bytes, kEntries + 4 * kReadSlots);
        for (uint32_t k = 0; k < n; ++k) t[k] = ReadByte(words, k);
        for (uint32_t j = 0; j < kReadSlots && kEntries + 4 * (j + 1) <= n; ++j) {
            const uint32_t block = Load32(t + kEntries + 4 * j, m_data_swap_mode) >> 16;
            if (block == 0xFFFF) continue;
            if (block >= m_dev_blocks) {
                EvtLogf("Table on DUT%d lists bad block %u, past the device's %u blocks; ignored \n",
                        int(SocketNumChange(s + 1)), block, m_dev_blocks);
                continue;
            }
            m_BadBlockInfo_p[block] |= uint8_t(1u << s);
        }
    }
};

BB_SCHEME_MODULE(0xDE, "Lexmark RBA style", "BBMgr_Lexmark_RBA", BBMgrLexmarkRBA, BBMgrLexmarkRBA::Construct)
