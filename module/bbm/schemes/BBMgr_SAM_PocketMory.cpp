// "Samsung PocketMory Filesystem" (ID 0x6F): every bank (1, 2 or 4, from "PocketMory 1 Option")
// is cut into seven areas by 28 parameters, bank-relative; the gaps between areas and the tail
// of area 7 are left unprogrammed. Placement per socket: area 1 one to one; the TOC (logical
// Start_2) on the first good block of [Start_2, End_2]; area 3 of the first bank packed onto
// pairs of good blocks below area 4; the bad blocks of areas 4 and 7 replaced by the good blocks
// of the reserve (area 6); logical Start_5 on the first good area-5 candidate, page 0 of it the
// bank's VFL context; page 126 of the bank's first block the marker page (bb_vflcxt.h). Image
// pages that are all 0xFF are not programmed.
//
// Policy: parameters outside the format (areas out of order or overlapping, area 7 past the
// bank, a reserve above 800 blocks, more than eight area-5 blocks, an end of all ones or past
// the device, pages too small for the context or its spare layout) are refused before anything
// is written. A socket whose bank starts on a bad block, whose TOC or reserve runs short, or on
// which an image block would land on a bad block or share a block with another fails alone,
// with one failure report.
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/BBSchemeRegister.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/bb_blockmap.h"
#include "bbm/bb_vflcxt.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_SAM_PocketMory";
constexpr uint32_t kAreas = 7;
constexpr uint32_t kBanksMax = 4;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
const char* const kFieldNames[4] = {"Start", "End", "Length", "Option"};

// Problems a socket can have, each reported once.
enum : uint32_t {
    kFailSystem = 1u << 0,
    kFailToc = 1u << 1,
    kFailReserve = 1u << 2,
    kFailBadBlock = 1u << 3,
};
} // namespace

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
public:
    BBMgr_SAMSUNG_Pocketmory(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock, uint32_t maxBad,
                             uint32_t mainWords, uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                             uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                             uint32_t wholeMax, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                      dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset) {
        platform::DebugPuts("BBMgr_SAMSUNG_Pocketmory: ctor\n");
    }
    ~BBMgr_SAMSUNG_Pocketmory() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_SAMSUNG_Pocketmory>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return m_img_blocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;

    // 0 for a listed bad block of socket s, 1 otherwise.
    int CheckInitialBad(uint32_t block, unsigned s) const { return BadBlockListed(s, block) ? 0 : 1; }
    void MakeVFLCxtLs();
    void MapBlocks();

    uint32_t m_dwPad[kAreas] = {};
    uint32_t* m_pdwBlockMap[kSockets] = {};
    uint8_t* m_pPageBuf[kSockets] = {};
    uint8_t* m_pBlankPage = nullptr;
    uint32_t m_dwAreaStart[kAreas] = {}, m_dwAreaEnd[kAreas] = {}, m_dwAreaLen[kAreas] = {}, m_dwAreaOpt[kAreas] = {};
    uint8_t* m_pVFLCxt[kSockets][kBanksMax] = {};
    uint32_t m_dwBankBase[kBanksMax] = {};
    uint32_t m_dwBankStart[kBanksMax] = {};
    uint32_t m_dwTotBankNum = 1;

private:
    struct BankBad {
        const BBMgr_SAMSUNG_Pocketmory* self;
        unsigned s;
        uint32_t base;
    };
    static bool BankBlockBad(const void* ctx, uint32_t b) {
        const auto* k = static_cast<const BankBad*>(ctx);
        return k->self->CheckInitialBad(k->base + b, k->s) == 0;
    }
    VflAreas Areas() const;
    void ParamsRead();
    void LayoutCheck() const;
    void Select();
    void BuffersGet();
    uint32_t MapSocket(unsigned s);
    uint32_t ServedCheck(unsigned s, uint8_t* claims);
    bool ImageBlockBlank(uint32_t l);
    bool Bad(unsigned s, uint32_t block) const { return CheckInitialBad(block, s) == 0; }
    // The base power-up check has reported this socket already.
    bool BaseFailed(unsigned s) const {
        const uint32_t lo = m_needed_good_blk_start, n = m_needed_good_blk_size;
        return m_bb_found[s] > m_blk_bad_max || Bad(s, 0) || (n != 0 && BadBlocksInRange(s, lo, lo + n - 1) != 0);
    }

    uint32_t m_fail[kSockets] = {};
    uint8_t* m_pBlockBuf = nullptr;   // one image block, for the blank test
    uint32_t m_unplaced[kSockets] = {};
};

