// "Motorola NAND" (ID 0xAE): image blocks keep their numbers; each bad block below the pool is
// replaced by a good block of the pool that starts at U - 5 (U = devBlocks - BB max) and is used
// upward, the j-th listed bad block taking the (j+1)-th good pool block. Logical blocks U - 5 to
// U - 1 hold five tables on each socket's five highest good blocks:
//   U - 5 BBT "fN0i" (highest good), U - 4 BBT "bB0t", U - 3 BBT "t1Bb", U - 2 BBM "bB0m",
//   U - 1 BBM "m1Bb" (fifth highest)
// BBT: the two-bit stream (11 good, 00 bad), main bytes of consecutive pages, 4 * M blocks a
// page. BBM: a 16-bit entry per block, 0xFFFF not replaced, else the pool index of its
// replacement, M / 2 entries a page, low byte first. Spare bytes 40 + 3j .. 42 + 3j: the 3-byte
// Hamming code of main sector j (512 bytes); page 0 also has spare byte 1 = 0x00 and the marker
// in its last four bytes; every other byte 0xFF. On 16-bit devices every 16-bit word is stored
// most significant byte first and the codes go two sectors at a time (A1 A0 B0 A2 B2 B1).
//
// Tables and pool both count from devBlocks, so the tables always lie where the pool begins and
// are programmed however short the image; blocks past the image get no data. Refused: an image
// that reaches logical block U - 5 (its data would lie under the tables), devices without room
// for the tables, spare areas too small for the codes and the marker, 16-bit
// devices with an odd number of sectors, a "Bad Block Marker Offset" outside the mark table.
// A socket whose pool runs out or reaches its table blocks fails alone.
#include <memory>
#include <new>

#include "bbm/BBSchemeRegister.h"
#include "bbm/bb_bbt2.h"
#include "bbm/bb_marktable.h"
#include "ecc/hamming_vec.h"
#include "platform/debug.h"

namespace {
constexpr const char* kFile = "BBMgr_Motorola_NAND";
constexpr uint32_t kTables = 5;
constexpr uint32_t kEccAt = 40;           // spare byte of the first code
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kMaxBlocks = 8192;
constexpr uint32_t kMarkEntries = 64;
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Markers of logical U - 1 down to U - 5.
constexpr char kMarkers[kTables][5] = {"m1Bb", "bB0m", "t1Bb", "bB0t", "fN0i"};
} // namespace

class BBMgr_Motorola_NAND : public BadBlockMgr {
public:
    BBMgr_Motorola_NAND(uint32_t devBlocks, uint32_t imageBlocks, uint32_t pagesPerBlock,
                        uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                        FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                        uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                        uint32_t wholeMax, uint32_t markOffset)
        : BadBlockMgr(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords,
                      flashApi, widthBits, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                      wholeMax, markOffset),
          m_last_image_blk(devBlocks - maxBad - 1) {}
    ~BBMgr_Motorola_NAND() override {
        if (m_special_mark_p != nullptr && m_flashapi_p != nullptr) m_flashapi_p->MemFree(m_special_mark_p);
        m_special_mark_p = nullptr;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeConstruct<BBMgr_Motorola_NAND>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override { return Top(); }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_special_mark_p; }

    // U: the logical block after the last table.
    uint32_t Top() const { return m_last_image_blk + 1; }
    uint32_t PoolStart() const { return m_last_image_blk - 4; }
    uint32_t BbmPages() const;

    std::unique_ptr<uint8_t[]> m_blank_page_p;
    uint32_t m_bbt_pages = 0;
    std::unique_ptr<uint8_t[]> m_bbt_p[kSockets];
    std::unique_ptr<uint8_t[]> m_bbm_p[kSockets];
    uint32_t m_last_image_blk;
    uint16_t* m_special_mark_p = nullptr;
    uint32_t m_table_phys[kSockets][kTables] = {};   // physical block of logical U - 5 + t
    uint8_t m_failed = 0;

private:
    void GeometryCheck();
    void SpecialMarkBuild();
    bool MapTableGenerate(unsigned s);
    uint32_t FindReplacement(uint32_t j, unsigned s) const;
    void UpdateBbt(uint8_t* bbt, uint32_t b) const;
    void UpdateBbm(uint8_t* bbm, uint32_t b, uint32_t g) const;
    void CodesPut(uint8_t* page) const;
    bool SocketFail(unsigned s, const char* why);
    uint32_t Sectors() const { return m_mainarea_sz_bytes / kSectorBytes; }
};

