// The Voicemate2 area map; format and policy in bb_areamap.h.
#include "bbm/bb_areamap.h"

#include <cstring>
#include <new>

#include "ecc/hamming_posxor.h"
#include "platform/debug.h"

namespace {
constexpr uint32_t kGroupsFrom = 65;
// Each code lies inside the 128 bytes it is calculated over: bytes 124 to 127 in the first span,
// 252 to 255 in the second. Address entries have to stay clear of both places.
constexpr uint32_t kMgmtCode0 = 124;
constexpr uint32_t kMgmtCode1 = 252;
constexpr uint32_t kMgmtBad = 256;
constexpr uint32_t kCodeSpan = 128;
// Blocks of a language region that get a copy per socket. Relocate pairs them: addresses in 0, 1
// and 68, their codes in 2, 3 and 69.
constexpr uint32_t kRegionOffsets[6] = {0, 1, 2, 3, 68, 69};
constexpr const char* kLangParam = "Voicemate2 - language cnt";
constexpr const char* kSignature = "Voicemate2";

// Addresses and codes are stored most significant byte first, whatever the host's own byte order
// is.
void Be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
uint32_t Be32Get(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
bool AllOnes(const uint8_t* p, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}
} // namespace

BBAreaMapEngine::BBAreaMapEngine(const AreaMapDesc& desc, uint32_t devBlocks, uint32_t imageBlocks,
                                 uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords, uint32_t spareWords,
                                 FlashProgAPI* flashApi, uint8_t widthBits, uint32_t dieAvailStart,
                                 uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeMax,
                                 uint32_t markOffset)
    : BBMgr_Skip(devBlocks, imageBlocks, pagesPerBlock, maxBad, mainWords, spareWords, flashApi, widthBits,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeMax, markOffset),
      m_main_bytes(m_dev_word_size * m_page_size), m_spare_bytes(m_dev_word_size * m_spare_size),
      m_page_bytes(m_main_bytes + m_spare_bytes), m_desc(desc) {}

// Buffers from MemAlloc go back through MemFree and those from new[] through delete[]; the two
// kinds must not be mixed up when a buffer is added.
BBAreaMapEngine::~BBAreaMapEngine() {
    platform::DebugPuts(m_desc.dtor_line);
    for (unsigned s = 0; s < kSockets; ++s) {
        if (m_mgmt_page_p[s] != nullptr && m_flashapi_p != nullptr) m_flashapi_p->MemFree(m_mgmt_page_p[s]);
        m_mgmt_page_p[s] = nullptr;
        delete[] m_skip_p[s];
        m_skip_p[s] = nullptr;
    }
    if (m_copies_p != nullptr && m_flashapi_p != nullptr) m_flashapi_p->MemFree(m_copies_p);
    m_copies_p = nullptr;
    delete[] m_scratch_p;
    m_scratch_p = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Set-up

void BBAreaMapEngine::Initialize() {
    const char* file = m_desc.module;
    m_lang_cnt = m_desc.lang_fixed;
    if (m_lang_cnt == 0) {
        SFValueGetPrivate(kLangParam, &m_lang_cnt, __LINE__, file);
        if (m_lang_cnt != 4 && m_lang_cnt != 5)
            ErrorRaise(kErrConfig, __LINE__, file, "Parameter out of range: Voicemate2 - language cnt ");
    }
    // The regions are placed from the device's end. Without lang_from_end they fill it exactly and
    // m_tail equals m_dev_blocks; a larger lang_from_end leaves a tail area behind the last
    // region.
    const uint64_t regions = m_desc.lang_from_end != 0 ? m_desc.lang_from_end : uint64_t(kRegion) * m_lang_cnt;
    const uint64_t need = m_desc.area4_start + regions;
    if (m_dev_blocks < need)
        ErrorRaisef(kErrConfig, __LINE__, file, "Voicemate2 needs a device of at least %u blocks; this one has %u.",
                    unsigned(need), m_dev_blocks);
    // The products for the whole device must fit, not only those for its last block, because the
    // management page can also hold the address just past the end.
    if (uint64_t(m_dev_blocks) * Unit() > 0xFFFFFFFFu || uint64_t(m_dev_blocks) * BlockBytes() > 0xFFFFFFFFu)
        ErrorRaisef(kErrConfig, __LINE__, file, "Voicemate2 addresses a device of %u blocks of %u bytes in 32 bits.",
                    m_dev_blocks, unsigned(BlockBytes()));
    if (m_page_bytes < kMgmtBad)
        ErrorRaisef(kErrConfig, __LINE__, file, "A page of %u bytes cannot hold the management page.", m_page_bytes);
    m_lang0 = uint32_t(m_dev_blocks - regions);
    m_tail = m_lang0 + kRegion * m_lang_cnt;
    for (uint8_t*& p : m_mgmt_page_p) {
        // Buffers already held are kept when Initialize runs again.
        if (p == nullptr) p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_page_bytes));
        if (p == nullptr) ErrorRaise(kErrConfig, __LINE__, file, "No enough memory for the management pages");
    }
    // The list needs m_lang_cnt and m_lang0, and its length sets the size of the copy buffer, so
    // it is made after the layout and before the allocation.
    CopiedListMake();
    const uint64_t copies = uint64_t(m_copied_num) * (kSockets + 1) * BlockBytes();
    if (m_copies_p == nullptr) m_copies_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(uint32_t(copies)));
    if (m_scratch_p == nullptr) m_scratch_p = new (std::nothrow) uint8_t[BlockBytes()];
    for (uint8_t*& p : m_skip_p)
        if (p == nullptr) p = new (std::nothrow) uint8_t[m_dev_blocks]();
    bool have = m_copies_p != nullptr && m_scratch_p != nullptr;
    for (uint8_t* p : m_skip_p) have = have && p != nullptr;
    if (!have) ErrorRaise(kErrConfig, __LINE__, file, "No enough memory for the address block copies");
    for (uint32_t k = 0; k < m_copied_num; ++k) ImageRead(m_copied[k], Copy(k, -1));
    RestCheck();
    // ServedCheck passes over blocks whose flag is 0. Block 65 carries the management page, so it
    // must count as programmed even where the image has nothing for it.
    m_flashapi_p->BlockFlagSet(1, kGroupsFrom, 1);
    m_flashapi_p->BlockFlagsNotify();
    BadBlockMgr::Initialize();
}