BBMgr_SAMSUNG_Pocketmory::~BBMgr_SAMSUNG_Pocketmory() {
    platform::DebugPuts("BBMgr_SAMSUNG_Pocketmory: dtor\n");
    BBMapTablesFree(m_flashapi_p, m_pdwBlockMap);
    for (unsigned s = 0; s < kSockets; ++s) {
        for (uint8_t*& c : m_pVFLCxt[s]) {
            if (c != nullptr && m_flashapi_p != nullptr) m_flashapi_p->MemFree(c);
            c = nullptr;
        }
        delete[] m_pPageBuf[s];
        m_pPageBuf[s] = nullptr;
    }
    delete[] m_pBlankPage;
    m_pBlankPage = nullptr;
    delete[] m_pBlockBuf;
    m_pBlockBuf = nullptr;
}

VflAreas BBMgr_SAMSUNG_Pocketmory::Areas() const {
    VflAreas a{};
    for (uint32_t k = 0; k < kAreas; ++k) {
        a.start[k] = m_dwAreaStart[k];
        a.len[k] = m_dwAreaLen[k];
    }
    a.pair = (m_dwAreaOpt[0] & 0x000F0000u) ? 2 : 1;
    a.bank_blocks = m_dev_blocks / m_dwTotBankNum;
    return a;
}

void BBMgr_SAMSUNG_Pocketmory::ParamsRead() {
    uint32_t* fields[4] = {m_dwAreaStart, m_dwAreaEnd, m_dwAreaLen, m_dwAreaOpt};
    char name[48];
    for (uint32_t k = 0; k < kAreas; ++k) {
        for (uint32_t f = 0; f < 4; ++f) {
            std::snprintf(name, sizeof name, "PocketMory %u %s", unsigned(k + 1), kFieldNames[f]);
            SFValueGetPrivate(name, &fields[f][k], __LINE__, kFile);
        }
        // An end of all ones names no block: it is refused like any end past the device.
        if (m_dwAreaEnd[k] > m_dev_blocks || m_dwAreaEnd[k] == kAllOnes)
            ErrorRaise(kErrConfig, __LINE__, kFile, "Partition End Address exceeds device size.");
    }
}

void BBMgr_SAMSUNG_Pocketmory::LayoutCheck() const {
    const VflAreas a = Areas();
    const uint32_t* st = m_dwAreaStart;
    const uint32_t* ln = m_dwAreaLen;
    for (uint32_t k = 1; k < kAreas; ++k)
        if (uint64_t(st[k]) < uint64_t(st[k - 1]) + ln[k - 1])
            ErrorRaisef(kErrConfig, __LINE__, kFile,
                        "PocketMory %u Start (%u) lies inside area %u (blocks %u, length %u).", unsigned(k + 1),
                        st[k], unsigned(k), st[k - 1], ln[k - 1]);
    const uint32_t end7 = m_dwAreaEnd[6];
    if (uint64_t(st[6]) + ln[6] > uint64_t(end7) + 1)
        ErrorRaisef(kErrConfig, __LINE__, kFile, "PocketMory 7 Length (%u) runs past PocketMory 7 End (%u).", ln[6],
                    end7);
    if (end7 >= a.bank_blocks)
        ErrorRaisef(kErrConfig, __LINE__, kFile, "PocketMory 7 End (%u) lies past the bank of %u blocks.", end7,
                    a.bank_blocks);
    if (a.bank_blocks > kVflBitmapBlocks)
        ErrorRaisef(kErrConfig, __LINE__, kFile, "A bank of %u blocks is more than the VFL context covers (%u).",
                    a.bank_blocks, kVflBitmapBlocks);
    if (st[6] - st[5] > kVflReserveMax)
        ErrorRaisef(kErrConfig, __LINE__, kFile, "The VFS reserved area of %u blocks is more than %u.", st[6] - st[5],
                    kVflReserveMax);
    if (st[5] - st[4] > kVflCandidateSpan)
        ErrorRaisef(kErrConfig, __LINE__, kFile, "Area 5 of %u blocks is more than its %u context candidates cover.",
                    st[5] - st[4], kVflCandidateSpan);
    if (uint64_t(m_dwAreaEnd[1]) + 1 < uint64_t(st[1]) + ln[1])
        ErrorRaisef(kErrConfig, __LINE__, kFile, "PocketMory 2 End (%u) lies below the TOC's last block.",
                    m_dwAreaEnd[1]);
    if (m_mainarea_sz_bytes < kVflCxtBytes)
        ErrorRaisef(kErrConfig, __LINE__, kFile, "A main area of %u bytes cannot hold the %u-byte VFL context.",
                    m_mainarea_sz_bytes, kVflCxtBytes);
    if (m_spare_sz_bytes < VflSpareNeed(m_mainarea_sz_bytes))
        ErrorRaisef(kErrConfig, __LINE__, kFile, "A spare area of %u bytes cannot hold the %u-byte spare layout.",
                    m_spare_sz_bytes, VflSpareNeed(m_mainarea_sz_bytes));
}

