// "TI X-Loader and FFX3.0" (ID 0x8D): two boot images, each at its fixed start block and followed
// by spare blocks, then a FlashFX file system from block F to the end of the device.
//
// Layout per socket: image 1 (s1, size1) and image 2 (s2, size2) each skip their own bad blocks
// into the spare blocks behind them (the blocks before s1 skip from block 0); the spare blocks
// are never programmed and address themselves. The file system keeps its blocks one to one and
// replaces its bad blocks from the reserve of M = "BB: max allowed" blocks at the top by the
// top-down allocation of bb_ffxmap.h; its map page (logical blocks P and P + 1) differs from the
// FlashFX one in: main-area count (D - F) - r and reserve r = (D - F) x 3 / 128, block field the
// low 16 bits of main words per block (odd parity in bit 15), replacement entries (b - F) with odd
// parity in bit 31; bad blocks below F have no entry. Spare 0xFF, no ECC.
//
// Refused at set-up: images out of order or running into the next area, a file system that
// starts past the map blocks, and a map reserve r other than M (the target finds its
// replacements through r). A socket with more bad blocks than an image's spare blocks, or any bad
// block before image 1, fails alone.
#include <cstring>

#include "BBMgr_Datalight_v3.h"
#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"

namespace {
constexpr const char* kNames[5] = {
    "TI Parition: 1st Image Start Block", "TI Partition: 2nd Image Start Block",
    "TI Partition: FS Image Start Block", "TI Partition: 1st Image Code Size (blocks)",
    "TI Partition: 2nd Image Code Size (blocks)"};
constexpr const char* kNoMemory = "Malloc is not successful.";
} // namespace

class BBMgr_TI_XL_FFX3 : public BBMgrDatalight_v3 {
public:
    BBMgr_TI_XL_FFX3(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                     uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t wholeMax, uint32_t markOffset)
        : BBMgrDatalight_v3(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi,
                            widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        m_scheme_name = "BBMgr_TI_XL_FFX3";
        m_class_name = "BBMgr_TI_XL_FFX3";
        for (unsigned i = 0; i < 5; ++i) m_param_names[i] = kNames[i];
    }
    ~BBMgr_TI_XL_FFX3() override {
        for (auto& t : m_skip_tbl_p) {
            if (t != nullptr) m_flashapi_p->MemFree(t);
            t = nullptr;
        }
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_TI_XL_FFX3>(p); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        uint32_t v[5] = {0, 53, 165, 52, 56};
        for (unsigned i = 0; i < 5; ++i) m_flashapi_p->SFValueGet(m_param_names[i], &v[i]);
        m_img1_start = v[0];
        m_img2_start = v[1];
        m_fs_start = v[2];
        m_img1_blocks = v[3];
        m_img2_blocks = v[4];
        EvtLogf("1st ptn, start at blk #%d, total #%d blks\n", int(m_img1_start), int(m_img1_blocks));
        EvtLogf("2nd ptn, start at blk #%d, total #%d blks\n", int(m_img2_start), int(m_img2_blocks));
        EvtLogf("FFX ptn, start at blk #%d\n", int(m_fs_start));
        AreasCheck();
        m_img1_pad = m_img2_start - m_img1_start - m_img1_blocks;
        m_img2_pad = m_fs_start - m_img2_start - m_img2_blocks;
        for (auto& t : m_skip_tbl_p) {
            if (t == nullptr) t = static_cast<uint32_t*>(m_flashapi_p->MemAlloc(m_dev_blocks * 4));
            if (t == nullptr) ErrorRaise(kErrConfig, __LINE__, m_scheme_name, kNoMemory);
        }
        for (uint32_t b = m_img1_start + m_img1_blocks; b < m_img2_start; ++b) m_flashapi_p->BlockFlagSet(1, b, 0);
        for (uint32_t b = m_img2_start + m_img2_blocks; b < m_fs_start; ++b) m_flashapi_p->BlockFlagSet(1, b, 0);
        ReserveSetUp();
        if (m_fs_start > m_prog_blocks)
            ErrorRaisef(kErrConfig, __LINE__, m_scheme_name,
                        "The file system from block %u starts past the map blocks at %u", m_fs_start, m_prog_blocks);
        const uint32_t r = FsReserve();
        if (r != m_blk_bad_max)
            ErrorRaisef(kErrConfig, __LINE__, m_scheme_name,
                        "The map page's reserve of %u blocks ((D - FS start) x 3 / 128) differs from the %u blocks "
                        "of \"BB: max allowed\"", r, m_blk_bad_max);
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        if (logical >= m_fs_start && logical < m_dev_blocks) {
            BBMgrDatalight_v3::BlockNumTranslate(logical, phys);
            return;
        }
        if (logical >= m_dev_blocks) {
            ErrorRaise(kErrRange, __LINE__, m_scheme_name, nullptr);
            return;
        }
        for (unsigned s = 0; s < kSockets; ++s)
            phys[s] = (m_served & (1u << s)) ? m_skip_tbl_p[s][logical] : logical;
    }

