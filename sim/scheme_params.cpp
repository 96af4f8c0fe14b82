// Random parameter sets per scheme family, for the fault campaign: valid sets, sets on a limit of
// the rules (a partition filled to its End, data up to the last device block, no gap, no room),
// and sets the rules do not allow (out of order, overlapping, Length past End, none in use,
// regions past the device, offsets that wrap). Images stay a few dozen blocks at most: a set
// that reaches high blocks does so with its ranges, not with its data.
#include <algorithm>

#include "sim/scheme_examples.h"

namespace sim {
namespace {

// The largest 32-bit value, used to make a start, end or length whose sums wrap, and as the
// ceiling for SMP page lengths.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr uint32_t kRoom = 4;   // blocks above a data range worth making bad

using Part = std::array<uint32_t, 3>;   // start, end, length (blocks)

// Both ends are included: Draw(rng, 3, 8) adds a remainder of 0 to 5 to 3. hi must not be below
// lo, and the full 32-bit range is not allowed because hi - lo + 1 would wrap to 0 and the modulo
// would divide by zero. One call takes one value from rng, so adding or reordering calls changes
// what a given seed yields.
uint32_t Draw(SeededRng& rng, uint32_t lo, uint32_t hi) { return lo + uint32_t(rng() % (hi - lo + 1)); }

struct Shape {
    ParamSetKind kind;
    // Doubles as the selector: the draw functions compare this text to choose their branch, so a
    // reworded table entry needs the same wording in its comparison.
    const char* what;
};

// Partitions laid out upwards from block 0: each 3 to 8 blocks, data 1 to its size, gaps 0 to 2.
std::vector<Part> PartsValid(SeededRng& rng, unsigned n) {
    std::vector<Part> parts;
    uint32_t at = Draw(rng, 0, 2);
    for (unsigned i = 0; i < n; ++i) {
        const uint32_t size = Draw(rng, 3, 8);
        parts.push_back({at, at + size - 1, Draw(rng, 1, size)});
        at += size + Draw(rng, 0, 2);
    }
    return parts;
}

// Image blocks that cover every partition's data (clipped: data high on the device is not drawn).
uint32_t ImageFor(const std::vector<Part>& parts) {
    // Starting at 1 keeps the image from being empty when no partition counts.
    uint64_t top = 1;
    for (const Part& p : parts)
        if (p[0] < 64) top = std::max<uint64_t>(top, std::min<uint64_t>(uint64_t(p[0]) + p[2], uint64_t(p[0]) + 24));
    // With {2, 6, 3} the image is 5 blocks. With {10, 40, 30} the partition is first clipped to 10
    // + 24 = 34, and the total then to 32.
    return uint32_t(std::min<uint64_t>(top, 32));
}

// Inclusive block ranges where bad blocks matter: the data plus kRoom blocks, held inside the
// partition and the device. Block 0 is left out, so {0, 7, 2} gives {1, 6}.
std::vector<std::pair<uint32_t, uint32_t>> SpanOf(const std::vector<Part>& parts, uint32_t dev) {
    std::vector<std::pair<uint32_t, uint32_t>> span;
    for (const Part& p : parts) {
        if (p[0] >= dev) continue;
        // The sum is taken in 64 bits because a length near kAllOnes would wrap in 32 and pull the
        // span below the partition's start.
        const uint64_t last = std::min<uint64_t>({uint64_t(p[0]) + p[2] + kRoom, p[1], dev - 1});
        span.push_back({std::max<uint32_t>(p[0], 1), uint32_t(std::max<uint64_t>(last, std::max<uint32_t>(p[0], 1)))});
    }
    // A set with no partition on the device still gets a span to draw bad blocks from.
    if (span.empty()) span.push_back({1, 8});
    return span;
}

// The partition shapes shared by the QMP and SMP families, in blocks.
std::vector<Part> PartsDraw(SeededRng& rng, uint32_t dev, unsigned maxParts, ParamSet& out) {
    // "valid" is listed twice so that it is drawn about twice as often as each other shape.
    static const Shape kShapes[] = {
        {ParamSetKind::kValid, "valid"},
        {ParamSetKind::kValid, "valid"},
        {ParamSetKind::kBoundary, "data filling the partition"},
        {ParamSetKind::kBoundary, "last partition ending at the last device block"},
        {ParamSetKind::kBoundary, "partitions back to back, one without data"},
        {ParamSetKind::kInvalid, "out of order"},
        {ParamSetKind::kInvalid, "overlapping"},
        {ParamSetKind::kInvalid, "length past end"},
        {ParamSetKind::kInvalid, "none in use"},
        {ParamSetKind::kInvalid, "end past the device"},
        {ParamSetKind::kInvalid, "start past the device"},
        {ParamSetKind::kInvalid, "offsets that wrap"},
    };
    const Shape& shape = kShapes[rng() % std::size(kShapes)];
    out.kind = shape.kind;
    out.what = shape.what;
    // At least one partition is laid out whatever the shape, so the branches below can use
    // parts.back() and parts.size() as a divisor.
    std::vector<Part> parts = PartsValid(rng, Draw(rng, 1, std::min(3u, maxParts)));
    const std::string what = shape.what;
    if (what == "data filling the partition") {
        for (Part& p : parts) p[2] = p[1] - p[0] + 1;
    } else if (what == "last partition ending at the last device block") {
        // Only End moves. The data stays where it was, leaving a long empty tail in the partition.
        parts.back()[1] = dev - 1;
    } else if (what == "partitions back to back, one without data") {
        // Repacks from block 0 with the sizes kept and the gaps dropped: {1, 5} and {8, 10} become
        // {0, 4} and {5, 7}.
        uint32_t at = 0;
        for (Part& p : parts) {
            const uint32_t size = p[1] - p[0] + 1;
            p = {at, at + size - 1, p[2]};
            at += size;
        }
        parts[rng() % parts.size()][2] = 0;
        // A lone partition would now hold no data at all, which is the "none in use" case, so it
        // gets one block back.
        if (std::all_of(parts.begin(), parts.end(), [](const Part& p) { return p[2] == 0; })) parts[0][2] = 1;
    } else if (what == "out of order") {
        // The upper partition is listed first: size 5 gives {5, 9} followed by {0, 4}. They touch
        // but do not overlap, so the order is the one rule broken.
        const uint32_t size = Draw(rng, 4, 8);
        parts = {{size, 2 * size - 1, Draw(rng, 1, size)}, {0, size - 1, Draw(rng, 1, size)}};
    } else if (what == "overlapping") {
        // This must come before the reference to parts[0] is taken, since the assignment replaces
        // the elements.
        if (parts.size() < 2) parts = PartsValid(rng, 2);
        const Part& a = parts[0];   // the second starts inside the first one's data
        const uint32_t into = Draw(rng, a[0], a[0] + a[2] - 1);
        // End is moved while the old start is still there to give the size. With a first partition
        // {1, 5, 3} and into = 2, a second one at {7, 10} becomes {2, 5}.
        parts[1][1] = into + (parts[1][1] - parts[1][0]);
        parts[1][0] = into;
        parts[1][2] = std::min(parts[1][2], parts[1][1] - parts[1][0] + 1);
    } else if (what == "length past end") {
        Part& p = parts[rng() % parts.size()];
        p[2] = p[1] - p[0] + 1 + Draw(rng, 1, 10);
    } else if (what == "none in use") {
        parts.clear();
    } else if (what == "end past the device") {
        // A draw of 0 already breaks the rule, as the last block is dev - 1.
        parts.back()[1] = dev + Draw(rng, 0, 8);
    } else if (what == "start past the device") {
        const uint32_t start = dev + Draw(rng, 0, 4);
        parts.back() = {start, start + 3, Draw(rng, 0, 4)};
    } else if (what == "offsets that wrap") {
        const uint32_t choice = Draw(rng, 0, 2);
        // For example, start 0xFFFFFFF5 with length 20 sums to 9 in 32 bits, which looks like a
        // low block to a check that does not widen.
        if (choice == 0) parts.back() = {kAllOnes - Draw(rng, 1, 16), kAllOnes - 1, Draw(rng, 16, 40)};
        else if (choice == 1) parts.back()[1] = kAllOnes;   // End all-ones passes an End check
        else parts.back()[2] = kAllOnes - Draw(rng, 0, 8);  // Start + Length wraps below Start
    }
    return parts;
}

// PartsDraw sets kind and what; the rest is derived from the same parts, so image and bad blocks
// match the parameters. XorDraw also gets its sets from here and reads the spans as view blocks.
void QmpDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    const std::vector<Part> parts = PartsDraw(rng, g.blocks, 16, out);
    out.params = QmpPartitionParams(parts, row.prefix);
    out.image_blocks = ImageFor(parts);
    out.bad_span = SpanOf(parts, g.blocks);
}

// The SMP family gives its partitions in pages: starts and ends anywhere inside their blocks,
// lengths rounded up to blocks.
void SmpDraw(SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    const uint32_t ppb = g.pages_per_block;
    std::vector<Part> parts = PartsDraw(rng, g.blocks, 28, out);
    out.params = {{"SMP Partition Number", uint32_t(parts.size())}};
    // Half of the empty sets instead claim 29 partitions, one above the 28 passed to PartsDraw,
    // without listing any. The kind stays kInvalid.
    if (out.what == "none in use" && rng() % 2) {
        out.params[0].second = 29;
        out.what = "more partitions than it takes";
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "SMP Partition " + std::to_string(i + 1) + " ";
        const Part& p = parts[i];
        // Takes off less than a block so that rounding up gives p[2] again: 3 blocks of 64 pages
        // become 129 to 192 pages. A zero length is left alone, as subtracting from it would wrap.
        const uint64_t lenPages = uint64_t(p[2]) * ppb - (p[2] > 0 ? Draw(rng, 0, ppb - 1) : 0);
        out.params.push_back({n + "Start", uint32_t(uint64_t(p[0]) * ppb)});
        // The cast keeps the low 32 bits, so an all-ones End in blocks stays near the top in
        // pages: with 64 pages per block it lands in 0xFFFFFFC0 to 0xFFFFFFFF.
        out.params.push_back({n + "End", uint32_t(uint64_t(p[1]) * ppb + Draw(rng, 0, ppb - 1))});
        // Clamped where Start and End are truncated, so a huge length stays huge.
        out.params.push_back({n + "Length", uint32_t(std::min<uint64_t>(lenPages, kAllOnes))});
    }
    out.image_blocks = ImageFor(parts);
    out.bad_span = SpanOf(parts, g.blocks);
}

// Draws a valid layout first, with boot <= imgFs < image and devFs above imgFs, then bends one
// relation for the chosen shape.
void EfsDraw(SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    const uint32_t dev = g.blocks;
    uint32_t boot = Draw(rng, 1, 6), imgFs = boot + Draw(rng, 0, 3);
    uint32_t image = imgFs + Draw(rng, 2, 6);
    uint32_t devFs = imgFs + Draw(rng, 2, 8);
    static const Shape kShapes[] = {
        {ParamSetKind::kValid, "valid"},
        {ParamSetKind::kBoundary, "device FS start at the image FS start"},
        {ParamSetKind::kBoundary, "device FS start just above the boot region"},
        {ParamSetKind::kBoundary, "EFS region ending at the last device block"},
        {ParamSetKind::kInvalid, "device FS start below the image FS start"},
        {ParamSetKind::kInvalid, "boot region above the device FS start"},
        {ParamSetKind::kInvalid, "EFS region past the device"},
        {ParamSetKind::kInvalid, "boot region past the device"},
    };
    const Shape& shape = kShapes[rng() % std::size(kShapes)];
    out.kind = shape.kind;
    out.what = shape.what;
    const std::string what = shape.what;
    // Taken before the branches change boot and imgFs, so it stays the 2 to 6 file system blocks
    // of the valid layout. The branches that place the region at the device's end rely on it.
    const uint32_t efsBlocks = image - std::max(boot, imgFs);
    // With 4 blocks on a 1024-block device, the shape that ends at the last block gets devFs 1020
    // and fills 1020 to 1023.
    if (what == "device FS start at the image FS start") devFs = imgFs;
    else if (what == "device FS start just above the boot region") devFs = std::max(imgFs, boot + Draw(rng, 0, 2));
    else if (what == "EFS region ending at the last device block") devFs = dev - efsBlocks;
    else if (what == "device FS start below the image FS start") devFs = imgFs - Draw(rng, 1, imgFs);
    else if (what == "boot region above the device FS start") {
        boot = devFs + Draw(rng, 1, 3);
        // Keeps at least two image blocks beyond the raised boot region.
        image = std::max(image, boot + 2);
    } else if (what == "EFS region past the device") {
        // Runs 1 to 3 blocks over the end. A 2-block region moved by 2 or 3 starts at dev or
        // later, and then gets no bad span below.
        devFs = dev - efsBlocks + Draw(rng, 1, 3);
    } else if (what == "boot region past the device") {
        boot = dev + Draw(rng, 0, 8);
        imgFs = devFs = boot;
    }
    out.params = {{"EFS: Boot/Code Partition Size", boot}, {"EFS: Image Start block", imgFs}, {"EFS: Device Start block", devFs}};
    out.image_blocks = std::min(image, 40u);
    out.bad_span = {{1, std::min(boot + kRoom, dev - 1)}};
    if (what == "EFS region ending at the last device block") out.bad_span.clear();   // one socket past the device
    // devFs can be 0 when it was drawn below the image start, hence the lower bound of 1.
    if (devFs < dev) out.bad_span.push_back({std::max(devFs, 1u), std::min(devFs + efsBlocks + kRoom, dev - 1)});
}

// Partitions are drawn in blocks and written as byte offsets and sizes. The image holds their data
// packed together, so its size is the sum of the data blocks, not the highest block reached.
void MtkDraw(SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    const uint32_t bb = g.MainBytes() * g.pages_per_block;
    static const Shape kShapes[] = {
        {ParamSetKind::kValid, "valid"},
        {ParamSetKind::kBoundary, "partitions back to back"},
        {ParamSetKind::kInvalid, "a partial last block"},   // its last image bytes have no block
        {ParamSetKind::kInvalid, "overlapping"},
        {ParamSetKind::kInvalid, "none in use"},
        {ParamSetKind::kInvalid, "past the device"},
    };
    const Shape& shape = kShapes[rng() % std::size(kShapes)];
    out.kind = shape.kind;
    out.what = shape.what;
    const std::string what = shape.what;
    std::vector<std::pair<uint32_t, uint32_t>> parts;   // physical start, data blocks
    uint32_t at = 0, image = 0;
    const unsigned n = what == "none in use" ? 0 : Draw(rng, 1, 3);
    for (unsigned i = 0; i < n; ++i) {
        const uint32_t blocks = Draw(rng, 1, 4);
        parts.push_back({at, blocks});
        image += blocks;
        // The other shapes leave a gap of 1 to 3 blocks, which gives a partition room to skip a
        // bad block before the next one starts.
        at += blocks + (what == "partitions back to back" ? 0 : Draw(rng, 1, 3));
    }
    if (what == "overlapping" && !parts.empty()) {
        if (parts.size() < 2) parts.push_back({0, 2}), image += 2;
        // The second start falls on a data block of the first: with 3 data blocks at 0 it is 0, 1
        // or 2.
        parts[1].first = parts[0].first + Draw(rng, 0, parts[0].second - 1);
    }
    // Four data blocks on a 1024-block device start at 1021 to 1023, so 1 to 3 of them lie past
    // the end.
    if (what == "past the device" && !parts.empty()) parts.back().first = g.blocks - parts.back().second + Draw(rng, 1, 3);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string name = "Partition " + std::to_string(i) + " ";
        uint32_t bytes = parts[i].second * bb;
        // Only the size parameter grows by half a block; image_blocks still counts whole blocks.
        if (what == "a partial last block" && i + 1 == parts.size()) bytes += bb / 2;
        out.params.push_back({name + "Physical Start", parts[i].first * bb});
        out.params.push_back({name + "Data Size", bytes});
        out.bad_span.push_back({std::max(parts[i].first, 1u), std::min(parts[i].first + parts[i].second + kRoom, g.blocks - 1)});
    }
    if (out.bad_span.empty()) out.bad_span.push_back({1, 8});
    out.image_blocks = std::max(image, 1u);
}