void BBMgr_SAMSUNG_Pocketmory::Select() {
    const uint32_t* st = m_dwAreaStart;
    const uint32_t* ln = m_dwAreaLen;
    const uint32_t end7 = m_dwAreaEnd[6];
    for (uint32_t i = kAreas; i >= 1; --i) {
        const uint32_t k = i - 1;
        if (i == 1)
            m_dwPad[k] = st[0];
        else if (i < kAreas)
            m_dwPad[k] = st[k] - (st[k - 1] + ln[k - 1]);
        else
            m_dwPad[k] = end7 - (st[6] + ln[6]) + 1;
        for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
            platform::DebugPrintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", int(j), int(m_dwBankStart[j]),
                                  int(k), int(m_dwPad[k]));
            const uint32_t top = i < kAreas ? m_dwBankStart[j] + st[k] - 1 : m_dwBankStart[j] + end7;
            for (uint32_t n = 0; n < m_dwPad[k]; ++n) m_flashapi_p->BlockFlagSet(1, top - n, 0);
            m_flashapi_p->BlockFlagSet(1, m_dwBankStart[j] + st[4], 1);
        }
        m_flashapi_p->BlockFlagSet(1, 0, 1);
    }
    // Logical blocks past the last bank have no device block.
    const uint32_t mapped = m_dwBankStart[m_dwTotBankNum - 1] + m_dev_blocks / m_dwTotBankNum;
    for (uint32_t b = mapped; b < m_img_blocks; ++b) m_flashapi_p->BlockFlagSet(1, b, 0);
    m_flashapi_p->BlockFlagsNotify();
}

void BBMgr_SAMSUNG_Pocketmory::BuffersGet() {
    const uint32_t pageBytes = m_page_sz_bytes;
    if (!BBMapTablesAlloc(m_flashapi_p, m_pdwBlockMap, m_dev_blocks))
        ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the PocketMory block maps");
    for (unsigned s = 0; s < kSockets; ++s) {
        if (m_pPageBuf[s] == nullptr) m_pPageBuf[s] = new (std::nothrow) uint8_t[pageBytes];
        if (m_pPageBuf[s] == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the page buffers");
        std::memset(m_pPageBuf[s], 0xFF, pageBytes);
        for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
            if (m_pVFLCxt[s][j] == nullptr) m_pVFLCxt[s][j] = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(kVflCxtBytes));
            if (m_pVFLCxt[s][j] == nullptr)
                ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the VFL contexts");
            std::memset(m_pVFLCxt[s][j], 0xFF, kVflCxtBytes);
        }
    }
    if (m_pBlankPage == nullptr) m_pBlankPage = new (std::nothrow) uint8_t[pageBytes];
    if (m_pBlankPage == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the blank page");
    if (m_pBlockBuf == nullptr) m_pBlockBuf = new (std::nothrow) uint8_t[uint64_t(pageBytes) * m_pages_per_blk];
    if (m_pBlockBuf == nullptr) ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the block buffer");
    std::memset(m_pBlankPage, 0xFF, pageBytes);
}

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
    platform::DebugPuts("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
    BadBlockMgr::Initialize();
    ParamsRead();
    const uint32_t opt = m_dwAreaOpt[0];
    m_dwTotBankNum = ((opt & 0x0F000000u) ? 2 : 1) * ((opt & 0xF0000000u) ? 2 : 1);
    platform::DebugPrintf("m_dwTotBankNum = %d\n", int(m_dwTotBankNum));
    for (uint32_t j = 0; j < kBanksMax; ++j) {
        const bool used = j < m_dwTotBankNum;
        m_dwBankStart[j] = used ? j * (m_dwAreaEnd[6] + 1) : 0;
        m_dwBankBase[j] = used ? j * (m_dev_blocks / m_dwTotBankNum) : 0;
    }
    LayoutCheck();
    Select();
    BuffersGet();
}

