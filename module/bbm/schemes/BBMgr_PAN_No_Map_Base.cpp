// The PAN boot-area replacement shared by 0x7F and 0xA9; layout and policy in BBMgr_PAN_No_Map.h.
#include <new>

#include "bbm/schemes/BBMgr_PAN_No_Map.h"
#include "platform/debug.h"

namespace {
struct BootArea {
    uint32_t page_words, pages, blocks, reserve;
};
constexpr BootArea findNumBootBlocks[] = {{512, 32, 1024, 32}, {2048, 64, 512, 32}, {4096, 64, 256, 16}};
} // namespace

BBMgrPAN_No_Map_Base::BBMgrPAN_No_Map_Base(const PanDesc& desc, uint32_t devBlocks, uint32_t imageBlocks,
                                           uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                                           uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                                           uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                           uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset)
    : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset),
      m_desc(desc) {
    const BootArea* row = nullptr;
    for (const BootArea& a : findNumBootBlocks)
        if (row == nullptr && a.page_words == m_page_size && a.pages == m_pages_per_blk) row = &a;
    if (row == nullptr) {
        ErrorRaise(kErrRange, __LINE__, desc.file, "Device with these parameters is not found in table");
        return;
    }
    m_boot_blocks = row->blocks;
    m_boot_reserve = row->reserve;
    m_allowed_bad = row->reserve;
    for (auto& map : m_map_p) {
        map = new (std::nothrow) uint32_t[m_boot_blocks];
        if (map == nullptr) {
            // The raise leaves the constructor: the destructor will not run to free the others.
            for (auto& m : m_map_p) {
                delete[] m;
                m = nullptr;
            }
            ErrorRaise(kErrConfig, __LINE__, desc.file, "No enough memory for the boot area maps");
            return;
        }
        for (uint32_t j = 0; j < m_boot_blocks; ++j) map[j] = j;
    }
}

BBMgrPAN_No_Map_Base::~BBMgrPAN_No_Map_Base() {
    platform::DebugPuts(m_desc.dtor_line);
    for (auto& map : m_map_p) {
        delete[] map;
        map = nullptr;
    }
}

void BBMgrPAN_No_Map_Base::Initialize() {
    BadBlockMgr::Initialize();
    if (m_boot_blocks > m_dev_blocks)
        ErrorRaisef(kErrConfig, __LINE__, m_desc.file, "The boot storage area of %u blocks exceeds the %u-block device",
                    m_boot_blocks, m_dev_blocks);
    if (m_desc.config && m_flashapi_p->SFValueGet(m_spec_func_allowed, &m_allowed_bad) != 0 &&
        m_allowed_bad > m_boot_blocks)
        ErrorRaisef(kErrConfig, __LINE__, m_desc.file, "%s %u exceeds the %u blocks of the boot storage area",
                    m_spec_func_allowed, m_allowed_bad, m_boot_blocks);
    for (uint32_t b = m_boot_blocks - m_boot_reserve; b < m_dev_blocks; ++b) m_flashapi_p->BlockFlagSet(1, b, 0);
    m_flashapi_p->BlockFlagsNotify();
}

uint32_t BBMgrPAN_No_Map_Base::NumBlocksProgGet() {
    const uint32_t room = m_boot_blocks - m_boot_reserve;
    return m_img_blocks < room ? m_img_blocks : room;
}

void BBMgrPAN_No_Map_Base::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    // StdNand asks below NumBlocksProgGet only; an outside caller gets a range error, not memory
    // past the map.
    if (logical >= m_boot_blocks) {
        ErrorRaise(kErrRange, __LINE__, m_desc.file, nullptr);
        return;
    }
    for (unsigned s = 0; s < kSockets; ++s) phys[s] = m_map_p[s] != nullptr ? m_map_p[s][logical] : logical;
}

bool BBMgrPAN_No_Map_Base::CountCheck(unsigned s, bool& failed) {
    const uint32_t c = m_bb_listed[s];
    const int shown = int(SocketNumChange(s + 1));
    failed = false;
    if (!m_desc.config) {
        if (c <= m_boot_reserve) return true;
        EvtLogf("Too many bad blocks in SKT%d (%d bad blks)", shown, int(c));
    } else {
        uint32_t d = 0;
        for (uint32_t k = 0; k < c; ++k)
            if (m_bb_list_p[s][k].ulBlock < m_boot_blocks) ++d;
        if (d <= m_allowed_bad) return true;
        EvtLogf("Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)", shown, int(d));
    }
    failed = true;
    return m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) != 0;
}

// Entry j = the (k+1)-th unlisted block below N for the k-th listed bad data block j; false
// when that lies below the reserve (the map is then one to one).
bool BBMgrPAN_No_Map_Base::MapBuild(unsigned s) {
    uint32_t* map = m_map_p[s];
    const BadBlkTable* list = m_bb_list_p[s];
    const uint32_t c = m_bb_listed[s], data = m_boot_blocks - m_boot_reserve;
    for (uint32_t j = 0; j < m_boot_blocks; ++j) map[j] = j;
    for (uint32_t k = 0; k < c && list[k].ulBlock < data; ++k) {
        uint32_t f = m_boot_blocks - 1 - k;
        for (uint32_t i = c; i-- > 0;)
            if (list[i].ulBlock < m_boot_blocks && list[i].ulBlock >= f) --f;
        if (f < data || f >= m_boot_blocks) {
            for (uint32_t j = 0; j < m_boot_blocks; ++j) map[j] = j;
            return false;
        }
        map[list[k].ulBlock] = f;
    }
    return true;
}

int BBMgrPAN_No_Map_Base::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    for (unsigned s = 0; s < kSockets; ++s) {
        bool failed = false;
        if (!CountCheck(s, failed)) result = 1;
        if (MapBuild(s) || failed) continue;
        // A socket whose reserve holds too few good blocks cannot hold the image: it fails alone.
        EvtLogf("Too many bad blocks in Device, SKT%d", int(SocketNumChange(s + 1)));
        if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) result = 1;
    }
    return result;
}
