// One-time-programmable areas.
//
// Layout: the definition's NAND_OTP_Info lists OTP sectors {sector, block, page, column}. The
// sector index numbers the definition's sectors (DEVSECTORS or the sector groups): its size in
// bus words is the length of that page's OTP data, and its address places the data in the image
// (window position = (sector address - address of the window's first sector) x bytes per word).
// In OTP mode (the entry command bytes) the OTP page is read and programmed as an ordinary page
// at {block, page, column}; a 16-bit bus word is two image bytes, the first the high byte.
//
// Policy: an entry is worked on only when its sector lies in the window's block range and the
// host selects it (the blank check also takes every entry when "Force OTP Blank Check" is set);
// an OTP program is confirmed, waited for and its status checked; a read is waited for after
// its confirm; the device is reset out of OTP mode after each entry; failures are reported at
// (die block of socket 0 << 12) | page.
#include <cstring>

#include "algorithm/stdnand.h"
#include "algorithm/stdnand_util.h"
#include "hardware/LM_Phapi.h"
#include "platform/clock.h"
#include "platform/debug.h"

namespace {
using stdnand_util::IdleTurns;
constexpr uint16_t kBlank = 0xFFFF;
constexpr uint32_t kOtpReadDelay = 50000;
constexpr uint32_t kOtpDataDelay = 5;

// Per operation: the line printed for each entry it works on (none for the blank check).
constexpr const char* kOtpEntryLine[] = {
    "StdNand::ReadOTP() sector #%d\n",
    "StdNand_MT29FOTP::VerifyOTP() sector #%d\n",
    "StdNand::ProgramOTP() sector #%d\n",
    nullptr,
};
} // namespace

bool StdNand::SectorGet(uint32_t sector, uint32_t* words, uint64_t* address) {
    if (m_devsectors_p != nullptr) {
        if (sector >= m_devparms_p->ulNumSectors) return false;
        const DEVSECTORS& s = m_devsectors_p[sector];
        if (s.ulEndAddr < s.ulStartAddr) return false;
        *words = s.ulEndAddr - s.ulStartAddr + 1;
        *address = s.ulStartAddr;
        return true;
    }
    const DEVSECTORGROUPS* g = m_devsectorgroups_p;
    for (uint32_t before = 0; g != nullptr && g->ulSectorCount != 0 && g->ulSectorSize != 0; ++g) {
        if (sector - before < g->ulSectorCount) {
            *words = g->ulSectorSize;
            *address = ((uint64_t(g->ulBaseHi) << 32) | g->ulBaseLo) + uint64_t(sector - before) * g->ulSectorSize;
            return true;
        }
        before += g->ulSectorCount;
    }
    return false;
}

bool StdNand::OtpSelected(OTP_OP_E op, const ImagePageInfo* info, uint32_t sector) {
    if (op == OTP_BLANK) return m_bForceOTPBlankCheck || m_flashapi_p->BlockFlagGet(1, sector) != 0;
    if (info == nullptr || sector < info->ulFirstBlock || sector - info->ulFirstBlock >= info->ulNumBlocks)
        return false;
    return m_flashapi_p->BlockFlagGet(1, sector) != 0;
}

uint16_t StdNand::OtpWordGet(const uint8_t* data, uint32_t index) const {
    if (m_DataWidth == 16) return uint16_t((data[2 * index] << 8) | data[2 * index + 1]);
    return data[index];
}

void StdNand::OtpAddrSet(uint8_t cmd, const uint32_t* dieBlk, uint32_t page, uint32_t column) {
    uint8_t bytes[kSockets][8] = {};
    unsigned end = 0, rowStart = 0;
    for (unsigned s = 0; s < kSockets; ++s) {
        end = AddrBytesBuild(m_AleStyle, dieBlk[s] * m_PagesPerBlk + (page & 0xFFFF), bytes[s], &rowStart);
        bytes[s][0] = uint8_t(column);
        if (rowStart > 1) bytes[s][1] = uint8_t(column >> 8);
    }
    if (end == 0) return;
    CmdWrite(cmd);
    if (m_devparms_p->ulAccessFlags & 0x10000) {
        CEHigh();
        CELow();
    }
    AddrCyclesSend(bytes, 0, end);
}

