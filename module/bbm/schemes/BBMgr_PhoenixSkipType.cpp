// "Mixed style Multiple Partition" (ID 0xCB). Two partitions at fixed places:
//   partition 0  device blocks 0..7, logical blocks 0..3 on its first four good blocks (at most
//                four bad blocks);
//   partition 1  the file system, device blocks 8 to the end, logical block 4 + t on the (t+1)-th
//                good block from block 8; its length is "Phoenix FileSystem Partition Length"
//                (default: the device less its bad-block budget less the 8 blocks before it).
// Only the 4 + length logical blocks are programmed. Each socket's translation table is rebuilt
// at every power-up; a partition with more bad blocks than it allows fails that socket, and the
// tables are still filled (partition 0's short fill then runs into block 8).
#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_partition.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_PhoenixSkipType";
constexpr int kProgramSelection = 1;
constexpr unsigned kParts = 2;
constexpr uint32_t kBootBlocks = 8;        // partition 0: device blocks 0..7
constexpr uint32_t kBootLogical = 4;       // ... holding logical blocks 0..3
// Spare room of the file system below this allows exactly the spare room; from it on, the
// device's bad-block budget. A constant of the scheme, not the device's maximum.
constexpr uint32_t kSpareRoomLimit = 20;
} // namespace

class BBMgr_PhoenixSkipType : public BBMgr_Skip {
public:
    // The 14 values of the record.
    template <class... Geometry>
    explicit BBMgr_PhoenixSkipType(Geometry... geometry) : BBMgr_Skip(geometry...) {
        platform::DebugPuts("BBMgr_PhoenixSkipType: construct\n");
    }
    ~BBMgr_PhoenixSkipType() override {
        BBMapTablesFree(m_flashapi_p, m_blk_map_p);
        platform::DebugPuts("BBMgr_PhoenixSkipType: dtor\n");
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_PhoenixSkipType>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    uint32_t NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int BadBlocksReadNotify() override;

    uint32_t m_part_start[kParts] = {};
    uint32_t m_part_end[kParts] = {};
    uint32_t m_part_length[kParts] = {};
    uint32_t m_part_max_bad[kParts] = {};
    uint32_t m_part_bad_count[kSockets][kParts] = {};
    uint32_t* m_blk_map_p[kSockets] = {};

private:
    void PartitionFill(unsigned s, unsigned j);
};

void BBMgr_PhoenixSkipType::Initialize() {
    platform::DebugPrintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
    BadBlockMgr::Initialize();
    m_part_start[0] = 0;
    m_part_end[0] = kBootBlocks - 1;
    m_part_length[0] = kBootLogical;
    m_part_max_bad[0] = kBootBlocks - kBootLogical;
    m_part_start[1] = kBootBlocks;
    m_part_end[1] = m_dev_blocks - 1;
    m_part_length[1] = m_dev_blocks - m_blk_bad_max - kBootBlocks;
    uint32_t length = 0;
    if (m_flashapi_p->SFValueGet("Phoenix FileSystem Partition Length", &length) != 0) m_part_length[1] = length;
    // Left open by the design: a file system longer than the blocks from 8 to the device's end
    // (given, or by default on a device smaller than its budget plus 8) wraps the spare room
    // round to four thousand million; it is refused as a setting error.
    if (m_dev_blocks < kBootBlocks || m_part_length[1] > m_dev_blocks - kBootBlocks) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "ERROR: Phoenix FileSystem Partition Length exceeds the device");
        return;
    }
    const uint32_t room = m_part_end[1] - m_part_start[1] - m_part_length[1] + 1;
    m_part_max_bad[1] = room < kSpareRoomLimit ? room : m_blk_bad_max;

    const uint32_t selected = m_part_length[1] + kBootLogical;
    for (uint32_t b = 0; b < selected; ++b) m_flashapi_p->BlockFlagSet(kProgramSelection, b, 1);
    for (uint32_t b = selected; b < m_dev_blocks; ++b) m_flashapi_p->BlockFlagSet(kProgramSelection, b, 0);
    m_flashapi_p->BlockFlagsNotify();

    // The host's null answer is not left for the lookup to find.
    if (!BBMapTablesAlloc(m_flashapi_p, m_blk_map_p, m_dev_blocks)) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the block translation tables");
        return;
    }
    // Longer than an event-log line: the base helper breaks it for the operator's display.
    if (m_dev_width == 16) {
        char warning[] = "Warning: Mixed style for 16bit device has not been implemented yet. "
                         "Only support remapping function under 16bit mode.\n";
        MgrLogMsg(warning, int(sizeof warning));
    }
}

int BBMgr_PhoenixSkipType::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (m_blk_map_p[s] == nullptr) continue;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m_blk_map_p[s][b] = kBBPartNone;
        for (unsigned j = 0; j < kParts; ++j) PartitionFill(s, j);
    }
    return 0;
}

// Partition 1's fill starts at logical 4 and so rewrites the entries 4..7 that partition 0's
// fill wrote: logical 0..3 keep the first four good blocks of 0..7.
void BBMgr_PhoenixSkipType::PartitionFill(unsigned s, unsigned j) {
    const BadBlkTable* list = m_bb_list_p[s];
    const uint32_t listed = list != nullptr ? m_bb_listed[s] : 0;
    const uint32_t bad = BBPartitionBadCount(list, listed, m_part_start[j], m_part_end[j]);
    m_part_bad_count[s][j] = bad;
    if (bad > m_part_max_bad[j]) BBPartitionShortReport(*this, BB_SHORT_SKT_LOWER, j, s);
    if (m_part_end[j] >= m_dev_blocks) {
        ErrorRaise(kErrInternal, __LINE__, kFile, "assert failed: endPart < m_dev_blocks");
        return;
    }
    const uint32_t first = j == 0 ? 0 : m_part_start[1] - kBootLogical;
    BBPartitionFill(list, listed, m_part_start[j], &m_blk_map_p[s][first], m_part_end[j] - first + 1);
}

// A logical block past the device, or a translation before the tables exist, raises 0x28. An
// entry the fill pushed past the device is refused on an active socket, as the skip mapping
// refuses it; an inactive socket gets the logical block's own number, never a block past the
// device.
void BBMgr_PhoenixSkipType::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical >= m_dev_blocks || m_blk_map_p[0] == nullptr) {
        ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = 0; s < kSockets; ++s) {
        const uint32_t entry = m_blk_map_p[s] != nullptr ? m_blk_map_p[s][logical] : kBBPartNone;
        if (entry < m_dev_blocks) {
            phys[s] = entry;
            continue;
        }
        if (active & (1u << s)) {
            ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
            return;
        }
        phys[s] = logical;
    }
}

BB_SCHEME_MODULE(0xCB, "Mixed style Multiple Partition", "BBMgr_PhoenixSkipType", BBMgr_PhoenixSkipType,
                 BBMgr_PhoenixSkipType::Construct)
