// "Datalight FlashFX Pro 3.3" (ID 0xCE): the reserved area and "dBBM5.00" header of
// BBMgr_Datalight_v33.h; header pages keep the image page's spare bytes.
#include "BBMgr_Datalight_v33.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bbm/BBSchemeRegister.h"
#include "ecc/crc.h"
#include "platform/debug.h"

namespace {
constexpr const char* kNoMemory = "NO enough memory gotten\n";
constexpr uint32_t kHeaderFixed = 48;
constexpr uint32_t kFlagHeader = 1u << 28;

void Put32(uint8_t* p, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Lowers b past the listed blocks equal to it, walk after walk, while a walk lowered it and it
// has not gone below lowest; true when it ended at lowest or above.
bool GoodBelow(const BadBlockMgr::BadBlkTable* list, uint32_t n, int64_t& b, int64_t lowest) {
    bool lowered = true;
    while (lowered && b >= lowest) {
        lowered = false;
        for (uint32_t i = 0; i < n; ++i)
            if (list[i].ulBlock == b) {
                --b;
                lowered = true;
            }
    }
    return b >= lowest;
}
} // namespace

BBMgrDatalight_v33::BBMgrDatalight_v33(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                                       uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                                       FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                                       uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                       uint32_t wholeMax, uint32_t markOffset)
    : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
    for (unsigned s = 0; s < kSockets; ++s) {
        m_HeaderPhyBlock[s] = devBlocks - 2;
        m_HeaderPhyBlockNext[s] = devBlocks - 1;
    }
}

BBMgrDatalight_v33::~BBMgrDatalight_v33() {
    platform::DebugPuts("BBMgrDatalight_v33: dtor\n");
    for (unsigned s = 0; s < kSockets; ++s) {
        delete[] m_hdr_buf_p[s];
        delete[] m_page_buf_p[s];
        m_hdr_buf_p[s] = m_page_buf_p[s] = nullptr;
    }
}

BadBlockMgr* BBMgrDatalight_v33::Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgrDatalight_v33>(p); }

