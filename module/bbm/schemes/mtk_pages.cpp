// The MTK rebuilt pages and spare layouts; the formats stand in mtk_pages.h.
#include "bbm/schemes/mtk_pages.h"

#include <cstdio>
#include <cstring>

#include "algorithm/ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "ecc/hamming_vec.h"

namespace mtk {
namespace {

constexpr uint32_t kSector = 512;
constexpr unsigned kListEntries = 10;

// "ENFB" for map flag 1, "RESB" for 2 where the style knows it; else the image's bytes.
void ListMarkPut(uint32_t mapFlag, bool resb, uint8_t* at) {
    if (mapFlag == 1) std::memcpy(at, "ENFB", 4);
    else if (resb && mapFlag == 2) std::memcpy(at, "RESB", 4);
}

// The list entries of partition indices 1..10: physical start and mark.
void ListEntriesPut(const MtkPageContext& c, bool resb, uint8_t* main) {
    for (unsigned e = 0; e < kListEntries; ++e) {
        const unsigned p = e + 1;
        MtkPutLe32(main + 16 * e + 8, c.CodePart(p) ? c.Phys(c.parts[p].start) : 0);
        ListMarkPut(c.parts[p].mapFlag, resb, main + 16 * e + 12);
    }
}

// One 12-byte range entry of FOTA page 1: first, last and end of the reserved span.
void RangePut(const MtkPageContext& c, unsigned p, uint8_t* at) {
    if (!c.CodePart(p)) {
        std::memset(at, 0, 12);
        return;
    }
    const MtkPartition& part = c.parts[p];
    const uint32_t first = c.Phys(part.start);
    const uint32_t last = c.Phys(uint64_t(part.start) + part.size - 1);
    MtkPutLe32(at, first);
    MtkPutLe32(at + 4, last);
    MtkPutLe32(at + 8, part.maxBlocks != 0 ? first + part.maxBlocks - 1 : last);
}

uint32_t SpareWordSum(const uint8_t* spare, uint32_t bytes) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 1 < bytes; i += 2) sum += MtkGetLe16(spare + i);
    return sum & 0xFFFF;
}

void SpareV1(bool large, const uint8_t* main, uint8_t* spare, uint32_t spareBytes, bool pattern,
             uint32_t value) {
    if (pattern) {
        if (large) {
            for (unsigned i = 0; i < 2; ++i) ecc::GetECCVal(main + kSector * i, spare + 8 + 16 * i);
            MtkPutLe32(spare + 4, value);
        } else {
            ecc::GetECCVal(main, spare);
            MtkPutLe32(spare + 12, value);
        }
        return;
    }
    if (large)
        for (unsigned i = 0; i < 4; ++i) ecc::GetECCVal(main + kSector * i, spare + 44 + 4 * i);
    else
        ecc::GetECCVal(main, spare + 8);
    MtkPutLe16(spare + spareBytes - 2, SpareWordSum(spare, spareBytes - 2));
}

void SpareV2(bool large, const uint8_t* main, uint8_t* spare, bool pattern) {
    const unsigned sectors = !large ? 1 : pattern ? 2 : 4;
    for (unsigned i = 0; i < sectors; ++i) {
        const uint32_t q = large ? 16 * i + 8 : 8;
        const uint8_t* sector = main + kSector * i;
        ecc::make_ecc_256_ECC2(spare + q, sector);
        ecc::make_ecc_256_ECC2(spare + q + 3, sector + 256);
        if (pattern) ecc::make_ecc_8_ECC2(spare + q + 6, spare + q - 8);
    }
}

} // namespace

const char kMtkFotaMagic[32] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";

uint32_t MtkSpareBytesNeeded(bool large) { return large ? 64 : 16; }

void MtkBootHeaderBuild(const MtkPageContext& c, uint8_t* main) {
    const uint32_t size1 = c.parts[0].size;
    for (unsigned r = 0; r < 8; ++r)
        for (uint32_t k = 1; k <= 6; ++k)
            MtkPutLe16(main + 64 * r + 50 + 2 * (k - 1), k < size1 ? c.Phys(k) & 0xFFFF : 0);
}

void MtkPartListBuild(const MtkPageContext& c, MtkListStyle style, uint8_t* main) {
    ListEntriesPut(c, style == kMtkList32, main);
    if (style == kMtkList32) MtkPutLe32(main + 160, c.codeParts - 1);
    else MtkPutLe16(main + 160, c.codeParts - 1);
}

bool MtkBlockMapHolds(const MtkPageContext& c, unsigned p, uint32_t page) {
    const uint32_t entries = c.mainWords / 4;
    return p < kMtkParts && uint64_t(page) * entries <= c.parts[p].size;
}

bool MtkBlockMapBuild(const MtkPageContext& c, unsigned p, uint32_t page, uint8_t* main) {
    if (!MtkBlockMapHolds(c, p, page)) return false;
    const uint32_t entries = c.mainWords / 4;
    const uint64_t lo = uint64_t(page) * entries;
    const MtkPartition& part = c.parts[p];
    const uint64_t n = part.size - lo < entries ? part.size - lo : entries;
    for (uint64_t i = 0; i < n && 4 * i + 4 <= c.mainBytes; ++i)
        MtkPutLe32(main + 4 * i, c.Phys(uint64_t(part.start) + 1 + lo + i));
    return true;
}

void MtkPatternBuild(uint32_t value, uint8_t* main) {
    MtkPutLe32(main + 64, value);
    MtkPutLe32(main + 320, value);
}

void MtkFotaHeaderBuild(uint8_t* main) { std::memcpy(main, kMtkFotaMagic, 31); }

void MtkFotaRangesBuild(const MtkPageContext& c, uint8_t* main) {
    MtkPutLe32(main + 4, c.codeParts - 2);
    for (unsigned p = 2; p < 12; ++p) RangePut(c, p, main + 8 + 12 * (p - 2));
    std::memset(main + 128, 0xFF, 16);
    for (unsigned p = 12; p < kMtkParts; ++p) RangePut(c, p, main + 144 + 12 * (p - 12));
    std::memset(main + 192, 0x00, 76);
    uint32_t sum = 0;
    for (unsigned w = 0; w < 67; ++w) sum += MtkGetLe32(main + 4 * w);
    MtkPutLe32(main + 268, sum);
}

void MtkFotaListBuild(const MtkPageContext& c, uint8_t* main) {
    for (unsigned e = 0; e < kListEntries; ++e) {
        const unsigned p = e + 2;
        MtkPutLe32(main + 16 * e + 8, c.CodePart(p) ? c.Phys(c.parts[p].start) : 0);
        ListMarkPut(c.parts[p].mapFlag, true, main + 16 * e + 12);
    }
    MtkPutLe32(main + 160, c.codeParts - 2);
}

void MtkSpareBuild(MtkSpareVersion version, bool large, const uint8_t* main, uint8_t* spare,
                   uint32_t spareBytes, bool pattern, uint32_t value) {
    if (version == kMtkSpareV2) SpareV2(large, main, spare, pattern);
    else SpareV1(large, main, spare, spareBytes, pattern, value);
}

uint8_t MtkSocketFailV(FlashProgAPI* api, uint8_t& failMask, unsigned s, const char* format, va_list ap) {
    if ((failMask & (1u << s)) != 0) return 1;
    failMask = uint8_t(failMask | (1u << s));
    char line[BadBlockMgr::kEvtLineMax + 16];
    std::vsnprintf(line, sizeof line, format, ap);
    api->EvtLogPost(line);
    return api->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1);
}

} // namespace mtk
