// The relocation-table family (0x6C, 0xC9, 0xE1, 0xDE): a reserve of R blocks below its end T
// takes each socket's bad blocks, lowest bad block first, counting down from T - 1 or (Boot Rom,
// "Reserved block direction" other than 1) up from its start S; a bad block keeps no data and
// its image block lands on its replacement. min(image blocks, device blocks - R) image blocks are
// data. The tables lie over image block 0's own pages:
//   Monahans, Boot Rom  the "NR" page (sim/reloc_model.h) over its last page, then the sector
//                       codes (Monahans with "Spare area": 6 bytes a sector from spare byte 40)
//                       or the Boot Rom parity (30 bytes reversed from spare byte 32) over it
//   Lexmark             page 0's fields and entries, the entries' copy in page 63 at byte 1024,
//                       each under its sector's 16-byte spare slot (00, CRC x3, Hamming word x3)
// A socket with more bad blocks than R, or whose count runs out of blocks, cannot hold its data.
#include <algorithm>
#include <array>
#include <string>

#include "ecc/bch.h"
#include "ecc/crc.h"
#include "ecc/hamming_6byte.h"
#include "ecc/hamming_c3.h"
#include "sim/reloc_model.h"
#include "sim/scheme_models.h"

namespace sim {
namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kLexEntries = 0xB0;
constexpr uint32_t kLexEntriesMax = (kSector - kLexEntries) / 4;

enum class Reloc : uint8_t { kMonahans, kAtmel, kBootRom, kLexmark };

Reloc KindOf(uint32_t id) {
    switch (id) {
    case 0x6C: return Reloc::kMonahans;
    case 0xC9: return Reloc::kAtmel;
    case 0xE1: return Reloc::kBootRom;
    default: return Reloc::kLexmark;
    }
}

struct Params {
    const ModelInput& in;
    uint64_t Get(const char* n, uint64_t fallback) const {
        auto it = in.params.find(n);
        return it == in.params.end() ? fallback : it->second;
    }
    bool Has(const char* n) const { return in.params.count(n) != 0; }
};

const char* ReserveName(Reloc k) {
    switch (k) {
    case Reloc::kBootRom: return "RBA area: Number of blocks";
    case Reloc::kLexmark: return "Lex: Number of Reserved blocks";
    default: return "MON: Number of Reserved blocks";
    }
}

// The reserve as the parameters give it, or why the set-up refuses them.
struct Reserve {
    uint64_t R = 0, T = 0, S = 0;
    bool down = true;
    std::string refused;
};

Reserve ReserveOf(Reloc k, const Params& p, const NandGeometry& g) {
    Reserve r;
    const uint64_t dev = g.blocks;
    if (!p.Has(ReserveName(k))) r.refused = std::string("\"") + ReserveName(k) + "\" is missing";
    r.R = p.Get(ReserveName(k), 0);
    r.T = dev;
    if (r.R > dev) r.refused = "a reserve larger than the device";
    if (k != Reloc::kLexmark && 4 + 4 * r.R >= g.MainBytes()) r.refused = "no room for the table";
    if (k == Reloc::kLexmark && r.R > kLexEntriesMax) r.refused = "more entries than the table's sector holds";
    if (k == Reloc::kBootRom) {
        r.down = p.Get("Reserved block direction", 1) == 1;
        if (p.Has("RBA area: Start block")) {
            r.S = p.Get("RBA area: Start block", 0);
            if (r.S >= dev) r.refused = "a reserve start past the device";
            if (r.S + r.R < dev) r.T = r.S + r.R;
        } else {
            r.S = dev >= r.R ? dev - r.R : 0;
        }
        return r;
    }
    const char* end = k == Reloc::kLexmark ? "Lex: Next Block of Reserved Area" : "MON: Next Block of Reserved Area";
    if (p.Has(end)) {
        r.T = p.Get(end, dev);
        if (r.T > dev || r.T < r.R) r.refused = "a reserve end outside the device";
    }
    return r;
}

// Monahans sector codes over spare bytes 40 + 6j, in the order the bus stores them.
void MonahansCodes(Reloc k, bool wide, bool swapOff, std::vector<uint8_t>& page, uint32_t mainBytes) {
    for (uint32_t j = 0; j < mainBytes / kSector; ++j) {
        uint8_t code[6];
        if (k == Reloc::kMonahans) ecc::ECC_Monahans_6BYTE(page.data() + kSector * j, code, wide ? 2 : 1);
        else ecc::ECC_Monahans_2_3BByte(page.data() + kSector * j, code);
        const unsigned x = wide && (k == Reloc::kMonahans || !swapOff) ? 1 : 0;
        for (unsigned i = 0; i < 6; ++i) page[mainBytes + 40 + 6 * j + i] = code[i ^ x];
    }
}

void BootRomParity(bool wide, std::vector<uint8_t>& page, uint32_t mainBytes) {
    uint8_t p[30];
    ecc::CalBootRomEcc(page.data(), p);
    const unsigned x = wide ? 1 : 0;
    for (unsigned i = 0; i < 30; ++i) page[mainBytes + 32 + (i ^ x)] = p[29 - i];
}

// A Lexmark sector's spare slot: both codes over the sector with every 4-byte word reversed.
void LexSlot(const uint8_t* sector, uint8_t* slot) {
    std::array<uint8_t, kSector> copy;
    for (uint32_t i = 0; i < kSector; ++i) copy[i] = sector[(i & ~3u) + 3 - (i & 3u)];
    uint32_t code = 0;
    unsigned char crc = 0;
    ecc::GenerateECCandCRC_512(copy.data(), &code, &crc);
    slot[0] = 0x00;
    for (unsigned i = 1; i < 4; ++i) slot[i] = crc;
    for (unsigned c = 0; c < 3; ++c)
        for (unsigned i = 0; i < 4; ++i) slot[4 + 4 * c + i] = uint8_t(code >> (8 * i));
}

void Put32(std::vector<uint8_t>& page, uint32_t at, uint32_t v, uint32_t mode) {
    const std::vector<uint8_t> b = reloc_model::Lex32(v, mode);
    std::copy(b.begin(), b.end(), page.begin() + at);
}

struct LexTable {
    uint32_t mode, ids, words_per_block, bad_max;
    std::vector<uint32_t> entries;   // bad block << 16 | replacement
};

// Page 0 and page 63 of block 0 on a 2048-byte page device (512-byte pages: page 0 and page 30).
bool LexPage(const LexTable& t, const NandGeometry& g, uint32_t page, std::vector<uint8_t>& bytes) {
    const uint32_t main = g.MainBytes();
    const uint32_t copyPage = main == 512 ? 30 : 63, copyAt = main == 512 ? 0 : 1024;
    const uint32_t copyOffset = main == 512 ? 15360 : 130048;
    if (page == 0) {
        Put32(bytes, 0x44, t.ids, t.mode);
        Put32(bytes, 0x48, t.words_per_block, t.mode);
        Put32(bytes, 0x4C, t.words_per_block * g.blocks, t.mode);
        Put32(bytes, 0x68, t.bad_max, t.mode);
        Put32(bytes, 0x6C, copyOffset, t.mode);
        Put32(bytes, 0x84, main, t.mode);
        for (size_t k = 0; k < t.entries.size(); ++k) Put32(bytes, uint32_t(kLexEntries + 4 * k), t.entries[k], t.mode);
        LexSlot(bytes.data(), bytes.data() + main);
    } else if (page == copyPage) {
        for (size_t k = 0; k < t.entries.size(); ++k) Put32(bytes, uint32_t(copyAt + 4 * k), t.entries[k], t.mode);
        LexSlot(bytes.data() + copyAt, bytes.data() + main + copyAt / kSector * 16);
    }
    return true;
}

} // namespace

void RelocModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const NandGeometry& g = *in.geometry;
    const Reloc kind = KindOf(in.row->id);
    const Params p{in};
    const Reserve r = ReserveOf(kind, p, g);
    if (!r.refused.empty()) {
        out.must_fail = "the set-up refuses " + r.refused;
        return;
    }
    const auto repl = reloc_model::Replacements(bad, uint32_t(r.T), uint32_t(r.S), r.down, g.blocks);
    if (bad.size() > r.R) out.must_fail = std::to_string(bad.size()) + " bad blocks, more than the reserve's " + std::to_string(r.R);
    else if (!repl) out.must_fail = "no good block left in the reserve for its bad blocks";
    if (!out.must_fail.empty()) return;
    const uint32_t logical = uint32_t(std::min<uint64_t>(in.image_blocks, g.blocks - r.R));
    for (uint32_t n = 0; n < logical; ++n) out.blocks.push_back({n, reloc_model::Phys(bad, *repl, n)});

    const bool wide = g.bus_bytes == 2;
    const uint32_t main = g.MainBytes(), last = g.pages_per_block - 1;
    if (kind == Reloc::kLexmark) {
        if (main != 512 && main != 2048) return;   // no table on other page sizes
        LexTable t{uint32_t(p.Get("Lex: Data Swap Mode", 2)),
                   uint32_t(p.Get("Lex: Manufactory ID", 255) & 0xFF) | uint32_t(p.Get("Lex: Device ID", 255) & 0xFF) << 8,
                   g.main_words * g.pages_per_block, in.bad_max, {}};
        for (size_t k = 0; k < bad.size(); ++k)
            t.entries.push_back((bad[k] & 0xFFFFu) << 16 | (bad[k] >= r.T - r.R ? 0xFFFFu : (*repl)[k] & 0xFFFFu));
        out.page_expect = [t, g](uint32_t l, uint32_t page, std::vector<uint8_t>& bytes) {
            return l != 0 || LexPage(t, g, page, bytes);
        };
        return;
    }
    const std::vector<uint8_t> head = reloc_model::NrHead(bad, *repl, uint32_t(r.R), uint32_t(r.T), wide);
    const bool codes = kind == Reloc::kBootRom || p.Get("Spare area", 0) != 0;
    const bool swapOff = p.Get("ECC Byte Swap Enable", 0) != 0;
    const bool fillFF = kind != Reloc::kBootRom && p.Get("MON: Force filling FF to reserved bad block tables", 0) == 1;
    const uint32_t fillFrom = last > 23 ? last - 23 : 0;
    out.page_expect = [=](uint32_t l, uint32_t page, std::vector<uint8_t>& bytes) {
        if (l != 0) return true;
        if (page != last) return !(fillFF && page >= fillFrom);
        std::copy(head.begin(), head.end(), bytes.begin());
        if (kind == Reloc::kBootRom) BootRomParity(wide, bytes, main);
        else if (codes) MonahansCodes(kind, wide, swapOff, bytes, main);
        return true;
    };
}

