// "Qualcomm Multiple Partition style" (ID 0xD9). The QMP partitions "QMP Partition N
// Start/End/Length" (Start 0xFFFFFFFF: not in use), placed as scheme 0x1A places them: on each
// socket logical block Start + t goes to the (t+1)-th good block at or after Start; a partition
// with more bad blocks than its spare room fails the socket ("Not enough blocks in partition %d on
// SKT %d \n") and fills on past End. Image blocks outside the data ranges are deselected for
// programming once, at initialisation.
//
// Mark table: the standard builder with 16, 64 or 224 entries for a main area of 512, 2048 or
// 4096 bytes (one entry per spare byte for any other size), spare byte (word) 0 marked and the
// operator's "Special BB Mark Valid" / "Bad Block Marker Offset" / "Bad Block Mark Masks".
#include "bbm/schemes/BBMgr_QmpVariant.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr BBQmpVariantDesc kDesc{"BBMgr_Skip_MPF_OMAP", BB_SHORT_SKT, true, nullptr,
                                 {BB_QMP_MARK_BY_MAIN, 0, nullptr, 0, nullptr, 0}};
} // namespace

class BBMgr_Skip_MPF_OMAP : public BBMgr_QmpVariantOf<kDesc> {
public:
    using BBMgr_QmpVariantOf::BBMgr_QmpVariantOf;
    ~BBMgr_Skip_MPF_OMAP() override { platform::DebugPuts("BBMgr_Skip_MPF_OMAP: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_Skip_MPF_OMAP>(params);
    }
};

BB_SCHEME_MODULE(0xD9, "Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP",
                 BBMgr_Skip_MPF_OMAP, BBMgr_Skip_MPF_OMAP::Construct)
