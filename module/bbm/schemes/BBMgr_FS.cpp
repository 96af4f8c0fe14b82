// "File System style" (ID 0x0B): the last mb blocks of every device ("BB: max allowed") are a
// reserve; each listed bad block, in list order, is replaced by the next good reserve block from
// the reserve's start upward (listed reserve blocks passed over, and given a replacement too).
// Page 0 of block 0, which must be good, carries the map over the image's page:
//
//   0-7          the image's own bytes
//   8 + 4i       entry i: 16-bit bad block, 16-bit replacement, little-endian (high byte first
//                on a 16-bit bus whose host gives InfoFlagGet(8) = 0)
//   the rest     0xFF to the end of the spare area; the list ends at the first FF FF FF FF.
//
// A budget the page cannot hold, or a reserve as large as the device, is refused at Initialize.
#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_blocklist.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_FS";
constexpr BlockListDesc kMap{.entries_at = 8, .entry_bytes = 4, .pairs = true, .fill_from = 8};
} // namespace

class BBMgrFS final : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    ~BBMgrFS() override {
        for (unsigned s = 0; s < kSockets; ++s) {
            if (m_pMapBuf[s] != nullptr) m_flashapi_p->MemFree(m_pMapBuf[s]);
            if (m_pMapPage0[s] != nullptr) m_flashapi_p->MemFree(m_pMapPage0[s]);
            m_pMapBuf[s] = m_pMapPage0[s] = nullptr;
        }
        platform::DebugPuts("BBMgrFS: dtor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgrFS>(p); }

    void Initialize() override {
        m_flashapi_p->EvtLogPost("No image page get.\n");
        m_usRBABlkAmount = m_blk_bad_max;
        const uint32_t pageBytes = (m_page_size + m_spare_size) * m_dev_word_size;
        BadBlockMgr::Initialize();
        m_ulMapPageBytes = pageBytes;
        for (unsigned s = 0; s < kSockets; ++s) {
            if (m_pMapBuf[s] == nullptr) {
                m_pMapBuf[s] = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_ulMapPageBytes));
                if (m_pMapBuf[s] == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "Allocation of FS map Failed.");
                std::memset(m_pMapBuf[s], 0xFF, m_ulMapPageBytes);
            }
            if (m_pMapPage0[s] == nullptr) {
                m_pMapPage0[s] = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(pageBytes));
                if (m_pMapPage0[s] == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "Allocation of FS map page 0 Failed.");
            }
        }
        m_needed_good_blk_start = 0;
        m_needed_good_blk_size = 1;
        for (auto& n : m_bb_listed) n = 0;
        // A reserve of the whole device or more would start at block 0 or wrap below it.
        m_usRBAStartNo = m_blk_bad_max < m_dev_blocks ? m_dev_blocks - m_blk_bad_max : 0;
        EvtLogf("m_usRBAStartNo=%d, m_usRBABlkAmount=%d", int(m_usRBAStartNo), int(m_usRBABlkAmount));
        EvtLogf("m_usUBAStartNo=%d", 0);
        if (m_img_blocks > m_dev_blocks) ErrorRaise(kErrConfig, __LINE__, kFile, "Image blks exceed device blks");
        if (m_usRBAStartNo == 0) ErrorRaise(kErrConfig, __LINE__, kFile, "UBA start block is in RBA area.");
        BlockListRoomCheck(*this, kMap, m_ulMapPageBytes, kFile);
        const uint64_t most = uint64_t(m_dev_blocks - m_blk_bad_max) * pageBytes * m_pages_per_blk;
        EvtLogf("Max user data size = %llu bytes", static_cast<unsigned long long>(most));
        UserDataSizeCheck(most > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(most));
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        for (unsigned s = 0; s < kSockets; ++s) {
            phys[s] = logical;
            for (uint32_t i = 0; i < m_bb_listed[s]; ++i)
                if (m_bb_list_p[s][i].ulBlock == logical) phys[s] = m_bb_list_p[s][i].ulRepl;
            if (phys[s] >= m_dev_blocks) {
                ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
                return;
            }
        }
    }
    uint32_t NumBlocksProgGet() override {
        const uint32_t room = m_dev_blocks - m_usRBABlkAmount;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        PageDataGetBase(block, page, mode, ptrs, info);
        if (block != 0 || page != 0 || ptrs[0] == nullptr) return;
        mode = DATA_MODE_SET;
        const uint8_t* image = ptrs[0];
        for (unsigned s = 0; s < kSockets; ++s) {
            std::memcpy(m_pMapPage0[s], image, m_ulMapPageBytes);
            std::memcpy(m_pMapPage0[s] + 8, m_pMapBuf[s] + 8, m_ulMapPageBytes - 8);
            ptrs[s] = m_pMapPage0[s];
        }
    }
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, dst, info);
    }

    int BadBlocksReadNotify() override {
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        return BMPBufferGenerate();
    }

    int BMPBufferGenerate() {
        int result = 0;
        const bool highFirst = m_dev_word_size == 2 && m_flashapi_p->InfoFlagGet(8) == 0;
        for (unsigned s = 0; s < kSockets; ++s) {
            BadBlkTable* list = m_bb_list_p[s];
            const uint32_t n = m_bb_listed[s];
            if (n != 0 && list[0].ulBlock == 0) {
                EvtLogf("Block 0 for map table is bad on DUT%d.", int(s + 1));
                if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 0) == 0) result = 1;
            }
            // The good reserve blocks in ascending order, the listed ones passed over.
            uint32_t skipped = 0;
            for (uint32_t i = 0; i < n; ++i) {
                for (uint32_t k = 0; k < n; ++k)
                    if (list[k].ulBlock == m_usRBAStartNo + i + skipped) ++skipped;
                list[i].ulRepl = m_usRBAStartNo + i + skipped;
            }
            BlockListWrite(*this, kMap, s, m_pMapBuf[s], m_ulMapPageBytes, highFirst);
        }
        return result;
    }

    uint32_t m_usRBAStartNo = 0;
    uint32_t m_usRBABlkAmount = 0;
    uint32_t m_ulMapPageBytes = 0;
    uint8_t* m_pMapBuf[kSockets] = {};
    uint8_t* m_pMapPage0[kSockets] = {};
};

BB_SCHEME_MODULE(0x0B, "File System style", "BBMgr_FS", BBMgrFS, BBMgrFS::Construct)
