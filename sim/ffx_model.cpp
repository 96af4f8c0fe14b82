// The FlashFX schemes as the rules place them; see ffx_model.h.
#include "sim/ffx_model.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>

namespace sim::ffx_model {
namespace {

constexpr uint32_t kFree = 0xFFFFFFFFu, kBad = 0x7FFFFFFEu, kMap = 0x7FFFFFFFu;

// Map entries start at byte 32 and take 4 bytes apiece, so a 2048-byte page holds 504. The size
// test keeps the unsigned subtraction from wrapping on a tiny page.
uint32_t Entries(const Shape& g) { return g.main_bytes > 32 ? (g.main_bytes - 32) / 4 : 0; }

void Le(std::vector<uint8_t>& p, size_t at, uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) p[at + i] = uint8_t(v >> (8 * i));
}
// Swaps the two bytes of each 16-bit word in place; a second call restores the order, and an odd
// last byte stays put.
void Exchange(std::vector<uint8_t>& p, bool wide) {
    if (wide)
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
}

} // namespace

// The old value of the parity bit is dropped first, so it never counts: 5 has two bits set and
// becomes 0x80000005 with bit 31, while 1 stays 1.
uint32_t OddParity32(uint32_t v, int bit) {
    v &= ~(1u << bit);
    return std::popcount(v) % 2 == 0 ? v | 1u << bit : v;
}
uint16_t OddParity16(uint16_t v, int bit) { return uint16_t(OddParity32(v, bit) & 0xFFFF); }

// Two reserve blocks go to the map copies, so M = 20 serves at most 18 bad blocks.
std::string CountCheck(const Shape& g, uint32_t M, size_t n) {
    if (n > M || n + 2 > M) return "reserve too small";
    if (n + 2 > Entries(g)) return "map table too small";
    return "";
}

Reserve BottomUp(const Shape& g, uint32_t M, const std::vector<uint32_t>& bad) {
    const uint32_t T = g.blocks - 1, low = g.blocks - M;
    Reserve r;
    r.entries.assign(std::max(M, Entries(g)), kFree);
    for (uint32_t b : bad)
        if (b >= low) r.entries[T - b] = kBad;
    // M stands for "no pair found", as the search stops at index M - 2.
    uint32_t pair = M;
    for (uint32_t i = 0; i + 1 < M; ++i)
        if (r.entries[i] == kFree && r.entries[i + 1] == kFree) {
            pair = i;
            break;
        }
    if (pair == M) {
        r.fail = "no map pair";
        return r;
    }
    // Entries count down from T, so the pair's second entry is the lower block. With T = 1023 and
    // 1022 bad, the pair is entries 2 and 3 and lo is 1020.
    r.entries[pair] = r.entries[pair + 1] = kMap;
    r.lo = T - pair - 1;
    // Signed 64-bit, so the scan can step below block 0 when the reserve covers the whole device.
    // It restarts at T and can use good blocks skipped above the map pair, such as 1023 in that
    // case.
    int64_t c = T;
    for (uint32_t b : bad) {
        if (b >= low) continue;
        while (c >= low && r.entries[T - c] != kFree) --c;
        if (c < low) {
            r.fail = "reserve exhausted";
            return r;
        }
        r.entries[T - c] = 0x80000000u + b;
        r.repl[b] = uint32_t(c--);
    }
    return r;
}

Reserve TopDown(const Shape& g, uint32_t M, const std::vector<uint32_t>& bad, uint32_t fsStart, bool relative) {
    const int64_t T = g.blocks - 1, low = int64_t(g.blocks) - M;
    const std::set<uint32_t> isBad(bad.begin(), bad.end());
    Reserve r;
    r.entries.assign(std::max(M, Entries(g)), kFree);
    int64_t p = T;   // the next block the pass takes
    // Steps down even when nothing is stored, so p always names the next untried block.
    auto take = [&](uint32_t v) {
        if (p >= low) r.entries[size_t(T - p)] = v;
        --p;
    };
    for (;;) {
        if (p - 1 < low) {
            r.fail = "no map pair";
            return r;
        }
        if (isBad.count(uint32_t(p))) {
            // A good block above a bad one is given up too: with T = 1023 and 1022 bad, both
            // entries become kBad and lo is 1020. BottomUp would keep 1023 for a replacement.
            take(kBad);
        } else if (isBad.count(uint32_t(p - 1))) {
            take(kBad);
            take(kBad);
        } else {
            r.lo = uint32_t(p - 1);
            take(kMap);
            take(kMap);
            break;
        }
    }
    for (uint32_t b : bad) {
        if (b < fsStart || b >= low) continue;
        while (p >= low && isBad.count(uint32_t(p))) take(kBad);
        if (p < low) {
            r.fail = "reserve exhausted";
            return r;
        }
        // Recorded before take(), which moves p on. A relative entry for b = 100 and fsStart = 64
        // holds 36, which has two bits set, so it is stored as 0x80000024.
        r.repl[b] = uint32_t(p);
        take(relative ? OddParity32(b - fsStart, 31) : 0x80000000u + b);
    }
    return r;
}

