// GBBM control-block layouts from the rules; see gbbm_model.h.
#include "sim/gbbm_model.h"

#include <algorithm>
#include <cstring>

#include "ecc/hamming_s3.h"

namespace sim::gbbm_model {

namespace {

// Every record is built in one 512-byte sector; larger pages are put together from such sectors.
constexpr uint32_t kSector = 512;

// Binary search, so s.bad must be ascending; SocketModel sorts it before the first call.
bool IsBad(const Socket& s, uint32_t b) { return std::binary_search(s.bad.begin(), s.bad.end(), b); }

// Low byte first. Bits above 15 are dropped, which Put32 relies on when it passes the full value
// for the low half.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    Put16(v, at, x);
    Put16(v, at + 2, x >> 16);
}

uint32_t PageBytes(const Layout& l) { return l.main_bytes + l.spare_bytes; }
bool Large(const Layout& l) { return l.main_bytes == 2048; }
// A 16-bit small page takes the SmallSpare layout just for kUpcb; the V22 schemes get two 0xFE
// markers in Finish, and kGbbm2 keeps an erased spare.
bool SmallSpareUsed(const Layout& l) {
    if (l.width == 8) return true;
    return l.scheme == Scheme::kUpcb;
}

// Spare of a record page, then the exchange.
void Finish(const Layout& l, std::vector<uint8_t>& page, unsigned kind) {
    // The main bytes must be complete by now, since the codes below are taken over them.
    uint8_t* spare = page.data() + l.main_bytes;
    if (!Large(l)) {
        if (SmallSpareUsed(l)) {
            const auto s = SmallSpare(l, page.data(), kind);
            std::copy(s.begin(), s.end(), spare);
        } else if (l.V22()) {
            // A 16-bit small page holds two sectors, so each 16-byte spare group gets the marker
            // at its byte 5: 5 and 16 + 5 = 21.
            spare[5] = spare[21] = 0xFE;
        }
    } else {
        spare[5] = 0xFE;
        if (l.scheme == Scheme::kXsr) ecc::BBMgr_ADI_XSR::GetECC(page.data(), spare + 8, l.width / 8);
        if (l.scheme == Scheme::kPia) ecc::BBMgr_GBBM2_PIA_RFS121::GetECC(page.data(), spare + 8);
    }
    // The exchange comes last, so the codes cover the bytes in their unexchanged order, and the
    // spare bytes are swapped along with the main ones.
    if (l.exchanged)
        for (size_t i = 0; i + 1 < page.size(); i += 2) std::swap(page[i], page[i + 1]);
}

// An erased page is represented as a full page of 0xFF, main and spare.
std::vector<uint8_t> Blank(const Layout& l) { return std::vector<uint8_t>(PageBytes(l), 0xFF); }

// Four sectors with the spare group of the record each came from; null: 0xFF.
struct Src {
    // Borrowed pointer: the record must outlive the Assemble call.
    const std::vector<uint8_t>* rec;
    bool headerOnly;
};
// Takes sector 0 and spare group 0 of each record and puts them at position i of a four-sector
// page. The records have been through Finish, so any exchange is already in their bytes and must
// not be repeated here. With keepBase, a null source leaves the sector and spare group already in
// out.
void Assemble(const Layout& l, std::vector<uint8_t>& out, const Src (&src)[4], bool keepBase) {
    for (unsigned i = 0; i < 4; ++i) {
        if (src[i].rec == nullptr) {
            if (!keepBase) {
                std::fill_n(out.begin() + kSector * i, kSector, 0xFF);
                std::fill_n(out.begin() + l.main_bytes + 16 * i, 16, 0xFF);
            }
            continue;
        }
        const auto& r = *src[i].rec;
        std::fill_n(out.begin() + kSector * i, kSector, 0xFF);
        // headerOnly keeps the 4 header bytes and leaves the other 508 at 0xFF, yet the spare
        // group below is still the one made for the full record.
        std::copy_n(r.begin(), src[i].headerOnly ? 4 : kSector, out.begin() + kSector * i);
        std::copy_n(r.begin() + l.main_bytes, 16, out.begin() + l.main_bytes + 16 * i);
    }
}

} // namespace

