// Models of the reserve-and-table schemes, written from their rules alone: the map-sector
// reserve (0xD6), the pair-wise partition skip with table pages (0xB7), the WSP reserve (0x94)
// and the BBFI table (0x10). From a parameter set, the device shape, the image and one socket's
// bad blocks, each gives where every programmed logical block lands, the bytes each of its pages
// must hold on the device (image pages, and the scheme's own fields and codes over them), and
// why the socket cannot be served when it cannot. Codes come from the codecs of module/ecc.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/nand_geometry.h"

namespace sim::hiffs {

struct Socket {
    std::string must_fail;                                // empty: the socket can hold its data
    std::vector<std::pair<uint32_t, uint64_t>> blocks;    // every programmed logical block, physical block
    std::vector<uint32_t> structure_blocks;               // physical blocks holding the scheme's structures
    // The bytes page `page` of logical block `logical` must hold on the device.
    std::function<std::vector<uint8_t>(uint32_t logical, uint32_t page)> page;
};

struct Input {
    const NandGeometry* g = nullptr;
    const std::vector<uint8_t>* image = nullptr;   // raw pages, main then spare
    uint32_t image_blocks = 0;                     // the scheme's image blocks (a job: the device's)
    uint32_t image_covered = 0;                    // blocks the image itself covers; 0: image_blocks
    uint32_t bad_max = 20;                         // "BB: max allowed"
    std::map<std::string, uint32_t> params;
};

// The text of a refusal at Initialize, "" when the settings are accepted.
std::string TdHiffsRefusal(const Input& in);
std::string SpwtRefusal(const Input& in);
std::string WspRefusal(const Input& in);
std::string BbfiRefusal(const Input& in);

Socket TdHiffsModel(const Input& in, const std::vector<uint32_t>& bad);
Socket SpwtModel(const Input& in, const std::vector<uint32_t>& bad);
Socket WspModel(const Input& in, const std::vector<uint32_t>& bad);
Socket BbfiModel(const Input& in, const std::vector<uint32_t>& bad);

// The 512-byte map sector of a map block (copy 1 or 2) as the rules lay it out.
std::vector<uint8_t> TdHiffsSector(uint32_t reserveStart, uint32_t badMax, const std::map<uint32_t, uint8_t>& kind,
                                   const std::map<uint32_t, uint32_t>& replaces, int copy);

} // namespace sim::hiffs
