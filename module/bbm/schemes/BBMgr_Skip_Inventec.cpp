// "Skip_Inventec" (ID 0x58), large pages only (64 spare words): the image goes to the n-th good
// block of each socket counted from block 0, unchanged for all sockets, with m_blk_bad_max blocks
// in reserve. Blocks 0 to 9 must be good: a bad block among them is not skipped over but fails
// its socket at power-up (READ, address block << 12 | 2048). The scheme writes nothing but the
// image; StdNand itself, seeing handling type 0x58, programs every page of each bad block with
// byte 5 of each 16-byte quarter of the spare area 0x00 on the first Program after power-up.
#include "bbm/schemes/BBMgr_Skip_RGB.h"

#include "bbm/BBSchemeRegister.h"

class BBMgr_Skip_Inventec : public BBMgr_SkipReqGoodOps<BBMgr_Skip_Inventec> {
public:
    static constexpr const char* kFileName = "BBMgr_Skip_Inventec";
    static constexpr uint32_t kAreaStart = 0;
    static constexpr uint32_t kAreaBlocks = 10;
    using BBMgr_SkipReqGoodOps::BBMgr_SkipReqGoodOps;
    ~BBMgr_Skip_Inventec() override { platform::DebugPuts("BBMgr_Skip_Inventec: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Skip_Inventec>(p); }

    void Initialize() override {
        AreaInitBegin("BBMgr_PalmMP::Initialize ()\n");
        m_ReqGoodStartBlk = kAreaStart;
        m_ReqGoodNumBlks = kAreaBlocks;
        // Initialize runs once per object, so checking the width here is its first Initialize.
        WidthCheck();
    }
};

BB_SCHEME_MODULE(0x58, "Skip_Inventec", "BBMgr_Skip_Inventec", BBMgr_Skip_Inventec,
                 BBMgr_Skip_Inventec::Construct)
