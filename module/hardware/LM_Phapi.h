// The module's link to the controller board: the host object, the board type, the FPGA's
// control registers, the chip select's wait states, and the object pool from which the
// algorithm object, the FPGA driver and the bad-block scheme are placed.
//
// One global object, theLM_Phapi, set up lazily on first use. Registers are bus addresses handed
// out by the host and reached through the platform bus only; an address the layer has not been
// given (0, before set-up) reads all ones and ignores writes, like an unconnected bus.
#pragma once
#include <cstdint>

#include "algorithm/AlgorithmTypes.h"
#include "algorithm/ProgAPI.h"
#include "lm_codes.h"


// FPGA register numbers as the host's FPGARegAddrGet knows them.
enum LM_FPGA_REG_E : uint32_t {
    LM_REG_CTRL = 0x5,        // 0x80 gang wait-state bit, 0x200 single-socket mode, 0x1000 oscillator on
    LM_REG_DUTMASK = 0x6,     // bits 12-15 active sockets, 8-9 single-read socket, 0x800 byte swap
    LM_REG_OSC_CTRL = 0x8,    // bit 31 oscillator stopped
    LM_REG_VERSION = 0xC,     // version in bits 0-15
    LM_REG_OSC_FREQ = 0x15,   // bits 16-23 frequency code
    LM_REG_MODE = 0x1A,       // 0x10 legacy NAND mode, 0x2 address shift, 0x400 32-bit address shift
};

class LM_Phapi {
public:
    // The pool: last in, first out, over a static buffer, no per-block header. The target's
    // 14336 bytes were sized for its 4-byte pointers; the objects placed here (algorithm, FPGA
    // driver, scheme) are mostly pointers and vtable links, so the byte size scales with pointer
    // width and the block limit stays.
    static constexpr unsigned kPoolBytesTarget = 14336;
    static constexpr unsigned kPoolBytes = kPoolBytesTarget / 4 * unsigned(sizeof(void*));
    static constexpr unsigned kPoolBlocksMax = 14;

    // Controller board types: which chip select drives the FPGA.
    enum BOARD_TYPE_E : uint32_t { BOARD_UNKNOWN = 0, BOARD_CS3 = 1, BOARD_CS0 = 2 };
    static constexpr uint32_t kFpgaChipSelectBase = 0xFA400000u;
    static constexpr uint32_t kDefaultWaitStates = 8;

    static void LMRegisterAPI(FlashProgAPI* api);
    static FlashProgAPI* RegisteredAPI() { return m_flashapi_p; }

    // Zero blocks count as one byte; every block is rounded up to 4 bytes. Errors 0x1F at 128
    // (a 15th block) and 145 (no room); without a host to unwind, the result is then null.
    static void* AlignedBufGet(unsigned size);
    // p must be the last block handed out (error 0x20 otherwise, nothing released); null is
    // ignored.
    static void AlignedBufFree(void* p);
    // Blocks handed out and not yet released.
    static unsigned AlignedBufCount();
    // Bytes from the pool's aligned start to the end of the last block handed out.
    static unsigned AlignedBufBytesUsed();

    // Reports an error to the host; without a host object, prints it on the debug channel and
    // returns to the caller.
    static void ExceptionThrow(unsigned code, unsigned short line, const char* file, const char* text);

    // Lazy set-up: register addresses from the host, board type and default wait states from
    // the memory controller, "Debug Messages in Eventlog". Needs the host: without one it does
    // nothing and stays uninitialised, so the next use after the handshake sets up.
    void Initialize();

    // Sockets: bit i = socket index i.
    uint32_t ActiveDUTMaskGet();
    // The same mask with bit order reversed (bit 3 - i for socket index i).
    uint32_t ActiveSocketMaskGet();
    // *dut = single-read socket field + 1; true when single-socket mode is on.
    bool ActiveReadDUTGet(unsigned short* dut);
    // *skt = 5 - that number (the host's socket numbering); same result.
    bool ActiveReadSocketGet(unsigned short* skt);
    void SetGangSktMode(unsigned short mask);   // mask above 15: error 0x27 line 423
    void SetSingleSktMode(unsigned short n);    // n above 4: error 0x27 line 387; 0 clears

