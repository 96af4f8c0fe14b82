// The per-socket block map; layout and policy in bb_blockmap.h.
#include "bbm/bb_blockmap.h"

#include "hardware/LM_Phapi.h"

bool BBMapTablesAlloc(FlashProgAPI* api, uint32_t* maps[BadBlockMgr::kSockets], uint32_t blocks) {
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        if (maps[s] != nullptr) continue;
        maps[s] = static_cast<uint32_t*>(api->MemAlloc(blocks * uint32_t(sizeof(uint32_t))));
        if (maps[s] == nullptr) return false;
        for (uint32_t b = 0; b < blocks; ++b) maps[s][b] = kBBMapNone;
    }
    return true;
}

void BBMapTablesFree(FlashProgAPI* api, uint32_t* maps[BadBlockMgr::kSockets]) {
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        if (maps[s] != nullptr && api != nullptr) api->MemFree(maps[s]);
        maps[s] = nullptr;
    }
}

template <class Base>
BBMapped<Base>::~BBMapped() {
    BBMapTablesFree(this->m_flashapi_p, m_blk_map_p);
}

template <class Base>
void BBMapped<Base>::MapTablesAlloc() {
    if (!BBMapTablesAlloc(this->m_flashapi_p, m_blk_map_p, this->m_dev_blocks))
        this->ErrorRaise(kErrConfig, __LINE__, m_module, "No enough memory for the block translation tables");
}

template <class Base>
void BBMapped<Base>::MapTableClear(unsigned s) {
    for (uint32_t b = 0; b < this->m_dev_blocks; ++b) m_blk_map_p[s][b] = kBBMapNone;
}

template <class Base>
uint32_t BBMapped<Base>::MapEntry(unsigned s, uint32_t logical) const {
    if (s >= BadBlockMgr::kSockets || logical >= this->m_dev_blocks || m_blk_map_p[s] == nullptr) return kBBMapNone;
    return m_blk_map_p[s][logical];
}

template <class Base>
void BBMapped<Base>::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical >= this->NumBlocksProgGet() || logical >= this->m_dev_blocks || m_blk_map_p[0] == nullptr) {
        this->ErrorRaise(kErrRange, __LINE__, m_module, nullptr);
        return;
    }
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        const uint32_t p = MapEntry(s, logical);
        phys[s] = p < this->m_dev_blocks ? p : logical;
    }
}

template <class Base>
bool BBMapped<Base>::ReadWithheld(uint32_t logical) const {
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s)
        if ((active & (1u << s)) != 0 && !BlockMapped(s, logical)) return true;
    return false;
}

// Every socket has the block: the base's page data as they are. Otherwise per socket, none where
// the socket has no block.
template <class Base>
void BBMapped<Base>::PageDataGet(uint32_t block, uint32_t page, BadBlockMgr::DATA_MODE_E& mode,
                                 uint8_t** ptrs, ImagePageInfo& info) {
    constexpr unsigned kSockets = BadBlockMgr::kSockets;
    unsigned mapped = 0;
    for (unsigned s = 0; s < kSockets; ++s) mapped += BlockMapped(s, block) ? 1 : 0;
    if (mapped == kSockets) return Base::PageDataGet(block, page, mode, ptrs, info);
    uint8_t* data[kSockets] = {};
    BadBlockMgr::DATA_MODE_E gang = BadBlockMgr::DATA_MODE_GANG;
    if (mapped != 0) Base::PageDataGet(block, page, gang, data, info);
    mode = BadBlockMgr::DATA_MODE_SET;
    for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = BlockMapped(s, block) ? data[s] : nullptr;
}

template <class Base>
void BBMapped<Base>::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    if (ReadWithheld(block)) {
        dst = nullptr;
        return;
    }
    Base::PageDataGetRead(block, page, dst, info);
}

template class BBMapped<BBMgr_Skip>;
template class BBMapped<BBMgr_Qualcomm>;
