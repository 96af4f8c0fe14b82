// FlashFX map page and reserve allocation; layout and policy in bb_ffxmap.h.
#include "bbm/bb_ffxmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace {

constexpr uint8_t kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};

template <class T>
bool ParityInsert(T& value, int odd, int position) {
    constexpr int kBits = int(sizeof(T) * 8);
    if (position < 0 || position >= kBits) return false;
    const T bit = T(T(1) << position);
    const int ones = std::popcount(static_cast<std::make_unsigned_t<T>>(value & T(~bit)));
    value = T(value & T(~bit));
    if ((odd == 1) == (ones % 2 == 0)) value = T(value | bit);
    return true;
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A guarded entry write: entry k describes block T - k and lies inside the array.
void EntrySet(uint32_t* map, uint32_t entries, int64_t k, uint32_t v) {
    if (k >= 0 && k < int64_t(entries)) map[k] = v;
}

void ReplacementsClear(BadBlockMgr& m, unsigned s) {
    for (uint32_t j = 0; j < m.m_bb_listed[s]; ++j) m.m_bb_list_p[s][j].ulRepl = 0;
}

} // namespace

bool InsertParityBit(uint16_t& value, int odd, int position) { return ParityInsert(value, odd, position); }
bool InsertParityBit(uint32_t& value, int odd, int position) { return ParityInsert(value, odd, position); }

uint16_t FfxBlockSizeField(uint32_t blockBytes) {
    for (uint16_t code = 15; code <= 21; ++code)
        if (blockBytes == (1u << code)) {
            uint16_t v = code;
            InsertParityBit(v, 1, 15);
            return v;
        }
    uint32_t v = blockBytes;
    InsertParityBit(v, 1, 15);
    return uint16_t(v);
}

void FfxMapCompose(const BadBlockMgr& m, const FfxMapHeader& h, const uint32_t* map, unsigned copy, uint8_t* page) {
    const uint32_t B = m.m_mainarea_sz_bytes;
    std::memset(page, 0xFF, m.m_page_sz_bytes);
    uint32_t mainBlocks = h.main_blocks;
    InsertParityBit(mainBlocks, 1, 31);
    uint16_t reserve = h.reserve;
    InsertParityBit(reserve, 1, 15);
    std::memcpy(page, kSignature, sizeof kSignature);
    Put32(page + 8, mainBlocks);
    Put16(page + 12, h.block_field);
    Put16(page + 14, copy == 0 ? 0x0000 : 0xFFFF);
    Put32(page + 16, mainBlocks);
    Put16(page + 20, h.block_field);
    Put16(page + 22, B <= 512 ? 512 : 2048);
    Put16(page + 26, reserve);
    Put16(page + 28, reserve);
    const uint32_t n = FfxMapEntries(B);
    for (uint32_t k = 0; k < n; ++k) Put32(page + kFfxMapHeaderBytes + 4 * k, map[k]);
    if (m.m_dev_word_size == 2)
        for (uint32_t i = 0; i + 1 < m.m_page_sz_bytes; i += 2) std::swap(page[i], page[i + 1]);
}

FfxAlloc FfxBottomUpAllocate(BadBlockMgr& m, unsigned s, uint32_t reserve, uint32_t* map, uint32_t entries,
                             bool fromTop) {
    const BadBlockMgr::BadBlkTable* list = m.m_bb_list_p[s];
    const uint32_t n = m.m_bb_listed[s];
    const uint32_t T = m.m_dev_blocks - 1, low = m.m_dev_blocks - reserve;
    std::fill_n(map, entries, kFfxEntryFree);
    for (uint32_t i = n; i > 0 && list[i - 1].ulBlock >= low; --i) {
        const uint32_t k = T - list[i - 1].ulBlock;
        EntrySet(map, entries, k, kFfxEntryBad);
        m.EvtLogf("RBA area bad blocks - Skt:%X Index:%X", s, k);
    }
    // The pair lies inside the reserve; without one the map would land on whatever T - 1 and T hold.
    uint32_t pair = reserve;
    for (uint32_t i = 0; i + 1 < reserve && i + 1 < entries; ++i)
        if (map[i] == kFfxEntryFree && map[i + 1] == kFfxEntryFree) {
            pair = i;
            break;
        }
    FfxAlloc r;
    if (pair == reserve) {
        r.fail = FfxAllocFail::kNoMapPair;
        return r;
    }
    map[pair] = map[pair + 1] = kFfxEntryMap;
    const uint32_t upper = T - pair;
    r.lo = upper - 1;
    int64_t c = fromTop ? int64_t(T) : int64_t(upper) - 2;
    for (uint32_t j = 0; j < n && list[j].ulBlock < low; ++j) {
        while (c >= int64_t(low) && map[T - c] != kFfxEntryFree) --c;
        if (c < int64_t(low)) {
            ReplacementsClear(m, s);
            r.fail = FfxAllocFail::kBottomUpFull;
            return r;
        }
        map[T - c] = kFfxEntryRepl + list[j].ulBlock;
        m.m_bb_list_p[s][j].ulRepl = uint32_t(c);
        --c;
    }
    return r;
}

