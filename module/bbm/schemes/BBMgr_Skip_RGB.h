// Skip schemes of large-page devices (64 spare words per page) with one area rule on top of the
// skip placement: logical block n goes to the n-th good block of each socket counted from block
// 0, image pages go out unchanged for all sockets, m_blk_bad_max blocks stay in reserve, and
// nothing but the image is written.
//   0x5E "Skip with Required Good Blocks"       the area [start, start + number) comes from the
//                                               operator; a bad block inside it fails its socket
//   0x58 "Skip_Inventec"                        the same rule over blocks 0 to 9
//   0x6B "Skip Bad Blocks within PrivateArea"   the image is cut to the private area's blocks
// A bad block inside a required-good area is not listed: the socket is reported failed at
// power-up (READ, page field 2048) instead of having the block skipped over.
//
// The classes derive from BadBlockMgr, each with its own copy of the skip operations
// (BBMgr_SkipOps instantiated for that class), so their errors carry their own file names.
#pragma once
#include <cstdint>

#include "bbm/bb_skipops.h"
#include "platform/debug.h"

// The skip operations and the steps the family's Initialize bodies share.
template <class Self>
class BBMgr_SkipAreaOps : public BBMgr_SkipOps<Self> {
    using Base = BBMgr_SkipOps<Self>;

public:
    using Base::Base;

    static constexpr uint32_t kSpareWordsLargePage = 64;

protected:
    // The first steps every Initialize of the family shares: its debug line, the base, the
    // large-page check.
    void AreaInitBegin(const char* debugLine) {
        platform::DebugPuts(debugLine);
        BadBlockMgr::Initialize();
        if (this->m_spare_size != kSpareWordsLargePage)
            this->ErrorRaise(kErrConfig, __LINE__, Self::kFileName, "Only Large page devices supportted by this BBM now");
    }
    // A mandatory numeric parameter of the scheme; absent raises 0x229 naming it.
    void AreaParamGet(const char* name, uint32_t* value) {
        if (this->m_flashapi_p->SFValueGet(name, value) == 0)
            this->ErrorRaisef(kErrConfig, __LINE__, Self::kFileName, "Missed Special Feature '%s'", name);
    }
};

// 0x5E and 0x58: the required-good area [m_ReqGoodStartBlk, m_ReqGoodStartBlk + m_ReqGoodNumBlks).
template <class Self>
class BBMgr_SkipReqGoodOps : public BBMgr_SkipAreaOps<Self> {
    using Base = BBMgr_SkipAreaOps<Self>;

public:
    using Base::Base;

    int HasSpecialBBmark() override { return 0; }

    // Outside the area a bad block is listed as the base lists it; inside, it is counted but not
    // listed, and its socket is reported failed. 1 when the host asked to stop.
    int ReportBadBlock(uint16_t socketMask, uint32_t block) override {
        if (!this->m_initialized) {
            this->ErrorRaise(kErrInternal, __LINE__, Self::kFileName, "not intialized");
            return 0;
        }
        int stop = 0;
        for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
            const uint16_t bit = uint16_t(1u << s);
            if ((socketMask & bit) == 0) continue;
            if (!ReqGoodAreaHolds(block)) {
                BadBlockMgr::ReportBadBlock(bit, block);
                continue;
            }
            ++this->m_bb_found[s];
            platform::DebugPrintf("%s::ReportBadBlock() ERROR:  badblk#%u found within the block#%u~#%u is not allowed\n",
                                  Self::kFileName, unsigned(block), unsigned(m_ReqGoodStartBlk),
                                  unsigned(m_ReqGoodStartBlk + m_ReqGoodNumBlks - 1));
            const uint32_t address = (block << 12) + kReqGoodFailPage;
            if (this->m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(bit), address, 0) == 0) stop = 1;
        }
        return stop;
    }

    uint32_t m_ReqGoodStartBlk = 0;
    uint32_t m_ReqGoodNumBlks = 0;

protected:
    // Not a page number: the failure report's page field says "required-good area".
    static constexpr uint32_t kReqGoodFailPage = 2048;

    // Counted in 64 bits: an area that ends past 2^32 does not wrap round to low blocks.
    bool ReqGoodAreaHolds(uint32_t block) const {
        return block >= m_ReqGoodStartBlk && uint64_t(block) < uint64_t(m_ReqGoodStartBlk) + m_ReqGoodNumBlks;
    }
    // The last step of both Initialize bodies.
    void WidthCheck() {
        if (this->m_dev_width != 8 && this->m_dev_width != 16)
            this->ErrorRaise(kErrConfig, __LINE__, Self::kFileName,
                             "device data width specified niether 16 nor 8!?");
    }
};
