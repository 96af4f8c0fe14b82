#include "cli/job_exec.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "algorithm/stdnand.h"
#include "cli/reasons.h"
#include "cli/report.h"
#include "cli/rig.h"
#include "ecc/crc.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

bool ImageLoad(const JobFile& job, std::vector<uint8_t>* image, std::string* error) {
    if (job.image.file.empty()) {
        *image = ImageGenerate(job.image.bytes, job.image.seed, job.geometry.MainBytes(),
                               job.geometry.SpareBytes(), job.image.blank_pages);
        return true;
    }
    std::ifstream in(job.image.file, std::ios::binary);
    if (!in) return *error = "image.file: cannot read " + job.image.file, false;
    image->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (image->size() > job.geometry.DumpBytes())
        return *error = "image.file: the image is larger than the device", false;
    return true;
}

// The device of socket i as the job describes it; false and *error when its dump or faults fail.
bool SocketSetUp(const JobFile& job, unsigned i, Rig& rig, std::vector<uint32_t>* factory, std::string* error) {
    const SocketPlan& s = job.sockets[i];
    const std::string field = "sockets: " + SocketName(i);
    sim::NandFaults faults;
    if (!s.present) {
        faults.empty = true;
        rig.Device(i).FaultsSet(faults);
        rig.host().SktStatePreset(int(4 - i), 4);
        return true;
    }
    faults = s.faults;
    *factory = s.bad_block_count != 0 ? BadBlocksDraw(s.bad_block_count, s.bad_block_seed, job.geometry.blocks)
                                      : s.bad_blocks;
    faults.bad_blocks.insert(factory->begin(), factory->end());
    factory->assign(faults.bad_blocks.begin(), faults.bad_blocks.end());
    rig.Device(i).FaultsSet(faults);
    std::string why;
    if (!s.dump.empty() && !rig.Device(i).DumpLoad(s.dump, &why)) return *error = field + ".dump: " + why, false;
    return true;
}

constexpr const char* kReportPart = "report.json.part";

std::string DumpName(unsigned i) { return kDumpPrefix + std::to_string(i) + ".bin"; }

// Our own files from an earlier run; anything else in the folder is the user's and stays.
bool OutputsClear(const fs::path& dir, std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return true;
    std::vector<std::string> names = {kReportFile, kReportPart, kEventLogFile, kReadFile};
    for (unsigned i = 0; i < Rig::kSockets; ++i) names.push_back(DumpName(i));
    for (const auto& name : names) {
        fs::remove(dir / name, ec);
        if (ec) return *error = "cannot remove " + (dir / name).string() + " of an earlier run: " + ec.message(), false;
    }
    return true;
}

bool OutDirMake(const std::string& dir, std::string* error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The second test catches a path that exists but is not a folder.
    if (ec || !fs::is_directory(dir)) return *error = "cannot create the output folder " + dir, false;
    return true;
}

bool FileWrite(const fs::path& path, const void* data, size_t n, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(n));
    // Closing flushes the buffer, so the test below also sees a write that failed late, as on a
    // full disk; a failed open shows there too.
    out.close();
    if (!out) return *error = "cannot write " + path.string(), false;
    return true;
}

bool LogWrite(const fs::path& path, const std::vector<std::string>& log, std::string* error) {
    std::string text;
    // An empty entry becomes a blank line; testing for it first also keeps back() off an empty
    // string.
    for (const auto& line : log) text += line.empty() || line.back() != '\n' ? line + "\n" : line;
    return FileWrite(path, text.data(), text.size(), error);
}

// The read-back as the job reads it: written to its file as each window comes (the folder made
// then) and compared with the image on the way, so that it is never held whole. Differences are
// counted per image block: how many blocks count is known only once the scheme has said what
// it reads back.
class ReadStream {
public:
    ReadStream(const std::vector<uint8_t>& image, uint64_t blockBytes, const std::string& dir)
        : m_image(image), m_block_bytes(blockBytes), m_dir(dir),
          m_block_diffs(blockBytes ? (image.size() + blockBytes - 1) / blockBytes : 0, 0) {}

