// Small pieces that StdNand's operation files share: the controller's empty turns, page words
// from image bytes, and the socket list of event-log lines. Internal to the StdNand files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hardware/NANDAPI.h"
#include "platform/clock.h"

namespace stdnand_util {

constexpr unsigned kSockets = 4;

// Empty controller turns between polls; the platform gives each its time (on the simulated
// clock here), so every wait of the module is seen in the run's device time.
inline void IdleTurns(unsigned n) { platform::IdleTurns(n); }

// Page word w of an image buffer: a byte on an 8-bit bus, a big-endian 16-bit word (byte 2w is
// bits 15-8) on a 16-bit bus.
inline uint16_t WordAt(const uint8_t* data, uint32_t w, bool wide) {
    return wide ? uint16_t((data[2 * w] << 8) | data[2 * w + 1]) : data[w];
}

// The inverse of WordAt: a word read from the device back into the host's bytes.
inline void WordPut(uint8_t* out, uint32_t w, bool wide, uint16_t v) {
    if (wide) {
        out[2 * w] = uint8_t(v >> 8);
        out[2 * w + 1] = uint8_t(v);
    } else {
        out[w] = uint8_t(v);
    }
}

// Word w of each socket's own page buffer; a socket without a buffer gets the erased value.
inline void SocketWordsAt(uint8_t* const* data, uint32_t w, bool wide, uint16_t* out) {
    for (unsigned s = 0; s < kSockets; ++s) out[s] = data[s] != nullptr ? WordAt(data[s], w, wide) : 0xFFFF;
}

// Image bytes to the gang port, one port write per page word. A 16-bit bus stages the
// big-endian words in chunks; the port sequence does not depend on the chunk size.
inline void GangWordsWrite(NANDHardwareAPI& api, const uint8_t* data, uint32_t words, bool wide) {
    if (!wide) {
        api.DataWriteBuff8(data, words);
        return;
    }
    constexpr uint32_t kChunk = 256;
    uint16_t stage[kChunk];
    for (uint32_t done = 0; done < words;) {
        const uint32_t n = words - done < kChunk ? words - done : kChunk;
        for (uint32_t k = 0; k < n; ++k) stage[k] = WordAt(data, done + k, true);
        api.DataWriteBuff16(stage, n);
        done += n;
    }
}

// Appends the sockets of mask as the host numbers them ("1, " for socket index 3 ... "4, " for
// index 0), highest index first.
inline void SocketListAppend(char* out, size_t size, uint8_t mask) {
    for (int i = int(kSockets) - 1; i >= 0; --i) {
        if (!(mask & (1u << i))) continue;
        const size_t used = std::strlen(out);
        std::snprintf(out + used, size - used, "%d, ", int(kSockets) - i);
    }
}

} // namespace stdnand_util