uint32_t BBMgr_Motorola_NAND::BbmPages() const {
    const uint32_t m = m_mainarea_sz_bytes;
    uint32_t n = 2 * m_dev_blocks / m;
    if (n < 1024 && m_page_size > 512) ++n;
    const uint32_t needed = (2 * m_dev_blocks + m - 1) / m;
    return n < needed ? needed : n;
}

void BBMgr_Motorola_NAND::GeometryCheck() {
    if (m_dev_blocks <= m_blk_bad_max + kTables + 1 || m_img_blocks == 0) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "Image blks too small for the BBM and BBT tables");
        return;
    }
    const uint32_t sectors = Sectors();
    if (m_mainarea_sz_bytes < 4 || m_mainarea_sz_bytes % 2 != 0 || (m_dev_word_size == 2 && sectors % 2 != 0)) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "Page layout not supported by the BBM and BBT tables");
        return;
    }
    if (m_spare_sz_bytes < kEccAt + 3 * sectors + 4) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "Spare area too small for the BBM and BBT table ECC");
        return;
    }
}

void BBMgr_Motorola_NAND::Initialize() {
    BadBlockMgr::Initialize();
    GeometryCheck();
    m_bbt_pages = (m_dev_blocks + 4 * m_mainarea_sz_bytes - 1) / (4 * m_mainarea_sz_bytes);
    m_blank_page_p.reset(new (std::nothrow) uint8_t[m_page_sz_bytes]);
    if (m_blank_page_p == nullptr) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "Unable to allocate Blank Page memory");
        return;
    }
    for (uint32_t k = 0; k < m_page_sz_bytes; ++k) m_blank_page_p[k] = 0xFF;
    for (unsigned s = 0; s < kSockets; ++s) {
        m_bbm_p[s].reset(new (std::nothrow) uint8_t[BbmPages() * m_page_sz_bytes]);
        if (m_bbm_p[s] == nullptr) {
            ErrorRaise(kErrConfig, __LINE__, kFile, "Unable to allocate BBM table memory");
            return;
        }
        m_bbt_p[s].reset(new (std::nothrow) uint8_t[m_bbt_pages * m_page_sz_bytes]);
        if (m_bbt_p[s] == nullptr) {
            ErrorRaise(kErrConfig, __LINE__, kFile, "Unable to allocate BBT table memory");
            return;
        }
    }
    if (m_dev_blocks < m_img_blocks) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "Image blks exceed device blks");
        return;
    }
    if (m_special_mark_p == nullptr) SpecialMarkBuild();
    // The tables are logical blocks U - 5 .. U - 1: image data there would be lost under them.
    if (ImageBlocksGiven() > PoolStart()) {
        ErrorRaisef(kErrConfig, __LINE__, kFile,
                    "The image's %u blocks reach the BBM and BBT tables at logical blocks %u to %u", ImageBlocksGiven(),
                    PoolStart(), Top() - 1);
        return;
    }
    m_tables_end = Top();   // however short the image
}