void BBMgrDatalight_v33::Initialize() {
    const char* file = m_scheme_name;
    uint32_t M = m_dev_blocks * 24 / 1024, v = 0;
    if (m_flashapi_p->SFValueGet("BB: max allowed", &v) != 0 && v < m_dev_blocks) M = v;
    m_blk_bad_max = M;
    m_ReservedAreaBlocks = M + 2;
    platform::DebugPrintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", M, m_ReservedAreaBlocks);
    m_serial_number = 0;
    m_flashapi_p->SFValueGet("Serial Number", &m_serial_number);
    platform::DebugPrintf("Serial Number = 0x%X\n", m_serial_number);
    BadBlockMgr::Initialize();
    const uint32_t D = m_dev_blocks, I = m_img_blocks;
    if (I > D) ErrorRaise(kErrConfig, __LINE__, file, "Image blks exceed device blks");
    if (uint64_t(m_ReservedAreaBlocks) > D || I < 2)
        ErrorRaisef(kErrConfig, __LINE__, file,
                    "A reserved area of %u blocks and the header's image block %u do not fit %u blocks",
                    m_ReservedAreaBlocks, I < 2 ? 0 : I - 2, D);
    m_hdr_bytes = 4 * m_ReservedAreaBlocks + kHeaderFixed;
    if (HeaderPages() > m_pages_per_blk)
        ErrorRaisef(kErrConfig, __LINE__, file, "The header of %u bytes does not fit one block", m_hdr_bytes);
    for (unsigned s = 0; s < kSockets; ++s) {
        if (m_hdr_buf_p[s] == nullptr) m_hdr_buf_p[s] = new (std::nothrow) uint8_t[m_hdr_bytes + m_page_sz_bytes2];
        if (m_page_buf_p[s] == nullptr) m_page_buf_p[s] = new (std::nothrow) uint8_t[m_page_sz_bytes2];
        if (m_hdr_buf_p[s] == nullptr || m_page_buf_p[s] == nullptr) ErrorRaise(kErrConfig, __LINE__, file, kNoMemory);
        std::memset(m_hdr_buf_p[s], 0xFF, m_hdr_bytes + m_page_sz_bytes2);
        std::memset(m_page_buf_p[s], 0xFF, m_page_sz_bytes2);
    }
    // Texts longer than an event-log line go out in pieces cut after a blank, together the text.
    if (I < D) {
        EvtLogf("WARNNING!!!!Only #%d blocks had been supported by the algo ", int(I));
        EvtLogf("while this chips has #%d blocks, ", int(D));
        EvtLogf("Please note the block#%dth within your data file have to be empty, ", int(I - 2));
        EvtLogf("otherwise this BBM CANNOT work properly!\n");
    }
    EvtLogf("Please note the blocks from #%d to #%d of data file will be truncated ", int(D - M), int(D - 1));
    EvtLogf("as this is bad block reserved area!\n");
    for (uint32_t b = D; b-- > D - M;)
        if (b < I && b != I - 2) m_flashapi_p->BlockFlagSet(1, b, 0);
    m_flashapi_p->BlockFlagSet(1, I - 2, 1);
    m_flashapi_p->BlockFlagsNotify();
    EvtLogf("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

void BBMgrDatalight_v33::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical >= m_dev_blocks) {
        ErrorRaise(kErrRange, __LINE__, m_scheme_name, nullptr);
        return;
    }
    for (unsigned s = 0; s < kSockets; ++s) {
        phys[s] = logical;
        if ((m_served & (1u << s)) == 0) continue;
        if (logical == m_img_blocks - 2) {
            phys[s] = m_HeaderPhyBlock[s];
            continue;
        }
        for (uint32_t j = 0; j < m_bb_listed[s]; ++j)
            if (m_bb_list_p[s][j].ulBlock == logical) {
                phys[s] = m_bb_list_p[s][j].ulRepl;
                break;
            }
    }
    if (logical == m_img_blocks - 2)
        platform::DebugPrintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n", int(phys[0]),
                              int(phys[1]), int(phys[2]), int(phys[3]));
}

void BBMgrDatalight_v33::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                                     ImagePageInfo& info) {
    PageDataGetBase(block, page, mode, ptrs, info);
    if (block != m_img_blocks - 2 || page >= HeaderPages() || ptrs[0] == nullptr) return;
    uint8_t* image = ptrs[0];
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < kSockets; ++s) {
        ptrs[s] = image;
        if ((m_served & (1u << s)) == 0) continue;
        uint8_t* out = m_page_buf_p[s];
        std::memcpy(out, image, m_page_sz_bytes2);
        std::memcpy(out, m_hdr_buf_p[s] + size_t(page) * m_mainarea_sz_bytes, m_mainarea_sz_bytes);
        HeaderPageFinish(out);
        ptrs[s] = out;
    }
}

bool BBMgrDatalight_v33::ReplacementFree(uint32_t c) const {
    const uint32_t D = m_dev_blocks, M = m_blk_bad_max, I = m_img_blocks;
    if (uint64_t(c) + m_ReservedAreaBlocks < D) return false;
    return c >= D - M || c >= I || c == I - 2;
}

