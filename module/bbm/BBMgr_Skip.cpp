// "Skip Bad Blocks" (ID 0x01): on each socket, logical block n is written to the n-th good
// physical block counted from block 0 (bad blocks taken from that socket's list), so the image
// is shifted past every bad block; bad blocks are left untouched and nothing is written besides
// the image. m_blk_bad_max blocks at the end of the device are kept in reserve for the shift.
#include "bbm/BBMgr_Skip.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

BBMgr_Skip::~BBMgr_Skip() { platform::DebugPuts("BBMgr_Skip: dtor\n"); }

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_Skip>(params);
}

BB_SCHEME_MODULE(0x01, "Skip Bad Blocks", "BBMgr_Skip", BBMgr_Skip, BBMgr_Skip::Construct)