Scheme SchemeOfId(uint32_t id) {
    switch (id) {
    case 0x21: return Scheme::kGbbm2;
    case 0x1C: return Scheme::kUpcb;
    case 0xAC: return Scheme::kXsr;
    case 0x4D: return Scheme::kPia;
    // 0x5F and 0x70 arrive here, as does any other ID without a case.
    default: return Scheme::kSmd;
    }
}

uint32_t Layout::ReadBlocks() const {
    // With 1024 blocks, uba_start 1 and 24 RBA blocks, XSR counts 1000 and the other schemes 999,
    // because they leave out the blocks below the UBA.
    return scheme == Scheme::kXsr ? dev_blocks - rba_blocks : dev_blocks - uba_start - rba_blocks;
}

void ParamTake(Layout& l, const std::string& n, uint32_t v) {
    if (n == "RBA area: Start block") l.rba_start = v;
    if (n == "RBA area: Number of blocks") l.rba_blocks = v;
    if (n == "UBA area: Start block") l.uba_start = v;
    if (n == "Unlocked area: Start block") l.unlocked_start = v;
    if (n == "BootCode SizeBlock") l.boot_blocks = v;
    if (n == "LPCB location in image file") l.lpcb_location = v;
    if (n == "NumOfPartEntry") l.part_count = v;
    if (n == "EPIAID") l.epia_id = v;
    if (n == "EPIASize") l.epia_size = v;
    // Names without a field are kept too; SmdPartsTake later finds the partition values here, so
    // it has to run after the parameters are taken.
    l.params[n] = v;
}

void SmdPartsTake(Layout& l) {
    l.parts.clear();
    // 31 entries are what one sector holds behind the 16-byte record header: 16 + 31 * 16 = 512.
    for (uint32_t i = 1; i <= l.part_count && i <= 31; ++i) {
        const std::string k = "Partition " + std::to_string(i) + " ";
        auto at = [&](const char* what) {
            const auto it = l.params.find(k + what);
            // A partition value that was not given counts as 0.
            return it == l.params.end() ? 0u : it->second;
        };
        l.parts.push_back({at("ID"), at("Attribute"), at("Start"), at("Length")});
    }
}

