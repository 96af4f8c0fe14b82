// "Techsonic Mode4 style" (ID 0x35): the first good block of every device holds, in each of its
// pages, the socket's bad-block list: "NAND128MMODE4" 00 FF FF, a one-byte count n + 1 at byte
// 16 (so at most 254 bad blocks), 00 00, then the n blocks as little-endian 16-bit values from
// byte 19 and 0xFF to the end of the page. The image skips bad blocks, one good block higher
// than plain skipping; program count min(image, blocks - offset - budget) + 1 with offset 0.
#include "bbm/schemes/BBMgr_MODE.h"

class BBMgr_MODE4 final : public BBMgr_ModeList<BBMgr_MODE4> {
public:
    static constexpr const char* kFileName = "BBMgr_MODE4";
    static constexpr ModeListDesc kDesc{"BBMgr_MODE4: dtor\n",
                                        {.head = kModeHead4, .head_bytes = 16, .count_at = 16, .count_bytes = 3,
                                         .count_bias = 1, .count_max = 0xFF, .entries_at = 19},
                                        false};
    using BBMgr_ModeList::BBMgr_ModeList;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_MODE4>(p); }
};

BB_SCHEME_MODULE(0x35, "Techsonic Mode4 style", "BBMgr_MODE4", BBMgr_MODE4, BBMgr_MODE4::Construct)
