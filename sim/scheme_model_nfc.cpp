// The NFC partition table schemes' rules; see scheme_model_nfc.h.
#include "sim/scheme_model_nfc.h"

#include "sim/scheme_models.h"

#include <algorithm>
#include <cstring>

#include "ecc/hamming_vec.h"
#include "ecc/rs.h"

namespace sim::nfc {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

bool Bad(const std::vector<uint32_t>& bad, uint32_t b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); }

uint32_t Value(const std::map<std::string, uint32_t>& p, const std::string& name, uint32_t dflt) {
    auto it = p.find(name);
    return it == p.end() ? dflt : it->second;
}

// Copies the scheme writes at the top of the table partition.
uint32_t TopCopies(const Setup& s) {
    if (s.kind == Kind::kTopHamming) return 1;
    if (s.kind == Kind::kTopRs) return s.bbt_enabled == 0 ? 2 : 0;
    return 0;
}
bool IsCopy(const Setup& s, uint32_t logical) {
    const uint32_t n = TopCopies(s);
    return logical < s.g.blocks && logical >= s.g.blocks - n;
}
// The data blocks of the table partition other than the copies: from End down on 0xDC.
std::vector<uint32_t> TableData(const Setup& s, const Part& p) {
    std::vector<uint32_t> out;
    const uint32_t first = s.kind == Kind::kTopRs ? p.end + 1 - p.length : p.start;
    for (uint32_t b = first; b < first + p.length; ++b)
        if (!IsCopy(s, b)) out.push_back(b);
    return out;
}

std::string Refusal(const Setup& s, const Part& p, const Part* below, bool gap) {
    if (p.end >= s.g.blocks) return "Partition End Address exceeds device size.";
    if (p.end < p.start) return "Partition Start address exceeds end address.";
    if (p.length > p.end - p.start + 1) return "Partition length exceeds partition size.";
    if (gap || (below != nullptr && p.start <= below->end)) return "Partition overlap.";
    return "";
}

// Stream byte n of the two-bit table: blocks 4n .. 4n + 3, 11 good, 00 bad, block 4n in bits 1-0.
uint8_t StreamByte(const std::vector<uint32_t>& bad, uint32_t n, uint32_t blocks) {
    uint8_t v = 0xFF;
    for (uint32_t k = 0; k < 4; ++k)
        if (4 * n + k < blocks && Bad(bad, 4 * n + k)) v = uint8_t(v & ~(3u << (2 * k)));
    return v;
}

void Exchange(std::vector<uint8_t>& p) {
    for (size_t k = 0; k + 1 < p.size(); k += 2) std::swap(p[k], p[k + 1]);
}

} // namespace

bool KindOf(uint32_t id, Kind* kind) {
    switch (id) {
    case 0xAD: *kind = Kind::kTopHamming; return true;
    case 0xDC: *kind = Kind::kTopRs; return true;
    case 0xA0: *kind = Kind::kEveryBlock; return true;
    default: return false;
    }
}

std::string SetupRead(uint32_t id, const std::map<std::string, uint32_t>& params, const NandGeometry& g, Setup* out) {
    Setup s;
    if (!KindOf(id, &s.kind)) return "not an NFC table scheme";
    s.g = g;
    s.bbt_enabled = s.kind == Kind::kTopRs ? Value(params, "BBT Enabled", 0) : 0;
    if (s.bbt_enabled > 1) return "BBT Enabled must be 0 or 1, not " + std::to_string(s.bbt_enabled) + ".";
    bool prevUsed = true;
    for (unsigned i = 0; i < 16; ++i) {
        const std::string n = "QMP Partition " + std::to_string(i + 1);
        const Part p{i, Value(params, n + " Start", kNone), Value(params, n + " End", kNone),
                     Value(params, n + " Length", 0)};
        if (p.end != kNone && p.end >= g.blocks) return "Partition End Address exceeds device size.";
        const bool used = p.start != kNone;
        if (used) {
            const bool gap = s.kind != Kind::kEveryBlock && i > 0 && !prevUsed;
            const std::string why = Refusal(s, p, s.parts.empty() ? nullptr : &s.parts.back(), gap);
            if (!why.empty()) return why;
            s.parts.push_back(p);
        }
        prevUsed = used;
    }
    if (s.parts.empty()) return "No partition in use: nothing of the image would be programmed.";
    const uint32_t offset = Value(params, "Bad Block Marker Offset", 0);
    if (s.kind != Kind::kEveryBlock && Value(params, "Special BB Mark Valid", 0) != 0 && offset >= 63)
        return "Bad Block Marker Offset " + std::to_string(offset) + " is outside the bad block mark table (0 to 62)";
    const uint32_t capacity = s.kind == Kind::kTopHamming ? 4 * (g.main_words / 4) : s.kind == Kind::kTopRs ? 4096 : 2048;
    if (g.blocks > capacity) return "The bad block table holds " + std::to_string(capacity) + " blocks";
    const Part& last = s.parts.back();
    if (TopCopies(s) != 0 && TableData(s, last).size() + TopCopies(s) > last.end - last.start + 1)
        return "QMP Partition " + std::to_string(last.index + 1) + " Length leaves no room in its partition for the bad block table.";
    *out = s;
    return "";
}

