// Relocation reserve and "NR" table; layout and policy in bb_reloc.h.
#include "bbm/bb_reloc.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kNoMemory = "No Enough memory allocated\n";

bool Listed(const BadBlockMgr::BadBlkTable* list, uint32_t c, uint32_t b) {
    const auto* end = list + c;
    const auto* it = std::lower_bound(list, end, b,
                                      [](const BadBlockMgr::BadBlkTable& e, uint32_t v) { return e.ulBlock < v; });
    return it != end && it->ulBlock == b;
}

// Index of logical's entry in the list, c when it is not listed.
uint32_t EntryOf(const BadBlockMgr::BadBlkTable* list, uint32_t c, uint32_t b) {
    for (uint32_t k = 0; k < c; ++k)
        if (list[k].ulBlock == b) return k;
    return c;
}

void Store16(uint8_t* p, uint32_t v, bool highFirst) {
    p[highFirst ? 1 : 0] = uint8_t(v);
    p[highFirst ? 0 : 1] = uint8_t(v >> 8);
}

} // namespace

uint32_t RelocNumBlocks(const BadBlockMgr& m, uint32_t reserved) {
    const uint32_t room = m.m_dev_blocks > reserved ? m.m_dev_blocks - reserved : 0;
    return std::min(m.m_img_blocks, room);
}

void RelocReserveSetUp(BadBlockMgr& m, RelocSockets& r, uint32_t reserved, const char* file) {
    const uint32_t top = std::min(reserved, m.m_dev_blocks);
    for (uint32_t b = m.m_dev_blocks - top; b < m.m_dev_blocks; ++b) m.m_flashapi_p->BlockFlagSet(1, b, 0);
    m.m_flashapi_p->BlockFlagsNotify();
    // One entry at least: a reserve of none still answers a socket without bad blocks.
    const uint32_t replBytes = 4 * std::max<uint32_t>(reserved, 1);
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        if (r.repl[s] == nullptr) r.repl[s] = static_cast<uint32_t*>(m.m_flashapi_p->MemAlloc(replBytes));
        if (r.page[s] == nullptr) r.page[s] = static_cast<uint8_t*>(m.m_flashapi_p->MemAlloc(m.m_page_sz_bytes));
        if (r.repl[s] == nullptr || r.page[s] == nullptr) m.ErrorRaise(kErrConfig, __LINE__, file, kNoMemory);
    }
    r.served = 0;
}

void RelocRelease(FlashProgAPI* host, RelocSockets& r) {
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        if (r.repl[s] != nullptr) host->MemFree(r.repl[s]);
        if (r.page[s] != nullptr) host->MemFree(r.page[s]);
        r.repl[s] = nullptr;
        r.page[s] = nullptr;
    }
    r.served = 0;
}

bool RelocReplace(const BadBlockMgr::BadBlkTable* list, uint32_t c, const RelocDesc& d, uint32_t devBlocks,
                  uint32_t* out) {
    if (d.downward) {
        uint32_t b = std::min(d.end, devBlocks);
        for (uint32_t k = 0; k < c; ++k) {
            do {
                if (b <= 1) return false;
                --b;
            } while (Listed(list, c, b));
            out[k] = b;
        }
        return true;
    }
    uint64_t b = d.start;
    for (uint32_t k = 0; k < c; ++k, ++b) {
        while (b < devBlocks && Listed(list, c, uint32_t(b))) ++b;
        if (b >= devBlocks) return false;
        out[k] = uint32_t(b);
    }
    return true;
}

int RelocNotify(BadBlockMgr& m, RelocSockets& r, const RelocDesc& d) {
    int stop = 0;
    r.served = 0;
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        const uint32_t c = m.m_bb_listed[s];
        BadBlockMgr::BadBlkTable* list = m.m_bb_list_p[s];
        bool fail = false;
        if (c > d.reserved) {
            m.EvtLogf("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(c),
                      int(BadBlockMgr::SocketNumChange(s + 1)), int(d.reserved));
            fail = true;
        } else if (!RelocReplace(list, c, d, m.m_dev_blocks, r.repl[s])) {
            m.EvtLogf("No good block left in the reserve for %d bad blocks on DUT%d \n", int(c),
                      int(BadBlockMgr::SocketNumChange(s + 1)));
            fail = true;
        }
        if (fail) {
            if (m.m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) stop = 1;
            continue;
        }
        for (uint32_t k = 0; k < c; ++k) list[k].ulRepl = r.repl[s][k];
        r.served |= uint8_t(1u << s);
    }
    return stop;
}

void RelocTranslate(const BadBlockMgr& m, const RelocSockets& r, uint32_t logical, uint32_t* phys, const char* file) {
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        phys[s] = logical;
        if (r.served & (1u << s)) {
            const uint32_t k = EntryOf(m.m_bb_list_p[s], m.m_bb_listed[s], logical);
            if (k < m.m_bb_listed[s]) phys[s] = r.repl[s][k];
        }
        if (phys[s] >= m.m_dev_blocks) {
            m.ErrorRaise(kErrRange, __LINE__, file, nullptr);
            return;
        }
    }
}

void RelocNrBuild(const BadBlockMgr& m, const RelocSockets& r, unsigned s, const RelocDesc& d, uint8_t* page) {
    const bool wide = m.m_dev_word_size == 2;
    const uint32_t c = m.m_bb_listed[s];
    std::memset(page, 0xFF, RelocNrBytes(d.reserved));
    page[0] = wide ? 0x52 : 0x4E;
    page[1] = wide ? 0x4E : 0x52;
    Store16(page + 2, c, wide);
    const uint32_t low = d.end > d.reserved ? d.end - d.reserved : 0;
    for (uint32_t k = 0; k < c && k < d.reserved; ++k) {
        const uint32_t b = m.m_bb_list_p[s][k].ulBlock;
        uint8_t* e = page + kRelocNrHeader + kRelocNrEntry * k;
        Store16(e, b, wide);
        Store16(e + 2, b >= low ? 0xFFFF : r.repl[s][k], wide);
    }
}

int RelocNotifyNr(BadBlockMgr& m, RelocSockets& r, const RelocDesc& d) {
    const int stop = RelocNotify(m, r, d);
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s)
        if (r.served & (1u << s)) RelocNrBuild(m, r, s, d, r.page[s]);
    return stop;
}
