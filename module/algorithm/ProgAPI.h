// The host's programming interface: the one object the host hands over in the handshake. Every
// call into the host is a virtual call on it. Register and port addresses it hands out are bus
// addresses: the module reaches them through the platform bus, never by dereferencing them.
#pragma once
#include <cstdint>

#include "algorithm/AlgorithmTypes.h"
#include "platform/bus.h"

using platform::BusAddr;

// Generic programming interface.
class ProgAPI {
public:
    virtual void Supply1Set(uint16_t level, int last) = 0;
    virtual void Supply2Set(uint16_t level, int last) = 0;
    virtual void Supply3Set(uint16_t level, int last) = 0;
    virtual void PinSet(uint32_t pin, int level, int arg3, int arg4) = 0;
    virtual void PinModeSet(uint32_t pin, int mode, int level) = 0;
    virtual void PinsInit(uint32_t arg) = 0;
    virtual int IsPinValid(uint32_t pin) = 0;
    virtual void PinDriverEnable(int on) = 0;
    virtual void AccessTimingSet(uint32_t value) = 0;
    virtual void Delay1(uint32_t count) = 0;
    virtual void Delay2(uint32_t count) = 0;
    virtual BusAddr AddrPortGet() = 0;
    virtual BusAddr GangSktBaseAddrGet() = 0;
    virtual BusAddr SingleSktBaseAddrGet() = 0;
    virtual BusAddr CompareDataAddrGet() = 0;
    virtual BusAddr CompareMaskAddrGet() = 0;
    virtual BusAddr FPGARegAddrGet(uint32_t reg) = 0;
    // Numeric operator parameter by exact name: nonzero and *value set when present; 0 and
    // *value untouched when absent.
    virtual int SFValueGet(const char* name, uint32_t* value) = 0;
    // Text parameter by exact name. The caller points *text at a buffer of 257 bytes; the host
    // fills it (at most 256 characters and a terminator) and may move *text within it.
    virtual int SFStringGet(const char* name, char** text) = 0;
    // Information strings: 18 and 19 the image size in decimal.
    virtual const char* InfoStringGet(uint32_t index) = 0;
    // Information flags: 8 the byte order of 16-bit image words.
    virtual int InfoFlagGet(uint32_t index) = 0;
    virtual void EvtLogPost(const char* text) = 0;
    // Reports an error and unwinds to the host's handler: does not come back to the caller.
    virtual void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text) = 0;
    // Nonzero: the operator asked to stop.
    virtual int SysEvtChk() = 0;
    virtual void SktStateSet(int state, int socket) = 0;      // state 4 off, 1 on; socket 1..4
    virtual int SktStateGet(int socket) = 0;                 // 1: active
    // The host's current-operation record; word 0 is the operation code.
    virtual uint32_t* CurOpGet() = 0;
    virtual void* MemAlloc(uint32_t bytes) = 0;              // null when exhausted
    virtual void MemFree(void* memory) = 0;

protected:
    ~ProgAPI() = default;
};

// Flash programming interface (host interface type 2): the same object.
class FlashProgAPI : public ProgAPI {
public:
    // Fails the sockets in mask for op at address ((block << 12) | page). 0: stop the operation.
    virtual uint8_t MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t address,
                               uint16_t expected) = 0;
    virtual int BlockFlagGet(int kind, uint32_t block) = 0;   // kind 0 erase, 1 program
    virtual void BlockFlagSet(int kind, uint32_t block, int on) = 0;
    virtual void BlockFlagsNotify() = 0;
    virtual uint32_t WorkSpaceGet(uint8_t** workspace) = 0;
    // Copies length bytes of the image from offset into *buffer; returns the bytes copied.
    virtual uint32_t ImageBufGet(uint32_t offset, uint8_t** buffer, uint32_t length) = 0;
    virtual void BBScanDoneSet(int done) = 0;

protected:
    ~FlashProgAPI() = default;
};
