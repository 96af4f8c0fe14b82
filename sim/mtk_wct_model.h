// A model of the MTK WCT layout (scheme 0xB2), written from the layout's rules and sharing no code
// with the scheme: the scheme tests, the campaign's 0xB2 row and the end-to-end check of the
// example jobs compare the scheme's page data and the devices' bytes with it.
//
// Rules modelled. Partitions are counted from 0; blocks below partition 0's Start (H) are header
// blocks, never programmed. Code partitions: all "Max Partitions" of them, or in the ex-header
// format (1) those before the first with Attribute bit 2, which is the FS partition.
// FMD4, by feature format: 3: logical H .. FS start - 1 on the (l - H)-th good block from 0;
// 2 (and 1): the same up to the first partition j >= 2 (1: >= 4) with Max Blks, the blocks
// between partition j - 1 and j without a block; format 1 puts partition 3 on five good blocks
// later; partitions j .. K - 1 each follow their predecessor's span (first block + Max Blks) or
// last block; 0: no code area. The FS regions of 256 blocks from the physical FS start: a pattern
// block per region on its first good block, FS block u in region n = #{k : cap[k] <= v_u}, its
// count restarting when n grows. FMD5 (format 1 only): partition 0 by skipping, partitions 1..
// from the image's block list after partition 0's last block, past the socket's bad blocks
// (five entries more where a partition ends at partition 3's Start, after a span where the
// previous partition has one); every FS region: its header blocks, its remap block, its data
// blocks on their candidates, a bad one taking the next candidate of its group from
// RvdBlkStartAddr on (one record each), the remap block the last good group-0 candidate above
// group 0's cursor.
// Rebuilt pages: the boot header, partition list or FOTA pages, block maps, ex-header copies,
// FMD4 pattern pages and FMD5 mapping-table pages, with their spare codes (from the codecs,
// tested on their own).
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ecc/hamming_vec.h"
#include "sim/mtk_model.h"

namespace wct_model {

using mtk_model::Geo;
using mtk_model::kNone;
using mtk_model::Le16;
using mtk_model::Le32;
using mtk_model::Le32Of;

constexpr uint32_t kFmd5 = 0x500;
constexpr uint32_t kExBytes = 128;

struct Part {
    uint32_t start = kNone;
    uint32_t size = 0;
    uint32_t attr = 0;
    uint32_t max = 0;
};

struct Layout {
    uint32_t fmd = 0, ecc = 1, feature = 3, mto = 0;
    uint32_t ex_block = 0, ex_addr = 0;
    uint32_t fs_start = kNone;       // "FielSystem Start Block" (formats other than 1)
    std::optional<uint32_t> fs_phys; // "FielSystem Start Physical Block"
    uint32_t fs_phys_blocks = 0;     // "FileSystem Physical number of Blocks"
    uint32_t max_parts = 0;
    std::vector<Part> parts;         // the partitions read (at most 16)

