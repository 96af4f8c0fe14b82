// DPS table placement and section codes; layout and policy in bb_dpstable.h.
#include "bbm/bb_dpstable.h"

#include <cstring>

#include "ecc/bch.h"
#include "ecc/hamming_vec.h"

DpsBadList DpsBadListOf(const BadBlockMgr& mgr, unsigned s) {
    const bool have = s < BadBlockMgr::kSockets && mgr.m_bb_list_p[s] != nullptr;
    return {have ? mgr.m_bb_list_p[s] : nullptr, have ? mgr.m_bb_listed[s] : 0, mgr.m_dev_blocks};
}

bool DpsSkipUp(const DpsBadList& b, uint32_t v, uint32_t& out) {
    if (v >= b.devBlocks) return false;
    uint64_t r = v;
    for (uint32_t i = 0; i < b.listed; ++i)
        if (b.list[i].ulBlock <= r) ++r;
    if (r >= b.devBlocks) return false;
    out = uint32_t(r);
    return true;
}

bool DpsFillUp(const DpsBadList& b, uint32_t* out, uint32_t count) {
    uint32_t j = 0, p = 0;
    for (uint32_t i = 0; i < count; ++i, ++p) {
        for (; j < b.listed && b.list[j].ulBlock <= p; ++j)
            if (b.list[j].ulBlock == p) ++p;
        if (p >= b.devBlocks) return false;
        out[i] = p;
    }
    return true;
}

bool DpsSkipDown(const DpsBadList& b, uint32_t v, uint32_t floor, uint32_t& out) {
    if (v >= b.devBlocks) return false;
    int64_t r = v;
    for (uint32_t i = b.listed; i-- > 0;) {
        if (b.list[i].ulBlock < r) break;
        --r;
    }
    if (r < int64_t(floor)) return false;
    out = uint32_t(r);
    return true;
}

uint32_t DpsEccSpan(DPS_ECC_E kind) {
    switch (kind) {
    case DPS_ECC_WORD256: return 521;
    case DPS_ECC_MX31: return 523;
    case DPS_ECC_MX51: return 538;
    }
    return 0;
}

void DpsSectionEcc(DPS_ECC_E kind, uint8_t* section) {
    auto put24 = [&](uint32_t at, uint32_t v) {
        section[at] = uint8_t(v);
        section[at + 1] = uint8_t(v >> 8);
        section[at + 2] = uint8_t(v >> 16);
    };
    switch (kind) {
    case DPS_ECC_WORD256:
        put24(518, ecc::make_ecc_256word(section));
        return;
    case DPS_ECC_MX31: {
        put24(518, ecc::make_ecc_512byte(section));
        const uint32_t tail = ecc::make_ecc_3byte(section + 512);
        section[521] = uint8_t(tail);
        section[522] = uint8_t(tail >> 8);
        return;
    }
    case DPS_ECC_MX51: {
        uint8_t parity[16];
        ecc::ECC_Skip_MX51_14BYTE(section, parity);
        std::memcpy(section + 524, parity, 14);
        return;
    }
    }
}
