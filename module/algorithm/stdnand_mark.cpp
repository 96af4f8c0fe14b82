// Bad-block marks, fills and pre-programmed blocks: the preparations of the first Program after
// a power-up.
//
// On-flash content written here:
//   blocks the scheme retires   pages 0 .. m_MarkBadFlag - 1 programmed with the scheme's mark
//                               page (m_MarkPageBuf_p), on the socket that retires the block only,
//                               and only where the block was not already bad at power-up;
//   "Fill bad block with zero"  pages 0 and 1 of each bad block all 0x00, on the sockets where the
//                               block is bad (erased first when the scheme asks, again on those
//                               sockets only);
//   handling type 0x58          every page of each bad block 0xFF except byte 5 of each 16-byte
//                               quarter of the first 64 spare bytes, 0x00 (large pages of 2048
//                               main words); on a 16-bit bus the bytes are counted from the start
//                               of the spare area, so the pattern never reaches the main area;
//   pre-programmed blocks       the scheme names them and each socket's physical block; they are
//                               programmed and verified from the image block (or all 0xFF for a
//                               block beyond the image) and taken out of the host's program
//                               selection until the next power-up gives them back.
#include <cstring>

#include "algorithm/stdnand.h"
#include "algorithm/stdnand_util.h"
#include "hardware/LM_Phapi.h"
#include "platform/clock.h"
#include "platform/debug.h"

namespace {
using stdnand_util::IdleTurns;
// Byte 5 of each 16-byte quarter of the spare area carries the mark of handling type 0x58.
constexpr uint32_t kMarkPatternBytes[] = {5, 21, 37, 53};
// m_PreProgFlags_p: nonzero means this power-up took the block out of the host's selection;
// done means it was also programmed and verified.
constexpr uint8_t kPreProgTaken = 1;
constexpr uint8_t kPreProgDone = 2;
} // namespace

// ---------------------------------------------------------------------------------------------
// Blocks the scheme retires

void StdNand::MarkPagesWrite(int socket, uint32_t block, uint32_t pages) {
    uint32_t dieBlk[kSockets], dieIdx[kSockets];
    BlockNumTranslate(block, nullptr, dieBlk, dieIdx);
    for (uint32_t d = 0; d < DieCountGet(); ++d) {
        if (!CheckDieExist(d, dieIdx) || !SwitchToDie(d, dieIdx)) continue;
        for (uint32_t p = 0; p < pages; ++p) {
            bool wasOn[kSockets];
            CEHigh();
            DisableAllDutsExcept(socket, wasOn);
            CELow();
            if (BlkAddSet(kCmdPageProgram, false, block, dieBlk, p, m_devparms_p->ulProgTimeout) == 0) {
                PageProgramGang(m_MarkPageBuf_p, m_PageWords);
                CmdWrite(kCmdProgConfirm);
                IdleTurns(10);
                BusyWait(int(m_devparms_p->ulProgTimeout), PROGRAM, int((block << 12) | p), true);
            }
            CEHigh();
            SocketsGiveBack(wasOn);
            CELow();
        }
    }
}

void StdNand::WriteNewBadBlocks() {
    platform::DebugPrintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (ResetDevice() != 0) ErrorRaise(kErrConfig, __LINE__, "Unknown error calling ResetDie");
    if (m_MarkBadFlag < 0 || uint32_t(m_MarkBadFlag) > m_PagesPerBlk)
        ErrorRaisef(kErrRange, __LINE__, "the scheme marks %d pages of a block of %u", m_MarkBadFlag,
                    unsigned(m_PagesPerBlk));
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    // Without a copy, nothing was merged into the power-up table: it is the table as read.
    const uint8_t* initial = m_InitialBadBlockInfo_p != nullptr ? m_InitialBadBlockInfo_p : m_PrimaryBadBlockInfo_p;
    for (unsigned i = 0; i < kSockets; ++i) {
        if (!(active & (1u << i)) || m_MarkBadCounts_p == nullptr || m_MarkBadCounts_p[i] <= 0) continue;
        if (m_MarkBadBlocks_p == nullptr || m_MarkBadBlocks_p[i] == nullptr)
            ErrorRaise(kErrRange, __LINE__, "the scheme gives blocks to mark without a list");
        for (int k = 0; k < m_MarkBadCounts_p[i]; ++k) {
            const uint32_t b = m_MarkBadBlocks_p[i][k];
            if (b >= m_DevBlocks)
                ErrorRaisef(kErrRange, __LINE__, "block %u to mark lies beyond the device", unsigned(b));
            if (initial != nullptr && (initial[b] & (1u << i))) continue;
            platform::DebugPrintf("DUT%d-%d, ", int(i), int(b));
            MarkPagesWrite(int(i), b, uint32_t(m_MarkBadFlag));
        }
    }
    platform::DebugPrintf("\n");
    if (ResetDevice() != 0) ErrorRaise(kErrConfig, __LINE__, "Unknown error calling ResetDie");
}

