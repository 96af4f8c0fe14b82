// "Harman Multiple Partition style" (ID 0xBE). The QMP partitions "QMP Partition N
// Start/End/Length" (Start 0xFFFFFFFF: not in use), placed as scheme 0x1A places them: on each
// socket logical block Start + t goes to the (t+1)-th good block at or after Start; a partition
// with more bad blocks than its spare room fails the socket ("Not enough blocks in partition %d on
// DUT%d \n") and fills on past End. Image blocks outside the data ranges are deselected for
// programming once, at initialisation.
//
// Mark table: the standard builder with 64 entries, spare byte (word) 0 marked and the operator's
// "Special BB Mark Valid" / "Bad Block Marker Offset" / "Bad Block Mark Masks".
#include "bbm/schemes/BBMgr_QmpVariant.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr BBQmpVariantDesc kDesc{"BBMgr_HarmanMPF", BB_SHORT_DUT, true, nullptr,
                                 {BB_QMP_MARK_STD, 64, nullptr, 0, nullptr, 0}};
} // namespace

class BBMgr_HarmanMPF : public BBMgr_QmpVariantOf<kDesc> {
public:
    using BBMgr_QmpVariantOf::BBMgr_QmpVariantOf;
    ~BBMgr_HarmanMPF() override { platform::DebugPuts("BBMgr_HarmanMPF: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_HarmanMPF>(params);
    }
};

BB_SCHEME_MODULE(0xBE, "Harman Multiple Partition style", "BBMgr_HarmanMPF", BBMgr_HarmanMPF,
                 BBMgr_HarmanMPF::Construct)