Plan PlanGet(const Setup& s, const std::vector<uint32_t>& bad) {
    Plan plan;
    auto fail = [&](const std::string& why) {
        if (plan.must_fail.empty()) plan.must_fail = why;
    };
    if (Bad(bad, 0)) fail("Block 0 is bad");
    for (size_t k = 0; k < s.parts.size(); ++k) {
        const Part& p = s.parts[k];
        const bool table = k + 1 == s.parts.size() && TopCopies(s) != 0;
        std::vector<uint32_t> good;
        for (uint32_t b = p.start; b <= p.end; ++b)
            if (!Bad(bad, b)) good.push_back(b);
        if (!table) {
            // Skip inside the partition: data block Start + t on its (t+1)-th good block.
            if (good.size() < p.length) fail("Not enough blocks in partition " + std::to_string(p.index));
            for (uint32_t t = 0; t < p.length && t < good.size(); ++t) plan.blocks[p.start + t] = good[t];
            // 0xA0: page 0 of the last partition's data blocks, unless that partition is partition 1.
            const bool onlyFirst = s.parts[0].index == 0 && p.start == s.parts[0].start;
            if (s.kind == Kind::kEveryBlock && k + 1 == s.parts.size() && !onlyFirst)
                for (uint32_t t = 0; t < p.length && t < good.size(); ++t) {
                    plan.table_blocks.push_back(good[t]);
                    plan.mirror[good[t]] = false;
                }
            continue;
        }
        // Copies on the highest good blocks, main copy highest; the data around them.
        if (good.empty()) {
            fail("Too many bad blocks in partition " + std::to_string(p.index));
            continue;
        }
        std::vector<uint32_t> data = TableData(s, p);
        if (good.size() < data.size() + TopCopies(s)) fail("Not enough blocks in partition " + std::to_string(p.index));
        std::vector<uint32_t> rest = good;
        for (uint32_t c = 0; c < TopCopies(s) && !rest.empty(); ++c) {
            const uint32_t phys = rest.back();
            rest.pop_back();
            plan.blocks[s.g.blocks - 1 - c] = phys;
            plan.table_blocks.push_back(phys);
            plan.mirror[phys] = c == 1;
        }
        if (s.kind == Kind::kTopRs) {
            std::reverse(data.begin(), data.end());
            std::reverse(rest.begin(), rest.end());
        }
        for (size_t t = 0; t < data.size() && t < rest.size(); ++t) plan.blocks[data[t]] = rest[t];
    }
    return plan;
}

std::vector<uint8_t> TablePage(const Setup& s, const std::vector<uint32_t>& bad, bool mirror, const uint8_t* imagePage) {
    const NandGeometry& g = s.g;
    std::vector<uint8_t> p(g.PageBytes(), 0xFF);
    const uint8_t main[] = {'B', 'b', 't', '0', 0x01, 0xFF};
    const uint8_t mirrorSig[] = {'1', 't', 'b', 'B', 0x01, 0xFF};
    switch (s.kind) {
    case Kind::kTopHamming: {
        const uint32_t L = g.main_words / 4;
        p.assign(imagePage, imagePage + g.PageBytes());
        for (uint32_t n = 0; n < L; ++n) p[n] = StreamByte(bad, n, g.blocks);
        std::memcpy(&p[L], main, 6);
        if (g.bus_bytes == 2) Exchange(p);
        const uint32_t e = ecc::make_ecc_512byte(p.data());
        const uint32_t f = ecc::make_ecc_3byte(&p[L]);
        p[L + 6] = uint8_t(e);
        p[L + 7] = uint8_t(e >> 8);
        p[L + 8] = uint8_t(e >> 16);
        p[L + 9] = uint8_t(f);
        p[L + 10] = uint8_t(f >> 8);
        break;
    }
    case Kind::kTopRs:
        for (uint32_t n = 0; n < 1024; ++n) p[n < 512 ? n : n + 16] = StreamByte(bad, n, g.blocks);
        std::memcpy(&p[512], mirror ? mirrorSig : main, 6);
        p[518] = 0xFF;
        if (g.bus_bytes == 2) {
            p[519] = 0xC8;   // the record's first parity byte, which the exchange moves into sector 0's data
            Exchange(p);
        }
        ecc::calc_ecc(p.data(), &p[512]);
        ecc::calc_ecc(&p[528], &p[528 + 512]);
        break;
    case Kind::kEveryBlock:
        for (uint32_t n = 0; n < 512; ++n) p[n] = StreamByte(bad, n, g.blocks);
        if (g.bus_bytes == 2) {
            const uint8_t r16[] = {0x62, 0x42, 0x30, 0x74, 0xFF, 0x01};
            std::memcpy(&p[512], r16, 6);
        } else {
            std::memcpy(&p[512], main, 5);
        }
        ecc::calc_ecc(p.data(), &p[512]);
        break;
    }
    return p;
}

