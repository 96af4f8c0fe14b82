// Device definition of this build. The complete records come with the hardware layer; until the
// standard NAND algorithm exists, AlgoCreate places the bare algorithm frame in the pool.
#include <new>

#include "FlashAlg64.h"
#include "algorithm/DeviceDef.h"
#include "hardware/LM_Phapi.h"

namespace {

DEVPARMS g_devparms = {
    1, 0, 0x6400, 0x2C, 0xA1, 8, 0, 0x08400000u, 1024, 130, 190, 800, 170, 0,
    30000, 750, 3, 0x8000, 0x1, 0, 0, {0, 0, 0, 0, 0},
};
DEVPINS g_devpins[130] = {};
DEVSECTORS g_devsectors[2] = {{0x00000000u, 0x00020FFFu}, {0x083DF000u, 0x083FFFFFu}};

class FrameAlg : public FlashAlg64 {
public:
    FrameAlg() : FlashAlg64(&g_devparms, g_devpins, g_devsectors) {
        m_algo_type = ALGO_TYPE_STDNAND | kAlgoTypePoolBit;
    }
    uint32_t AlgoTypeGet() override { return m_algo_type & 0xFFFF; }
};
} // namespace

KVAlgorithm* AlgoCreate() {
    void* block = LM_Phapi::AlignedBufGet(sizeof(FrameAlg));
    if (block == nullptr) return nullptr;
    FlashAlg* alg = new (block) FrameAlg();
    return alg;
}
