// "Techsonic Mode5 style" (ID 0x48): the first good block of every device holds, in each of its
// pages, the socket's bad-block list: "NAND002GMODE5" 00 FF FF, a little-endian 16-bit count
// n + 1 at bytes 16-17, 00 00, then the n blocks as little-endian 16-bit values from byte 20 and
// 0xFF to the end of the page. The image skips bad blocks, one good block higher than plain
// skipping. Program count: the image's blocks when fewer than blocks - offset - budget (its last
// block is then the list), else that room + 1 with offset 0; the last logical block is always
// selected for erasing and programming.
#include "bbm/schemes/BBMgr_MODE.h"

class BBMgr_MODE5 final : public BBMgr_ModeList<BBMgr_MODE5> {
public:
    static constexpr const char* kFileName = "BBMgr_MODE5";
    static constexpr ModeListDesc kDesc{"BBMgr_MODE5: dtor\n",
                                        {.head = kModeHead5, .head_bytes = 16, .count_at = 16, .count_bytes = 4,
                                         .count_bias = 1, .count_max = 0xFFFF, .entries_at = 20},
                                        true};
    using BBMgr_ModeList::BBMgr_ModeList;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_MODE5>(p); }
};

BB_SCHEME_MODULE(0x48, "Techsonic Mode5 style", "BBMgr_MODE5", BBMgr_MODE5, BBMgr_MODE5::Construct)