// Reserves and directions: valid ones well above the image, the largest one the table can
// list, ones smaller than the bad blocks drawn (the sockets with more fail alone), and sets the
// set-up refuses.
void RelocDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    auto draw = [&rng](uint32_t lo, uint32_t hi) { return lo + uint32_t(rng() % (hi - lo + 1)); };
    const Reloc kind = KindOf(row.id);
    const uint32_t dev = g.blocks;
    const uint32_t image = draw(1, 24);
    uint32_t R = draw(8, 40);
    out.kind = ParamSetKind::kValid;
    out.what = "valid";
    out.image_blocks = image;
    out.bad_span = {{1, image + 4}, {dev - 4, dev - 1}};
    SchemeParams extra;
    switch (rng() % 8) {
    case 0:
        out.kind = ParamSetKind::kBoundary;
        out.what = "a reserve of a block or two";
        R = draw(1, 2);
        break;
    case 1:
        out.kind = ParamSetKind::kBoundary;
        out.what = "a reserve of none";
        R = 0;
        break;
    case 2:
        out.kind = ParamSetKind::kBoundary;
        out.what = "the largest reserve its table lists";
        R = kind == Reloc::kLexmark ? kLexEntriesMax : (g.MainBytes() - 4) / 4 - 1;
        break;
    case 3:
        out.kind = ParamSetKind::kInvalid;
        out.what = "a reserve larger than the device";
        R = dev + draw(1, 8);
        break;
    case 4:
        out.kind = ParamSetKind::kInvalid;
        out.what = "a reserve the table cannot list";
        R = kind == Reloc::kLexmark ? kLexEntriesMax + draw(1, 8) : (g.MainBytes() - 4) / 4 + draw(0, 8);
        break;
    case 5:
        if (kind == Reloc::kBootRom) {
            out.kind = ParamSetKind::kInvalid;
            out.what = "a reserve start past the device";
            extra.push_back({"RBA area: Start block", dev + draw(0, 4)});
        } else {
            out.kind = ParamSetKind::kInvalid;
            out.what = "a reserve end past the device";
            extra.push_back({kind == Reloc::kLexmark ? "Lex: Next Block of Reserved Area" : "MON: Next Block of Reserved Area",
                             dev + draw(1, 8)});
        }
        break;
    default:
        if (kind == Reloc::kBootRom && rng() % 2) {
            out.what = "valid, a reserve start above the image";
            extra.push_back({"RBA area: Start block", draw(image + 8, dev - R)});
        } else if (kind != Reloc::kBootRom && rng() % 2) {
            out.what = "valid, a reserve end inside the device";
            const uint32_t T = draw(image + R + 8, dev);
            extra.push_back({kind == Reloc::kLexmark ? "Lex: Next Block of Reserved Area" : "MON: Next Block of Reserved Area", T});
            out.bad_span.push_back({T - 4, T - 1});
        }
        break;
    }
    out.params = row.params;
    for (auto& [n, v] : out.params)
        if (n == ReserveName(kind)) v = R;
    if (kind == Reloc::kBootRom) {
        for (auto& [n, v] : out.params)
            if (n == "Reserved block direction") v = rng() % 2;
    } else if (kind != Reloc::kLexmark) {
        for (auto& [n, v] : out.params)
            if (n == "Spare area") v = rng() % 2;
        if (rng() % 4 == 0) out.params.push_back({"MON: Force filling FF to reserved bad block tables", 1});
    } else if (rng() % 2) {
        out.params.push_back({"Lex: Data Swap Mode", draw(0, 2)});
    }
    out.params.insert(out.params.end(), extra.begin(), extra.end());
}

void RelocImage(const SchemeExample&, const SchemeParams&, const NandGeometry& g, std::vector<uint8_t>& image) {
    // The Lexmark read-back decodes 20 entry slots: the bytes after the entries read as empty
    // ones, so that a device holding an earlier job's table gives back that job's bad blocks.
    for (uint32_t k = kLexEntries; k < kLexEntries + 4 * 20 && k < g.MainBytes() && k < image.size(); ++k)
        image[k] = 0xFF;
}

} // namespace sim
