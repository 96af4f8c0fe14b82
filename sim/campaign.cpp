// The fault campaign; what it checks stands in campaign.h.
//
// The judge of a passed socket is the placement model, fed with the job's parameters and the
// socket's bad blocks (the device's own when the scheme's mark table reads them, else the list
// the module posted), and the device's stored bytes (no read flips), so it is independent of
// Verify and of the scheme's translation. The devices are on an 8-bit bus here: stored bytes are
// image bytes. A reprogramming job first runs the same scheme and parameters with another image
// on devices with the same bad blocks, and starts from what that left on them.
#include "sim/campaign.h"

#include <algorithm>
#include <cstdlib>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "algorithm/stdnand.h"
#include "bbm/BBSchemeRegister.h"
#include "hardware/LM_Phapi.h"
#include "sim/programmer.h"
#include "sim/scheme_examples.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim {
namespace {

constexpr unsigned kSockets = 4;
constexpr uint32_t kBadMax = 4;   // "BB: max allowed" of every campaign job

// ---------------------------------------------------------------------------------------------
// What a job is: drawn from its seed.

enum class Fault : uint8_t {
    // The order matters: SocketDraw casts a random number to this type, and FaultOf uses the value
    // as an index into kFaultRows.
    kNone, kBadWithin, kBadBeyond, kProgFail, kEraseFail, kFlipsBelow, kFlipsAbove, kStuckBusy,
    kEmpty, kWrongId,
};
struct FaultRow {
    Fault fault;
    const char* name;
    bool must_fail;     // fails the socket whenever it is injected
};
constexpr FaultRow kFaultRows[] = {
    {Fault::kNone, "none", false},           {Fault::kBadWithin, "bad blocks within", false},
    {Fault::kBadBeyond, "bad blocks beyond", true}, {Fault::kProgFail, "program failure", false},
    {Fault::kEraseFail, "erase failure", false},    {Fault::kFlipsBelow, "flips below", false},
    {Fault::kFlipsAbove, "flips above", false},     {Fault::kStuckBusy, "stuck busy", true},
    {Fault::kEmpty, "empty socket", true},          {Fault::kWrongId, "wrong ID", true},
};
// Rows are found by position, so kFaultRows must list the faults in the order of the enum.
const FaultRow& FaultOf(Fault f) { return kFaultRows[size_t(f)]; }

// kAtFailure counts the failure reports and kAtCheck the module's stop checks; JobPlan::stop_at
// says which one, counted from 1, gets the stop.
enum class HostStop : uint8_t { kNone, kAtFailure, kAtCheck };

struct SocketPlan {
    // One main fault per socket. Bad blocks within the budget may come on top of it, so a socket
    // with a program failure can have factory bad blocks too.
    Fault fault = Fault::kNone;
    NandFaults faults;
    std::pair<uint32_t, uint32_t> page{0, 0};   // the program-failure or flip page
    uint32_t block = 0;                         // the erase-failure block
};

struct DrawnJob {
    uint64_t seed = 0;
    const SchemeExample* scheme = nullptr;
    ParamSet set;                   // the parameters and the image size
    bool reprogram = false;         // the devices hold an earlier job's image
    bool verify = true;             // Verify after Program (without it only the judge reads back)
    uint32_t err_bits = 0;
    std::array<SocketPlan, kSockets> sockets;
    HostStop stop = HostStop::kNone;
    unsigned stop_at = 0;
    unsigned fail_alloc_at = 0;     // sweeps
    unsigned pool_fail_at = 0;
    bool accelerated = false;       // the page state machine's engine (its self-tests are slow)
    std::string Describe() const;
};

std::string DrawnJob::Describe() const {
    std::ostringstream o;
    o << "scheme 0x" << std::hex << scheme->id << std::dec << (accelerated ? " accelerated" : " standard")
      << " errbits " << err_bits << "; " << ParamSetKindName(set.kind) << " set (" << set.what << "), "
      << set.image_blocks << " image blocks" << (reprogram ? ", reprogram" : "") << (verify ? "" : ", no verify");
    if (set.kind != ParamSetKind::kExample) {
        o << " {";
        std::set<std::string> unused;   // "... Partition N " of partitions not in use
        for (const auto& [n, v] : set.params)
            if (v == 0xFFFFFFFFu && n.size() > 5 && n.compare(n.size() - 5, 5, "Start") == 0) unused.insert(n.substr(0, n.size() - 5));
        for (const auto& [n, v] : set.params) {
            const size_t cut = n.find_last_of(' ');
            if (cut != std::string::npos && unused.count(n.substr(0, cut + 1))) continue;
            o << "\"" << n << "\"=" << v << " ";
        }
        o << "}";
    }
    for (unsigned s = 0; s < kSockets; ++s) {
        o << "; skt" << s << " " << FaultOf(sockets[s].fault).name << " bad{";
        for (uint32_t b : sockets[s].faults.bad_blocks) o << b << ",";
        o << "}";
    }
    if (stop == HostStop::kAtFailure) o << "; stop at failure " << stop_at;
    if (stop == HostStop::kAtCheck) o << "; stop at check " << stop_at;
    if (fail_alloc_at) o << "; MemAlloc " << fail_alloc_at << " fails";
    if (pool_fail_at) o << "; pool block " << pool_fail_at << " fails";
    return o.str();
}

// The devices of a job: its scheme row's.
const NandGeometry& Geo(const DrawnJob& job) { return SchemeExampleGeometry(*job.scheme); }

// n blocks from the set's spans (block 0 stays good); fewer when the spans hold fewer.
std::set<uint32_t> BadBlocksDraw(SeededRng& rng, unsigned n, const ParamSet& set) {
    std::set<uint32_t> out;
    for (unsigned tries = 0; out.size() < n && tries < 64 * n; ++tries) {
        const auto& [first, last] = set.bad_span[rng() % set.bad_span.size()];
        const uint32_t b = first + uint32_t(rng() % (uint64_t(last) - first + 1));
        if (b != 0) out.insert(b);
    }
    while (out.size() < n) out.insert(1 + uint32_t(rng() % (set.image_blocks + 2 * kBadMax)));
    return out;
}

// A block in the image's reach that is not bad.
uint32_t GoodBlockDraw(SeededRng& rng, const std::set<uint32_t>& bad, uint32_t span) {
    for (;;) {
        uint32_t b = uint32_t(rng() % span);
        if (!bad.count(b)) return b;
    }
}

void SocketDraw(SeededRng& rng, const DrawnJob& job, bool emptySockets, SocketPlan& sp) {
    sp.fault = Fault(rng() % std::size(kFaultRows));
    if (sp.fault == Fault::kEmpty && !emptySockets) sp.fault = Fault::kNone;
    const unsigned nbad = sp.fault == Fault::kBadBeyond ? kBadMax + 1 + unsigned(rng() % 3) : unsigned(rng() % (kBadMax + 1));
    sp.faults.bad_blocks = BadBlocksDraw(rng, nbad, job.set);
    const uint32_t pages = Geo(job).pages_per_block;
    const uint32_t block = GoodBlockDraw(rng, sp.faults.bad_blocks, std::max(job.set.image_blocks, 2u));
    const uint32_t page = uint32_t(rng() % pages);
    sp.page = {block, page};
    sp.block = block;
    switch (sp.fault) {
    case Fault::kProgFail: sp.faults.prog_fail_pages.insert(sp.page); break;
    case Fault::kEraseFail: sp.faults.erase_fail_blocks.insert(block); break;
    case Fault::kFlipsBelow:
        NandFlipsAddRandom(sp.faults, Geo(job), block, page, job.err_bits, uint32_t(rng()), true);
        break;
    case Fault::kFlipsAbove:
        NandFlipsAddRandom(sp.faults, Geo(job), block, page, job.err_bits + 1 + unsigned(rng() % 3), uint32_t(rng()), true);
        break;
    case Fault::kStuckBusy: sp.faults.stuck_busy = true; break;
    case Fault::kEmpty: sp.faults.empty = true; break;
    case Fault::kWrongId: sp.faults.id = {0xEC, 0xF1, 0x00, 0x95}; break;
    default: break;
    }
}

// What a campaign draws besides the faults.
struct DrawOptions {
    bool empty_sockets = true;
    bool param_sets = true;
    bool reprogram = true;
};

DrawnJob JobDraw(uint64_t seed, const std::vector<const SchemeExample*>& schemes, const DrawOptions& d) {
    SeededRng rng(seed);
    DrawnJob job;
    job.seed = seed;
    job.scheme = schemes[rng() % schemes.size()];
    job.err_bits = 1 + uint32_t(rng() % 3);
    job.accelerated = rng() % 4 == 0;
    const bool drawSet = rng() % 4 != 0;   // families without a generator give their example
    job.set = d.param_sets && drawSet ? ParamSetDraw(*job.scheme, rng, Geo(job)) : ParamSetExample(*job.scheme);
    job.reprogram = rng() % 4 == 0 && d.reprogram;
    job.verify = rng() % 3 != 0;
    const bool emptySockets = d.empty_sockets;
    for (auto& sp : job.sockets) SocketDraw(rng, job, emptySockets, sp);
    const unsigned stop = unsigned(rng() % 8);
    if (stop == 0) {
        job.stop = HostStop::kAtFailure;
        job.stop_at = 1 + unsigned(rng() % 3);
    } else if (stop == 1) {
        job.stop = HostStop::kAtCheck;
        job.stop_at = 1 + unsigned(rng() % 4000);
    }
    return job;
}

// A clean job of the scheme: the sweeps' base.
DrawnJob JobClean(const SchemeExample* scheme) {
    DrawnJob job;
    job.scheme = scheme;
    job.set = ParamSetExample(*scheme);
    job.err_bits = 1;
    return job;
}

// A job with one failing program page on every socket: four failure reports to stop at.
DrawnJob JobFailing(const SchemeExample* scheme) {
    DrawnJob job = JobClean(scheme);
    for (unsigned s = 0; s < kSockets; ++s) {
        job.sockets[s].fault = Fault::kProgFail;
        job.sockets[s].page = {s, 3};
        job.sockets[s].faults.prog_fail_pages.insert(job.sockets[s].page);
    }
    return job;
}

// The image: random bytes, with the first eight spare bytes of every page left 0xFF so that no
// page carries a bad-block mark (the campaign is about faults of the devices, not of the file),
// and then what the row's scheme reads from its image.
std::vector<uint8_t> ImageMake(const DrawnJob& job, uint64_t seed) {
    const NandGeometry& g = Geo(job);
    std::vector<uint8_t> image(size_t(job.set.image_blocks) * g.pages_per_block * g.PageBytes());
    SeededRng rng(seed ^ 0x5EEDF00Dull);
    for (auto& b : image) b = uint8_t(rng());
    for (size_t at = 0; at < image.size(); at += g.PageBytes()) std::memset(&image[at + g.MainBytes()], 0xFF, 8);
    if (job.scheme->image != nullptr) job.scheme->image(*job.scheme, job.set.params, g, image);
    return image;
}

// ---------------------------------------------------------------------------------------------
// The placement each socket must hold, by the model.

struct SocketCheck {
    SocketModel model;
    std::string mismatch;       // the first difference from the model on the device; empty: holds
};

ModelInput ModelInputOf(const DrawnJob& job) {
    ModelInput in;
    in.row = job.scheme;
    for (const auto& [n, v] : job.set.params) in.params[n] = v;
    in.image_blocks = job.set.image_blocks;
    in.bad_max = kBadMax;
    in.geometry = &Geo(job);
    return in;
}

// The bad blocks the model counts on socket s: the device's own where the scheme's mark table
// reads them, else the list the module posted (its table sees no factory bad block). Read flips on
// a page that carries marks can make a block read bad at the scan: the module's list counts then.
std::vector<uint32_t> BadOf(const DrawnJob& job, const JobResult& r, unsigned s) {
    const NandFaults& f = job.sockets[s].faults;
    std::set<uint32_t> bad(r.bad_blocks[s].begin(), r.bad_blocks[s].end());
    if (!job.scheme->factory_marks_seen) return {bad.begin(), bad.end()};
    const auto& marks = Geo(job).mark.pages;
    const bool flipped = std::any_of(f.read_flips.begin(), f.read_flips.end(), [&](const auto& e) {
        return std::find(marks.begin(), marks.end(), e.first.second) != marks.end();
    });
    if (!flipped) bad.clear();
    bad.insert(f.bad_blocks.begin(), f.bad_blocks.end());
    return {bad.begin(), bad.end()};
}

// Image blocks the judge cannot hold the socket to: where None writes over a factory bad block, or
// a scheme whose mark table does not read the device's factory mark programs over one, the mark
// byte stays 0 whatever the image says (the socket only fails where a Verify runs). A read-back
// job withholds a block that any socket's scan read as bad, which for a socket without a working
// device is not known here: every block some socket lists, or the device marks, is left out.
std::vector<uint32_t> Unjudged(const DrawnJob& job, const JobResult& r, unsigned s) {
    const auto& factory = job.sockets[s].faults.bad_blocks;
    if (job.scheme->family == SchemeFamily::kReadBack) {
        const bool stuck = std::any_of(job.sockets.begin(), job.sockets.end(), [](const SocketPlan& p) { return p.fault == Fault::kStuckBusy; });
        std::set<uint32_t> out;
        for (uint32_t b = 0; stuck && b < job.set.image_blocks; ++b) out.insert(b);
        for (unsigned k = 0; k < kSockets; ++k) {
            out.insert(job.sockets[k].faults.bad_blocks.begin(), job.sockets[k].faults.bad_blocks.end());
            out.insert(r.bad_blocks[k].begin(), r.bad_blocks[k].end());
        }
        return {out.begin(), out.end()};
    }
    if (job.scheme->family == SchemeFamily::kNone || !job.scheme->factory_marks_seen) return {factory.begin(), factory.end()};
    return {};
}

// A row without a model (kSchemeOwn) is judged as the campaign judged every scheme before the
// model: after the last operation and before power-down, the scheme's own translation and page
// data for each selected image block, over the job's image, compared with the device's bytes.
// It is the one place the campaign looks inside the module, and it goes with the last such row.
void SchemeReadBack(Host& host, Programmer& prog, KVAlgorithm* algo, std::vector<uint8_t>& window, uint32_t imageBlocks,
                    std::array<SocketCheck, kSockets>& checks) {
    auto* nand = dynamic_cast<StdNand*>(algo);
    BadBlockMgr* bbm = nand != nullptr ? nand->BBMgrGet() : nullptr;
    for (auto& c : checks) c.mismatch = bbm == nullptr ? "no scheme to read the placement from" : "";
    if (bbm == nullptr) return;
    const NandGeometry& geo = prog.Device(0).Geometry();
    const uint32_t pages = geo.pages_per_block, pageBytes = geo.PageBytes();
    ImagePageInfo info{window.data(), window.data() + window.size() - 1, 0, 0, imageBlocks};
    const auto error = host.RunOp([&] {
        for (uint32_t b = 0; b < std::min(bbm->NumBlocksProgGet(), imageBlocks); ++b) {
            if (host.BlockFlagGet(1, b) == 0) continue;
            uint32_t phys[kSockets] = {};
            bbm->BlockNumTranslate(b, phys);
            for (uint32_t p = 0; p < pages; ++p) {
                const size_t bytes = std::min<size_t>(size_t(bbm->NumWordsProgPerPageGet(b, p)) * bbm->m_dev_word_size, pageBytes);
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
                uint8_t* ptrs[kSockets] = {};
                if (bytes != 0) bbm->PageDataGet(b, p, mode, ptrs, info);
                for (unsigned s = 0; s < kSockets && bytes != 0; ++s) {
                    const uint8_t* want = mode == BadBlockMgr::DATA_MODE_GANG ? ptrs[0] : ptrs[s];
                    if (!checks[s].mismatch.empty() || want == nullptr) continue;
                    const std::vector<uint8_t> got = phys[s] < geo.blocks ? prog.Device(s).PageGet(prog.Device(s).Row(phys[s], p))
                                                                            : std::vector<uint8_t>();
                    if (got.size() < bytes || std::memcmp(got.data(), want, bytes) != 0)
                        checks[s].mismatch = "image block " + std::to_string(b) + " page " + std::to_string(p) +
                                             " (physical block " + std::to_string(phys[s]) + ") differs from the scheme's page data";
                }
            }
        }
    });
    if (error)
        for (auto& c : checks) c.mismatch = "reading the placement back raised " + error->text;
}

// ---------------------------------------------------------------------------------------------
// Running one job and judging it.

const char* g_current_job = nullptr;   // shown should a sanitizer end the process mid-job
// Owns the characters g_current_job points to, so it must not change while a job is running.
std::string g_current_text;

// Referenced only in address-sanitizer builds, hence the attribute that silences the warning
// elsewhere.
[[maybe_unused]] void DeathNote() {
    if (g_current_job != nullptr)
        std::fprintf(stderr, "campaign: the process ended during job: %s\n", g_current_job);
}

// Used as a function-local static, so the callback is set once per entry point and not once per
// job.
struct DeathNoteInstall {
    DeathNoteInstall() {
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_set_death_callback(DeathNote);
#endif
    }
};

// Pool blocks taken before the job, so that the module's k-th block is the one that does not fit.
class PoolSqueeze {
public:
    explicit PoolSqueeze(unsigned failAt) {
        if (failAt == 0) return;
        // Leaves failAt - 1 blocks free. For failAt 2 it takes all but one, so the module's first
        // block fits and its second does not. failAt must not exceed kPoolBlocksMax + 1, or the
        // unsigned difference wraps.
        const unsigned take = LM_Phapi::kPoolBlocksMax + 1 - failAt;
        // 8-byte blocks: the pool rounds to 4 only, and the module's objects need 8 on this host.
        for (unsigned i = 0; i < take; ++i) m_blocks.push_back(LM_Phapi::AlignedBufGet(8));
    }
    ~PoolSqueeze() {
        // Frees in the reverse order of taking; testing before the decrement lets the unsigned
        // index stop at 0.
        for (size_t i = m_blocks.size(); i-- > 0;) LM_Phapi::AlignedBufFree(m_blocks[i]);
    }
    // A copy would free the same pool blocks a second time.
    PoolSqueeze(const PoolSqueeze&) = delete;
    PoolSqueeze& operator=(const PoolSqueeze&) = delete;
    size_t Taken() const { return m_blocks.size(); }

private:
    std::vector<void*> m_blocks;
};

struct JobOutcome {
    JobResult result;
    std::array<SocketCheck, kSockets> checks;
    std::array<NandStats, kSockets> stats;
    std::array<bool, kSockets> flips_verified{};   // the flipped page was programmed and verified
    std::vector<std::string> leaks;
    unsigned pool_left = 0;
    std::vector<std::string> overlong;
    unsigned alloc_calls = 0;
    unsigned failures_reported = 0;
    std::string failures_text;      // "op/mask@address" of every failure report
    unsigned stop_checks = 0;
    unsigned stops_answered = 0;
    unsigned miscompare_stops = 0;
};

void HostPrepare(Host& host, const DrawnJob& job, const std::vector<uint8_t>& image) {
    host.ParamSet("Bad block handling type", job.scheme->id);
    host.ParamSet("Check BB Marker In DataFile", 0);
    host.ParamSet("BB: max allowed", kBadMax);
    host.ParamSet("Error bits allowed in one page", job.err_bits);
    for (const auto& [name, value] : job.set.params) host.ParamSet(name, value);
    host.ImageSet(image);
    if (job.stop == HostStop::kAtFailure) host.StopAtFailure(job.stop_at);
    if (job.stop == HostStop::kAtCheck) host.StopAtCheck(job.stop_at);
    if (job.fail_alloc_at) host.FailAllocAt(job.fail_alloc_at);
}

// A fresh load: the previous session's host is gone (the loader leaves it registered).
void ModuleReset() {
    LM_Phapi::LMRegisterAPI(nullptr);
    theLM_Phapi.StateReset();
}

JobPlan PlanOf(const DrawnJob& job) {
    JobPlan plan;
    plan.ops = {JobOp::kIdCheck, JobOp::kErase, JobOp::kProgram};
    if (job.verify) plan.ops.push_back(JobOp::kVerify);
    plan.image_blocks = job.set.image_blocks;
    return plan;
}

// The earlier job of a reprogramming job: the same scheme, parameters and bad blocks, another
// image, no other fault; what it leaves on the devices (every programmed page, per socket) is
// where the job starts. It runs on a programmer of its own, gone before the job's is built: the
// platform bus carries one engine at a time.
using DeviceRows = std::array<std::vector<std::pair<uint32_t, std::vector<uint8_t>>>, kSockets>;

DeviceRows EarlierJobRun(const DrawnJob& job) {
    DrawnJob earlier = job;
    earlier.stop = HostStop::kNone;
    earlier.fail_alloc_at = 0;
    earlier.pool_fail_at = 0;
    ModuleReset();
    auto prog = std::make_unique<Programmer>(Geo(job), job.accelerated ? kFpgaAccelRev6 : kFpgaStandard);
    for (unsigned s = 0; s < kSockets; ++s) {
        NandFaults f;
        f.bad_blocks = job.sockets[s].faults.bad_blocks;
        prog->FaultsSet(s, f);
    }
    HostPrepare(prog->host(), earlier, ImageMake(job, job.seed ^ 0xEA51E4ull));
    prog->JobRun(PlanOf(earlier));
    DeviceRows rows;
    for (unsigned s = 0; s < kSockets; ++s)
        for (uint32_t row : prog->Device(s).ProgrammedRows()) rows[s].push_back({row, prog->Device(s).PageGet(row)});
    return rows;
}

JobOutcome JobExecute(const DrawnJob& job) {
    g_current_text = job.Describe() + " (seed " + std::to_string(job.seed) + ")";
    g_current_job = g_current_text.c_str();
    JobOutcome out;
    const std::vector<uint8_t> image = ImageMake(job, job.seed);
    const DeviceRows earlier = job.reprogram ? EarlierJobRun(job) : DeviceRows{};
    ModuleReset();
    auto prog = std::make_unique<Programmer>(Geo(job), job.accelerated ? kFpgaAccelRev6 : kFpgaStandard);
    for (unsigned s = 0; s < kSockets; ++s) {
        prog->FaultsSet(s, job.sockets[s].faults);
        for (const auto& [row, bytes] : earlier[s]) prog->Device(s).PagePreload(row, bytes.data());
    }
    Host& host = prog->host();
    HostPrepare(host, job, image);
    JobPlan plan = PlanOf(job);
    std::vector<uint8_t> window = image;
    std::array<SocketCheck, kSockets> readBack;   // unread: a passed socket is a finding
    for (auto& c : readBack) c.mismatch = "its placement could not be read back";
    const bool modelled = job.scheme->family != SchemeFamily::kSchemeOwn;
    if (!modelled)
        plan.before_power_down = [&](KVAlgorithm* algo) { SchemeReadBack(host, *prog, algo, window, job.set.image_blocks, readBack); };
    {
        PoolSqueeze squeeze(job.pool_fail_at);
        out.result = prog->JobRun(plan);
    }
    // Blocks a read-back scheme may withhold: any socket's, as the module posted them or as the
    // devices came (a socket that fails still has its list inside the scheme).
    ModelInput model = ModelInputOf(job);
    model.image = &image;
    for (unsigned s = 0; s < kSockets; ++s) {
        const std::vector<uint32_t> bad = BadOf(job, out.result, s);
        model.bad_any.insert(model.bad_any.end(), bad.begin(), bad.end());
        model.bad_any.insert(model.bad_any.end(), job.sockets[s].faults.bad_blocks.begin(), job.sockets[s].faults.bad_blocks.end());
    }
    for (unsigned s = 0; s < kSockets; ++s) {
        NandDevice& dev = prog->Device(s);
        out.stats[s] = dev.Stats();
        const auto& [b, p] = job.sockets[s].page;
        const JobStep* v = out.result.Step("Verify");
        out.flips_verified[s] = job.sockets[s].fault == Fault::kFlipsAbove && v != nullptr &&
                                dev.ProgramCount(dev.Row(b, p)) > 0;
        const std::vector<uint32_t> bad = BadOf(job, out.result, s);
        out.checks[s].model = PlacementModel(model, bad);
        if (!modelled) out.checks[s].mismatch = out.result.completed && out.result.socket_passed[s] ? readBack[s].mismatch : "";
        else if (out.result.completed && out.result.socket_passed[s])
            out.checks[s].mismatch =
                PlacementVerify(*job.scheme, out.checks[s].model, dev, image, bad, !job.reprogram, Unjudged(job, out.result, s));
    }
    out.leaks = host.LeakCheck();
    out.pool_left = LM_Phapi::AlignedBufCount();
    out.overlong = host.EvtLogOverlong();
    out.alloc_calls = host.MemAllocCalls();
    out.failures_reported = unsigned(host.Failures().size());
    for (const FailureReport& f : host.Failures()) {
        if (out.failures_text.size() > 200) {
            out.failures_text += "...";
            break;
        }
        char t[40];
        std::snprintf(t, sizeof t, "%d/%u@0x%X ", int(f.op), unsigned(f.mask), unsigned(f.address));
        out.failures_text += t;
    }
    out.stop_checks = host.SysEvtChecks();
    out.stops_answered = host.StopsAnswered();
    out.miscompare_stops = host.MisCompareStops();
    g_current_job = nullptr;
    return out;
}

// "Step result/failed-mask" for each step, for a finding's context.
std::string StepsText(const JobResult& r) {
    std::ostringstream o;
    for (const auto& s : r.steps) {
        o << s.name << " " << s.result << "/" << unsigned(s.failed_mask);
        // The wall time is added on request only, so the normal text stays the same from run to
        // run.
        if (std::getenv("NANDALG_CAMPAIGN_TIMES")) o << " " << s.wall_ns / 1000000 << "ms";
        if (s.error) o << " 0x" << std::hex << s.error->code << std::dec << " " << s.error->file << ":" << s.error->line;
        o << "; ";
    }
    return o.str();
}

// The pointer leads into r and is valid only as long as r is; null means that no step raised an
// error.
const HostError* FirstError(const JobResult& r) {
    for (const auto& s : r.steps)
        if (s.error) return &*s.error;
    return nullptr;
}

std::string ErrorText(const HostError& e) {
    std::ostringstream o;
    o << "error 0x" << std::hex << e.code << std::dec << " " << e.file << ":" << e.line << " \"" << e.text << "\"";
    return o.str();
}

class Judge {
public:
    Judge(CampaignReport& report, std::ostream* progress) : m_report(report), m_progress(progress) {}

