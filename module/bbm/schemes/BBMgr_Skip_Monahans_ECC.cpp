// "Skip With Monahans ECC" (ID 0xC0): the placement of "Skip Bad Blocks" under its own name.
// Logical block n goes to the n-th good block of each socket counted from block 0; bad blocks
// are left untouched, m_blk_bad_max blocks are kept in reserve, and the image pages go out
// unchanged (no ECC is computed here: the image carries its own spare bytes).
#include "bbm/BBSchemeRegister.h"
#include "bbm/schemes/BBMgr_Skip_MLC.h"
#include "platform/debug.h"

class BBMgr_Skip_Monahans_ECC : public BBMgr_SkipOps<BBMgr_Skip_Monahans_ECC> {
public:
    static constexpr const char* kFileName = "BBMgr_Skip_Monahans_ECC";
    using BBMgr_SkipOps::BBMgr_SkipOps;
    ~BBMgr_Skip_Monahans_ECC() override { platform::DebugPuts("BBMgr_Skip_Monahans_ECC: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Skip_Monahans_ECC>(p); }
};

BB_SCHEME_MODULE(0xC0, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC", BBMgr_Skip_Monahans_ECC,
                 BBMgr_Skip_Monahans_ECC::Construct)
