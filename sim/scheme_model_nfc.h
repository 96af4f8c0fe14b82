// The NFC partition table schemes (0xAD, 0xDC, 0xA0) as the rules place and write them, for the
// campaign and the tests: from the parameters, the device's shape and one socket's bad blocks
// alone, where every data block lands, which blocks hold table copies and what their page 0 must
// hold (stream, signature and parity built here from the codecs), and why a socket or a
// parameter set cannot be served.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/nand_geometry.h"

namespace sim::nfc {

enum class Kind : uint8_t {
    kTopHamming,   // 0xAD: one copy, NFC Hamming
    kTopRs,        // 0xDC: main and mirror, Reed-Solomon over two sectors
    kEveryBlock,   // 0xA0: a copy in page 0 of every data block of the last partition
};
// False for any other scheme.
bool KindOf(uint32_t id, Kind* kind);

struct Part {
    unsigned index;    // 0-based, as the parameters number it less one
    uint32_t start;
    uint32_t end;
    uint32_t length;
};

struct Setup {
    Kind kind = Kind::kTopHamming;
    std::vector<Part> parts;   // the partitions in use, in index order
    uint32_t bbt_enabled = 0;  // "BBT Enabled" (0xDC)
    NandGeometry g;
};

// The parameter set read into a setup; "" when the scheme must accept it, else why it refuses it
// at Initialize (the error text the scheme gives).
std::string SetupRead(uint32_t id, const std::map<std::string, uint32_t>& params, const NandGeometry& g,
                      Setup* out);

struct Plan {
    std::map<uint32_t, uint64_t> blocks;   // every image block that carries data -> physical
    std::vector<uint32_t> table_blocks;    // physical blocks whose page 0 is a table copy
    std::map<uint32_t, bool> mirror;       // table block -> it holds the mirror copy
    std::string must_fail;                 // why this socket cannot hold its data
};
Plan PlanGet(const Setup& s, const std::vector<uint32_t>& bad);

// The table copy of a socket with these bad blocks; imagePage (the image's page 0 of the last
// block) is used by the Hamming layout only.
std::vector<uint8_t> TablePage(const Setup& s, const std::vector<uint32_t>& bad, bool mirror,
                               const uint8_t* imagePage);

// The bad blocks a table copy lists (pairs 00), the copy's own block excepted; false when the
// page holds no main signature where the layout puts it.
bool TableDecode(const Setup& s, const std::vector<uint8_t>& page, uint32_t ownBlock, std::vector<uint32_t>* bad);

} // namespace sim::nfc
