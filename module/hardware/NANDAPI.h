// The driver of the FPGA NAND engine: everything below the NAND command level. It learns the
// register addresses from the host, identifies the FPGA build, routes the control pins, writes
// and compares data buffers on all sockets at once (per-socket mismatch masks and bit-error
// counts), and on accelerated builds drives the page state machine with its block RAM.
//
// Registers are reached only through the platform bus; the addresses kept here are bus
// addresses that the host handed out, never dereferenced.
#pragma once
#include <cstdint>

#include "algorithm/ProgAPI.h"

// Control pins as the host numbers them.
using PIN_NAME_E = uint32_t;
enum PIN_LEVEL_E : int { PIN_LOW = 0, PIN_HIGH = 1 };

// State-machine set-up, filled by the algorithm from the device definition.
struct NAND_API_PARMS {
    uint32_t PageSize;        // words per page, spare included
    uint32_t NumAddrBytes;    // 3, 4 or 5
    uint32_t DataWidth;       // 8 or 16
    uint32_t WaitStates;
    uint8_t TwoByteReadCmd;   // 1 for large-page devices (read confirm 0x30)
    uint32_t BusyPollDelay;   // microseconds before the state machine polls busy
};

class NANDHardwareAPI {
public:
    static NANDHardwareAPI* CreateObj();
    static void DeleteObj(NANDHardwareAPI* obj);

    // 1 when api is null (nothing else done), else 0.
    int Initialize(FlashProgAPI* api, bool dutSpecificCE);
    bool SpeedUpInstalled() const { return m_SpeedUpInstalled != 0; }
    bool IsDUTSpecificCESupported() const { return SpeedUpInstalled() && m_Revision >= 5; }
    uint16_t FPGAVersionGet() const { return m_FPGAVersion; }
    uint8_t FPGARevisionGet() const { return m_Revision; }

    // ---- pins, latches, address cycles ----
    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
    void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    void SetDataPins(uint16_t value, bool write);
    void SetCLE(bool on);
    void SetALE(bool on);
    // One address cycle, addr[s] going to socket s.
    void AddrWriteSet(const uint16_t* addr);

    // ---- data ----
    void DataWriteBuff8(const uint8_t* buf, uint32_t n);
    void DataWriteBuff16(const uint16_t* buf, uint32_t n);
    // Bit s set: socket s differed at least once.
    uint16_t DataCompareBuff8(const uint8_t* buf, uint32_t n);
    uint16_t DataCompareBuff16(const uint16_t* buf, uint32_t n);
    // Bit s set: socket s has more than `allowed` differing bits. firstFail (4 entries, may be
    // null) gets, for each such socket, the element index where the allowance was passed in bits
    // 0-23 and the count reached there in bits 24-31.
    uint16_t DataCompareBuff8(const uint8_t* buf, uint32_t n, int allowed, uint32_t* firstFail);
    uint16_t DataCompareBuff16(const uint16_t* buf, uint32_t n, int allowed, uint32_t* firstFail);

    // ---- single accesses for StdNand's own sequences ----
    // A gang-port read: bit s set = socket s differed from the compare-expected value under the
    // compare mask (it is also what a status poll reads).
    uint16_t GangDataRead();
    // One element from the single-socket port (the socket the board layer selected).
    uint16_t SingleDataRead();
    // The compare-expected register: armed for the next gang read.
    void CompareDataSet(uint16_t value);
    uint16_t CompareDataGet();
    // The compare-mask register: set bits are not compared. The register reads back what was
    // written, so a sequence that borrows the mask can give it back as it found it.
    void CompareMaskSet(uint16_t value);
    uint16_t CompareMaskGet();
    // What socket s (0-3) returned at the last gang read; 0xFFFF for no such socket.
    uint16_t ReadBackGet(unsigned socket);

    // ---- per-socket data: each socket its own word in one cycle ----
    // One data cycle: words[s] (4 entries) goes to socket s. The per-socket registers hold the
    // words while register 7 reads 0xFFFF, and one gang-port write delivers them; register 7 is
    // given back as found and the per-socket registers are left at 0.
    void DataWriteSet(const uint16_t* words);
    // One compare of each socket against its own expected word, expected[s] (4 entries): the
    // mode register's per-socket-expected bit is set for the one gang-port read and then given
    // back. Bit s set = socket s differed (under the compare mask); what it returned is then
    // in ReadBackGet(s).
    uint16_t DataCompareSet(const uint16_t* expected);

