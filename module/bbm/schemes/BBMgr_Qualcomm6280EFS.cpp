// "Qualcomm MSM6280 EFS style" (ID 0x38). The layout of "Qualcomm MSM6100 EFS style": the image's
// boot/code region [0, "EFS: Boot/Code Partition Size") on each socket's good blocks from block 0,
// the image gap up to "EFS: Image Start block" not programmed, the EFS region on the good blocks
// from "EFS: Device Start block" on. Nothing but the image is written.
//
// Policy: the padding between the boot partition and the device FS start is a reserve for all
// of a device's bad blocks; a socket with more listed bad blocks than the padding fails at
// power-up, wherever they lie; so does one whose bad blocks from the FS start on leave too few
// good blocks for the EFS region. The FS start block itself is not checked.
#include <cstdio>

#include "bbm/BBSchemeRegister.h"
#include "bbm/schemes/BBMgr_QualcommEFS.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_Qualcomm6280EFS";
} // namespace

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
public:
    BBMgr_Qualcomm6280EFS(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                          uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                          FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                          uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                          uint32_t wholeMax, uint32_t markOffset)
        : BBMgr_QualcommEFS(kFile, devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords,
                            spareWords, flashApi, widthBits, dieAvailStart, dieImgStart,
                            dieAvailEnd, dieImgEnd, wholeMax, markOffset) {}
    ~BBMgr_Qualcomm6280EFS() override { platform::DebugPuts("BBMgr_Qualcomm6280EFS: dtor\n"); }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Qualcomm6280EFS>(p); }

protected:
    bool SocketFault(unsigned s, char* line, size_t size) const override;
};

bool BBMgr_Qualcomm6280EFS::SocketFault(unsigned s, char* line, size_t size) const {
    const uint32_t listed = m_bb_listed[s];
    if (listed <= m_fs_padding) return false;
    std::snprintf(line, size, "Reserved block array too small, need:%d blocks on DUT%d \n", int(listed),
                  int(SocketNumChange(s + 1)));
    return true;
}

BB_SCHEME_MODULE(0x38, "Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS", BBMgr_Qualcomm6280EFS,
                 BBMgr_Qualcomm6280EFS::Construct)
