// "Qualcomm MSM EFS Skip" (ID 0x2B). The layout of "Qualcomm MSM6100 EFS style": the image's
// boot/code region [0, "EFS: Boot/Code Partition Size") on each socket's good blocks from block 0,
// the EFS region from "EFS: Image Start block" on the good blocks from "EFS: Device Start block"
// on. The image blocks of the gap between them are not programmed, but keep physical blocks: the
// boot region's skipping goes on through them, up to the device FS start; a gap block that would
// reach it has no block and is taken out of the erase selection, unless a socket's boot region
// holds that physical block. Nothing but the image is written.
//
// A socket fails at power-up when more of its blocks up to the device FS start are bad than the
// padding between the boot partition and the FS start holds, or when its bad blocks from the FS
// start on leave too few good blocks for the EFS region; the FS start block itself may be bad
// (the EFS region then begins on the next good block).
#include "bbm/BBSchemeRegister.h"
#include "bbm/schemes/BBMgr_QualcommEFS.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_QualcommSkipEFS";
constexpr int kEraseSelection = 0;
} // namespace

class BBMgr_QualcommSkipEFS : public BBMgr_EfsLayout {
public:
    BBMgr_QualcommSkipEFS(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                          uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                          FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                          uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                          uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_EfsLayout(kFile, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                          spareWords, flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd,
                          dieImgEnd, wholeMax, markOffset) {}
    ~BBMgr_QualcommSkipEFS() override { platform::DebugPuts("BBMgr_QualcommSkipEFS: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_QualcommSkipEFS>(p); }

    int BadBlocksReadNotify() override {
        const int result = SocketChecksRun();
        if (result == 0) MapBlocks();
        return result;
    }
    void MapBlocks();

protected:
    bool SocketFault(unsigned s, char* line, size_t size) const override { return PaddingFault(s, line, size); }
};

// The full-device erase reads the erase selection by physical block on every socket, so a gap
// block that lost its block keeps its erase only while some socket's boot region reaches that
// physical block (that socket programs it).
void BBMgr_QualcommSkipEFS::MapBlocks() {
    uint32_t bootEnd[kSockets] = {};
    uint32_t bootTop = 0;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (m_blk_map_p[s] == nullptr) continue;
        bootEnd[s] = BootMap(s);
        if (bootEnd[s] > bootTop) bootTop = bootEnd[s];
    }
    for (unsigned s = 0; s < kSockets; ++s) {
        if (m_blk_map_p[s] == nullptr) continue;
        uint32_t p = bootEnd[s];
        for (uint32_t k = m_boot_part_size; k < m_img_fs_start; ++k) {
            p = GoodFrom(s, p);
            if (p >= m_dev_fs_start) {
                m_blk_map_p[s][k] = kBBMapNone;
                if (k >= bootTop) m_flashapi_p->BlockFlagSet(kEraseSelection, k, 0);
            } else {
                m_blk_map_p[s][k] = p;
            }
            ++p;
        }
        EfsMap(s);
    }
}

BB_SCHEME_MODULE(0x2B, "Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS", BBMgr_QualcommSkipEFS,
                 BBMgr_QualcommSkipEFS::Construct)
