// "Palm MultiPartition" (ID 0x5D). Three partitions at fixed device blocks: boot code
// [0, TPBS), tokens [TPBS, OPBS) and the OS image [OPBS, end of device). Logical and device block
// numbers coincide before skipping; on each socket logical block a of a partition starting at g
// goes to the (a - g + 1)-th block at or after g that the socket does not list as bad, so every
// partition begins at its own block on every device.
//
// The boot-code and tokens partitions end in a reserve (BCPMAXBB and TPMAXBB blocks) that absorbs
// their bad blocks: reserve blocks are never programmed, and a socket with more bad blocks in one
// of the two partitions than its reserve fails at power-up. The OS-image partition's bad blocks
// are not counted. A reserve block, when asked for, is the highest block that is good on every
// socket. No tables: every translation is computed from the bad-block lists of the last power-up.
#include <cstdio>

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_PalmMP";
constexpr int kProgramSelection = 1;

struct PalmParam {
    const char* name;
    const char* missing;
};
// Read in this order; each has its own text when absent.
constexpr PalmParam kPalmParams[] = {
    {"PMP: BootCode Parition MaxBB", "Missed Special Feature 'PMP: BootCode Parition MaxBB'"},
    {"PMP: Tokens Parition MaxBB", "Missed Special Feature 'PMP: Tokens Parition MaxBB'"},
    {"PMP: Tokens Parition Physical Block starts", "Missed PMP: Tokens Parition Physical Block starts'"},
    {"PMP: OS Image Parition Physical Block starts", "Missed PMP: OS Image Parition Physical Block starts'"},
};
} // namespace

class BBMgr_PalmMP : public BadBlockMgr {
public:
    // The 14 values of the record.
    template <class... Geometry>
    explicit BBMgr_PalmMP(Geometry... geometry) : BadBlockMgr(geometry...) {
        platform::DebugPuts("BBMgr_PalmMP: contruct\n");
    }
    ~BBMgr_PalmMP() override { platform::DebugPuts("BBMgr_PalmMP: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_PalmMP>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int BadBlocksReadNotify() override;

    uint32_t m_dwBootCodeMaxBB = 0;
    uint32_t m_dwTokensMaxBB = 0;
    uint32_t m_dwTokensPhyStartBlock = 0;
    uint32_t m_dwOSImagePhyStartBlock = 0;

private:
    bool InReserve(uint32_t block) const;
    uint32_t PartitionStart(uint32_t block) const;
    bool BadOnAnySocket(uint32_t block) const;
    uint32_t TopAllGoodBlock();
};

void BBMgr_PalmMP::Initialize() {
    BadBlockMgr::Initialize();
    uint32_t* const values[] = {&m_dwBootCodeMaxBB, &m_dwTokensMaxBB, &m_dwTokensPhyStartBlock,
                                &m_dwOSImagePhyStartBlock};
    for (unsigned i = 0; i < 4; ++i)
        if (m_flashapi_p->SFValueGet(kPalmParams[i].name, values[i]) == 0) {
            ErrorRaise(kErrConfig, __LINE__, kFile, kPalmParams[i].missing);
            return;
        }
    if (m_dwBootCodeMaxBB > m_dwTokensPhyStartBlock) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
        return;
    }
    // Left open by the design: a tokens partition starting above the OS image wraps the reserve
    // test below and leaves no tokens partition at all; it is refused as a setting error. So is
    // an OS image starting past the device, which would make the reserves reach beyond it.
    if (m_dwTokensPhyStartBlock > m_dwOSImagePhyStartBlock) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "ERROR: m_dwTokensPhyStartBlock>m_dwOSImagePhyStartBlock");
        return;
    }
    if (m_dwOSImagePhyStartBlock > m_dev_blocks) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "ERROR: m_dwOSImagePhyStartBlock>m_dev_blocks");
        return;
    }
    if (m_dwTokensMaxBB >= m_dwOSImagePhyStartBlock - m_dwTokensPhyStartBlock) {
        ErrorRaise(kErrConfig, __LINE__, kFile,
                   "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
        return;
    }
    for (uint32_t b = m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB; b < m_dwTokensPhyStartBlock; ++b)
        m_flashapi_p->BlockFlagSet(kProgramSelection, b, 0);
    for (uint32_t b = m_dwOSImagePhyStartBlock - m_dwTokensMaxBB; b < m_dwOSImagePhyStartBlock; ++b)
        m_flashapi_p->BlockFlagSet(kProgramSelection, b, 0);
    m_flashapi_p->BlockFlagsNotify();
    platform::DebugPuts("BBMgr_PalmMP::Initialize ()\n");
    platform::DebugPrintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", int(m_dwBootCodeMaxBB),
                          int(m_dwTokensMaxBB), int(m_dwTokensPhyStartBlock),
                          int(m_dwOSImagePhyStartBlock));
}