// Serves two families, told apart by row.family. Image size and bad span come from the row and do
// not follow the drawn area.
void AreaDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out) {
    out.image_blocks = row.image_blocks;
    out.bad_span = {{1, row.image_blocks + kRoom}};
    if (row.family == SchemeFamily::kRequiredGood) {
        const uint32_t start = Draw(rng, 0, 6), num = Draw(rng, 0, 6);
        out.kind = num == 0 ? ParamSetKind::kBoundary : ParamSetKind::kValid;
        out.what = num == 0 ? "an empty area" : "valid";
        out.params = {{"Required good block area: Start block", start}, {"Required good block area: Number of blocks", num}};
        return;
    }
    const uint32_t choice = Draw(rng, 0, 3);
    // Drawn even when choice replaces it, so each private area set takes the same number of values
    // from rng.
    uint32_t area = Draw(rng, 2, 12);
    out.kind = ParamSetKind::kValid;
    out.what = "valid";
    if (choice == 2) {
        // On 1024 blocks the limit is 1020, and 1021 is the first value past it. kRoom sets this
        // limit as well as the bad spans, so changing it moves both.
        area = g.blocks - kRoom;
        out.kind = ParamSetKind::kBoundary;
        out.what = "the largest private area";
    } else if (choice == 3) {
        area = g.blocks - kRoom + 1;
        out.kind = ParamSetKind::kInvalid;
        out.what = "private area past the reserve";
    }
    out.params = {{"Blocks of Private Area", area}};
}

} // namespace

