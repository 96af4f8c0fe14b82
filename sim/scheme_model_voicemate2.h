// The placement and structure rules of the Voicemate2 area-map schemes (0x33 and 0x41), written
// from their rules alone: where each image block of one socket lands, whether the socket can be
// served, its management page and the per-socket copies of the address and address-ECC blocks
// (codes from the codec).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/nand_geometry.h"

namespace sim {

struct VmModel {
    std::string refused;                                // refused at set-up
    std::vector<std::pair<uint32_t, uint64_t>> blocks;  // (logical, physical) of every block with data
    std::string must_fail;
    std::vector<uint8_t> mgmt;                          // the management page (page 0 of logical 0 and 65)
    std::map<uint32_t, std::vector<uint8_t>> copies;    // logical block -> its whole content on this socket
    std::vector<uint32_t> structure_blocks;             // physical blocks of logical 0 and 65
};

// id 0x33 or 0x41; langCnt the "Voicemate2 - language cnt" value (0x41 only; absent: 0 and
// langGiven false); image the image's bytes; bad in any order.
VmModel Voicemate2Model(uint32_t id, uint32_t langCnt, bool langGiven, const NandGeometry& g,
                        const std::vector<uint32_t>& bad, const std::vector<uint8_t>& image, uint32_t badMax);

} // namespace sim
