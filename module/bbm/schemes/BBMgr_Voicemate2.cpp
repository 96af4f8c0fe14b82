// "Voicemate2" (ID 0x33): the area map of bb_areamap.h with skip areas 1-64, 193-448, 449-512
// and 513 to D - 1525, a dynamic area from 65 of seven pairs and a triple (82-192 sharing block
// 192), three language regions of 398 blocks from D - 1524 and a tail skipping from D - 330.
// Page 0 of logical blocks 0 and 65 is the socket's management page; the addresses in the three
// address blocks of every region and in block 79 (into the triple, codes in block 80) are moved
// to where their blocks lie on the socket. Devices below 2037 blocks are refused.
#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_areamap.h"

namespace {
constexpr AreaMapDesc kVoicemate2 = {"BBMgr_Voicemate2", "BBMgr_Voicemate2: dtor\n", 8, {2, 2, 2, 2, 2, 2, 2, 3},
                                     192, 449, 513, 1524, 3};
} // namespace

class BBMgr_Voicemate2 : public BBAreaMapEngine {
public:
    template <class... Args>
    explicit BBMgr_Voicemate2(Args... args) : BBAreaMapEngine(kVoicemate2, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Voicemate2>(p); }
};

BB_SCHEME_MODULE(0x33, "Voicemate2", "..\\BBMgr_Voicemate2", BBMgr_Voicemate2, BBMgr_Voicemate2::Construct)
