// Reserve tables: what the reserve-and-table schemes (map sectors, the WSP reserve, the BBFI
// table) share. Each keeps, per socket, the replacement of every listed bad block in the second
// word of its list entry, and builds its own table page per socket in heap page buffers that it
// hands out in DATA_MODE_SET. Fields of every on-flash structure are written byte by byte, low
// byte first; nothing here knows a layout.
//
// Policy: a listed block is found by a search of that socket's list only (never an index taken
// from a table or the image), and a buffer is allocated once, filled, and released by the scheme
// that owns it.
#pragma once
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BadBlockMgr.h"

namespace bbrsv {

inline void Le16Put(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Le32Put(uint8_t* p, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t Le16Get(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t Le32Get(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The list entry of block b on socket s, searched from the last entry down; null when b is good.
inline const BadBlockMgr::BadBlkTable* Listed(const BadBlockMgr& m, unsigned s, uint32_t b) {
    const BadBlockMgr::BadBlkTable* list = m.m_bb_list_p[s];
    if (list == nullptr) return nullptr;
    for (uint32_t i = m.m_bb_listed[s]; i > 0; --i)
        if (list[i - 1].ulBlock == b) return &list[i - 1];
    return nullptr;
}
inline bool IsListed(const BadBlockMgr& m, unsigned s, uint32_t b) { return Listed(m, s, b) != nullptr; }

// An event-log text that may run past one line: sent in lines of at most 85 characters, each cut
// after its last comma.
inline void EvtLogLong(BadBlockMgr& m, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void EvtLogLong(BadBlockMgr& m, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m.MgrLogMsg(text, int(sizeof text));
}


// One heap buffer per socket, each `bytes` long; Alloc keeps a buffer that is already there.
struct SocketBufs {
    uint8_t* p[BadBlockMgr::kSockets];
    // False when the heap has no room.
    bool Alloc(uint32_t bytes, uint8_t fill) {
        for (auto& b : p) {
            if (b == nullptr) b = new (std::nothrow) uint8_t[bytes];
            if (b == nullptr) return false;
            std::memset(b, fill, bytes);
        }
        return true;
    }
    void Release() {
        for (auto& b : p) {
            delete[] b;
            b = nullptr;
        }
    }
};

// Exchanges the two bytes of every 16-bit word of n bytes (n even).
inline void Swap16(uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const uint8_t t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
}

} // namespace bbrsv
