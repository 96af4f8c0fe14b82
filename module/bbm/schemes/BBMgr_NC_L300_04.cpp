// "NComputing L300 0.4" (ID 0xB6). The QMP v2.1 layout of scheme 0x73 (a header of "QMP Data
// Offset" bus words never written, then image block o + b for device block b; "QMP Max
// Partitions" partitions counted from 0, in device blocks), with partition 0 mapped one to one:
// its blocks Start .. End - 1 are written where they stand, a bad one simply left without data,
// and block End receives none. The other partitions skip bad blocks as in 0x73 and fail a socket
// whose bad blocks exceed their spare room ("Not enough blocks in partition %d on DUT%d \n"); a
// socket whose block 7 is bad is reported once for each such partition in use ("Block#7 is bad on
// DUT%d \n"). "BB Mark position" counts bus words on a 16-bit bus.
//
// Partition 0 not in use maps nothing; its Length may not reach its End block, which has no
// image block.
#include "bbm/schemes/BBMgr_QualcommMPF_21.h"

#include <cstdio>

#include "bbm/BBSchemeRegister.h"

namespace {
constexpr const char* kFile = "BBMgr_NC_L300_04";
constexpr uint32_t kBlock7 = 7;
} // namespace

class BBMgr_NC_L300_04 : public BBMgr_QualcommMPF_21 {
public:
    BBMgr_NC_L300_04(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                     uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                     FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                     uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_QualcommMPF_21(kFile, true, devBlocks, imageBlocks, pagesPerBlock, maxBad,
                               mainWords, spareWords, flashApi, widthBits, dieAvailStart,
                               dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_NC_L300_04>(params);
    }

protected:
    void SetCheckMore() override {
        if (IsPartitionUsed(0) && m_part_length[0] > m_part_end[0] - m_part_start[0])
            ErrorRaisef(kErrConfig, __LINE__, kFile, "%s reaches block End of partition 0, which is not written.",
                        m_part_length_name[0]);
    }

    void PartitionCountCheck(unsigned s, unsigned i, uint32_t bad) override {
        if (i == 0) return;
        BBMgr_QualcommMPF_21::PartitionCountCheck(s, i, bad);
        if (!Listed(s, kBlock7)) return;
        char line[48];
        std::snprintf(line, sizeof line, "Block#7 is bad on DUT%d \n", int(SocketNumChange(s + 1)));
        m_flashapi_p->EvtLogPost(line);
        if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) m_short_stop_asked = true;
    }

    void PartitionFill(unsigned s, unsigned i) override {
        if (i != 0) {
            BBMgr_QualcommMPF_21::PartitionFill(s, i);
            return;
        }
        for (uint32_t p = m_part_start[0]; p < m_part_end[0] && DataFirst(0) + (p - m_part_start[0]) < m_dev_blocks; ++p)
            m_blk_map_p[s][m_offset_blocks + p] = Listed(s, p) ? kBBMapNone : p;
    }

private:
    bool Listed(unsigned s, uint32_t block) const {
        return BBPartitionBadCount(m_bb_list_p[s], m_bb_listed[s], block, block) != 0;
    }
};

BB_SCHEME_MODULE(0xB6, "NComputing L300 0.4", "BBMgr_NC_L300_04", BBMgr_NC_L300_04, BBMgr_NC_L300_04::Construct)
