/*
 * Reads a TOML job description into a JobFile, or stops at the first problem and reports it with
 * the path of the field. Tables with fixed keys have rows pairing a key with a reader function;
 * Fields walks the parsed table and calls the matching reader, which checks and stores the value.
 * Rules that span several keys run afterwards, in SocketCheck, Image and JobCheck. The device must
 * be read before sockets and image, because their limits come from its geometry. Two further
 * functions draw bad blocks and image bytes from a seed, so that a job can describe them by a few
 * numbers.
 */
#include "cli/job_file.h"

#include "sim/device_defs.h"
#include "sim/numbers.h"
#include "sim/rng.h"
#include "cli/toml_guard.h"

// Must stand before the include: it makes toml++ compile its implementation into this source file,
// so no separate library is linked.
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace cli {
namespace {

namespace fs = std::filesystem;

// Where a field is read: its path for messages, and the first error found.
struct Ctx {
    // Folder that relative paths in the job start from; empty leaves them relative to the working
    // directory.
    std::string base_dir;
    JobError* error;
    // Returns false so that a reader can report and give up in one expression, as in value != 0 ||
    // c.Fail(...). The readers return at once after a failure, so the first error isn't
    // overwritten. With a null error the caller gets just the false.
    bool Fail(const std::string& field, const std::string& problem) {
        if (error != nullptr) *error = {field, problem};
        return false;
    }
};

std::string TypeName(const toml::node& n) {
    switch (n.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "a list";
    case toml::node_type::string: return "a text";
    case toml::node_type::integer: return "a whole number";
    case toml::node_type::floating_point: return "a number with a fraction";
    case toml::node_type::boolean: return "true or false";
    default: return "a date or time";
    }
}

// A whole number in 0..max, written as a TOML integer or as a number in a text.
bool Unsigned(const toml::node& n, const std::string& field, uint64_t max, uint64_t* out, Ctx& c) {
    const std::string range = "0 to " + std::to_string(max);
    if (auto i = n.as_integer()) {
        int64_t v = i->get();
        // The sign is tested before the cast, which would turn -1 into a huge positive number.
        // With the 32-bit limit, 4294967295 passes and 4294967296 is refused.
        if (v < 0 || uint64_t(v) > max)
            return c.Fail(field, std::to_string(v) + " is out of range (" + range + ")");
        *out = uint64_t(v);
        return true;
    }
    if (auto s = n.as_string()) {
        if (!sim::NumberParse(s->get(), max, out))
            return c.Fail(field, "\"" + s->get() + "\" is not a number in " + range);
        return true;
    }
    return c.Fail(field, "expected a number, found " + TypeName(n));
}

bool U32(const toml::node& n, const std::string& field, uint32_t* out, Ctx& c) {
    uint64_t v = 0;
    if (!Unsigned(n, field, std::numeric_limits<uint32_t>::max(), &v, c)) return false;
    *out = uint32_t(v);
    return true;
}

bool Text(const toml::node& n, const std::string& field, std::string* out, Ctx& c) {
    auto s = n.as_string();
    if (!s) return c.Fail(field, "expected a text, found " + TypeName(n));
    *out = s->get();
    return true;
}

bool Bool(const toml::node& n, const std::string& field, bool* out, Ctx& c) {
    auto b = n.as_boolean();
    if (!b) return c.Fail(field, "expected true or false, found " + TypeName(n));
    *out = b->get();
    return true;
}

// A path in the job, resolved against the job's folder; the file must exist.
bool Path(const toml::node& n, const std::string& field, std::string* out, Ctx& c) {
    std::string p;
    if (!Text(n, field, &p, c)) return false;
    if (p.empty()) return c.Fail(field, "empty file name");
    fs::path path(p);
    if (path.is_relative() && !c.base_dir.empty()) path = fs::path(c.base_dir) / path;
    std::error_code ec;
    // The error_code form answers false instead of throwing when the path can't be examined, so
    // the user gets a message naming the field.
    if (!fs::is_regular_file(path, ec)) return c.Fail(field, "no such file: " + path.string());
    *out = path.string();
    return true;
}

// Null means the error has already been reported; the caller just returns false.
const toml::table* Table(const toml::node& n, const std::string& field, Ctx& c) {
    auto t = n.as_table();
    if (!t) c.Fail(field, "expected a table, found " + TypeName(n));
    return t;
}

const toml::array* Array(const toml::node& n, const std::string& field, Ctx& c) {
    auto a = n.as_array();
    if (!a) c.Fail(field, "expected a list, found " + TypeName(n));
    return a;
}

// Join and Index build the field path shown in messages: sockets, 1 and faults give
// sockets[1].faults. The top level has an empty path, so its keys appear without a leading dot.
std::string Join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }
std::string Index(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

// ---- the fields of each table: a row per key ----
template <class T>
struct Field {
    const char* key;
    bool (*read)(const toml::node& n, const std::string& field, T& into, Ctx& c);
};

// Reads every key of t through its row; a key without a row is an error.
template <class T, size_t N>
bool Fields(const toml::table& t, const std::string& path, const Field<T> (&rows)[N], T& into, Ctx& c) {
    // toml++ keeps a table sorted by key, so the readers run in alphabetical order and not in the
    // order written. A reader can't rely on a key written above it having been read; rules that
    // join two keys belong after this loop. An absent key isn't noticed here.
    for (auto&& [k, v] : t) {
        const std::string key(k.str());
        auto row = std::find_if(std::begin(rows), std::end(rows), [&](const Field<T>& r) { return key == r.key; });
        if (row == std::end(rows)) {
            std::string known;
            for (const auto& r : rows) known += std::string(known.empty() ? "" : ", ") + r.key;
            return c.Fail(Join(path, key), "unknown key (known here: " + known + ")");
        }
        if (!row->read(v, Join(path, key), into, c)) return false;
    }
    return true;
}

// ---- image ----
struct ImageRead {
    ImageSource plan;
    uint32_t blocks = 0;
    bool blocks_given = false;
    // How many of file, bytes and blocks were given; Image accepts exactly one.
    int sources = 0;
};

// Declared early because the blank_pages row below uses it; despite its name it reads page numbers
// there.
bool BlockList(const toml::node& n, const std::string& f, std::vector<uint32_t>* out, Ctx& c);

constexpr Field<ImageRead> kImageFields[] = {
    {"file", [](const toml::node& n, const std::string& f, ImageRead& i, Ctx& c) { ++i.sources; return Path(n, f, &i.plan.file, c); }},
    {"bytes", [](const toml::node& n, const std::string& f, ImageRead& i, Ctx& c) {
         ++i.sources;
         if (!Unsigned(n, f, std::numeric_limits<uint32_t>::max(), &i.plan.bytes, c)) return false;
         return i.plan.bytes != 0 || c.Fail(f, "an image of 0 bytes");
     }},
    {"blocks", [](const toml::node& n, const std::string& f, ImageRead& i, Ctx& c) {
         ++i.sources;
         i.blocks_given = true;
         if (!U32(n, f, &i.blocks, c)) return false;
         return i.blocks != 0 || c.Fail(f, "an image of 0 blocks");
     }},
    {"seed", [](const toml::node& n, const std::string& f, ImageRead& i, Ctx& c) { return U32(n, f, &i.plan.seed, c); }},
    {"blank_pages", [](const toml::node& n, const std::string& f, ImageRead& i, Ctx& c) { return BlockList(n, f, &i.plan.blank_pages, c); }},
};

// ---- sockets ----
struct SocketRead {
    SocketPlan plan;
    std::vector<std::pair<std::string, sim::NandFaults>> knobs;   // each knob's faults alone, for its checks
    // -1 until the socket key has been read; SocketCheck refuses an entry that still has it.
    int64_t index = -1;
    // Records that the key was present, which its value can't show: a count of 0 written out still
    // conflicts with a bad_blocks list.
    bool count_given = false;
    bool seed_given = false;
};

bool SocketNumber(const toml::node& n, const std::string& f, SocketRead& s, Ctx& c) {
    auto i = n.as_integer();
    if (!i) return c.Fail(f, "expected a socket index 0 to 3, found " + TypeName(n));
    if (i->get() < 0 || i->get() > 3)
        return c.Fail(f, "socket " + std::to_string(i->get()) + " is out of range (0 to 3)");
    s.index = i->get();
    return true;
}

// Appends the numbers in their order, duplicates included, and checks no more than that they fit
// 32 bits. Whether they lie on the device or in the image is for SocketCheck and Image, which know
// the limits.
bool BlockList(const toml::node& n, const std::string& f, std::vector<uint32_t>* out, Ctx& c) {
    auto a = Array(n, f, c);
    if (!a) return false;
    for (size_t k = 0; k < a->size(); ++k) {
        uint32_t b = 0;
        if (!U32(*a->get(k), Index(f, k), &b, c)) return false;
        out->push_back(b);
    }
    return true;
}

// A fault knob's value as the job gives it: flags, numbers and lists go as they are; a text is
// read as a knob's one-line text ("9,10", "4/1").
bool KnobValue(const toml::node& n, const std::string& f, bool top, sim::NandKnobValue* out, Ctx& c) {
    if (auto s = n.as_string()) return *out = sim::NandKnobValueOfText(s->get()), true;
    if (auto b = n.as_boolean()) return *out = sim::NandKnobValue::Flag(b->get()), true;
    if (auto i = n.as_integer()) {
        if (i->get() < 0) return c.Fail(f, std::to_string(i->get()) + " is out of range (0 or more)");
        return *out = sim::NandKnobValue::Number(uint64_t(i->get())), true;
    }
    // top is true for the knob's value and false for its items, which keeps the recursion one
    // level deep. The test for an inner list comes before the recursive call to give a clearer
    // message than the general one at the end.
    if (auto a = n.as_array(); a && top) {
        std::vector<sim::NandKnobValue> items(a->size());
        for (size_t k = 0; k < a->size(); ++k) {
            if (a->get(k)->is_array()) return c.Fail(Index(f, k), "a list inside a list");
            if (!KnobValue(*a->get(k), Index(f, k), false, &items[k], c)) return false;
        }
        return *out = sim::NandKnobValue::List(std::move(items)), true;
    }
    return c.Fail(f, "expected a text, a number, true or false, or a list, found " + TypeName(n));
}

bool Faults(const toml::node& n, const std::string& f, SocketRead& s, Ctx& c) {
    auto t = Table(n, f, c);
    if (!t) return false;
    for (auto&& [k, v] : *t) {
        const std::string knob(k.str()), field = Join(f, knob);
        sim::NandKnobValue value;
        std::string why;
        if (!KnobValue(v, field, true, &value, c)) return false;
        // The knob is tried on a fresh NandFaults first. That object, holding this knob's faults
        // alone, goes into s.knobs so that FaultsCheck can blame the right knob; the second call
        // further down adds the value to the socket's combined faults.
        sim::NandFaults one;
        if (!sim::NandFaultSet(one, knob, value, &why)) {
            bool known = std::any_of(sim::NandFaultKnobs().begin(), sim::NandFaultKnobs().end(),
                                     [&](const sim::NandFaultKnob& kn) { return knob == kn.name; });
            if (!known) {
                std::string names;
                for (const auto& kn : sim::NandFaultKnobs()) names += std::string(names.empty() ? "" : ", ") + kn.name;
                return c.Fail(field, "unknown fault (known: " + names + ")");
            }
            return c.Fail(field, "\"" + value.Shown() + "\" is not a valid value" + (why.empty() ? "" : ": " + why));
        }
        s.knobs.emplace_back(knob, std::move(one));
        sim::NandFaultSet(s.plan.faults, knob, value);
    }
    return true;
}

constexpr Field<SocketRead> kSocketFields[] = {
    {"socket", SocketNumber},
    {"present", [](const toml::node& n, const std::string& f, SocketRead& s, Ctx& c) { return Bool(n, f, &s.plan.present, c); }},
    {"bad_blocks", [](const toml::node& n, const std::string& f, SocketRead& s, Ctx& c) { return BlockList(n, f, &s.plan.bad_blocks, c); }},
    {"bad_block_count", [](const toml::node& n, const std::string& f, SocketRead& s, Ctx& c) {
         s.count_given = true;
         return U32(n, f, &s.plan.bad_block_count, c);
     }},
    {"bad_block_seed", [](const toml::node& n, const std::string& f, SocketRead& s, Ctx& c) {
         s.seed_given = true;
         return U32(n, f, &s.plan.bad_block_seed, c);
     }},
    {"dump", [](const toml::node& n, const std::string& f, SocketRead& s, Ctx& c) { return Path(n, f, &s.plan.dump, c); }},
    {"faults", Faults},
};

// Blocks, pages, bytes and bits the knobs name must lie on the device, as factory bad blocks
// must: a knob past the device would run the job without the fault it asks for.
std::string BlockOff(uint32_t b, const sim::NandGeometry& g) {
    // Empty means the block exists. On a device of 1024 blocks, 1023 passes and 1024 gives a
    // message with the range 0 to 1023.
    return b < g.blocks ? "" : "block " + std::to_string(b) + " is not on the device (blocks 0 to " + std::to_string(g.blocks - 1) + ")";
}

std::string PageOff(uint32_t b, uint32_t p, const sim::NandGeometry& g) {
    if (std::string why = BlockOff(b, g); !why.empty()) return why;
    return p < g.pages_per_block ? ""
                                 : "page " + std::to_string(p) + " is not in a block (pages 0 to " +
                                       std::to_string(g.pages_per_block - 1) + ")";
}

// Returns the first problem found, or an empty text. FaultsCheck calls it with one knob's faults
// at a time, so the text needn't say which knob it came from.
std::string FaultsOff(const sim::NandFaults& k, const sim::NandGeometry& g) {
    for (uint32_t b : k.bad_blocks)
        if (std::string why = BlockOff(b, g); !why.empty()) return why;
    for (uint32_t b : k.erase_fail_blocks)
        if (std::string why = BlockOff(b, g); !why.empty()) return why;
    for (const auto& [b, p] : k.prog_fail_pages)
        if (std::string why = PageOff(b, p, g); !why.empty()) return why;
    for (const auto& [bp, flips] : k.read_flips) {
        if (std::string why = PageOff(bp.first, bp.second, g); !why.empty()) return why;
        for (const sim::NandBitFlip& f : flips)
            if (f.byte >= g.PageBytes())
                return "byte " + std::to_string(f.byte) + " is not in a page (bytes 0 to " + std::to_string(g.PageBytes() - 1) + ")";
    }
    return "";
}

bool FaultsCheck(const SocketRead& s, const std::string& f, const sim::NandGeometry& g, Ctx& c) {
    for (const auto& [knob, probe] : s.knobs) {
        const std::string field = Join(Join(f, "faults"), knob);
        if (std::string why = FaultsOff(probe, g); !why.empty()) return c.Fail(field, why);
        // mark_bytes are offsets within the spare area, not the page, so they have a limit of
        // their own. They are checked here, where the position in the list can go into the field
        // name.
        for (size_t k = 0; k < probe.mark_bytes.size(); ++k)
            if (probe.mark_bytes[k] >= g.SpareBytes())
                return c.Fail(Index(field, k), "spare byte " + std::to_string(probe.mark_bytes[k]) +
                                                   " is not on the device (spare bytes 0 to " +
                                                   std::to_string(g.SpareBytes() - 1) + ")");
    }
    return true;
}

// Checks of one socket against the device, after its fields are read.
bool SocketCheck(const SocketRead& s, const std::string& f, const sim::NandGeometry& g, Ctx& c) {
    if (s.index < 0) return c.Fail(Join(f, "socket"), "missing (the socket index 0 to 3)");
    if (!s.plan.bad_blocks.empty() && s.count_given)
        return c.Fail(Join(f, "bad_block_count"), "give bad_blocks or bad_block_count, not both");
    if (s.seed_given && !s.count_given)
        return c.Fail(Join(f, "bad_block_seed"), "a seed without bad_block_count");
    for (size_t k = 0; k < s.plan.bad_blocks.size(); ++k)
        if (s.plan.bad_blocks[k] >= g.blocks)
            return c.Fail(Index(Join(f, "bad_blocks"), k), "block " + std::to_string(s.plan.bad_blocks[k]) +
                                                               " is not on the device (blocks 0 to " +
                                                               std::to_string(g.blocks - 1) + ")");
    if (!FaultsCheck(s, f, g, c)) return false;
    // BadBlocksDraw leaves out block 0, so a device of 1024 blocks can have at most 1023 drawn bad
    // blocks. That function would quietly cap a larger count; here the job is refused instead.
    if (s.plan.bad_block_count >= g.blocks)
        return c.Fail(Join(f, "bad_block_count"), std::to_string(s.plan.bad_block_count) +
                                                      " bad blocks do not fit a device of " + std::to_string(g.blocks) +
                                                      " blocks (block 0 stays good)");
    if (!s.plan.dump.empty()) {
        // A dump must be exactly as long as one of this device, to the byte. If the size can't be
        // read, ec is set and the message shows 0 bytes.
        std::error_code ec;
        auto size = fs::file_size(s.plan.dump, ec);
        if (ec || size != g.DumpBytes())
            return c.Fail(Join(f, "dump"), s.plan.dump + " holds " + std::to_string(ec ? 0 : size) + " bytes; a dump of " +
                                               "this device holds " + std::to_string(g.DumpBytes()));
    }
    return true;
}

bool Sockets(const toml::node& n, const std::string& f, JobFile& job, Ctx& c) {
    auto a = Array(n, f, c);
    if (!a) return false;
    std::array<bool, 4> listed{};
    std::array<SocketPlan, 4> plans;
    for (size_t k = 0; k < a->size(); ++k) {
        const std::string field = Index(f, k);
        auto t = Table(*a->get(k), field, c);
        SocketRead s;
        // The order of these tests counts: t may be null, and SocketCheck needs the fields read.
        // Once it has passed, s.index lies in 0 to 3 and can be used as a subscript below.
        if (!t || !Fields(*t, field, kSocketFields, s, c) || !SocketCheck(s, field, job.geometry, c)) return false;
        if (listed[size_t(s.index)])
            return c.Fail(Join(field, "socket"), "socket " + std::to_string(s.index) + " is listed twice");
        listed[size_t(s.index)] = true;
        plans[size_t(s.index)] = std::move(s.plan);
    }
    // Listing some sockets means the others are empty: a list with just socket 2 leaves 0, 1 and 3
    // without a device. An empty list marks none as absent, so the four plans keep their defaults.
    for (size_t i = 0; i < 4; ++i) {
        if (!listed[i] && !a->empty()) plans[i].present = false;
    }
    job.sockets = std::move(plans);
    return true;
}

// ---- parameters ----
bool Params(const toml::node& n, const std::string& f, JobFile& job, Ctx& c) {
    auto t = Table(n, f, c);
    if (!t) return false;
    for (auto&& [k, v] : *t) {
        const std::string name(k.str());
        const std::string field = f + ".\"" + name + "\"";
        if (!v.is_integer() && !v.is_string())
            return c.Fail(field, "the value is not a number (found " + TypeName(v) + ")");
        // The subscript creates the entry before U32 fills it. After a failure the partly filled
        // map is dropped with the local JobFile in JobFileParse.
        if (!U32(v, field, &job.params[name], c)) return false;
    }
    return true;
}

bool TextParams(const toml::node& n, const std::string& f, JobFile& job, Ctx& c) {
    auto t = Table(n, f, c);
    if (!t) return false;
    for (auto&& [k, v] : *t)
        if (!Text(v, f + ".\"" + std::string(k.str()) + "\"", &job.text_params[std::string(k.str())], c)) return false;
    return true;
}

bool Operations(const toml::node& n, const std::string& f, JobFile& job, Ctx& c) {
    auto a = Array(n, f, c);
    if (!a) return false;
    // The job's list replaces whatever the plan held. Order and repeats are kept, and an empty
    // list is accepted; a run of one that passes ends with kExitNothingWritten.
    job.plan.ops.clear();
    for (size_t k = 0; k < a->size(); ++k) {
        std::string name;
        sim::JobOp op;
        if (!Text(*a->get(k), Index(f, k), &name, c)) return false;
        if (!sim::JobOpByName(name, &op))
            return c.Fail(Index(f, k), "unknown operation \"" + name +
                                           "\" (known: IDCheck, BlankCheck, Erase, Program, Verify, Read)");
        job.plan.ops.push_back(op);
    }
    return true;
}

// Engine matches against the names in the builds themselves, so a new engine needs just an entry
// here to be found and to appear in the error message.
constexpr const sim::FpgaBuild* kEngines[] = {
    &sim::kFpgaStandardOld, &sim::kFpgaStandard, &sim::kFpgaAccelRev3, &sim::kFpgaAccelRev4,
    &sim::kFpgaAccelRev5,   &sim::kFpgaAccelRev6,
};

bool Engine(const toml::node& n, const std::string& f, JobFile& job, Ctx& c) {
    std::string name;
    if (!Text(n, f, &name, c)) return false;
    for (const sim::FpgaBuild* b : kEngines) {
        if (name == b->name) return job.engine = *b, true;
    }
    std::string known;
    for (const sim::FpgaBuild* b : kEngines) known += std::string(known.empty() ? "" : ", ") + b->name;
    return c.Fail(f, "unknown engine \"" + name + "\" (known: " + known + ")");
}

// Sets the geometry that the later checks measure against. JobFileParse calls it ahead of the
// other keys, and Fields calls it again for the same key, which stores the same values.
bool Device(const toml::node& n, const std::string& f, JobFile& job, Ctx& c) {
    if (!Text(n, f, &job.device, c)) return false;
    if (!sim::NandGeometryByName(job.device, &job.geometry))
        return c.Fail(f, "unknown device \"" + job.device + "\" (known: " + sim::SimDeviceNames() + ")");
    // The module is loaded as built for this device.
    job.plan.device = job.geometry.def;
    return true;
}

bool Image(const toml::node& n, const std::string& f, JobFile& job, Ctx& c) {
    auto t = Table(n, f, c);
    ImageRead i;
    if (!t || !Fields(*t, f, kImageFields, i, c)) return false;
    if (i.sources != 1) return c.Fail(f, "give exactly one of file, bytes and blocks");
    // Asks the table, not the value, because a seed equal to the default would look as if none was
    // given.
    if (!i.plan.file.empty() && t->contains("seed")) return c.Fail(Join(f, "seed"), "a seed for an image read from a file");
    // Widened to 64 bits before multiplying. With 64 pages of 2112 bytes a block is 135168 bytes,
    // and blocks = 2 makes an image of 270336.
    const uint64_t block_bytes = uint64_t(job.geometry.pages_per_block) * job.geometry.PageBytes();
    if (i.blocks_given) i.plan.bytes = uint64_t(i.blocks) * block_bytes;
    if (!i.plan.file.empty() && !i.plan.blank_pages.empty())
        return c.Fail(Join(f, "blank_pages"), "blank pages for an image read from a file");
    // Whole pages are counted, since ImageGenerate blanks nothing less: 5000 bytes at 2112 a page
    // hold 2, so page 2, which is cut short, is refused.
    const uint64_t pages = i.plan.bytes / job.geometry.PageBytes();
    for (size_t k = 0; k < i.plan.blank_pages.size(); ++k)
        if (i.plan.blank_pages[k] >= pages)
            return c.Fail(Index(Join(f, "blank_pages"), k), "page " + std::to_string(i.plan.blank_pages[k]) +
                                                                 " lies past the image's " + std::to_string(pages) + " whole pages");
    job.image = i.plan;
    return true;
}

// Top-level keys. The device comes first: sockets and image are checked against it.
constexpr Field<JobFile> kJobFields[] = {
    {"name", [](const toml::node& n, const std::string& f, JobFile& j, Ctx& c) { return Text(n, f, &j.name, c); }},
    {"device", Device},
    {"engine", Engine},
    {"operations", Operations},
    {"window_blocks", [](const toml::node& n, const std::string& f, JobFile& j, Ctx& c) { return U32(n, f, &j.plan.window_blocks, c); }},
    {"stop_at_failure", [](const toml::node& n, const std::string& f, JobFile& j, Ctx& c) {
         uint32_t v = 0;
         return U32(n, f, &v, c) && (j.stop_at_failure = v, true);
     }},
    {"keep_failed_sockets", [](const toml::node& n, const std::string& f, JobFile& j, Ctx& c) {
         // The key and the plan's flag have opposite senses: keep_failed_sockets = true sets
         // drop_failed_sockets to false.
         bool keep = false;
         return Bool(n, f, &keep, c) && (j.plan.drop_failed_sockets = !keep, true);
     }},
    {"read_socket", [](const toml::node& n, const std::string& f, JobFile& j, Ctx& c) {
         SocketRead s;
         return SocketNumber(n, f, s, c) && (j.read_socket = int(s.index), true);
     }},
    {"parameters", Params},
    {"text_parameters", TextParams},
    {"image", Image},
    {"sockets", Sockets},
};

bool JobCheck(const toml::table& t, JobFile& job, Ctx& c) {
    // Looks for the key and not for entries: leaving operations out is an error, while an empty
    // list is a job that just powers up and scans.
    if (!t.contains("operations")) return c.Fail("operations", "missing (the operations in order)");
    const bool needs_image = std::any_of(job.plan.ops.begin(), job.plan.ops.end(), [](sim::JobOp op) {
        return op == sim::JobOp::kProgram || op == sim::JobOp::kVerify || op == sim::JobOp::kRead;
    });
    if (needs_image && !job.image.Given()) return c.Fail("image", "missing (Program, Verify and Read need an image)");
    uint64_t bytes = job.image.bytes;
    // Path made sure only that the file exists. Its size is tested here, so that an empty or
    // oversized file is refused before a run starts.
    if (!job.image.file.empty()) {
        std::error_code ec;
        bytes = fs::file_size(job.image.file, ec);
        if (ec) return c.Fail("image.file", "cannot read " + job.image.file);
        if (bytes == 0) return c.Fail("image.file", job.image.file + " is empty");
    }
    // An image of exactly the device's size is allowed. ImageLoad repeats the test for a file, on
    // the bytes it really read.
    if (bytes > job.geometry.DumpBytes())
        return c.Fail(job.image.file.empty() ? "image" : "image.file",
                      "the image (" + std::to_string(bytes) + " bytes) is larger than the device (" +
                          std::to_string(job.geometry.DumpBytes()) + " bytes)");
    if (std::none_of(job.sockets.begin(), job.sockets.end(), [](const SocketPlan& s) { return s.present; }))
        return c.Fail("sockets", "no socket holds a device");
    // A negative read_socket means the job made no choice; ReadSocketChoose then takes the first
    // socket still on when Read starts.
    if (job.read_socket >= 0 && !job.sockets[size_t(job.read_socket)].present)
        return c.Fail("read_socket", "socket " + std::to_string(job.read_socket) + " holds no device");
    return true;
}

} // namespace

bool JobFileParse(const std::string& text, const std::string& base_dir, JobFile* job, JobError* error) {
    Ctx c{base_dir, error};
    TomlGuardError guard;
    // Runs ahead of the parser, so a text the guard refuses never reaches toml::parse; its
    // position is reported in the same line and column form.
    if (!TomlGuardCheck(text, &guard))
        return c.Fail("line " + std::to_string(guard.line) + ", column " + std::to_string(guard.column), guard.problem);
    toml::table t;
    try {
        t = toml::parse(text);
    } catch (const toml::parse_error& e) {
        std::ostringstream where;
        where << "line " << e.source().begin.line << ", column " << e.source().begin.column;
        return c.Fail(where.str(), std::string(e.description()));
    }
    // Filled on the side and moved into *job at the very end, so a failed parse leaves the
    // caller's object as it was.
    JobFile j;
    // The device first, so that sockets and image are checked against the right one.
    if (auto d = t.get("device"); d != nullptr && !Device(*d, "device", j, c)) return false;
    if (!Fields(t, "", kJobFields, j, c) || !JobCheck(t, j, c)) return false;
    j.plan.image_blocks = 0;
    *job = std::move(j);
    return true;
}

bool JobFileLoad(const std::string& path, JobFile* job, JobError* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = {"", "cannot read the job file " + path};
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The job's own folder becomes the base for its paths: jobs/a.toml gives jobs, and a bare
    // a.toml gives an empty text.
    const std::string dir = fs::path(path).parent_path().string();
    return JobFileParse(text.str(), dir, job, error);
}

// Returns distinct block numbers in ascending order, drawn from 1 to device_blocks - 1, so block 0
// stays good. The same three arguments give the same set, which makes a job repeatable.
std::vector<uint32_t> BadBlocksDraw(uint32_t count, uint32_t seed, uint32_t device_blocks) {
    std::set<uint32_t> drawn;
    if (device_blocks < 2) return {};
    // Without this cap the loop would never end: a device of 4 blocks offers three numbers, so a
    // count of 5 becomes 3. A number drawn twice leaves the set as it was and another is drawn.
    count = std::min(count, device_blocks - 1);
    sim::SeededRng rng(seed);
    while (drawn.size() < count) drawn.insert(1 + rng.Below(device_blocks - 1));
    return {drawn.begin(), drawn.end()};
}

// Fills the image with seeded noise, then overwrites spare areas and blank pages with 0xFF, the
// value of erased NAND. Noise is drawn for those parts too, so the bytes elsewhere don't depend on
// which pages are blank.
std::vector<uint8_t> ImageGenerate(uint64_t bytes, uint32_t seed, uint32_t main_bytes, uint32_t spare_bytes,
                                   const std::vector<uint32_t>& blank_pages) {
    std::vector<uint8_t> image(static_cast<size_t>(bytes));
    sim::SeededRng rng(seed);
    for (size_t at = 0; at < image.size(); at += 8) {
        const uint64_t v = rng();
        // Each 64-bit number gives up to eight bytes, lowest first, by shifts, so the host's byte
        // order has no effect. The last number may be used in part: 10 bytes take two numbers and
        // 2 bytes of the second.
        for (size_t k = 0; k < 8 && at + k < image.size(); ++k) image[at + k] = uint8_t(v >> (8 * k));
    }
    const uint64_t page = uint64_t(main_bytes) + spare_bytes;
    // With 2048 + 64 bytes the spare areas start at 2048, 4160 and so on, one page apart. An image
    // may end inside one; the fill then stops with it.
    if (main_bytes != 0 && spare_bytes != 0)
        for (uint64_t at = main_bytes; at < image.size(); at += page)
            std::fill_n(image.begin() + ptrdiff_t(at), size_t(std::min<uint64_t>(spare_bytes, image.size() - at)), 0xFF);
    // A page that doesn't fit whole is skipped. Page 1 at 2112 bytes covers 2112 to 4223 and needs
    // an image of at least 4224.
    for (uint32_t p : blank_pages)
        if (page != 0 && (uint64_t(p) + 1) * page <= image.size())
            std::fill_n(image.begin() + ptrdiff_t(uint64_t(p) * page), size_t(page), 0xFF);
    return image;
}

} // namespace cli
