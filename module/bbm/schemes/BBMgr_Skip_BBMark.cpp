// "Skip with Specail Bad Block Mark" (ID 0x3C): the image goes to the n-th good block of each
// socket counted from block 0, as "Skip Bad Blocks" does; bad blocks are judged by a 32-entry
// special mark table.
//
// Mark table (one code per spare bus word, end code 15 at entry 31):
//   8-bit bus:  entries 0 and 5 low byte (3), plus the operator's "Bad Block Marker Offset".
//   16-bit bus: entries 0, 5 and the offset get the code of "Bad Block Mark Masks" (0 whole word
//               1, 1 low byte 3, 2 high byte 5, anything else no code); entries 1 to 4 are then
//               cleared again, so an offset of 1 to 4 takes no part there.
// The offset is mandatory and must lie in 0 to 30; anything else is refused rather than written
// past the table.
#include <iterator>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_marktable.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_Skip_BBMark";
constexpr uint32_t kEntries = 32;
constexpr uint32_t kSecondMark = 5;

uint16_t MaskCode(uint32_t masks) {
    static constexpr uint16_t kCodes[] = {BBMARK_CODE_WORD_AND, BBMARK_CODE_LOW_AND, BBMARK_CODE_HIGH_AND};
    return masks < std::size(kCodes) ? kCodes[masks] : uint16_t(BBMARK_CODE_IGNORE);
}
} // namespace

class BBMgr_Skip_BBMark : public BBMgr_MarkTableSkip {
public:
    // The 14 values of the record, after this module's file name.
    template <class... Geometry>
    explicit BBMgr_Skip_BBMark(Geometry... geometry) : BBMgr_MarkTableSkip(kFile, geometry...) {}
    ~BBMgr_Skip_BBMark() override { platform::DebugPuts("BBMgr_Skip_BBMark: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Skip_BBMark>(p); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_SpecialBBMark_p == nullptr) m_SpecialBBMark_p = TableBuild();
    }
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override { BlockNumTranslate(logical, phys, 0); }
    virtual void BlockNumTranslate(uint32_t logical, uint32_t* phys, uint32_t startBlock) {
        SkipTranslate(logical, phys, startBlock);
    }

private:
    uint16_t* TableBuild() {
        BBMarkWidthCheck(*this, kFile, __LINE__);
        uint32_t offset = 0, masks = 0;
        SFValueGetPrivate(kBBMarkOffsetParam, &offset, __LINE__, kFile);
        m_flashapi_p->SFValueGet(kBBMarkMasksParam, &masks);
        BBMarkOffsetCheck(*this, offset, kEntries, kFile, __LINE__);
        BBHostTable table(m_flashapi_p, kEntries);
        uint16_t* t = table.get();
        if (t == nullptr) return nullptr;
        for (uint32_t i = 0; i < kEntries; ++i) t[i] = BBMARK_CODE_IGNORE;
        const uint16_t code = m_dev_word_size == 1 ? uint16_t(BBMARK_CODE_LOW_AND) : MaskCode(masks);
        for (uint32_t i : {0u, kSecondMark, offset}) t[i] = code;
        if (m_dev_word_size != 1)
            for (uint32_t i = 1; i < kSecondMark; ++i) t[i] = BBMARK_CODE_IGNORE;
        t[kEntries - 1] = BBMARK_CODE_END;
        return table.release();
    }
};

BB_SCHEME_MODULE(0x3C, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark", BBMgr_Skip_BBMark,
                 BBMgr_Skip_BBMark::Construct)