    void Finding(const DrawnJob& job, const std::string& what) {
        m_report.findings.push_back({job.seed, job.Describe(), what});
        if (m_progress) *m_progress << "campaign finding (seed " << job.seed << "): " << what << "\n  job: " << job.Describe() << "\n";
    }

    // The checks every job gets, whatever was injected.
    void Common(const DrawnJob& job, const JobOutcome& out) {
        CampaignFigures& f = m_report.figures;
        ++f.jobs;
        if (FirstError(out.result)) ++f.jobs_ended_by_error;
        if (!out.leaks.empty() || out.pool_left != 0) {
            ++f.leaks;
            Finding(job, "left after destroy: " + std::to_string(out.leaks.size()) + " host allocations, " +
                             std::to_string(out.pool_left) + " pool blocks");
        }
        for (const auto& l : out.overlong) {
            ++f.overlong_lines;
            Finding(job, "event-log line over the limit: \"" + l + "\"");
        }
    }

    // The parameter set and the job's end: a set the rules allow is not refused, and bad blocks
    // alone never end a job in an error while a socket can hold its data.
    void Layout(const DrawnJob& job, const JobOutcome& out) {
        CampaignFigures& f = m_report.figures;
        ++f.param_sets[size_t(job.set.kind)];
        if (job.reprogram) ++f.reprogram_jobs;
        const bool quiet = job.stop == HostStop::kNone && job.fail_alloc_at == 0 && job.pool_fail_at == 0;
        const JobStep* init = out.result.Step("Initialize");
        if (init != nullptr && init->error) {
            ++f.sets_refused;
            if (quiet && job.set.kind != ParamSetKind::kInvalid)
                Finding(job, "a parameter set the rules allow was refused: " + ErrorText(*init->error));
            return;
        }
        // A stuck socket may end the job in a time-out; every other fault fails its socket alone.
        const bool stuck = std::any_of(job.sockets.begin(), job.sockets.end(), [](const SocketPlan& sp) { return sp.fault == Fault::kStuckBusy; });
        if (!quiet || stuck) return;
        for (const JobStep& st : out.result.steps) {
            if (!st.error) continue;
            std::string fits;   // sockets with nothing against them
            for (unsigned s = 0; s < kSockets; ++s)
                if (out.checks[s].model.must_fail.empty() && MustFail(job.sockets[s], out, s).empty() &&
                    job.sockets[s].fault != Fault::kProgFail && job.sockets[s].fault != Fault::kEraseFail)
                    fits += " " + std::to_string(s);
            if (!fits.empty())
                Finding(job, st.name + " ended with " + ErrorText(*st.error) + " though socket(s)" + fits +
                                 " can hold their data");
            return;
        }
    }