bool BBMgrDatalight_v33::SocketAllocate(unsigned s, int& stop) {
    BadBlkTable* list = m_bb_list_p[s];
    const uint32_t n = m_bb_listed[s];
    const int64_t D = m_dev_blocks, M = m_blk_bad_max, floor = D - M;
    auto fail = [&](const char* format, int value) {
        EvtLogf(format, value);
        if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) stop = 1;
        return false;
    };
    int64_t h = D - 1;
    if (!GoodBelow(list, n, h, floor + 1)) return fail("FAILED to found m_HeaderPhyBlockNext at dut%d", int(s));
    int64_t g = h - 1;
    if (!GoodBelow(list, n, g, floor)) return fail("FAILED to found m_HeaderPhyBlock at dut%d", int(s));
    m_HeaderPhyBlockNext[s] = uint32_t(h);
    m_HeaderPhyBlock[s] = uint32_t(g);
    int64_t x = D;
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t b = list[j].ulBlock;
        if (b > floor) {
            list[j].ulRepl = b;
            continue;
        }
        int64_t c = x - 1, before = 0;
        do {
            before = c;
            if (c == h) --c;
            if (c == g) --c;
            for (uint32_t i = n; i > 0; --i)
                if (list[i - 1].ulBlock == c) --c;
        } while (c != before && c >= 0);
        if (c < 0 || !ReplacementFree(uint32_t(c))) {
            for (uint32_t i = 0; i < n; ++i) list[i].ulRepl = 0;
            EvtLogf("No free block left in the reserved area for bad block %d on DUT%d \n", int(b),
                    int(SocketNumChange(s + 1)));
            if (m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) stop = 1;
            return false;
        }
        list[j].ulRepl = uint32_t(c);
        x = c;
    }
    return true;
}

int BBMgrDatalight_v33::BadBlocksReadNotify() {
    if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
    m_served = 0;
    int stop = 0;
    for (unsigned s = 0; s < kSockets && stop == 0; ++s)
        if (SocketAllocate(s, stop)) m_served |= uint8_t(1u << s);
    if (stop != 0) return 1;
    return BMPBufferGenerate();
}

void BBMgrDatalight_v33::HeaderBuild(unsigned s) {
    uint8_t* hd = m_hdr_buf_p[s];
    const uint32_t H = m_hdr_bytes, R = m_ReservedAreaBlocks, T = m_dev_blocks - 1;
    std::memset(hd, 0xFF, H);
    std::memcpy(hd, "dBBM5.00", 8);
    Put32(hd + 8, m_serial_number);
    Put32(hd + 12, 12);
    hd[16] = uint8_t(m_pages_per_blk);
    hd[17] = uint8_t(m_pages_per_blk >> 8);
    uint8_t shift = 1;
    while (shift < 31 && (1u << shift) < m_mainarea_sz_bytes) ++shift;
    hd[18] = shift;
    hd[19] = 0;
    hd[20] = uint8_t(R);
    hd[21] = uint8_t(R >> 8);
    hd[22] = hd[23] = 0;
    Put32(hd + 24, m_dev_blocks - R);
    Put32(hd + 28, R);
    Put32(hd + 32, 1);
    Put32(hd + 36, m_HeaderPhyBlockNext[s] & 0xFFFFFF);
    Put32(hd + 40, 0);
    Put32(hd + 44, 0);
    auto entry = [&](uint32_t block, uint32_t v) {
        if (block <= T && T - block < R) Put32(hd + kHeaderFixed + 4 * (T - block), v);
    };
    for (uint32_t j = 0; j < m_bb_listed[s]; ++j) entry(m_bb_list_p[s][j].ulRepl, m_bb_list_p[s][j].ulBlock);
    entry(m_HeaderPhyBlock[s], m_HeaderPhyBlock[s] | kFlagHeader);
    entry(m_HeaderPhyBlockNext[s], m_HeaderPhyBlockNext[s] | kFlagHeader);
    Put32(hd + 44, ecc::Crc32Reflected(hd, H));
    if (m_dev_word_size == 2) BBMgr_SwapEndian(hd, H, nullptr, 16);
}

int BBMgrDatalight_v33::BMPBufferGenerate() {
    for (unsigned s = 0; s < kSockets; ++s) {
        if (m_hdr_buf_p[s] == nullptr) ErrorRaise(kErrConfig, __LINE__, m_scheme_name, kNoMemory);
        if (m_served & (1u << s)) HeaderBuild(s);
    }
    return 0;
}

BB_SCHEME_MODULE(0xCE, "Datalight FlashFX Pro 3.3", "BBMgr_Datalight_v33", BBMgrDatalight_v33,
                 BBMgrDatalight_v33::Construct)
