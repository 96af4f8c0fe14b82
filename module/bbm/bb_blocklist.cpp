// First-block bad-block lists; layout and policy in bb_blocklist.h.
#include "bbm/bb_blocklist.h"

#include <cstring>

namespace {

void StoreLe(uint8_t* p, uint64_t v, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

void Store16(uint8_t* p, uint32_t v, bool highFirst) {
    p[highFirst ? 1 : 0] = uint8_t(v);
    p[highFirst ? 0 : 1] = uint8_t(v >> 8);
}

} // namespace

uint64_t BlockListBytes(const BlockListDesc& d, uint32_t n) {
    return uint64_t(d.entries_at) + uint64_t(n) * d.entry_bytes + d.tail_bytes;
}

uint32_t BlockListEntriesMax(const BlockListDesc& d, uint32_t room) {
    const uint64_t frame = uint64_t(d.entries_at) + d.tail_bytes;
    uint64_t n = room < frame ? 0 : (room - frame) / d.entry_bytes;
    if (d.count_bytes != 0) {
        const uint64_t byCount = d.count_max < d.count_bias ? 0 : uint64_t(d.count_max) - d.count_bias;
        if (byCount < n) n = byCount;
    }
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n);
}

void BlockListRoomCheck(const BadBlockMgr& m, const BlockListDesc& d, uint32_t room, const char* file) {
    const uint32_t most = BlockListEntriesMax(d, room);
    if (BlockListBytes(d, 0) > room || m.m_blk_bad_max > most)
        m.ErrorRaisef(kErrConfig, __LINE__, file,
                      "BB: max allowed %u exceeds the %u bad blocks the list page of %u bytes can hold",
                      m.m_blk_bad_max, most, room);
}

void BlockListWrite(const BadBlockMgr& m, const BlockListDesc& d, unsigned s, uint8_t* page, uint32_t room,
                    bool highFirst) {
    // Set-up refused every budget the page cannot hold; this guards the buffer all the same.
    const uint32_t most = BlockListEntriesMax(d, room);
    const uint32_t n = m.m_bb_listed[s] < most ? m.m_bb_listed[s] : most;
    if (BlockListBytes(d, 0) > room) return;
    if (d.fill_from < room) std::memset(page + d.fill_from, 0xFF, room - d.fill_from);
    if (d.head_bytes != 0) std::memcpy(page, d.head, d.head_bytes);
    if (d.count_bytes != 0) StoreLe(page + d.count_at, uint64_t(n) + d.count_bias, d.count_bytes);
    uint8_t* e = page + d.entries_at;
    for (uint32_t k = 0; k < n; ++k, e += d.entry_bytes) {
        const BadBlockMgr::BadBlkTable& t = m.m_bb_list_p[s][k];
        if (d.pairs) {
            Store16(e, t.ulBlock & 0xFFFF, highFirst);
            Store16(e + 2, t.ulRepl & 0xFFFF, highFirst);
        } else if (d.entry_bytes == 2) {
            Store16(e, t.ulBlock & 0xFFFF, highFirst);
        } else {
            StoreLe(e, t.ulBlock & 0xFFFF, d.entry_bytes);
        }
    }
    if (d.tail_bytes != 0) std::memcpy(e, d.tail, d.tail_bytes);
}

uint32_t BlockListSkipPastEnd(BadBlockMgr& m, uint8_t& failed, unsigned s, uint32_t logical, uint32_t phys) {
    const uint8_t bit = uint8_t(1u << s);
    if (phys < m.m_dev_blocks && (failed & bit) == 0) return phys;
    if ((failed & bit) == 0) {
        failed |= bit;
        const int shown = int(BadBlockMgr::SocketNumChange(s + 1));
        m.EvtLogf("Not enough good blocks for logical block %u on DUT%d \n", logical, shown);
        m.m_flashapi_p->MisCompare(AlgorithmTypes::READ, bit, logical << 12, 1);
        m.m_flashapi_p->SktStateSet(4, shown);
    }
    return logical < m.m_dev_blocks ? logical : m.m_dev_blocks - 1;
}
