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

// Creates the algorithm object of this build's device; null when creation failed.
KVAlgorithm* AlgoCreate();
