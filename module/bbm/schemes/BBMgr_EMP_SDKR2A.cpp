// "EMP File System for SDKR2A" (ID 0x92): the image goes to the n-th good block of each socket
// counted from block 0. Blocks 0 and 1 hold the target's boot structures (MBBS and IFBS): a
// device with either of them bad fails at power-up.
//
// Mark table (9 entries, bus words 0, 1 and 5 low byte, then the end code):
//   3, 3, 0, 0, 0, 3, 15 on an 8-bit and a 16-bit bus alike.
#include <iterator>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_marktable.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_EMP_SDKR2A";
constexpr uint32_t kEntries = 9;
constexpr const char* kWidthText = "device\tdata width specified niether 16\tnor\t8!?";

// The boot blocks and the line that names each when bad (DUT number = socket index + 1).
struct BootBlock {
    uint32_t block;
    const char* text;
};
constexpr BootBlock kBootBlocks[] = {
    {0, "\tMBBS block of DUT%d\tis bad\n"},
    {1, "\tIFBS block of DUT%d\tis bad\n"},
};
} // namespace

class BBMgr_EMP_SDKR2A : public BBMgr_MarkTableSkip {
public:
    // The 14 values of the record, after this module's file name.
    template <class... Geometry>
    explicit BBMgr_EMP_SDKR2A(Geometry... geometry) : BBMgr_MarkTableSkip(kFile, geometry...) {}
    ~BBMgr_EMP_SDKR2A() override { platform::DebugPuts("BBMgr_EMP_SDKR2A:\tdtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_EMP_SDKR2A>(p); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_SpecialBBMark_p != nullptr) return;
        BBMarkWidthCheck(*this, kFile, __LINE__, kWidthText);
        static constexpr uint16_t kCodes[] = {3, 3, 0, 0, 0, 3, BBMARK_CODE_END};
        m_SpecialBBMark_p = BBMarkTableFixedBuild(m_flashapi_p, kEntries, kCodes, std::size(kCodes));
    }

    int BadBlocksReadNotify() override {
        const int base = BadBlockMgr::BadBlocksReadNotify();
        if (base != 0) return base;
        int result = 0;
        for (unsigned s = 0; s < kSockets; ++s)
            for (uint32_t i = 0; i < m_bb_listed[s]; ++i)
                if (BootBlockReport(s, m_bb_list_p[s][i].ulBlock) == 0) result = 1;
        return result;
    }

private:
    // 1 when nothing to report or the host goes on; 0 when it asks to stop.
    uint8_t BootBlockReport(unsigned s, uint32_t block) {
        for (const BootBlock& b : kBootBlocks) {
            if (b.block != block) continue;
            EvtLogf(b.text, int(s + 1));
            return m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 0);
        }
        return 1;
    }
};

BB_SCHEME_MODULE(0x92, "EMP File System for SDKR2A", "BBMgr_EMP_SDKR2A", BBMgr_EMP_SDKR2A,
                 BBMgr_EMP_SDKR2A::Construct)
