// "1000 Logical Block Skip 2.0" (ID 0x36): zones of 1024 physical blocks, zone z holding logical
// blocks 1000z to 1000z + 999 (24 spare blocks each). Logical block a goes to the (k+1)-th good
// block of its zone, k = a - 1000z. There is no per-zone limit: a zone may hold any number of
// bad blocks as long as its image blocks fit, but a socket whose zone would run on into blocks
// that the next zone's image blocks are written to fails at power-up. Blocks after the last whole
// zone are filled block for block after it, with no spare blocks. Nothing is written besides the
// image.
#include "bbm/BBSchemeRegister.h"
#include "bbm/schemes/BBMgr_ZonedSkip.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_2_1000_LogBlock_Skip";
constexpr BBZoneLayout kLayout{1000, 0};
} // namespace

class BBMgr_2_1000_LogBlock_Skip : public BBMgr_ZonedSkip {
public:
    // The 14 values of the record, after this module's file name and zone layout.
    template <class... Geometry>
    explicit BBMgr_2_1000_LogBlock_Skip(Geometry... geometry) : BBMgr_ZonedSkip(kFile, kLayout, geometry...) {}
    ~BBMgr_2_1000_LogBlock_Skip() override {
        platform::DebugPuts("BBMgr_2_1000_LogBlock_Skip: dtor\n");
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return BBSchemeConstruct<BBMgr_2_1000_LogBlock_Skip>(p);
    }

    // The zones are counted only now, so until then the device counts as one stretch.
    void Initialize() override {
        ZonesCount();
        BBMgr_ZonedSkip::Initialize();
    }
};

BB_SCHEME_MODULE(0x36, "1000 Logical Block Skip 2.0", "BBMgr_2_1000_LogBlock_Skip",
                 BBMgr_2_1000_LogBlock_Skip, BBMgr_2_1000_LogBlock_Skip::Construct)