// Relocate looks up its address and code blocks in this list without testing for a miss, so the
// region offsets and the group size limit of 3 must stay in step between the two.
void BBAreaMapEngine::CopiedListMake() {
    m_copied_num = 0;
    for (uint32_t m = 0; m < m_lang_cnt; ++m)
        for (uint32_t o : kRegionOffsets) m_copied[m_copied_num++] = R(m) + o;
    uint32_t l = kGroupsFrom;
    for (uint32_t g = 0; g < m_desc.groups; ++g) {
        if (m_desc.group_size[g] >= 3) {
            m_copied[m_copied_num++] = l;
            m_copied[m_copied_num++] = l + 1;
        }
        l += m_desc.group_size[g];
    }
}

int BBAreaMapEngine::CopiedIndex(uint32_t logical) const {
    for (uint32_t k = 0; k < m_copied_num; ++k)
        if (m_copied[k] == logical) return int(k);
    return -1;
}

// Five block-sized slots per copied block: first the untouched image (s = -1), then sockets 0 to
// 3. For k = 2 and s = 1 the slot is 2 * 5 + 2 = 12.
uint8_t* BBAreaMapEngine::Copy(uint32_t k, int s) const {
    return m_copies_p + (uint64_t(k) * (kSockets + 1) + uint64_t(s + 1)) * BlockBytes();
}

