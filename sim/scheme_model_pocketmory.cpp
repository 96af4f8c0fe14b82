// The PocketMory model; see scheme_model_pocketmory.h. Block numbers are worked out in 64 bits
// and from sets, never by asking the scheme; only the 53-bit sector parity comes from the codec.
#include "sim/scheme_model_pocketmory.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include "ecc/bch.h"
#include "sim/rng.h"
#include "sim/scheme_models.h"

namespace sim {
namespace {

constexpr uint32_t kCxt = 2012;

struct Areas {
    uint64_t st[8], en[8], ln[8];   // 1-based
    uint32_t opt = 0;
};

void Put16(std::vector<uint8_t>& p, size_t at, uint32_t v) {
    p[at] = uint8_t(v & 0xFF);
    p[at + 1] = uint8_t((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The spare layout: four fixed bytes, then for 4 or 8 sectors the page type, the sector
// parities and the parity of the spare bytes themselves, written twice.
void Spare(std::vector<uint8_t>& page, uint32_t main, bool context) {
    uint8_t* sp = page.data() + main;
    sp[0] = 0xFF, sp[1] = 0x00, sp[2] = 0xFF, sp[3] = 0xFF;
    const uint32_t sectors = main / 512;
    if (main % 512 != 0 || (sectors != 4 && sectors != 8)) return;
    sp[8] = context ? 0x00 : 0xFF;
    const uint32_t first = sectors == 4 ? 16 : 24;
    for (uint32_t k = 0; k < sectors; ++k) {
        ecc::enc_reg(512, page.data() + 512 * k, sp + first + 8 * k);
        sp[first + 8 * k + 7] = 0;
    }
    const uint32_t end = first + 8 * sectors;   // 48 or 88
    std::vector<uint8_t> w(512, 0xFF);
    std::copy(sp + 4, sp + end, w.begin());
    ecc::enc_reg(512, w.data(), sp + end);
    sp[end + 7] = 0;
    std::copy(sp + end, sp + end + 8, sp + end + 8);
}

std::string Refusal(const Areas& a, const NandGeometry& g, uint32_t banks) {
    const uint64_t D = g.blocks, S = D / banks;
    for (int k = 1; k <= 7; ++k)
        if (a.en[k] > D || a.en[k] == 0xFFFFFFFFu) return "end past the device";
    for (int k = 2; k <= 7; ++k)
        if (a.st[k] < a.st[k - 1] + a.ln[k - 1]) return "areas out of order";
    if (a.st[7] + a.ln[7] > a.en[7] + 1) return "area 7 past its end";
    if (a.en[7] >= S) return "area 7 past the bank";
    if (S > 16384) return "bank too large";
    if (a.st[7] - a.st[6] > 800) return "reserve too large";
    if (a.st[6] - a.st[5] > 8) return "area 5 too large";
    if (a.en[2] + 1 < a.st[2] + a.ln[2]) return "TOC end below its length";
    if (g.MainBytes() < kCxt) return "page too small for the context";
    const uint32_t need = g.MainBytes() == 2048 ? 64 : g.MainBytes() == 4096 ? 104 : 4;
    if (g.SpareBytes() < need) return "spare too small";
    return "";
}

bool Blank(const std::vector<uint8_t>* image, const NandGeometry& g, uint64_t l) {
    if (image == nullptr) return false;
    const uint64_t bytes = uint64_t(g.pages_per_block) * g.PageBytes();
    for (uint64_t i = l * bytes; i < (l + 1) * bytes && i < image->size(); ++i)
        if ((*image)[i] != 0xFF) return false;
    return true;
}

struct Bank {
    uint64_t base, lstart;
    std::vector<uint8_t> cxt;
};

} // namespace

std::map<std::string, uint32_t> PocketMoryParams(const std::vector<std::array<uint32_t, 3>>& areas, uint32_t option) {
    std::map<std::string, uint32_t> out;
    for (size_t k = 0; k < 7; ++k) {
        const std::string n = "PocketMory " + std::to_string(k + 1) + " ";
        const std::array<uint32_t, 3> a = k < areas.size() ? areas[k] : std::array<uint32_t, 3>{0, 0, 0};
        out[n + "Start"] = a[0];
        out[n + "End"] = a[1];
        out[n + "Length"] = a[2];
        out[n + "Option"] = k == 0 ? option : 0;
    }
    return out;
}

PmModel PocketMoryModel(const std::map<std::string, uint32_t>& params, const NandGeometry& g,
                        const std::vector<uint32_t>& badList, uint32_t imageBlocks, uint32_t badMax,
                        const std::vector<uint8_t>* image) {
    PmModel m;
    Areas a{};
    for (int k = 1; k <= 7; ++k) {
        const std::string n = "PocketMory " + std::to_string(k) + " ";
        for (const char* f : {"Start", "End", "Length", "Option"})
            if (params.find(n + f) == params.end()) {
                m.refused = "missing " + n + f;
                return m;
            }
        a.st[k] = params.at(n + "Start");
        a.en[k] = params.at(n + "End");
        a.ln[k] = params.at(n + "Length");
    }
    a.opt = params.at("PocketMory 1 Option");
    const uint32_t banks = ((a.opt & 0x0F000000u) ? 2 : 1) * ((a.opt & 0xF0000000u) ? 2 : 1);
    const uint64_t f = (a.opt & 0x000F0000u) ? 2 : 1;
    m.refused = Refusal(a, g, banks);
    if (!m.refused.empty()) return m;

    const std::set<uint64_t> bad(badList.begin(), badList.end());
    auto isBad = [&](uint64_t b) { return bad.count(b) != 0; };
    const uint64_t D = g.blocks, S = D / banks, E7 = a.en[7];

    // Selection: gaps and the tail of area 7 left out, the context block and block 0 kept.
    std::set<uint64_t> off;
    for (uint64_t j = 0; j < banks; ++j) {
        const uint64_t L = j * (E7 + 1);
        for (uint64_t b = 0; b < a.st[1]; ++b) off.insert(L + b);
        for (int k = 2; k <= 6; ++k)
            for (uint64_t b = a.st[k - 1] + a.ln[k - 1]; b < a.st[k]; ++b) off.insert(L + b);
        for (uint64_t b = a.st[7] + a.ln[7]; b <= E7; ++b) off.insert(L + b);
    }
    for (uint64_t j = 0; j < banks; ++j) off.erase(j * (E7 + 1) + a.st[5]);
    off.erase(0);
    const uint64_t mappedEnd = (banks - 1) * (E7 + 1) + S;

    // The map, and the contexts.
    std::map<uint64_t, uint64_t> map;
    std::vector<Bank> bk(banks);
    for (uint64_t j = 0; j < banks; ++j) {
        bk[j].base = j * S;
        bk[j].lstart = j * (E7 + 1);
        for (uint64_t b = 0; b < S; ++b) map[bk[j].lstart + b] = bk[j].base + b;
    }
    bool tocShort = false, reserveShort = false, systemBad = false;
    for (uint64_t j = 0; j < banks; ++j) {
        const uint64_t base = bk[j].base, L = bk[j].lstart;
        systemBad |= isBad(base);
        uint64_t tocBad = 0;
        for (uint64_t b = a.st[2]; b <= a.en[2] && b < S; ++b) tocBad += isBad(base + b);
        tocShort |= tocBad + a.ln[2] > a.en[2] - a.st[2] + 1;
        uint64_t toc = a.st[2];
        while (toc < a.en[2] && toc + 1 < S && isBad(base + toc)) ++toc;
        map[L + a.st[2]] = base + toc;
        if (j == 0) {
            std::vector<uint64_t> pairs;
            for (uint64_t b = a.st[3]; b + 1 < a.st[4]; b += 2)
                if (!isBad(b) && !isBad(b + 1)) pairs.push_back(b);
            for (uint64_t i = 0; i < a.ln[3] && i / 2 < pairs.size(); ++i) map[a.st[3] + i] = pairs[i / 2] + i % 2;
        }
        // Reserve: good reserve blocks in order take the bad data blocks in order.
        std::vector<uint64_t> goodReserve, badData;
        std::vector<uint16_t> rmap(800, 0);
        uint32_t count = 0;
        for (uint64_t b = a.st[6]; b < a.st[7]; ++b) {
            if (isBad(base + b)) {
                rmap[b - a.st[6]] = 0xFFFF;
                ++count;
            } else {
                goodReserve.push_back(b);
            }
        }
        std::vector<uint8_t> bitmap(256, 0xFF);
        auto data = [&](uint64_t b) {
            if (!isBad(base + b)) return;
            badData.push_back(b);
            ++count;
            bitmap[b / 64] &= uint8_t(~(0x80u >> ((b / 8) % 8)));
        };
        for (uint64_t b = a.st[4]; b < a.st[5]; ++b) data(b);
        std::array<int, 4> cand = {-1, -1, -1, -1};
        for (uint64_t b = a.st[5]; b < a.st[6]; b += f) {
            int& c = cand[(b - a.st[5]) / 2];
            c = std::max(c, int(isBad(base + b)));
            count += isBad(base + b);
        }
        for (uint64_t b = a.st[7]; b < S; ++b) data(b);
        reserveShort |= badData.size() > goodReserve.size();
        std::map<uint64_t, uint64_t> repl;
        for (size_t i = 0; i < badData.size() && i < goodReserve.size(); ++i) {
            rmap[goodReserve[i] - a.st[6]] = uint16_t(badData[i]);
            repl[badData[i]] = goodReserve[i];
        }
        for (int area : {4, 7})
            for (uint64_t c = a.st[area]; c < a.st[area] + a.ln[area]; ++c)
                if (repl.count(c)) map[L + c] = base + repl[c];
        uint32_t slot = 3;
        for (uint32_t k = 0; k < 4; ++k)
            if (cand[k] == 0) {
                slot = (k + 3) % 4;
                map[L + a.st[5]] = base + a.st[5] + 2 * k;
                break;
            }
        // The context, field by field.
        std::vector<uint8_t>& c = bk[j].cxt;
        c.assign(kCxt, 0);
        Put32(c, 0, uint32_t(j));
        for (uint32_t e = 0; e < 65; ++e) Put16(c, 4 + 2 * e, e < 10 ? uint32_t(a.st[7] / f + e) : 0xFFFF);
        Put32(c, 136, 0xFFFFFFFFu);
        Put32(c, 140, slot);
        Put16(c, 144, count);
        Put16(c, 150, f == 1 ? count : count - count / 2);
        for (uint32_t n = 0; n < 800; ++n) Put16(c, 152 + 2 * n, rmap[n]);
        std::copy(bitmap.begin(), bitmap.end(), c.begin() + 1752);
        for (uint32_t k = 0; k < 4; ++k) c[2008 + k] = uint8_t(cand[k] < 0 ? 0xFF : cand[k]);
    }

    // Data blocks and the served rules.
    std::map<uint64_t, uint64_t> owner;
    std::string landsBad, shared;
    for (uint64_t l = 0; l < imageBlocks && l < D; ++l) {
        bool ours = false;   // a block with a page of the scheme's own carries data whatever the image
        for (uint64_t j = 0; j < banks; ++j)
            ours |= l == bk[j].lstart + a.st[5] || (l == bk[j].lstart && g.pages_per_block > 126);
        if (off.count(l) || l >= mappedEnd || (!ours && Blank(image, g, l))) continue;
        const uint64_t p = map.at(l);
        m.blocks.push_back({uint32_t(l), p});
        if (isBad(p) && landsBad.empty()) landsBad = "image block " + std::to_string(l) + " on bad block";
        if (owner.count(p) && shared.empty()) shared = "two image blocks on block " + std::to_string(p);
        owner[p] = l;
    }
    if (badList.size() > badMax) m.must_fail = "too many bad blocks";
    else if (isBad(0)) m.must_fail = "block 0 bad";
    else if (systemBad) m.must_fail = "a bank's first block is bad";
    else if (tocShort) m.must_fail = "not enough blocks in the TOC";
    else if (reserveShort) m.must_fail = "not enough reserve blocks";
    else if (!landsBad.empty()) m.must_fail = landsBad;
    else if (!shared.empty()) m.must_fail = shared;

    // The generated pages of the banks the image reaches.
    const uint32_t main = g.MainBytes(), pageBytes = g.PageBytes();
    for (uint64_t j = 0; j < banks; ++j) {
        const uint64_t L = bk[j].lstart;
        const uint64_t cl = L + a.st[5];
        if (cl < imageBlocks) {
            PmModelPage p{uint32_t(cl), 0, std::vector<uint8_t>(pageBytes, 0xFF)};
            std::fill(p.bytes.begin(), p.bytes.begin() + main, 0x00);
            std::copy(bk[j].cxt.begin(), bk[j].cxt.end(), p.bytes.begin());
            Spare(p.bytes, main, true);
            m.pages.push_back(std::move(p));
            m.structure_blocks.push_back(uint32_t(map.at(cl)));
        }
        if (g.pages_per_block > 126 && L < imageBlocks) {
            PmModelPage p{uint32_t(L), 126, std::vector<uint8_t>(pageBytes, 0xFF)};
            std::copy(bk[j].cxt.begin() + 2008, bk[j].cxt.end(), p.bytes.begin());
            Spare(p.bytes, main, false);
            m.pages.push_back(std::move(p));
            m.structure_blocks.push_back(uint32_t(map.at(L)));
        }
    }
    return m;
}

} // namespace sim

// ---- the row of the table of scheme examples ----

namespace sim {
namespace {

uint32_t Pick(SeededRng& rng, uint32_t n) { return n == 0 ? 0 : uint32_t(rng() % n); }

// A layout the rules allow for banks of S blocks; false when the draw does not fit the bank.
bool PmLayoutDraw(SeededRng& rng, uint32_t S, bool boundary, std::array<std::array<uint32_t, 3>, 7>& a) {
    const uint32_t w = S >= 64 ? 2 : 1;   // room to spread the areas over
    a[0] = {Pick(rng, 2), 0, 1 + Pick(rng, 2)};
    a[0][1] = a[0][0] + a[0][2] - 1;
    const uint32_t st2 = a[0][0] + a[0][2] + Pick(rng, 2);
    a[1] = {st2, st2 + Pick(rng, 3), 1};
    const uint32_t st3 = a[1][1] + 1, ln3 = Pick(rng, 2 + 2 * w);
    a[2] = {st3, st3 + ln3 + Pick(rng, 2 + w), ln3};
    const uint32_t st4 = a[2][1] + 1, ln4 = 2 + Pick(rng, 3 * w);
    a[3] = {st4, st4 + ln4 + Pick(rng, 2), ln4};
    const uint32_t st5 = a[3][1] + 1, span = boundary ? 8 : 1 + Pick(rng, 4 * w);
    a[4] = {st5, st5 + span - 1, 1};
    const uint32_t st6 = st5 + span, reserve = 1 + Pick(rng, 3 * w);
    a[5] = {st6, st6 + reserve - 1, 0};
    const uint32_t st7 = st6 + reserve;
    const uint32_t e7 = boundary ? S - 1 : S - 1 - Pick(rng, 3);
    if (st7 + 1 > e7) return false;
    const uint32_t room = e7 + 1 - st7;
    a[6] = {st7, e7, boundary ? room : 1 + Pick(rng, room)};
    return true;
}

std::map<std::string, uint32_t> Named(const SchemeParams& p) {
    std::map<std::string, uint32_t> out;
    for (const auto& [n, v] : p) out[n] = v;
    return out;
}

} // namespace

void PocketMoryRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const PmModel m = PocketMoryModel(in.params, *in.geometry, bad, in.image_blocks, in.bad_max, in.image);
    if (!m.refused.empty()) {
        out.must_fail = "the parameters are refused: " + m.refused;
        return;
    }
    for (const auto& [l, p] : m.blocks) out.blocks.push_back({l, p});
    out.must_fail = m.must_fail;
    auto pages = std::make_shared<std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>>>();
    for (const PmModelPage& pg : m.pages) (*pages)[{pg.logical, pg.page}] = pg.bytes;
    out.page_expect = [pages](uint32_t logical, uint32_t page, std::vector<uint8_t>& bytes) {
        if (auto it = pages->find({logical, page}); it != pages->end()) bytes = it->second;
        return true;
    };
}

void PocketMoryRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    static const uint32_t kBankOptions[] = {0, 0x01000000u, 0x10000000u, 0x11000000u};
    const uint32_t choice = Pick(rng, 4);
    const uint32_t option = kBankOptions[choice] | (Pick(rng, 3) == 0 ? 0x00010000u : 0);
    const uint32_t banks = choice == 0 ? 1 : choice == 3 ? 4 : 2;
    const uint32_t S = g.blocks / banks;
    const uint32_t kind = Pick(rng, 3);   // valid, on a limit, outside the rules
    std::array<std::array<uint32_t, 3>, 7> a{};
    if (!PmLayoutDraw(rng, S, kind == 1, a)) {
        out = ParamSetExample(row);
        return;
    }
    out.kind = kind == 0 ? ParamSetKind::kValid : kind == 1 ? ParamSetKind::kBoundary : ParamSetKind::kInvalid;
    out.what = std::to_string(banks) + " bank(s)";
    if (kind == 1) {
        a[2][1] = g.blocks;   // an end equal to the device size passes
        out.what += ", area 5 of 8 blocks, area 7 to the bank's end";
    }
    if (kind == 2) {
        static const char* kBreaks[] = {"overlapping", "end past the device", "end of all ones", "area 5 too long",
                                        "area 7 past its end", "TOC end below its start"};
        const uint32_t b = Pick(rng, 6);
        out.what += std::string(", ") + kBreaks[b];
        if (b == 0) a[2][0] = a[1][0];
        if (b == 1) a[3][1] = g.blocks + 1;
        if (b == 2) a[0][1] = 0xFFFFFFFFu;
        if (b == 3) a[5][0] = a[4][0] + 9, a[6][0] = std::max(a[6][0], a[5][0]);
        if (b == 4) a[6][2] = a[6][1] - a[6][0] + 2;
        if (b == 5) a[1][1] = a[1][0] - 1;
    }
    out.params.clear();
    for (const auto& [n, v] : PocketMoryParams({a.begin(), a.end()}, option)) out.params.push_back({n, v});
    const uint32_t span = a[6][1] + 1;
    out.image_blocks = std::min<uint32_t>((banks - 1) * span + a[4][0] + 1 + Pick(rng, 4), g.blocks);
    out.bad_span = {{1, std::min<uint32_t>(out.image_blocks + 8, g.blocks - 1)}};
}

void PocketMoryRowImage(const SchemeExample&, const SchemeParams& params, const NandGeometry& g,
                        std::vector<uint8_t>& image) {
    const auto p = Named(params);
    for (const char* n : {"PocketMory 1 Option", "PocketMory 6 Start", "PocketMory 7 Start", "PocketMory 7 End"})
        if (p.find(n) == p.end()) return;
    const uint32_t opt = p.at("PocketMory 1 Option");
    const uint64_t banks = ((opt & 0x0F000000u) ? 2 : 1) * ((opt & 0xF0000000u) ? 2 : 1);
    const uint64_t span = uint64_t(p.at("PocketMory 7 End")) + 1, block = uint64_t(g.pages_per_block) * g.PageBytes();
    // The target leaves its reserve blank: the scheme programs replacements there.
    for (uint64_t j = 0; j < banks; ++j)
        for (uint64_t l = j * span + p.at("PocketMory 6 Start"); l < j * span + p.at("PocketMory 7 Start"); ++l)
            if ((l + 1) * block <= image.size()) std::fill_n(image.begin() + long(l * block), block, 0xFF);
}

} // namespace sim
