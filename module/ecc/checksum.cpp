// Folded header checksum: sum of (b1 << 16) + (b0 << 8) + b2 over groups of four bytes, upper
// half OR-ed (not added) into the lower one, complemented.
#include "ecc/checksum.h"

namespace ecc {

uint32_t CalculateChecksumI4(const unsigned char* data, int n) {
    uint32_t sum = 0;
    for (int i = 0; i + 4 <= n; i += 4)
        sum += (uint32_t(data[i + 1]) << 16) + (uint32_t(data[i]) << 8) + data[i + 2];
    // The target folds with an OR; after one pass the upper half is zero, which ends the loop.
    while (sum >> 16) sum = (sum & 0xFFFFu) | (sum >> 16);
    return ~sum;
}

} // namespace ecc
