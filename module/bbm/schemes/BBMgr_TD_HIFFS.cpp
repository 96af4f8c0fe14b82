// "MTK_MTD_MP" (ID 0xD6): the top mb + 2 blocks of every device (mb = "BB: max allowed") are a
// reserve starting at R = device blocks - mb - 2. Its two lowest good blocks are map blocks 2 and
// 1; the other good reserve blocks replace the bad blocks below R, the lowest bad block getting
// the highest good block. Every other image block is placed one to one.
//
// Page 0 of each map block: a 512-byte map sector, little-endian, the rest of the page 0xFF.
//   0      0E C7 B3 5D                  4   copy flag: 1 in map block 2, 0 in map block 1
//   5..11  0                            12 + 4i  slot of block R + i (120 slots):
//            FC FF FF 00 map block, F9 FF FF 00 bad reserve block, b0 b1 b2 00 replaces bad
//            block b, FF FF FF 00 good and unused, FF FF FF FF past the reserve
//   492..507 0                          508 sum mod 2^32 of the 127 32-bit words before it
// Pages 1 and up of the map blocks carry the image's data for the two map logical blocks,
// min(device, image blocks) - mb - 1 (map block 1) and - mb - 2 (map block 2).
//
// Policy beyond the format: mb must leave every reserve block a slot (at most 118); the image
// must reach the map logical blocks, so that the sectors are written; logical blocks that fall
// in the reserve, other than the two map blocks, are not programmed (their blocks belong to the
// replacements), so image data there is refused before any device is written.
#include <cstring>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_rsvtable.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_TD_HIFFS";
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kSlots = 120;
constexpr uint32_t kSlot0 = 12;
constexpr uint32_t kSumAt = 508;
constexpr uint32_t kBadMaxAccepted = 120;
constexpr uint32_t kBadMaxSlotted = kSlots - 2;   // mb + 2 reserve blocks, one slot each
constexpr uint8_t kSignature[4] = {0x0E, 0xC7, 0xB3, 0x5D};
} // namespace