    void Take(const uint8_t* data, size_t n) {
        if (m_block_bytes != 0) Compare(data, n);
        m_at += n;
        if (m_dir.empty() || !m_error.empty()) return;
        if (!m_out.is_open() && !Open()) return;
        m_out.write(reinterpret_cast<const char*>(data), std::streamsize(n));
    }
    // What ReadCompare told of the read held whole, from what was counted on the way.
    void Result(ReadBack& read) const {
        if (!read.ran || read.socket < 0 || read.socket_failed || m_block_bytes == 0) return;
        read.image_blocks = uint32_t(m_block_diffs.size());
        const uint64_t got = m_at / m_block_bytes;
        read.compared_blocks = uint32_t(std::min<uint64_t>({read.image_blocks, read.scheme_blocks, got}));
        for (uint32_t b = 0; b < read.compared_blocks; ++b) read.differing_bytes += m_block_diffs[b];
        // The first difference of all lies among the compared blocks whenever any does.
        if (read.differing_bytes != 0) read.first_difference = m_first;
    }
    // The file closed; made empty when the Read step read nothing.
    bool Finish(const sim::JobResult& result, std::string* error) {
        if (m_dir.empty() || result.Step("Read") == nullptr) return true;
        if (m_error.empty() && !m_out.is_open()) Open();
        if (m_out.is_open()) m_out.close();
        if (m_error.empty() && !m_out) m_error = "cannot write " + (m_dir / kReadFile).string();
        if (!m_error.empty()) return *error = m_error, false;
        return true;
    }

private:
    void Compare(const uint8_t* data, size_t n) {
        const size_t end = size_t(std::min<uint64_t>(m_at + n, m_image.size()));
        for (size_t at = size_t(m_at); at < end;) {
            const size_t block = size_t(at / m_block_bytes);
            const size_t stop = size_t(std::min<uint64_t>(end, (block + 1) * m_block_bytes));
            const uint8_t* got = data + (at - m_at);
            if (std::memcmp(got, m_image.data() + at, stop - at) != 0) {
                for (size_t k = at; k < stop; ++k) {
                    if (got[k - at] == m_image[k]) continue;
                    if (m_block_diffs[block]++ == 0 && k < m_first) m_first = k;
                }
            }
            at = stop;
        }
    }
    bool Open() {
        if (!OutDirMake(m_dir.string(), &m_error)) return false;
        m_out.open(m_dir / kReadFile, std::ios::binary | std::ios::trunc);
        if (!m_out) m_error = "cannot write " + (m_dir / kReadFile).string();
        return m_error.empty();
    }

    const std::vector<uint8_t>& m_image;
    uint64_t m_block_bytes;
    fs::path m_dir;
    std::vector<uint64_t> m_block_diffs;
    uint64_t m_at = 0;
    uint64_t m_first = UINT64_MAX;
    std::ofstream m_out;
    std::string m_error;
};

bool DumpWanted(DumpPolicy policy, SocketOutcome outcome) {
    if (outcome == SocketOutcome::kUnused) return false;
    return policy == DumpPolicy::kAll || (policy == DumpPolicy::kFailed && outcome != SocketOutcome::kPassed);
}

// Event log, dumps and read data first (the read data went to its file during the job); the
// report last, written whole and then renamed.
bool OutputsWrite(const JobFile& job, const sim::JobResult& result, const RunFacts& facts, Rig& rig,
                  ReadStream& readStream, const RunOptions& options, std::string* error) {
    const fs::path dir = options.out_dir;
    if (!OutDirMake(options.out_dir, error)) return false;
    if (!LogWrite(dir / kEventLogFile, result.event_log, error)) return false;
    const auto outcomes = SocketOutcomes(job, result);
    for (unsigned i = 0; i < Rig::kSockets; ++i) {
        if (!job.sockets[i].present || !DumpWanted(options.dumps, outcomes[i])) continue;
        if (!rig.Device(i).DumpSave((dir / DumpName(i)).string(), error)) return false;
    }
    if (!readStream.Finish(result, error)) return false;
    const std::string text = ReportJson(job, result, facts).dump(2) + "\n";
    const fs::path tmp = dir / kReportPart;
    if (!FileWrite(tmp, text.data(), text.size(), error)) return false;
    std::error_code ec;
    fs::rename(tmp, dir / kReportFile, ec);
    if (ec) return *error = "cannot write " + (dir / kReportFile).string(), false;
    return true;
}

