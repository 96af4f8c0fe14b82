// QMP v2.1 (0x73) and the L300 variant (0xB6) as the campaign's rows: "QMP Max Partitions"
// partitions counted from 0 ("QMP Partition %d Start/End/Length", in device blocks, Start
// all-ones: not in use) behind an image header of "QMP Data Offset" bus words, whole blocks of
// main and spare words, that no device ever holds. Image block o + b carries device block b's
// data, o the header's blocks.
//
// Per socket: partition i's data block t (image block o + Start + t) lies on the (t+1)-th block at
// or after Start that the socket does not list bad, and the socket fails when that block is past
// End (more bad blocks than End - Start + 1 - Length). 0xB6 writes partition 0 where it stands:
// data block t on block Start + t when that block is good, on none when it is bad, and a data
// block at End or past it has nowhere to go; a socket whose block 7 is bad fails as soon as a
// partition from 1 on is in use. The mark table takes spare byte 0 on these devices and the
// operator's "BB Mark position" (a byte; on a 16-bit bus 0x73 halves it, 0xB6 takes it as a word):
// a position that reaches the table's end code is refused.
//
// A set is refused before any device is touched, so every socket fails, when the partitions in
// use do not stand in index order each above the End of the one before, when one holds more data
// than blocks (0xB6's partition 0: data reaching its End), when none is in use, and when data
// would run past the image blocks the device takes after the header.
#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "sim/scheme_models.h"

namespace sim {
namespace {

constexpr uint64_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kPartsMax = 32;        // what the module takes
constexpr uint64_t kMarkEntries = 64;     // the last one is the end code

uint32_t Draw(SeededRng& rng, uint32_t lo, uint32_t hi) { return lo + uint32_t(rng() % (uint64_t(hi) - lo + 1)); }

std::string PartName(uint64_t i) { return "QMP Partition " + std::to_string(i) + " "; }

uint64_t BlockWords(const NandGeometry& g) { return uint64_t(g.PageWords()) * g.pages_per_block; }

class Qmp21Rules {
public:
    Qmp21Rules(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out)
        : m_in(in), m_bad(bad), m_out(out), m_l300(in.row->id == 0xB6) {}

    void Run() {
        if (!Header() || !SetRules() || !MarkPosition()) return;
        for (uint64_t i = 0; i < m_n; ++i) Partition(i);
    }

private:
    uint32_t Dev() const { return m_in.geometry->blocks; }
    bool Has(const std::string& n) const { return m_in.params.count(n) != 0; }
    uint64_t Param(const std::string& n, uint64_t fallback) const {
        auto it = m_in.params.find(n);
        return it == m_in.params.end() ? fallback : it->second;
    }
    bool Bad(uint64_t b) const { return std::binary_search(m_bad.begin(), m_bad.end(), b); }
    uint64_t BadIn(uint64_t lo, uint64_t hi) const {
        return uint64_t(std::count_if(m_bad.begin(), m_bad.end(), [&](uint32_t b) { return b >= lo && b <= hi; }));
    }
    void Fail(const std::string& why) {
        if (m_out.must_fail.empty()) m_out.must_fail = why;
    }
    void Put(uint64_t logical, uint64_t physical) {
        if (logical < m_in.image_blocks) m_out.blocks.push_back({uint32_t(logical), physical});
    }
    // Data blocks of a partition from s on that the device's image blocks reach after the header;
    // a partition whose data run past them fails (the module never programs those image blocks).
    uint64_t Reach(uint64_t s, uint64_t l, const std::string& name) {
        const uint64_t room = Dev() > m_o + s ? Dev() - m_o - s : 0;
        if (l > room) Fail(name + ": its data run past the device's image blocks after the header");
        return std::min(l, room);
    }

    // The count, the header, and every partition's parameters and End: what Initialize refuses.
    bool Header() {
        if (!Has("QMP Max Partitions")) return Fail("\"QMP Max Partitions\" is missing"), false;
        m_n = Param("QMP Max Partitions", 0);
        if (m_n == 0) return Fail("no partitions"), false;
        if (m_n > kPartsMax) return Fail("more than " + std::to_string(kPartsMax) + " partitions"), false;
        if (!Has("QMP Data Offset")) return Fail("\"QMP Data Offset\" is missing"), false;
        const uint64_t offset = Param("QMP Data Offset", 0), bw = BlockWords(*m_in.geometry);
        if (offset % bw != 0) return Fail("a header that is not whole blocks"), false;
        m_o = offset / bw;
        if (m_o >= Dev()) return Fail("a header that leaves no device block"), false;
        for (uint64_t i = 0; i < m_n; ++i) {
            const std::string p = PartName(i);
            if (!Has(p + "Start") || !Has(p + "End") || !Has(p + "Length")) return Fail("a partition parameter is missing"), false;
            const uint64_t end = Param(p + "End", 0);
            if (end != kNone && end >= Dev()) return Fail("partition " + std::to_string(i) + " ends past the device"), false;
        }
        return true;
    }