    int BadBlocksReadNotify() override {
        if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
        m_failed_early = 0;
        for (unsigned s = 0; s < kSockets; ++s) {
            if (PaddingCheck(s)) continue;
            m_failed_early |= uint8_t(1u << s);
            if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) return 1;
        }
        MapBlocks();
        return BMPBufferGenerate();
    }
    int HasSpecialBBmark() override { return 0; }

    uint32_t* m_skip_tbl_p[kSockets] = {};
    uint32_t m_img1_pad = 0;
    uint32_t m_img2_pad = 0;
    uint32_t m_img1_start = 0;
    uint32_t m_img2_start = 53;
    uint32_t m_fs_start = 165;
    uint32_t m_img1_blocks = 52;
    uint32_t m_img2_blocks = 56;
    const char* m_param_names[5] = {};

protected:
    void ReserveSizeSet() override {}
    FfxMapHeader MapHeader() const override {
        const uint32_t r = FsReserve();
        uint16_t field = uint16_t(m_page_size * m_pages_per_blk);
        InsertParityBit(field, 1, 15);
        return {m_dev_blocks - m_fs_start - r, field, uint16_t(r)};
    }
    bool MapAllocate(unsigned s, uint32_t* map, uint32_t entries) override {
        const FfxAlloc a = FfxTopDownAllocate(*this, s, m_blk_bad_max, map, entries, m_fs_start, true);
        m_alloc_fail = a.fail;
        m_bmp_blk[s] = a.lo;
        return a.fail == FfxAllocFail::kNone;
    }

private:
    uint32_t FsReserve() const { return (m_dev_blocks - m_fs_start) * 3 / 128; }

    void AreasCheck() {
        const uint64_t end1 = uint64_t(m_img1_start) + m_img1_blocks, end2 = uint64_t(m_img2_start) + m_img2_blocks;
        if (!(m_img1_start < m_img2_start && m_img2_start < m_fs_start))
            ErrorRaise(kErrConfig, __LINE__, m_scheme_name, "Image 1 followed by 2 then File System");
        if (end1 > m_img2_start)
            ErrorRaisef(kErrConfig, __LINE__, m_scheme_name, "Image 1 (%u blocks from block %u) runs into image 2 at block %u",
                        m_img1_blocks, m_img1_start, m_img2_start);
        if (end2 > m_fs_start)
            ErrorRaisef(kErrConfig, __LINE__, m_scheme_name,
                        "Image 2 (%u blocks from block %u) runs into the file system at block %u", m_img2_blocks,
                        m_img2_start, m_fs_start);
        if (m_fs_start >= m_dev_blocks)
            ErrorRaisef(kErrConfig, __LINE__, m_scheme_name, "The file system start %u lies past the device's %u blocks",
                        m_fs_start, m_dev_blocks);
    }

    // True when the socket's bad blocks fit the spare blocks of both images.
    bool PaddingCheck(unsigned s) {
        const uint32_t before = BadBlocksInRange(s, 0, m_img1_start == 0 ? 0 : m_img1_start - 1);
        const uint32_t c1 = BadBlocksInRange(s, 0, m_img2_start - 1);
        const uint32_t c2 = BadBlocksInRange(s, m_img2_start, m_fs_start - 1);
        const int dut = int(SocketNumChange(s + 1));
        // The padding lines are longer than an event-log line: two pieces cut after a blank.
        if (m_img1_start > 0 && before > 0) {
            EvtLogf("Bad blocks before Image 1: %d before block %d on DUT%d \n", int(before), int(m_img1_start), dut);
        } else if (c1 > m_img1_pad) {
            EvtLogf("There are too many bad blocks in Image 1 on the device ");
            EvtLogf("need:%d blocks of padding on DUT%d \n", int(c1), dut);
        } else if (c2 > m_img2_pad) {
            EvtLogf("There are too many bad blocks in Image 2 on the device ");
            EvtLogf("need:%d blocks of padding on DUT%d \n", int(c2), dut);
        } else {
            return true;
        }
        return false;
    }

    // Skip mapping of logical [first, first + count) from physical first over socket s's list.
    void AreaMap(unsigned s, uint32_t first, uint32_t count) {
        const BadBlkTable* list = m_bb_list_p[s];
        const uint32_t n = m_bb_listed[s];
        uint32_t cur = 0, phys = first;
        while (cur < n && list[cur].ulBlock < first) ++cur;
        for (uint32_t l = first; l < first + count; ++l) {
            while (cur < n && list[cur].ulBlock == phys) {
                ++cur;
                ++phys;
            }
            m_skip_tbl_p[s][l] = phys++;
        }
    }

    void MapBlocks() {
        for (unsigned s = 0; s < kSockets; ++s) {
            for (uint32_t b = 0; b < m_fs_start; ++b) m_skip_tbl_p[s][b] = b;
            AreaMap(s, 0, m_img1_start);
            AreaMap(s, m_img1_start, m_img1_blocks);
            AreaMap(s, m_img2_start, m_img2_blocks);
        }
    }
};

BB_SCHEME_MODULE(0x8D, "TI X-Loader and FFX3.0", "BBMgr_TI_XL_FFX3", BBMgr_TI_XL_FFX3, BBMgr_TI_XL_FFX3::Construct)
