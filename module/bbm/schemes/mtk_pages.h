// The MTK on-device pages that a scheme rebuilds per socket, and their spare layouts. Every
// multi-byte field is little-endian; phys(b) is the socket's physical block of logical block b
// (0xFFFFFFFF for none, and for any b the map does not cover).
//
//   boot header      main 64r + 50 + 2(k-1), r = 0..7, k = 1..6: low 16 bits of phys(k) when
//                    k < Size of partition 1, else 0
//   partition list   main 16e + 8, e = 0..9: phys(Start of partition index e+1) when that is a
//                    used code partition, else 0; 16e + 12: "ENFB" for map flag 1 ("RESB" for 2
//                    where the style knows it); 160: code partitions - 1 (16 or 32 bits)
//   block map        page p of a map partition's first block: entry i at 4i is phys(S + 1 + pE + i),
//                    E = main words / 4, entries up to the partition's Size
//   pattern page     main 64 and 320: region bad count + 12
//   FOTA pages 0..2  the super-block header text, the partition range table with its checksum,
//                    the partition list with a 32-bit count of code partitions - 2
//   spare v1         per 512-byte sector the 4-byte GetECCVal code; code pages 4 sectors at 44
//                    (large) or 1 at 8 (small) and a 16-bit word sum in the last two bytes;
//                    pattern pages 2 sectors at 8 + 16i (large) or 1 at 0 and the value at 4 / 12
//   spare v2         per sector two 3-byte ECC2 codes at Q = 16i + 8 (large) or 8; pattern pages
//                    2 sectors (large) or 1 and the 8-byte ECC2 code of spare Q - 8 .. Q - 1 at Q + 6
// Large means a main area of 2048 bus words. The builders write only the fields above: the rest
// of the page stays as the caller copied it from the image.
#pragma once
#include <cstdarg>
#include <cstdint>

class FlashProgAPI;

namespace mtk {

// Posts a socket's failure line (formatted from format and ap, cut to one event-log line and a
// little) and fails the socket (READ, its mask, address 0, expected 1), once per socket and
// power-up: failMask holds the sockets failed so far. Returns the host's answer (0: stop); a
// socket already failed answers 1.
uint8_t MtkSocketFailV(FlashProgAPI* api, uint8_t& failMask, unsigned s, const char* format, va_list ap);

inline constexpr unsigned kMtkParts = 16;
inline constexpr uint32_t kMtkUnused = 0xFFFFFFFFu;   // partition Start not in use; map: no block

inline void MtkPutLe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void MtkPutLe32(uint8_t* p, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t MtkGetLe16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t MtkGetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One MTK partition as the operator gives it. mapFlag is MFlag or MRFlag: 1 = block map pages
// and "ENFB", 2 = "RESB" (where the list style marks it).
struct MtkPartition {
    uint32_t start = kMtkUnused;
    uint32_t size = 0;
    uint32_t codeFlag = 0;
    uint32_t mapFlag = 0;
    uint32_t maxBlocks = 0;
    bool Used() const { return start != kMtkUnused; }
};

// What the pages of one socket are built from.
struct MtkPageContext {
    const uint32_t* map;            // physical block per logical block
    uint32_t mapBlocks;             // entries of map
    const MtkPartition* parts;      // kMtkParts entries
    uint32_t codeParts;             // partitions before the FS partition
    uint32_t mainBytes;
    uint32_t mainWords;
    uint32_t spareBytes;

    uint32_t Phys(uint64_t logical) const { return logical < mapBlocks ? map[logical] : kMtkUnused; }
    bool Large() const { return mainWords == 2048; }
    // Partition index p is a used code partition.
    bool CodePart(unsigned p) const { return p < codeParts && p < kMtkParts && parts[p].Used(); }
};

enum MtkListStyle {
    kMtkList16 = 0,   // 16-bit count, "ENFB" only
    kMtkList32 = 1,   // 32-bit count, "ENFB" and "RESB"
};
enum MtkSpareVersion {
    kMtkSpareV1 = 1,
    kMtkSpareV2 = 2,
};

// Main-area bytes each page kind needs; the spare bytes each layout needs.
inline constexpr uint32_t kMtkBootHeaderBytes = 512;
inline constexpr uint32_t kMtkPatternBytes = 324;
inline constexpr uint32_t kMtkFotaBytes = 272;
uint32_t MtkSpareBytesNeeded(bool large);

void MtkBootHeaderBuild(const MtkPageContext& c, uint8_t* main);
void MtkPartListBuild(const MtkPageContext& c, MtkListStyle style, uint8_t* main);
// Rebuilds page `page` of partition index p's map; false (page untouched) when the page lies
// past the map.
bool MtkBlockMapBuild(const MtkPageContext& c, unsigned p, uint32_t page, uint8_t* main);
// True when page `page` of partition index p's first block carries map entries or ends it.
bool MtkBlockMapHolds(const MtkPageContext& c, unsigned p, uint32_t page);
void MtkPatternBuild(uint32_t value, uint8_t* main);

extern const char kMtkFotaMagic[32];   // 31 characters, no terminator on the device
void MtkFotaHeaderBuild(uint8_t* main);
void MtkFotaRangesBuild(const MtkPageContext& c, uint8_t* main);
void MtkFotaListBuild(const MtkPageContext& c, uint8_t* main);

// The spare area of a rebuilt page; value is a pattern page's region bad count + 12 (layout
// version 1 stores it, version 2 does not).
void MtkSpareBuild(MtkSpareVersion version, bool large, const uint8_t* main, uint8_t* spare,
                   uint32_t spareBytes, bool pattern, uint32_t value);

} // namespace mtk