FfxAlloc FfxTopDownAllocate(BadBlockMgr& m, unsigned s, uint32_t reserve, uint32_t* map, uint32_t entries,
                            uint32_t skipBelow, bool relativeTo) {
    BadBlockMgr::BadBlkTable* list = m.m_bb_list_p[s];
    const uint32_t n = m.m_bb_listed[s];
    const int64_t T = int64_t(m.m_dev_blocks) - 1, low = int64_t(m.m_dev_blocks) - reserve;
    std::fill_n(map, entries, kFfxEntryFree);
    FfxAlloc r;
    int64_t hi = T, lo = T - 1, used = 2, k = 0;
    for (uint32_t i = n; i > 0; --i) {
        const int64_t e = list[i - 1].ulBlock;
        if (e == hi) {
            EntrySet(map, entries, k++, kFfxEntryBad);
            hi -= 1;
            used += 1;
        } else if (e == lo) {
            EntrySet(map, entries, k++, kFfxEntryBad);
            EntrySet(map, entries, k++, kFfxEntryBad);
            hi -= 2;
            used += 2;
        } else {
            break;
        }
        lo = hi - 1;
    }
    if (lo < low) {
        r.fail = FfxAllocFail::kNoMapPair;
        return r;
    }
    EntrySet(map, entries, k++, kFfxEntryMap);
    EntrySet(map, entries, k++, kFfxEntryMap);
    r.lo = uint32_t(lo);
    int64_t passed = 0, skipped = 0;
    for (uint32_t j = 0; j < n && list[j].ulBlock < low; ++j) {
        const uint32_t b = list[j].ulBlock;
        if (b < skipBelow) {
            ++skipped;
            continue;
        }
        int64_t c = T - used - (int64_t(j) - skipped) - passed;
        for (uint32_t i = n; i > 0 && c >= low; --i)
            if (list[i - 1].ulBlock == c) {
                EntrySet(map, entries, k++, kFfxEntryBad);
                ++passed;
                --c;
            }
        if (c < low) {
            ReplacementsClear(m, s);
            r.fail = FfxAllocFail::kTopDownFull;
            return r;
        }
        list[j].ulRepl = uint32_t(c);
        uint32_t v = kFfxEntryRepl + b;
        if (relativeTo) {
            v = b - skipBelow;
            InsertParityBit(v, 1, 31);
        }
        EntrySet(map, entries, k++, v);
    }
    return r;
}

uint32_t FfxReplacementOf(const BadBlockMgr& m, unsigned s, uint32_t b, uint32_t limit) {
    if (b >= limit || m.m_bb_list_p[s] == nullptr) return b;
    for (uint32_t j = 0; j < m.m_bb_listed[s]; ++j)
        if (m.m_bb_list_p[s][j].ulBlock == b) return m.m_bb_list_p[s][j].ulRepl;
    return b;
}

bool FfxAllocFailReport(BadBlockMgr& m, unsigned s, FfxAllocFail why) {
    const int dut = int(s + 1);
    switch (why) {
    case FfxAllocFail::kNone: return true;
    case FfxAllocFail::kNoMapPair:
        m.EvtLogf("No two adjacent good blocks for the map in the reserve on DUT%d \n", dut);
        break;
    case FfxAllocFail::kBottomUpFull: m.EvtLogf("BlockMapGenerate found too many blocks!\n"); break;
    case FfxAllocFail::kTopDownFull:
        m.EvtLogf("Reserved block array too small, need:%d blocks on DUT%d \n", int(m.m_bb_listed[s]), dut);
        break;
    }
    return m.m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) != 0;
}
