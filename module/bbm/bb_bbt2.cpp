// The two-bit bad-block table; format and policy in bb_bbt2.h.
#include "bbm/bb_bbt2.h"

bool BBT2CodeSet(const BBT2Layout& l, uint8_t* buf, uint32_t block, BBT2_CODE_E code) {
    if (!BBT2Holds(l, block)) return false;
    block -= l.first;
    uint8_t& byte = buf[BBT2StreamPos(l, block / 4)];
    const unsigned shift = 2 * (block % 4);
    byte = uint8_t((byte & ~(3u << shift)) | (unsigned(code) << shift));
    return true;
}

uint8_t BBT2CodeGet(const BBT2Layout& l, const uint8_t* buf, uint32_t block) {
    if (!BBT2Holds(l, block)) return BBT2_GOOD;
    block -= l.first;
    return uint8_t((buf[BBT2StreamPos(l, block / 4)] >> (2 * (block % 4))) & 3u);
}

bool BBT2StreamBuild(const BBT2Layout& l, uint8_t* buf, const BadBlockMgr::BadBlkTable* list,
                     uint32_t listed, uint32_t devBlocks) {
    const uint32_t bytes = l.data * l.sectors;
    for (uint32_t n = 0; n < bytes; ++n) buf[BBT2StreamPos(l, n)] = 0xFF;
    bool all = true;
    for (uint32_t i = 0; list != nullptr && i < listed; ++i) {
        const uint32_t b = list[i].ulBlock;
        if (b >= devBlocks || !BBT2Holds(l, b)) {
            all = false;
            continue;
        }
        buf[BBT2StreamPos(l, (b - l.first) / 4)] &= BBT2ClearMask(b - l.first);
    }
    return all;
}

void BBT2SignatureWrite(uint8_t* buf, const uint8_t sig[4], uint32_t len) {
    for (unsigned k = 0; k < 4; ++k) buf[k] = sig[k];
    buf[4] = kBBT2Version;
    for (uint32_t k = 5; k < len; ++k) buf[k] = 0xFF;
}

bool BBT2SignatureIs(const uint8_t* buf, const uint8_t sig[4]) {
    for (unsigned k = 0; k < 4; ++k)
        if (buf[k] != sig[k]) return false;
    return true;
}

uint32_t BBT2Decode(const BBT2Layout& l, const uint8_t* buf, uint32_t devBlocks, uint8_t* bad,
                    uint8_t socketBit) {
    uint32_t found = 0;
    if (devBlocks <= l.first) return 0;
    const uint32_t n = l.first + (devBlocks - l.first < BBT2Capacity(l) ? devBlocks - l.first : BBT2Capacity(l));
    for (uint32_t b = l.first; b < n; ++b)
        if (BBT2CodeGet(l, buf, b) != BBT2_GOOD) {
            bad[b] |= socketBit;
            ++found;
        }
    return found;
}