// One code per spare byte (8-bit bus) or word (16-bit bus); the offset names one of them.
void BBMgr_Motorola_NAND::SpecialMarkBuild() {
    uint32_t valid = 0, offset = 0, masks = 0;
    m_flashapi_p->SFValueGet("Special BB Mark Valid", &valid);
    m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_flashapi_p->SFValueGet("Bad Block Mark Masks", &masks);
    if (m_dev_width != 8 && m_dev_width != 16) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
        return;
    }
    if (valid != 0 && (offset >= kMarkEntries - 1 || offset >= m_spare_size)) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "Bad Block Marker Offset exceeds the spare area");
        return;
    }
    auto* t = static_cast<uint16_t*>(m_flashapi_p->MemAlloc(kMarkEntries * 2));
    if (t == nullptr) {
        ErrorRaise(kErrConfig, __LINE__, kFile, "Not Enough Available memory.");
        return;
    }
    for (uint32_t i = 0; i < kMarkEntries; ++i) t[i] = 0;
    t[kMarkEntries - 1] = BBMARK_CODE_END;
    if (m_dev_width == 8) {
        t[0] = 3;
        if (m_page_size == 512) t[5] = 3;
        if (valid != 0) t[offset] = 3;
    } else {
        const bool small = m_page_size == 256;
        t[0] = 1;
        if (small) t[5] = 1;
        if (valid != 0) {
            t[offset] = 1;
            const uint16_t code = masks == 1 ? 3 : masks == 2 ? 5 : 0;
            if (code != 0) {
                t[0] = t[offset] = code;
                if (small) t[5] = code;
            }
        }
    }
    m_special_mark_p = t;
}

bool BBMgr_Motorola_NAND::SocketFail(unsigned s, const char* why) {
    EvtLogf("%s on DUT%u \n", why, unsigned(SocketNumChange(s + 1)));
    m_failed |= uint8_t(1u << s);
    return m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) != 0;
}

int BBMgr_Motorola_NAND::BadBlocksReadNotify() {
    int r = BadBlockMgr::BadBlocksReadNotify();
    m_failed = 0;
    if (r == 0) {
        for (uint32_t b = Top() - kTables; b < Top(); ++b) m_flashapi_p->BlockFlagSet(1, b, 1);
        for (uint32_t b = m_last_image_blk + 1; b < m_dev_blocks; ++b) {
            m_flashapi_p->BlockFlagSet(0, b, 1);
            m_flashapi_p->BlockFlagSet(1, b, 0);
        }
        if (m_dev_blocks > kMaxBlocks) {
            ErrorRaise(kErrConfig, __LINE__, kFile, "BBM table is larger than one block");
            return 1;
        }
        for (unsigned s = 0; s < kSockets; ++s)
            if (!MapTableGenerate(s)) r = 1;
    }
    m_flashapi_p->BlockFlagsNotify();
    return r;
}

// The five highest good blocks take the tables; then every listed block below the pool its
// replacement, none of which may be a table block.
bool BBMgr_Motorola_NAND::MapTableGenerate(unsigned s) {
    uint8_t* bbt = m_bbt_p[s].get();
    uint8_t* bbm = m_bbm_p[s].get();
    for (uint32_t k = 0; k < m_bbt_pages * m_page_sz_bytes; ++k) bbt[k] = 0xFF;
    for (uint32_t k = 0; k < BbmPages() * m_page_sz_bytes; ++k) bbm[k] = 0xFF;
    uint32_t t = 0;
    for (uint32_t b = m_dev_blocks; b-- > 0 && t < kTables;)
        if (!BadBlockListed(s, b)) m_table_phys[s][t++] = b;
    if (t < kTables) return SocketFail(s, "Not enough good blocks for the BBM and BBT tables");
    const uint32_t lowestTable = m_table_phys[s][kTables - 1];
    for (uint32_t j = 0; j < m_bb_listed[s]; ++j) {
        BadBlkTable& e = m_bb_list_p[s][j];
        UpdateBbt(bbt, e.ulBlock);
        if (e.ulBlock + 5 > m_last_image_blk) continue;
        const uint32_t g = FindReplacement(j, s);
        if (g == kNone || g >= lowestTable) return SocketFail(s, "Reserved block array too small for the BBM and BBT tables");
        e.ulRepl = g;
        UpdateBbm(bbm, e.ulBlock, g);
    }
    return true;
}

uint32_t BBMgr_Motorola_NAND::FindReplacement(uint32_t j, unsigned s) const {
    uint32_t found = 0;
    for (uint32_t c = PoolStart(); c < m_dev_blocks; ++c) {
        if (BadBlockListed(s, c)) continue;
        if (found++ == j) return c;
    }
    return kNone;
}