// The socket a Read is taken from: the job's choice, else the first socket still on. The module
// reads through the engine's single-socket port; which socket that is, the host selects in the
// DUT register (bits 8-9) before the read, as the programmer's control software does.
void ReadSocketChoose(const JobFile& job, Rig& rig, ReadBack& read) {
    read.ran = true;
    ProgressHost& host = rig.host();
    int chosen = job.read_socket;
    for (int i = 0; i < 4 && chosen < 0; ++i)
        if (host.SktState(4 - i) == 1) chosen = i;
    read.socket = chosen;
    if (chosen < 0) return;
    read.socket_failed = host.SktState(4 - chosen) != 1;
    sim::FpgaEngine& e = rig.engine();
    const uint32_t reg = sim::FpgaEngine::kRegDutMask;
    e.RegPreset(reg, (e.Reg(reg) & ~0x300u) | (uint32_t(chosen) << 8));
}

std::string TimestampNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The ID a device answers: its own, the fault's, or all ones from an empty socket's floating lines.
std::vector<uint8_t> IdAnswered(const sim::NandDevice& d) {
    const sim::NandFaults& f = d.Faults();
    const std::vector<uint8_t>& own = f.id.empty() ? d.Geometry().id : f.id;
    return f.empty ? std::vector<uint8_t>(own.size(), 0xFF) : own;
}

// A configuration the module refused as it initialised (an unsupported scheme ID, a missing
// parameter): nothing was written to a device. "" when there was none.
std::string ConfigRefusal(const JobFile& job, const sim::JobResult& result) {
    const sim::JobStep* init = result.Step("Initialize");
    if (init == nullptr || !init->error || init->error->code != kErrConfig) return "";
    const std::string text = OneLine(init->error->text);
    static const std::string kUnsupported = "Unsupported ";
    const size_t id_at = text.find(" ID=");
    if (text.rfind(kUnsupported, 0) == 0 && id_at != std::string::npos) {
        const std::string param = text.substr(kUnsupported.size(), id_at - kUnsupported.size());
        if (auto it = job.params.find(param); it != job.params.end()) {
            char id[16];
            std::snprintf(id, sizeof id, "0x%02X", unsigned(it->second));
            return "parameters.\"" + param + "\": scheme ID " + id +
                   " is not supported (nandalg schemes lists those that are); the module says: " + text;
        }
    }
    return "the module refused the configuration: " + text;
}

// Refusals of the job's own input while it ran are bad input, whatever the sockets did: the
// host's (parameters the module never read) and the module's at Initialize, which runs before any
// device operation (its configuration checks, an image holding data the scheme would not program).
// A job that passes but lists no operation, or whose Program wrote no page, is not a programming
// job that passed: it has its own exit code.
int VerdictOf(const JobFile& job, const sim::JobResult& result, Rig& rig, std::ostream& out, std::ostream& err) {
    for (const auto& r : result.refusals) err << "nandalg: " << r << "\n";
    if (!result.refusals.empty()) return kExitBadInput;
    const sim::JobStep* init = result.Step("Initialize");
    if (init != nullptr && init->error) {
        err << "nandalg: the module refused the job: " << init->error->what() << "\n";
        return kExitBadInput;
    }
    const int code = ExitCodeOf(SocketOutcomes(job, result));
    const bool programs = std::find(job.plan.ops.begin(), job.plan.ops.end(), sim::JobOp::kProgram) != job.plan.ops.end();
    if (code != kExitPassed) return code;
    if (job.plan.ops.empty()) {
        out << "nothing was written: the job lists no operation (the devices were powered up and scanned only)\n";
        return kExitNothingWritten;
    }
    if (!programs) return code;
    uint64_t pages = 0;
    for (unsigned i = 0; i < Rig::kSockets; ++i) pages += rig.Device(i).Stats().page_programs;
    if (pages != 0) return code;
    out << "nothing was written: Program ran, but no page was programmed on any socket\n";
    return kExitNothingWritten;
}

} // namespace