// A block of the image; what the image does not cover reads as erased.
void BBAreaMapEngine::ImageRead(uint32_t logical, uint8_t* into) {
    std::memset(into, 0xFF, BlockBytes());
    // The byte offset fits 32 bits for blocks of the device because Initialize checked the size of
    // the whole device.
    m_flashapi_p->ImageBufGet(uint32_t(BlockBytes() * logical), &into, uint32_t(BlockBytes()));
}

// The blocks of the dynamic area past its groups all share its last block: they carry no data.
void BBAreaMapEngine::RestCheck() {
    uint32_t first = kGroupsFrom;
    for (uint32_t g = 0; g < m_desc.groups; ++g) first += m_desc.group_size[g];
    // Block rest_end itself is not checked: MapOne gives it its own number, so data there still
    // has a place.
    for (uint32_t l = first; l < m_desc.rest_end; ++l) {
        ImageRead(l, m_scratch_p);
        if (!AllOnes(m_scratch_p, BlockBytes()))
            ErrorRaisef(kErrConfig, __LINE__, m_desc.module,
                        "Image block %u lies in the dynamic area's shared blocks and holds data.", l);
    }
}

// ---------------------------------------------------------------------------------------------
// The map

uint32_t BBAreaMapEngine::SkipBounded(unsigned s, uint32_t logical, uint32_t start, uint32_t bound) const {
    // An area that runs out of good blocks puts its last logical blocks all on bound - 1. With
    // blocks 10 and 20 bad in the area 1 to 64, logical 62, 63 and 64 all map to 64; ServedCheck
    // then decides which one may use it.
    const uint32_t p = SkipMapSocket(s, logical, start);
    return p >= bound ? bound - 1 : p;
}

uint32_t BBAreaMapEngine::GroupMap(unsigned s, uint32_t logical) const {
    uint32_t l = kGroupsFrom;
    for (uint32_t g = 0; g < m_desc.groups; ++g) {
        // A group is one unbroken run, so a block keeps its distance from the start that
        // SocketEntries found for this socket.
        if (logical < l + m_desc.group_size[g]) return m_group_blk[s][g] + (logical - l);
        l += m_desc.group_size[g];
    }
    return m_desc.rest_end;
}

// The two address blocks and the two code blocks move as pairs, and the blocks behind them follow
// from b + 2. If only r + 1 is bad, a = r + 2 and b = r + 4, so offset 4 lands on r + 6, and
// offsets 65, 66 and 67 share r + 67.
uint32_t BBAreaMapEngine::RegionMap(unsigned s, uint32_t logical) const {
    const uint32_t m = (logical - m_lang0) / kRegion;
    if (m >= m_lang_cnt || m >= kLangMax) return kNoBlock;
    const uint32_t r = R(m), o = logical - r;
    const uint32_t a = m_lang_blk[s][m][0], b = m_lang_blk[s][m][1];
    if (o < 2) return a + o;
    if (o < 4) return b + (o - 2);
    if (o < 68) return SkipBounded(s, b + 2 + (o - 4), b + 2, r + 68);
    return SkipBounded(s, logical, r + 68, r + kRegion);
}

// The areas are tested in ascending order, so each branch relies on the ones before it for its
// lower limit. Group and region blocks come from the tables SocketEntries fills, so the result is
// valid only after that has run for the socket.
uint32_t BBAreaMapEngine::MapOne(unsigned s, uint32_t l) const {
    uint32_t p = kNoBlock;
    uint32_t groupsEnd = kGroupsFrom;
    for (uint32_t g = 0; g < m_desc.groups; ++g) groupsEnd += m_desc.group_size[g];
    const uint32_t area2 = m_desc.rest_end + 1;
    if (l >= m_dev_blocks)
        p = kNoBlock;
    else if (l == 0)
        p = SkipMapSocket(s, 0, 0);
    else if (l < kGroupsFrom)
        p = SkipBounded(s, l, 1, kGroupsFrom);
    else if (l < groupsEnd)
        p = GroupMap(s, l);
    else if (l < area2)
        p = m_desc.rest_end;
    else if (l < m_desc.area3_start)
        p = SkipBounded(s, l, area2, m_desc.area3_start);
    else if (l < m_desc.area4_start)
        p = SkipBounded(s, l, m_desc.area3_start, m_desc.area4_start);
    else if (l < m_lang0)
        p = SkipBounded(s, l, m_desc.area4_start, m_lang0);
    else if (l < m_tail)
        p = RegionMap(s, l);
    else
        p = SkipMapSocket(s, l, m_tail);
    // Groups, pairs and the tail are not held to an upper bound where they are mapped; whatever
    // ends up past the device becomes "no place" here.
    return p < m_dev_blocks ? p : kNoBlock;
}

