#include "cli/job_exec.h"

#include <algorithm>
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
    const SocketSpec& s = job.sockets[i];
    const std::string field = "sockets: " + SocketName(i);
    sim::NandFaults faults;
    if (!s.present) {
        faults.empty = true;
        rig.Device(i).FaultsSet(faults);
        rig.host().SktStatePreset(int(4 - i), 4);
        return true;
    }
    for (const auto& [knob, value] : s.faults) {
        std::string why;
        if (!sim::NandFaultSet(faults, knob, value, &why)) return *error = field + ".faults." + knob + ": " + why, false;
    }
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
    if (ec || !fs::is_directory(dir)) return *error = "cannot create the output folder " + dir, false;
    return true;
}

bool FileWrite(const fs::path& path, const void* data, size_t n, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(n));
    out.close();
    if (!out) return *error = "cannot write " + path.string(), false;
    return true;
}

bool LogWrite(const fs::path& path, const std::vector<std::string>& log, std::string* error) {
    std::string text;
    for (const auto& line : log) text += line.empty() || line.back() != '\n' ? line + "\n" : line;
    return FileWrite(path, text.data(), text.size(), error);
}

bool DumpWanted(DumpPolicy policy, SocketOutcome outcome) {
    if (outcome == SocketOutcome::kUnused) return false;
    return policy == DumpPolicy::kAll || (policy == DumpPolicy::kFailed && outcome != SocketOutcome::kPassed);
}

// Event log, dumps and read data first; the report last, written whole and then renamed.
bool OutputsWrite(const JobFile& job, const sim::JobResult& result, const RunFacts& facts, Rig& rig,
                  const RunOptions& options, std::string* error) {
    const fs::path dir = options.out_dir;
    if (!OutDirMake(options.out_dir, error)) return false;
    if (!LogWrite(dir / kEventLogFile, result.event_log, error)) return false;
    const auto outcomes = SocketOutcomes(job, result);
    for (unsigned i = 0; i < Rig::kSockets; ++i) {
        if (!job.sockets[i].present || !DumpWanted(options.dumps, outcomes[i])) continue;
        if (!rig.Device(i).DumpSave((dir / DumpName(i)).string(), error)) return false;
    }
    if (result.Step("Read") != nullptr &&
        !FileWrite(dir / kReadFile, result.read_image.data(), result.read_image.size(), error))
        return false;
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

// The image against what Read brought back, over the blocks the scheme reads back.
void ReadCompare(const sim::JobResult& result, const std::vector<uint8_t>& image, uint32_t block_bytes, ReadBack& read) {
    if (!read.ran || read.socket < 0 || read.socket_failed || block_bytes == 0) return;
    read.image_blocks = uint32_t((image.size() + block_bytes - 1) / block_bytes);
    const uint32_t got = uint32_t(result.read_image.size() / block_bytes);
    read.compared_blocks = std::min({read.image_blocks, read.scheme_blocks, got});
    const size_t n = std::min<size_t>(image.size(), size_t(read.compared_blocks) * block_bytes);
    for (size_t k = 0; k < n; ++k) {
        if (image[k] == result.read_image[k]) continue;
        if (read.differing_bytes++ == 0) read.first_difference = k;
    }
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
    host.ImageSet(image);
    host.ProgressTo(options.progress);
    std::array<const sim::NandDevice*, 4> devices{};
    for (unsigned i = 0; i < Rig::kSockets; ++i) devices[i] = &rig.Device(i);
    host.WorkSet(devices, uint32_t(facts.block_bytes ? (image.size() + facts.block_bytes - 1) / facts.block_bytes *
                                                           job.geometry.pages_per_block
                                                     : 0));
    sim::JobSpec spec = job.spec;
    spec.on_step = [&](const std::string& name, const sim::JobStep* ended) {
        if (name == "Read" && ended == nullptr) ReadSocketChoose(job, rig, facts.read);
    };
    spec.before_power_down = [&](KVAlgorithm* algo) {
        auto* nand = dynamic_cast<StdNand*>(algo);
        if (nand != nullptr && nand->BBMgrGet() != nullptr) facts.read.scheme_blocks = nand->BBMgrGet()->NumBlocksReadGet();
    };
    const sim::JobResult result = sim::JobRunOnModule(host, host.Followed(spec));
    host.ProgressEnd();
    if (const std::string refusal = ConfigRefusal(job, result); !refusal.empty()) {
        err << "nandalg: " << refusal << "\n";
        return kExitBadInput;
    }
    facts.scheme = SchemeFromLog(result.event_log);
    facts.reason = FailureReasons(result, host);
    ReadCompare(result, image, facts.block_bytes, facts.read);
    const bool written = options.out_dir.empty() || OutputsWrite(job, result, facts, rig, options, &error);
    out << SummaryText(job, result, facts);
    if (!options.out_dir.empty() && written) out << "written to " << options.out_dir << "\n";
    // The verdict stands whatever became of the files: a write error is told apart.
    if (!written) err << "nandalg: output: " << error << " (the results above are not all on disk)\n";
    return ExitCodeOf(SocketOutcomes(job, result));
}

} // namespace cli
