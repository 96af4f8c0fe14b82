// "PAN No Map Config style" (ID 0xA9): the boot storage area's bad data blocks are replaced by good
// reserve blocks counted down from the area's top, with no table on the device (rule and layout
// in BBMgr_PAN_No_Map.h). A socket with more bad blocks below the area's top than "# of
// Allowable Bad Blocks in Boot Area" (default: the reserve's size, at most the area's size)
// fails.
#include "bbm/schemes/BBMgr_PAN_No_Map.h"

namespace {
constexpr PanDesc kDesc{"BBMgr_PAN_No_Map_Config", "BBMgrPAN_No_Map_Config: dtor\n", true};
}

class BBMgrPAN_No_Map_Config final : public BBMgrPAN_Scheme<kDesc> {
public:
    using BBMgrPAN_Scheme::BBMgrPAN_Scheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgrPAN_No_Map_Config>(p); }
};

BB_SCHEME_MODULE(0xA9, "PAN No Map Config style", "BBMgr_PAN_No_Map_Config", BBMgrPAN_No_Map_Config, BBMgrPAN_No_Map_Config::Construct)