void BBAreaMapEngine::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    if (logical >= m_dev_blocks) {
        ErrorRaise(kErrRange, __LINE__, m_desc.module, nullptr);
        return;
    }
    // A block with no place on a socket gets no data there (power-up saw to it); it is never
    // addressed past the device.
    for (unsigned s = 0; s < kSockets; ++s) {
        const uint32_t p = MapOne(s, logical);
        phys[s] = p != kNoBlock ? p : m_dev_blocks - 1;
    }
}

// ---------------------------------------------------------------------------------------------
// The management page

void BBAreaMapEngine::Store_Address_Into_Managment_Block(unsigned s, uint32_t entry, uint32_t block) {
    // Three ranges of entries: from 0 at byte 10, right behind the ten signature characters; from
    // 100 at byte 128, the second code span; from 200 at byte 256, the bad blocks. Entry 101 is at
    // byte 132. Entry 27 is the last of the first range that ends before the code at 124.
    uint32_t at = 0;
    if (entry <= 99)
        at = 10 + 4 * entry;
    else if (entry <= 199)
        at = 128 + 4 * (entry - 100);
    else
        at = kMgmtBad + 4 * (entry - 200);
    // An entry that would pass the end of the page is dropped silently; BadBlocksReadNotify fails
    // the socket when its bad-block list does not fit.
    if (uint64_t(at) + 4 <= m_page_bytes) Be32(m_mgmt_page_p[s] + at, block * Unit());
}

void BBAreaMapEngine::Store_ECC_Into_Managment_Block(unsigned s, uint32_t which, uint32_t code) {
    Be32(m_mgmt_page_p[s] + (which == 0 ? kMgmtCode0 : kMgmtCode1), code);
}

// The search is not held to an area: it can return a block of a later area, or m_dev_blocks when
// no good block is left.
uint32_t BBAreaMapEngine::Search_Valid_Block(unsigned s, uint32_t block) const {
    while (block < m_dev_blocks && BadBlockListed(s, block)) ++block;
    return block;
}

// Finds the first run of count good blocks. jump ends up just past the last bad block in the
// window, so the search restarts there: from 65 with count 4 and blocks 66 and 67 bad, jump is 3
// and the next try starts at 68. The result can lie past the device.
uint32_t BBAreaMapEngine::Assign_Dynamic_Region(unsigned s, uint32_t block, uint32_t count) const {
    uint32_t jump = 0;
    do {
        jump = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (BadBlockListed(s, block + i)) jump = i + 1;
        block += jump;
    } while (jump != 0 && block < m_dev_blocks);
    return block;
}

// Writes the entries that are the same for every device and skips the numbers SocketEntries fills,
// so both must count alike. With groups of 1 and 4 blocks, entries 2 to 5 belong to the groups, 6
// and 8 are area starts, 7 and 9 their first good blocks, and 10 is area4_start.
void BBAreaMapEngine::FixedEntries(unsigned s) {
    uint8_t* page = m_mgmt_page_p[s];
    std::memset(page, 0xFF, m_page_bytes);
    std::memcpy(page, kSignature, std::strlen(kSignature));
    uint32_t e = 2;
    Store_Address_Into_Managment_Block(s, 1, kGroupsFrom);
    for (uint32_t g = 0; g < m_desc.groups; ++g) e += m_desc.group_size[g] == 1 ? 1 : 2;
    ++e;   // the last group's end, twice
    for (uint32_t start : {m_desc.rest_end + 1, m_desc.area3_start}) {
        Store_Address_Into_Managment_Block(s, e, start);
        e += 2;
    }
    Store_Address_Into_Managment_Block(s, e++, m_desc.area4_start);
    if (m_tail < m_dev_blocks) {
        Store_Address_Into_Managment_Block(s, e++, m_tail);
        Store_Address_Into_Managment_Block(s, e, m_dev_blocks);
    }
}

