// The Voicemate2 model; see scheme_model_voicemate2.h. The area maps are written out per scheme
// as their tables give them, in 64-bit block numbers.
#include "sim/scheme_model_voicemate2.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include "ecc/hamming_posxor.h"
#include "sim/rng.h"
#include "sim/scheme_models.h"

namespace sim {
namespace {

// Predicts how one socket with its own bad blocks holds a Voicemate2 image: which physical block
// takes each image block, the rebuilt management page, and the address blocks rewritten to match.
// Socket answers the skip and run questions. Voicemate2Model builds one logical-to-physical map
// from those answers and derives the moved addresses, block list and verdict from it.
// Voicemate2RowModel turns the result into block pairs and a page check, while the draw and image
// functions pick parameters and blank the blocks that shifting would squeeze out. The area
// boundaries appear in both the model and the image function and must stay equal.
struct Socket {
    std::set<uint64_t> bad;
    bool Bad(uint64_t b) const { return bad.count(b) != 0; }
    uint64_t FirstGood(uint64_t b) const {
        while (Bad(b)) ++b;
        return b;
    }
    // First start from b of n consecutive good blocks, jumping past the last bad one seen.
    uint64_t Run(uint64_t b, uint64_t n) const {
        // With 66 bad, Run(65, 2) finds offset 1 bad, jumps by 2 and returns 67 on the next pass.
        // A start in between would still include the bad block.
        for (;;) {
            uint64_t jump = 0;
            for (uint64_t i = 0; i < n; ++i)
                if (Bad(b + i)) jump = i + 1;
            if (jump == 0) return b;
            b += jump;
        }
    }
    // The (L - c)-th good block from c; at or past bound: bound - 1.
    uint64_t Skip(uint64_t L, uint64_t c, uint64_t bound = UINT64_MAX) const {
        // Needs L >= c, since the subtraction is unsigned. With 3 bad, Skip(3, 1, 65) passes over
        // good blocks 1 and 2, skips 3 and returns 4.
        uint64_t b = c, left = L - c;
        for (;; ++b) {
            if (Bad(b)) continue;
            if (left == 0) break;
            --left;
        }
        // Clamping puts all overflowing logical blocks on the area's last block, which may itself
        // be bad. The claims and owner maps below detect such sharing.
        return b >= bound ? bound - 1 : b;
    }
};

void Be(std::vector<uint8_t>& p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
uint32_t BeGet(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

} // namespace

// A refusal returns early with only refused set. A socket that cannot be served still gets its
// full block list, page and copies, with the reason in must_fail.
VmModel Voicemate2Model(uint32_t id, uint32_t langCnt, bool langGiven, const NandGeometry& g,
                        const std::vector<uint32_t>& badIn, const std::vector<uint8_t>& image, uint32_t badMax) {
    VmModel m;
    std::vector<uint32_t> badList = badIn;
    std::sort(badList.begin(), badList.end());
    const bool v1 = id == 0x41;
    // BB measures a block in the image file, by whole pages; U measures it in stored addresses, by
    // main bytes alone. Mixing them shifts every block after the first.
    const uint64_t D = g.blocks, P = g.pages_per_block, PB = g.PageBytes(), BB = PB * P, U = uint64_t(g.MainBytes()) * P;
    if (v1 && !langGiven) return m.refused = "missing language count", m;
    if (v1 && langCnt != 4 && langCnt != 5) return m.refused = "language count out of range", m;
    const uint64_t N = v1 ? langCnt : 3;
    const uint64_t need = v1 ? 449 + 398 * N : 2037;
    if (D < need) return m.refused = "device too small", m;
    // The device end D * U is itself written as a table entry for 0x33, so it has to fit in 32
    // bits too.
    if (D * U > 0xFFFFFFFFu || D * BB > 0xFFFFFFFFu) return m.refused = "addresses past 32 bits", m;
    // With D = 4096, 0x33 gives R0 = 2572 and tail = 3766, leaving 330 tail blocks; 0x41 with four
    // languages gives R0 = 2504 and tail = D, so no tail.
    const uint64_t R0 = v1 ? D - 398 * N : D - 1524, tail = R0 + 398 * N;
    auto R = [&](uint64_t k) { return R0 + 398 * k; };
    // Bytes past the image's end count as blank. When own is given, it is tested in place of the
    // image's block.
    auto blank = [&](uint64_t l, const std::vector<uint8_t>* own = nullptr) {
        if (own != nullptr) return std::all_of(own->begin(), own->end(), [](uint8_t v) { return v == 0xFF; });
        for (uint64_t i = l * BB; i < (l + 1) * BB && i < image.size(); ++i)
            if (image[i] != 0xFF) return false;
        return true;
    };
    const uint64_t restFirst = v1 ? 88 : 82, restEnd = v1 ? 128 : 192;
    // The map sends all of these blocks to restEnd, so they have no blocks of their own to hold
    // data.
    for (uint64_t l = restFirst; l < restEnd; ++l)
        if (!blank(l)) return m.refused = "data in the dynamic area's shared blocks", m;

    Socket s;
    s.bad.insert(badList.begin(), badList.end());
    // Dynamic groups: 0x33 seven pairs and a triple from 65; 0x41 a single, seven pairs, two quads.
    const std::vector<uint64_t> sizes = v1 ? std::vector<uint64_t>{1, 2, 2, 2, 2, 2, 2, 2, 4, 4}
                                           : std::vector<uint64_t>{2, 2, 2, 2, 2, 2, 2, 3};
    std::vector<uint64_t> grp;
    for (uint64_t c = 65, k = 0; k < sizes.size(); ++k) {
        // Each group starts its search where the previous one ended, so one bad block can push all
        // later groups along.
        grp.push_back(s.Run(c, sizes[k]));
        c = grp.back() + sizes[k];
    }
    std::vector<std::array<uint64_t, 2>> lang(N);
    for (uint64_t k = 0; k < N; ++k) {
        // If R(k) + 1 is bad, the first pair lands on R(k) + 2, the second on R(k) + 4, and the
        // single blocks that follow start at R(k) + 6.
        lang[k][0] = s.Run(R(k), 2);
        lang[k][1] = s.Run(lang[k][0] + 2, 2);
    }
    const uint64_t a2 = v1 ? 129 : 193, a3 = v1 ? 385 : 449, a4 = v1 ? 449 : 513;
    // Results can reach D or beyond, or name a bad block, so callers test both before relying on
    // them.
    auto map = [&](uint64_t L) -> uint64_t {
        if (L == 0) return s.Skip(0, 0);
        if (L < 65) return s.Skip(L, 1, 65);
        if (L < restFirst) {
            uint64_t at = 65;
            for (size_t k = 0; k < sizes.size(); at += sizes[k], ++k)
                if (L < at + sizes[k]) return grp[k] + (L - at);
        }
        if (L <= restEnd) return restEnd;
        if (L < a3) return s.Skip(L, a2, a3);
        if (L < a4) return s.Skip(L, a3, a4);
        if (L < R0) return s.Skip(L, a4, R0);
        if (L < tail) {
            const uint64_t k = (L - R0) / 398, o = L - R(k);
            if (o < 2) return lang[k][0] + o;
            if (o < 4) return lang[k][1] + o - 2;
            // Counting starts after the second pair's actual place, not its nominal one, so that a
            // shifted pair and the single blocks cannot overlap before the clamp.
            if (o < 68) return s.Skip(lang[k][1] + 2 + (o - 4), lang[k][1] + 2, R(k) + 68);
            return s.Skip(L, R(k) + 68, R(k) + 398);
        }
        return s.Skip(L, tail);
    };

    // The management page, entry by entry as the tables list them.
    m.mgmt.assign(PB, 0xFF);
    const char* sig = "Voicemate2";
    std::copy(sig, sig + 10, m.mgmt.begin());
    auto entry = [&](uint64_t i, uint64_t block) {
        // Three tables share the page: entries from 0 start at byte 10, from 100 at byte 128, from
        // 200 at byte 256. Entry 106 lands at 152.
        const uint64_t at = i < 100 ? 10 + 4 * i : i < 200 ? 128 + 4 * (i - 100) : 256 + 4 * (i - 200);
        if (at + 4 <= PB) Be(m.mgmt, at, uint32_t(block * U));
    };
    entry(0, s.FirstGood(1));
    entry(1, 65);
    if (!v1) {
        for (int k = 0; k < 7; ++k) entry(2 + 2 * k, grp[k]), entry(3 + 2 * k, grp[k] + 2);
        entry(16, grp[7]), entry(17, grp[7] + 3), entry(18, grp[7] + 3);
        entry(19, 193), entry(20, s.FirstGood(193)), entry(21, 449), entry(22, s.FirstGood(449));
        entry(23, 513), entry(24, D - 330), entry(25, D);
    } else {
        entry(2, grp[0]);
        for (int k = 0; k < 7; ++k) entry(3 + 2 * k, grp[1 + k]), entry(4 + 2 * k, grp[1 + k] + 2);
        entry(17, grp[8]), entry(18, grp[8] + 4), entry(19, grp[9]), entry(20, grp[9] + 4), entry(21, grp[9] + 4);
        entry(22, 129), entry(23, s.FirstGood(129)), entry(24, 385), entry(25, s.FirstGood(385)), entry(26, 449);
    }
    // The code covers its own four bytes while they are still 0xFF, so it must be computed after
    // the entries below 100 and before anything is stored at 124.
    Be(m.mgmt, 124, ecc::tools_calculate_ecc(m.mgmt.data(), 128));
    for (uint64_t k = 0; k < N; ++k) {
        const uint64_t gg = s.FirstGood(R(k) + 68);
        const uint64_t v[6] = {lang[k][0], lang[k][1], R(k) + 68, gg, s.FirstGood(gg + 1), R(k) + 398};
        for (uint64_t i = 0; i < 6; ++i) entry(100 + 6 * k + i, v[i]);
    }
    Be(m.mgmt, 252, ecc::tools_calculate_ecc(m.mgmt.data() + 128, 128));
    // Entries that would run past the page are dropped by entry(); the size check at the end
    // reports that case as a failure.
    for (size_t n = 0; n < badList.size(); ++n) entry(200 + n, badList[n]);

    // Copies of the address and address-ECC blocks, with every address moved to its block here.
    auto imageBlock = [&](uint64_t l) {
        std::vector<uint8_t> b(BB, 0xFF);
        for (uint64_t i = 0; i < BB && l * BB + i < image.size(); ++i) b[i] = image[l * BB + i];
        return b;
    };
    struct Addr {
        uint64_t a, c;
        int64_t group;
    };
    std::vector<Addr> addrs;
    for (uint64_t k = 0; k < N; ++k) {
        for (uint64_t o : {0, 1, 2, 3, 68, 69}) m.copies[uint32_t(R(k) + o)] = imageBlock(R(k) + o);
        // Each row pairs an address block with the block holding its codes; a group of -1 means
        // its addresses go through map.
        addrs.push_back({R(k), R(k) + 2, -1});
        addrs.push_back({R(k) + 1, R(k) + 3, -1});
        addrs.push_back({R(k) + 68, R(k) + 69, -1});
    }
    // Logical 80 and 84 open the two quads of 0x41, groups 8 and 9; logical 79 opens the triple of
    // 0x33, group 7.
    const std::vector<std::array<uint64_t, 2>> groupAddr = v1 ? std::vector<std::array<uint64_t, 2>>{{80, 8}, {84, 9}}
                                                              : std::vector<std::array<uint64_t, 2>>{{79, 7}};
    for (const auto& [blk, gi] : groupAddr) {
        m.copies[uint32_t(blk)] = imageBlock(blk);
        m.copies[uint32_t(blk + 1)] = imageBlock(blk + 1);
        addrs.push_back({blk, blk + 1, int64_t(gi)});
    }
    for (const Addr& ad : addrs) {
        const std::vector<uint8_t> src = imageBlock(ad.a);
        for (uint64_t o = 0; o + 4 <= BB; o += 4) {
            const uint32_t w = BeGet(src.data() + o);
            const uint64_t lb = w / U;
            if (w == 0xFFFFFFFFu || lb >= D) continue;
            // For a dynamic group the target is the group's third block, whatever block the
            // address named. Run made the whole group good, so that block is good.
            const uint64_t t = ad.group < 0 ? map(lb) : grp[size_t(ad.group)] + 2;
            // Unmoved addresses keep the image's bytes and the image's codes, even if those codes
            // do not match.
            if (t >= D || t == lb) continue;
            // The offset inside the block survives. With U = 0x20000 and block 1 moved to 2,
            // 0x24100 becomes 0x44100.
            const uint32_t moved = uint32_t(t * U + w % U);
            Be(m.copies[uint32_t(ad.a)], o, moved);
            const uint8_t bytes[4] = {uint8_t(moved >> 24), uint8_t(moved >> 16), uint8_t(moved >> 8), uint8_t(moved)};
            // The code goes at the same offset in the paired block and is taken over the address
            // in big-endian order, as stored.
            Be(m.copies[uint32_t(ad.c)], o, ecc::tools_calculate_ecc(bytes, 4));
        }
    }

    // Blocks with data, and whether each has a good block of its own. A blank block is
    // programmed where it has a block to itself, and left out where it has none.
    const uint64_t imageBlocks = std::min<uint64_t>((image.size() + BB - 1) / BB, D);
    // Claims must be complete before the next loop, because a blank block has to know about later
    // blocks that share its target.
    std::map<uint64_t, unsigned> claims;
    for (uint64_t l = 0; l < imageBlocks; ++l)
        if (const uint64_t p = map(l); p < D && !s.Bad(p)) ++claims[p];
    std::map<uint64_t, uint64_t> owner;
    std::string why;
    for (uint64_t l = 0; l < imageBlocks; ++l) {
        const auto it = m.copies.find(uint32_t(l));
        // Logical 0 and 65 count as data even when blank in the image, since both receive the
        // management page.
        const bool data = l == 0 || l == 65 || !blank(l, it != m.copies.end() ? &it->second : nullptr);
        const uint64_t p = map(l);
        const bool good = p < D && !s.Bad(p);
        if (!data) {
            if (good && claims[p] == 1) m.blocks.push_back({uint32_t(l), p});
            continue;
        }
        m.blocks.push_back({uint32_t(l), p});
        // Only the first problem is kept. Blank blocks never reach this point, so losing their
        // place is no failure.
        if (why.empty() && !good) why = "image block " + std::to_string(l) + " has no good block";
        if (why.empty() && good && owner.count(p)) why = "image blocks share block " + std::to_string(p);
        owner[p] = l;
    }
    m.structure_blocks = {uint32_t(map(0)), uint32_t(map(65))};
    // The order decides which reason is reported. Block 0 fails by itself, although map(0) would
    // find a later block. With 2112-byte pages, 464 bad blocks fit after byte 256.
    if (badList.size() > badMax) m.must_fail = "too many bad blocks";
    else if (s.Bad(0)) m.must_fail = "block 0 bad";
    else if (256 + 4 * badList.size() > PB) m.must_fail = "no room for the bad blocks in the management page";
    else m.must_fail = why;
    return m;
}

} // namespace sim

// ---- the rows of the table of scheme examples ----

namespace sim {
namespace {

// The flag separates an absent count from a stored 0: the first is refused as missing, the second
// as out of range.
uint32_t LangOf(const ModelInput& in, bool* given) {
    const auto it = in.params.find("Voicemate2 - language cnt");
    *given = it != in.params.end();
    return *given ? it->second : 0;
}

} // namespace

void Voicemate2RowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    bool given = false;
    const uint32_t lang = LangOf(in, &given);
    static const std::vector<uint8_t> kNoImage;
    const VmModel m = Voicemate2Model(in.row->id, lang, given, *in.geometry, bad, in.image ? *in.image : kNoImage,
                                      in.bad_max);
    if (!m.refused.empty()) {
        out.must_fail = "the parameters are refused: " + m.refused;
        return;
    }
    for (const auto& [l, p] : m.blocks) out.blocks.push_back({l, p});
    out.must_fail = m.must_fail;
    const uint32_t pageBytes = in.geometry->PageBytes();
    // The check outlives m, so it owns its data; shared pointers let copies of the function share
    // one set of blocks.
    auto copies = std::make_shared<std::map<uint32_t, std::vector<uint8_t>>>(m.copies);
    auto mgmt = std::make_shared<std::vector<uint8_t>>(m.mgmt);
    out.page_expect = [copies, mgmt, pageBytes](uint32_t logical, uint32_t page, std::vector<uint8_t>& bytes) {
        // Pages matching neither branch leave bytes as the caller passed them.
        if (page == 0 && (logical == 0 || logical == 65)) {
            bytes = *mgmt;
        } else if (auto it = copies->find(logical); it != copies->end()) {
            bytes.assign(it->second.begin() + long(page) * pageBytes, it->second.begin() + long(page + 1) * pageBytes);
        }
        return true;
    };
}

// The example's count, or 4 or 5, or one out of range.
void Voicemate2RowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    out = ParamSetExample(row);
    out.image_blocks = g.blocks;
    // The spans start at 1, as a bad block 0 alone makes the model report a failure.
    out.bad_span = {{1, 600}, {g.blocks - 1600, g.blocks - 1}};
    if (row.id != 0x41) {
        out.kind = ParamSetKind::kValid;
        out.what = "the fixed map";
        return;
    }
    // Here 0 stands for leaving the parameter out, so three of the five draws are refused.
    static const uint32_t kCounts[] = {4, 5, 3, 6, 0};
    const uint32_t n = kCounts[rng() % 5];
    out.kind = n == 4 ? ParamSetKind::kValid : n == 5 ? ParamSetKind::kBoundary : ParamSetKind::kInvalid;
    out.what = n == 0 ? "language cnt absent" : "language cnt " + std::to_string(n);
    out.params.clear();
    if (n != 0) out.params = {{"Voicemate2 - language cnt", n}};
}

// What a target image leaves blank: the dynamic area's shared blocks, and the last blocks of
// every bounded area and of the tail, where a socket's bad blocks push its data.
void Voicemate2RowImage(const SchemeExample& row, const SchemeParams& params, const NandGeometry& g,
                        std::vector<uint8_t>& image) {
    const bool v1 = row.id == 0x41;
    uint64_t n = 3;
    for (const auto& [name, v] : params)
        if (name == "Voicemate2 - language cnt") n = v;
    const uint64_t D = g.blocks, block = uint64_t(g.pages_per_block) * g.PageBytes();
    // A count the model refuses still needs a usable layout here, so 4 takes its place.
    if (v1 && (n < 4 || n > 5)) n = 4;
    const uint64_t r0 = v1 ? D - 398 * n : D - 1524, tail = r0 + 398 * n;
    auto blank = [&](uint64_t from, uint64_t to) {
        for (uint64_t l = from; l < to; ++l)
            if ((l + 1) * block <= image.size()) std::fill_n(image.begin() + long(l * block), block, 0xFF);
    };
    // Up to eight blocks of shift in an area push out blanks instead of data. With 130 and 131
    // bad, logical 382 to 384 all land on 384, and all three are blank for 0x41.
    constexpr uint64_t kRoom = 8;
    blank(v1 ? 88 : 82, v1 ? 129 : 193);
    for (uint64_t end : {uint64_t(65), uint64_t(v1 ? 385 : 449), uint64_t(v1 ? 449 : 513), r0, D}) blank(end - kRoom, end);
    for (uint64_t k = 0; k < n && r0 + 398 * k < tail; ++k) {
        blank(r0 + 398 * k + 68 - kRoom, r0 + 398 * k + 68);
        blank(r0 + 398 * k + 398 - kRoom, r0 + 398 * k + 398);
    }
}

} // namespace sim