void BBMgr_SAMSUNG_Pocketmory::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical >= m_dev_blocks || m_pdwBlockMap[0] == nullptr) {
        ErrorRaise(kErrRange, __LINE__, kFile, nullptr);
        return;
    }
    // A block past the last bank has no device block: it goes nowhere past the device.
    for (unsigned s = 0; s < kSockets; ++s) {
        const uint32_t p = m_pdwBlockMap[s][logical];
        phys[s] = p < m_dev_blocks ? p : logical;
    }
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs() {
    const VflAreas a = Areas();
    for (unsigned s = 0; s < kSockets; ++s)
        for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
            const BankBad k{this, s, m_dwBankBase[j]};
            m_unplaced[s] += VflCxtBuild(m_pVFLCxt[s][j], j, a, BankBlockBad, &k);
        }
}

// One socket's map, bank by bank; returns the problems met.
uint32_t BBMgr_SAMSUNG_Pocketmory::MapSocket(unsigned s) {
    const VflAreas a = Areas();
    const uint32_t* st = m_dwAreaStart;
    const uint32_t* ln = m_dwAreaLen;
    uint32_t* map = m_pdwBlockMap[s];
    uint32_t fail = 0;
    for (uint32_t j = 0; j < m_dwTotBankNum; ++j)
        for (uint32_t b = 0; b < a.bank_blocks; ++b) map[m_dwBankStart[j] + b] = m_dwBankBase[j] + b;
    for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
        const uint32_t base = m_dwBankBase[j], lstart = m_dwBankStart[j];
        // The TOC: spare blocks of area 2 make up for its bad blocks.
        const uint32_t tocEnd = m_dwAreaEnd[1];
        uint32_t bad = 0;
        for (uint32_t b = st[1]; b <= tocEnd && b < a.bank_blocks; ++b) bad += Bad(s, base + b) ? 1 : 0;
        if (uint64_t(bad) + ln[1] > uint64_t(tocEnd) - st[1] + 1) fail |= kFailToc;
        uint32_t toc = st[1];
        while (toc < tocEnd && toc + 1 < a.bank_blocks && Bad(s, base + toc)) ++toc;
        map[lstart + st[1]] = base + toc;
        // Area 3, first bank only: pairs of good blocks, below area 4.
        if (j == 0) {
            uint32_t w = st[2];
            for (uint32_t b = st[2]; w < st[2] + ln[2] && b + 1 < st[3]; b += 2) {
                if (Bad(s, b) || Bad(s, b + 1)) continue;
                map[w] = b;
                if (w + 1 < st[2] + ln[2]) map[w + 1] = b + 1;
                w += 2;
            }
        }
        // Areas 4 and 7: bad blocks go to their reserve block.
        for (uint32_t area : {3u, 6u})
            for (uint32_t c = st[area]; c < st[area] + ln[area]; ++c)
                if (Bad(s, base + c)) map[lstart + c] = base + VflReplacement(m_pVFLCxt[s][j], a, c);
        // The context: the first good candidate's first block.
        uint8_t* cxt = m_pVFLCxt[s][j];
        const uint32_t k = VflCandidateGood(cxt);
        if (k < kVflCandidates) {
            VflCxtSlotSet(cxt, (k + 3) % 4);
            map[lstart + st[4]] = base + st[4] + 2 * k;
        }
    }
    if (m_unplaced[s] != 0) fail |= kFailReserve;
    return fail;
}

// Every image block the host will program must land on a good block of its own. A blank one
// is never programmed (its pages are left out), so it needs none.
uint32_t BBMgr_SAMSUNG_Pocketmory::ServedCheck(unsigned s, uint8_t* claims) {
    enum : uint8_t { kFree = 0, kOnce = 1, kShared = 2, kKept = 3 };
    const uint32_t shown = SocketNumChange(s + 1);
    std::memset(claims, kFree, m_dev_blocks);
    const uint32_t blocks = ImageBlocksGiven() < m_dev_blocks ? ImageBlocksGiven() : m_dev_blocks;
    auto place = [&](uint32_t l) {
        const uint32_t p = m_pdwBlockMap[s][l];
        return p < m_dev_blocks && !Bad(s, p) ? p : kAllOnes;
    };
    for (uint32_t l = 0; l < blocks; ++l) {
        const uint32_t p = place(l);
        if (m_flashapi_p->BlockFlagGet(1, l) != 0 && p != kAllOnes) claims[p] = claims[p] == kFree ? kOnce : kShared;
    }
    for (uint32_t l = 0; l < blocks; ++l) {
        const uint32_t p = place(l);
        if (m_flashapi_p->BlockFlagGet(1, l) == 0 || (p != kAllOnes && claims[p] == kOnce) || ImageBlockBlank(l)) continue;
        if (p != kAllOnes && claims[p] == kShared) {
            claims[p] = kKept;
            continue;
        }
        if (p == kAllOnes)
            EvtLogf("Image block %u lands on bad block %u on DUT%u \n", l, m_pdwBlockMap[s][l], shown);
        else
            EvtLogf("Image block %u shares block %u with another on DUT%u \n", l, p, shown);
        return kFailBadBlock;
    }
    return 0;
}

