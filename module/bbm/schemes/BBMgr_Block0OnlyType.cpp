// "Block 0 Only" (ID 0xD1): the placement of "Skip Bad Blocks", for the first block only. At
// Initialize the scheme selects block 0 for programming and deselects blocks 1 to the last but
// one, so the host's selection limits every program to block 0; the last device block keeps
// whatever selection the host gave it. The counts are limited by the device alone (no reserve
// for bad blocks). Nothing else is written.
#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr int kProgramSelection = 1;
} // namespace

class BBMgr_Block0OnlyType : public BBMgr_Skip {
public:
    // The 14 values of the record.
    template <class... Geometry>
    explicit BBMgr_Block0OnlyType(Geometry... geometry) : BBMgr_Skip(geometry...) {
        platform::DebugPuts("BBMgr_Block0OnlyType: construct\n");
    }
    ~BBMgr_Block0OnlyType() override { platform::DebugPuts("BBMgr_Block0OnlyType: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Block0OnlyType>(p); }

    void Initialize() override {
        platform::DebugPrintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
        BadBlockMgr::Initialize();
        m_flashapi_p->BlockFlagSet(kProgramSelection, 0, 1);
        // Blocks 1 to m_dev_blocks - 2; written so that a device of one or two blocks does not
        // wrap the bound round to four thousand million.
        for (uint32_t b = 1; b + 1 < m_dev_blocks; ++b) m_flashapi_p->BlockFlagSet(kProgramSelection, b, 0);
        m_flashapi_p->BlockFlagsNotify();
    }

    // The power-up checks of the base stay as they are (budget, block 0, required-good area).
    uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
};

BB_SCHEME_MODULE(0xD1, "Block 0 Only", "BBMgr_Block0OnlyType", BBMgr_Block0OnlyType,
                 BBMgr_Block0OnlyType::Construct)
