// "Marvell File System" (ID 0x69). The QMP partitions "QMP Partition N Start/End/Length" (Start
// 0xFFFFFFFF: not in use), placed as scheme 0x1A places them: on each socket logical block
// Start + t goes to the (t+1)-th good block at or after Start; a partition with more bad blocks
// than its spare room fails the socket ("Not enough blocks in partition %d on DUT%d \n") and fills
// on past End.
//
// Selection: image blocks before partition 1 and between partitions are deselected once, at
// initialisation, and the tail after the last partition in use when that is not partition 16.
// Partition 16 has no tail step: its blocks after its data stay selected up to its End (image
// data there continues its placement onto its spare blocks); blocks past its End map nowhere and
// are deselected. The host gets no selection notification.
//
// Mark table, fixed (7 codes in an 18-byte table):
//   8-bit bus  3, 0, 0, 0, 0, 3, 15   (spare bytes 0 and 5)
//   16-bit bus 1, 0, 0, 0, 0, 1, 15   (spare words 0 and 5)
#include "bbm/schemes/BBMgr_QmpVariant.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr uint32_t kEntries = 9;   // 18 bytes
constexpr uint16_t kCodes8[] = {BBMARK_CODE_LOW_AND, 0, 0, 0, 0, BBMARK_CODE_LOW_AND, BBMARK_CODE_END};
constexpr uint16_t kCodes16[] = {BBMARK_CODE_WORD_AND, 0, 0, 0, 0, BBMARK_CODE_WORD_AND, BBMARK_CODE_END};

constexpr BBQmpVariantDesc kDesc{"BBMgr_Marvell", BB_SHORT_DUT, false, nullptr,
                                 {BB_QMP_MARK_FIXED, kEntries, kCodes8, 7, kCodes16, 7}};
} // namespace

class BBMgr_Marvell : public BBMgr_QmpVariantOf<kDesc> {
public:
    using BBMgr_QmpVariantOf::BBMgr_QmpVariantOf;
    ~BBMgr_Marvell() override { platform::DebugPuts("BBMgr_Marvell: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_Marvell>(params);
    }
};

BB_SCHEME_MODULE(0x69, "Marvell File System", "BBMgr_Marvell", BBMgr_Marvell,
                 BBMgr_Marvell::Construct)
