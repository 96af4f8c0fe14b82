// "1000 Logical Block Skip" (ID 0x15): zones of 1024 physical blocks; zone 0 holds logical blocks
// 0 to 1000 (23 spare blocks), every further zone z holds 1000z + 1 to 1000z + 1000 (24 spare
// blocks). Logical block a goes to the (k+1)-th good block of its zone, k its index there. A
// socket with more than 22 bad blocks in one whole zone fails at power-up. Blocks after the last
// whole zone are filled block for block after it, with no spare blocks and no zone check.
// "Bad Block Marker Offset" = 1 moves the mark byte StdNand reads to spare byte 53 of 2048-word
// pages. Nothing is written besides the image.
#include "bbm/BBSchemeRegister.h"
#include "bbm/schemes/BBMgr_ZonedSkip.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_1000_Logical_Block_Skip";
constexpr BBZoneLayout kLayout{1001, 22};
constexpr uint32_t kMarkOffsetLargePage = 53;
constexpr uint32_t kLargePageWords = 2048;
} // namespace

class BBMgr_1000_Logical_Block_Skip : public BBMgr_ZonedSkip {
public:
    // The 14 values of the record after this module's file name and zone layout.
    template <class... Geometry>
    explicit BBMgr_1000_Logical_Block_Skip(Geometry... geometry) : BBMgr_ZonedSkip(kFile, kLayout, geometry...) {
        ZonesCount();
        MarkOffsetRead();
    }
    ~BBMgr_1000_Logical_Block_Skip() override {
        platform::DebugPuts("BBMgr_1000_Logical_Block_Skip: dtor\n");
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return BBSchemeConstruct<BBMgr_1000_Logical_Block_Skip>(p);
    }

private:
    void MarkOffsetRead() {
        uint32_t option = 0;
        if (m_flashapi_p->SFValueGet("Bad Block Marker Offset", &option) == 0 || option != 1) return;
        if (m_page_size == kLargePageWords)
            m_bbmark_offset = kMarkOffsetLargePage;
        else
            ErrorRaise(kErrConfig, __LINE__, kFile, "Invalid setting for \"BB Marker Offset\"");
    }
};

BB_SCHEME_MODULE(0x15, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip",
                 BBMgr_1000_Logical_Block_Skip, BBMgr_1000_Logical_Block_Skip::Construct)
