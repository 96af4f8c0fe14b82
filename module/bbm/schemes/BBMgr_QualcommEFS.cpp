// "Qualcomm MSM6100 EFS style" (ID 0x09). The image holds a boot/code region in its blocks
// [0, "EFS: Boot/Code Partition Size") and an EFS region from "EFS: Image Start block" on; the
// image blocks between the two are not programmed. On each socket the boot/code region goes to
// the good blocks from block 0 on and the EFS region to the good blocks from "EFS: Device Start
// block" on, so the device blocks between the boot partition's end and the device FS start are
// padding for the boot region's bad blocks. Defaults: boot 900 blocks, both FS starts at 1023.
//
// A socket fails at power-up when its device FS start block is bad, when more of its blocks up
// to the FS start are bad than the padding holds, or when its bad blocks from the FS start on
// leave too few good blocks for the EFS region (a layout that fits no device is refused at
// initialisation). Nothing but the image is written; bad-block
// marks are the base ones.
#include "bbm/schemes/BBMgr_QualcommEFS.h"

#include <string>

#include <cstdio>

#include "bbm/BBSchemeRegister.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_QualcommEFS";
constexpr int kProgramSelection = 1;
} // namespace

void BBMgr_EfsLayout::ParamRead(const char* name, uint32_t& value) {
    uint32_t v = 0;
    if (m_flashapi_p->SFValueGet(name, &v) != 0) value = v;
}

void BBMgr_EfsLayout::Initialize() {
    BadBlockMgr::Initialize();
    ParamRead(m_dev_fs_start_name, m_dev_fs_start);
    ParamRead(m_img_fs_start_name, m_img_fs_start);
    ParamRead(m_boot_part_size_name, m_boot_part_size);
    if (m_dev_fs_start < m_img_fs_start) {
        ErrorRaise(kErrConfig, __LINE__, m_module, "Device FS start is less than the Image FS start.");
        return;
    }
    LayoutCheck();
    m_fs_padding = m_dev_fs_start - m_boot_part_size;
    MapTablesAlloc();
    // The image gap is not programmed; the host is not notified.
    for (uint32_t b = m_boot_part_size; b < m_img_fs_start; ++b)
        m_flashapi_p->BlockFlagSet(kProgramSelection, b, 0);
}

// The tables have one entry per device block: a boot size or image FS start past the device
// would write past them, and an EFS region starting past the device has nowhere to go (a start
// near the top of the 32-bit range would also wrap its blocks round to block 0). A boot
// partition that reaches above the device FS start would share its blocks with the EFS region
// and makes the padding wrap, so that no padding check could fire; it is refused unless the
// EFS region is empty.
void BBMgr_EfsLayout::LayoutCheck() {
    const char* const names[] = {m_dev_fs_start_name, m_img_fs_start_name, m_boot_part_size_name};
    const uint32_t values[] = {m_dev_fs_start, m_img_fs_start, m_boot_part_size};
    for (unsigned i = 0; i < 3; ++i)
        if (values[i] > m_dev_blocks) {
            ErrorRaisef(kErrConfig, __LINE__, m_module, "%s exceeds device size.", names[i]);
            return;
        }
    if (m_boot_part_size > m_dev_fs_start && EfsFirstBlock() < NumBlocksProgGet()) {
        ErrorRaise(kErrConfig, __LINE__, m_module,
                   "Boot/Code Partition Size reaches past the Device FS start.");
        return;
    }
    // An EFS region that runs past the device without a single bad block fits no socket.
    const uint32_t efs = EfsBlocks();
    if (uint64_t(m_dev_fs_start) + efs > m_dev_blocks)
        ErrorRaisef(kErrConfig, __LINE__, m_module,
                    "EFS region of %u blocks from the Device FS start runs past the device.", unsigned(efs));
}

int BBMgr_EfsLayout::SocketChecksRun() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    int result = 0;
    char line[160];
    for (unsigned s = 0; s < kSockets; ++s) {
        const uint8_t answer = SocketFault(s, line, sizeof line) ? SocketReport(s, line) : EfsRoomCheck(s);
        if (answer == 0) result = 1;
    }
    return result;
}

uint8_t BBMgr_EfsLayout::SocketReport(unsigned s, const char* line) {
    // The padding and EFS-room messages run past what the operator's display shows on one line.
    std::string text(line);
    MgrLogMsg(text.data(), int(text.size()));
    return m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1);
}

bool BBMgr_EfsLayout::PaddingFault(unsigned s, char* line, size_t size) const {
    if (BadBlocksInRange(s, 0, m_dev_fs_start) <= m_fs_padding) return false;
    std::snprintf(line, size,
                  "There are too many bad blocks before the FS start on the device need:%d blocks of padding on DUT%d \n",
                  int(m_fs_padding), int(SocketNumChange(s + 1)));
    return true;
}

bool BBMgr_EfsLayout::ImageHolds(uint32_t block) {
    const uint64_t offset = uint64_t(block) * m_page_sz_bytes * m_pages_per_blk;
    if (offset > 0xFFFFFFFFu) return true;   // beyond what the host can say: taken as image
    uint8_t byte = 0;
    uint8_t* to = &byte;
    return m_flashapi_p->ImageBufGet(uint32_t(offset), &to, 1) == 1;
}

