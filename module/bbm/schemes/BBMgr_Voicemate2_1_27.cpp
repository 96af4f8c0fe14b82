// "Voicemate2" (ID 0x41), the language-count variant: the area map of bb_areamap.h with skip
// areas 1-64, 129-384, 385-448 and 449 up to the regions, a dynamic area from 65 of a single
// block, seven pairs and two quads (88-128 sharing block 128), and "Voicemate2 - language cnt"
// (4 or 5) regions of 398 blocks ending with the device. Page 0 of logical blocks 0 and 65 is the
// socket's management page; the addresses of every region's address blocks and of blocks 80 and
// 84 (into the quads, codes in 81 and 85) are moved to where their blocks lie on the socket.
// Devices below 449 + 398 x the count blocks are refused.
#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_areamap.h"

namespace {
constexpr AreaMapDesc kVoicemate2_1 = {"BBMgr_Voicemate2_1_27", "BBMgr_Voicemate2_1: dtor\n", 10,
                                       {1, 2, 2, 2, 2, 2, 2, 2, 4, 4}, 128, 385, 449, 0, 0};
} // namespace

class BBMgr_Voicemate2_1 : public BBAreaMapEngine {
public:
    template <class... Args>
    explicit BBMgr_Voicemate2_1(Args... args) : BBAreaMapEngine(kVoicemate2_1, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Voicemate2_1>(p); }
};

BB_SCHEME_MODULE(0x41, "Voicemate2", "..\\BBMgr_Voicemate2_1_27", BBMgr_Voicemate2_1, BBMgr_Voicemate2_1::Construct)