bool TableDecode(const Setup& s, const std::vector<uint8_t>& page, uint32_t ownBlock, std::vector<uint32_t>* bad) {
    const uint32_t at = s.kind == Kind::kTopHamming ? s.g.main_words / 4 : 512;
    const uint8_t main[] = {'B', 'b', 't', '0', 0x01, 0xFF};
    if (page.size() < at + 6 || std::memcmp(&page[at], main, 6) != 0) return false;
    bad->clear();
    for (uint32_t b = 0; b < s.g.blocks; ++b) {
        uint32_t n = b / 4;
        if (s.kind == Kind::kTopRs && n >= 512) n += 16;
        if (s.kind == Kind::kTopHamming && n >= at) break;
        if (((page[n] >> (2 * (b % 4))) & 3u) == 0 && b != ownBlock) bad->push_back(b);
    }
    return true;
}

} // namespace sim::nfc

// ---------------------------------------------------------------------------------------------
// The campaign's row: the model, the parameter draw and the image.

namespace sim {

void NfcRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    nfc::Setup s;
    const std::string why = nfc::SetupRead(in.row->id, in.params, *in.geometry, &s);
    if (!why.empty()) {
        out.must_fail = "a parameter set the scheme refuses (" + why + ")";
        return;
    }
    const nfc::Plan plan = nfc::PlanGet(s, bad);
    out.must_fail = plan.must_fail;
    for (const auto& [logical, phys] : plan.blocks)
        if (logical < in.image_blocks) out.blocks.push_back({logical, phys});
    std::map<uint32_t, bool> table;   // logical block -> its page 0 holds the mirror copy
    for (const auto& [logical, phys] : plan.blocks)
        if (plan.mirror.count(uint32_t(phys))) table[logical] = plan.mirror.at(uint32_t(phys));
    // Page 0 of a copy's block is the table; the Hamming layout writes it over the image's page,
    // which is the one handed in for the last block.
    out.page_expect = [s, bad, table](uint32_t logical, uint32_t page, std::vector<uint8_t>& bytes) {
        auto it = table.find(logical);
        if (page == 0 && it != table.end()) bytes = nfc::TablePage(s, bad, it->second, bytes.data());
        return true;
    };
}

namespace {

uint32_t Pick(SeededRng& rng, uint32_t lo, uint32_t hi) { return lo + uint32_t(rng() % (hi - lo + 1)); }

// Partitions upwards from block 0, 3 to 8 blocks each, data 1 to the size, gaps 0 to 2.
std::vector<std::array<uint32_t, 3>> LowParts(SeededRng& rng, unsigned n) {
    std::vector<std::array<uint32_t, 3>> parts;
    uint32_t at = Pick(rng, 0, 2);
    for (unsigned i = 0; i < n; ++i) {
        const uint32_t size = Pick(rng, 3, 8);
        parts.push_back({at, at + size - 1, Pick(rng, 1, size)});
        at += size + Pick(rng, 0, 2);
    }
    return parts;
}

} // namespace

void NfcRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    nfc::Kind kind = nfc::Kind::kTopHamming;
    nfc::KindOf(row.id, &kind);
    const bool top = kind != nfc::Kind::kEveryBlock;
    const uint32_t copies = kind == nfc::Kind::kTopHamming ? 1 : kind == nfc::Kind::kTopRs ? 2 : 0;
    const uint32_t dev = g.blocks;
    static const char* const kShapes[] = {
        "valid", "valid", "valid, tables off",
        "data filling the table partition", "table partition of the copies alone", "last partition below the top",
        "one partition",
        "out of order", "overlapping", "length past end", "none in use", "end past the device", "a partition left out between",
        "no room for the table", "BBT Enabled out of range", "mark offset past the table",
    };
    const std::string what = kShapes[rng() % std::size(kShapes)];
    auto parts = LowParts(rng, Pick(rng, 1, 3));
    const uint32_t size = Pick(rng, std::max(copies, 2u), 8);
    std::array<uint32_t, 3> last = {dev - size, dev - 1, Pick(rng, 1, size - (top ? std::min(copies, size - 1) : 0))};
    SchemeParams extra;
    ParamSetKind k = ParamSetKind::kValid;
    if (what == "valid, tables off") {
        extra.push_back({"BBT Enabled", kind == nfc::Kind::kTopRs ? 1u : 0u});
    } else if (what == "data filling the table partition") {
        last[2] = size;
        k = ParamSetKind::kBoundary;
    } else if (what == "table partition of the copies alone") {
        last = {dev - std::max(copies, 1u), dev - 1, std::max(copies, 1u)};
        k = ParamSetKind::kBoundary;
    } else if (what == "last partition below the top") {
        last = {dev - size - 4, dev - 5, Pick(rng, 1, size - (top ? 1 : 0))};
        if (kind == nfc::Kind::kTopRs) last[2] = std::min(last[2], size - 2);
        k = ParamSetKind::kBoundary;
    } else if (what == "one partition") {
        parts.clear();
        last = {0, dev - 1, Pick(rng, 1, 40)};
        k = ParamSetKind::kBoundary;
    } else if (what == "out of order") {
        std::swap(parts.front(), last);
        k = ParamSetKind::kInvalid;
    } else if (what == "overlapping") {
        last[0] = parts.back()[1];
        last[2] = 1;
        k = ParamSetKind::kInvalid;
    } else if (what == "length past end") {
        parts.back()[2] = parts.back()[1] - parts.back()[0] + 1 + Pick(rng, 1, 10);
        k = ParamSetKind::kInvalid;
    } else if (what == "none in use") {
        parts.clear();
        last = {0xFFFFFFFFu, 0xFFFFFFFFu, 0};
        k = ParamSetKind::kInvalid;
    } else if (what == "end past the device") {
        last[1] = dev + Pick(rng, 0, 8);
        k = ParamSetKind::kInvalid;
    } else if (what == "a partition left out between") {
        parts.push_back({0xFFFFFFFFu, 0xFFFFFFFFu, 0});
        k = top ? ParamSetKind::kInvalid : ParamSetKind::kValid;
    } else if (what == "no room for the table") {
        if (top) last = {dev - size - 4, dev - 5, size};
        k = top ? ParamSetKind::kInvalid : ParamSetKind::kBoundary;
    } else if (what == "BBT Enabled out of range") {
        extra.push_back({"BBT Enabled", Pick(rng, 2, 5)});
        k = kind == nfc::Kind::kTopRs ? ParamSetKind::kInvalid : ParamSetKind::kValid;
    } else if (what == "mark offset past the table") {
        extra.push_back({"Special BB Mark Valid", 1});
        extra.push_back({"Bad Block Marker Offset", Pick(rng, 63, 70)});
        k = top ? ParamSetKind::kInvalid : ParamSetKind::kValid;
    }
    if (last[0] != 0xFFFFFFFFu || parts.empty()) parts.push_back(last);
    out.kind = k;
    out.what = what;
    out.params = QmpPartitionParams(parts);
    for (const auto& [n, v] : row.params)
        if (n.rfind("QMP Partition ", 0) != 0) out.params.push_back({n, v});
    for (const auto& e : extra) {
        auto it = std::find_if(out.params.begin(), out.params.end(), [&](const auto& p) { return p.first == e.first; });
        if (it != out.params.end()) it->second = e.second;
        else out.params.push_back(e);
    }
    out.image_blocks = dev;
    for (const auto& p : parts) {
        if (p[0] >= dev) continue;
        const uint32_t hi = std::min<uint64_t>({uint64_t(p[0]) + p[2] + 4, p[1], dev - 1});
        out.bad_span.push_back({std::max(p[0], 1u), std::max(hi, std::max(p[0], 1u))});
    }
    if (out.bad_span.empty()) out.bad_span.push_back({1, 8});
    out.bad_span.push_back({dev - 8, dev - 1});
}

void NfcRowImage(const SchemeExample&, const SchemeParams&, const NandGeometry& g, std::vector<uint8_t>& image) {
    const uint8_t marker[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
    const size_t at = size_t(g.blocks - 1) * g.pages_per_block * g.PageBytes();
    if (image.size() >= at + sizeof marker) std::memcpy(&image[at], marker, sizeof marker);
}

} // namespace sim
