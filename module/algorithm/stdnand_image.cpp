// The image against what the chosen scheme programs. Program clips every window at the scheme's
// NumBlocksProgGet, so image data in a block past it would never reach a device while the job
// passes; such an image is refused at Initialize, before any device is touched. Image blocks
// count whole pages with their spare bytes. Blocks past the limit that are all 0xFF carry no data
// and are allowed (an image padded to the device's size). An image size the host gives as no
// decimal number is left to the scheme's own checks.
#include "algorithm/stdnand.h"
#include "bbm/BadBlockMgr.h"

void StdNand::ImageExtentCheck(const char* imageSizeText) {
    uint32_t imageBytes = 0;
    if (m_bb_mgr_p == nullptr || !BBImageSizeParse(imageSizeText, imageBytes)) return;
    const uint64_t blockBytes = uint64_t(m_PagesPerBlk) * m_PageBytes;
    if (blockBytes == 0) return;
    const uint64_t programmed = m_bb_mgr_p->NumBlocksProgGet();
    const uint64_t imageBlocks = (imageBytes + blockBytes - 1) / blockBytes;
    if (imageBlocks <= programmed) return;
    // The last image byte that is not 0xFF, searched from the end down to the limit.
    constexpr uint32_t kChunk = 512;
    uint8_t chunk[kChunk];
    const uint64_t limit = programmed * blockBytes;
    uint64_t end = imageBytes;
    uint64_t dataEnd = 0;
    while (end > limit && dataEnd == 0) {
        const uint32_t n = uint32_t(end - limit < kChunk ? end - limit : kChunk);
        uint8_t* buf = chunk;
        if (m_flashapi_p->ImageBufGet(uint32_t(end - n), &buf, n) < n) return;
        for (uint32_t k = n; k > 0; --k)
            if (buf[k - 1] != 0xFF) {
                dataEnd = end - n + k;
                break;
            }
        end -= n;
    }
    if (dataEnd == 0) return;
    ErrorRaisef(kErrConfig, __LINE__, "Image has data in %u blocks; the bad block handling programs %u",
                unsigned((dataEnd + blockBytes - 1) / blockBytes), unsigned(programmed));
}