    // Sockets reported passed: the job completed and no step failed them.
    static uint8_t Passes(const JobOutcome& out) {
        // Bit s stands for socket s, so sockets 0 and 2 passing gives 0x05. A job that did not
        // complete passes no socket.
        uint8_t m = 0;
        for (unsigned s = 0; s < kSockets; ++s)
            if (out.result.completed && out.result.socket_passed[s]) m |= uint8_t(1u << s);
        return m;
    }

    void Sockets(const DrawnJob& job, const JobOutcome& out) {
        CampaignFigures& f = m_report.figures;
        const std::string steps = " [steps: " + StepsText(out.result) + "reports: " + out.failures_text + "]";
        const uint8_t passed = Passes(out);
        for (unsigned s = 0; s < kSockets; ++s) {
            const SocketPlan& sp = job.sockets[s];
            if (sp.fault != Fault::kNone) ++f.faults_injected;
            if (sp.fault == Fault::kEmpty) ++f.empty_sockets;
            const std::string cause = MustFail(sp, out, s);
            if (!((passed >> s) & 1)) {
                if (!cause.empty()) ++f.sockets_failed_as_they_should;
                else ++f.sockets_failed_without_fault;
                continue;
            }
            ++f.sockets_passed;
            if (!out.checks[s].mismatch.empty()) {
                ++f.silent_corruptions;
                Finding(job, "socket " + std::to_string(s) + " passed with wrong contents: " + out.checks[s].mismatch + steps);
            }
            if (!cause.empty()) {
                ++f.faults_not_reported;
                Finding(job, "socket " + std::to_string(s) + " passed despite " + cause + steps);
            }
        }
    }