bool BBMgr_SAMSUNG_Pocketmory::ImageBlockBlank(uint32_t l) {
    for (uint32_t j = 0; j < m_dwTotBankNum; ++j)   // blocks with a page of ours are never blank
        if (l == m_dwBankStart[j] + m_dwAreaStart[4] || (l == m_dwBankStart[j] && m_pages_per_blk > kVflMarkerPage))
            return false;
    const uint32_t blockBytes = m_page_sz_bytes * m_pages_per_blk;
    if (uint64_t(l) * blockBytes > 0xFFFFFFFFu) return false;   // past what the host's offsets reach
    std::memset(m_pBlockBuf, 0xFF, blockBytes);
    m_flashapi_p->ImageBufGet(l * blockBytes, &m_pBlockBuf, blockBytes);
    for (uint32_t i = 0; i < blockBytes; ++i)
        if (m_pBlockBuf[i] != 0xFF) return false;
    return true;
}

void BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
    for (uint32_t& n : m_unplaced) n = 0;
    MakeVFLCxtLs();
    uint8_t* claims = new (std::nothrow) uint8_t[m_dev_blocks];
    if (claims == nullptr) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "No enough memory for the block check");
        return;
    }
    for (unsigned s = 0; s < kSockets; ++s) {
        const uint32_t shown = SocketNumChange(s + 1);
        const uint32_t fail = MapSocket(s);
        if (fail & kFailToc) EvtLogf("Not enough blocks in TOC on DUT%u \n", shown);
        if (fail & kFailReserve) EvtLogf("Not enough blocks in VFS reserved area on DUT%u \n", shown);
        m_fail[s] |= fail | ServedCheck(s, claims);
    }
    delete[] claims;
}

int BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
    if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
    for (unsigned s = 0; s < kSockets; ++s) {
        m_fail[s] = 0;
        for (uint32_t j = 0; j < m_dwTotBankNum; ++j)
            if (Bad(s, m_dwBankBase[j]) && !(m_fail[s] & kFailSystem)) {
                EvtLogf("System block is bad, %d bad block in socket %d \n", int(m_dwBankBase[j]),
                        int(SocketNumChange(s + 1)));
                m_fail[s] |= kFailSystem;
            }
    }
    MapBlocks();
    int result = 0;
    for (unsigned s = 0; s < kSockets; ++s)
        if (m_fail[s] != 0 && !BaseFailed(s) && m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) result = 1;
    return result;
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                                          ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    PageDataGetBase(block, page, mode, ptrs, info);
    const uint32_t ctxStart = m_dwAreaStart[4];
    for (uint32_t j = 0; j < m_dwTotBankNum; ++j) {
        const bool marker = block == m_dwBankStart[j] && page == kVflMarkerPage;
        const bool context = block == m_dwBankStart[j] + ctxStart && page == 0;
        if (!marker && !context) continue;
        for (unsigned s = 0; s < kSockets; ++s) {
            if (marker)
                VflMarkerPageMake(m_pVFLCxt[s][j], m_pPageBuf[s], m_mainarea_sz_bytes, m_spare_sz_bytes);
            else
                VflCxtPageMake(m_pVFLCxt[s][j], m_pPageBuf[s], m_mainarea_sz_bytes, m_spare_sz_bytes);
            ptrs[s] = m_pPageBuf[s];
        }
        mode = DATA_MODE_SET;
    }
    if (mode == DATA_MODE_GANG && ptrs[0] != nullptr && std::memcmp(ptrs[0], m_pBlankPage, m_page_sz_bytes) == 0)
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = nullptr;
}

BB_SCHEME_MODULE(0x6F, "Samsung PocketMory Filesystem", "BBMgr_SAM_PocketMory", BBMgr_SAMSUNG_Pocketmory,
                 BBMgr_SAMSUNG_Pocketmory::Construct)
