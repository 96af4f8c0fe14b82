// The per-socket block map of the table-driven schemes (partition sets, the EFS layout, and the
// table writers to come): one translation table per socket in host memory, m_dev_blocks 32-bit
// entries indexed by logical block, each the physical block on that socket or 0xFFFFFFFF for
// none. The scheme fills the tables at every power-up; this part allocates and releases them and
// answers translation, page data and reads from them.
//
// Policy: a logical block with no physical block on a socket (outside every region, or pushed
// past the device by that socket's bad blocks) gets no page data there, is not read while that
// socket is active, and is handed out under its own number, never as 0xFFFFFFFF, so no sequence
// addresses past the device on its account. A translation at or past NumBlocksProgGet, or before
// the tables exist, raises 0x28.
#pragma once
#include <cstdint>

#include "bbm/BBMgr_Skip.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/BBMgr_Qualcomm.h"

inline constexpr uint32_t kBBMapNone = 0xFFFFFFFFu;   // map entry: no block

// Per-socket translation tables: each null one gets `blocks` entries from the host, all set to
// no block. False when the host gave no memory for one of them.
bool BBMapTablesAlloc(FlashProgAPI* api, uint32_t* maps[BadBlockMgr::kSockets], uint32_t blocks);
void BBMapTablesFree(FlashProgAPI* api, uint32_t* maps[BadBlockMgr::kSockets]);

// A scheme Base (BBMgr_Skip or a class derived from it) with the block map. The first
// constructor argument names the module in its errors; the rest go to Base.
template <class Base>
class BBMapped : public Base {
public:
    template <class... Args>
    explicit BBMapped(const char* module, Args... args) : Base(args...), m_module(module) {}
    ~BBMapped() override;

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    void PageDataGet(uint32_t block, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;

    // The physical block of socket s for a logical block; kBBMapNone for none.
    uint32_t MapEntry(unsigned s, uint32_t logical) const;
    // Whether socket s has a physical block for the logical block.
    bool BlockMapped(unsigned s, uint32_t logical) const { return MapEntry(s, logical) < this->m_dev_blocks; }

    uint32_t* m_blk_map_p[BadBlockMgr::kSockets] = {};

protected:
    // The four tables, once; no host memory raises 0x229.
    void MapTablesAlloc();
    // Socket s's table, every entry no block.
    void MapTableClear(unsigned s);
    // True when an active socket has no block for this logical block: its pages are not read.
    bool ReadWithheld(uint32_t logical) const;

    const char* m_module;
};

extern template class BBMapped<BBMgr_Skip>;
extern template class BBMapped<BBMgr_Qualcomm>;