    // The partitions in use, in index order, each above the End of the one in use before it and
    // with no more data than blocks; at least one of them. A set that breaks these would place two
    // image blocks on one device block or lose data, so it must never reach a device.
    bool SetRules() {
        uint64_t below = 0;   // End of the nearest partition in use below, when `any`
        bool any = false;
        for (uint64_t i = 0; i < m_n; ++i) {
            const std::string p = PartName(i), name = "partition " + std::to_string(i);
            const uint64_t s = Param(p + "Start", kNone), e = Param(p + "End", 0), l = Param(p + "Length", 0);
            if (s == kNone) continue;
            if (s > e) return Fail(name + " starts after its end"), false;
            if (l > e - s + 1) return Fail(name + ": its Length exceeds its blocks"), false;
            if (any && s <= below) return Fail(name + " does not lie above the partition before it"), false;
            below = e;
            any = true;
        }
        if (!any) return Fail("no partition in use"), false;
        return true;
    }

    bool MarkPosition() {
        const bool wide = m_in.geometry->bus_bytes == 2;
        const uint64_t d = !wide && m_in.geometry->main_words == 512 ? 5 : 0;
        const uint64_t position = Param("BB Mark position", d);
        const uint64_t entry = wide && !m_l300 ? position / 2 : position;
        if (entry >= kMarkEntries - 1) return Fail("\"BB Mark position\" reaches the mark table's end"), false;
        return true;
    }

    void Partition(uint64_t i) {
        const std::string p = PartName(i);
        const uint64_t s = Param(p + "Start", kNone), e = Param(p + "End", 0), l = Param(p + "Length", 0);
        if (s == kNone) return;
        const std::string name = "partition " + std::to_string(i);
        if (e == kNone) return Fail(name + " ends past the device");
        if (m_l300 && i == 0) return InPlace(s, e, l, name);
        if (BadIn(s, e) + l > e - s + 1) Fail(name + ": not enough good blocks for its data");
        const uint64_t reach = Reach(s, std::min(l, e - s + 1), name);
        for (uint64_t t = 0; t < reach; ++t) Put(m_o + s + t, ModelNthGood(s, t, m_bad));
        if (m_l300 && i >= 1 && Bad(7)) Fail("block 7 is bad");
    }

    // 0xB6's partition 0: one to one, a bad block holding none of its data, End itself none.
    void InPlace(uint64_t s, uint64_t e, uint64_t l, const std::string& name) {
        if (l > e - s) Fail(name + ": its data reach its End block, which gets none");
        const uint64_t reach = Reach(s, std::min(l, e - s), name);
        for (uint64_t t = 0; t < reach; ++t)
            if (!Bad(s + t)) Put(m_o + s + t, s + t);
    }

    const ModelInput& m_in;
    const std::vector<uint32_t>& m_bad;
    SocketModel& m_out;
    const bool m_l300;
    uint64_t m_n = 0, m_o = 0;
};

} // namespace

void Qmp21Model(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    Qmp21Rules(in, bad, out).Run();
}

// The QMP shapes over the v2.1 names (partition N of the QMP set is partition N - 1 here), then
// what v2.1 adds: a header of 0 to 3 blocks, partitions not in use among the others with a Length
// of their own, the whole count of 32, and the sets it refuses (a header not whole
// blocks or over the whole device, data pushed past the device by the header, no partitions, more
// than it takes, a missing parameter, a mark position past the table); for 0xB6 partition 0 kept
// off its End block unless the set is meant to break it, and block 7 worth making bad.
void Qmp21Draw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    const bool l300 = row.id == 0xB6;
    // The QMP draw breaks most of its sets; v2.1 breaks more of its own below, so a broken QMP
    // set is kept only now and then, and allowed sets stay about half the jobs.
    ParamSet qmp = FamilyParamSetDraw(SchemeFamily::kQmp, row, rng, g);
    for (int k = 0; k < 8 && qmp.kind == ParamSetKind::kInvalid && rng() % 3 != 0; ++k)
        qmp = FamilyParamSetDraw(SchemeFamily::kQmp, row, rng, g);
    out.kind = qmp.kind;
    out.what = qmp.what;
    out.bad_span = qmp.bad_span;
    std::vector<std::array<uint64_t, 3>> parts;   // start, end, length
    for (unsigned n = 1; n <= 16; ++n) {
        std::map<std::string, uint64_t> v;
        for (const auto& [name, value] : qmp.params)
            if (name.rfind("QMP Partition " + std::to_string(n) + " ", 0) == 0) v[name.substr(name.rfind(' ') + 1)] = value;
        if (v["Start"] != kNone) parts.push_back({v["Start"], v["End"], v["Length"]});
    }
    // Partitions not in use in between (their Length must select nothing).
    if (rng() % 2 == 0) {
        const unsigned k = Draw(rng, 1, 3);
        for (unsigned j = 0; j < k; ++j) {
            const size_t at = rng() % (parts.size() + 1);
            const uint64_t end = rng() % 2 ? kNone : Draw(rng, 0, g.blocks - 1);
            parts.insert(parts.begin() + ptrdiff_t(at), {kNone, end, Draw(rng, 0, 8)});
        }
        if (out.kind != ParamSetKind::kInvalid) out.what += ", partitions not in use among them";
    }
    if (parts.empty()) parts.push_back({kNone, kNone, Draw(rng, 0, 4)});
    const bool brokenAlready = out.kind == ParamSetKind::kInvalid;
    if (l300 && !brokenAlready && parts[0][0] != kNone) parts[0][2] = std::min(parts[0][2], parts[0][1] - parts[0][0]);

