// "Infinion Multiple Partitions style" (ID 0x88). Partitions "IMP Partition N Start/End/Length"
// (Start 0xFFFFFFFF: not in use), placed as scheme 0x1A places its QMP partitions: on each socket
// logical block Start + t goes to the (t+1)-th good block at or after Start; a partition with more
// bad blocks than its spare room fails the socket ("Not enough blocks in partition %d on DUT%d \n")
// and fills on past End. Image blocks outside the data ranges are deselected for programming
// once, at initialisation.
//
// Mark table, fixed (55 entries; announced only for pages of more than 512 main words):
//   8-bit bus  spare bytes 0, 52 and 53 (low byte, all marked), end at entry 54
//   16-bit bus spare words 0, 26 and 27 (whole word, all marked), end at entry 28
#include <array>

#include "bbm/schemes/BBMgr_QmpVariant.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr uint32_t kEntries = 55;   // 110 bytes
constexpr uint32_t kLargePageWords = 512;

constexpr auto kCodes8 = [] {
    std::array<uint16_t, 55> c{};
    c[0] = c[52] = c[53] = BBMARK_CODE_LOW_AND;
    c[54] = BBMARK_CODE_END;
    return c;
}();
constexpr auto kCodes16 = [] {
    std::array<uint16_t, 29> c{};
    c[0] = c[26] = c[27] = BBMARK_CODE_WORD_AND;
    c[28] = BBMARK_CODE_END;
    return c;
}();

#define BB_IMP_NAMES(N) "IMP Partition " #N " Start", "IMP Partition " #N " End", "IMP Partition " #N " Length"
constexpr const char* kImpNames[kBBQmpParts][3] = {
    {BB_IMP_NAMES(1)},  {BB_IMP_NAMES(2)},  {BB_IMP_NAMES(3)},  {BB_IMP_NAMES(4)},
    {BB_IMP_NAMES(5)},  {BB_IMP_NAMES(6)},  {BB_IMP_NAMES(7)},  {BB_IMP_NAMES(8)},
    {BB_IMP_NAMES(9)},  {BB_IMP_NAMES(10)}, {BB_IMP_NAMES(11)}, {BB_IMP_NAMES(12)},
    {BB_IMP_NAMES(13)}, {BB_IMP_NAMES(14)}, {BB_IMP_NAMES(15)}, {BB_IMP_NAMES(16)},
};
#undef BB_IMP_NAMES

constexpr BBQmpVariantDesc kDesc{"BBMgr_InfinionMPF", BB_SHORT_DUT, true, kImpNames,
                                 {BB_QMP_MARK_FIXED, kEntries, kCodes8.data(), kCodes8.size(),
                                  kCodes16.data(), kCodes16.size()}};
} // namespace

class BBMgr_InfinionMPF : public BBMgr_QmpVariantOf<kDesc> {
public:
    using BBMgr_QmpVariantOf::BBMgr_QmpVariantOf;
    ~BBMgr_InfinionMPF() override { platform::DebugPuts("BBMgr_InfinionMPF: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_InfinionMPF>(params);
    }

    // Small pages are judged by the plain mark.
    int HasSpecialBBmark() override {
        return m_page_size > kLargePageWords && m_SpecialBBMark_p != nullptr ? 1 : 0;
    }
};

BB_SCHEME_MODULE(0x88, "Infinion Multiple Partitions style", "BBMgr_InfinionMPF",
                 BBMgr_InfinionMPF, BBMgr_InfinionMPF::Construct)
