// The object pool must hold the algorithm object, its FPGA driver and whichever scheme the
// operator chooses, together, on every build (64-bit pointers make the objects larger here than
// on the controller, which is why the pool's byte size scales with pointer width).
#include <gtest/gtest.h>

#include <string>

#include "FlashAlg64.h"
#include "bbm/BBSchemeRegister.h"
#include "bbm/BadBlockMgr.h"
#include "hardware/LM_Phapi.h"
#include "sim/loader.h"
#include "sim/programmer.h"

namespace {

uint32_t SchemeIdAt(int slot) {
    void* out = nullptr;
    BadBlockMgr::BBQ_Ptrs[slot](BadBlockMgr::BB_QUERY_UNIQUE_ID, &out);
    return BBSchemeIdFromSlot(out);
}

TEST(PoolFitTest, AlgorithmDriverAndEverySchemeFitTogether) {
    ASSERT_GT(BadBlockMgr::iNumBBQEntries, 0);
    sim::Programmer programmer;
    for (int slot = 0; slot < BadBlockMgr::iNumBBQEntries; ++slot) {
        const uint32_t id = SchemeIdAt(slot);
        SCOPED_TRACE("scheme 0x" + std::to_string(id));
        const unsigned before = LM_Phapi::AlignedBufCount();
        programmer.host().ParamSet("Bad block handling type", id);
        {
            sim::LoadedModule module;
            KVAlgorithm* algo = module.Handshake(&programmer.host());
            ASSERT_NE(algo, nullptr);
            auto err = programmer.host().RunOp([&] { algo->Initialize(); });
            // A scheme may miss its own mandatory parameters here; it must never miss room.
            if (err) {
                EXPECT_NE(err->code, 0x1Fu) << err->what();
            } else {
                EXPECT_EQ(LM_Phapi::AlignedBufCount(), before + 3) << "algorithm, driver, scheme";
            }
            EXPECT_TRUE(module.Destroy());
        }
        EXPECT_EQ(LM_Phapi::AlignedBufCount(), before);
        LM_Phapi::LMRegisterAPI(nullptr);
    }
}

} // namespace