    // Sweeps: the run must end with the documented error, or pass as an ordinary job would.
    void Expect(const DrawnJob& job, const JobOutcome& out, const std::function<bool(const HostError&)>& documented,
                const std::string& want) {
        const HostError* e = FirstError(out.result);
        if (e != nullptr && !documented(*e)) Finding(job, "ended with " + ErrorText(*e) + ", want " + want);
        const JobStep* hs = out.result.Step("Handshake");
        if (hs != nullptr) Finding(job, "the handshake failed");
    }

private:
    static std::string MustFail(const SocketPlan& sp, const JobOutcome& out, unsigned s) {
        // Too many bad blocks is the model's to say: it counts the ones the scheme can see.
        if (FaultOf(sp.fault).must_fail && sp.fault != Fault::kBadBeyond) return FaultOf(sp.fault).name;
        if (out.stats[s].program_fails > 0) return "a program failure";
        if (out.stats[s].erase_fails > 0) return "an erase failure";
        if (out.flips_verified[s]) return "bit flips above the allowance on a verified page";
        if (!out.checks[s].model.must_fail.empty()) return "its layout: " + out.checks[s].model.must_fail;
        return {};
    }

    CampaignReport& m_report;
    std::ostream* m_progress;
};

void JobJudge(Judge& judge, const DrawnJob& job, const JobOutcome& out) {
    judge.Common(job, out);
    judge.Layout(job, out);
    judge.Sockets(job, out);
    for (const JobStep& s : out.result.steps)
        if (s.check_stops > 0 && s.result == 0 && !s.error && s.name != "PowerDown" && s.name != "Initialize")
            judge.Finding(job, s.name + " saw a stop request and returned 0");
}

// The module's texts for a refused allocation: "No enough memory ...", "No Enough Memory!", the
// DPS schemes' "No Enough memory allocated" and "Allocation of DPS Failed.", the table writers'
// "Not Enough Available memory." and "Unable to allocate ... memory", the NFC table and FlashFX
// schemes' "Malloc is not successful." and FlashFX's "NO enough memory gotten", the File System
// scheme's "Allocation of FS map Failed." and "Allocation of FS map page 0 Failed.", and the
// Lexmark scheme's assertion on its bad-block byte array (0x20 "assert failed: m_BadBlockInfo_p").
bool NoMemory(const HostError& e) {
    for (const char* head : {"No enough memory", "No Enough Memory", "No Enough memory", "Allocation of DPS Failed.",
                             "Not Enough Available memory.", "Unable to allocate", "Malloc is not successful.",
                             "Allocation of FS map", "NO enough memory gotten", "assert failed: m_BadBlockInfo_p"})
        if (e.text.rfind(head, 0) == 0) return true;
    return false;
}
bool PoolFull(const HostError& e) { return e.code == kErrPoolExhausted; }

void AllocSweep(Judge& judge, const SchemeExample* scheme, bool accelerated) {
    DrawnJob base = JobClean(scheme);
    base.accelerated = accelerated;
    const JobOutcome clean = JobExecute(base);
    JobJudge(judge, base, clean);
    for (unsigned k = 1; k <= clean.alloc_calls; ++k) {
        DrawnJob job = base;
        job.fail_alloc_at = k;
        const JobOutcome out = JobExecute(job);
        JobJudge(judge, job, out);
        judge.Expect(job, out, NoMemory, "\"No enough memory ...\" or \"No Enough Memory!\"");
    }
    // From the second block: without the first (the algorithm object) the module cannot answer
    // the handshake, which the host only learns by its time-out (a test of its own).
    for (unsigned k = 2; k <= LM_Phapi::kPoolBlocksMax; ++k) {
        DrawnJob job = base;
        job.pool_fail_at = k;
        const JobOutcome out = JobExecute(job);
        JobJudge(judge, job, out);
        judge.Expect(job, out, PoolFull, "pool error 0x1F");
        if (out.result.completed) break;   // the module takes fewer blocks than this
    }
}

void StopSweep(Judge& judge, const SchemeExample* scheme, unsigned checkPoints) {
    DrawnJob base = JobFailing(scheme);
    const JobOutcome failing = JobExecute(base);
    JobJudge(judge, base, failing);
    auto none = [](const HostError&) { return false; };
    for (unsigned n = 1; n <= failing.failures_reported; ++n) {
        DrawnJob job = base;
        job.stop = HostStop::kAtFailure;
        job.stop_at = n;
        const JobOutcome out = JobExecute(job);
        JobJudge(judge, job, out);
        judge.Expect(job, out, [](const HostError& e) { return e.code == kErrConfig || e.code == kErrSetup; },
                     "the power-up's stop error");
    }
    const unsigned checks = failing.stop_checks;
    const unsigned step = checkPoints == 0 ? 1 : std::max(1u, checks / checkPoints);
    for (unsigned n = 1; n <= checks; n += step) {
        DrawnJob job = JobClean(scheme);
        job.stop = HostStop::kAtCheck;
        job.stop_at = n;
        const JobOutcome out = JobExecute(job);
        JobJudge(judge, job, out);
        judge.Expect(job, out, none, "no error");
    }
}

std::vector<const SchemeExample*> SchemesChosen(const CampaignOptions& o, std::vector<uint32_t>* missing) {
    std::vector<const SchemeExample*> out;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        void* slot = nullptr;
        if (BadBlockMgr::BBQ_Ptrs[i] == nullptr || !BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &slot)) continue;
        const uint32_t id = BBSchemeIdFromSlot(slot);
        if (!o.schemes.empty() && std::find(o.schemes.begin(), o.schemes.end(), id) == o.schemes.end()) continue;
        if (const SchemeExample* row = SchemeExampleFind(id)) out.push_back(row);
        else if (missing) missing->push_back(id);
    }
    return out;
}

} // namespace

