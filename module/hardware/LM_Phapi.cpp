/*
 * Drives the controller board's FPGA registers (socket choice, bus modes, wait states, oscillator)
 * and supplies a millisecond clock, text output, an allocation list and a stack-like object pool.
 * Once a host interface is registered, the first call that goes through Ready makes Initialize ask
 * it for the register addresses and detect the board, and the object keeps the answers. Register
 * setters read, change and write back single fields, so settings that share a register survive
 * each other. Errors go to the host, or to the debug output when none is registered, in which case
 * the raising call returns and its caller must leave by itself. The pool and the allocation list
 * are file-wide data and do not wait for the set-up.
 */
#include "hardware/LM_Phapi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/board.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "lm_codes.h"

namespace {
constexpr const char* kFile = "LM_Phapi";
constexpr const char* kDebugToEvtLogParm = "Debug Messages in Eventlog";

// Lines the host shows for this layer's errors.
constexpr unsigned short kLineTooManyBlocks = 128;
// These numbers are constants, so they stay the same when code here moves; AlignedBufFree passes
// __LINE__ instead.
constexpr unsigned short kLineNoRoom = 145;
constexpr unsigned short kLineBoardUnknown = 232;
constexpr unsigned short kLineWsBoardUnknown = 276;
constexpr unsigned short kLineWsRange = 283;
constexpr unsigned short kLineWsDefaultRange = 305;
constexpr unsigned short kLineSingleSkt = 387;
constexpr unsigned short kLineGangMask = 423;

// Register bits.
constexpr uint16_t kCtrlGangWs = 0x80, kCtrlSingleSkt = 0x200, kCtrlOscOut = 0x1000;
// Bits 15..12 hold one enable bit per DUT, bits 9..8 the number of the DUT to read less one. The
// byte-swap bit lives in the same register, so updates must leave the other fields alone.
constexpr uint16_t kDutActive = 0xF000, kDutReadSkt = 0x0300, kDutByteSwap = 0x800;
constexpr uint16_t kModeLegacy = 0x10, kModeAddrShift = 0x2, kModeAddrShift32 = 0x400;
constexpr uint16_t kScopePin = 0x80;
constexpr uint32_t kOscStopped = 0x80000000u, kOscFreqField = 0x00FF0000u;
constexpr uint32_t kOrWaitStates = 0xF0, kOrPatchBit = 0x8000;
constexpr uint32_t kBrBaseMask = 0xFFF00000u;

// The pool: block k spans [pVxElements[k], pVxElements[k + 1]); pVXCurPtrNum blocks are out.
alignas(8) unsigned char VxHeapBuff[LM_Phapi::kPoolBytes];
// One entry more than there are blocks, because the entry after the last block holds its end.
unsigned char* pVxElements[LM_Phapi::kPoolBlocksMax + 1];
// Kept outside the class object, so StateReset does not release any blocks.
unsigned pVXCurPtrNum = 0;

// Blocks start on 8 bytes: the objects placed here hold 64-bit members, which the controller's
// ABI aligns to 8 as well; a 4-byte step would construct them misaligned after an odd block.
constexpr uint64_t kPoolAlign = 8;

unsigned char* RoundUpAlign(unsigned char* p) {
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    // The outer mask turns a step of 8 into 0 for an address that is already aligned: an address
    // ending in 5 moves by 3, one ending in 8 stays.
    return p + ((kPoolAlign - (v & (kPoolAlign - 1))) & (kPoolAlign - 1));
}

// The debug allocation list.
struct MallocInfo {
    void* p;
    int line;
    // A copy of the name, so the caller's string need not outlive the entry.
    char file[100];
};
struct MallocList {
    std::vector<MallocInfo> entries;
    ~MallocList() { entries.clear(); }
};
MallocList g_malloc_list;
} // namespace

uint8_t LM_Phapi::m_initialized = 0;
FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;

LM_Phapi theLM_Phapi;

// ---------------------------------------------------------------------------------------------
// Host link and errors

void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) { m_flashapi_p = api; }

// Every error ends here unless the raiser was given a host pointer of its own. The debug branch
// returns to the caller.
void LM_Phapi::ExceptionThrow(unsigned code, unsigned short line, const char* file, const char* text) {
    if (m_flashapi_p != nullptr) {
        m_flashapi_p->ExceptionThrow(code, line, file, text);
        return;
    }
    if (text != nullptr)
        platform::DebugPrintf("Error at %s line %d: %s\n", file, line, text);
    else
        platform::DebugPrintf("Error at %s line %d\n", file, line);
}

