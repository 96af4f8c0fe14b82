// The MTK schemes under one fuzz input (layout in mtk_image_fuzz.h). Every loop here is bounded
// by the input or by the image's pages, so a hang is the module's. A refusal must come back as a
// host error 0x228 or 0x229 with a text; a socket the scheme did not fail must never be given a
// block it reported bad, nor (outside FMD5, whose blocks the image lists) one physical block for
// two logical blocks; and once the scheme is gone, every host allocation must be back.
#include "fuzz/mtk_image_fuzz.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bbm/scheme_bench.h"

namespace mtk_fuzz {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t U8() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t U16() {
        const uint32_t lo = U8();
        return lo | U8() << 8;
    }
    uint32_t U32() {
        const uint32_t lo = U16();
        return lo | U16() << 16;
    }
    size_t Left() const { return m_size - m_at; }
    const uint8_t* Here() const { return m_data + m_at; }
    void Skip(size_t n) { m_at += std::min(n, Left()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

struct Partition {
    uint32_t start, size, flagA, flagB, max;
};

struct Input {
    uint32_t id = 0x63;
    bbm_bench::Geometry g;
    uint32_t feature = 0, version = 0, flags = 0, faults = 0;
    std::vector<Partition> parts;
    uint32_t mapTableOffset = 0, fsStart = 0, fsPhysStart = 0, fsPhysBlocks = 0, exBlock = 0, exAddr = 0;
    bbm_bench::SocketBlocks bad;
};

constexpr uint32_t kDevBlocks[4] = {1024, 600, 320, 64};

Input Decode(Reader& r) {
    Input in;
    const uint32_t ids[3] = {0x63, 0x9D, 0xB2};
    in.id = ids[r.U8() % 3];
    const uint32_t geo = r.U8();
    const bool small = (geo & 1) != 0;
    const uint32_t bus = (geo >> 4) & 3;   // 0 8-bit, 1 16-bit words of the same bytes, 2 16-bit 2048 words
    in.g.width = bus == 0 || bus == 3 ? 8 : 16;
    in.g.pageWords = small ? 512 : 2048;
    in.g.spareWords = small ? 16 : 64;
    if (bus == 1 || (bus == 2 && small)) in.g.pageWords /= 2, in.g.spareWords /= 2;
    in.g.pagesPerBlk = (geo & 2) != 0 ? 8 : 4;
    in.g.devBlocks = kDevBlocks[(geo >> 2) & 3];
    in.g.imgBlocks = std::min(8 + r.U8() % 57, in.g.devBlocks);
    in.g.blkBadMax = std::min(2 * r.U8(), in.g.devBlocks - in.g.imgBlocks);
    in.feature = r.U8();
    in.version = r.U8();
    in.flags = r.U8();
    in.faults = r.U8();
    const uint32_t n = r.U8() % 17;
    const uint32_t dev = in.g.devBlocks;
    for (uint32_t i = 0; i < n; ++i) {
        Partition p;
        const uint32_t start = r.U16();
        p.start = start == 0xFFFF ? kNone : start % (dev + 2);
        p.size = r.U16() % (dev + 1);
        p.flagA = r.U8();
        p.flagB = r.U8();
        p.max = r.U16() % (dev + 1);
        in.parts.push_back(p);
    }
    const uint64_t imageBytes =
        uint64_t(in.g.imgBlocks) * in.g.pagesPerBlk * (in.g.pageWords + in.g.spareWords) * (in.g.width / 8);
    in.mapTableOffset = uint32_t(r.U32() % (imageBytes + 64));
    const uint32_t fs = r.U16();
    in.fsStart = fs == 0xFFFF ? kNone : fs % (dev + 2);
    in.fsPhysStart = r.U16() % (dev + 2);
    in.fsPhysBlocks = r.U16() % (dev + 1);
    in.exBlock = r.U32();
    in.exAddr = r.U16();
    for (auto& list : in.bad) {
        const uint32_t count = r.U8() % 9;
        for (uint32_t k = 0; k < count; ++k) list.push_back(r.U16() % dev);
    }
    return in;
}

// The parameters as a job gives them: 16 one-based partitions for 0x63 and 0x9D (the rest
// unused), "Max Partitions" zero-based ones for 0xB2.
void ParamsSet(sim::Host& h, const Input& in) {
    if (in.id != 0xB2) {
        const bool fdm45 = in.id == 0x9D;
        for (unsigned i = 0; i < 16; ++i) {
            const Partition p = i < in.parts.size() ? in.parts[i] : Partition{kNone, 0, 1, 0, 0};
            const std::string n = "MTK Partition " + std::to_string(i + 1) + " ";
            h.ParamSet(n + "Start", p.start);
            h.ParamSet(n + "Size", p.size);
            h.ParamSet(n + "CodeFlag", p.flagA);
            h.ParamSet(n + (fdm45 ? "MRFlag" : "MFlag"), p.flagB);
            if (fdm45) h.ParamSet(n + "Max blocks", p.max);
        }
        if (fdm45) {
            h.ParamSet("Version", in.version);
            h.ParamSet("Feature set", in.feature);
        }
        return;
    }
    h.ParamSet("Feature set", in.feature);
    h.ParamSet("FMD Version", (in.flags & 1) != 0 ? 0x500 : 0);
    h.ParamSet("ECC Version", in.version);
    h.ParamSet("Map Table Offset", in.mapTableOffset);
    h.ParamSet("Max Partitions", uint32_t(in.parts.size()));
    for (unsigned i = 0; i < in.parts.size(); ++i) {
        const std::string n = "MTK Partition " + std::to_string(i) + " ";
        h.ParamSet(n + "Start", in.parts[i].start);
        h.ParamSet(n + "Size", in.parts[i].size);
        h.ParamSet(n + "Attribute", in.parts[i].flagA);
        h.ParamSet(n + "Max Blks", in.parts[i].max);
    }
    if ((in.flags & 8) == 0) {
        if (in.fsStart != kNone) h.ParamSet("FielSystem Start Block", in.fsStart);
        h.ParamSet("FielSystem Start Physical Block", in.fsPhysStart);
        h.ParamSet("FileSystem Physical number of Blocks", in.fsPhysBlocks);
    }
    h.ParamSet("Ex-Header Block", in.exBlock);
    h.ParamSet("Ex-Header Addr", in.exAddr);
}

// Empty for a clean refusal.
std::string Unclean(const char* where, const sim::HostError& e) {
    if ((e.code == 0x228 || e.code == 0x229) && !e.text.empty()) return {};
    return std::string(where) + ": error " + std::to_string(e.code) + " from " + e.file + " line " +
           std::to_string(e.line) + " \"" + e.text + "\"";
}

// Sockets failed since the last mark, as a mask.
uint8_t FailedMask(const sim::Host& h) {
    uint8_t mask = 0;
    for (const sim::FailureReport& f : h.Failures()) mask |= f.mask;
    return mask;
}

// The translation of every logical block on every socket the scheme left passing: within the
// device, on a block that socket did not report bad, and (where the scheme alone chooses the
// blocks) no physical block twice.
std::string TranslationCheck(bbm_bench::SchemeBench& b, const Input& in, const bbm_bench::SocketBlocks& bad,
                             uint8_t failed) {
    const uint32_t dev = in.g.devBlocks;
    const bool unique = !(in.id == 0xB2 && (in.flags & 1) != 0);
    std::array<std::vector<uint32_t>, 4> users;
    for (auto& u : users) u.assign(dev, kNone);
    for (uint32_t l = 0; l < dev; ++l) {
        bbm_bench::Phys p{};
        if (auto e = b.TranslateRun(l, p)) return Unclean("BlockNumTranslate", *e);
        for (unsigned s = 0; s < 4; ++s) {
            if ((failed & (1u << s)) != 0 || p[s] == dev - 1) continue;   // the last block: unmapped
            if (p[s] >= dev) return "socket " + std::to_string(s) + ": block " + std::to_string(l) + " past the device";
            if (std::count(bad[s].begin(), bad[s].end(), p[s]) != 0)
                return "socket " + std::to_string(s) + ": block " + std::to_string(l) + " on bad block " +
                       std::to_string(p[s]);
            if (unique && users[s][p[s]] != kNone)
                return "socket " + std::to_string(s) + ": blocks " + std::to_string(users[s][p[s]]) + " and " +
                       std::to_string(l) + " share block " + std::to_string(p[s]);
            users[s][p[s]] = l;
        }
    }
    return {};
}

// Every page of the image through PageDataGet; every page handed out is read to its end.
std::string PagesServe(bbm_bench::SchemeBench& b, const Input& in, bool& all) {
    all = false;
    const uint32_t pageBytes = b.PageBytes();
    ImagePageInfo w = b.Window(0, in.g.imgBlocks);
    std::vector<uint8_t> copy(pageBytes);
    for (uint32_t blk = 0; blk < in.g.imgBlocks; ++blk)
        for (uint32_t pg = 0; pg < in.g.pagesPerBlk; ++pg) {
            bbm_bench::PageData d;
            if (auto e = b.PageGet(blk, pg, w, d)) return Unclean("PageDataGet", *e);
            const unsigned n = d.mode == BadBlockMgr::DATA_MODE_GANG ? 1 : 4;
            for (unsigned s = 0; s < n; ++s)
                if (d.ptrs[s] != nullptr) std::memcpy(copy.data(), d.ptrs[s], pageBytes);   // all of it readable
        }
    all = true;
    return {};
}

std::string PowerUpRun(bbm_bench::SchemeBench& b, const Input& in, Tally& tally) {
    bbm_bench::SocketBlocks bad = in.bad;
    b.host.FailuresClear();
    const bbm_bench::PowerUpResult pu = b.PowerUp(bad);
    if (pu.error) {
        ++tally.refusedAtPowerUp;
        return Unclean("power-up", *pu.error);
    }
    for (unsigned s = 0; s < 4; ++s) bad[s].insert(bad[s].end(), pu.marked[s].begin(), pu.marked[s].end());
    if (pu.readNotify == 0)
        if (std::string why = TranslationCheck(b, in, bad, FailedMask(b.host)); !why.empty()) return why;
    bool all = false;
    if (std::string why = PagesServe(b, in, all); !why.empty()) return why;
    if (all) ++tally.pagesServed;
    if (auto e = b.PowerDown()) return Unclean("power-down", *e);
    return {};
}

// The bench's patterned image (ImageMake's bytes) with spare bytes 0 and 1 of every page erased, as an image's
// good-block marks are; made once per page shape, since the harness runs it thousands of times.
std::vector<uint8_t> BaseImage(const bbm_bench::Geometry& g, uint32_t pageBytes) {
    static std::map<std::array<uint32_t, 3>, std::vector<uint8_t>> made;
    constexpr uint32_t kMaxBlocks = 64;
    const uint32_t mainBytes = g.pageWords * (g.width / 8);
    std::vector<uint8_t>& base = made[{mainBytes, pageBytes, g.pagesPerBlk}];
    if (base.empty()) {
        base.resize(uint64_t(kMaxBlocks) * g.pagesPerBlk * pageBytes);
        for (uint64_t k = 0; k < base.size(); ++k) base[k] = uint8_t(k * 7 + k / 251);   // as ImageMake
        for (size_t at = mainBytes; at + 1 < base.size(); at += pageBytes) base[at] = base[at + 1] = 0xFF;
    }
    return std::vector<uint8_t>(base.begin(), base.begin() + ptrdiff_t(uint64_t(g.imgBlocks) * g.pagesPerBlk * pageBytes));
}

std::string Steps(bbm_bench::SchemeBench& b, const Input& in, Tally& tally) {
    if (auto e = b.Create(in.id)) {
        ++tally.refusedAtInitialize;
        return Unclean("Initialize", *e);
    }
    if ((in.flags & 2) != 0)
        if (auto e = b.host.RunOp([&] {
                b.mgr->Initialize();
                b.mgr->NewImageDataNotify();
            })) {
            ++tally.refusedAtInitialize;
            return Unclean("second Initialize", *e);
        }
    if (std::string why = PowerUpRun(b, in, tally); !why.empty()) return why;
    if ((in.flags & 4) != 0) return PowerUpRun(b, in, tally);
    return {};
}

} // namespace

std::string RunOne(const uint8_t* data, size_t size, Tally& tally) {
    Reader r(data, size);
    const Input in = Decode(r);
    bbm_bench::SchemeBench b(in.g);
    ParamsSet(b.host, in);
    b.image = BaseImage(in.g, b.PageBytes());
    while (r.Left() > 0 && !b.image.empty()) {
        const size_t at = r.U32() % b.image.size();
        const size_t n = std::min({size_t(r.U16()), r.Left(), b.image.size() - at});
        std::memcpy(b.image.data() + at, r.Here(), n);
        r.Skip(n);
    }
    b.host.ImageSet(b.image);
    // The host's own faults: one allocation refused, a failure report answered with stop.
    b.host.FailAllocAt(in.faults & 15);
    b.host.StopAtFailure((in.faults >> 4) & 3);
    std::string why = Steps(b, in, tally);
    b.Destroy();
    if (why.empty()) {
        const std::vector<std::string> leaks = b.host.LeakCheck();
        if (!leaks.empty()) why = "host memory not given back: " + leaks.front();
    }
    return why;
}
std::string RunOne(const uint8_t* data, size_t size) {
    Tally tally;
    return RunOne(data, size, tally);
}

} // namespace mtk_fuzz

#ifdef NANDALG_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string why = mtk_fuzz::RunOne(data, size);
    if (why.empty()) return 0;
    std::fprintf(stderr, "mtk_image_fuzz: %s\n", why.c_str());
    __builtin_trap();
    return 0;
}
#endif