    const uint64_t bw = BlockWords(g);
    uint64_t o = Draw(rng, 0, 3), offset = o * bw;
    bool noPartitions = false;   // "QMP Max Partitions" 0 over the drawn partitions
    bool markPast = false;
    std::string missing;
    auto breakWith = [&](const char* what) {
        out.kind = ParamSetKind::kInvalid;
        out.what = what;
    };
    // Most sets the rules allow get a v2.1 shape of their own on top.
    switch (brokenAlready ? 99 : rng() % 24) {
    case 0: breakWith("header not whole blocks"); offset += Draw(rng, 1, uint32_t(bw - 1)); break;
    case 1: breakWith("header over the whole device"); offset = (g.blocks + Draw(rng, 0, 2)) * bw; break;
    case 2:
        breakWith("data pushed past the device by the header");
        o = std::max<uint64_t>(o, 1);
        offset = o * bw;
        parts.push_back({g.blocks - 2, g.blocks - 1, 2});
        break;
    case 3: breakWith("no partitions"); noPartitions = true; break;
    case 4: {
        breakWith("more partitions than it takes");
        const uint64_t over = kPartsMax + Draw(rng, 1, 3);
        while (parts.size() < over) parts.push_back({kNone, kNone, 0});
        break;
    }
    case 5: breakWith("a partition parameter missing"); missing = PartName(rng() % parts.size()) + (rng() % 2 ? "End" : "Length"); break;
    case 6: breakWith("mark position past the table"); markPast = true; break;
    case 7:
        if (l300 && parts[0][0] != kNone) {
            breakWith("partition 0's data reaching its End");
            parts[0][2] = parts[0][1] - parts[0][0] + 1;
        }
        break;
    case 8: {
        // Data ending on the last image block the device takes after the header.
        const uint64_t start = g.blocks - std::max<uint64_t>(o, 1) - 3;
        if (std::any_of(parts.begin(), parts.end(), [&](const auto& q) { return q[0] != kNone && q[1] >= start; })) break;
        o = std::max<uint64_t>(o, 1);
        out.kind = ParamSetKind::kBoundary;
        out.what += ", data up to the last image block after the header";
        offset = o * bw;
        parts.push_back({start, g.blocks - 1, 3});
        break;
    }
    case 9:
        // The whole count: partitions not in use up to the last one the module takes.
        while (parts.size() < kPartsMax) parts.push_back({kNone, rng() % 2 ? kNone : 0, Draw(rng, 0, 3)});
        if (out.kind == ParamSetKind::kValid) out.kind = ParamSetKind::kBoundary;
        out.what += ", all 32 partitions";
        break;
    default: break;
    }
    // Every partition drawn is one the count names, so none of their parameters goes unread.
    const uint64_t count = noPartitions ? 0 : parts.size();
    out.params = {{"QMP Max Partitions", uint32_t(count)}, {"QMP Data Offset", uint32_t(offset)}};
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string p = PartName(i);
        for (const auto& [field, value] : {std::pair<const char*, uint64_t>{"Start", parts[i][0]}, {"End", parts[i][1]}, {"Length", parts[i][2]}})
            if (p + field != missing) out.params.push_back({p + field, uint32_t(value)});
    }
    if (markPast) out.params.push_back({"BB Mark position", rng() % 2 ? uint32_t(Draw(rng, 63, 200)) : uint32_t(kNone)});
    else if (rng() % 3 == 0) out.params.push_back({"BB Mark position", 0});   // spare byte 0: the factory mark itself
    out.image_blocks = uint32_t(std::min<uint64_t>(o + qmp.image_blocks, 40));
    if (l300 && rng() % 2 == 0) out.bad_span.push_back({7, 7});
}

} // namespace sim
