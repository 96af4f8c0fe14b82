// The two-bit table writers (0xB8, 0xC5, 0xE3, 0xAE): each socket's table of its own bad blocks,
// two bits a block (block 4k in bits 1-0 of stream byte k; 11 good, 00 bad), written at the top of
// the device whatever the image's size:
//   0xB8  QMP partitions; page 0 of the last block "Bbt0", of the one before "1tbB", in 528-byte
//         sectors (512 stream bytes, signature record in sector 0, RS parity at 519-527); pages
//         1 and up 0xFF. A bad block among the last four fails the socket.
//   0xC5  the device-wide skip, the host programming only each partition's data blocks (given in
//         main-area bytes); page 0 of the last two blocks: the stream, the record at 512 ("1tbB"
//         below "Bbt0"), the BCH parity of bytes 0-519 at 520.
//   0xE3  the device-wide skip; the two highest good blocks hold a header page ("BBT\0", copy,
//         0x200, count) and a map page (10 at the two top block numbers), 16-bit codes of eighths
//         of the main area in the spare area. No image block at or above the lower copy.
//   0xAE  image blocks keep their numbers, each bad block below U - 5 (U = blocks - BB max)
//         taking the next good block of the pool from U - 5; the five highest good blocks hold
//         three BBT and two BBM tables (pool index per block) with 3-byte codes and a marker.
#include <algorithm>
#include <string>

#include "ecc/bch.h"
#include "ecc/hamming_posxor.h"
#include "ecc/hamming_vec.h"
#include "ecc/rs.h"
#include "sim/nand_device.h"
#include "sim/scheme_models.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

bool Listed(const std::vector<uint32_t>& bad, uint64_t b) { return std::binary_search(bad.begin(), bad.end(), b); }

// Stream byte n of blocks 4n .. 4n + 3.
uint8_t StreamByte(const std::vector<uint32_t>& bad, uint32_t n, uint32_t dev) {
    uint8_t v = 0xFF;
    for (uint32_t k = 0; k < 4; ++k)
        if (4 * n + k < dev && Listed(bad, 4 * n + k)) v = uint8_t(v & ~(3u << (2 * k)));
    return v;
}

uint64_t Param(const ModelInput& in, const std::string& n, uint64_t fallback) {
    auto it = in.params.find(n);
    return it == in.params.end() ? fallback : it->second;
}

// The physical blocks from the top that are not bad, highest first.
std::vector<uint32_t> GoodFromTop(const std::vector<uint32_t>& bad, uint32_t dev, unsigned n) {
    std::vector<uint32_t> out;
    for (uint32_t b = dev; b-- > 0 && out.size() < n;)
        if (!Listed(bad, b)) out.push_back(b);
    return out;
}

// Each table page where it must stand; the rest of its block erased.
struct TablePages {
    std::vector<std::pair<uint32_t, std::vector<Bytes>>> blocks;   // physical block, pages 0..

    std::string Check(const NandDevice& dev) const {
        const NandGeometry& g = dev.Geometry();
        for (const auto& [block, pages] : blocks)
            for (uint32_t pg = 0; pg < g.pages_per_block; ++pg) {
                const std::vector<uint8_t> got = dev.PageGet(dev.Row(block, pg));
                const Bytes want = pg < pages.size() ? pages[pg] : Bytes(g.PageBytes(), 0xFF);
                for (size_t i = 0; i < got.size(); ++i)
                    if (got[i] != want[i]) {
                        char t[128];
                        std::snprintf(t, sizeof t, "table block %u page %u byte %zu: device 0x%02X, rule 0x%02X", block, pg,
                                      i, unsigned(got[i]), unsigned(want[i]));
                        return t;
                    }
            }
        return "";
    }
};

void TablesSet(SocketModel& out, const TablePages& t) {
    for (const auto& b : t.blocks) out.structure_blocks.push_back(b.first);
    out.structures = [t](const NandDevice& dev) { return t.Check(dev); };
}

// ---- 0xB8 ----

Bytes UbootPage(const std::vector<uint32_t>& bad, bool mainCopy, const NandGeometry& g) {
    Bytes p(g.PageBytes(), 0xFF);
    const uint32_t sectors = g.MainBytes() / 512;
    for (uint32_t n = 0; n < (g.blocks + 3) / 4 && n < 512 * sectors; ++n) p[528 * (n / 512) + n % 512] = StreamByte(bad, n, g.blocks);
    const char* sig = mainCopy ? "Bbt0" : "1tbB";
    std::copy(sig, sig + 4, p.begin() + 512);
    p[516] = 0x01;
    for (uint32_t k = 0; k < sectors; ++k) ecc::calc_ecc(&p[528 * k], &p[528 * k + 512]);
    return p;
}

void UbootModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const NandGeometry& g = *in.geometry;
    FamilyPlacement(SchemeFamily::kQmp, in, bad, out);
    for (uint32_t b : bad)
        if (b + 4 >= g.blocks && out.must_fail.empty()) out.must_fail = "a bad block among the last four blocks";
    TablePages t;
    t.blocks.push_back({g.blocks - 2, {UbootPage(bad, false, g)}});
    t.blocks.push_back({g.blocks - 1, {UbootPage(bad, true, g)}});
    TablesSet(out, t);
}

// ---- 0xC5 ----

Bytes Imx51Page(const std::vector<uint32_t>& bad, bool mainCopy, const NandGeometry& g) {
    Bytes p(g.PageBytes(), 0xFF);
    for (uint32_t n = 0; n < std::min<uint32_t>(512, (g.blocks + 3) / 4); ++n) p[n] = StreamByte(bad, n, g.blocks);
    const char* sig = mainCopy ? "Bbt0" : "1tbB";
    std::copy(sig, sig + 4, p.begin() + 512);
    p[516] = 0x01;
    ecc::ECC_Skip_iMX51_8BYTE(p.data(), p.data() + 520);
    return p;
}

// The blocks the host programs: each partition's data blocks yes, the rest of it no, the blocks
// after the last partition no (a gap between partitions keeps the host's selection: all).
std::vector<bool> Imx51Selected(const ModelInput& in, std::string& refused) {
    const NandGeometry& g = *in.geometry;
    const uint64_t bb = uint64_t(g.pages_per_block) * g.MainBytes();
    std::vector<bool> on(g.blocks, true);
    const uint64_t n = Param(in, "SMP Partition Number", 0);
    if (n == 0 || n > 16) refused = "a partition count outside 1 to 16";
    uint64_t after = 0;
    for (uint64_t i = 1; i <= n && n <= 16 && refused.empty(); ++i) {
        const std::string p = "SMP Partition " + std::to_string(i) + " ";
        const uint64_t start = Param(in, p + "Start", 0) / bb;
        const uint64_t end = (Param(in, p + "End", 0) + 1) / bb;   // one past
        const uint64_t len = (Param(in, p + "Length", 0) + bb - 1) / bb;
        if (end == 0 || end > g.blocks || start >= end || len > end - start) {
            refused = "partition " + std::to_string(i) + " does not fit";
            break;
        }
        for (uint64_t b = start; b < end; ++b) on[b] = b - start < len;
        after = end;
    }
    for (uint64_t b = after; b + 2 < g.blocks; ++b) on[b] = false;
    return on;
}

void Imx51Model(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const NandGeometry& g = *in.geometry;
    std::string refused;
    const std::vector<bool> on = Imx51Selected(in, refused);
    if (!refused.empty()) {
        out.must_fail = "the set-up refuses " + refused;
        return;
    }
    const uint32_t n = std::min<uint32_t>(in.image_blocks, g.blocks > in.bad_max ? g.blocks - in.bad_max : 0);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t p = ModelNthGood(0, i, bad);
        if (p + 2 >= g.blocks) {
            out.must_fail = "image block " + std::to_string(i) + " skips onto the tables";
            break;
        }
        if (on[i]) out.blocks.push_back({i, p});
    }
    TablePages t;
    t.blocks.push_back({g.blocks - 2, {Imx51Page(bad, false, g)}});
    t.blocks.push_back({g.blocks - 1, {Imx51Page(bad, true, g)}});
    TablesSet(out, t);
}

// ---- 0xE3 ----

void SgCodes(Bytes& p, uint32_t main) {
    for (unsigned m = 0; m < 8; ++m) {
        uint8_t code[2];
        ecc::NAND_m_Ecc1Calculate(&p[m * (main / 8)], code, 256);
        p[main + 2 * m] = code[1];
        p[main + 2 * m + 1] = code[0];
    }
}

void Le32(Bytes& p, uint32_t at, uint32_t v) {
    for (unsigned k = 0; k < 4; ++k) p[at + k] = uint8_t(v >> (8 * k));
}

void SgModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const NandGeometry& g = *in.geometry;
    const std::vector<uint32_t> top = GoodFromTop(bad, g.blocks, 2);
    if (top.size() < 2) {
        out.must_fail = "no two good blocks for the tables";
        return;
    }
    const uint32_t n = std::min<uint32_t>(in.image_blocks, g.blocks > in.bad_max ? g.blocks - in.bad_max : 0);
    for (uint32_t k = 0; k < n; ++k) {
        const uint64_t p = ModelNthGood(0, k, bad);
        if (p >= top[1]) {
            out.must_fail = "image block " + std::to_string(k) + " reaches the tables";
            break;
        }
        out.blocks.push_back({k, p});
    }
    const uint32_t main = g.MainBytes();
    TablePages t;
    for (uint32_t copy = 0; copy < 2; ++copy) {
        Bytes header(g.PageBytes(), 0xFF), map(g.PageBytes(), 0xFF);
        std::fill(header.begin(), header.begin() + 64, 0x00);
        const char sig[4] = {'B', 'B', 'T', '\0'};
        std::copy(sig, sig + 4, header.begin());
        Le32(header, 8, copy);
        Le32(header, 12, 0x200);
        Le32(header, 16, uint32_t(bad.size()));
        for (uint32_t k = 0; k < std::min<uint32_t>(main, (g.blocks + 3) / 4); ++k) map[k] = StreamByte(bad, k, g.blocks);
        for (uint32_t b : {g.blocks - 1, g.blocks - 2})   // 10 whatever the block's state
            map[b / 4] = uint8_t((map[b / 4] & ~(3u << (2 * (b % 4)))) | (2u << (2 * (b % 4))));
        SgCodes(header, main);
        SgCodes(map, main);
        t.blocks.push_back({top[copy], {header, map}});
    }
    TablesSet(out, t);
}

// ---- 0xAE ----

void MotoCodes(Bytes& p, uint32_t main, const char* marker) {
    for (uint32_t j = 0; j < main / 512; ++j) ecc::ECC_Hamming_3BYTE(&p[512 * j], &p[main + 40 + 3 * j], 1);
    if (marker == nullptr) return;
    p[main + 1] = 0x00;
    std::copy(marker, marker + 4, p.end() - 4);
}

void MotoModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const NandGeometry& g = *in.geometry;
    const uint32_t main = g.MainBytes();
    if (g.blocks <= in.bad_max + 6) {
        out.must_fail = "the set-up refuses a device without room for the tables";
        return;
    }
    const uint32_t U = g.blocks - in.bad_max, pool = U - 5;
    if (in.image_blocks > pool) {
        out.must_fail = "the set-up refuses an image that reaches the tables";
        return;
    }
    const std::vector<uint32_t> tables = GoodFromTop(bad, g.blocks, 5);
    if (tables.size() < 5) {
        out.must_fail = "not five good blocks for the tables";
        return;
    }
    // The j-th listed block below the pool takes the (j+1)-th good block of the pool.
    std::vector<std::pair<uint32_t, uint32_t>> repl;
    uint64_t c = pool;
    for (uint32_t b : bad) {
        if (b >= pool) continue;
        while (Listed(bad, c)) ++c;
        if (c >= tables[4]) {
            out.must_fail = "the pool runs into the tables";
            return;
        }
        repl.push_back({b, uint32_t(c++)});
    }
    for (uint32_t n = 0; n < in.image_blocks; ++n) {
        uint32_t p = n;
        for (const auto& [b, r] : repl)
            if (b == n) p = r;
        out.blocks.push_back({n, p});
    }
    // The stream over the main bytes of consecutive pages.
    std::vector<Bytes> bbt((g.blocks + 4 * main - 1) / (4 * main), Bytes(g.PageBytes(), 0xFF));
    for (uint32_t n = 0; n < (g.blocks + 3) / 4; ++n) bbt[n / main][n % main] = StreamByte(bad, n, g.blocks);
    const uint32_t bbmPages = std::max<uint32_t>((2 * g.blocks + main - 1) / main, 2 * g.blocks / main + (main > 512 ? 1 : 0));
    std::vector<Bytes> bbm(bbmPages, Bytes(g.PageBytes(), 0xFF));
    for (const auto& [b, r] : repl) {
        Bytes& p = bbm[2 * b / main];
        p[(2 * b) % main] = uint8_t(r - pool);
        p[(2 * b) % main + 1] = uint8_t((r - pool) >> 8);
    }
    static const char* const kMarkers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
    TablePages t;
    for (unsigned k = 0; k < 5; ++k) {
        std::vector<Bytes> pages = k < 3 ? bbt : bbm;
        for (size_t pg = 0; pg < pages.size(); ++pg) MotoCodes(pages[pg], main, pg == 0 ? kMarkers[k] : nullptr);
        t.blocks.push_back({tables[k], pages});
    }
    TablesSet(out, t);
}