int StdNand::OtpProgramStatus(uint32_t address) {
    const uint16_t expected = uint16_t(m_ReadyBit | kStatusWriteProtect);
    CompareDataSet(expected);
    CompareMaskSet(uint16_t(~(m_ReadyBit | 0x81)));
    CmdWrite(kCmdReadStatus);
    uint16_t mask = 0;
    for (uint32_t i = 0; i < m_devparms_p->ulProgTimeout; ++i) {
        mask = GangRead() & 0xF;
        if (mask == 0) return 0;
        if (m_devparms_p->ulOptionFlags & 0x2) CmdWrite(kCmdReadStatus);
        IdleTurns(10);
    }
    if (mask == 0) return 0;
    platform::DebugPrintf("Program fail, OTP address 0x%X\n", unsigned(address));
    return MisCompare(PROGRAM, uint8_t(mask), address, expected) == 0 ? kResultFail : 0;
}

int StdNand::OtpDataPhase(OTP_OP_E op, uint8_t* data, uint32_t words, uint32_t address) {
    if (op == OTP_READ) {
        for (uint32_t w = 0; w < words; ++w) {
            const uint16_t v = SingleRead();
            if (m_DataWidth == 16) {
                data[2 * w] = uint8_t(v >> 8);
                data[2 * w + 1] = uint8_t(v);
            } else {
                data[w] = uint8_t(v);
            }
        }
        return 0;
    }
    CompareMaskSet(m_CompMask);
    if (op == OTP_BLANK) CompareDataSet(kBlank);
    for (uint32_t w = 0; w < words; ++w) {
        const uint16_t expected = op == OTP_BLANK ? kBlank : OtpWordGet(data, w);
        if (op != OTP_BLANK) CompareDataSet(expected);
        const uint8_t m = uint8_t(GangRead() & 0xF);
        if (m == 0) continue;
        if (MisCompare(op == OTP_BLANK ? BLANK_CHECK : VERIFY, m, address, expected) == 0)
            return op == OTP_BLANK ? kResultBlankFail : kResultVerifyFail;
    }
    return 0;
}

