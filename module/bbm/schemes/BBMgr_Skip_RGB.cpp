// "Skip with Required Good Blocks" (ID 0x5E), large pages only (64 spare words): the image goes
// to the n-th good block of each socket counted from block 0, unchanged for all sockets, with
// m_blk_bad_max blocks in reserve. The operator names a required-good area ("Required good block
// area: Start block", "... Number of blocks", both mandatory); a bad block inside it is not
// skipped over but fails its socket at power-up (READ, address block << 12 | 2048). Nothing but
// the image is written.
#include "bbm/schemes/BBMgr_Skip_RGB.h"

#include "bbm/BBSchemeRegister.h"

class BBMgr_Skip_RGB : public BBMgr_SkipReqGoodOps<BBMgr_Skip_RGB> {
public:
    static constexpr const char* kFileName = "BBMgr_Skip_RGB";
    using BBMgr_SkipReqGoodOps::BBMgr_SkipReqGoodOps;
    ~BBMgr_Skip_RGB() override { platform::DebugPuts("BBMgr_Skip_RGB: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Skip_RGB>(p); }

    void Initialize() override {
        AreaInitBegin("BBMgr_PalmMP::Initialize ()\n");
        AreaParamGet(m_spec_func_needed_good_blk_start, &m_ReqGoodStartBlk);
        AreaParamGet(m_spec_func_needed_good_blk_size, &m_ReqGoodNumBlks);
        platform::DebugPrintf("RequiredGood Block start=#%u, Number of Required good block=#%u\n",
                              unsigned(m_ReqGoodStartBlk), unsigned(m_ReqGoodNumBlks));
        // Initialize runs once per object, so checking the width here is its first Initialize.
        WidthCheck();
    }
};

BB_SCHEME_MODULE(0x5E, "Skip with Required Good Blocks", "BBMgr_Skip_RGB", BBMgr_Skip_RGB,
                 BBMgr_Skip_RGB::Construct)
