// The shape of one simulated NAND device: geometry, bus width, address cycles, ID bytes, factory
// bad-block mark position, OTP commands and datasheet timings. Built from the same device
// definition records the module is compiled with (DEVPARMS + StdNandParamsPins), so that module
// and simulator cannot disagree; the extra test shapes (16-bit bus, small page, 4 KB page, 2048
// blocks) come from the simulator's own definitions (sim/device_defs).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "algorithm/DeviceDef.h"

namespace sim {

struct NandTimingsNs {
    uint64_t read_busy = 25000;     // tR
    uint64_t prog_busy = 200000;    // tPROG
    uint64_t erase_busy = 700000;   // tBERS
    uint64_t reset_busy = 5000;     // tRST
    uint64_t write_cycle = 25;      // tWC
    uint64_t read_cycle = 25;       // tRC
    uint64_t we_to_busy = 100;      // tWB
};

// Where a factory bad block carries its mark.
struct NandMarkPlace {
    uint32_t spare_byte = 0;               // byte offset in the spare area
    std::vector<uint32_t> pages{0, 1};     // pages of the block that carry it
    // A run of main-area bytes that also reads 0x00 (devices that mark the main area); length 0: none.
    uint32_t main_offset = 0;
    uint32_t main_length = 0;
};

struct NandGeometry {
    std::string name;
    uint32_t blocks = 1024;
    uint32_t pages_per_block = 64;
    uint32_t main_words = 2048;       // bus words per page, main area
    uint32_t spare_words = 64;        // bus words per page, spare area
    uint32_t bus_bytes = 1;           // 1: 8-bit bus, 2: 16-bit bus
    uint32_t col_cycles = 2;
    uint32_t row_cycles = 2;
    bool large_page = true;           // read is 0x00, address, 0x30
    std::vector<uint8_t> id{0x2C, 0xA1, 0x80, 0x15};
    NandMarkPlace mark;
    std::vector<uint8_t> otp_entry;   // command bytes that enter OTP mode; empty: no OTP area
    uint8_t otp_exit = 0;             // command that leaves it (0: only reset leaves)
    uint32_t otp_pages = 0;           // OTP pages, reached as rows 0 .. otp_pages - 1 in OTP mode
    NandTimingsNs timings;
    // The definition the shape was built from, which the module is loaded with when a job runs
    // on devices of this shape; null: the compiled-in one.
    const DEVICE_DEFINITION* def = nullptr;

    uint32_t PageWords() const { return main_words + spare_words; }
    uint32_t MainBytes() const { return main_words * bus_bytes; }
    uint32_t SpareBytes() const { return spare_words * bus_bytes; }
    uint32_t PageBytes() const { return PageWords() * bus_bytes; }
    uint32_t Pages() const { return blocks * pages_per_block; }
    uint64_t DumpBytes() const { return uint64_t(Pages()) * PageBytes(); }
};

// Address cycles of an address style (column cycles, row cycles), as the module sends them.
// False for a style the module rejects (above 7).
bool NandAddrCyclesOfStyle(uint32_t aleStyle, uint32_t* colCycles, uint32_t* rowCycles);

// From the records of a definition. id may be null: manufacturer and device ID of parms, then
// 0x80 0x15. timings may be null: the typical values of a 1 Gbit SLC device. otp may be null.
NandGeometry NandGeometryFrom(const DEVPARMS& parms, const StdNandParamsPins& nand,
                              const NAND_ID* id = nullptr, const NAND_TIMINGS* timings = nullptr,
                              const NAND_OTP_Info* otp = nullptr);
NandGeometry NandGeometryFrom(const DEVICE_DEFINITION& def);

// The definition compiled into this build.
NandGeometry NandGeometryCompiled();

// Test shapes, each the geometry of a definition of sim/device_defs.
NandGeometry NandGeometryX16();        // 1024 x 64 pages of 1024 + 32 words, 16-bit bus
NandGeometry NandGeometrySmallPage();  // 4096 x 32 pages of 512 + 16 bytes, 0x00/0x01/0x50 reads
NandGeometry NandGeometry4K();         // 2048 x 64 pages of 4096 + 224 bytes
NandGeometry NandGeometry2048Blocks(); // the compiled-in shape with 2048 blocks
// A small shape for fast tests: 16 blocks x 4 pages of 64 + 8 bytes.
NandGeometry NandGeometryTiny();
// By the name of a device of sim::SimDevices ("compiled", "x16", ...); false when unknown.
bool NandGeometryByName(const std::string& name, NandGeometry* out);

} // namespace sim