// Needs the page as FixedEntries leaves it, because the codes also cover the signature, the fixed
// entries and their own still erased places.
void BBAreaMapEngine::SocketEntries(unsigned s) {
    uint8_t* page = m_mgmt_page_p[s];
    Store_Address_Into_Managment_Block(s, 0, Search_Valid_Block(s, 1));
    uint32_t e = 2, c = kGroupsFrom, end = 0;
    for (uint32_t g = 0; g < m_desc.groups; ++g) {
        const uint32_t n = m_desc.group_size[g];
        // Each search starts behind the previous group, so groups keep their order and do not
        // overlap. They may be pushed past rest_end; blocks then claimed twice come out in
        // ServedCheck.
        const uint32_t p = Assign_Dynamic_Region(s, c, n);
        m_group_blk[s][g] = p;
        Store_Address_Into_Managment_Block(s, e++, p);
        if (n > 1) Store_Address_Into_Managment_Block(s, e++, p + n);
        c = end = p + n;
    }
    Store_Address_Into_Managment_Block(s, e++, end);
    for (uint32_t start : {m_desc.rest_end + 1, m_desc.area3_start}) {
        Store_Address_Into_Managment_Block(s, e + 1, Search_Valid_Block(s, start));
        e += 2;
    }
    // Entries below 100 must all be written by now, since a later change would no longer match the
    // code.
    Store_ECC_Into_Managment_Block(s, 0, ecc::tools_calculate_ecc(page, uint8_t(kCodeSpan)));
    for (uint32_t m = 0; m < m_lang_cnt; ++m) {
        // The second pair is searched from behind the first, so the address blocks always come
        // before the code blocks.
        const uint32_t a = Assign_Dynamic_Region(s, R(m), 2);
        const uint32_t b = Assign_Dynamic_Region(s, a + 2, 2);
        m_lang_blk[s][m][0] = a;
        m_lang_blk[s][m][1] = b;
        const uint32_t g = Search_Valid_Block(s, R(m) + 68);
        const uint32_t at = 100 + 6 * m;
        const uint32_t values[6] = {a, b, R(m) + 68, g, Search_Valid_Block(s, g + 1), R(m) + kRegion};
        for (uint32_t i = 0; i < 6; ++i) Store_Address_Into_Managment_Block(s, at + i, values[i]);
    }
    Store_ECC_Into_Managment_Block(s, 1, ecc::tools_calculate_ecc(page + kCodeSpan, uint8_t(kCodeSpan)));
    // These entries start at byte 256, behind both spans, so neither code covers them.
    for (uint32_t n = 0; n < m_bb_listed[s]; ++n) Store_Address_Into_Managment_Block(s, 200 + n, m_bb_list_p[s][n].ulBlock);
}

// Relocate changes only the words that move, so the copies have to start again from the image, or
// addresses of the previous devices would remain in them.
void BBAreaMapEngine::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (unsigned s = 0; s < kSockets; ++s) {
        if (m_mgmt_page_p[s] != nullptr) FixedEntries(s);
        for (uint32_t k = 0; k < m_copied_num && m_copies_p != nullptr; ++k)
            std::memcpy(Copy(k, int(s)), Copy(k, -1), BlockBytes());
    }
}

// ---------------------------------------------------------------------------------------------
// Address relocation

