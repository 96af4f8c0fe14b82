// "Skip bad blocks MLC4" (ID 0xB0): the image goes to the n-th good block of each socket as
// "Skip Bad Blocks" places it; pages 4 to 9, 126 and 127 of logical block 0 get no data and stay
// erased on every socket (the MLC target writes them itself). Nothing else is written.
#include "bbm/schemes/BBMgr_Skip_MLC.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

BBMgr_Skip_MLC4::~BBMgr_Skip_MLC4() { platform::DebugPuts("BBMgr_Skip_MLC4: dtor\n"); }

BadBlockMgr* BBMgr_Skip_MLC4::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip_MLC4>(params);
}

bool BBMgr_Skip_MLC4::PageLeftOut(uint32_t block, uint32_t page, const uint8_t*) const {
    return SkipFirstBlockPageListed(kSkipMlc2PagesLeftOut, block, page);
}

BB_SCHEME_MODULE(0xB0, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4", BBMgr_Skip_MLC4,
                 BBMgr_Skip_MLC4::Construct)
