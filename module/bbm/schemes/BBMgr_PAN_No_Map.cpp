// "PAN No Map style" (ID 0x7F): the boot storage area's bad data blocks are replaced by good
// reserve blocks counted down from the area's top, with no table on the device (rule and layout
// in BBMgr_PAN_No_Map.h). A socket with more bad blocks than the reserve, anywhere on the
// device, fails.
#include "bbm/schemes/BBMgr_PAN_No_Map.h"

namespace {
constexpr PanDesc kDesc{"BBMgr_PAN_No_Map", "BBMgrPAN_No_Map: dtor\n", false};
}

class BBMgrPAN_No_Map final : public BBMgrPAN_Scheme<kDesc> {
public:
    using BBMgrPAN_Scheme::BBMgrPAN_Scheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgrPAN_No_Map>(p); }
};

BB_SCHEME_MODULE(0x7F, "PAN No Map style", "BBMgr_PAN_No_Map", BBMgrPAN_No_Map, BBMgrPAN_No_Map::Construct)