std::vector<uint8_t> MapPage(const Shape& g, uint32_t M, const Reserve& r, unsigned copy, uint32_t fsStart) {
    std::vector<uint8_t> p(g.main_bytes + g.spare_bytes, 0xFF);
    const uint8_t sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    std::memcpy(p.data(), sig, 8);
    uint32_t mainBlocks = g.blocks - M, field = 0, reserve = M;
    const uint32_t blockBytes = g.main_bytes * g.pages;
    // With a file-system start, the header's reserve comes from the span above it and not from M:
    // 1984 blocks give 46, leaving 1938 main blocks.
    if (fsStart != 0) {
        reserve = (g.blocks - fsStart) * 3 / 128;
        mainBlocks = g.blocks - fsStart - reserve;
        field = OddParity16(uint16_t(g.main_bytes / (g.wide ? 2 : 1) * g.pages), 15);
    } else if (std::has_single_bit(blockBytes) && blockBytes >= (1u << 15) && blockBytes <= (1u << 21)) {
        // Stores the base-2 logarithm: 131072 bytes give 17, or 0x8011 with parity. Sizes outside
        // this branch store their low 16 bits instead.
        field = OddParity16(uint16_t(std::countr_zero(blockBytes)), 15);
    } else {
        field = OddParity32(blockBytes, 15) & 0xFFFF;
    }
    for (size_t at : {8u, 16u}) Le(p, at, OddParity32(mainBlocks, 31), 4);
    for (size_t at : {12u, 20u}) Le(p, at, field, 2);
    Le(p, 14, copy == 0 ? 0 : 0xFFFF, 2);
    Le(p, 22, g.main_bytes <= 512 ? 512 : 2048, 2);
    for (size_t at : {26u, 28u}) Le(p, at, OddParity16(uint16_t(reserve), 15), 2);
    for (uint32_t k = 0; k < Entries(g); ++k) Le(p, 32 + 4 * k, r.entries[k], 4);
    // Must come last, since the fields above are placed at target-order offsets.
    Exchange(p, g.wide);
    return p;
}

Header33 Allocate33(const Shape& s, uint32_t M, uint32_t imageBlocks, const std::vector<uint32_t>& bad) {
    const int64_t D = s.blocks, low = D - M, R = M + 2, I = imageBlocks;
    const std::set<uint32_t> isBad(bad.begin(), bad.end());
    Header33 a;
    // h stays above low so that g, the next good block below it, can still lie at low or higher.
    int64_t h = D - 1;
    while (h > low && isBad.count(uint32_t(h))) --h;
    if (h <= low) {
        a.fail = "no next header block";
        return a;
    }
    int64_t g = h - 1;
    while (g >= low && isBad.count(uint32_t(g))) --g;
    if (g < low) {
        a.fail = "no header block";
        return a;
    }
    a.h = uint32_t(h);
    a.g = uint32_t(g);
    int64_t c = D;
    for (uint32_t b : bad) {
        if (b > low) {
            a.repl[b] = b;
            continue;
        }
        // c is shared by all bad blocks and only moves down, so no replacement is handed out
        // twice. The first candidate that fails the test below ends the allocation.
        do --c;
        while (c >= 0 && (c == h || c == g || isBad.count(uint32_t(c))));
        // Only blocks of the reserved area that no image block is programmed into.
        const bool free = c >= D - R && (c >= low || c >= I || c == I - 2);
        if (!free) {
            a.fail = "reserved area exhausted";
            return a;
        }
        a.repl[b] = uint32_t(c);
    }
    return a;
}

uint32_t Crc32(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // The subtraction yields all ones when the low bit is set and zero otherwise, which
        // applies the polynomial without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::vector<uint8_t> Header33Bytes(const Shape& s, uint32_t M, uint32_t serial, const Header33& a) {
    const uint32_t R = M + 2, H = 4 * R + 48, T = s.blocks - 1;
    std::vector<uint8_t> p(H, 0xFF);
    std::memcpy(p.data(), "dBBM5.00", 8);
    Le(p, 8, serial, 4);
    Le(p, 12, 12, 4);
    Le(p, 16, s.pages, 2);
    uint32_t shift = 1;
    while ((1u << shift) < s.main_bytes) ++shift;
    p[18] = uint8_t(shift);
    p[19] = 0;
    Le(p, 20, R, 2);
    Le(p, 22, 0, 2);
    Le(p, 24, s.blocks - R, 4);
    Le(p, 28, R, 4);
    Le(p, 32, 1, 4);
    Le(p, 36, a.h & 0xFFFFFF, 4);
    Le(p, 40, 0, 4);
    Le(p, 44, 0, 4);
    // Slot T - r belongs to the replacement block and holds the block it replaces. Allocate33
    // keeps r within the top R blocks, so the slot fits in H bytes; unused slots stay 0xFF.
    for (const auto& [b, r] : a.repl) Le(p, 48 + 4 * size_t(T - r), b, 4);
    Le(p, 48 + 4 * size_t(T - a.g), a.g | 1u << 28, 4);
    Le(p, 48 + 4 * size_t(T - a.h), a.h | 1u << 28, 4);
    // The checksum covers all H bytes with its own field still zero, so it follows every other
    // field and precedes the byte exchange.
    Le(p, 44, Crc32(p.data(), H), 4);
    Exchange(p, s.wide);
    return p;
}

} // namespace sim::ffx_model
