// "Skip Bad Blocks for MLC" (ID 0x62): the image goes to the n-th good block of each socket as
// "Skip Bad Blocks" places it; pages 2, 3, 4, 5, 126 and 127 of logical block 0 get no data and
// stay erased on every socket (the MLC target writes them itself). Nothing else is written.
#include "bbm/schemes/BBMgr_Skip_MLC.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

BBMgr_Skip_MLC::~BBMgr_Skip_MLC() { platform::DebugPuts("BBMgr_Skip_MLC: dtor\n"); }

BadBlockMgr* BBMgr_Skip_MLC::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip_MLC>(params);
}

bool BBMgr_Skip_MLC::PageLeftOut(uint32_t block, uint32_t page, const uint8_t*) const {
    return SkipFirstBlockPageListed(kSkipMlcPagesLeftOut, block, page);
}

BB_SCHEME_MODULE(0x62, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC", BBMgr_Skip_MLC,
                 BBMgr_Skip_MLC::Construct)
