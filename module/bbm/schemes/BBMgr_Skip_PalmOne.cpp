// "Skip PalmOne" (ID 0x27): the image skips bad blocks from block 0 over the whole device; page
// 15 of logical block 0 on every device is a bad-block table page instead of the image's page
// (every value little-endian, written byte by byte):
//
//   0-3      CE FA AD BA (0xBAADFACE)         4-7   n, the socket's listed bad blocks
//   8 + 4i   block i, its low 16 bits as a 32-bit value, ascending
//   8 + 4n   AF DE FE CA (0xCAFEDEAF), then 0xFF to the end of the main area
//   spare    0xFF but for the CRC of the main area (MSB-first CRC-32 0x04C11DB7 loaded from
//            the first four bytes, ecc/crc.h calc_crc), stored least significant byte first at
//            spare bytes 1-4 on 2048-byte pages (mark at spare byte 0) and 0-3 otherwise (mark
//            at spare byte 5).
//
// A socket with more than two bad blocks among blocks 0 to 3 fails. The scheme serves 8-bit
// devices of at least 16 pages per block; other devices, and budgets the table cannot hold, are
// refused at Initialize.
#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_blocklist.h"
#include "bbm/bb_skipops.h"
#include "ecc/crc.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_Skip_PalmOne";
constexpr uint32_t kTablePage = 15;
constexpr uint32_t kEarlyBlocks = 4;
constexpr uint32_t kEarlyAllowed = 2;
constexpr uint32_t kCrcFar = 5;   // spare bytes the CRC needs on either placement
constexpr uint8_t kHead[4] = {0xCE, 0xFA, 0xAD, 0xBA};
constexpr uint8_t kTail[4] = {0xAF, 0xDE, 0xFE, 0xCA};
constexpr BlockListDesc kTable{.head = kHead, .head_bytes = 4, .count_at = 4, .count_bytes = 4,
                               .count_max = 0xFFFFFFFFu, .entries_at = 8, .entry_bytes = 4, .tail = kTail,
                               .tail_bytes = 4};
} // namespace

class BBMgr_Skip_PalmOne final : public BBMgr_SkipOps<BBMgr_Skip_PalmOne> {
public:
    static constexpr const char* kFileName = kFile;
    using BBMgr_SkipOps::BBMgr_SkipOps;
    ~BBMgr_Skip_PalmOne() override {
        platform::DebugPuts("BBMgr_Skip_PalmOne: dtor\n");
        for (unsigned s = 0; s < kSockets; ++s) {
            m_bb_count[s] = 0;
            if (m_table_page_p[s] != nullptr) m_flashapi_p->MemFree(m_table_page_p[s]);
            m_table_page_p[s] = nullptr;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Skip_PalmOne>(p); }

    void Initialize() override {
        if (m_dev_word_size != 1)
            ErrorRaise(kErrConfig, __LINE__, kFile, "Skip PalmOne serves 8-bit devices only");
        if (m_pages_per_blk <= kTablePage || m_spare_size < kCrcFar)
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "The table page needs page 15 and 5 spare bytes: %u pages per block, %u spare bytes",
                        m_pages_per_blk, m_spare_size);
        BlockListRoomCheck(*this, kTable, m_page_size, kFile);
        for (unsigned s = 0; s < kSockets; ++s) {
            m_bb_count[s] = 0;
            if (m_table_page_p[s] == nullptr)
                m_table_page_p[s] = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_size + m_spare_size));
            if (m_table_page_p[s] == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the table page");
            std::memset(m_table_page_p[s], 0xFF, m_page_size + m_spare_size);
        }
        m_bbmark_offset = m_page_size == 2048 ? 0 : 5;
        BadBlockMgr::Initialize();
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        for (unsigned s = 0; s < kSockets; ++s)
            phys[s] = BlockListSkipPastEnd(*this, m_skip_failed, s, logical, SkipMapSocket(s, logical, 0));
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        if (block != 0 || page != kTablePage) {
            PageDataGetBase(block, page, mode, ptrs, info);
            return;
        }
        for (unsigned s = 0; s < kSockets; ++s) TablePageBuild(s, m_table_page_p[s]);
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = m_table_page_p[s];
    }

    int BadBlocksReadNotify() override {
        m_skip_failed = 0;
        const int r = BadBlockMgr::BadBlocksReadNotify();
        return MapBlocks() != 0 || r != 0 ? 1 : 0;
    }

    // Counts each socket's entries and fails a socket with more than two early bad blocks, once
    // for each early block past two. 1 when the host asked to stop.
    int MapBlocks() {
        int stop = 0;
        for (unsigned s = 0; s < kSockets; ++s) {
            uint32_t early = 0;
            for (uint32_t l = 0; l < m_bb_listed[s]; ++l) {
                if (m_bb_list_p[s][l].ulBlock >= kEarlyBlocks || ++early <= kEarlyAllowed) continue;
                EvtLogf("Too many early bad blocks on Skt%d", int(s));
                if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) stop = 1;
            }
            m_bb_count[s] = m_bb_listed[s];
        }
        return stop;
    }

    uint8_t* m_table_page_p[kSockets] = {};
    uint32_t m_bb_count[kSockets] = {};
    uint8_t m_skip_failed = 0;

private:
    void TablePageBuild(unsigned s, uint8_t* page) {
        std::memset(page, 0xFF, m_page_size + m_spare_size);
        BlockListWrite(*this, kTable, s, page, m_page_size);
        const uint32_t crc = ecc::calc_crc(page, int(m_page_size));
        uint8_t* at = page + m_page_size + (m_bbmark_offset == 0 ? 1 : 0);
        for (unsigned i = 0; i < 4; ++i) at[i] = uint8_t(crc >> (8 * i));
    }
};

BB_SCHEME_MODULE(0x27, "Skip PalmOne", "BBMgr_Skip_PalmOne", BBMgr_Skip_PalmOne, BBMgr_Skip_PalmOne::Construct)