const char* ParamSetKindName(ParamSetKind k) {
    switch (k) {
    case ParamSetKind::kExample: return "example";
    case ParamSetKind::kValid: return "valid";
    case ParamSetKind::kBoundary: return "boundary";
    case ParamSetKind::kInvalid: return "invalid";
    }
    return "?";
}

// Uses no random values and leaves kind at ParamSet's default. The span runs kRoom blocks past the
// image: 10 image blocks give {1, 14}.
ParamSet ParamSetExample(const SchemeExample& row) {
    ParamSet out;
    out.what = "the example";
    out.params = row.params;
    out.image_blocks = row.image_blocks;
    out.bad_span = {{1, row.image_blocks + kRoom}};
    return out;
}

// A row with its own model may bring its own draw; one without falls through to the family switch,
// whose default returns the example.
ParamSet ParamSetDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g) {
    if (row.family == SchemeFamily::kRowModel && row.draw != nullptr) {
        ParamSet out;
        row.draw(row, rng, g, out);
        return out;
    }
    return FamilyParamSetDraw(row.family, row, rng, g);
}

// Takes the family separately so that a row's own draw can borrow another family's sets, as
// XorDraw does with kQmp. Such a draw must call this and not ParamSetDraw, which would call it
// again without end. AreaDraw looks at row.family, so for the two area families both must agree.
ParamSet FamilyParamSetDraw(SchemeFamily family, const SchemeExample& row, SeededRng& rng, const NandGeometry& g) {
    ParamSet out;
    switch (family) {
    case SchemeFamily::kQmp: QmpDraw(row, rng, g, out); break;
    case SchemeFamily::kSmp: SmpDraw(rng, g, out); break;
    case SchemeFamily::kEfs: EfsDraw(rng, g, out); break;
    case SchemeFamily::kMtkMtd: MtkDraw(rng, g, out); break;
    case SchemeFamily::kRequiredGood:
        if (row.variant == 1) return ParamSetExample(row);   // the fixed area
        AreaDraw(row, rng, g, out);
        break;
    case SchemeFamily::kPrivateArea: AreaDraw(row, rng, g, out); break;
    default: return ParamSetExample(row);
    }
    return out;
}

} // namespace sim
