// Records of a device definition: the constant description of the one NAND device type a build
// serves, compiled into the module and handed to the host through the algorithm's accessors.
// Field order and widths are those the host reads; the controller is big-endian, so the
// records' bytes in memory are big-endian there.
#pragma once
#include <cstdint>

class KVAlgorithm;

struct DEVPARMS {                 // 84 bytes
    uint32_t ulHostWord00;
    uint32_t ulAdapterId;
    uint16_t usHostHalf08;
    uint16_t usManufId;
    uint16_t usDeviceId;
    uint8_t ucDataWidth;
    uint8_t ucReserved0F;
    uint32_t ulDevSize;
    uint32_t ulNumSectors;
    uint16_t usNumPins;
    uint16_t usSupply1;
    uint16_t usSupply2;
    uint16_t usSupply3;
    uint32_t ulHostWord20;
    uint32_t ulEraseTimeout;
    uint32_t ulProgTimeout;
    uint32_t ulHostWord2C;
    uint32_t ulBBMarkOffset;
    uint32_t ulAccessFlags;
    uint32_t ulResetFlags;
    uint32_t ulOptionFlags;
    uint32_t ulHostWords40[5];
};
static_assert(sizeof(DEVPARMS) == 84, "DEVPARMS is 84 bytes");

struct DEVPINS {                  // one entry per package ball
    uint32_t ulPin;
    uint32_t ulPinType;
};

struct DEVSECTORS {
    uint32_t ulStartAddr;
    uint32_t ulEndAddr;           // inclusive
};

struct DEVSECTORGROUPS {
    uint32_t ulBaseHi;
    uint32_t ulBaseLo;
    uint32_t ulSectorSize;
    uint32_t ulSectorCount;
};

// Opaque to the module: stored and handed back to the host.
struct DEVPARMS_64 {
    uint32_t ulWords[16];
};

struct StdNandParams {
    uint32_t ulDevBlocks;
    uint32_t ulImgBlocks;
    uint32_t ulPagesPerBlk;
    uint32_t ulBlkBadMax;
    uint32_t ulPageSize;
    uint32_t ulSpareSize;
    uint32_t ulAleStyle;
    uint32_t ulReadTimeout;
    uint32_t ulResetTimeout;
};

struct StdNandParamsPins {
    uint32_t ulDevBlocks;
    uint32_t ulImgBlocks;
    uint32_t ulPagesPerBlk;
    uint32_t ulBlkBadMax;
    uint32_t ulPageSize;         // main-area bus words per page
    uint32_t ulSpareSize;        // spare bus words per page
    uint32_t ulAleStyle;
    uint32_t ulReadTimeout;
    uint32_t ulResetTimeout;
    uint32_t ulPinWE;
    uint32_t ulPinOE;
    uint32_t ulPinALE;
    uint32_t ulPinCLE;
    uint32_t ulPinCE;
    uint32_t ulPinSE;
    const char* pszBBTypeParm;   // null: "Bad block handling type"
    uint32_t ulBlockOffset;
    uint8_t ucWaitStates;
};

struct NandDieInfo {
    uint32_t ulDeviceId;
    uint32_t ulPinCE;
    uint32_t ulDieFirstBlk;
    uint32_t ulDieLastBlk;       // inclusive
    uint8_t ucUnused[16];
};

struct NAND_OTP_SECTOR {
    uint32_t ulSector;
    uint32_t ulBlock;
    uint32_t ulPage;
    uint32_t ulColumn;
};

struct NAND_OTP_Info {
    uint32_t ulNumOtpSectors;
    uint8_t ucOtpEntryCmdCnt;
    uint8_t ucOtpEntryCmds[14];
    uint8_t ucOtpFlags;          // 0x1 exit command after a read's address; 0x2 program command after data
    uint8_t ucOtpExitCmd;
    uint8_t ucOtpProgCmd;
    const NAND_OTP_SECTOR* pOtpSectors;
};

// Datasheet-style timings of a device, in nanoseconds. The module polls by count and does not
// read these; the simulated device takes its busy periods and bus cycles from them, so both
// sides work from one definition.
struct NAND_TIMINGS {
    uint32_t ulReadBusyNs;       // page read into the register (tR)
    uint32_t ulProgBusyNs;       // page program (tPROG)
    uint32_t ulEraseBusyNs;      // block erase (tBERS)
    uint32_t ulResetBusyNs;      // reset while idle (tRST)
    uint32_t ulWriteCycleNs;     // one command, address or data write cycle (tWC)
    uint32_t ulReadCycleNs;      // one data read cycle (tRC)
    uint32_t ulWeToBusyNs;       // last write cycle to busy (tWB)
};

// The bytes a device answers after the read-ID command and one address cycle of 0. The first
// two are the DEVPARMS manufacturer and device IDs as the definition was compiled.
struct NAND_ID {
    uint8_t ucNumBytes;
    uint8_t aucBytes[8];
};

// One device definition as a whole: what AlgoCreate builds from, and what the simulated
// device builds its geometry, ID and timings from.
struct DEVICE_DEFINITION {
    const char* pszName;
    DEVPARMS* pDevParms;              // writable: die switching rewrites usDeviceId
    DEVPINS* pDevPins;
    uint32_t ulNumDevPins;
    DEVSECTORS* pDevSectors;          // byte addresses over main and spare bytes
    uint32_t ulNumDevSectors;
    const StdNandParamsPins* pNandParams;
    const NandDieInfo* pDieInfo;      // null: one die, built by the algorithm
    uint32_t ulNumDies;
    const NAND_OTP_Info* pOtpInfo;    // null: no OTP area described
    NAND_ID Id;                       // fixed at build; unlike pDevParms->usDeviceId never rewritten
    NAND_TIMINGS Timings;
};

// Bytes per bus word of a definition (1 or 2).
constexpr uint32_t DevWordBytes(const DEVPARMS& parms) { return parms.ucDataWidth == 16 ? 2u : 1u; }
// A DEVSECTORS address is a byte address; bus-word code converts with these.
constexpr uint32_t SectorAddrToWords(const DEVPARMS& parms, uint32_t byteAddr) {
    return byteAddr / DevWordBytes(parms);
}
constexpr uint32_t SectorAddrFromWords(const DEVPARMS& parms, uint32_t wordAddr) {
    return wordAddr * DevWordBytes(parms);
}

// The definition compiled into this build. Users that must see the device as built (the
// simulated device) copy what they need when they are made: the algorithm rewrites
// usDeviceId of DEVPARMS when it switches dies.
const DEVICE_DEFINITION& CompiledDeviceDef();
const DEVPARMS& CompiledDevParms();
const StdNandParamsPins& CompiledNandParams();

// The definition this load module serves and AlgoCreate builds from. A build carries one, the
// compiled-in definition; a loader that stands in for one build per device (the simulator) names
// another before it starts the module. The records must outlive the algorithm object.
const DEVICE_DEFINITION& ModuleDeviceDef();
// null: the compiled-in definition again.
void ModuleDeviceDefSet(const DEVICE_DEFINITION* def);

// Creates the algorithm object of the module's device; null when creation failed.
KVAlgorithm* AlgoCreate();
