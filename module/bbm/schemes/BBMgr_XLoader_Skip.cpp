// "X-Loader Skip" (ID 0x72): the placement, selection and mark table of "Generic Multiple
// Partition" under its own ID and name.
#include "bbm/BBSchemeRegister.h"
#include "bbm/schemes/BBMgr_GenericMPF.h"
#include "platform/debug.h"

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
public:
    using BBMgr_GenericMPF::BBMgr_GenericMPF;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_XLoader_Skip>(p); }
};

BB_SCHEME_MODULE(0x72, "X-Loader Skip", "BBMgr_XLoader_Skip", BBMgr_XLoader_Skip,
                 BBMgr_XLoader_Skip::Construct)
