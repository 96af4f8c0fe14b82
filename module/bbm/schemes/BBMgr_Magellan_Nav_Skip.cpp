// "Magellan Navigation large blocks" (ID 0x96): the image goes to the n-th good block of each
// socket counted from block 0; 8-bit devices only.
//
// Mark table (64 entries, the same on every device, no parameter): entry 5 low byte (3), every
// other entry ignored, end code 15 at entry 63. Built before the base initialisation.
#include <iterator>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_marktable.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_Magellan_Nav_Skip";
constexpr uint32_t kEntries = 64;
} // namespace

class BBMgr_Magellan_Nav_Skip : public BBMgr_MarkTableSkip {
public:
    // The 14 values of the record, after this module's file name.
    template <class... Geometry>
    explicit BBMgr_Magellan_Nav_Skip(Geometry... geometry) : BBMgr_MarkTableSkip(kFile, geometry...) {}
    ~BBMgr_Magellan_Nav_Skip() override { platform::DebugPuts("BBMgr_Magellan_Nav_Skip: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Magellan_Nav_Skip>(p); }

    void Initialize() override {
        if (m_SpecialBBMark_p == nullptr) {
            if (m_dev_word_size != 1) ErrorRaise(kErrConfig, __LINE__, kFile, kBBMarkWidthText);
            static constexpr uint16_t kCodes[] = {0, 0, 0, 0, 0, BBMARK_CODE_LOW_AND};
            m_SpecialBBMark_p = BBMarkTableFixedBuild(m_flashapi_p, kEntries, kCodes, std::size(kCodes));
            if (m_SpecialBBMark_p != nullptr) m_SpecialBBMark_p[kEntries - 1] = BBMARK_CODE_END;
        }
        BadBlockMgr::Initialize();
    }
};

BB_SCHEME_MODULE(0x96, "Magellan Navigation large blocks", "BBMgr_Magellan_Nav_Skip",
                 BBMgr_Magellan_Nav_Skip, BBMgr_Magellan_Nav_Skip::Construct)
