// The Techsonic first-block list schemes ("Techsonic Mode4 style" 0x35, "Techsonic Mode5 style"
// 0x48): the image skips bad blocks from block 0 one good block higher than plain skipping, and
// every page of each device's first good block carries that socket's bad-block list page
// (bb_blocklist.h), main and spare area, the same bytes on 8- and 16-bit buses:
//
//   0-12  device text ("NAND128MMODE4" / "NAND002GMODE5"), 13 00, 14-15 FF FF
//   Mode4 16: count n + 1 (one byte), 17-18 00 00, entries from 19
//   Mode5 16-17: count n + 1 (little-endian), 18-19 00 00, entries from 20
//   entries: the low 16 bits of each listed bad block, little-endian, ascending; then 0xFF.
//
// The list is the last logical block the scheme programs (N - 1, N = NumBlocksProgGet), written
// however short the image, and lands on the first good block; image block k lands on the good block with index k + offset + 1.
// "device blocks offset" (default 0) moves the image up; when it is not 0 no list is written.
// Budgets the page or the count cannot hold, and offsets that leave no block for the image, are
// refused at Initialize; a socket whose good blocks run out fails alone.
#pragma once
#include <cstring>
#include <new>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_blocklist.h"
#include "bbm/bb_skipops.h"
#include "platform/debug.h"

// What Mode4 and Mode5 differ in.
struct ModeListDesc {
    const char* dtor_line;
    BlockListDesc list;
    bool mode5;   // image-bound program count, and the last logical block always selected
};

template <class Self>
class BBMgr_ModeList : public BBMgr_SkipOps<Self> {
    using Base = BBMgr_SkipOps<Self>;

public:
    using Base::Base;
    ~BBMgr_ModeList() override {
        platform::DebugPuts(Self::kDesc.dtor_line);
        for (auto& p : m_bb_page_p) {
            delete[] p;
            p = nullptr;
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        const uint32_t bytes = PageBytes();
        BlockListRoomCheck(*this, Self::kDesc.list, bytes, Self::kFileName);
        for (auto& p : m_bb_page_p) {
            if (p == nullptr) p = new (std::nothrow) uint8_t[bytes];
            if (p == nullptr) this->ErrorRaise(kErrConfig, __LINE__, Self::kFileName, "No enough memory for the bad block list page");
        }
        m_blocks_offset = 0;
        if (this->m_flashapi_p->SFValueGet(m_spec_func_offset, &m_blocks_offset) == 0) m_blocks_offset = 0;
        // c = blocks - offset - budget must leave a block for the image, not wrap past 32 bits.
        if (uint64_t(m_blocks_offset) + this->m_blk_bad_max >= this->m_dev_blocks)
            this->ErrorRaisef(kErrConfig, __LINE__, Self::kFileName,
                              "device blocks offset %u leaves no block of the %u-block device for the image "
                              "(%u kept for bad blocks)",
                              m_blocks_offset, this->m_dev_blocks, this->m_blk_bad_max);
        // The list is written however short the image: the window holding the image's last
        // block runs on to the list block, which is selected (Mode5 selects its last block always).
        const uint32_t n = NumBlocksProgGet();
        const bool list = m_blocks_offset == 0 && n != 0;
        if (list) this->m_tables_end = n;
        if (n != 0 && (list || Self::kDesc.mode5)) {
            this->m_flashapi_p->BlockFlagSet(1, n - 1, 1);
            this->m_flashapi_p->BlockFlagSet(0, n - 1, 1);
            this->m_flashapi_p->BlockFlagsNotify();
        }
    }

    uint32_t NumBlocksProgGet() override {
        const uint32_t c = Room(), a = m_blocks_offset == 0 ? 1 : 0;
        if (Self::kDesc.mode5) return this->m_img_blocks < c ? this->m_img_blocks : c + a;
        return (this->m_img_blocks < c ? this->m_img_blocks : c) + a;
    }
    uint32_t NumBlocksReadGet() override {
        const uint32_t c = Room();
        return this->m_img_blocks < c ? this->m_img_blocks : c;
    }

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override {
        const bool list = ListBlock(logical);
        const uint32_t index = list ? 0 : logical + m_blocks_offset + 1;
        for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s)
            phys[s] = BlockListSkipPastEnd(*this, m_skip_failed, s, logical, this->SkipMapSocket(s, index, 0));
    }

    void PageDataGet(uint32_t block, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override {
        if (block >= NumBlocksProgGet() || page >= this->m_pages_per_blk) {
            this->ErrorRaise(kErrRange, __LINE__, Self::kFileName, nullptr);
            return;
        }
        if (!ListBlock(block)) {
            if (this->PageInWindow(block, page, info)) {
                this->PageDataGetBase(block, page, mode, ptrs, info);
                return;
            }
            mode = BadBlockMgr::DATA_MODE_GANG;   // past the image: nothing to program
            for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) ptrs[s] = nullptr;
            return;
        }
        mode = BadBlockMgr::DATA_MODE_SET;
        for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) ptrs[s] = m_bb_page_p[s];
    }

    int BadBlocksReadNotify() override {
        m_skip_failed = 0;
        const int r = BadBlockMgr::BadBlocksReadNotify();
        // Built also when the host asked to stop: a later Program must not hand out the pages
        // of an earlier power-up, or uninitialised memory.
        for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s)
            BlockListWrite(*this, Self::kDesc.list, s, m_bb_page_p[s], PageBytes());
        return r;
    }

    static constexpr const char* m_spec_func_offset = "device blocks offset";

    uint8_t* m_bb_page_p[BadBlockMgr::kSockets] = {};
    uint32_t m_blocks_offset = 0;
    uint8_t m_skip_failed = 0;   // sockets whose good blocks ran out, failed alone

private:
    uint32_t PageBytes() const { return (this->m_page_size + this->m_spare_size) * this->m_dev_word_size; }
    // c = blocks - offset - budget; Initialize refused what would wrap.
    uint32_t Room() const {
        const uint64_t used = uint64_t(m_blocks_offset) + this->m_blk_bad_max;
        return used >= this->m_dev_blocks ? 0 : uint32_t(this->m_dev_blocks - used);
    }
    bool ListBlock(uint32_t block) {
        const uint32_t n = NumBlocksProgGet();
        return m_blocks_offset == 0 && n != 0 && block == n - 1;
    }
};

// The list page's frame: the device text, 00, FF FF; then the count field.
inline constexpr uint8_t kModeHead4[16] = {'N', 'A', 'N', 'D', '1', '2', '8', 'M', 'M', 'O', 'D', 'E', '4', 0x00, 0xFF, 0xFF};
inline constexpr uint8_t kModeHead5[16] = {'N', 'A', 'N', 'D', '0', '0', '2', 'G', 'M', 'O', 'D', 'E', '5', 0x00, 0xFF, 0xFF};