    uint32_t Format() const { return feature & 3; }
    bool Fmd5() const { return fmd == kFmd5; }
    Part At(unsigned i) const { return i < parts.size() ? parts[i] : Part{}; }
    bool Used(unsigned i) const { return At(i).start != kNone; }
    uint32_t H() const { return At(0).start; }
    unsigned K() const {
        if (Format() != 1) return unsigned(parts.size());
        for (unsigned i = 0; i < parts.size(); ++i)
            if ((parts[i].attr & 4) != 0) return i;
        return unsigned(parts.size());
    }
    bool Fs() const { return Format() == 1 ? K() < parts.size() : fs_start != kNone; }
    uint32_t FsL(const Geo& g) const {
        if (!Fs()) return g.blocks;
        return Format() == 1 ? At(K()).start : fs_start;
    }
    uint32_t FsP() const { return fs_phys ? *fs_phys : Format() == 1 ? 0 : fs_start; }
    // FMD4 regions.
    uint32_t R() const { return Fs() && !Fmd5() && Format() != 1 ? fs_phys_blocks >> 8 : 0; }
    uint32_t Ex0() const { return ex_block & 0xFFFF; }
    uint32_t Ex1() const { return ex_block >> 16; }
    bool UImage() const { return Format() == 1 && K() != 0 && (At(K() - 1).attr & 0x10) != 0; }
};

inline uint32_t Value(const std::map<std::string, uint32_t>& p, const std::string& name, uint32_t absent) {
    auto it = p.find(name);
    return it == p.end() ? absent : it->second;
}

// The layout the parameters give, with the defaults of the optional ones.
inline Layout LayoutRead(const std::map<std::string, uint32_t>& p) {
    Layout l;
    l.fmd = Value(p, "FMD Version", 0);
    l.ecc = Value(p, "ECC Version", 1);
    l.feature = Value(p, "Feature set", 3);
    l.mto = Value(p, "Map Table Offset", 0);
    if (l.Format() == 1) {
        l.ex_block = Value(p, "Ex-Header Block", 0);
        l.ex_addr = Value(p, "Ex-Header Addr", 0);
    } else {
        l.fs_start = Value(p, "FielSystem Start Block", kNone);
        l.fs_phys_blocks = Value(p, "FileSystem Physical number of Blocks", 0);
    }
    if (p.count("FielSystem Start Physical Block")) l.fs_phys = p.at("FielSystem Start Physical Block");
    l.max_parts = Value(p, "Max Partitions", 0);
    for (unsigned i = 0; i < l.max_parts && i < 16; ++i) {
        const std::string n = "MTK Partition " + std::to_string(i) + " ";
        l.parts.push_back({Value(p, n + "Start", kNone), Value(p, n + "Size", 0), Value(p, n + "Attribute", 0),
                           Value(p, n + "Max Blks", 0)});
    }
    return l;
}

// The image as the scheme reads it: little-endian words at image byte offsets (pages with their
// spare bytes), or at main-only offsets.
struct Image {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::optional<uint32_t> At(uint64_t off) const {
        if (data == nullptr || off + 4 > size) return std::nullopt;
        return Le32Of(data + off);
    }
    static uint64_t MainOnly(const Geo& g, uint64_t off) { return off + off / g.main * g.spare; }
};

struct Region {
    uint32_t first = 0;   // logical first block
    uint32_t remap_offset = 0, groups = 0, candidates = 0, data = 0, rvd = 0, table = 0;
    uint64_t list = 0;    // image offset of candidate 0
    unsigned disk = 0;    // the FS disk it lies on, in walk order
    uint32_t Remap() const { return first + remap_offset; }
};

// The FS disks of the FMD5 walk: the used FS partitions, in order.
inline std::vector<std::pair<uint32_t, uint32_t>> Disks(const Layout& l) {
    std::vector<std::pair<uint32_t, uint32_t>> d;
    for (unsigned i = l.K(); i < l.parts.size(); ++i)
        if (l.Used(i)) d.push_back({l.At(i).start, l.At(i).size});
    return d;
}

// The FMD5 regions in walk order, or why the image's region headers are refused.
inline std::string RegionsRead(const Layout& l, const Geo& g, const Image& img, std::vector<Region>& out) {
    const auto disks = Disks(l);
    for (unsigned d = 0; d < disks.size(); ++d)
        for (uint64_t off = 0; off < disks[d].second;) {
            const auto [start, size] = disks[d];
            Region r;
            r.disk = d;
            r.first = uint32_t(start + off);
            const uint64_t at = uint64_t(r.first) * g.BlockBytes();
            uint32_t w[8];
            for (int i = 0; i < 8; ++i) {
                const auto v = img.At(at + 4 * i);
                if (!v) return "FMD5 region header at block " + std::to_string(r.first) + " lies past the image";
                w[i] = *v;
            }
            r.remap_offset = w[0], r.groups = w[1], r.candidates = w[2], r.data = w[3], r.rvd = w[5], r.table = w[7];
            r.list = at + 48;
            const std::string h = "FMD5 region header at block " + std::to_string(r.first) + ": ";
            if (r.groups == 0) return h + "GroupNum 0";
            if (r.groups > 8) return h + "GroupNum above 8";
            if (r.candidates < r.data) return h + "fewer candidates than data blocks";
            if (r.rvd < r.data || r.rvd > r.candidates) return h + "RvdBlkStartAddr outside the reserve candidates";
            if (uint64_t(r.first) + r.remap_offset + 1 + r.data > uint64_t(start) + size) return h + "region runs past its partition";
            if (r.table < 16 || r.table > uint64_t(g.pages) * g.main || 2ull * r.data > r.table)
                return h + "mapping_table_size does not fit its block or its data blocks";
            out.push_back(r);
            off += uint64_t(r.remap_offset) + r.data + 1;
        }
    return "";
}

// Why Initialize refuses the layout (an error raised before any data is written), "" when it
// takes it.
inline std::string Refusal(const Layout& l, const Geo& g, const Image& img) {
    const uint32_t f = l.Format();
    if (f != 1 && l.fs_start != kNone && l.fs_start > g.blocks) return "Partition Address exceeds device size.";
    if (f != 1 && l.Fs() && (l.fs_phys_blocks >> 8) > 0xFFFF) return "MTK FS area: too many regions.";
    if (l.max_parts == 0) return "Image Error: Number of Partitions set to 0.";
    if (l.max_parts > 16) return "Max Partitions exceeds 16";
    for (const Part& p : l.parts) {
        if (p.start != kNone && p.start > g.blocks) return "Partition Address exceeds device size.";
        if (p.start != kNone && uint64_t(p.start) + p.size > g.blocks) return "a partition ends past the device";
    }
    if (!l.Used(0)) return "MTK Partition 0 Start is not set.";
    if (f == 1 && l.Fs() && !l.Used(l.K())) return "MTK FS partition Start is not set.";
    if (!l.Fmd5() && l.Fs() && f != 1) {
        const auto L = img.At(l.mto);
        if (!L) return "MTK FS index table size past the image";
        if (l.mto < g.PageBytes()) return "MTK pattern page inside the first image page";
    }
    if (l.Fmd5() && f != 1) return "FMD Version 0x500 needs Feature set format 1 (ex-header).";
    if (f == 1 && (uint64_t(l.ex_addr) + kExBytes > uint64_t(g.pages) * g.main || l.Ex0() >= g.blocks ||
                   l.Ex1() >= g.blocks || (g.word == 2 && (l.ex_addr & 1) != 0)))
        return "Ex-Header Block or Ex-Header Addr lies outside the device's blocks.";
    if (f == 1 && l.Used(4) && !l.Used(3)) return "MTK Partition 3 Start is not set.";
    if (!l.Fmd5() && l.Fs() && f != 1) {
        const uint32_t L = *img.At(l.mto), R = l.R();
        if (uint64_t(L) > 244ull * R) return "MTK FS index table: more FS blocks than the regions hold";
        if (uint64_t(l.FsL(g)) + L + R > g.blocks || uint64_t(l.FsP()) + 256ull * R > g.blocks)
            return "MTK FS area exceeds device size.";
    }
    if (l.Fmd5() && l.Fs()) {
        std::vector<Region> regions;
        if (std::string why = RegionsRead(l, g, img, regions); !why.empty()) return why;
    }
    for (unsigned u = 0; f == 1 && u + 1 < l.K(); ++u)
        if ((l.At(u).attr & 0x10) != 0) return "U-Image is not the last code image";
    return "";
}

struct Record {
    uint32_t region, j, q, row;
};

struct Socket {
    std::vector<uint32_t> map;          // physical block per logical block, kNone for none
    std::vector<uint32_t> idx;          // FMD5: block-list index per code logical block
    std::vector<uint32_t> region_bad;   // FMD4: listed bad blocks per FS region
    std::vector<Record> records;        // FMD5 replacements, in order
    std::vector<uint8_t> ex;            // format 1: the socket's ex-header
    std::string fail;                   // why the socket fails at power-up
    std::string image_error;            // an image structure the power-up refuses (the whole job)
    // The map the rebuilt pages carry: physical blocks with FMD4, block-list indices with FMD5.
    uint32_t Map(bool fmd5, uint64_t b) const {
        const std::vector<uint32_t>& m = fmd5 ? idx : map;
        return b < m.size() ? m[b] : kNone;
    }
    uint32_t Phys(uint64_t b) const { return b < map.size() ? map[b] : kNone; }
};

inline bool Listed(const std::vector<uint32_t>& bad, uint32_t b) { return std::count(bad.begin(), bad.end(), b) != 0; }

// The ex-header as the image carries it: 128 bytes at main-only address ex_addr of block Ex0,
// continued from the start of the next page's main area.
inline std::optional<std::vector<uint8_t>> ExHeaderRead(const Layout& l, const Geo& g, const Image& img) {
    std::vector<uint8_t> ex(kExBytes);
    const uint64_t block = uint64_t(l.Ex0()) * g.BlockBytes();
    const uint32_t page = l.ex_addr / g.main, at = l.ex_addr % g.main;
    for (uint32_t i = 0; i < kExBytes; ++i) {
        const uint32_t pos = at + i;
        const uint64_t off = block + uint64_t(page + pos / g.main) * g.PageBytes() + pos % g.main;
        if (img.data == nullptr || off >= img.size) return std::nullopt;
        ex[i] = img.data[off];
    }
    return ex;
}

inline Socket Place(const Layout& l, const Geo& g, const Image& img, const std::vector<uint32_t>& bad, uint32_t badMax) {
    Socket s;
    s.map.assign(g.blocks, kNone);
    s.idx.assign(g.blocks, kNone);
    const uint32_t f = l.Format(), H = l.H(), FsL = l.FsL(g), FsP = l.FsP();
    const unsigned K = l.K();
    auto fail = [&](const std::string& why) {
        if (s.fail.empty()) s.fail = why;
    };
    auto good = [&](uint64_t first, uint64_t t) { return mtk_model::Good(uint32_t(first), uint32_t(t), bad, g.blocks); };
    auto skip = [&](uint64_t first, uint64_t end, uint64_t slot0) {
        first = std::max<uint64_t>(first, H);
        end = std::min<uint64_t>(end, g.blocks);
        for (uint64_t b = first; b < end; ++b) {
            const uint32_t p = good(0, b - H + slot0);
            if (p == kNone) break;
            s.map[b] = p;
        }
    };
    // Every block of every used code partition placed below the FS start, in ascending blocks.
    auto codePlaced = [&]() {
        uint64_t highest = 0;
        bool any = false;
        for (unsigned p = 0; p < K && l.Used(p); ++p)
            for (uint64_t b = l.At(p).start; b < uint64_t(l.At(p).start) + l.At(p).size; ++b) {
                if (b >= FsL || s.map[b] == kNone || (any && s.map[b] <= highest)) return false;
                highest = s.map[b];
                any = true;
            }
        return true;
    };

    if (!l.Fmd5()) {
        if (f == 3) {
            skip(H, FsL, 0);
        } else if (f != 0) {
            unsigned j = f == 2 ? 2 : 4;
            while (j < K && l.At(j).max == 0) ++j;
            uint64_t end = std::min<uint64_t>(j < K ? l.At(j).start : FsL, FsL);
            if (j < K && l.Used(j - 1)) end = std::min<uint64_t>(end, uint64_t(l.At(j - 1).start) + l.At(j - 1).size);
            if (f == 2) {
                skip(H, end, 0);
            } else {
                const uint64_t p3 = l.Used(3) && l.At(3).start < end ? l.At(3).start : end;
                skip(H, p3, 0);
                skip(p3, end, 5);
            }
            for (unsigned p = j; p < K; ++p) {
                const Part q = l.At(p - 1), me = l.At(p);
                if (!l.Used(p) || !l.Used(p - 1) || q.size == 0) continue;
                const uint32_t first = s.map[q.start], last = s.map[q.start + q.size - 1];
                const uint32_t anchor = q.max != 0 ? first : last;
                if (anchor == kNone) continue;
                const uint64_t base = q.max != 0 ? uint64_t(first) + q.max : uint64_t(last) + 1;
                for (uint32_t t = 0; t < me.size && uint64_t(me.start) + t < FsL; ++t) {
                    const uint32_t b = base < g.blocks ? good(base, t) : kNone;
                    if (b == kNone) break;
                    s.map[me.start + t] = b;
                }
            }
        }
        uint64_t highest = 0;
        for (uint32_t b = 0; b < FsL && b < g.blocks; ++b)
            if (s.map[b] != kNone) highest = std::max<uint64_t>(highest, s.map[b]);
        if (f != 0 && !codePlaced()) {
            fail("the code partitions do not fit their blocks");
        } else if (l.Fs() && highest >= FsP) {
            fail("the code area reaches the physical FS start");
        } else if (l.Fs() && f == 1) {
            fail("FMD4 in the ex-header format");
        } else if (l.Fs()) {
            const uint32_t R = l.R(), L = *img.At(l.mto);
            uint32_t count = 0;
            for (uint32_t b : bad) count += b >= FsP && uint64_t(b) < uint64_t(FsP) + 256ull * R ? 1 : 0;
            if (count > 244 * R - L) fail("too many bad blocks in the FS area");
            std::vector<int64_t> cap(R);
            int64_t sum = 0;
            s.region_bad.assign(R, 0);
            for (uint32_t k = 0; k < R; ++k) {
                const uint32_t first = FsP + 256 * k;
                for (uint32_t b : bad) s.region_bad[k] += b >= first && b < first + 256 ? 1 : 0;
                sum += 244 - int64_t(s.region_bad[k]);
                cap[k] = sum;
                const uint32_t p = good(first, 0);
                if (p == kNone || p >= first + 256) fail("an FS region without a good block");
                else s.map[FsL + L + k] = p;
            }
            uint32_t region = 0, n_count = 0;
            std::vector<uint32_t> top(R, 0);
            for (uint32_t u = 0; u < L && R != 0; ++u) {
                const auto v = img.At(uint64_t(l.mto) + 4 + 4ull * u);
                if (!v) {
                    s.image_error = "MTK FS index table past the image";
                    break;
                }
                if (int64_t(*v) >= cap[R - 1]) {
                    fail("an FS index value exceeds the FS capacity");
                    break;
                }
                uint32_t n = 0;
                for (uint32_t k = 0; k < R; ++k) n += cap[k] <= int64_t(*v) ? 1 : 0;
                if (n > region) n_count = 0;
                ++n_count;
                region = n;
                const uint32_t first = FsP + 256 * n;
                const uint32_t p = n_count <= top[n] ? kNone : good(first, n_count);
                if (p == kNone || p >= first + 256) {
                    fail("an FS block without a block of its region");
                    break;
                }
                s.map[FsL + u] = p;
                top[n] = n_count;
            }
        }
    } else {
        // Partition 0 by skipping, the other code partitions from the block list.
        skip(l.At(0).start, uint64_t(l.At(0).start) + l.At(0).size, 0);
        auto list = [&](uint32_t i) -> std::optional<uint32_t> {
            const auto v = img.At(Image::MainOnly(g, uint64_t(l.mto) + 4 + 4ull * i));
            if (!v) s.image_error = "FMD5 block list: entry " + std::to_string(i) + " lies past the image";
            else if (*v >= g.blocks) s.image_error = "FMD5 block list: entry " + std::to_string(i) + " is beyond the device";
            if (!s.image_error.empty()) return std::nullopt;
            return v;
        };
        bool ok = true;
        if (K >= 2) {
            const uint32_t last0 = l.At(0).size != 0 ? s.Phys(uint64_t(l.At(0).start) + l.At(0).size - 1) : kNone;
            if (last0 == kNone) {
                fail("code partition 0 does not fit the device");
                ok = false;
            }
            uint32_t i = 0;
            for (; ok; ++i) {
                const auto v = list(i);
                if (!v) return s;
                if (*v == last0) break;
            }
            ++i;
            for (unsigned p = 1; ok && p < K && l.Used(p); ++p) {
                const Part q = l.At(p - 1), me = l.At(p);
                if (p > 1 && q.max != 0 && s.idx[q.start] != kNone) i = s.idx[q.start] + q.max;
                if (l.Used(3) && uint64_t(q.start) + q.size == l.At(3).start) i += 5;
                for (uint64_t b = me.start; b < uint64_t(me.start) + me.size; ++b) {
                    auto v = list(i);
                    while (v && Listed(bad, *v)) v = list(++i);
                    if (!v) return s;
                    s.map[b] = *v;
                    s.idx[b] = i++;
                }
            }
        }
        if (ok && !codePlaced()) fail("the code partitions do not fit their blocks");
        std::vector<Region> regions;
        if (l.Fs()) RegionsRead(l, g, img, regions);
        for (uint32_t n = 0; n < regions.size(); ++n) {
            const Region& r = regions[n];
            auto cand = [&](uint32_t k) -> std::optional<uint32_t> {
                const auto e = img.At(r.list + 4ull * k);
                if (!e) s.image_error = "FMD5 candidate list past the image";
                else if ((*e >> 8) >= g.blocks) s.image_error = "FMD5 candidate list: a block beyond the device";
                if (!s.image_error.empty()) return std::nullopt;
                return e;
            };
            std::vector<uint32_t> o(r.groups, r.rvd);
            bool regionOk = true;
            for (uint32_t j = 0; j < r.data && regionOk; ++j) {
                const auto e = cand(j);
                if (!e) return s;
                uint32_t phys = *e >> 8;
                while (Listed(bad, phys)) {
                    const uint32_t q = *e & 0xFF;
                    if (q >= r.groups) {
                        s.image_error = "FMD5 candidate list: group past GroupNum";
                        return s;
                    }
                    for (;;) {
                        if (o[q] >= r.candidates) break;
                        const auto c = cand(o[q]);
                        if (!c) return s;
                        if ((*c & 0xFF) == q) break;
                        ++o[q];
                    }
                    if (o[q] >= r.candidates) {
                        fail("no replacement block left in an FS group");
                        regionOk = false;
                        break;
                    }
                    if (s.records.size() >= badMax) {
                        s.image_error = "FMD5 replacement records: more than the table holds";
                        return s;
                    }
                    phys = *cand(o[q]) >> 8;
                    s.records.push_back({n, j, q, o[q] / r.groups});
                    ++o[q];
                }
                if (!regionOk) break;
                s.map[r.Remap() + 1 + j] = phys;
                if (j == 0 && r.disk == 0 && phys < FsP) fail("the FS data starts below the physical FS start");
            }
            if (!regionOk) continue;
            bool remap = false;
            for (uint32_t k = r.candidates; k-- > o[0] + 1;) {
                const auto e = cand(k);
                if (!e) return s;
                if ((*e & 0xFF) != 0 || Listed(bad, *e >> 8)) continue;
                s.map[r.Remap()] = *e >> 8;
                remap = true;
                break;
            }
            if (!remap) fail("no remap block left in an FS region");
        }
    }
    if (f == 1 && s.image_error.empty()) {
        const auto ex = ExHeaderRead(l, g, img);
        if (!ex) {
            s.image_error = "MTK ex-header lies past the image";
            return s;
        }
        s.ex = *ex;
        if (l.Used(1) && l.At(1).size != 0) {
            const uint64_t last = uint64_t(l.At(1).start) + l.At(1).size - 1;
            const uint64_t i0 = l.Ex0() != 0 ? l.At(1).start : 0;
            for (unsigned k = 0; k < 10 && i0 + k <= last; ++k) Le32(s.ex.data() + 32 + 8 * k, s.Map(l.Fmd5(), i0 + k));
            Le32(s.ex.data() + 108, s.Map(l.Fmd5(), last));
        }
    }
    return s;
}

// The logical blocks the job programs: the host's selection after the header blocks, the FS
// area and the gaps after the code partitions were taken out.
inline std::vector<bool> Selected(const Layout& l, const Geo& g, const Image& img, uint32_t imageBlocks) {
    std::vector<bool> sel(imageBlocks, true);
    auto set = [&](uint64_t from, uint64_t to, bool on) {
        for (uint64_t b = from; b < to && b < imageBlocks; ++b) sel[b] = on;
    };
    const uint32_t FsL = l.FsL(g);
    set(0, l.H(), false);
    if (l.Fs() && l.Fmd5()) {
        std::vector<Region> regions;
        RegionsRead(l, g, img, regions);
        for (const Region& r : regions) {
            set(r.first, r.Remap(), false);
            set(r.Remap(), r.Remap() + 1ull, true);
        }
    } else if (l.Fs() && l.Format() != 1) {
        const uint64_t pattern = uint64_t(FsL) + img.At(l.mto).value_or(0);
        set(pattern, pattern + l.R(), true);
        set(pattern + l.R(), g.blocks, false);
    }
    const unsigned K = l.K();
    for (unsigned u = 0; u < K && l.Used(u); ++u) {
        const bool last = u + 1 >= K || !l.Used(u + 1);
        set(l.At(u).start, l.At(u).start + 1ull, true);
        set(uint64_t(l.At(u).start) + l.At(u).size, last ? FsL : l.At(u + 1).start, false);
    }
    return sel;
}

enum class Kind { kImage, kBoot, kList, kFota0, kFota1, kMap, kExHeader, kPattern, kTable };

inline Kind KindOf(const Layout& l, const Geo& g, const Image& img, uint32_t block, uint32_t page, unsigned* which) {
    const uint32_t f = l.Format(), FsL = l.FsL(g), E = g.main / 4;
    if (block == l.H() && page == 0) return Kind::kBoot;
    if (block < FsL) {
        if (f == 0) return Kind::kImage;
        if (f == 3 && block == l.At(1).start && page == g.pages - 1) return Kind::kList;
        if (f == 1 && (block == l.Ex0() || block == l.Ex1()) &&
            (page == l.ex_addr / g.main || page == (l.ex_addr + kExBytes - 1) / g.main))
            return Kind::kExHeader;
        if (f != 3 && block == l.At(f == 2 ? 1 : 2).start && page <= 2)
            return page == 0 ? Kind::kFota0 : page == 1 ? Kind::kFota1 : Kind::kList;
        for (unsigned i = f == 3 ? 2 : f == 2 ? 3 : 4; i < l.K(); ++i) {
            const Part p = l.At(i);
            if (p.start != block || (p.attr & 1) == 0) continue;
            const bool fromPage1 = f == 1 && (p.attr & 0x20) != 0;
            if (fromPage1 && page == 0) return Kind::kImage;
            if (uint64_t(fromPage1 ? page - 1 : page) * E > p.size) return Kind::kImage;
            *which = i;
            return Kind::kMap;
        }
        return Kind::kImage;
    }
    if (!l.Fs()) return Kind::kImage;
    if (f == 1) {
        if (!l.Fmd5()) return Kind::kImage;
        std::vector<Region> regions;
        RegionsRead(l, g, img, regions);
        for (unsigned n = 0; n < regions.size(); ++n)
            if (regions[n].Remap() == block && uint64_t(page) * g.main < regions[n].table) {
                *which = n;
                return Kind::kTable;
            }
        return Kind::kImage;
    }
    const uint64_t pattern = uint64_t(FsL) + img.At(l.mto).value_or(0);
    if (page == 0 && block >= pattern && block < pattern + l.R()) {
        *which = unsigned(block - pattern);
        return Kind::kPattern;
    }
    return Kind::kImage;
}

// Pattern and mapping-table spare: the codes of every sector (large pages: four), version 1 with
// the value word only under FMD4, version 2 with the 8-byte code of each sector's spare bytes.
inline void SparePattern(const Layout& l, const Geo& g, uint8_t* page, uint32_t value) {
    uint8_t* sp = page + g.main;
    const int sectors = g.Large() ? 4 : 1;
    if (l.ecc == 2) {
        for (int i = 0; i < sectors; ++i) {
            const uint32_t q = g.Large() ? 16 * i + 8 : 8;
            ecc::make_ecc_256_ECC2(sp + q, page + 512 * i);
            ecc::make_ecc_256_ECC2(sp + q + 3, page + 512 * i + 256);
            ecc::make_ecc_8_ECC2(sp + q + 6, sp + q - 8);
        }
        return;
    }
    for (int i = 0; i < sectors; ++i) ecc::GetECCVal(page + 512 * i, sp + (g.Large() ? 8 + 16 * i : 0));
    if (!l.Fmd5()) Le32(sp + (g.Large() ? 4 : 12), value);
}

// The page socket s must hold for logical page (block, page), from the image page (main then
// spare bytes, 8-bit bus).
inline std::vector<uint8_t> PageWant(const Layout& l, const Geo& g, const Socket& s, const Image& img,
                                     const uint8_t* imagePage, uint32_t block, uint32_t page) {
    std::vector<uint8_t> w(imagePage, imagePage + g.PageBytes());
    unsigned which = 0;
    const Kind kind = KindOf(l, g, img, block, page, &which);
    if (kind == Kind::kImage) return w;
    uint8_t* m = w.data();
    const uint32_t f = l.Format(), K = l.K(), M = g.main;
    const bool fmd5 = l.Fmd5(), u = l.UImage();
    auto map = [&](uint64_t b) { return s.Map(fmd5, b); };
    uint32_t value = 0;
    switch (kind) {
    case Kind::kImage: break;
    case Kind::kBoot: {
        uint32_t x = 0;
        if (f == 1)
            for (unsigned i = 0; i < kExBytes / 4 && s.ex.size() == kExBytes; ++i) x ^= Le32Of(s.ex.data() + 4 * i);
        for (int r = 0; r < 8; ++r) {
            for (uint32_t k = 1; k <= 6; ++k)
                Le16(m + 64 * r + 50 + 2 * (k - 1), uint64_t(l.H()) + k < l.At(1).start ? s.Phys(uint64_t(l.H()) + k) & 0xFFFF : 0);
            if (f == 1) Le32(m + 64 * r + 24, Le32Of(m + 64 * r + 24) ^ x);
        }
        break;
    }
    case Kind::kList: {
        const unsigned e = f == 3 ? 1 : 2;
        const uint32_t zeroFrom = u ? K - 1 : K;
        for (unsigned t = 0; t < 10; ++t) {
            const unsigned i = e + t;
            const bool zero = i >= zeroFrom || !l.Used(i) || (f == 1 && i == 2);
            Le32(m + 16 * t + 8, zero ? 0 : map(l.At(i).start));
            if ((l.At(i).attr & 1) != 0) std::memcpy(m + 16 * t + 12, "ENFB", 4);
            else if ((l.At(i).attr & 2) != 0) std::memcpy(m + 16 * t + 12, "RESB", 4);
        }
        for (unsigned i = 0; i < K; ++i)
            if (l.Used(i) && (l.At(i).attr & 8) != 0) Le32(m + 8, map(l.At(i).start));
        Le32(m + 160, f == 3 ? K - 1 : u ? K - 3 : K - 2);
        break;
    }
    case Kind::kFota0: std::memcpy(m, "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31); break;
    case Kind::kFota1: {
        const unsigned first = f == 1 ? 3 : 2;
        const uint32_t limit = u ? K - 1 : K;
        auto entry = [&](unsigned i, uint8_t* at) {
            std::memset(at, 0, 12);
            if (i >= limit || !l.Used(i) || l.At(i).size == 0) return;
            const Part p = l.At(i);
            const uint32_t a = map(p.start), z = map(uint64_t(p.start) + p.size - 1);
            Le32(at, a);
            Le32(at + 4, z);
            Le32(at + 8, p.max != 0 ? a + p.max - 1 : z);
        };
        Le32(m + 4, f == 1 ? (u ? K - 4 : K - 3) : K - 2);
        for (unsigned t = 0; t < 10; ++t) entry(first + t, m + 8 + 12 * t);
        std::memset(m + 128, 0xFF, 16);
        if (u && l.At(K - 1).size != 0) {
            Le32(m + 128, map(l.At(K - 1).start));
            Le32(m + 132, map(uint64_t(l.At(K - 1).start) + l.At(K - 1).size - 1));
        }
        for (unsigned t = 0; t < 4; ++t) entry(first + 10 + t, m + 144 + 12 * t);
        std::memset(m + 192, 0, 76);
        uint32_t sum = 0;
        for (int i = 0; i < 67; ++i) sum += Le32Of(m + 4 * i);
        Le32(m + 268, sum);
        break;
    }
    case Kind::kMap: {
        const Part p = l.At(which);
        const uint32_t E = M / 4;
        const bool fromPage1 = f == 1 && (p.attr & 0x20) != 0;
        const uint64_t lo = uint64_t(fromPage1 ? page - 1 : page) * E;
        for (uint64_t i = 0; i < E && lo + i < p.size; ++i) Le32(m + 4 * i, map(uint64_t(p.start) + 1 + lo + i));
        break;
    }
    case Kind::kExHeader: {
        const uint32_t at = l.ex_addr % M, head = std::min(M - at, kExBytes);
        if (s.ex.size() != kExBytes) break;
        if (page == l.ex_addr / M) std::memcpy(m + at, s.ex.data(), head);
        else std::memcpy(m, s.ex.data() + head, kExBytes - head);
        break;
    }
    case Kind::kPattern: {
        const uint64_t from = uint64_t(l.mto) - g.PageBytes();
        std::memcpy(m, img.data + from, g.PageBytes());
        value = s.region_bad[which] + 12;
        Le32(m + 64, value);
        Le32(m + 320, value);
        break;
    }
    case Kind::kTable: {
        std::vector<Region> regions;
        RegionsRead(l, g, img, regions);
        const uint32_t table = regions[which].table;
        const uint64_t lo = uint64_t(page) * M;
        auto put = [&](uint64_t b, uint32_t v) {
            for (unsigned i = 0; i < 2; ++i)
                if (b + i >= lo && b + i < lo + M && b + i < table) m[b + i - lo] = uint8_t(v >> (8 * i));
        };
        for (const Record& r : s.records) {
            if (r.region != which) continue;
            put(2ull * r.j, r.row);
            put(uint64_t(table) - 16 + 2ull * r.q, r.row + 1);
        }
        break;
    }
    }
    if (kind == Kind::kPattern || kind == Kind::kTable) SparePattern(l, g, m, value);
    else if (kind != Kind::kFota0) {
        if (l.ecc == 2) mtk_model::SpareV2(g, m, false);
        else mtk_model::SpareV1(g, m, false, 0);
    }
    return w;
}

// The physical block each programmed logical block lands on for this socket: the selected image
// blocks that have a block; kNone elsewhere. Two logical blocks on one physical block, or a
// programmed block past the device, is named in `why`.
inline std::vector<uint32_t> LogicalAt(const Layout& l, const Geo& g, const Image& img, const Socket& s,
                                       uint32_t imageBlocks, std::string* why) {
    std::vector<uint32_t> at(g.blocks, kNone);
    const std::vector<bool> sel = Selected(l, g, img, imageBlocks);
    for (uint32_t b = 0; b < imageBlocks && b < g.blocks; ++b) {
        if (!sel[b] || s.map[b] == kNone) continue;
        if (s.map[b] >= g.blocks || at[s.map[b]] != kNone) {
            if (why->empty()) *why = "logical block " + std::to_string(b) + " has no block of its own";
            continue;
        }
        at[s.map[b]] = b;
    }
    return at;
}

// The first way a socket's raw dump (every page's main then spare bytes, pages in order) differs
// from what the layout asks of a socket with these bad blocks, "" when it holds: each programmed
// logical block's pages, rebuilt where the layout rebuilds them, on its physical block, and
// every other good block erased (header blocks, region headers and the blocks past the image
// included). The bad blocks are not looked at.
inline std::string DumpVerify(const Layout& l, const Geo& g, const Image& img, uint32_t imageBlocks,
                              const std::vector<uint32_t>& bad, uint32_t badMax, const uint8_t* dump, size_t bytes) {
    if (bytes != uint64_t(g.blocks) * g.BlockBytes()) return "the dump holds " + std::to_string(bytes) + " bytes";
    const Socket s = Place(l, g, img, bad, badMax);
    if (!s.image_error.empty()) return "the image is refused: " + s.image_error;
    if (!s.fail.empty()) return "the socket cannot hold its data: " + s.fail;
    std::string why;
    const std::vector<uint32_t> at = LogicalAt(l, g, img, s, imageBlocks, &why);
    if (!why.empty()) return why;
    const std::vector<uint8_t> erased(g.PageBytes(), 0xFF);
    for (uint32_t p = 0; p < g.blocks; ++p) {
        if (Listed(bad, p)) continue;
        for (uint32_t pg = 0; pg < g.pages; ++pg) {
            const uint8_t* got = dump + (uint64_t(p) * g.pages + pg) * g.PageBytes();
            std::vector<uint8_t> page;
            const uint8_t* want = erased.data();
            if (at[p] != kNone) {
                const uint8_t* from = img.data + (uint64_t(at[p]) * g.pages + pg) * g.PageBytes();
                page = PageWant(l, g, s, img, from, at[p], pg);
                want = page.data();
            }
            if (std::memcmp(got, want, g.PageBytes()) == 0) continue;
            uint32_t i = 0;
            while (got[i] == want[i]) ++i;
            const std::string where = "physical block " + std::to_string(p) + " page " + std::to_string(pg);
            if (at[p] == kNone) return where + " is programmed (byte " + std::to_string(i) + "), but no logical block lies there";
            return where + " (logical block " + std::to_string(at[p]) + "): byte " + std::to_string(i) + " is " +
                   std::to_string(got[i]) + ", the layout asks " + std::to_string(want[i]);
        }
    }
    return "";
}

} // namespace wct_model
