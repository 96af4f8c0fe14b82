// "Skip with Partition V21 style" (ID 0xD7). The SMP partitions of "Skip with Partition style"
// (up to 28, given in pages, each carrying Length blocks of image data from image block Start
// on), placed on each socket by the same partition fill, with one special logical range
// ["SWP: Special Range Start Block", "SWP: Special Range End Block"] (default 509..3708, an even
// number of blocks) mapped two blocks at a time onto pairs of consecutive good blocks. The range
// applies inside a partition that holds it whole; the pairs are formed at the fill's cursor, so a
// bad block in either half leaves its good partner without data. Nothing but the image is
// written; bad blocks are judged by the standard 64-entry special mark table.
//
// A partition whose bad blocks, with the partners pairing gave up, leave its data no room up to
// its End fails the socket ("Not enough blocks in partition %d on DUT%d \n"); pairing never
// places a block past the partition's End, so one partition's data never lands on the next
// partition's blocks.
#include "bbm/schemes/BBMgr_SkipMPF.h"

#include "bbm/BBSchemeRegister.h"

namespace {
constexpr const char* kFile = "BBMgr_SkipMPF_V21";
constexpr const char* kStartName = "SWP: Special Range Start Block";
constexpr const char* kEndName = "SWP: Special Range End Block";
} // namespace

class BBMgr_SkipMPF_V21 : public BBMgr_SkipMPF {
public:
    BBMgr_SkipMPF_V21(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                      uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                      FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                      uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                      uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_SkipMPF(kFile, kBBSmpParts, devBlocks, imageBlocks, pagesPerBlock, maxBad,
                        mainWords, spareWords, flashApi, widthBits, dieAvailStart, dieImgStart,
                        dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        m_short_stop_honoured = true;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_SkipMPF_V21>(params);
    }

    void Initialize() override {
        BBMgr_Skip::Initialize();
        m_special_start = 509;
        m_special_end = 3708;
        uint32_t v = 0;
        if (m_flashapi_p->SFValueGet(kStartName, &v) != 0) m_special_start = v;
        if (m_flashapi_p->SFValueGet(kEndName, &v) != 0) m_special_end = v;
        if (((m_special_end - m_special_start + 1) & 1u) != 0)
            ErrorRaise(kErrConfig, __LINE__, kFile, "The special Range must have even number of blocks!");
        SmpSetUp();
    }

    uint32_t m_special_start = 509;
    uint32_t m_special_end = 3708;

protected:
    void PartitionFill(unsigned s, unsigned i) override;

private:
    bool Listed(unsigned s, uint32_t block) const;
};

bool BBMgr_SkipMPF_V21::Listed(unsigned s, uint32_t block) const {
    const BadBlkTable* list = m_bb_list_p[s];
    for (uint32_t j = 0; j < m_bb_listed[s] && list[j].ulBlock <= block; ++j)
        if (list[j].ulBlock == block) return true;
    return false;
}

void BBMgr_SkipMPF_V21::PartitionFill(unsigned s, unsigned i) {
    const uint32_t start = m_part_start[i], end = m_part_end[i];
    if (!(start <= m_special_start && m_special_end <= end && m_special_start <= m_special_end)) {
        BBMgr_SkipMPF::PartitionFill(s, i);
        return;
    }
    uint32_t* map = m_blk_map_p[s];
    auto put = [&](uint32_t k, uint32_t p) { map[k] = p <= end ? p : kBBMapNone; };
    uint32_t p = start;
    for (uint32_t k = start; k <= end;) {
        if (k < m_special_start || k > m_special_end) {
            while (p <= end && Listed(s, p)) ++p;
            put(k++, p++);
        } else {
            while (p <= end && (Listed(s, p) || Listed(s, p + 1))) p += 2;
            put(k, p);
            put(k + 1, p + 1);
            k += 2;
            p += 2;
        }
    }
    // The count check before the fill does not see the partners pairing gave up.
    if (m_part_bad_count[s][i] > m_part_size[i] - m_part_length[i]) return;
    for (uint32_t t = 0; t < m_part_length[i]; ++t)
        if (map[start + t] == kBBMapNone) {
            PartitionShortReport(s, i);
            return;
        }
}

BB_SCHEME_MODULE(0xD7, "Skip with Partition V21 style", "BBMgr_SkipMPF_V21", BBMgr_SkipMPF_V21,
                 BBMgr_SkipMPF_V21::Construct)