uint32_t Draw(SeededRng& rng, uint32_t lo, uint32_t hi) { return lo + uint32_t(rng() % (hi - lo + 1)); }

// The partitions in main-area bytes: starts anywhere in their first block, ends anywhere up to
// their last block's last byte, lengths anywhere in their last data block.
void Imx51Draw(SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    const uint32_t bb = g.pages_per_block * g.MainBytes();
    struct Part {
        uint32_t start, end, length;   // blocks: first, last, data
    };
    std::vector<Part> parts;
    uint32_t at = Draw(rng, 0, 2);
    const unsigned n = Draw(rng, 1, 3);
    for (unsigned i = 0; i < n; ++i) {
        const uint32_t size = Draw(rng, 2, 8);
        parts.push_back({at, at + size - 1, Draw(rng, 0, size)});
        at += size + Draw(rng, 0, 2);
    }
    out.kind = ParamSetKind::kValid;
    out.what = "valid";
    uint32_t count = n;
    switch (rng() % 6) {
    case 0:
        out.kind = ParamSetKind::kBoundary;
        out.what = "data filling every partition";
        for (Part& p : parts) p.length = p.end - p.start + 1;
        break;
    case 1:
        out.kind = ParamSetKind::kBoundary;
        out.what = "the last partition reaching the tables";
        parts.back().end = g.blocks - 1;
        break;
    case 2:
        out.kind = ParamSetKind::kInvalid;
        out.what = "length past end";
        parts.back().length = parts.back().end - parts.back().start + 1 + Draw(rng, 1, 4);
        break;
    case 3:
        out.kind = ParamSetKind::kInvalid;
        out.what = "end past the device";
        parts.back().end = g.blocks + Draw(rng, 0, 4);
        break;
    case 4:
        out.kind = ParamSetKind::kInvalid;
        out.what = rng() % 2 ? "no partition" : "more than 16 partitions";
        count = out.what == "no partition" ? 0 : 17;
        break;
    default: break;
    }
    out.params = {{"SMP Partition Number", count}};
    uint32_t image = 1;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        const std::string name = "SMP Partition " + std::to_string(i + 1) + " ";
        const uint64_t len = uint64_t(p.length) * bb - (p.length > 0 ? Draw(rng, 0, bb - 1) : 0);
        out.params.push_back({name + "Start", uint32_t(uint64_t(p.start) * bb + Draw(rng, 0, bb - 1))});
        out.params.push_back({name + "End", uint32_t(std::min<uint64_t>(uint64_t(p.end + 1) * bb - 1, 0xFFFFFFFFu))});
        out.params.push_back({name + "Length", uint32_t(std::min<uint64_t>(len, 0xFFFFFFFFu))});
        image = std::max(image, std::min(p.start + std::max(p.length, 1u), p.start + 24));
    }
    out.image_blocks = std::min(image, 32u);
    out.bad_span = {{1, out.image_blocks + 4}};
}

} // namespace

void Bbt2Draw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    switch (row.id) {
    case 0xB8:
        out = FamilyParamSetDraw(SchemeFamily::kQmp, row, rng, g);
        return;
    case 0xC5: return Imx51Draw(rng, g, out);
    default: break;
    }
    out.kind = ParamSetKind::kValid;
    out.what = "valid";
    out.image_blocks = Draw(rng, 1, 32);
    out.bad_span = {{1, out.image_blocks + 4}};
    if (row.id != 0xAE) return;
    out.bad_span.push_back({g.blocks - 12, g.blocks - 1});   // the pool and the tables
    if (rng() % 4 == 0) {
        out.kind = ParamSetKind::kInvalid;
        out.what = "a mark offset outside the mark table";
        out.params = {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", Draw(rng, 63, 80)}};
    }
}

void Bbt2Model(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    switch (in.row->id) {
    case 0xB8: return UbootModel(in, bad, out);
    case 0xC5: return Imx51Model(in, bad, out);
    case 0xE3: return SgModel(in, bad, out);
    default: return MotoModel(in, bad, out);
    }
}

} // namespace sim