    // ---- page state machine and block RAM ----
    void SM_InitNandParameters(const NAND_API_PARMS* p);
    void SM_SetNandAddr(const uint32_t* addr, bool second);
    void CopyData2BRAM(const uint8_t* src, bool second, uint32_t bytes);
    void SM_SetSwitchMask();
    void SM_ResetSwitchMask();
    void SM_SetInterleavedVerify(bool on);
    void SM_DataWriteBuff8(uint32_t words, bool second);
    int SM_DataCompareBuff8(uint32_t words, bool second, bool first);
    // Bit s: socket s failed. Time-outs also set bit s + 4 (both nibbles), 0xFF for a time-out
    // of the state machine itself. After a program that ended, the devices' status is read
    // (the machine does not look at it): a socket whose status shows a failure is in the
    // result, and so is, with interleaved verify on, a socket whose page compared wrong (its
    // bit errors are then in SM_BitErrorsGet and SM_VerData_GetResult gives the compare alone).
    uint8_t SM_ProgData_GetResult();
    uint8_t SM_VerData_GetResult();
    void SM_Clear();
    // The engine's bit-error result register: socket s's count of the last compare in bits
    // 8s .. 8s + 7 (the engine stops counting at 0xFF).
    uint32_t SM_BitErrorsGet();
    static uint32_t SM_BitErrorCount(uint32_t bitErrors, unsigned socket) {
        return (bitErrors >> (8 * socket)) & 0xFF;
    }
    // The sockets of a state-machine result: bits 4-7 (time-outs) folded onto bits 0-3, so a
    // failure report never names a socket above 3.
    static uint8_t SM_ResultSocketMask(uint8_t result) {
        return uint8_t((result | (result >> 4)) & 0x0F);
    }
    // Bank size in bytes on this build: a page must fit one bank.
    uint32_t SM_BankBytesGet() const;

    void SetFPGADefaults();
    void RestoreHWDefaults();
    void ExtPinEnable(bool on);
    void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* text);

    // ---- self-tests ----
    void FPGARegisterTest();
    void FPGATest_BRAM();

    // The address of the controller's free-running 16-bit counter that SM_Clear waits on.
    static constexpr BusAddr kFreeRunCounterAddr = 0xFA20099Cu;

private:
    NANDHardwareAPI();
    ~NANDHardwareAPI() noexcept(false);
    NANDHardwareAPI(const NANDHardwareAPI&) = delete;
    NANDHardwareAPI& operator=(const NANDHardwareAPI&) = delete;

    void AddrFetch();
    void VersionCheck();
    void PinsDutSpecific(PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    void PinsHost(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    uint32_t LatchBitGet(PIN_NAME_E pin, bool ale);
    void BusCtlModify(uint32_t set, uint32_t clear);
    void SktRegsLoad(const uint16_t* values);
    void SktRegsClear();
    uint16_t CompareCounted(uint32_t n, int allowed, uint32_t* firstFail, bool wide,
                            const void* buf);
    void SM_Reset();
    uint8_t SM_Poll(uint32_t limit);
    uint8_t SM_StatusDecode(uint8_t status, const char* who);
    uint8_t SM_ProgStatusFailGet();
    uint32_t SM_TransferWord(uint32_t words, bool second);
    BusAddr SM_BankAddr(bool second) const;
    uint16_t RegisterTestRun();
    uint32_t BRAMAddressPass();
    uint32_t BRAMDataPass(uint32_t* buf);
    void BRAMClear();

    // Register and port addresses.
    BusAddr m_SingleSktPort;
    BusAddr m_GangSktPort;
    BusAddr m_CmpDataReg;
    BusAddr m_BusCtlReg;           // id 4
    BusAddr m_SktAddrReg[4];       // ids 0-3
    BusAddr m_SktReadBackReg[4];   // ids 0xD-0x10
    BusAddr m_Reg7;
    BusAddr m_ModeReg;             // id 0x1A
    BusAddr m_PinFuncReg;          // id 0x15
    BusAddr m_Reg8;
    BusAddr m_Reg9;
    BusAddr m_Reg5;
    BusAddr m_ExtPinReg;
    BusAddr m_PageRAM;
    BusAddr m_AddrRAM;
    BusAddr m_UpperPageRAM;
    BusAddr m_SM_CTRL_REG;
    BusAddr m_SM_COUNT_REG;        // configuration
    BusAddr m_SM_START_ADDR_REG;   // transfer
    BusAddr m_SwitchMaskReg[3];
    BusAddr m_PinRoutingReg;
    BusAddr m_SM_COMP_Q_REG;
    BusAddr m_SM_BITERR_REG;
    BusAddr m_SM_BUSYWAIT_REG;
    BusAddr m_CmpMaskReg;          // for the status read after a state-machine program

    uint32_t m_DataMask;
    uint32_t m_PinFuncWord;
    uint32_t m_PinFlags;
    uint32_t m_AleBit;
    uint32_t m_CleBit;
    uint32_t m_SecondBufOffset;
    uint32_t m_PageBytes;          // bytes of one page in the block RAM (0 before set-up)
    FlashProgAPI* m_api_p;
    uint8_t m_DutSpecificCE;
    uint8_t m_SpeedUpInstalled;
    uint16_t m_FPGAVersion;
    uint8_t m_Revision;
    PIN_NAME_E m_PinCE;
    PIN_NAME_E m_PinWE;
    PIN_NAME_E m_PinOE;
    PIN_NAME_E m_PinALE;
    PIN_NAME_E m_PinCLE;
};