// Places the control blocks first, then hands out replacements from the room left between them:
// upwards for the unlocked area, downwards for the locked area. Where several failure reasons
// apply, a later one replaces an earlier one, except that the table overflow is reported just when
// no other reason stands.
Socket SocketModel(const Layout& l, std::vector<uint32_t> bad) {
    Socket s;
    std::sort(bad.begin(), bad.end());
    s.bad = bad;
    // Each control block needs a good RBA block of its own, so just the rest can absorb bad
    // blocks.
    const uint32_t max = l.rba_blocks - l.Controls();
    if (bad.size() > max) {
        s.must_fail = "more bad blocks than the RBA takes";
        // ctrl and repl stay empty on this return, so callers must look at must_fail before using
        // them.
        return s;
    }
    if (!bad.empty() && bad[0] == 0) s.must_fail = "block 0 is bad";
    if (l.scheme == Scheme::kXsr) {
        const auto boot = std::count_if(bad.begin(), bad.end(), [](uint32_t b) { return b < 8; });
        // With boot_blocks 6, two bad blocks among the first eight still leave enough good ones; a
        // third does not.
        if (uint32_t(boot) > 8 - l.boot_blocks) s.must_fail = "too many bad blocks in the boot-loader area";
    }
    if (bad.size() > l.MapLimit()) s.must_fail = "map table too small";
    // Three control blocks split into 2 at the RBA start and 1 at the device end; six split into 4
    // and 2.
    const unsigned bottom = l.Controls() == 3 ? 2 : 4, top = l.Controls() - bottom;
    std::vector<uint32_t> tops;
    // Walks down from the last block, so tops[0] is the highest good block and tops.back() the
    // lowest one taken.
    for (uint32_t t = l.dev_blocks; tops.size() < top;) {
        --t;
        if (!IsBad(s, t)) tops.push_back(t);
    }
    for (uint32_t r = l.rba_start; s.ctrl.size() < bottom; ++r)
        if (!IsBad(s, r)) s.ctrl.push_back(r);
    // The first candidates lie just inside the control blocks: up above the last bottom one, down
    // below the lowest top one.
    uint32_t up = s.ctrl.back() + 1;
    s.ctrl.insert(s.ctrl.end(), tops.begin(), tops.end());
    uint32_t down = tops.back() - 1;
    for (uint32_t b : bad) {
        // Bad XSR boot blocks get no entry in repl; PhysOf skips over them instead.
        if (b < l.LockedFrom()) continue;
        if (b < l.unlocked_start) {
            while (IsBad(s, down)) --down;
            // The step after each use keeps two bad blocks from sharing a replacement.
            s.repl[b] = down--;
        } else if (b < l.rba_start) {
            while (IsBad(s, up)) ++up;
            s.repl[b] = up++;
        } else {
            // A bad block inside the RBA is passed over by the scans and maps to itself, so no RBA
            // block is spent on it.
            s.repl[b] = b;
        }
    }
    // up - 1 and down + 1 are the last blocks taken from either side. With up 1005 and down 1003
    // both sides took block 1004, which is an overflow; with down 1004 they are merely adjacent.
    if (up - 1 >= down + 1 && s.must_fail.empty()) s.must_fail = "RBA table overflow";
    return s;
}

uint32_t PhysOf(const Layout& l, const Socket& s, uint32_t logical) {
    if (l.scheme == Scheme::kXsr && logical < 8) {
        uint32_t phys = 0, n = 0;
        for (;; ++phys)
            if (phys == 0 || !IsBad(s, phys)) {
                if (n == logical) return phys;
                ++n;
            }
    }
    // XSR numbers its image blocks from device block 0, the other schemes from the start of the
    // UBA.
    const uint32_t p = l.scheme == Scheme::kXsr ? logical : l.uba_start + logical;
    const auto it = s.repl.find(p);
    return it == s.repl.end() ? p : it->second;
}

std::vector<uint8_t> SmallSpare(const Layout& l, const uint8_t* sector, unsigned kind) {
    std::vector<uint8_t> sp(16, 0xFF);
    // Kind 1, the partition record, leaves its spare erased, with neither marker nor code.
    if (kind == 1) return sp;
    uint8_t c[3];
    ecc::EccGen3(sector, false, c);
    if (kind == 0 || kind == 2 || kind == 3) {
        // The page address is nominal: it comes from rba_start or the last device block even when
        // the control block had to move past a bad one. For rba_start 1000 and 32 pages per block,
        // kind 0 gives 32000 = 0x7D00, stored as 00 7D 00, and kind 3 gives 0x7D02.
        const uint32_t a = kind == 0 ? l.rba_start * l.pages_per_block
                           : kind == 2 ? (l.dev_blocks - 1) * l.pages_per_block
                                       : l.rba_start * l.pages_per_block + 2;
        sp[0] = uint8_t(a);
        sp[1] = uint8_t(a >> 8);
        sp[2] = uint8_t(a >> 16);
        sp[3] = 0xFE;
        std::copy(c, c + 3, sp.begin() + 6);
        sp[9] = sp[10] = 0x00;
    } else {
        // The remaining kinds carry no address, so marker, code and zero bytes move to the front:
        // 0, 3-5 and 6-7.
        sp[0] = 0xFE;
        std::copy(c, c + 3, sp.begin() + 3);
        sp[6] = sp[7] = 0x00;
    }
    return sp;
}