bool DumpPolicyByName(const std::string& name, DumpPolicy* policy) {
    static const std::pair<const char*, DumpPolicy> kNames[] = {
        {"failed", DumpPolicy::kFailed}, {"all", DumpPolicy::kAll}, {"none", DumpPolicy::kNone}};
    for (const auto& [n, p] : kNames)
        if (name == n) return *policy = p, true;
    return false;
}

int JobExecute(const JobFile& job, const RunOptions& options, std::ostream& out, std::ostream& err) {
    std::string error;
    std::vector<uint8_t> image;
    if (job.image.Given() && !ImageLoad(job, &image, &error)) {
        err << "nandalg: " << error << "\n";
        return kExitBadInput;
    }
    Rig rig(job.geometry, job.engine);
    RunFacts facts;
    facts.job = options.job_label;
    facts.timestamp = TimestampNow();
    facts.image_bytes = image.size();
    facts.image_crc32 = ecc::Crc32Reflected(image.data(), image.size());
    facts.id_expected = job.geometry.id;
    facts.pages_per_block = job.geometry.pages_per_block;
    facts.block_bytes = job.geometry.pages_per_block * job.geometry.PageBytes();
    for (unsigned i = 0; i < Rig::kSockets; ++i) {
        if (!SocketSetUp(job, i, rig, &facts.factory_bad[i], &error)) {
            err << "nandalg: " << error << "\n";
            return kExitBadInput;
        }
        if (job.sockets[i].present) facts.id_read[i] = IdAnswered(rig.Device(i));
    }
    if (!options.out_dir.empty() && !OutputsClear(options.out_dir, &error)) {
        err << "nandalg: " << error << "\n";
        return kExitBadInput;
    }
    ProgressHost& host = rig.host();
    for (const auto& [name, value] : job.params) host.ParamSet(name, value);
    for (const auto& [name, value] : job.text_params) host.StringParamSet(name, value);
    host.StopAtFailure(job.stop_at_failure);
    host.ImageSet(std::move(image));   // the devices share its pages: one copy only
    const std::vector<uint8_t>& hostImage = host.Image();
    host.ProgressTo(options.progress);
    std::array<const sim::NandDevice*, 4> devices{};
    for (unsigned i = 0; i < Rig::kSockets; ++i) devices[i] = &rig.Device(i);
    host.WorkSet(devices, uint32_t(facts.block_bytes ? (hostImage.size() + facts.block_bytes - 1) / facts.block_bytes *
                                                           job.geometry.pages_per_block
                                                     : 0));
    sim::JobPlan plan = job.plan;
    plan.on_step = [&](const std::string& name, const sim::JobStep* ended) {
        if (name == "Read" && ended == nullptr) ReadSocketChoose(job, rig, facts.read);
    };
    // The image against what Read brings back, over the blocks the scheme reads back.
    ReadStream readStream(hostImage, facts.block_bytes, options.out_dir);
    plan.read_sink = [&readStream](const uint8_t* data, size_t n) { readStream.Take(data, n); };
    plan.before_power_down = [&](KVAlgorithm* algo) {
        auto* nand = dynamic_cast<StdNand*>(algo);
        if (nand != nullptr && nand->BBMgrGet() != nullptr) facts.read.scheme_blocks = nand->BBMgrGet()->NumBlocksReadGet();
    };
    const sim::JobResult result = sim::JobRunOnModule(host, host.Followed(plan));
    host.ProgressEnd();
    if (const std::string refusal = ConfigRefusal(job, result); !refusal.empty()) {
        err << "nandalg: " << refusal << "\n";
        return kExitBadInput;
    }
    facts.scheme = SchemeFromLog(result.event_log);
    facts.reason = FailureReasons(result, host);
    readStream.Result(facts.read);
    const bool written = options.out_dir.empty() || OutputsWrite(job, result, facts, rig, readStream, options, &error);
    out << SummaryText(job, result, facts);
    if (!options.out_dir.empty() && written) out << "written to " << options.out_dir << "\n";
    // The verdict stands whatever became of the files: a write error is told apart.
    if (!written) err << "nandalg: output: " << error << " (the results above are not all on disk)\n";
    return VerdictOf(job, result, rig, out, err);
}

} // namespace cli
