// Device definition of this build: a 1 Gbit NAND device on an 8-bit bus in a 130-ball package,
// 1024 blocks of 64 pages of 2048 + 64 bytes, large-page command set, bad-block mark at spare
// byte 0, one die, no OTP description. Sector records are byte addresses over main and spare
// bytes (2112 bytes per page, 135168 per block).
#include <array>
#include <new>

#include "algorithm/DeviceDef.h"
#include "hardware/LM_Phapi.h"

namespace {

constexpr uint32_t kBlocks = 1024;
constexpr uint32_t kPagesPerBlk = 64;
constexpr uint32_t kPageBytes = 2048 + 64;
constexpr uint32_t kBlockBytes = kPagesPerBlk * kPageBytes;
constexpr uint32_t kNumPins = 130;
// Number of the socket adapter this build is made for (the adapter maker's numbering).
constexpr uint32_t kAdapterId = 6301;

// Written at run time: the algorithm rewrites usDeviceId when it switches dies.
DEVPARMS g_devparms = {
    1,                          // ulHostWord00
    kAdapterId,                 // ulAdapterId
    0x6400,                     // usHostHalf08
    0x2C,                       // usManufId
    0xA1,                       // usDeviceId
    8,                          // ucDataWidth
    0,                          // ucReserved0F
    kBlocks * kBlockBytes,      // ulDevSize = 0x08400000
    kBlocks,                    // ulNumSectors
    kNumPins,                   // usNumPins
    190, 800, 170,              // usSupply1..3 (host codes)
    0,                          // ulHostWord20
    30000,                      // ulEraseTimeout (status polls)
    750,                        // ulProgTimeout (status polls)
    3,                          // ulHostWord2C
    0x8000,                     // ulBBMarkOffset: explicit, byte 0
    0x1,                        // ulAccessFlags: large page
    0,                          // ulResetFlags
    0,                          // ulOptionFlags
    {0, 0, 0, 0, 0},            // ulHostWords40
};
static_assert(0x08400000u == kBlocks * kBlockBytes);

struct PinConnection {
    uint32_t index;
    uint32_t pin;
    uint32_t type;
};
constexpr uint32_t kPinNC = 0x1F;
constexpr uint32_t kTypeControl = 1, kTypeData = 4, kTypeSupplyA = 0xA, kTypeSupplyB = 0xB;
// Balls that are connected; every other ball is {0x1F, 0}.
constexpr PinConnection kConnections[] = {
    {2, 0xBB, kTypeControl},     // read enable
    {3, 0xBD, kTypeControl},     // command latch
    {4, 0x01, kTypeSupplyA},   {114, 0x01, kTypeSupplyA},
    {5, 0x08, kTypeControl},     // chip enable
    {6, 0x0A, kTypeControl},     // write enable
    {12, 0x0C, kTypeControl},    // control pin 12
    {13, 0xBC, kTypeControl},    // address latch
    {14, 0x03, kTypeSupplyB},  {125, 0x03, kTypeSupplyB},
    // data bits 0..7
    {110, 0x20, kTypeData}, {111, 0x21, kTypeData}, {112, 0x22, kTypeData}, {104, 0x23, kTypeData},
    {126, 0x24, kTypeData}, {105, 0x25, kTypeData}, {115, 0x26, kTypeData}, {107, 0x27, kTypeData},
};

constexpr std::array<DEVPINS, kNumPins> PinTableBuild() {
    std::array<DEVPINS, kNumPins> pins{};
    for (auto& p : pins) p = {kPinNC, 0};
    for (const auto& c : kConnections) pins[c.index] = {c.pin, c.type};
    return pins;
}
std::array<DEVPINS, kNumPins> g_devpins = PinTableBuild();

DEVSECTORS g_devsectors[] = {
    {0x00000000u, kBlockBytes - 1},                            // block 0
    {(kBlocks - 1) * kBlockBytes, kBlocks * kBlockBytes - 1},  // block 1023
};
static_assert(0x00020FFFu == kBlockBytes - 1 && 0x083DF000u == (kBlocks - 1) * kBlockBytes);

const StdNandParamsPins g_nandparams = {
    kBlocks,        // ulDevBlocks
    kBlocks,        // ulImgBlocks
    kPagesPerBlk,   // ulPagesPerBlk
    20,             // ulBlkBadMax
    2048,           // ulPageSize (bus words)
    64,             // ulSpareSize (bus words)
    2,              // ulAleStyle: two column bytes, two row bytes
    30,             // ulReadTimeout (polls)
    500,            // ulResetTimeout (polls)
    10,             // ulPinWE
    0xBB,           // ulPinOE
    0xBC,           // ulPinALE
    0xBD,           // ulPinCLE
    8,              // ulPinCE
    0,              // ulPinSE: none
    nullptr,        // pszBBTypeParm: "Bad block handling type"
    0,              // ulBlockOffset
    0,              // ucWaitStates
};

const DEVICE_DEFINITION g_devdef = {
    "MTI_29C1G_AA_AMD_FBGA130",
    &g_devparms,
    g_devpins.data(),
    kNumPins,
    g_devsectors,
    sizeof g_devsectors / sizeof g_devsectors[0],
    &g_nandparams,
    nullptr,
    1,
    nullptr,
    {4, {0x2C, 0xA1, 0x80, 0x15}},
    {25000, 250000, 2000000, 5000, 45, 50, 100},
};

} // namespace

const DEVICE_DEFINITION& CompiledDeviceDef() { return g_devdef; }
const DEVPARMS& CompiledDevParms() { return g_devparms; }
const StdNandParamsPins& CompiledNandParams() { return g_nandparams; }
