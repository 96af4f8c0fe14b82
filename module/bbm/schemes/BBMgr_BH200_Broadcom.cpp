// "BroadCom XOR Remapping" (ID 0x56). The target processor sees the device through a memory
// window: view block v lies at window address v x bb + m_dwStartOffset (bb: main bytes of a
// block), and the window address is the device byte address with the bits of 0x1FC00000
// inverted. m_dwStartOffset is 0x18000000 for a device of at most 128 MiB, 0x10000000 up to
// 256 MiB, else 0. The QMP partitions ("QMP Partition N Start/End/Length", N = 1..16, Start
// 0xFFFFFFFF: not in use) are given in view blocks, and the image is laid out in view blocks.
//
// Placement: each socket's bad blocks are converted to view blocks; inside a partition, view
// block Start + t goes to the (t+1)-th view block at or after Start that is not bad there, and is
// programmed at that view block's physical block. A partition with more bad view blocks than its
// spare room fails the socket ("Not enough blocks in partition %d on DUT%d \n"; the host's stop
// answer ends the power-up). Image blocks outside the data ranges are deselected for programming
// at initialisation. Nothing but the image is written; bad blocks are judged by their plain marks.
//
// Refused at initialisation: a device whose view does not map one to one onto its own blocks
// (the arithmetic would wrap or leave the device, or a device of 4 GiB and more), and the QMP
// partition sets that scheme 0x1A refuses.
#include <algorithm>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_partition.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_BH200_Broadcom";
constexpr uint32_t kXorBits = 0x1FC00000u;
} // namespace

class BBMgr_BH200_Broadcom : public BBMgr_QmpPartitions {
public:
    BBMgr_BH200_Broadcom(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                         uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                         FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                         uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                         uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_QmpPartitions(kFile, BB_SHORT_DUT, devBlocks, imageBlocks, pagesPerBlock, maxBad,
                              mainWords, spareWords, flashApi, widthBits, dieAvailStart,
                              dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        m_short_stop_honoured = true;
    }
    ~BBMgr_BH200_Broadcom() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_BH200_Broadcom>(params);
    }

    void Initialize() override;
    int BadBlocksReadNotify() override;

    // The conversions, in the 32-bit arithmetic of the target; valid for every block once
    // Initialize has accepted the device.
    uint32_t PhysToView(uint32_t p) const { return ((p * BlockBytes() ^ kXorBits) - m_dwStartOffset) / BlockBytes(); }
    uint32_t ViewToPhys(uint32_t v) const { return ((v * BlockBytes() + m_dwStartOffset) ^ kXorBits) / BlockBytes(); }

    uint32_t* (&m_dwBlockMap)[kSockets] = m_blk_map_p;
    BadBlkTable* m_view_bad_p[kSockets] = {};
    uint32_t m_view_listed[kSockets] = {};
    uint32_t m_dwStartOffset = 0;

protected:
    void PartitionCountCheck(unsigned s, unsigned i, uint32_t bad) override;
    void PartitionFill(unsigned s, unsigned i) override;

private:
    uint32_t BlockBytes() const { return m_page_size * m_dev_word_size * m_pages_per_blk; }
    void StartOffsetSet();
    void ViewCheck() const;
    void ViewListsBuild();
};

BBMgr_BH200_Broadcom::~BBMgr_BH200_Broadcom() {
    for (auto& list : m_view_bad_p) {
        if (list != nullptr && m_flashapi_p != nullptr) m_flashapi_p->MemFree(list);
        list = nullptr;
    }
    platform::DebugPuts("BBMgr_BH200_Broadcom: dtor\n");
}

void BBMgr_BH200_Broadcom::Initialize() {
    BadBlockMgr::Initialize();
    PartitionParamsRead();
    PartitionSetCheck();
    StartOffsetSet();
    platform::DebugPrintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", int(m_dev_blocks), unsigned(m_dwStartOffset));
    ViewCheck();
    ExclusionWalk();
    MapTablesAlloc();
    for (auto& list : m_view_bad_p) {
        if (list == nullptr) list = static_cast<BadBlkTable*>(m_flashapi_p->MemAlloc((m_blk_bad_max + 1) * uint32_t(sizeof(BadBlkTable))));
        if (list == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the view bad block lists");
    }
}

void BBMgr_BH200_Broadcom::StartOffsetSet() {
    const uint64_t bytes = uint64_t(BlockBytes()) * m_dev_blocks;
    m_dwStartOffset = bytes <= 0x8000000u ? 0x18000000u : bytes <= 0x10000000u ? 0x10000000u : 0;
}

// The placement relies on the view being a permutation of the device's blocks: every physical
// block has a view block on the device that converts back to it.
void BBMgr_BH200_Broadcom::ViewCheck() const {
    const uint64_t bb = BlockBytes();
    if (bb == 0 || bb * m_dev_blocks > 0xFFFFFFFFu) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "The processor's view cannot address a device of 4 GiB or more.");
        return;
    }
    for (uint32_t p = 0; p < m_dev_blocks; ++p) {
        const uint64_t window = (p * bb) ^ kXorBits;
        if (window < m_dwStartOffset || (window - m_dwStartOffset) / bb >= m_dev_blocks ||
            ViewToPhys(uint32_t((window - m_dwStartOffset) / bb)) != p) {
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "Block %u has no view block on the device (view offset 0x%X): the XOR remapping does not fit.",
                        unsigned(p), unsigned(m_dwStartOffset));
            return;
        }
    }
}

void BBMgr_BH200_Broadcom::ViewListsBuild() {
    for (unsigned s = 0; s < kSockets; ++s) {
        const uint32_t n = std::min(m_bb_listed[s], m_blk_bad_max + 1);
        for (uint32_t j = 0; j < n; ++j) m_view_bad_p[s][j] = {PhysToView(m_bb_list_p[s][j].ulBlock), 0};
        std::sort(m_view_bad_p[s], m_view_bad_p[s] + n,
                  [](const BadBlkTable& a, const BadBlkTable& b) { return a.ulBlock < b.ulBlock; });
        m_view_listed[s] = n;
    }
}

int BBMgr_BH200_Broadcom::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    StartOffsetSet();
    ViewListsBuild();
    MapBlocks();
    return m_short_stop_asked ? 1 : 0;
}

void BBMgr_BH200_Broadcom::PartitionCountCheck(unsigned s, unsigned i, uint32_t) {
    const uint32_t bad = BBPartitionBadCount(m_view_bad_p[s], m_view_listed[s], m_part_start[i], m_part_end[i]);
    m_part_bad_count[s][i] = bad;
    BBMgr_QmpPartitions::PartitionCountCheck(s, i, bad);
}

// View blocks pushed past the device have no physical block.
void BBMgr_BH200_Broadcom::PartitionFill(unsigned s, unsigned i) {
    const uint32_t start = m_part_start[i], count = m_part_end[i] - start + 1;
    uint32_t* map = m_blk_map_p[s] + start;
    BBPartitionFill(m_view_bad_p[s], m_view_listed[s], start, map, count);
    for (uint32_t t = 0; t < count; ++t) map[t] = map[t] < m_dev_blocks ? ViewToPhys(map[t]) : kBBMapNone;
}

BB_SCHEME_MODULE(0x56, "BroadCom XOR Remapping", "BBMgr_BH200_Broadcom", BBMgr_BH200_Broadcom,
                 BBMgr_BH200_Broadcom::Construct)