void BBMgr_Motorola_NAND::UpdateBbt(uint8_t* bbt, uint32_t b) const {
    const BBT2Layout layout = {m_mainarea_sz_bytes, m_page_sz_bytes, m_bbt_pages, m_dev_word_size == 2};
    if (!BBT2CodeSet(layout, bbt, b, BBT2_BAD)) ErrorRaise(kErrConfig, __LINE__, kFile, "Bad BBT table");
}

void BBMgr_Motorola_NAND::UpdateBbm(uint8_t* bbm, uint32_t b, uint32_t g) const {
    const uint32_t entries = m_mainarea_sz_bytes / 2;
    uint8_t* p = bbm + (b / entries) * m_page_sz_bytes + (2 * b) % m_mainarea_sz_bytes;
    const uint32_t v = g - PoolStart();
    const bool msbFirst = m_dev_word_size == 2;
    p[0] = uint8_t(msbFirst ? v >> 8 : v);
    p[1] = uint8_t(msbFirst ? v : v >> 8);
}

void BBMgr_Motorola_NAND::CodesPut(uint8_t* page) const {
    uint8_t* spare = page + m_mainarea_sz_bytes;
    if (m_dev_word_size == 1) {
        for (uint32_t j = 0; j < Sectors(); ++j) ecc::ECC_Hamming_3BYTE(page + kSectorBytes * j, spare + kEccAt + 3 * j, 1);
        return;
    }
    for (uint32_t i = 0; 2 * i + 1 < Sectors(); ++i) {
        uint8_t a[3], b[3];
        ecc::ECC_Hamming_3BYTE(page + kSectorBytes * 2 * i, a, 2);
        ecc::ECC_Hamming_3BYTE(page + kSectorBytes * (2 * i + 1), b, 2);
        const uint8_t out[6] = {a[1], a[0], b[0], a[2], b[2], b[1]};
        for (unsigned k = 0; k < 6; ++k) spare[kEccAt + 6 * i + k] = out[k];
    }
}

void BBMgr_Motorola_NAND::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (unsigned s = 0; s < kSockets; ++s) {
        phys[s] = logical;
        if (logical + kTables < Top()) {
            for (uint32_t j = 0; j < m_bb_listed[s]; ++j)
                if (m_bb_list_p[s][j].ulBlock == logical && m_bb_list_p[s][j].ulRepl != 0) phys[s] = m_bb_list_p[s][j].ulRepl;
        } else if (logical < Top()) {
            phys[s] = m_table_phys[s][logical + kTables - Top()];
        }
    }
}

void BBMgr_Motorola_NAND::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                                      ImagePageInfo& info) {
    if (block + kTables < Top() || block >= Top()) {
        if (block < m_img_blocks && PageInWindow(block, page, info)) return PageDataGetBase(block, page, mode, ptrs, info);
        mode = DATA_MODE_GANG;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = nullptr;
        return;
    }
    const uint32_t t = Top() - 1 - block;   // 0: U - 1 ... 4: U - 5
    const bool bbm = t < 2;
    const uint32_t pages = bbm ? BbmPages() : m_bbt_pages;
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (page >= pages) {
            ptrs[s] = m_blank_page_p.get();
            continue;
        }
        uint8_t* p = (bbm ? m_bbm_p[s].get() : m_bbt_p[s].get()) + page * m_page_sz_bytes;
        CodesPut(p);
        if (page == 0) {
            p[m_mainarea_sz_bytes + 1] = 0x00;
            for (unsigned k = 0; k < 4; ++k) p[m_page_sz_bytes - 4 + k] = uint8_t(kMarkers[t][k]);
        }
        ptrs[s] = p;
    }
}

void BBMgr_Motorola_NAND::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& dst, ImagePageInfo& info) {
    if (block >= m_img_blocks || (block + kTables >= Top() && block < Top())) {
        dst = nullptr;
        return;
    }
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
}

BB_SCHEME_MODULE(0xAE, "Motorola NAND", "BBMgr_Motorola_NAND", BBMgr_Motorola_NAND,
                 BBMgr_Motorola_NAND::Construct)