// ---------------------------------------------------------------------------------------------
// Bad blocks filled with zeros or with the mark pattern

void StdNand::FillEraseBadSockets(uint32_t block, uint32_t* dieBlk, uint8_t badMask) {
    // Only the sockets where the block is bad take part: on the others it is a good block,
    // possibly already holding data.
    bool off[kSockets];
    CEHigh();
    SocketsKeepOnly(badMask, off);
    CELow();
    if (theLM_Phapi.ActiveDUTMaskGet() != 0 &&
        BlkAddSet(kCmdEraseSetup, false, block, dieBlk, 0, m_read_timeout, true) == 0) {
        CmdWrite(kCmdEraseConfirm);
        IdleTurns(100);
        // The pages that follow must not meet a device still busy erasing.
        BusyWait(int(m_devparms_p->ulEraseTimeout) * 10, ERASE, int(block << 12), false);
    }
    CEHigh();
    SocketsGiveBack(off);
    CELow();
}

void StdNand::FillBadBlock() {
    HostBuffer zeros(m_flashapi_p, m_PageBytes);
    if (zeros.get() == nullptr) ErrorRaise(kErrConfig, __LINE__, "No Enough Memory!");
    std::memset(zeros.get(), 0x00, m_PageBytes);
    for (uint32_t d = 0; d < DieCountGet(); ++d) {
        SwitchToDie(d, nullptr);
        const uint32_t first = m_DieInfo_p != nullptr ? m_DieInfo_p[d].ulDieFirstBlk : 0;
        const uint32_t last = m_DieInfo_p != nullptr ? m_DieInfo_p[d].ulDieLastBlk : m_DevBlocks - 1;
        for (uint32_t b = first; b <= last && b < m_DevBlocks; ++b) {
            const uint8_t bad = PrimaryBadGet(b) & 0xF;
            if (bad == 0) continue;
            uint32_t dieBlk[kSockets];
            BlockNumTranslate(b, nullptr, dieBlk, nullptr);
            if (m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros() == 1) FillEraseBadSockets(b, dieBlk, bad);
            for (unsigned s = 0; s < kSockets; ++s) {
                if (!IsBlockBad(s, b)) continue;
                for (uint32_t k = 0; k < 2 && k < m_PagesPerBlk; ++k) {
                    PageProgramDut(int(s), b, dieBlk, k, zeros.get(), m_PageWords);
                    CEHigh();
                    CELow();
                }
            }
        }
    }
}

void StdNand::MarkBadBlock() {
    if (m_PageSize != 2048) {
        ErrorRaise(kErrSetup, __LINE__, "MarkBadBlock() can only run with large page device!");
        return;
    }
    HostBuffer pattern(m_flashapi_p, m_PageBytes);
    if (pattern.get() == nullptr) ErrorRaise(kErrConfig, __LINE__, "No Enough Memory!");
    std::memset(pattern.get(), 0xFF, m_PageBytes);
    const uint32_t spareStart = m_PageSize * (m_DataWidth / 8);
    for (uint32_t off : kMarkPatternBytes)
        if (spareStart + off < m_PageBytes) pattern.get()[spareStart + off] = 0x00;
    for (uint32_t d = 0; d < DieCountGet(); ++d) {
        SwitchToDie(d, nullptr);
        const uint32_t first = m_DieInfo_p != nullptr ? m_DieInfo_p[d].ulDieFirstBlk : 0;
        const uint32_t last = m_DieInfo_p != nullptr ? m_DieInfo_p[d].ulDieLastBlk : m_DevBlocks - 1;
        for (uint32_t b = first; b <= last && b < m_DevBlocks; ++b) {
            if (PrimaryBadGet(b) == 0) continue;
            uint32_t dieBlk[kSockets];
            BlockNumTranslate(b, nullptr, dieBlk, nullptr);
            for (unsigned s = 0; s < kSockets; ++s) {
                if (!IsBlockBad(s, b)) continue;
                for (uint32_t k = 0; k < m_PagesPerBlk; ++k)
                    PageProgramDut(int(s), b, dieBlk, k, pattern.get(), m_PageWords);
                CELow();
            }
        }
    }
    ResetDevice();
    CELow();
}

// ---------------------------------------------------------------------------------------------
// Pre-programmed blocks

// The block's image offset is its place in the image, block after block of whole pages: the
// offset a per-block sector list gives. Device definitions list the first and the last block
// only, so a sector list indexed by block would be read past its end for every other block.
void StdNand::PreProgImageFetch(uint32_t block, uint8_t* buffer, uint32_t bytes) {
    if (block >= m_DevBlocks)
        ErrorRaisef(kErrSetup, __LINE__, "pre-programmed block %u has no sector in the device definition",
                    unsigned(block));
    if (m_DataWidth % 8 != 0)
        platform::DebugPrintf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
    const uint64_t offset = uint64_t(block) * m_PagesPerBlk * m_PageBytes;
    if (offset > 0xFFFFFFFFu) ErrorRaise(kErrSetup, __LINE__, "ImageBufGet Failed");
    uint8_t* dst = buffer;
    if (m_flashapi_p->ImageBufGet(uint32_t(offset), &dst, bytes) < bytes)
        ErrorRaise(kErrSetup, __LINE__, "ImageBufGet Failed");
}

