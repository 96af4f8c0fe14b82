// "Harman Multiple Partition V2 style" (ID 0xDD). The QMP partitions "QMP Partition N
// Start/End/Length" (Start 0xFFFFFFFF: not in use), placed as scheme 0x1A places them: on each
// socket logical block Start + t goes to the (t+1)-th good block at or after Start; a partition
// with more bad blocks than its spare room fails the socket ("Not enough blocks in partition %d on
// DUT%d \n") and fills on past End. Image blocks outside the data ranges are deselected for
// programming once, at initialisation.
//
// Valid pages: partitions 5 onward (those in use counted from partition 1 up to the first not in
// use) each give "QMP Partition N validpagecnt" = V, the pages of data in the partition. In the
// partition's last data block only pages 0 to V - (Length - 1) x pages per block are programmed;
// the pages after them get no data and stay erased. Read hands out every page of the image.
//
// Mark table: the standard builder with 64 entries, spare byte (word) 0 marked and the operator's
// "Special BB Mark Valid" / "Bad Block Marker Offset" / "Bad Block Mark Masks".
#include <cstdio>

#include "bbm/schemes/BBMgr_QmpVariant.h"

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr unsigned kFirstCounted = 4;   // partition 5, from 0
constexpr BBQmpVariantDesc kDesc{"BBMgr_HarmanMPF_V2", BB_SHORT_DUT, true, nullptr,
                                 {BB_QMP_MARK_STD, 64, nullptr, 0, nullptr, 0}};
} // namespace

class BBMgr_HarmanMPF_V2 : public BBMgr_QmpVariantOf<kDesc> {
public:
    using BBMgr_QmpVariantOf::BBMgr_QmpVariantOf;
    ~BBMgr_HarmanMPF_V2() override { platform::DebugPuts("BBMgr_HarmanMPF_V2: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return BBSchemeConstruct<BBMgr_HarmanMPF_V2>(params);
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override {
        if (PageInvalid(block, page)) {
            mode = DATA_MODE_GANG;
            for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = nullptr;
            return;
        }
        BBMgr_QmpVariant::PageDataGet(block, page, mode, ptrs, info);
    }

    uint32_t m_part_valid_pages[kBBQmpParts] = {};
    uint32_t m_part_count = 0;
    char* m_part_valid_pages_name[kBBQmpParts] = {};

protected:
    void ParamsMoreRead() override {
        m_part_count = 0;
        while (m_part_count < kBBQmpParts && IsPartitionUsed(m_part_count)) ++m_part_count;
        for (unsigned i = kFirstCounted; i < m_part_count; ++i) {
            // The names live in the scheme object itself, one slot per partition.
            std::snprintf(m_valid_name_store[i], sizeof m_valid_name_store[i],
                          "QMP Partition %d validpagecnt", int(i + 1));
            m_part_valid_pages_name[i] = m_valid_name_store[i];
            SFValueGetPrivate(m_part_valid_pages_name[i], &m_part_valid_pages[i], __LINE__, m_module);
        }
    }

private:
    // Whether the page lies after the valid pages of its partition's last data block. A partition
    // without data has no last data block: its count never reaches into the block before it.
    bool PageInvalid(uint32_t block, uint32_t page) const {
        const uint32_t pages = m_pages_per_blk;
        for (unsigned i = kFirstCounted; i < m_part_count; ++i) {
            const uint32_t length = m_part_length[i];
            if (length == 0 || block != m_part_start[i] + length - 1) continue;
            const uint32_t lastValid = m_part_valid_pages[i] - (length - 1) * pages;
            if (lastValid < page && page < pages) return true;
        }
        return false;
    }

    char m_valid_name_store[kBBQmpParts][40] = {};
};

BB_SCHEME_MODULE(0xDD, "Harman Multiple Partition V2 style", "BBMgr_HarmanMPF_V2",
                 BBMgr_HarmanMPF_V2, BBMgr_HarmanMPF_V2::Construct)