uint64_t CampaignJobSeed(uint64_t seed, unsigned index) { return SeededRng::Derive(seed, index); }

CampaignReport CampaignRun(const CampaignOptions& options) {
    static DeathNoteInstall install;
    CampaignReport report;
    report.seed = options.seed;
    const auto schemes = SchemesChosen(options, &report.schemes_without_example);
    if (schemes.empty()) return report;
    Judge judge(report, options.progress);
    for (unsigned i = 0; i < options.jobs; ++i) {
        const DrawnJob job = JobDraw(CampaignJobSeed(options.seed, options.first_job + i), schemes,
                                    {options.empty_sockets, options.param_sets, options.reprogram});
        JobJudge(judge, job, JobExecute(job));
    }
    for (const SchemeExample* s : schemes) {
        if (options.alloc_sweep) AllocSweep(judge, s, options.accelerated_sweeps);
        if (options.stop_sweep) StopSweep(judge, s, options.stop_check_points);
    }
    return report;
}

CampaignReport CampaignJobReplay(uint64_t jobSeed, bool emptySockets) {
    static DeathNoteInstall install;
    CampaignReport report;
    report.seed = jobSeed;
    const auto schemes = SchemesChosen(CampaignOptions{}, &report.schemes_without_example);
    if (schemes.empty()) return report;
    Judge judge(report, nullptr);
    const DrawnJob job = JobDraw(jobSeed, schemes, {emptySockets, true, true});
    JobJudge(judge, job, JobExecute(job));
    return report;
}