std::vector<uint8_t> HeaderPage(const Layout& l, const char* sig, uint32_t block, unsigned kind) {
    auto p = Blank(l);
    // sig must supply at least 8 bytes; no terminator is written.
    std::memcpy(p.data(), sig, 8);
    Put16(p, 8, 1);
    Put16(p, 10, block & 0xFFFF);
    std::fill_n(p.begin() + 12, 8, 0x00);
    Finish(l, p, kind);
    return p;
}

// Writes one 4-byte entry per bad block of the chosen area, in ascending order. The socket must
// have passed SocketModel without must_fail: the entries then fit the sectors, and each listed
// block has a replacement for repl.at to find.
std::vector<uint8_t> MapPage(const Layout& l, const Socket& s, bool unlocked) {
    auto p = Blank(l);
    // A 4-byte header and 127 entries of 4 bytes fill a sector: 4 + 508 = 512. A limit of 254
    // gives two sectors.
    const uint32_t sectors = l.MapLimit() / 127;
    for (uint32_t j = 0; j < sectors; ++j) {
        p[kSector * j] = 0xFE;
        p[kSector * j + 1] = 0xFC;
        p[kSector * j + 2] = 0x01;
        p[kSector * j + 3] = 0x00;
    }
    size_t n = 0;
    for (uint32_t b : s.bad) {
        // Blocks inside the RBA and XSR boot blocks belong to neither map and get no entry.
        const bool in = unlocked ? (b >= l.unlocked_start && b < l.rba_start)
                                 : (b >= l.LockedFrom() && b < l.unlocked_start);
        if (!in) continue;
        // Entry 130 goes to sector 1, slot 3: 512 + 4 + 12 = 528.
        const size_t at = kSector * (n / 127) + 4 + 4 * (n % 127);
        Put16(p, at, b);
        // The replacement is stored as an offset from rba_start, not as a device block number.
        Put16(p, at + 2, s.repl.at(b) - l.rba_start);
        ++n;
    }
    Finish(l, p, unlocked ? 3 : 4);
    return p;
}

std::vector<uint8_t> PartiPage(const Layout& l) {
    auto p = Blank(l);
    std::memcpy(p.data(), "XSRPARTI", 8);
    Put32(p, 8, l.scheme == Scheme::kXsr ? 0x00010000 : 0x00011000);
    Put32(p, 12, uint32_t(l.parts.size()));
    // More than 31 parts would run past the first sector, the one Assemble copies.
    for (size_t i = 0; i < l.parts.size(); ++i) {
        Put32(p, 16 + 16 * i, l.parts[i].id);
        Put32(p, 20 + 16 * i, l.parts[i].attribute);
        Put32(p, 24 + 16 * i, l.parts[i].start);
        Put32(p, 28 + 16 * i, l.parts[i].length);
    }
    Finish(l, p, 1);
    return p;
}

// The same header as a map sector with all entries left at 0xFF; XsrPage puts it beside the real
// map on large XSR pages.
std::vector<uint8_t> EmptyMapPage(const Layout& l) {
    auto p = Blank(l);
    p[0] = 0xFE;
    p[1] = 0xFC;
    p[2] = 0x01;
    p[3] = 0x00;
    Finish(l, p, 5);
    return p;
}

std::vector<uint8_t> EpiaPage(const Layout& l) {
    auto p = Blank(l);
    Put32(p, 0, l.epia_id);
    Put32(p, 4, l.epia_size);
    for (unsigned t = 0; t < 2; ++t) {
        const std::string& text = t == 0 ? l.epia_inf1 : l.epia_inf2;
        // The two text fields start at 8 and 260 and end at 512. They are zeroed first, so a short
        // text is zero-padded; one of 252 bytes or more is cut and has no terminator.
        std::fill_n(p.begin() + 8 + 252 * t, 252, 0x00);
        std::copy_n(text.begin(), std::min<size_t>(text.size(), 252), p.begin() + 8 + 252 * t);
    }
    Finish(l, p, 6);
    return p;
}

