// The placement and structure rules of the PocketMory area scheme (0x6F), written from its rules
// alone: where each image block of one socket lands, whether the socket can be served at all,
// and the bytes of the pages the scheme writes itself (VFL context and marker pages).
#pragma once
#include <cstdint>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "sim/nand_geometry.h"

namespace sim {

struct PmModelPage {
    uint32_t logical;             // image block whose page it replaces
    uint32_t page;
    std::vector<uint8_t> bytes;   // main and spare
};

struct PmModel {
    std::string refused;                                // the parameters are refused at set-up
    std::vector<std::pair<uint32_t, uint64_t>> blocks;  // (logical, physical) of every data block
    std::string must_fail;                              // why the socket cannot be served
    std::vector<PmModelPage> pages;                     // generated pages, per bank
    std::vector<uint32_t> structure_blocks;             // physical blocks holding them
};

// params: the 28 "PocketMory k Start/End/Length/Option" values by name (absent ones refused);
// bad: the socket's bad blocks, ascending; imageBlocks: blocks the image covers; badMax: the
// bad-block budget; image: the image's bytes, whose blank blocks (all 0xFF) carry no data and
// need no block (null: every block carries data).
PmModel PocketMoryModel(const std::map<std::string, uint32_t>& params, const NandGeometry& g,
                        const std::vector<uint32_t>& bad, uint32_t imageBlocks, uint32_t badMax,
                        const std::vector<uint8_t>* image = nullptr);

// The 28 parameters of seven areas {start, end, length} and option 1.
std::map<std::string, uint32_t> PocketMoryParams(const std::vector<std::array<uint32_t, 3>>& areas, uint32_t option);

} // namespace sim
