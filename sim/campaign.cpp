// The fault campaign; what it checks stands in campaign.h.
//
// Reading back the placement: rather than record PageDataGet inside the module, the campaign asks
// the scheme itself, after the last operation and before power-down (while this power-up's
// translation stands), for each image block's physical block on every socket and for each page's
// data, over the same one-window image the job programmed. The schemes' page data depends only on
// the image and the translation, so the answer is what Program was handed. The comparison is with
// the device's stored bytes (no read flips), so it is independent of Verify. The devices are on
// an 8-bit bus here: stored bytes are image bytes.
#include "sim/campaign.h"

#include <algorithm>
#include <cstdlib>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>

#include "algorithm/stdnand.h"
#include "bbm/BBSchemeRegister.h"
#include "hardware/LM_Phapi.h"
#include "sim/programmer.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim {
namespace {

constexpr unsigned kSockets = 4;
constexpr uint32_t kBadMax = 4;   // "BB: max allowed" of every campaign job

std::vector<std::pair<std::string, uint32_t>> QmpParams(std::vector<std::array<uint32_t, 3>> parts) {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (unsigned i = 0; i < 16; ++i) {
        const std::string n = "QMP Partition " + std::to_string(i + 1);
        const std::array<uint32_t, 3> p = i < parts.size() ? parts[i] : std::array<uint32_t, 3>{0xFFFFFFFFu, 0xFFFFFFFFu, 0};
        out.push_back({n + " Start", p[0]});
        out.push_back({n + " End", p[1]});
        out.push_back({n + " Length", p[2]});
    }
    return out;
}

// The same partitions under the IMP names one QMP variant reads.
std::vector<std::pair<std::string, uint32_t>> ImpParams(std::vector<std::array<uint32_t, 3>> parts) {
    std::vector<std::pair<std::string, uint32_t>> out = QmpParams(std::move(parts));
    for (auto& p : out) p.first.replace(0, 3, "IMP");
    return out;
}

std::vector<std::pair<std::string, uint32_t>> MarkOffset() { return {{"Bad Block Marker Offset", 2}}; }
// The device FS start sits just above the blocks the campaign makes bad, so it is never bad itself.
std::vector<std::pair<std::string, uint32_t>> EfsParams() {
    return {{"EFS: Boot/Code Partition Size", 4}, {"EFS: Image Start block", 6}, {"EFS: Device Start block", 16}};
}

// Two code partitions (the second with a block map) and one FS region at block 8 with no FS
// blocks, so that a random image needs no FS index table: the gap 4..7 takes up the bad blocks
// the campaign draws. FDM 4.5 with its FOTA pages and the spare layout version 2.
std::vector<std::pair<std::string, uint32_t>> MtkParams(bool fdm45) {
    const std::array<uint32_t, 4> rows[] = {{0, 2, 1, 0}, {2, 2, 1, 1}, {8, 256, 0, 0}};
    std::vector<std::pair<std::string, uint32_t>> out;
    for (unsigned i = 0; i < 16; ++i) {
        const std::string n = "MTK Partition " + std::to_string(i + 1);
        const std::array<uint32_t, 4> p = i < std::size(rows) ? rows[i] : std::array<uint32_t, 4>{0xFFFFFFFFu, 0, 1, 0};
        out.push_back({n + " Start", p[0]});
        out.push_back({n + " Size", p[1]});
        out.push_back({n + " CodeFlag", p[2]});
        out.push_back({n + (fdm45 ? " MRFlag" : " MFlag"), p[3]});
        if (fdm45) out.push_back({n + " Max blocks", 0});
    }
    if (fdm45) out.insert(out.end(), {{"Version", 2}, {"Feature set", 0}});
    return out;
}

// ---------------------------------------------------------------------------------------------
// What a job is: drawn from its seed.

enum class Fault : uint8_t {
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
const FaultRow& FaultOf(Fault f) { return kFaultRows[size_t(f)]; }

enum class HostStop : uint8_t { kNone, kAtFailure, kAtCheck };

struct SocketPlan {
    Fault fault = Fault::kNone;
    NandFaults faults;
    std::pair<uint32_t, uint32_t> page{0, 0};   // the program-failure or flip page
    uint32_t block = 0;                         // the erase-failure block
};

struct JobPlan {
    uint64_t seed = 0;
    const CampaignScheme* scheme = nullptr;
    uint32_t err_bits = 0;
    std::array<SocketPlan, kSockets> sockets;
    HostStop stop = HostStop::kNone;
    unsigned stop_at = 0;
    unsigned fail_alloc_at = 0;     // sweeps
    unsigned pool_fail_at = 0;
    bool accelerated = false;       // the page state machine's engine (its self-tests are slow)
    std::string Describe() const;
};

std::string JobPlan::Describe() const {
    std::ostringstream o;
    o << "scheme 0x" << std::hex << scheme->id << std::dec << (accelerated ? " accelerated" : " standard")
      << " errbits " << err_bits;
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

const NandGeometry& Geo() {
    static const NandGeometry g = NandGeometryCompiled();
    return g;
}

std::set<uint32_t> BadBlocksDraw(std::mt19937_64& rng, unsigned n, uint32_t span) {
    std::set<uint32_t> out;
    while (out.size() < n) out.insert(1 + uint32_t(rng() % span));   // block 0 stays good
    return out;
}

// A block in the image's reach that is not bad.
uint32_t GoodBlockDraw(std::mt19937_64& rng, const std::set<uint32_t>& bad, uint32_t span) {
    for (;;) {
        uint32_t b = uint32_t(rng() % span);
        if (!bad.count(b)) return b;
    }
}

void SocketDraw(std::mt19937_64& rng, const JobPlan& job, bool emptySockets, SocketPlan& sp) {
    const uint32_t span = job.scheme->image_blocks + kBadMax;
    sp.fault = Fault(rng() % std::size(kFaultRows));
    if (sp.fault == Fault::kEmpty && !emptySockets) sp.fault = Fault::kNone;
    const unsigned nbad = sp.fault == Fault::kBadBeyond ? kBadMax + 1 + unsigned(rng() % 3) : unsigned(rng() % (kBadMax + 1));
    sp.faults.bad_blocks = BadBlocksDraw(rng, nbad, span);
    const uint32_t pages = Geo().pages_per_block;
    const uint32_t block = GoodBlockDraw(rng, sp.faults.bad_blocks, job.scheme->image_blocks);
    const uint32_t page = uint32_t(rng() % pages);
    sp.page = {block, page};
    sp.block = block;
    switch (sp.fault) {
    case Fault::kProgFail: sp.faults.prog_fail_pages.insert(sp.page); break;
    case Fault::kEraseFail: sp.faults.erase_fail_blocks.insert(block); break;
    case Fault::kFlipsBelow:
        NandFlipsAddRandom(sp.faults, Geo(), block, page, job.err_bits, uint32_t(rng()), true);
        break;
    case Fault::kFlipsAbove:
        NandFlipsAddRandom(sp.faults, Geo(), block, page, job.err_bits + 1 + unsigned(rng() % 3), uint32_t(rng()), true);
        break;
    case Fault::kStuckBusy: sp.faults.stuck_busy = true; break;
    case Fault::kEmpty: sp.faults.empty = true; break;
    case Fault::kWrongId: sp.faults.id = {0xEC, 0xF1, 0x00, 0x95}; break;
    default: break;
    }
}

std::vector<const CampaignScheme*> SchemesChosen(const CampaignOptions& o, std::vector<uint32_t>* missing);

JobPlan JobDraw(uint64_t seed, const std::vector<const CampaignScheme*>& schemes, bool emptySockets) {
    std::mt19937_64 rng(seed);
    JobPlan job;
    job.seed = seed;
    job.scheme = schemes[rng() % schemes.size()];
    job.err_bits = 1 + uint32_t(rng() % 3);
    job.accelerated = rng() % 4 == 0;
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
JobPlan JobClean(const CampaignScheme* scheme) {
    JobPlan job;
    job.scheme = scheme;
    job.err_bits = 1;
    return job;
}

// A job with one failing program page on every socket: four failure reports to stop at.
JobPlan JobFailing(const CampaignScheme* scheme) {
    JobPlan job = JobClean(scheme);
    for (unsigned s = 0; s < kSockets; ++s) {
        job.sockets[s].fault = Fault::kProgFail;
        job.sockets[s].page = {s, 3};
        job.sockets[s].faults.prog_fail_pages.insert(job.sockets[s].page);
    }
    return job;
}

// The image: random bytes, with the first eight spare bytes of every page left 0xFF so that no
// page carries a bad-block mark (the campaign is about faults of the devices, not of the file).
std::vector<uint8_t> ImageMake(uint64_t seed, uint32_t blocks) {
    const NandGeometry& g = Geo();
    std::vector<uint8_t> image(size_t(blocks) * g.pages_per_block * g.PageBytes());
    std::mt19937_64 rng(seed ^ 0x5EEDF00Dull);
    for (auto& b : image) b = uint8_t(rng());
    for (size_t at = 0; at < image.size(); at += g.PageBytes()) std::memset(&image[at + g.MainBytes()], 0xFF, 8);
    return image;
}

// ---------------------------------------------------------------------------------------------
// The placement read back from the scheme.

struct Placement {
    bool read = false;
    std::optional<HostError> error;
    std::array<std::string, kSockets> mismatch;   // first difference per socket; empty: holds
};

bool AllErased(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0xFF; });
}

std::string Where(uint32_t logical, uint32_t page, uint32_t phys) {
    std::ostringstream o;
    o << "logical block " << logical << " page " << page << " (physical " << phys << ")";
    return o.str();
}

void PageCompare(Programmer& prog, unsigned s, uint32_t logical, uint32_t page, uint32_t phys,
                 const uint8_t* want, size_t bytes, std::string& mismatch) {
    if (!mismatch.empty() || want == nullptr) return;
    NandDevice& dev = prog.Device(s);
    if (phys >= Geo().blocks) {
        if (!AllErased(want, bytes)) mismatch = Where(logical, page, phys) + ": data with no physical block";
        return;
    }
    const std::vector<uint8_t> got = dev.PageGet(dev.Row(phys, page));
    for (size_t i = 0; i < bytes && i < got.size(); ++i) {
        if (got[i] == want[i]) continue;
        std::ostringstream o;
        o << Where(logical, page, phys) << " byte " << i << ": device 0x" << std::hex << unsigned(got[i])
          << ", scheme 0x" << unsigned(want[i]);
        mismatch = o.str();
        return;
    }
}

void PlacementRead(Host& host, Programmer& prog, KVAlgorithm* algo, std::vector<uint8_t>& window,
                   uint32_t imageBlocks, Placement& out) {
    auto* nand = dynamic_cast<StdNand*>(algo);
    BadBlockMgr* bbm = nand != nullptr ? nand->BBMgrGet() : nullptr;
    if (bbm == nullptr) return;
    out.read = true;
    const uint32_t pages = Geo().pages_per_block, pageBytes = Geo().PageBytes();
    ImagePageInfo info{window.data(), window.data() + window.size() - 1, 0, 0, imageBlocks};
    out.error = host.RunOp([&] {
        const uint32_t blocks = std::min(bbm->NumBlocksProgGet(), imageBlocks);
        for (uint32_t b = 0; b < blocks; ++b) {
            if (host.BlockFlagGet(1, b) == 0) continue;
            uint32_t phys[kSockets] = {};
            bbm->BlockNumTranslate(b, phys);
            for (uint32_t p = 0; p < pages; ++p) {
                const size_t bytes = std::min<size_t>(size_t(bbm->NumWordsProgPerPageGet(b, p)) * bbm->m_dev_word_size, pageBytes);
                if (bytes == 0) continue;
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
                uint8_t* ptrs[kSockets] = {};
                bbm->PageDataGet(b, p, mode, ptrs, info);
                for (unsigned s = 0; s < kSockets; ++s)
                    PageCompare(prog, s, b, p, phys[s], mode == BadBlockMgr::DATA_MODE_GANG ? ptrs[0] : ptrs[s], bytes,
                                out.mismatch[s]);
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Running one job and judging it.

const char* g_current_job = nullptr;   // shown should a sanitizer end the process mid-job
std::string g_current_text;

[[maybe_unused]] void DeathNote() {
    if (g_current_job != nullptr)
        std::fprintf(stderr, "campaign: the process ended during job: %s\n", g_current_job);
}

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
        const unsigned take = LM_Phapi::kPoolBlocksMax + 1 - failAt;
        // 8-byte blocks: the pool rounds to 4 only, and the module's objects need 8 on this host.
        for (unsigned i = 0; i < take; ++i) m_blocks.push_back(LM_Phapi::AlignedBufGet(8));
    }
    ~PoolSqueeze() {
        for (size_t i = m_blocks.size(); i-- > 0;) LM_Phapi::AlignedBufFree(m_blocks[i]);
    }
    PoolSqueeze(const PoolSqueeze&) = delete;
    PoolSqueeze& operator=(const PoolSqueeze&) = delete;
    size_t Taken() const { return m_blocks.size(); }

private:
    std::vector<void*> m_blocks;
};

struct JobOutcome {
    JobResult result;
    Placement placement;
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

void HostPrepare(Host& host, const JobPlan& job, const std::vector<uint8_t>& image) {
    host.ParamSet("Bad block handling type", job.scheme->id);
    host.ParamSet("Check BB Marker In DataFile", 0);
    host.ParamSet("BB: max allowed", kBadMax);
    host.ParamSet("Error bits allowed in one page", job.err_bits);
    for (const auto& [name, value] : job.scheme->params) host.ParamSet(name, value);
    host.ImageSet(image);
    if (job.stop == HostStop::kAtFailure) host.StopAtFailure(job.stop_at);
    if (job.stop == HostStop::kAtCheck) host.StopAtCheck(job.stop_at);
    if (job.fail_alloc_at) host.FailAllocAt(job.fail_alloc_at);
}

JobOutcome JobExecute(const JobPlan& job) {
    g_current_text = job.Describe() + " (seed " + std::to_string(job.seed) + ")";
    g_current_job = g_current_text.c_str();
    // A fresh load: the previous session's host is gone (the loader leaves it registered).
    LM_Phapi::LMRegisterAPI(nullptr);
    theLM_Phapi.StateReset();
    JobOutcome out;
    const uint32_t blocks = job.scheme->image_blocks;
    std::vector<uint8_t> image = ImageMake(job.seed, blocks);
    auto prog = std::make_unique<Programmer>(Geo(), job.accelerated ? kFpgaAccelRev6 : kFpgaStandard);
    for (unsigned s = 0; s < kSockets; ++s) prog->FaultsSet(s, job.sockets[s].faults);
    Host& host = prog->host();
    HostPrepare(host, job, image);
    JobSpec spec;
    spec.ops = {JobOp::kIdCheck, JobOp::kErase, JobOp::kProgram, JobOp::kVerify};
    spec.image_blocks = blocks;
    std::vector<uint8_t> window = image;
    spec.before_power_down = [&](KVAlgorithm* algo) { PlacementRead(host, *prog, algo, window, blocks, out.placement); };
    {
        PoolSqueeze squeeze(job.pool_fail_at);
        out.result = prog->JobRun(spec);
    }
    for (unsigned s = 0; s < kSockets; ++s) {
        NandDevice& dev = prog->Device(s);
        out.stats[s] = dev.Stats();
        const auto& [b, p] = job.sockets[s].page;
        const JobStep* v = out.result.Step("Verify");
        out.flips_verified[s] = job.sockets[s].fault == Fault::kFlipsAbove && v != nullptr &&
                                dev.ProgramCount(dev.Row(b, p)) > 0;
    }
    out.leaks = host.LeakCheck();
    out.pool_left = LM_Phapi::AlignedBufCount();
    out.overlong = host.EvtLogOverlong();
    out.alloc_calls = host.MemAllocCalls();
    out.failures_reported = unsigned(host.Failures().size());
    for (const FailureReport& f : host.Failures()) {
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
        if (std::getenv("NANDALG_CAMPAIGN_TIMES")) o << " " << s.wall_ns / 1000000 << "ms";
        if (s.error) o << " 0x" << std::hex << s.error->code << std::dec << " " << s.error->file << ":" << s.error->line;
        o << "; ";
    }
    return o.str();
}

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

    void Finding(const JobPlan& job, const std::string& what) {
        m_report.findings.push_back({job.seed, job.Describe(), what});
        if (m_progress) *m_progress << "campaign finding (seed " << job.seed << "): " << what << "\n  job: " << job.Describe() << "\n";
    }

    // The checks every job gets, whatever was injected.
    void Common(const JobPlan& job, const JobOutcome& out) {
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
        if (out.placement.error && Passes(out) != 0)
            Finding(job, "reading the placement back raised " + ErrorText(*out.placement.error));
    }

    // Sockets reported passed: the job completed and no step failed them.
    static uint8_t Passes(const JobOutcome& out) {
        uint8_t m = 0;
        for (unsigned s = 0; s < kSockets; ++s)
            if (out.result.completed && out.result.socket_passed[s]) m |= uint8_t(1u << s);
        return m;
    }

    void Sockets(const JobPlan& job, const JobOutcome& out) {
        CampaignFigures& f = m_report.figures;
        const std::string steps = " [steps: " + StepsText(out.result) + "reports: " + out.failures_text + "]";
        const uint8_t passed = Passes(out);
        for (unsigned s = 0; s < kSockets; ++s) {
            const SocketPlan& sp = job.sockets[s];
            if (sp.fault != Fault::kNone) ++f.faults_injected;
            if (sp.fault == Fault::kEmpty) ++f.empty_sockets;
            const std::string cause = MustFail(job, sp, out, s);
            if (!((passed >> s) & 1)) {
                if (!cause.empty()) ++f.sockets_failed_as_they_should;
                else ++f.sockets_failed_without_fault;
                continue;
            }
            ++f.sockets_passed;
            if (!out.placement.read) {
                Finding(job, "socket " + std::to_string(s) + " passed but its placement could not be read back");
            } else if (!out.placement.mismatch[s].empty()) {
                ++f.silent_corruptions;
                Finding(job, "socket " + std::to_string(s) + " passed with wrong contents: " + out.placement.mismatch[s] + steps);
            }
            if (!cause.empty()) {
                ++f.faults_not_reported;
                Finding(job, "socket " + std::to_string(s) + " passed despite " + cause + steps);
            }
        }
    }

    // Sweeps: the run must end with the documented error, or pass as an ordinary job would.
    void Expect(const JobPlan& job, const JobOutcome& out, const std::function<bool(const HostError&)>& documented,
                const std::string& want) {
        const HostError* e = FirstError(out.result);
        if (e != nullptr && !documented(*e)) Finding(job, "ended with " + ErrorText(*e) + ", want " + want);
        const JobStep* hs = out.result.Step("Handshake");
        if (hs != nullptr) Finding(job, "the handshake failed");
    }

private:
    static std::string MustFail(const JobPlan& job, const SocketPlan& sp, const JobOutcome& out, unsigned s) {
        const bool unseen = sp.fault == Fault::kBadBeyond && !job.scheme->factory_marks_seen;
        if (FaultOf(sp.fault).must_fail && !unseen) return FaultOf(sp.fault).name;
        if (out.stats[s].program_fails > 0) return "a program failure";
        if (out.stats[s].erase_fails > 0) return "an erase failure";
        if (out.flips_verified[s]) return "bit flips above the allowance on a verified page";
        return {};
    }

    CampaignReport& m_report;
    std::ostream* m_progress;
};

void JobJudge(Judge& judge, const JobPlan& job, const JobOutcome& out) {
    judge.Common(job, out);
    judge.Sockets(job, out);
    for (const JobStep& s : out.result.steps)
        if (s.check_stops > 0 && s.result == 0 && !s.error && s.name != "PowerDown" && s.name != "Initialize")
            judge.Finding(job, s.name + " saw a stop request and returned 0");
}

// The module's texts for a refused allocation: "No enough memory ...", "No Enough Memory!", the
// DPS schemes' "No Enough memory allocated" and "Allocation of DPS Failed.".
bool NoMemory(const HostError& e) {
    for (const char* head : {"No enough memory", "No Enough Memory", "No Enough memory", "Allocation of DPS Failed."})
        if (e.text.rfind(head, 0) == 0) return true;
    return false;
}
bool PoolFull(const HostError& e) { return e.code == kErrPoolExhausted; }

void AllocSweep(Judge& judge, const CampaignScheme* scheme, bool accelerated) {
    JobPlan base = JobClean(scheme);
    base.accelerated = accelerated;
    const JobOutcome clean = JobExecute(base);
    JobJudge(judge, base, clean);
    for (unsigned k = 1; k <= clean.alloc_calls; ++k) {
        JobPlan job = base;
        job.fail_alloc_at = k;
        const JobOutcome out = JobExecute(job);
        JobJudge(judge, job, out);
        judge.Expect(job, out, NoMemory, "\"No enough memory ...\" or \"No Enough Memory!\"");
    }
    // From the second block: without the first (the algorithm object) the module cannot answer
    // the handshake, which the host only learns by its time-out (a test of its own).
    for (unsigned k = 2; k <= LM_Phapi::kPoolBlocksMax; ++k) {
        JobPlan job = base;
        job.pool_fail_at = k;
        const JobOutcome out = JobExecute(job);
        JobJudge(judge, job, out);
        judge.Expect(job, out, PoolFull, "pool error 0x1F");
        if (out.result.completed) break;   // the module takes fewer blocks than this
    }
}

void StopSweep(Judge& judge, const CampaignScheme* scheme, unsigned checkPoints) {
    JobPlan base = JobFailing(scheme);
    const JobOutcome failing = JobExecute(base);
    JobJudge(judge, base, failing);
    auto none = [](const HostError&) { return false; };
    for (unsigned n = 1; n <= failing.failures_reported; ++n) {
        JobPlan job = base;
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
        JobPlan job = JobClean(scheme);
        job.stop = HostStop::kAtCheck;
        job.stop_at = n;
        const JobOutcome out = JobExecute(job);
        JobJudge(judge, job, out);
        judge.Expect(job, out, none, "no error");
    }
}

std::vector<const CampaignScheme*> SchemesChosen(const CampaignOptions& o, std::vector<uint32_t>* missing) {
    std::vector<const CampaignScheme*> out;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        void* slot = nullptr;
        if (BadBlockMgr::BBQ_Ptrs[i] == nullptr || !BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &slot)) continue;
        const uint32_t id = BBSchemeIdFromSlot(slot);
        if (!o.schemes.empty() && std::find(o.schemes.begin(), o.schemes.end(), id) == o.schemes.end()) continue;
        const auto& all = CampaignSchemes();
        auto it = std::find_if(all.begin(), all.end(), [&](const CampaignScheme& c) { return c.id == id; });
        if (it != all.end()) out.push_back(&*it);
        else if (missing) missing->push_back(id);
    }
    return out;
}

} // namespace

const std::vector<CampaignScheme>& CampaignSchemes() {
    static const std::vector<CampaignScheme> kSchemes = {
        {0x00, "None", {}, 6},
        {0x01, "Skip Bad Blocks", {}, 6},
        {0xB5, "Skip with Atmel BBM Largepage", {}, 6},
        {0x3C, "Skip with Specail Bad Block Mark", MarkOffset(), 6},
        {0x17, "Thales Navigation Skip", MarkOffset(), 6},
        {0x96, "Magellan Navigation large blocks", MarkOffset(), 6},
        {0x92, "EMP File System for SDKR2A", MarkOffset(), 6},
        {0x06, "Qualcomm MSM6100 style", QmpParams({{0, 5, 2}, {6, 11, 3}}), 12},
        {0x1A, "Qualcomm Multiple Partition style", QmpParams({{0, 5, 2}, {6, 11, 3}}), 12},
        {0x74, "Generic Multiple Partition", QmpParams({{0, 5, 2}, {6, 11, 3}}), 12},
        {0x72, "X-Loader Skip", QmpParams({{0, 5, 2}, {6, 11, 3}}), 12},
        {0x81, "NFC MPF", QmpParams({{0, 5, 2}, {6, 11, 3}}), 12, false},   // bytes 0 and 53 both
        {0x62, "Skip Bad Blocks for MLC", {}, 6},
        {0x8A, "Skip bad blocks MLC2", {}, 6},
        {0xB0, "Skip bad blocks MLC4", {}, 6},
        {0xBA, "Skip bad blocks MLC5", {}, 6},
        {0x8B, "Skip bad blocks MLC3", {}, 6},
        {0xC0, "Skip With Monahans ECC", {}, 6},
        {0xD1, "Block 0 Only", {}, 6},
        {0x5E, "Skip with Required Good Blocks",
         {{"Required good block area: Start block", 0}, {"Required good block area: Number of blocks", 4}}, 6},
        {0x58, "Skip_Inventec", {}, 6},
        {0x6B, "Skip Bad Blocks within PrivateArea", {{"Blocks of Private Area", 12}}, 6},
        {0x15, "1000 Logical Block Skip", {}, 6},
        {0x36, "1000 Logical Block Skip 2.0", {}, 6},
        {0x5D, "Palm MultiPartition",
         {{"PMP: BootCode Parition MaxBB", 2}, {"PMP: Tokens Parition MaxBB", 2},
          {"PMP: Tokens Parition Physical Block starts", 6}, {"PMP: OS Image Parition Physical Block starts", 12}},
         16},
        {0xCB, "Mixed style Multiple Partition", {{"Phoenix FileSystem Partition Length", 8}}, 12},
        {0x42, "Skip with Partition style",
         {{"SMP Partition Number", 2}, {"SMP Partition 1 Start", 0}, {"SMP Partition 1 End", 383},
          {"SMP Partition 1 Length", 128}, {"SMP Partition 2 Start", 384}, {"SMP Partition 2 End", 767},
          {"SMP Partition 2 Length", 192}},
         12},
        {0x09, "Qualcomm MSM6100 EFS style", EfsParams(), 12},
        {0x38, "Qualcomm MSM6280 EFS style", EfsParams(), 12},
        {0x2B, "Qualcomm MSM EFS Skip", EfsParams(), 12},
        {0xD9, "Qualcomm Multiple Partition style", QmpParams({{0, 5, 2}, {6, 11, 3}}), 12},
        {0x99, "Multiple Parition Skip for MLC", QmpParams({{0, 5, 2}, {6, 11, 3}}), 12},
        {0xBE, "Harman Multiple Partition style", QmpParams({{0, 5, 2}, {6, 11, 3}}), 12},
        {0xDD, "Harman Multiple Partition V2 style", QmpParams({{0, 5, 2}, {6, 11, 3}}), 12},
        {0x88, "Infinion Multiple Partitions style", ImpParams({{0, 5, 2}, {6, 11, 3}}), 12, false},   // bytes 0, 52, 53
        {0x69, "Marvell File System", QmpParams({{0, 5, 2}, {6, 11, 3}}), 12, false},   // bytes 0 and 5 both
        {0xDB, "QMP with Special BB Mark", QmpParams({{0, 5, 2}, {6, 11, 3}}), 12},
        {0x8C, "BBM_ReadBack", {}, 6, false},   // no bad-block budget: more bad blocks only withhold more pages
        {0x54, "Skip with DPS", {}, 6, false},   // bytes 0 and 53 both
        {0xD5, "MTK_MTD_MP",
         {{"Partition 0 Physical Start", 0}, {"Partition 0 Data Size", 393216},
          {"Partition 1 Physical Start", 393216}, {"Partition 1 Data Size", 655360}},
         8},
        {0x63, "MTK File Trans format", MtkParams(false), 12},
        {0x9D, "MTK NAND FDM 4.5", MtkParams(true), 12},
        {0x6C, "Monahans BBM", {{"MON: Number of Reserved blocks", 20}, {"Spare area", 1}}, 12},
        {0xC9, "Monahans with AtmelECC",
         {{"MON: Number of Reserved blocks", 20}, {"Spare area", 1}, {"ECC Byte Swap Enable", 1}}, 12},
        {0xE1, "Boot Rom", {{"RBA area: Number of blocks", 20}, {"Reserved block direction", 0}}, 12},
    };
    return kSchemes;
}

uint64_t CampaignJobSeed(uint64_t seed, unsigned index) {
    // splitmix64 of the pair: neighbouring indices give unrelated jobs.
    uint64_t z = seed * 0x9E3779B97F4A7C15ull + index + 1;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

CampaignReport CampaignRun(const CampaignOptions& options) {
    static DeathNoteInstall install;
    CampaignReport report;
    report.seed = options.seed;
    const auto schemes = SchemesChosen(options, &report.schemes_without_example);
    if (schemes.empty()) return report;
    Judge judge(report, options.progress);
    for (unsigned i = 0; i < options.jobs; ++i) {
        const JobPlan job = JobDraw(CampaignJobSeed(options.seed, options.first_job + i), schemes, options.empty_sockets);
        JobJudge(judge, job, JobExecute(job));
    }
    for (const CampaignScheme* s : schemes) {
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
    const JobPlan job = JobDraw(jobSeed, schemes, emptySockets);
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
        << "  overlong event-log lines      " << f.overlong_lines << "\n";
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
    return r.Clean() ? 0 : 1;
}

} // namespace sim