namespace {

// Control blocks 0 and 1 serve the unlocked area, 2 the locked one. Page 0 of a large page may mix
// record sectors with image content, hence the image callback.
std::vector<uint8_t> V2Page(const Layout& l, const Socket& s, uint32_t k, uint32_t page, ImagePageFn image,
                            const void* ctx) {
    const uint32_t read = l.ReadBlocks();
    const auto head = [&] {
        return k == 2 ? HeaderPage(l, "LOCKPCHD", s.ctrl[2], 2) : HeaderPage(l, "ULOCKPCH", s.ctrl[1], 0);
    };
    if (!Large(l)) {
        if (k == 1 || ((page == 2 || page == 3) && k == 0)) return Blank(l);
        if (page < 2) return head();
        // Just control block 2 gets here: its pages 2 and 3 come from the image, not from a
        // record.
        if (page < 4) return image(ctx, read + 2, page);
        return MapPage(l, s, k == 0);
    }
    if (page >= 2 || (k == 1 && l.scheme == Scheme::kGbbm2)) return Blank(l);
    if (page == 1) {
        const auto map = MapPage(l, s, k != 2);
        auto out = Blank(l);
        // Sectors 2 and 3 repeat only the map's header and its spare group.
        Assemble(l, out, {{&map, false}, {&map, false}, {&map, true}, {&map, true}}, false);
        return out;
    }
    const auto h = head();
    if (l.scheme == Scheme::kGbbm2 && k == 0) {
        auto out = Blank(l);
        Assemble(l, out, {{&h, false}, {&h, false}, {nullptr, false}, {nullptr, false}}, false);
        return out;
    }
    // For these two settings the image keeps the locked control block's content in the device's
    // last block, not behind the read blocks.
    const bool fromLast = k == 2 && l.scheme == Scheme::kUpcb && (l.lpcb_location == 1 || l.lpcb_location == 2);
    auto out = fromLast ? image(ctx, l.dev_blocks - 1, 0) : image(ctx, read + k, 0);
    // keepBase lets sectors 2 and 3 and their spare groups stay as the image has them.
    Assemble(l, out, {{&h, false}, {&h, false}, {nullptr, false}, {nullptr, false}}, true);
    if (k == 1) {
        // Blocks 0 and 1 name each other, but head() names ctrl[1], so block 1 is patched to name
        // ctrl[0]. This happens after Finish, so the byte positions must follow the exchange by
        // hand. No code needs renewing: for kUpcb, Finish puts none on a large page.
        const bool x = l.exchanged;
        for (unsigned sec = 0; sec < 2; ++sec) {
            out[kSector * sec + 10 + (x ? 1 : 0)] = uint8_t(s.ctrl[0]);
            out[kSector * sec + 10 + (x ? 0 : 1)] = uint8_t(s.ctrl[0] >> 8);
        }
    }
    return out;
}

// Only control blocks 2 (unlocked) and 4 (locked) hold records; the others stay erased.
std::vector<uint8_t> XsrPage(const Layout& l, const Socket& s, uint32_t k, uint32_t page) {
    if (k != 2 && k != 4) return Blank(l);
    const bool up = k == 2;
    // PIA's "LOCKPCHD" names its own block, the first LPCB.
    const uint32_t named = l.scheme == Scheme::kPia ? s.ctrl[4] : s.ctrl[5];
    const auto head = up ? HeaderPage(l, "ULOCKPCH", s.ctrl[3], 0) : HeaderPage(l, "LOCKPCHD", named, 2);
    const auto map = MapPage(l, s, up);
    if (!Large(l)) {
        if (l.width == 8) {
            if (page < 2) return head;
            if (page < 4) return up ? Blank(l) : PartiPage(l);
            return map;
        }
        // Repeats the first sector in the second half of a 16-bit page. The spare needs no copy,
        // as Finish has marked both groups.
        auto two = [&](std::vector<uint8_t> p) {
            std::copy_n(p.begin(), kSector, p.begin() + kSector);
            return p;
        };
        if (page == 0) return two(head);
        if (page == 1) return up ? Blank(l) : two(PartiPage(l));
        if (page < 4) return two(map);
        return Blank(l);
    }
    if (page >= 2) return Blank(l);
    auto out = Blank(l);
    if (page == 0) {
        const auto parti = PartiPage(l);
        const Src b = up ? Src{nullptr, false} : Src{&parti, false};
        Assemble(l, out, {{&head, false}, {&head, false}, b, b}, false);
    } else {
        const auto empty = EmptyMapPage(l);
        const bool pia = l.scheme == Scheme::kPia;   // the map's header alone in sectors 2-3
        // The choice differs by scheme: PIA repeats the header of the real map, XSR stores a
        // complete empty map with its own code.
        const Src b = pia ? Src{&map, true} : Src{&empty, false};
        Assemble(l, out, {{&map, false}, {&map, false}, b, b}, false);
    }
    return out;
}

// SMD: control blocks 2 (first UPCB), 3 (second UPCB, on 2 KB pages of an 8-bit device) and 4
// (first LPCB) hold records; each record sector of a large page carries its inverted Hamming code
// in bytes 8-10 of its spare group.
std::vector<uint8_t> SmdPage(const Layout& l, const Socket& s, uint32_t k, uint32_t page) {
    const bool kb2 = Large(l) && l.width == 8;
    if (k != 2 && k != 4 && !(k == 3 && kb2)) return Blank(l);
    const bool lpcb = k == 4;
    const auto head = lpcb ? HeaderPage(l, "LOCKPCHD", s.ctrl[5], 2)
                      : k == 2 ? HeaderPage(l, "ULOCKPCH", s.ctrl[3], 0)
                               : HeaderPage(l, "ULOCKPCH", s.ctrl[2], 5);
    const auto map = MapPage(l, s, !lpcb);
    if (!Large(l)) {
        if (l.width == 8) {
            if (page < 2) return head;
            if (page < 4) return lpcb ? PartiPage(l) : Blank(l);
            return map;
        }
        auto two = [&](std::vector<uint8_t> p) {
            std::copy_n(p.begin(), kSector, p.begin() + kSector);
            return p;
        };
        if (page == 0) return two(head);
        if (page == 1) return lpcb ? two(PartiPage(l)) : Blank(l);
        if (page < 4) return two(map);
        return Blank(l);
    }
    if (page >= 2) return Blank(l);
    auto out = Blank(l);
    // Declared outside the branches because src keeps pointers to them until Assemble has run.
    std::vector<uint8_t> second, map1;
    Src src[4];
    if (page == 0) {
        // An empty vector means there is no second record, which leaves sectors 2 and 3 erased.
        second = lpcb ? PartiPage(l) : kb2 ? EpiaPage(l) : std::vector<uint8_t>();
        const Src b = second.empty() ? Src{nullptr, false} : Src{&second, false};
        src[0] = src[1] = {&head, false};
        src[2] = src[3] = b;
    } else {
        // Sector 1 of the map as a record of its own, with the map's spare group.
        map1 = map;
        // Assemble copies the first sector of a record, so sector 1 has to be moved to the front
        // to be picked up.
        std::copy_n(map.begin() + kSector, kSector, map1.begin());
        src[0] = src[1] = {&map, false};
        src[2] = src[3] = {&map1, false};
    }
    Assemble(l, out, src, false);
    for (unsigned i = 0; i < 4; ++i)
        if (src[i].rec != nullptr) ecc::EccGen3(out.data() + kSector * i, true, out.data() + l.main_bytes + 16 * i + 8);
    return out;
}

} // namespace

std::vector<uint8_t> ControlPage(const Layout& l, const Socket& s, uint32_t k, uint32_t page, ImagePageFn image,
                                 const void* ctx) {
    if (l.scheme == Scheme::kSmd) return SmdPage(l, s, k, page);
    if (l.scheme == Scheme::kXsr || l.scheme == Scheme::kPia) return XsrPage(l, s, k, page);
    return V2Page(l, s, k, page, image, ctx);
}

} // namespace sim::gbbm_model