// The host hands out fewer bytes than asked past the image's end: the image's last block is
// found with a few one-byte reads, so that an image shorter than the device's program count is
// judged by what it holds.
uint32_t BBMgr_EfsLayout::EfsBlocks() {
    uint32_t lo = EfsFirstBlock(), hi = NumBlocksProgGet();
    if (lo >= hi) return 0;
    const uint32_t first = lo;
    while (lo < hi) {   // the first block from `first` on that the image does not hold
        const uint32_t mid = lo + (hi - lo) / 2;
        if (ImageHolds(mid)) lo = mid + 1;
        else hi = mid;
    }
    return lo - first;
}

// Without this check the socket's last EFS blocks would have no block, and Program would stop
// the whole job when it reached them, after most of every device was written.
uint8_t BBMgr_EfsLayout::EfsRoomCheck(unsigned s) {
    const uint32_t need = EfsBlocks();
    if (need == 0) return 1;
    const uint32_t room = m_dev_blocks - m_dev_fs_start - BadBlocksInRange(s, m_dev_fs_start, m_dev_blocks - 1);
    if (room >= need) return 1;
    char line[160];
    std::snprintf(line, sizeof line,
                  "There are too many bad blocks after the FS start on the device need:%d good blocks for the EFS region on DUT%d \n",
                  int(need), int(SocketNumChange(s + 1)));
    return SocketReport(s, line);
}

uint32_t BBMgr_EfsLayout::GoodFrom(unsigned s, uint32_t p) const {
    while (p < m_dev_blocks && BadBlockListed(s, p)) ++p;
    return p;
}

uint32_t BBMgr_EfsLayout::BootMap(unsigned s) {
    uint32_t p = 0;
    for (uint32_t k = 0; k < m_boot_part_size; ++k) {
        p = GoodFrom(s, p);
        m_blk_map_p[s][k] = p++;
    }
    return p;
}

void BBMgr_EfsLayout::EfsMap(unsigned s) {
    uint32_t p = m_dev_fs_start;
    const uint32_t n = NumBlocksProgGet();
    for (uint32_t k = EfsFirstBlock(); k < n; ++k) {
        p = GoodFrom(s, p);
        m_blk_map_p[s][k] = p++;
    }
}

bool BBMgr_EfsLayout::EfsPastDevice(uint32_t logical) const {
    if (logical < EfsFirstBlock()) return false;
    const uint32_t active = theLM_Phapi.ActiveDUTMaskGet();
    for (unsigned s = 0; s < kSockets; ++s)
        if ((active & (1u << s)) != 0 && MapEntry(s, logical) >= m_dev_blocks) return true;
    return false;
}

void BBMgr_EfsLayout::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                                  ImagePageInfo& info) {
    if (EfsPastDevice(block)) {
        platform::DebugPrintf("%s: EFS block %u lies past the device\n", m_module, unsigned(block));
        ErrorRaise(kErrRange, __LINE__, m_module, nullptr);
        return;
    }
    BBMapped::PageDataGet(block, page, mode, ptrs, info);
}

void BBMgr_EfsLayout::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    if (EfsPastDevice(block)) {
        ErrorRaise(kErrRange, __LINE__, m_module, nullptr);
        return;
    }
    BBMapped::PageDataGetRead(block, page, dst, info);
}

// ---------------------------------------------------------------------------------------------

BBMgr_QualcommEFS::BBMgr_QualcommEFS(uint32_t devBlocks, uint32_t imageBlocks,
                                     uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                                     uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                                     uint32_t dieAvailStart, uint32_t dieImgStart,
                                     uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                                     uint32_t markOffset)
    : BBMgr_QualcommEFS(kFile, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                        spareWords, flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd,
                        dieImgEnd, wholeMax, markOffset) {}

BBMgr_QualcommEFS::BBMgr_QualcommEFS(const char* module, uint32_t devBlocks, uint32_t imageBlocks,
                                     uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                                     uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                                     uint32_t dieAvailStart, uint32_t dieImgStart,
                                     uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                                     uint32_t markOffset)
    : BBMgr_EfsLayout(module, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords,
                      flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                      wholeMax, markOffset) {}

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() { platform::DebugPuts("BBMgr_QualcommEFS: dtor\n"); }

BadBlockMgr* BBMgr_QualcommEFS::Construct(BB_SCHEME_PARAMS* params) {
    return BBSchemeConstruct<BBMgr_QualcommEFS>(params);
}

bool BBMgr_QualcommEFS::SocketFault(unsigned s, char* line, size_t size) const {
    if (!BadBlockListed(s, m_dev_fs_start)) return PaddingFault(s, line, size);
    std::snprintf(line, size, "Device FS Start block is bad on DUT %d.", int(SocketNumChange(s + 1)));
    return true;
}

int BBMgr_QualcommEFS::BadBlocksReadNotify() {
    const int result = SocketChecksRun();
    if (result == 0) MapBlocks();
    return result;
}

void BBMgr_QualcommEFS::MapBlocks() {
    for (unsigned s = 0; s < kSockets; ++s) {
        if (m_blk_map_p[s] == nullptr) continue;
        BootMap(s);
        for (uint32_t k = m_boot_part_size; k < m_img_fs_start; ++k) m_blk_map_p[s][k] = kBBMapNone;
        EfsMap(s);
    }
}

BB_SCHEME_MODULE(0x09, "Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS", BBMgr_QualcommEFS,
                 BBMgr_QualcommEFS::Construct)
