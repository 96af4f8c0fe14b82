// "Skip Bad Blocks within PrivateArea" (ID 0x6B), large pages only (64 spare words): the image is
// cut to the first "Blocks of Private Area" logical blocks (mandatory), which go to the n-th good
// block of each socket counted from block 0, unchanged for all sockets; bad blocks are skipped.
// The area may not exceed the blocks left once m_blk_bad_max are kept in reserve, so it always
// fits the device. Nothing but the image is written.
#include "bbm/schemes/BBMgr_Skip_RGB.h"

#include "bbm/BBSchemeRegister.h"

class BBMgr_Skip_PRA : public BBMgr_SkipAreaOps<BBMgr_Skip_PRA> {
public:
    static constexpr const char* kFileName = "BBMgr_Skip_PRA";
    static constexpr uint32_t kPrivateAreaDefault = 33;
    using BBMgr_SkipAreaOps::BBMgr_SkipAreaOps;
    ~BBMgr_Skip_PRA() override { platform::DebugPuts("BBMgr_Skip_PRA: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Skip_PRA>(p); }

    void Initialize() override {
        AreaInitBegin("BBMgr_Skip_PRA::Initialize ()\n");
        m_PrivateAreaBlocks = kPrivateAreaDefault;
        AreaParamGet("Blocks of Private Area", &m_PrivateAreaBlocks);
        if (m_PrivateAreaBlocks > m_dev_blocks - m_blk_bad_max)
            ErrorRaise(kErrConfig, __LINE__, kFileName, "the value of 'Blocks of Private Area' is over range!");
        platform::DebugPrintf("Blocks of Private Area=#%u\n", unsigned(m_PrivateAreaBlocks));
    }

    uint32_t NumBlocksProgGet() override {
        return m_img_blocks < m_PrivateAreaBlocks ? m_img_blocks : m_PrivateAreaBlocks;
    }

    uint32_t m_PrivateAreaBlocks = kPrivateAreaDefault;
};

BB_SCHEME_MODULE(0x6B, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PRA", BBMgr_Skip_PRA,
                 BBMgr_Skip_PRA::Construct)