class BBMgr_TD_HIFFS : public BadBlockMgr {
public:
    BBMgr_TD_HIFFS(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                   uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t wholeMax, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        platform::DebugPuts("BBMgr_TD_HIFFS: ctor\n");
    }
    ~BBMgr_TD_HIFFS() override {
        m_Map_Buf_1_p.Release();
        m_Map_Buf_2_p.Release();
        platform::DebugPuts("BBMgr_TD_HIFFS: dtor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_TD_HIFFS>(p); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        platform::DebugPuts("BBMgr_TD_HIFFS::Initialize()\n");
        if (!m_Map_Buf_1_p.Alloc(m_page_sz_bytes2, 0xFF) || !m_Map_Buf_2_p.Alloc(m_page_sz_bytes2, 0xFF))
            ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the map sectors");
        if (m_blk_bad_max > kBadMaxAccepted) {
            bbrsv::EvtLogLong(*this, "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%d\n",
                              int(m_blk_bad_max));
            ErrorRaise(kErrConfig, __LINE__, kFile, "Too many bad block allowed");
        }
        // The sector's 120 slots describe mb + 2 reserve blocks: with more, the top blocks would
        // be replacements that no slot names.
        if (m_blk_bad_max > kBadMaxSlotted) {
            bbrsv::EvtLogLong(*this,
                              "ERROR: ONLY 118 bad blocks at maximum fit the map sector, but currently m_blk_bad_max = #%d\n",
                              int(m_blk_bad_max));
            ErrorRaise(kErrConfig, __LINE__, kFile, "Too many bad block allowed");
        }
        if (m_page_sz_bytes2 < kSectorBytes)
            ErrorRaisef(kErrConfig, __LINE__, kFile, "A page of %u bytes cannot hold the 512-byte map sector",
                        m_page_sz_bytes2);
        const uint32_t p = Logical();
        if (m_dev_blocks < m_blk_bad_max + 2 || p < m_blk_bad_max + 2)
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "%u blocks cannot hold the two map blocks below a reserve of %u blocks", p,
                        m_blk_bad_max + 2);
        m_Map_LogBlk_1 = p - m_blk_bad_max - 1;
        m_Map_LogBlk_2 = p - m_blk_bad_max - 2;
        if (const uint32_t given = ImageBlocksGiven(); given <= m_Map_LogBlk_1)
            ErrorRaisef(kErrConfig, __LINE__, kFile, "The image of %u blocks does not reach the map blocks %u and %u",
                        given, m_Map_LogBlk_2, m_Map_LogBlk_1);
        bbrsv::EvtLogLong(*this,
                          "The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' and there should be "
                          "empty in your data file\n",
                          int(m_Map_LogBlk_1), int(m_Map_LogBlk_2));
        m_Rsv_StartBlk = m_dev_blocks - m_blk_bad_max - 2;
        m_flashapi_p->BlockFlagSet(1, m_Map_LogBlk_1, 1);
        m_flashapi_p->BlockFlagSet(1, m_Map_LogBlk_2, 1);
        m_flashapi_p->BlockFlagsNotify();
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        for (unsigned s = 0; s < kSockets; ++s) {
            const BadBlkTable* e = bbrsv::Listed(*this, s, logical);
            phys[s] = e != nullptr ? e->ulRepl : logical;
        }
        if (logical == m_Map_LogBlk_1)
            for (unsigned s = 0; s < kSockets; ++s) phys[s] = m_Map_PhyBlk_1[s];
        if (logical == m_Map_LogBlk_2)
            for (unsigned s = 0; s < kSockets; ++s) phys[s] = m_Map_PhyBlk_2[s];
    }
    // The image blocks up to the reserve; with the map blocks inside the reserve, up to them.
    uint32_t NumBlocksProgGet() override {
        const uint32_t p = Logical();
        const uint32_t top = m_Map_LogBlk_1 + 1 > m_Rsv_StartBlk ? m_Map_LogBlk_1 + 1 : m_Rsv_StartBlk;
        return p < top ? p : top;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override {
        PageDataGetBase(block, page, mode, ptrs, info);
        if (page != 0 || (block != m_Map_LogBlk_1 && block != m_Map_LogBlk_2)) return;
        const bbrsv::SocketBufs& bufs = block == m_Map_LogBlk_1 ? m_Map_Buf_1_p : m_Map_Buf_2_p;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = bufs.p[s];
        mode = DATA_MODE_SET;
    }

    int BadBlocksReadNotify() override {
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        const uint32_t R = m_Rsv_StartBlk;
        uint32_t phys[kSockets];
        BlockNumTranslate_Skip(R + 1, phys, R);
        std::memcpy(m_Map_PhyBlk_1, phys, sizeof phys);
        BlockNumTranslate_Skip(R, phys, R);
        std::memcpy(m_Map_PhyBlk_2, phys, sizeof phys);
        platform::DebugPrintf("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_1[0],
                              m_Map_PhyBlk_1[1], m_Map_PhyBlk_1[2], m_Map_PhyBlk_1[3]);
        platform::DebugPrintf("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_2[0],
                              m_Map_PhyBlk_2[1], m_Map_PhyBlk_2[2], m_Map_PhyBlk_2[3]);
        for (unsigned s = 0; s < kSockets; ++s) SectorBuild(s);
        return 0;
    }

    uint32_t m_Map_LogBlk_1 = 0;
    uint32_t m_Map_LogBlk_2 = 0;
    uint32_t m_Rsv_StartBlk = 0;
    uint32_t m_Map_PhyBlk_1[kSockets] = {};
    uint32_t m_Map_PhyBlk_2[kSockets] = {};
    bbrsv::SocketBufs m_Map_Buf_1_p{};
    bbrsv::SocketBufs m_Map_Buf_2_p{};

private:
    uint32_t Logical() const { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }

    // Slot of reserve block b, or null when b lies outside the slots (a socket on inactive
    // position whose translation ran past the device).
    uint8_t* Slot(uint8_t* sector, uint32_t b) const {
        if (b < m_Rsv_StartBlk || b - m_Rsv_StartBlk >= kSlots) return nullptr;
        return sector + kSlot0 + 4 * (b - m_Rsv_StartBlk);
    }

    void SectorBuild(unsigned s) {
        const uint32_t R = m_Rsv_StartBlk, mb = m_blk_bad_max;
        uint8_t* sec = m_Map_Buf_2_p.p[s];
        std::memcpy(sec, kSignature, 4);
        sec[4] = 1;
        std::memset(sec + 5, 0, kSlot0 - 5);
        std::memset(sec + kSlot0, 0xFF, 4 * kSlots);
        for (uint32_t i = 0; i < mb + 2; ++i) sec[kSlot0 + 4 * i + 3] = 0;
        for (uint32_t b : {m_Map_PhyBlk_1[s], m_Map_PhyBlk_2[s]})
            if (uint8_t* slot = Slot(sec, b)) slot[0] = 0xFC;
        BadBlkTable* list = m_bb_list_p[s];
        const uint32_t n = m_bb_listed[s];
        uint32_t prev = m_dev_blocks;   // the previous replacement; the first candidate is the top block
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t b = list[i].ulBlock;
            if (b >= R) {
                list[i].ulRepl = b;
                if (uint8_t* slot = Slot(sec, b)) slot[0] = 0xF9;
                continue;
            }
            uint32_t c = prev - 1;
            for (uint32_t k = n; k > 0; --k)
                if (list[k - 1].ulBlock == c) --c;
            list[i].ulRepl = c;
            prev = c;
            if (uint8_t* slot = Slot(sec, c)) {
                slot[0] = uint8_t(b);
                slot[1] = uint8_t(b >> 8);
                slot[2] = uint8_t(b >> 16);
            }
        }
        std::memset(sec + kSlot0 + 4 * kSlots, 0, kSumAt - (kSlot0 + 4 * kSlots));
        uint32_t sum = 0;
        for (uint32_t at = 0; at < kSumAt; at += 4) sum += bbrsv::Le32Get(sec + at);
        bbrsv::Le32Put(sec + kSumAt, sum);
        uint8_t* one = m_Map_Buf_1_p.p[s];
        std::memcpy(one, sec, kSectorBytes);
        one[4] = 0;
        bbrsv::Le32Put(one + kSumAt, sum - 1);
    }
};

BB_SCHEME_MODULE(0xD6, "MTK_MTD_MP", "BBMgr_TD_HIFFS", BBMgr_TD_HIFFS, BBMgr_TD_HIFFS::Construct)
