// The image blocks the host's image covers, from its size (host information string 18) rounded
// up to whole blocks and capped at the scheme's image blocks; the scheme's image blocks when the
// host gives no size it can read. Schemes that check at power-up whether every image block has a
// place of its own look no further than this.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

inline uint32_t BBImageBlocks(BadBlockMgr& m) {
    uint32_t bytes = 0;
    const uint64_t blockBytes = uint64_t(m.m_page_sz_bytes) * m.m_pages_per_blk;
    if (blockBytes == 0 || !BBImageSizeParse(m.m_flashapi_p->InfoStringGet(18), bytes)) return m.m_img_blocks;
    const uint64_t blocks = (bytes + blockBytes - 1) / blockBytes;
    return blocks < m.m_img_blocks ? uint32_t(blocks) : m.m_img_blocks;
}