uint32_t BBMgr_PalmMP::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks - m_blk_bad_max + m_dwTokensMaxBB + m_dwBootCodeMaxBB;
    return m_img_blocks < room ? m_img_blocks : room;
}

// The socket index, not the operator's socket number, is what these two lines show.
int BBMgr_PalmMP::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    const uint32_t tokens = m_dwTokensPhyStartBlock, os = m_dwOSImagePhyStartBlock;
    for (unsigned s = 0; s < kSockets; ++s) {
        const uint32_t boot = tokens > 0 ? BadBlocksInRange(s, 0, tokens - 1) : 0;
        const uint32_t tok = os > tokens ? BadBlocksInRange(s, tokens, os - 1) : 0;
        if (boot > m_dwBootCodeMaxBB)
            EvtLogf("There are too many bad blocks#%d in bootcode partition on DUT%d \n", int(boot), int(s));
        else if (tok > m_dwTokensMaxBB)
            EvtLogf("There are too many bad blocks#%d in tokens partition on DUT%d \n", int(tok), int(s));
        else
            continue;
        if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) result = 1;
    }
    return result;
}

bool BBMgr_PalmMP::InReserve(uint32_t block) const {
    const bool boot = block < m_dwTokensPhyStartBlock && block >= m_dwTokensPhyStartBlock - m_dwBootCodeMaxBB;
    const bool tokens = block < m_dwOSImagePhyStartBlock && block >= m_dwOSImagePhyStartBlock - m_dwTokensMaxBB;
    return boot || tokens;
}

uint32_t BBMgr_PalmMP::PartitionStart(uint32_t block) const {
    if (block < m_dwTokensPhyStartBlock) return 0;
    if (block < m_dwOSImagePhyStartBlock) return m_dwTokensPhyStartBlock;
    return m_dwOSImagePhyStartBlock;
}

bool BBMgr_PalmMP::BadOnAnySocket(uint32_t block) const {
    for (unsigned s = 0; s < kSockets; ++s)
        if (m_bb_list_p[s] != nullptr && BadBlockListed(s, block)) return true;
    return false;
}

// The walk stops at block 0: should every block be bad somewhere, block 0 is the answer and the
// check below refuses it, instead of the walk wrapping round past block 0.
uint32_t BBMgr_PalmMP::TopAllGoodBlock() {
    uint32_t t = m_dev_blocks > 0 ? m_dev_blocks - 1 : 0;
    while (t > 0 && BadOnAnySocket(t)) --t;
    return t;
}

void BBMgr_PalmMP::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (InReserve(logical)) {
        const uint32_t t = TopAllGoodBlock();
        if (NumBlocksProgGet() > t || BadOnAnySocket(t)) {
            ErrorRaise(kErrConfig, __LINE__, kFile, "Too many BadBlocks ERROR: Please use another chip to load!");
            return;
        }
        for (unsigned s = 0; s < kSockets; ++s) phys[s] = t;
        return;
    }
    const uint32_t start = PartitionStart(logical);
    for (unsigned s = 0; s < kSockets; ++s) {
        phys[s] = SkipMapSocket(s, logical, start);
        if (phys[s] >= m_dev_blocks) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
    }
}

BB_SCHEME_MODULE(0x5D, "Palm MultiPartition", "BBMgr_PalmMP", BBMgr_PalmMP, BBMgr_PalmMP::Construct)