CampaignReport CampaignCaseRun(const CampaignCase& c) {
    static DeathNoteInstall install;
    CampaignReport report;
    report.seed = c.seed;
    DrawnJob job;
    job.seed = c.seed;
    job.scheme = SchemeExampleFind(c.scheme);
    if (job.scheme == nullptr) {
        report.schemes_without_example.push_back(c.scheme);
        return report;
    }
    job.err_bits = 1;
    job.set.kind = c.allowed ? ParamSetKind::kValid : ParamSetKind::kInvalid;
    job.set.what = "by hand";
    job.set.params = c.params;
    job.set.image_blocks = c.image_blocks;
    job.reprogram = c.reprogram;
    job.verify = c.verify;
    for (unsigned s = 0; s < kSockets; ++s) {
        job.sockets[s].faults.bad_blocks.insert(c.bad_blocks[s].begin(), c.bad_blocks[s].end());
        if (!c.bad_blocks[s].empty()) job.sockets[s].fault = Fault::kBadWithin;
    }
    Judge judge(report, nullptr);
    JobJudge(judge, job, JobExecute(job));
    return report;
}

void CampaignReportPrint(const CampaignReport& r, std::ostream& out) {
    const CampaignFigures& f = r.figures;
    out << "campaign seed " << r.seed << "\n"
        << "  jobs                          " << f.jobs << "\n"
        << "  faults injected               " << f.faults_injected << "\n"
        << "  of them empty sockets         " << f.empty_sockets << "\n"
        << "  sockets failed as they should " << f.sockets_failed_as_they_should << "\n"
        << "  sockets passed                " << f.sockets_passed << "\n"
        << "  sockets failed without fault  " << f.sockets_failed_without_fault << "\n"
        << "  jobs ended by an error        " << f.jobs_ended_by_error << "\n"
        << "  silent corruptions            " << f.silent_corruptions << "\n"
        << "  faults not reported           " << f.faults_not_reported << "\n"
        << "  leaks after destroy           " << f.leaks << "\n"
        << "  overlong event-log lines      " << f.overlong_lines << "\n"
        << "  parameter sets                example " << f.param_sets[0] << ", valid " << f.param_sets[1]
        << ", boundary " << f.param_sets[2] << ", invalid " << f.param_sets[3] << "\n"
        << "  sets refused at Initialize    " << f.sets_refused << "\n"
        << "  reprogramming jobs            " << f.reprogram_jobs << "\n";
    if (!r.schemes_without_example.empty()) {
        out << "  schemes without an example job:";
        for (uint32_t id : r.schemes_without_example) out << " 0x" << std::hex << id << std::dec;
        out << "\n";
    }
    for (const auto& x : r.findings) {
        out << "FINDING: " << x.what << "\n  job: " << x.job << "\n";
        if (x.seed != 0) out << "  replay: NANDALG_CAMPAIGN_REPLAY=" << x.seed << "\n";
    }
}

int CampaignMain(const CampaignOptions& options, std::ostream& out) {
    const CampaignReport r = CampaignRun(options);
    CampaignReportPrint(r, out);
    // The value serves as a process exit status: 0 for a clean report, 1 otherwise.
    return r.Clean() ? 0 : 1;
}

} // namespace sim
