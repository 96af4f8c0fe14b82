// The 16-bit test device: 2048 blocks x 64 pages x (512 + 16) words on a 16-bit bus, so
// 1056 bytes per page, 67584 per block, 0x08400000 bytes in all. Sector records are byte
// addresses (first and last block). One die, no OTP description; ID 0x2C 0xB5.
#include "sim/device_defs.h"

#include <array>

namespace sim {
namespace {

constexpr uint32_t kBlocks = 2048;
constexpr uint32_t kPagesPerBlk = 64;
constexpr uint32_t kMainWords = 512, kSpareWords = 16;
constexpr uint32_t kPageBytes = (kMainWords + kSpareWords) * 2;
constexpr uint32_t kBlockBytes = kPagesPerBlk * kPageBytes;
constexpr uint32_t kNumPins = 48;

DEVPARMS g_parms16 = {
    1, 4801, 0x6400,
    0x2C, 0xB5,                 // manufacturer, device
    16, 0,                      // bus width
    kBlocks * kBlockBytes,
    kBlocks,
    kNumPins,
    190, 800, 170,
    0,
    30000, 750,
    3,
    0,                          // bad-block mark offset: default by bus width
    0x1,                        // large-page command set
    0, 0,
    {0, 0, 0, 0, 0},
};

constexpr std::array<DEVPINS, kNumPins> PinsBuild() {
    std::array<DEVPINS, kNumPins> pins{};
    for (auto& p : pins) p = {0x1F, 0};
    pins[0] = {0xBB, 1};
    pins[1] = {0xBD, 1};
    pins[2] = {0xBC, 1};
    pins[3] = {0x08, 1};
    pins[4] = {0x0A, 1};
    pins[5] = {0x01, 0xA};
    pins[6] = {0x03, 0xB};
    for (uint32_t bit = 0; bit < 16; ++bit) pins[8 + bit] = {0x20 + bit, 4};
    return pins;
}
std::array<DEVPINS, kNumPins> g_pins16 = PinsBuild();

DEVSECTORS g_sectors16[] = {
    {0, kBlockBytes - 1},
    {(kBlocks - 1) * kBlockBytes, kBlocks * kBlockBytes - 1},
};

const StdNandParamsPins g_nand16 = {
    kBlocks, kBlocks, kPagesPerBlk,
    40,                         // most bad blocks
    kMainWords, kSpareWords,
    3,                          // two column bytes, three row bytes
    30, 500,
    10, 0xBB, 0xBC, 0xBD, 8, 0,
    nullptr, 0, 0,
};

const DEVICE_DEFINITION g_def16 = {
    "TEST_X16_512W",
    &g_parms16,
    g_pins16.data(), kNumPins,
    g_sectors16, 2,
    &g_nand16,
    nullptr, 1,
    nullptr,
    {4, {0x2C, 0xB5, 0x80, 0x55}},
    {25000, 300000, 2000000, 5000, 45, 50, 100},
};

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
const DEVICE_DEFINITION& TestDefinitionBig() {
    static BigDefinition big;
    return big.def;
}
const DEVICE_DEFINITION& TestDefinitionX16() { return g_def16; }

} // namespace sim