int StdNand::OtpEntryRun(OTP_OP_E op, uint32_t index, ImagePageInfo* info) {
    const NAND_OTP_Info& otp = *m_OtpInfo_p;
    const NAND_OTP_SECTOR& e = otp.pOtpSectors[index];
    uint32_t words = 0;
    uint64_t sectorAddr = 0;
    if (!SectorGet(e.ulSector, &words, &sectorAddr))
        ErrorRaisef(kErrSetup, __LINE__, "OTP sector %u is not in the device's sector list", unsigned(e.ulSector));
    if (e.ulPage >= m_PagesPerBlk || e.ulColumn > m_PageWords || words > m_PageWords - e.ulColumn)
        ErrorRaisef(kErrSetup, __LINE__, "OTP sector %u does not fit its page", unsigned(e.ulSector));
    const uint32_t wordBytes = m_DataWidth / 8;
    uint8_t* data = nullptr;
    if (op != OTP_BLANK) {
        uint32_t firstWords = 0;
        uint64_t firstAddr = 0;
        const uint64_t windowBytes =
            info->pWindowLast >= info->pWindow ? uint64_t(info->pWindowLast - info->pWindow) + 1 : 0;
        const bool known = SectorGet(info->ulFirstBlock, &firstWords, &firstAddr) && sectorAddr >= firstAddr;
        const uint64_t offset = known ? (sectorAddr - firstAddr) * wordBytes : 0;
        if (!known || offset > windowBytes || uint64_t(words) * wordBytes > windowBytes - offset)
            ErrorRaisef(kErrSetup, __LINE__, "OTP sector %u lies outside the image window", unsigned(e.ulSector));
        data = info->pWindow + offset;
    }

    uint32_t dieBlk[kSockets], dieIdx[kSockets];
    BlockNumTranslate(e.ulBlock, nullptr, dieBlk, dieIdx);
    const uint32_t address = (dieBlk[0] << 12) | (e.ulPage & 0xFFF);
    const unsigned entryCmds = otp.ucOtpEntryCmdCnt < sizeof otp.ucOtpEntryCmds ? otp.ucOtpEntryCmdCnt
                                                                               : unsigned(sizeof otp.ucOtpEntryCmds);
    for (uint32_t d = 0; d < DieCountGet(); ++d) {
        if (!CheckDieExist(d, dieIdx) || !SwitchToDie(d, dieIdx)) continue;
        CELow();
        if (ResetDie() != 0) return kResultReadFail;
        if (op == OTP_READ && index == 0) m_flashapi_p->Delay1(kOtpReadDelay);
        CELow();
        for (unsigned c = 0; c < entryCmds; ++c) CmdWrite(otp.ucOtpEntryCmds[c]);
        OtpAddrSet(op == OTP_PROGRAM ? kCmdPageProgram : READ_MAIN_ARRAY, dieBlk, e.ulPage, e.ulColumn);
        int r = 0;
        if (op == OTP_PROGRAM) {
            stdnand_util::GangWordsWrite(*m_NandAPI_p, data, words, m_DataWidth == 16);
            if (otp.ucOtpFlags & 0x2) CmdWrite(otp.ucOtpProgCmd);
            r = OtpProgramStatus(address);
        } else {
            if (otp.ucOtpFlags & 0x1) CmdWrite(otp.ucOtpExitCmd);
            // The page comes into the register after the confirm: no data before it is there.
            if (BusyWait(int(m_read_timeout), READ, int(address), true) == 1) r = kResultReadFail;
            CmdWrite(READ_MAIN_ARRAY);
        }
        CELow();
        m_flashapi_p->Delay2(kOtpDataDelay);
        if (r == 0 && op != OTP_PROGRAM) r = OtpDataPhase(op, data, words, address);
        // Out of OTP mode before anything else reaches the device.
        if (ResetDie() != 0 && r == 0) r = kResultReadFail;
        if (r != 0) return r;
    }
    return 0;
}

int StdNand::OtpRun(OTP_OP_E op, ImagePageInfo* info) {
    if (m_OtpInfo_p == nullptr) return 0;
    const NAND_OTP_Info& otp = *m_OtpInfo_p;
    if (otp.ulNumOtpSectors != 0 && otp.pOtpSectors == nullptr)
        ErrorRaise(kErrSetup, __LINE__, "OTP information without its sector list");
    int result = 0;
    for (uint32_t n = 0; n < otp.ulNumOtpSectors && result == 0; ++n) {
        if (!OtpSelected(op, info, otp.pOtpSectors[n].ulSector)) continue;
        if (kOtpEntryLine[op] != nullptr) platform::DebugPrintf(kOtpEntryLine[op], int(n));
        result = OtpEntryRun(op, n, info);
    }
    return result;
}

int StdNand::ReadOTP(ImagePageInfo& info) { return OtpRun(OTP_READ, &info); }
int StdNand::VerifyOTP(ImagePageInfo& info) { return OtpRun(OTP_VERIFY, &info); }
int StdNand::ProgramOTP(ImagePageInfo& info) { return OtpRun(OTP_PROGRAM, &info); }

int StdNand::BlankCheckOTP() {
    platform::DebugPrintf("StdNand::BlankCheckOTP()\n");
    const int r = OtpRun(OTP_BLANK, nullptr);
    if (r == 0) platform::DebugPrintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    return r;
}
