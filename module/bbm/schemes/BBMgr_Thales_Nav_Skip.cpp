// "Thales Navigation Skip" (ID 0x17): the image goes to the n-th good block of each socket
// counted from block 0, image pages unchanged for all sockets; bad blocks are judged by the plain
// mark byte (no special table). Nothing but the image is written.
#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_marktable.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_Thales_Nav_Skip";
} // namespace

class BBMgr_Thales_Nav_Skip : public BBMgr_MarkTableSkip {
public:
    // The 14 values of the record, after this module's file name.
    template <class... Geometry>
    explicit BBMgr_Thales_Nav_Skip(Geometry... geometry) : BBMgr_MarkTableSkip(kFile, geometry...) {}
    ~BBMgr_Thales_Nav_Skip() override { platform::DebugPuts("BBMgr_Thales_Nav_Skip: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Thales_Nav_Skip>(p); }
};

BB_SCHEME_MODULE(0x17, "Thales Navigation Skip", "BBMgr_Thales_Nav_Skip", BBMgr_Thales_Nav_Skip,
                 BBMgr_Thales_Nav_Skip::Construct)
