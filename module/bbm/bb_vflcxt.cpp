// The PocketMory VFL context, marker page and spare layout; the format and policy are in
// bb_vflcxt.h.
#include "bbm/bb_vflcxt.h"

#include <cstring>

#include "ecc/bch.h"

namespace {
constexpr uint32_t kListAt = 4;
constexpr uint32_t kListUsed = 10;
constexpr uint32_t kListEntries = 65;
constexpr uint32_t kCountAt = 144;
constexpr uint32_t kUnitAt = 150;
constexpr uint32_t kMapAt = 152;
constexpr uint32_t kBitmapAt = 1752;
constexpr uint32_t kBitmapBytes = 256;
constexpr uint32_t kSector = 512;
constexpr uint32_t kParity = 7;
constexpr uint16_t kBadReserve = 0xFFFF;

void Le16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Le32(uint8_t* p, uint32_t v) {
    Le16(p, v);
    Le16(p + 2, v >> 16);
}
uint32_t Le16Get(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

uint32_t ReserveSize(const VflAreas& a) { return a.start[6] - a.start[5]; }
uint8_t* MapEntry(uint8_t* cxt, uint32_t n) { return cxt + kMapAt + 2 * n; }

// The fixed fields and the cleared counts, map, bitmap and candidate states.
void CxtClear(uint8_t* cxt, uint32_t bank, const VflAreas& a) {
    std::memset(cxt, 0, kVflCxtBytes);
    Le32(cxt, bank);
    for (uint32_t e = 0; e < kListEntries; ++e)
        Le16(cxt + kListAt + 2 * e, e < kListUsed ? a.start[6] / a.pair + e : 0xFFFF);
    Le32(cxt + 136, 0xFFFFFFFFu);
    Le32(cxt + kVflCxtSlotAt, 3);
    std::memset(cxt + kBitmapAt, 0xFF, kBitmapBytes);
    std::memset(cxt + kVflStatusAt, 0xFF, kVflCandidates);
}

struct Build {
    uint8_t* cxt;
    const VflAreas& a;
    VflBadFn bad;
    const void* ctx;
    uint32_t count = 0;
    uint32_t next = 0;        // next reserve-map entry to look at
    uint32_t unplaced = 0;

    // A bad data block takes the next good reserve block's entry.
    void DataBlock(uint32_t b) {
        if (!bad(ctx, b)) return;
        ++count;
        const uint32_t g = b / 8;
        cxt[kBitmapAt + g / 8] &= uint8_t(~(0x80u >> (g % 8)));
        const uint32_t size = ReserveSize(a);
        while (next < size && Le16Get(MapEntry(cxt, next)) == kBadReserve) ++next;
        if (next < size)
            Le16(MapEntry(cxt, next++), b);
        else
            ++unplaced;
    }
};
} // namespace

uint32_t VflCxtBuild(uint8_t* cxt, uint32_t bank, const VflAreas& a, VflBadFn bad, const void* ctx) {
    CxtClear(cxt, bank, a);
    Build w{cxt, a, bad, ctx};
    for (uint32_t b = a.start[5]; b < a.start[6]; ++b) {
        const bool isBad = bad(ctx, b);
        w.count += isBad ? 1 : 0;
        Le16(MapEntry(cxt, b - a.start[5]), isBad ? kBadReserve : 0);
    }
    for (uint32_t b = a.start[3]; b < a.start[4]; ++b) w.DataBlock(b);
    for (uint32_t b = a.start[4]; b < a.start[5]; b += a.pair) {
        uint8_t& state = cxt[kVflStatusAt + (b - a.start[4]) / 2];
        const bool isBad = bad(ctx, b);
        w.count += isBad ? 1 : 0;
        state = state == 0xFF ? uint8_t(isBad) : uint8_t(state | uint8_t(isBad));
    }
    for (uint32_t b = a.start[6]; b < a.bank_blocks; ++b) w.DataBlock(b);
    const uint32_t count = w.count & 0xFFFF;
    Le16(cxt + kCountAt, count);
    Le16(cxt + kUnitAt, a.pair == 1 ? count : count - count / 2);
    return w.unplaced;
}

uint32_t VflReplacement(const uint8_t* cxt, const VflAreas& a, uint32_t b) {
    const uint8_t* map = cxt + kMapAt;
    for (uint32_t n = 0; n < ReserveSize(a); ++n)
        if (Le16Get(map + 2 * n) == b) return a.start[5] + n;
    return b;
}

uint32_t VflCandidateGood(const uint8_t* cxt) {
    for (uint32_t k = 0; k < kVflCandidates; ++k)
        if (cxt[kVflStatusAt + k] == 0) return k;
    return kVflCandidates;
}

void VflCxtSlotSet(uint8_t* cxt, uint32_t slot) { Le32(cxt + kVflCxtSlotAt, slot); }

uint32_t VflSpareNeed(uint32_t mainBytes) {
    if (mainBytes == 4 * kSector) return 64;
    if (mainBytes == 8 * kSector) return 104;
    return 4;
}

void VflSpareMake(const uint8_t* page, uint8_t* spare, uint32_t mainBytes, int type) {
    static const uint8_t head[4] = {0xFF, 0x00, 0xFF, 0xFF};
    std::memcpy(spare, head, sizeof head);
    const uint32_t sectors = mainBytes / kSector;
    if (sectors != 4 && sectors != 8) return;
    // The spare bytes from 4 on, built in a sector of their own so that they get a parity too.
    uint8_t w[kSector];
    std::memset(w, 0xFF, sizeof w);
    w[4] = type == 0 ? 0xFF : 0x00;
    const uint32_t first = sectors == 4 ? 12 : 20;
    for (uint32_t k = 0; k < sectors; ++k) {
        ecc::enc_reg(int(kSector), page + kSector * k, w + first + 8 * k);
        w[first + 8 * k + kParity] = 0x00;
    }
    const uint32_t used = first + 8 * sectors;   // 44 or 84 bytes of w
    std::memcpy(spare + 4, w, used);
    uint8_t* code = spare + 4 + used;
    ecc::enc_reg(int(kSector), w, code);
    code[kParity] = 0x00;
    std::memcpy(code + 8, code, 8);
}

void VflCxtPageMake(const uint8_t* cxt, uint8_t* page, uint32_t mainBytes, uint32_t spareBytes) {
    std::memset(page, 0x00, mainBytes);
    std::memset(page + mainBytes, 0xFF, spareBytes);
    std::memcpy(page, cxt, kVflCxtBytes);
    VflSpareMake(page, page + mainBytes, mainBytes, 1);
}

void VflMarkerPageMake(const uint8_t* cxt, uint8_t* page, uint32_t mainBytes, uint32_t spareBytes) {
    std::memset(page, 0xFF, mainBytes + spareBytes);
    std::memcpy(page, cxt + kVflStatusAt, kVflCandidates);
    VflSpareMake(page, page + mainBytes, mainBytes, 0);
}
