// The EFS layout of the Qualcomm family: a boot/code region written from block 0 with plain
// skipping, and an embedded file-system region that begins at "EFS: Image Start block" in the
// image and at "EFS: Device Start block" on the device, written with skipping from there. The
// device blocks between the boot/code partition and the device FS start are padding that takes
// the boot region's bad blocks; the image blocks between the boot/code partition and the image
// FS start are not programmed.
//
// The EFS region is as long as the image reaches (the host hands out fewer bytes than asked past
// the image's end), at most up to NumBlocksProgGet. A layout whose EFS region would run past the
// device without any bad block fits no device and is refused at initialisation; a socket whose
// bad blocks from the device FS start on leave too few good blocks for it fails at power-up,
// alone.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/bb_blockmap.h"
#include "bbm/schemes/BBMgr_Qualcomm.h"

// Parameters, the gap deselection and the checks of the EFS schemes, on the per-socket block
// map. Not a scheme of its own.
class BBMgr_EfsLayout : public BBMapped<BBMgr_Qualcomm> {
public:
    using BBMapped::BBMapped;

    // The three optional parameters, the layout checks, the tables and the gap deselection.
    void Initialize() override;
    // The block map's page data; an EFS block that an active socket's bad blocks pushed past
    // the device raises 0x28: its image data have no room.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;

    // First logical block of the EFS region.
    uint32_t EfsFirstBlock() const {
        return m_img_fs_start > m_boot_part_size ? m_img_fs_start : m_boot_part_size;
    }

    uint32_t m_img_fs_start = 1023;
    uint32_t m_dev_fs_start = 1023;
    uint32_t m_fs_padding = 0;
    uint32_t m_boot_part_size = 900;
    const char* m_dev_fs_start_name = "EFS: Device Start block";
    const char* m_img_fs_start_name = "EFS: Image Start block";
    const char* m_boot_part_size_name = "EFS: Boot/Code Partition Size";

protected:
    // The base checks, then for each socket its scheme's check and, when that passed, the room
    // for the EFS region; 1 when the host answered a report with stop, else 0.
    int SocketChecksRun();
    // Socket s's fault under the scheme's own rule: true with the event-log line in line.
    virtual bool SocketFault(unsigned s, char* line, size_t size) const = 0;
    // The padding rule of 0x9 and 0x2B: listed blocks at or below the device FS start against
    // the padding.
    bool PaddingFault(unsigned s, char* line, size_t size) const;
    // Blocks of the EFS region the image holds: from its first logical block to the image's end,
    // at most NumBlocksProgGet.
    uint32_t EfsBlocks();
    // Whether the image holds logical block `block` (the host has bytes there).
    bool ImageHolds(uint32_t block);
    // The first block at or after p that socket s does not list as bad.
    uint32_t GoodFrom(unsigned s, uint32_t p) const;
    // Boot/code region of socket s from block 0; returns the block after the last one used.
    uint32_t BootMap(unsigned s);
    // EFS region of socket s from the device FS start.
    void EfsMap(unsigned s);

private:
    void ParamRead(const char* name, uint32_t& value);
    void LayoutCheck();
    // Fails socket s when its bad blocks from the device FS start on leave too few good blocks
    // for the EFS region; the host's answer (0: stop), 1 when nothing was reported.
    uint8_t EfsRoomCheck(unsigned s);
    uint8_t SocketReport(unsigned s, const char* line);
    bool EfsPastDevice(uint32_t logical) const;
};

// "Qualcomm MSM6100 EFS style": the reference; fails a socket whose device FS start block is bad
// or whose bad blocks up to the FS start exceed the padding.
class BBMgr_QualcommEFS : public BBMgr_EfsLayout {
public:
    BBMgr_QualcommEFS(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                      uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                      FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                      uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                      uint32_t wholeMax, uint32_t markOffset);
    ~BBMgr_QualcommEFS() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    int BadBlocksReadNotify() override;
    // Boot region skipped from block 0, the gap without blocks, the EFS region from the device
    // FS start.
    void MapBlocks();

protected:
    BBMgr_QualcommEFS(const char* module, uint32_t devBlocks, uint32_t imageBlocks,
                      uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                      uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                      uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                      uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset);
    bool SocketFault(unsigned s, char* line, size_t size) const override;
};
