// The skip operations, written once: on each socket logical block n goes to the n-th good block
// counted from the start block (bad blocks taken from that socket's list), m_blk_bad_max blocks
// of the device stay in reserve for the shift, and a result past the device raises 0x28 whether
// the socket is active or not.
//
// One copy per scheme class Self, whose Self::kFileName names the module in its errors; the
// three-argument BlockNumTranslate is the one virtual operation after the base's. "Skip Bad
// Blocks" itself, the MLC family and the area family stand on it.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

template <class Self>
class BBMgr_SkipOps : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    uint32_t NumBlocksProgGet() override {
        const uint32_t room = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t startBlock) {
        for (unsigned s = 0; s < kSockets; ++s) {
            phys[s] = SkipMapSocket(s, logical, startBlock);
            if (phys[s] >= m_dev_blocks) {
                ErrorRaise(kErrRange, __LINE__, Self::kFileName, nullptr);
                return;
            }
        }
    }
};
