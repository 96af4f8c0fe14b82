// The simulator's devices, one row each; a row is turned into a whole definition (DEVPARMS, pin
// table, first and last block as sector records, StdNandParamsPins, ID and timings) the way a
// device build's records are written, so adding a test device is adding a row. Shared by every
// test device: adapter 4801, 48 balls (control, supplies, data bits by bus width), the host's
// supply codes of the compiled-in device, one die, no OTP description, the compiled-in pins.
#include "sim/device_defs.h"

#include <array>
#include <deque>
#include <memory>

namespace sim {
namespace {

constexpr uint32_t kNumPins = 48;

struct DeviceRow {
    const char* name;             // as a job names it
    const char* part;             // the definition's own name
    const char* summary;
    uint32_t blocks;
    uint32_t pages_per_block;
    uint32_t main_words;
    uint32_t spare_words;
    uint8_t width;                // bus bits
    uint32_t ale_style;           // address cycles
    uint32_t mark_offset;         // ulBBMarkOffset: 0x8000 | byte, or 0 for the bus-width default
    uint32_t access_flags;        // 0x1 large page
    uint32_t blk_bad_max;
    NAND_ID id;
    NAND_TIMINGS timings;
};

// Timings of the simulated device's defaults (a typical SLC part), and the compiled-in device's.
constexpr NAND_TIMINGS kTypical = {25000, 200000, 700000, 5000, 25, 25, 100};
constexpr NAND_TIMINGS kCompiledTimings = {25000, 250000, 2000000, 5000, 45, 50, 100};

constexpr DeviceRow kRows[] = {
    {"x16", "TEST_X16_1024W", "16-bit bus, 1024 blocks x 64 pages of 1024 + 32 words",
     1024, 64, 1024, 32, 16, 2, 0, 0x1, 20, {4, {0x2C, 0xB1, 0x80, 0x55}}, kTypical},
    {"x16_512w", "TEST_X16_512W", "16-bit bus, 2048 blocks x 64 pages of 512 + 16 words",
     2048, 64, 512, 16, 16, 3, 0, 0x1, 40, {4, {0x2C, 0xB5, 0x80, 0x55}}, {25000, 300000, 2000000, 5000, 45, 50, 100}},
    {"smallpage", "TEST_SMALLPAGE", "small-page commands, 4096 blocks x 32 pages of 512 + 16 bytes",
     4096, 32, 512, 16, 8, 1, 0, 0x0, 80, {2, {0xEC, 0x76}}, {12000, 200000, 700000, 5000, 25, 25, 100}},
    {"4k", "TEST_4K_PAGE", "2048 blocks x 64 pages of 4096 + 224 bytes",
     2048, 64, 4096, 224, 8, 3, 0x8000, 0x1, 40, {4, {0x2C, 0xDC, 0x90, 0xA6}}, kTypical},
    {"4k_small", "TEST_4K_SMALL", "64 blocks x 8 pages of 4096 + 224 bytes, whole-device images for tests",
     64, 8, 4096, 224, 8, 2, 0x8000, 0x1, 4, {4, {0x2C, 0xDA, 0x90, 0xA6}}, kTypical},
    {"2048blocks", "TEST_2048_BLOCKS", "the compiled-in shape with 2048 blocks",
     2048, 64, 2048, 64, 8, 3, 0x8000, 0x1, 40, {4, {0x2C, 0xA1, 0x80, 0x15}}, kCompiledTimings},
    {"2k_small", "TEST_2K_SMALL", "128 blocks x 8 pages of 2048 + 64 bytes, for jobs over the whole device",
     128, 8, 2048, 64, 8, 2, 0x8000, 0x1, 10, {4, {0x2C, 0xA1, 0x80, 0x15}}, kCompiledTimings},
    {"128pages", "TEST_128_PAGES", "128 blocks x 128 pages of 2048 + 64 bytes",
     128, 128, 2048, 64, 8, 2, 0x8000, 0x1, 12, {4, {0x2C, 0xA1, 0x80, 0x15}}, kTypical},
    {"smallpage2560", "TEST_SMALLPAGE_2560", "small-page commands, 2560 blocks x 8 pages of 512 + 16 bytes",
     2560, 8, 512, 16, 8, 1, 0, 0x0, 50, {2, {0xEC, 0x75}}, {12000, 200000, 700000, 5000, 25, 25, 100}},
    {"tiny", "TEST_TINY", "16 blocks x 4 pages of 64 + 8 bytes, for fast tests",
     16, 4, 64, 8, 8, 2, 0x8000, 0x1, 2, {4, {0x2C, 0xA1, 0x80, 0x15}}, kTypical},
    {"256blocks", "TEST_256_BLOCKS", "256 blocks x 4 pages of 2048 + 64 bytes, for whole-device table jobs",
     256, 4, 2048, 64, 8, 2, 0x8000, 0x1, 10, {4, {0x2C, 0xA1, 0x80, 0x15}}, kCompiledTimings},
    {"ffx", "TEST_FFX_256", "256 blocks x 16 pages of 2048 + 64 bytes (32 KiB blocks), whole-device jobs",
     256, 16, 2048, 64, 8, 2, 0x8000, 0x1, 6, {4, {0x2C, 0xA1, 0x80, 0x15}}, kTypical},
    {"ffx_x16", "TEST_FFX_X16_256", "16-bit bus, 256 blocks x 16 pages of 1024 + 32 words, whole-device jobs",
     256, 16, 1024, 32, 16, 2, 0, 0x1, 6, {4, {0x2C, 0xB1, 0x80, 0x55}}, kTypical},
    {"4k128", "TEST_4K_128PAGES", "4096 blocks x 128 pages of 4096 + 128 bytes",
     4096, 128, 4096, 128, 8, 3, 0x8000, 0x1, 80, {4, {0x2C, 0xD3, 0x90, 0xA6}}, kTypical},
    {"small2k", "TEST_SMALL_2K", "64 blocks x 16 pages of 2048 + 64 bytes, whole-device images for tests",
     64, 16, 2048, 64, 8, 2, 0x8000, 0x1, 4, {4, {0x2C, 0x71, 0x80, 0x15}}, kTypical},
    {"x16_256w", "TEST_X16_256W", "16-bit bus, 256 blocks x 16 pages of 256 + 8 words",
     256, 16, 256, 8, 16, 2, 0, 0x1, 10, {4, {0xEC, 0x56, 0x80, 0x15}}, kTypical},
};

// The records of one row, kept for the life of the program (the algorithm keeps pointers into
// them, and rewrites usDeviceId when it switches dies).
struct Built {
    DEVPARMS parms{};
    std::array<DEVPINS, kNumPins> pins{};
    DEVSECTORS sectors[2]{};
    StdNandParamsPins nand{};
    DEVICE_DEFINITION def{};
};

void PinsFill(std::array<DEVPINS, kNumPins>& pins, uint8_t width) {
    for (auto& p : pins) p = {0x1F, 0};
    pins[0] = {0xBB, 1};   // read enable
    pins[1] = {0xBD, 1};   // command latch
    pins[2] = {0xBC, 1};   // address latch
    pins[3] = {0x08, 1};   // chip enable
    pins[4] = {0x0A, 1};   // write enable
    pins[5] = {0x01, 0xA};
    pins[6] = {0x03, 0xB};
    for (uint32_t bit = 0; bit < width; ++bit) pins[8 + bit] = {0x20 + bit, 4};
}

Built* Build(const DeviceRow& r, Built* b) {
    const uint32_t wordBytes = r.width == 16 ? 2 : 1;
    const uint32_t blockBytes = r.pages_per_block * (r.main_words + r.spare_words) * wordBytes;
    b->parms = {1, 4801, 0x6400, r.id.aucBytes[0], r.id.aucBytes[1], r.width, 0,
                r.blocks * blockBytes, r.blocks, kNumPins, 190, 800, 170, 0, 30000, 750, 3,
                r.mark_offset, r.access_flags, 0, 0, {0, 0, 0, 0, 0}};
    PinsFill(b->pins, r.width);
    b->sectors[0] = {0, blockBytes - 1};
    b->sectors[1] = {(r.blocks - 1) * blockBytes, r.blocks * blockBytes - 1};
    b->nand = {r.blocks, r.blocks, r.pages_per_block, r.blk_bad_max, r.main_words, r.spare_words,
               r.ale_style, 30, 500, 10, 0xBB, 0xBC, 0xBD, 8, 0, nullptr, 0, 0};
    b->def = {r.part, &b->parms, b->pins.data(), kNumPins, b->sectors, 2, &b->nand,
              nullptr, 1, nullptr, r.id, r.timings};
    return b;
}

struct Table {
    std::deque<Built> built;          // stable addresses
    std::vector<SimDevice> devices;
    const DEVICE_DEFINITION* x16_512w = nullptr;
    Table() {
        devices.push_back({"compiled", "the device compiled into the module", &CompiledDeviceDef()});
        for (const DeviceRow& r : kRows) {
            const DEVICE_DEFINITION* def = &Build(r, &built.emplace_back())->def;
            devices.push_back({r.name, r.summary, def});
            if (std::string(r.name) == "x16_512w") x16_512w = def;
        }
    }
};

const Table& TableGet() {
    static const Table t;
    return t;
}

// The big device, made once from the compiled-in records.
struct BigDefinition {
    static constexpr uint32_t kBlocks = 29 * 1024;
    BigDefinition() : parms(CompiledDevParms()), nand(CompiledNandParams()), def(CompiledDeviceDef()) {
        const uint32_t blockBytes = parms.ulDevSize / parms.ulNumSectors;
        parms.usDeviceId = 0xD7;
        parms.ulDevSize = kBlocks * blockBytes;
        parms.ulNumSectors = kBlocks;
        nand.ulDevBlocks = nand.ulImgBlocks = kBlocks;
        nand.ulAleStyle = 3;   // two column bytes, three row bytes
        sectors[0] = {0, blockBytes - 1};
        sectors[1] = {(kBlocks - 1) * blockBytes, kBlocks * blockBytes - 1};
        def.pszName = "TEST_4GB_29696BLK";
        def.pDevParms = &parms;
        def.pDevSectors = sectors;
        def.ulNumDevSectors = 2;
        def.pNandParams = &nand;
        def.Id.aucBytes[1] = 0xD7;
    }
    DEVPARMS parms;
    StdNandParamsPins nand;
    DEVSECTORS sectors[2];
    DEVICE_DEFINITION def;
};
static_assert(uint64_t(BigDefinition::kBlocks) * 64 * 2112 < (uint64_t(1) << 32));
static_assert(uint64_t(BigDefinition::kBlocks) * 64 * 2112 > 4'000'000'000u);

} // namespace

const DEVICE_DEFINITION& CompiledDefinition() { return CompiledDeviceDef(); }
const DEVICE_DEFINITION& TestDefinitionX16() { return *TableGet().x16_512w; }

const std::vector<SimDevice>& SimDevices() { return TableGet().devices; }

const DEVICE_DEFINITION* SimDeviceDef(const std::string& name) {
    for (const SimDevice& d : SimDevices())
        if (name == d.name) return d.def;
    return nullptr;
}

std::string SimDeviceNames() {
    std::string names;
    for (const SimDevice& d : SimDevices()) names += std::string(names.empty() ? "" : ", ") + d.name;
    return names;
}

const DEVICE_DEFINITION& TestDefinitionBig() {
    static BigDefinition big;
    return big.def;
}

} // namespace sim