void BBAreaMapEngine::Relocate() {
    struct Pair {
        uint32_t addr, code;
        int group;   // -1: the target is the addressed block's own place
    };
    Pair pairs[3 * kLangMax + kGroupsMax];
    uint32_t n = 0;
    // Offsets 0 and 1 have their codes two blocks further on, offset 68 in the very next block.
    for (uint32_t m = 0; m < m_lang_cnt; ++m)
        for (uint32_t o : {0u, 1u, 68u}) pairs[n++] = {R(m) + o, R(m) + o + 2 - (o == 68 ? 1 : 0), -1};
    uint32_t l = kGroupsFrom;
    for (uint32_t g = 0; g < m_desc.groups; ++g) {
        // In a group of three or more blocks the first holds addresses and the second their codes;
        // the addresses are pointed at the third.
        if (m_desc.group_size[g] >= 3) pairs[n++] = {l, l + 1, int(g)};
        l += m_desc.group_size[g];
    }
    const uint32_t unit = Unit();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t ka = uint32_t(CopiedIndex(pairs[i].addr)), kc = uint32_t(CopiedIndex(pairs[i].code));
        const uint8_t* image = Copy(ka, -1);
        for (uint64_t o = 0; o + 4 <= BlockBytes(); o += 4) {
            const uint32_t w = Be32Get(image + o);
            const uint32_t lb = w / unit;
            // Erased words and values outside the device are not taken for addresses and stay as
            // the image has them.
            if (w == 0xFFFFFFFFu || lb >= m_dev_blocks) continue;
            for (unsigned s = 0; s < kSockets; ++s) {
                const uint32_t t = pairs[i].group < 0 ? MapOne(s, lb) : m_group_blk[s][pairs[i].group] + 2;
                // A target that has not moved keeps the image's word together with the image's
                // code.
                if (t >= m_dev_blocks || t == lb) continue;
                // The offset inside the block is kept. With a unit of 64, word 4490 is block 70
                // plus 10; if the target is block 72, it becomes 72 * 64 + 10 = 4618.
                const uint32_t moved = t * unit + (w - lb * unit);
                uint8_t bytes[4];
                Be32(bytes, moved);
                std::memcpy(Copy(ka, int(s)) + o, bytes, 4);
                // The code goes to the same offset in the code block as its address has in the
                // address block.
                Be32(Copy(kc, int(s)) + o, ecc::tools_calculate_ecc(bytes, 4));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Power-up

bool BBAreaMapEngine::BlockBlank(unsigned s, uint32_t logical) {
    if (logical == 0 || logical == kGroupsFrom) return false;   // the management page
    const int k = CopiedIndex(logical);
    // Copied blocks are judged by what this socket would really be given, which is why Relocate
    // has to run before ServedCheck.
    if (k >= 0) return AllOnes(Copy(uint32_t(k), int(s)), BlockBytes());
    ImageRead(logical, m_scratch_p);
    return AllOnes(m_scratch_p, BlockBytes());
}

// 0 when every image block the host programs has a good block of its own on socket s, or is
// blank and left out there; else the socket cannot be served. Of the image blocks that claim one
// block, the one holding data keeps it; blank ones are left out (all of them when none holds data).
uint32_t BBAreaMapEngine::ServedCheck(unsigned s) {
    enum : uint8_t { kFree = 0, kOnce = 1, kShared = 2, kKept = 3 };
    uint8_t* skip = m_skip_p[s];
    // Clears the exclusions of the previous check, as PageDataGet acts on these flags.
    std::memset(skip, 0, m_dev_blocks);
    uint8_t* claims = new (std::nothrow) uint8_t[m_dev_blocks]();
    if (claims == nullptr) {
        ErrorRaise(kErrConfig, __LINE__, m_desc.module, "No enough memory for the block check");
        return 1;
    }
    const uint32_t blocks = ImageBlocksGiven();
    // The first pass only counts claims on good blocks; the second can settle a shared block only
    // when all its claimants are known.
    for (uint32_t l = 0; l < blocks; ++l) {
        if (m_flashapi_p->BlockFlagGet(1, l) == 0) continue;
        const uint32_t p = MapOne(s, l);
        if (p != kNoBlock && !BadBlockListed(s, p)) claims[p] = claims[p] == kFree ? kOnce : kShared;
    }
    uint32_t unplaced = kNoBlock;
    for (uint32_t l = 0; l < blocks && unplaced == kNoBlock; ++l) {
        if (m_flashapi_p->BlockFlagGet(1, l) == 0) continue;
        const uint32_t p = MapOne(s, l);
        const bool own = p != kNoBlock && !BadBlockListed(s, p);
        if (own && claims[p] == kOnce) continue;
        // If logical 62, 63 and 64 share a block and only 63 holds data, 62 and 64 are left out
        // and 63 keeps it. If 64 holds data too, it finds the block kept and the socket fails.
        if (BlockBlank(s, l))
            skip[l] = 1;
        else if (own && claims[p] == kShared)
            claims[p] = kKept;
        else
            unplaced = l;
    }
    delete[] claims;
    if (unplaced == kNoBlock) return 0;
    EvtLogf("Image block %u has no block of its own on DUT%u \n", unplaced, SocketNumChange(s + 1));
    return 1;
}

int BBAreaMapEngine::BadBlocksReadNotify() {
    if (const int r = BadBlockMgr::BadBlocksReadNotify(); r != 0) return r;
    uint32_t fail[kSockets] = {};
    for (unsigned s = 0; s < kSockets; ++s) {
        SocketEntries(s);
        // A page of 528 bytes has room for (528 - 256) / 4 = 68 bad blocks; the 69th fails the
        // socket.
        if (kMgmtBad + 4 * uint64_t(m_bb_listed[s]) > m_page_bytes) {
            EvtLogf("The management page has no room for %u bad blocks on DUT%u \n", m_bb_listed[s],
                    SocketNumChange(s + 1));
            fail[s] = 1;
        }
    }
    // Runs once for all sockets, so each socket's group and region places must be set by the loop
    // above.
    Relocate();
    int result = 0;
    for (unsigned s = 0; s < kSockets; ++s) {
        if (fail[s] == 0) fail[s] = ServedCheck(s);
        const uint32_t lo = m_needed_good_blk_start, n = m_needed_good_blk_size;
        // A socket that is over its budget, has block 0 bad or has a bad block in the
        // required-good area is not put to the host a second time. The test of n keeps lo + n - 1
        // from wrapping when no such area is set.
        const bool reported = m_bb_found[s] > m_blk_bad_max || BadBlockListed(s, 0) ||
                              (n != 0 && BadBlocksInRange(s, lo, lo + n - 1) != 0);
        // Only an answer of 0 from the host makes the result 1; the remaining sockets are still
        // checked and reported.
        if (fail[s] != 0 && !reported && m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0)
            result = 1;
    }
    return result;
}

void BBAreaMapEngine::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t** ptrs,
                                  ImagePageInfo& info) {
    PageDataGetBase(block, page, mode, ptrs, info);
    // Tested before the copies: block 65 can be a copied block as well, and its page 0 must still
    // be the management page.
    if (page == 0 && (block == 0 || block == kGroupsFrom)) {
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = m_mgmt_page_p[s];
    } else if (const int k = CopiedIndex(block); k >= 0) {
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < kSockets; ++s) ptrs[s] = Copy(uint32_t(k), int(s)) + uint64_t(page) * m_page_bytes;
    }
    // The exclusions come last so that they also override a copied page. Blocks 0 and 65 are never
    // excluded, since BlockBlank does not count them as blank.
    for (unsigned s = 0; s < kSockets; ++s)
        if (m_skip_p[s] != nullptr && m_skip_p[s][block] != 0) {
            mode = DATA_MODE_SET;
            ptrs[s] = nullptr;
        }
}