int StdNand::PreProgBlockRun(ImagePageInfo& window, uint32_t block, uint32_t* phys) {
    const uint32_t blockBytes = m_PageBytes * m_PagesPerBlk;
    window.ulFirstBlock = block;
    window.ulWindowOffset = blockBytes * block;
    uint32_t dieBlk[kSockets], dieIdx[kSockets];
    // A logical block outside the scheme's range: the scheme's own physical blocks, split by die.
    BlockNumTranslate(0xFFFFFFFFu, phys, dieBlk, dieIdx);
    for (uint32_t d = 0; d < DieCountGet(); ++d) {
        if (!CheckDieExist(d, dieIdx) || !SwitchToDie(d, dieIdx)) continue;
        if (ProgramBlock_Std(window, block, dieBlk) != 0) return kResultFail;
        // The block's last page is still programming: its status comes before the read-back.
        if (ProgStatusCheck() != 0) return kResultFail;
        if (VerifyBlock_Std(window, block, dieBlk) != 0) return kResultVerifyFail;
    }
    return 0;
}

int StdNand::PreProgVeriBlocks() {
    if (int32_t(m_bb_mgr_p->GetNumBlocksPreProg()) <= 0) return 0;
    platform::DebugPrintf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0, nullptr);
    const uint32_t blockBytes = m_PageBytes * m_PagesPerBlk;
    HostBuffer buffer(m_flashapi_p, blockBytes);
    if (buffer.get() == nullptr) ErrorRaise(kErrConfig, __LINE__, "No Enough Memory!");
    ImagePageInfo window{buffer.get(), buffer.get() + blockBytes - 1, 0, 0, 1};

    int result = 0;
    const uint32_t count = SchemeCountCheck(m_bb_mgr_p->GetNumBlocksPreProg(), "pre-programmed blocks");
    for (uint32_t i = 0; i < count && result == 0; ++i) {
        uint32_t phys[kSockets] = {};
        uint32_t j = uint32_t(m_bb_mgr_p->GetPreProgBlock(i, phys));
        uint8_t* flag = m_PreProgFlags_p != nullptr ? &m_PreProgFlags_p[i] : nullptr;
        if (j < m_ImgBlocks) {
            // A retry after a failure finds its own blocks out of the host's selection: one this
            // power-up deselected but did not finish is programmed again, one it finished is not
            // written twice, and only a block the host itself deselected is passed over.
            if (flag != nullptr && *flag == kPreProgDone) continue;
            if ((flag == nullptr || *flag == 0) && m_flashapi_p->BlockFlagGet(1, j) == 0) continue;
            PreProgImageFetch(j, buffer.get(), blockBytes);
            m_flashapi_p->BlockFlagSet(1, j, 0);
            if (flag != nullptr) *flag = kPreProgTaken;
        } else {
            std::memset(buffer.get(), 0xFF, blockBytes);
            j = m_DevBlocks - 1;
        }
        if (m_flashapi_p->SysEvtChk() != 0) {
            result = kResultStopped;
            break;
        }
        result = PreProgBlockRun(window, j, phys);
        if (result == 0 && flag != nullptr && *flag == kPreProgTaken) *flag = kPreProgDone;
    }
    if (result != 0) return result;
    const int r = ProgStatusCheck();
    if (r != 0) return r;
    SwitchToDie(0, nullptr);
    if (ResetDevice() != 0) return kResultFail;
    CELow();
    return 0;
}

int StdNand::PreProgVeriBlocksFlagRestore() {
    const uint32_t n = m_bb_mgr_p->GetNumBlocksPreProg();
    const uint32_t count = int32_t(n) > 0 ? SchemeCountCheck(n, "pre-programmed blocks") : 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t phys[kSockets] = {};
        const uint32_t j = uint32_t(m_bb_mgr_p->GetPreProgBlock(i, phys));
        if (j < m_ImgBlocks && m_PreProgFlags_p != nullptr && m_PreProgFlags_p[i] != 0) {
            m_flashapi_p->BlockFlagSet(1, j, 1);
            m_PreProgFlags_p[i] = 0;
        }
    }
    return int(n);
}

// ---------------------------------------------------------------------------------------------
// Marks read again

void StdNand::SetBadBlockMarks() {
    if (m_PrimaryBadBlockInfo_p == nullptr || BadBlockMemUpdate(m_PrimaryBadBlockInfo_p) != 0) return;
    for (uint32_t b = 0; b < m_DevBlocks; ++b)
        if (m_PrimaryBadBlockInfo_p[b] != 0) m_bb_mgr_p->ReportBadBlock(m_PrimaryBadBlockInfo_p[b], b);
    m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    m_bb_mgr_p->BadBlocksReadNotify();
}