extern "C" void ExcErrorMsg(unsigned code, unsigned short line, const char* file, const char* text) {
    // Without a registered host Initialize returns at once and the flag stays 0, so this does no
    // harm before the handshake.
    if (LM_Phapi::m_initialized == 0) theLM_Phapi.Initialize();
    // Without a host there is nobody to report to and nothing that unwinds: print and return.
    LM_Phapi::ExceptionThrow(code, line, file, text);
}

// A null host does not mean that no host is told: ExcErrorMsg still uses the registered one if
// there is one. The line number is cut to 16 bits on both paths.
void LmRaise(FlashProgAPI* host, uint32_t code, unsigned line, const char* file, const char* text) {
    if (host != nullptr)
        host->ExceptionThrow(code, uint16_t(line), file, text);
    else
        ExcErrorMsg(code, uint16_t(line), file, text);
}

void LmRaisev(FlashProgAPI* host, uint32_t code, unsigned line, const char* file, const char* format,
              va_list args) {
    // Longer texts are cut to kRaiseTextMax - 1 characters; vsnprintf always ends them with a
    // zero.
    char text[kRaiseTextMax];
    std::vsnprintf(text, sizeof text, format, args);
    LmRaise(host, code, line, file, text);
}

void LmRaisef(FlashProgAPI* host, uint32_t code, unsigned line, const char* file, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LmRaisev(host, code, line, file, format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void LM_Phapi::StateReset() {
    *this = LM_Phapi();
    // The flag is static, so the assignment above does not touch it. Clearing it makes the next
    // Ready run Initialize again; the registered host is static too and not part of that
    // assignment.
    m_initialized = 0;
}

// Must come before any use of the register addresses or the board type, since Initialize is what
// fills them in.
void LM_Phapi::Ready() {
    if (m_initialized == 0) Initialize();
}

void LM_Phapi::Initialize() {
    FlashProgAPI* api = m_flashapi_p;
    if (api == nullptr) return;   // nothing to ask yet; the next use after the handshake sets up
    m_dutmask_reg_p = api->FPGARegAddrGet(LM_REG_DUTMASK);
    m_ctrl_reg_p = api->FPGARegAddrGet(LM_REG_CTRL);
    m_mode_reg_p = api->FPGARegAddrGet(LM_REG_MODE);
    m_version_reg_p = api->FPGARegAddrGet(LM_REG_VERSION);
    // The scope register is not asked for: it lies at offset 0xC of the 64 KB block that holds the
    // DUT mask register, so 0x12345678 would give 0x1234000C.
    m_scope_reg_p = (m_dutmask_reg_p & 0xFFFF0000u) | 0xC;
    m_single_skt_port = api->SingleSktBaseAddrGet();
    m_gang_skt_port = api->GangSktBaseAddrGet();
    m_cmpdata_reg_p = api->CompareDataAddrGet();
    m_cmpmask_reg_p = api->CompareMaskAddrGet();
    m_osc_ctrl_reg_p = api->FPGARegAddrGet(LM_REG_OSC_CTRL);
    m_osc_freq_reg_p = api->FPGARegAddrGet(LM_REG_OSC_FREQ);
    if (!BoardDetect())
        LmRaise(m_flashapi_p, kErrBoardType, kLineBoardUnknown, kFile, "unable to determine Controller Board type");
    uint32_t value = 0;
    // The setting changes only when the host knows the parameter; otherwise the member keeps its
    // value.
    if (api->SFValueGet(kDebugToEvtLogParm, &value)) m_debug_to_evtlog = value != 0;
    // Set last: if the host's ExceptionThrow does not return, the flag stays 0 and the next use
    // tries again. If it does return, set-up ends with the board type unknown, which
    // SetFPGAAccessWS checks for.
    m_initialized = 1;
}

// The FPGA sits on chip select 3 (board type 1) or chip select 0 (board type 2) at its fixed
// base; the wait states found there are the ones to restore.
bool LM_Phapi::BoardDetect() {
    static constexpr struct {
        unsigned cs;
        uint32_t type;
    } kBoards[] = {{3, BOARD_CS3}, {0, BOARD_CS0}};
    const uint32_t immr = platform::BoardSprRead(platform::kSprImmr) & 0xFFFF0000u;
    for (const auto& b : kBoards) {
        // Only the top 12 bits of the base register are compared, so the low control bits do not
        // matter. Chip select 3 is tried first and wins if both match.
        if ((platform::BoardRead32(immr + platform::BoardBrOffset(b.cs)) & kBrBaseMask) != kFpgaChipSelectBase)
            continue;
        m_board_type = b.type;
        // Bits 7..4 hold the wait states: a field of 0x30 gives 3, and the result cannot exceed
        // 15.
        m_default_ws = (platform::BoardRead32(immr + platform::BoardOrOffset(b.cs)) & kOrWaitStates) >> 4;
        return true;
    }
    m_board_type = BOARD_UNKNOWN;
    return false;
}

uint32_t LM_Phapi::FpgaOptionRegAddr() const {
    const uint32_t immr = platform::BoardSprRead(platform::kSprImmr) & 0xFFFF0000u;
    return immr + platform::BoardOrOffset(m_board_type == BOARD_CS3 ? 3 : 0);
}

// Takes 0..15, or -1 to restore the value BoardDetect found. Any other value is reported before
// the option register is touched.
void LM_Phapi::SetFPGAAccessWS(int ws) {
    Ready();
    if (m_board_type == BOARD_UNKNOWN) {
        LmRaise(m_flashapi_p, kErrBoardType, kLineWsBoardUnknown, kFile, "unknown Controller Board type");
        return;
    }
    uint32_t value;
    if (ws == -1) {
        if (m_default_ws > 15) {
            LmRaise(m_flashapi_p, kErrArgRange, kLineWsDefaultRange, kFile, nullptr);
            return;
        }
        value = m_default_ws;
    } else if (ws < 0 || ws > 15) {
        LmRaise(m_flashapi_p, kErrArgRange, kLineWsRange, kFile, nullptr);
        return;
    } else {
        value = uint32_t(ws);
    }
    const uint32_t addr = FpgaOptionRegAddr();
    // Only bits 7..4 are replaced; the rest of the option register describes the chip select and
    // has to be kept.
    uint32_t orr = (platform::BoardRead32(addr) & ~kOrWaitStates) | (value << 4);
    platform::BoardWrite32(addr, orr);
    if (m_board_type != BOARD_CS3) return;
    // Read again after the write, so the check below sees what the register now holds. Only the
    // chip select 3 board has bit 0x8000 cleared.
    orr = platform::BoardRead32(addr);
    if (orr & kOrPatchBit) {
        platform::DebugPuts("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
        platform::BoardWrite32(addr, orr & ~kOrPatchBit);
    }
}

// ---------------------------------------------------------------------------------------------
// FPGA registers

uint16_t LM_Phapi::Reg16Get(BusAddr reg) { return reg ? platform::BusRead16(reg) : uint16_t(0xFFFF); }

// Clears first and sets afterwards, so a bit in both masks ends up set. A zero address means the
// register is absent, and nothing is read or written.
void LM_Phapi::Reg16Update(BusAddr reg, uint16_t clear, uint16_t set) {
    if (reg == 0) return;
    platform::BusWrite16(reg, uint16_t((platform::BusRead16(reg) & ~clear) | set));
}

// An absent register reads as all ones, so FPGAVerGet then reports 0xFFFF.
uint32_t LM_Phapi::Reg32Get(BusAddr reg) { return reg ? platform::BusRead32(reg) : 0xFFFFFFFFu; }

void LM_Phapi::Reg32Update(BusAddr reg, uint32_t clear, uint32_t set) {
    if (reg == 0) return;
    platform::BusWrite32(reg, (platform::BusRead32(reg) & ~clear) | set);
}

uint32_t LM_Phapi::ActiveDUTMaskGet() {
    Ready();
    // Moves bits 15..12 down to 3..0, with bit 0 for DUT 1. If the register is absent, the
    // all-ones value reads as 15, all four DUTs.
    return (Reg16Get(m_dutmask_reg_p) & kDutActive) >> 12;
}

uint32_t LM_Phapi::ActiveSocketMaskGet() {
    const uint32_t m = ActiveDUTMaskGet();
    // Sockets are numbered in the opposite direction to DUTs, so the four bits are reversed: 0011
    // (DUTs 1 and 2) becomes 1100 (sockets 4 and 3).
    return ((m & 1) << 3) | ((m & 2) << 1) | ((m & 4) >> 1) | ((m & 8) >> 3);
}

// Always writes a DUT number in 1..4, even in gang mode; the return value says whether
// single-socket mode is on.
bool LM_Phapi::ActiveReadDUTGet(unsigned short* dut) {
    Ready();
    *dut = static_cast<unsigned short>(((Reg16Get(m_dutmask_reg_p) & kDutReadSkt) >> 8) + 1);
    return (Reg16Get(m_ctrl_reg_p) & kCtrlSingleSkt) != 0;
}

bool LM_Phapi::ActiveReadSocketGet(unsigned short* skt) {
    unsigned short dut = 0;
    const bool single = ActiveReadDUTGet(&dut);
    *skt = static_cast<unsigned short>(5 - dut);
    return single;
}

// Bit 0 of the mask stands for DUT 1: a mask of 5 writes 0x5000 and enables DUTs 1 and 3. The
// read-DUT field keeps its earlier value.
void LM_Phapi::SetGangSktMode(unsigned short mask) {
    Ready();
    if (mask > 15) {
        LmRaise(m_flashapi_p, kErrArgRange, kLineGangMask, kFile, nullptr);
        return;
    }
    Reg16Update(m_ctrl_reg_p, kCtrlSingleSkt, 0);
    Reg16Update(m_dutmask_reg_p, kDutActive, uint16_t(mask << 12));
}

void LM_Phapi::SetSingleSktMode(unsigned short n) {
    Ready();
    if (n > 4) {
        LmRaise(m_flashapi_p, kErrArgRange, kLineSingleSkt, kFile, nullptr);
        return;
    }
    Reg16Update(m_ctrl_reg_p, 0, kCtrlSingleSkt);
    // Selects DUT n both for reading and as the only active one: n = 3 gives 0x0200 | 0x4000 =
    // 0x4200. With n = 0 no DUT is active, yet single-socket mode stays on.
    const uint16_t fields = n == 0 ? 0 : uint16_t(((n - 1) << 8) | (1u << (12 + n - 1)));
    Reg16Update(m_dutmask_reg_p, kDutActive | kDutReadSkt, fields);
}

void LM_Phapi::SetGNGWSBit(bool on) {
    Ready();
    Reg16Update(m_ctrl_reg_p, kCtrlGangWs, on ? kCtrlGangWs : 0);
}

// When switching on, the oscillator is released and its frequency set before the output bit, so
// the output is enabled last. When switching off, it is stopped before the output bit is cleared.
void LM_Phapi::OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq) {
    Ready();
    if (!on) {
        Reg32Update(m_osc_ctrl_reg_p, 0, kOscStopped);
        Reg16Update(m_ctrl_reg_p, kCtrlOscOut, 0);
        return;
    }
    Reg32Update(m_osc_ctrl_reg_p, kOscStopped, 0);
    // The frequency code goes into bits 23..16; the mask keeps a larger code from spilling into
    // the stop bit.
    Reg32Update(m_osc_freq_reg_p, kOscFreqField, (uint32_t(freq) << 16) & kOscFreqField);
    Reg16Update(m_ctrl_reg_p, 0, kCtrlOscOut);
}

void LM_Phapi::EnableHWByteSwap(bool on) {
    Ready();
    Reg16Update(m_dutmask_reg_p, kDutByteSwap, on ? kDutByteSwap : 0);
}

// The shift bit's sense follows the byte-swap setting.
void LM_Phapi::EnableAddressShift(bool on) {
    Ready();
    const bool swapped = (Reg16Get(m_dutmask_reg_p) & kDutByteSwap) != 0;
    // The bit is set when both settings agree: shift on with swap on, or shift off with swap off.
    // EnableHWByteSwap does not adjust it, so call this again after changing the swap.
    Reg16Update(m_mode_reg_p, kModeAddrShift, on == swapped ? kModeAddrShift : 0);
}

// Mode 1 sets the 32-bit shift, mode 0 the plain shift, and any other mode clears both. It shares
// the plain shift bit with EnableAddressShift but ignores the byte-swap setting, so the later call
// decides.
void LM_Phapi::Set32BitAddressShift(int mode) {
    Ready();
    const uint16_t set = mode == 1 ? kModeAddrShift32 : mode == 0 ? kModeAddrShift : 0;
    Reg16Update(m_mode_reg_p, kModeAddrShift32 | kModeAddrShift, set);
}

void LM_Phapi::SetNandLegacyMode(bool on) {
    Ready();
    Reg16Update(m_mode_reg_p, kModeLegacy, on ? kModeLegacy : 0);
}

uint16_t LM_Phapi::FPGAVerGet() {
    Ready();
    return uint16_t(Reg32Get(m_version_reg_p) & 0xFFFF);
}

void LM_Phapi::ScopePinSet(bool on) {
    Ready();
    Reg16Update(m_scope_reg_p, kScopePin, on ? kScopePin : 0);
}

// The address getters call Ready first because the members are filled only by Initialize.
BusAddr LM_Phapi::SingleSktBaseAddrGet() { Ready(); return m_single_skt_port; }
BusAddr LM_Phapi::GangSktBaseAddrGet() { Ready(); return m_gang_skt_port; }
BusAddr LM_Phapi::CompareDataAddrGet() { Ready(); return m_cmpdata_reg_p; }
BusAddr LM_Phapi::CompareMaskAddrGet() { Ready(); return m_cmpmask_reg_p; }

// ---------------------------------------------------------------------------------------------
// Clock and text output

// The kernel clock counts microseconds in 32 bits; each wrap adds 2^32 / 1000 milliseconds.
uint32_t LM_Phapi::ClockMS() {
    const uint32_t us = uint32_t(platform::SimTimeNs() / 1000);
    // A reading below the last one counts as one wrap, so this must be called at least once in
    // every 2^32 microseconds (about 71 minutes) or a wrap is missed. After one wrap, 5000 us
    // gives 4294967 + 5 = 4294972 ms.
    if (us < m_clock_last_us) ++m_clock_wraps;
    m_clock_last_us = us;
    return m_clock_wraps * 4294967u + us / 1000;
}

void LM_Phapi::fc_printf(const char* format, ...) {
    // Shared by all calls and overwritten by each; longer text is cut to 999 characters.
    static char buffer[1000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // Tests the flag instead of calling Ready, so printing never starts the set-up; until then
    // text goes to the debug output.
    if (m_initialized && m_debug_to_evtlog)
        Post2EvtLog(buffer);
    else
        platform::DebugPuts(buffer);
}

namespace {
void ChunkPost(FlashProgAPI* api, std::string_view piece) {
    for (size_t at = 0; at < piece.size(); at += LM_Phapi::kEvtLogChunk) {
        // A view is not zero-terminated, so each piece is copied into a string before c_str() is
        // handed on. An empty piece posts nothing.
        const std::string chunk(piece.substr(at, LM_Phapi::kEvtLogChunk));
        if (api != nullptr)
            api->EvtLogPost(chunk.c_str());
        else
            platform::DebugPrintf("%s\n", chunk.c_str());
    }
}
} // namespace

void LM_Phapi::Post2EvtLog(const char* text) {
    if (text == nullptr) return;
    // The views below point into this copy, so they stay valid even if the caller's buffer, such
    // as the static one of fc_printf, is overwritten while pieces are being posted.
    const std::string copy(text);
    std::string_view rest(copy);
    while (!rest.empty()) {
        const size_t brk = rest.find_first_of("\r\n");
        ChunkPost(m_flashapi_p, rest.substr(0, brk));
        if (brk == std::string_view::npos) break;
        // Skips a whole run of line ends, so blank lines are dropped: "a\r\n\r\nb" posts "a" and
        // then "b".
        const size_t next = rest.find_first_not_of("\r\n", brk);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
    }
}

// ---------------------------------------------------------------------------------------------
// Debug allocation list

void LM_Phapi::AddMallocInfo(void* p, int line, const char* file) {
    MallocInfo info{p, line, {}};
    // Cuts long names to 99 characters and stores an empty name for null.
    std::snprintf(info.file, sizeof info.file, "%s", file ? file : "");
    g_malloc_list.entries.push_back(info);
}

void LM_Phapi::RemoveMallocInfo(void* p) {
    auto& list = g_malloc_list.entries;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->p != p) continue;
        // Erasing invalidates the iterator, hence the return right after it. Only the first entry
        // with this address goes; a duplicate stays listed.
        list.erase(it);
        return;
    }
    platform::DebugPuts("DynPtrArray::Remove: element not in list\n");
}

void LM_Phapi::DumpMallocInfo() {
    platform::DebugPuts("DumpMallocInfo:\n");
    // The target's pointers are 32 bits; the listing keeps that width.
    for (const auto& e : g_malloc_list.entries)
        platform::DebugPrintf("MALLOC: p=0x%X, %s line %d\n", unsigned(reinterpret_cast<uintptr_t>(e.p)), e.file,
                              e.line);
}

// ---------------------------------------------------------------------------------------------
// The object pool

void* LM_Phapi::AlignedBufGet(unsigned size) {
    // With no block out, the pool starts again from its aligned beginning.
    if (pVXCurPtrNum == 0) pVxElements[0] = RoundUpAlign(VxHeapBuff);
    if (pVXCurPtrNum >= kPoolBlocksMax) {
        LmRaise(m_flashapi_p, kErrPoolExhausted, kLineTooManyBlocks, kFile, "too many elements allocated");
        return nullptr;   // only reached without a host
    }
    // A request for 0 bytes still takes 8, so every block has an address of its own.
    if (size == 0) size = 1;
    unsigned char* start = pVxElements[pVXCurPtrNum];
    const uint64_t room = uint64_t(VxHeapBuff + kPoolBytes - start);
    // 64-bit so that a size near 4 GB cannot round up past zero on the 32-bit target.
    const uint64_t need = (uint64_t(size) + kPoolAlign - 1) & ~(kPoolAlign - 1);
    // The rounded size is compared, not the requested one: 13 bytes need 16. Nothing has been
    // changed yet, so a failed request leaves the pool as it was.
    if (need > room) {
        char text[48];
        std::snprintf(text, sizeof text, "unable to alloc %d bytes", int(size));
        LmRaise(m_flashapi_p, kErrPoolExhausted, kLineNoRoom, kFile, text);
        return nullptr;   // only reached without a host
    }
    ++pVXCurPtrNum;
    // The end of this block is the start of the next, so blocks lie back to back and each size
    // follows from two neighbouring entries.
    pVxElements[pVXCurPtrNum] = start + need;
    return start;
}

// Blocks must come back in reverse order of handing out. Only storage is released: no destructor
// runs here, so the owner has to destroy the object first. Null is ignored.
void LM_Phapi::AlignedBufFree(void* p) {
    if (p == nullptr) return;
    if (pVXCurPtrNum == 0) {
        LmRaise(m_flashapi_p, kErrInternal, __LINE__, kFile,
                "assert failed: pool block freed with none handed out");
        return;
    }
    if (p != pVxElements[pVXCurPtrNum - 1]) {
        LmRaise(m_flashapi_p, kErrInternal, __LINE__, kFile, "assert failed: pool block freed out of order");
        return;
    }
    // Lowering the count is enough, as the freed block's start stays in the table and becomes the
    // next start. After blocks of 8 and 16 bytes, freeing the second makes the next one begin at
    // offset 8 again.
    --pVXCurPtrNum;
}

unsigned LM_Phapi::AlignedBufCount() { return pVXCurPtrNum; }

unsigned LM_Phapi::AlignedBufBytesUsed() {
    // Counts the rounded sizes: blocks of 5 and 12 bytes use 8 + 16 = 24. The zero case is
    // separate because the table may not be filled yet.
    return pVXCurPtrNum == 0 ? 0 : unsigned(pVxElements[pVXCurPtrNum] - pVxElements[0]);
}

// ---------------------------------------------------------------------------------------------
// Plain-linkage services

extern "C" uint32_t ActiveDUTMaskGet() { return theLM_Phapi.ActiveDUTMaskGet(); }
extern "C" uint32_t ActiveSocketMaskGet() { return theLM_Phapi.ActiveSocketMaskGet(); }
extern "C" BusAddr SingleSktBaseAddrGet() { return theLM_Phapi.SingleSktBaseAddrGet(); }
extern "C" BusAddr GangSktBaseAddrGet() { return theLM_Phapi.GangSktBaseAddrGet(); }
extern "C" void ScopePinSet(bool on) { theLM_Phapi.ScopePinSet(on); }

extern "C" int SysEvtChk() {
    // Without a host the flag stays 0, so each call tries the set-up again and the function
    // returns 0.
    if (LM_Phapi::m_initialized == 0) theLM_Phapi.Initialize();
    FlashProgAPI* api = LM_Phapi::RegisteredAPI();
    return api != nullptr ? api->SysEvtChk() : 0;
}