    void SetGNGWSBit(bool on);
    void OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq);
    void EnableHWByteSwap(bool on);
    void EnableAddressShift(bool on);
    void Set32BitAddressShift(int mode);
    void SetNandLegacyMode(bool on);
    uint16_t FPGAVerGet();
    void ScopePinSet(bool on);
    // ws 0..15 into the FPGA chip select's option register; -1 restores the wait states found
    // at set-up.
    void SetFPGAAccessWS(int ws);

    BusAddr SingleSktBaseAddrGet();
    BusAddr GangSktBaseAddrGet();
    BusAddr CompareDataAddrGet();
    BusAddr CompareMaskAddrGet();

    // Milliseconds of the kernel clock, carried across the 32-bit microsecond counter's wrap.
    uint32_t ClockMS();
    // Formatted debug text (at most 999 characters); to the event log when asked for by the
    // operator, else to the debug channel.
    void fc_printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Event-log lines: one per piece between line breaks, in chunks of at most 85 characters.
    // Without a host the pieces go to the debug channel.
    void Post2EvtLog(const char* text);

    // Debug allocation list.
    void AddMallocInfo(void* p, int line, const char* file);
    void RemoveMallocInfo(void* p);
    void DumpMallocInfo();

    uint32_t BoardTypeGet() const { return m_board_type; }
    uint32_t DefaultWSGet() const { return m_default_ws; }
    bool DebugToEvtLog() const { return m_debug_to_evtlog != 0; }
    // Back to the state of the static initialiser (m_initialized 0, nothing known); the pool is
    // left alone. For the start of a new session and for tests.
    void StateReset();

    static uint8_t m_initialized;
    static constexpr unsigned kEvtLogChunk = 85;

private:
    static FlashProgAPI* m_flashapi_p;

    // Runs Initialize when the layer is not set up yet.
    void Ready();
    uint16_t Reg16Get(BusAddr reg);
    void Reg16Update(BusAddr reg, uint16_t clear, uint16_t set);
    uint32_t Reg32Get(BusAddr reg);
    void Reg32Update(BusAddr reg, uint32_t clear, uint32_t set);
    bool BoardDetect();
    uint32_t FpgaOptionRegAddr() const;

    uint32_t m_default_ws = kDefaultWaitStates;
    uint32_t m_board_type = 0;
    BusAddr m_dutmask_reg_p = 0;
    BusAddr m_ctrl_reg_p = 0;
    BusAddr m_osc_ctrl_reg_p = 0;
    BusAddr m_osc_freq_reg_p = 0;
    BusAddr m_mode_reg_p = 0;
    BusAddr m_version_reg_p = 0;
    BusAddr m_scope_reg_p = 0;
    BusAddr m_single_skt_port = 0;
    BusAddr m_gang_skt_port = 0;
    BusAddr m_cmpdata_reg_p = 0;
    BusAddr m_cmpmask_reg_p = 0;
    uint8_t m_debug_to_evtlog = 0;
    uint32_t m_clock_last_us = 0;
    uint32_t m_clock_wraps = 0;
};

extern LM_Phapi theLM_Phapi;

// Plain-linkage services for schemes and the FPGA driver; each sets the layer up first when
// needed.
extern "C" {
// Forwards an error to the host's error report; callers treat it as not returning. Without a
// host the error is printed on the debug channel and the call returns.
void ExcErrorMsg(unsigned code, unsigned short line, const char* file, const char* text);
uint32_t ActiveDUTMaskGet();
uint32_t ActiveSocketMaskGet();
BusAddr SingleSktBaseAddrGet();
BusAddr GangSktBaseAddrGet();
void ScopePinSet(bool on);
// The host's stop request; 0 without a host.
int SysEvtChk();
}
