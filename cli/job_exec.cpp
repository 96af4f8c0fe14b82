#include "cli/job_exec.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/report.h"
#include "cli/rig.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

bool ImageLoad(const JobFile& job, std::vector<uint8_t>* image, std::string* error) {
    if (job.image.file.empty()) {
        *image = ImageGenerate(job.image.bytes, job.image.seed, job.geometry.MainBytes(),
                               job.geometry.SpareBytes());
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
    const std::string field = "sockets (socket " + std::to_string(i) + ")";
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

// The read-back as the job reads it: written to its file as each window comes and compared with
// the image on the way, so that it is never held whole. The file is made on the first window
// (or, by Finish, empty when the Read step read none).
class ReadBack {
public:
    ReadBack(const std::vector<uint8_t>& image, fs::path file) : m_image(image), m_file(std::move(file)) {}
    void Take(const uint8_t* data, size_t n) {
        if (m_same && m_at < m_image.size())
            m_same = std::equal(data, data + std::min<uint64_t>(n, m_image.size() - m_at), m_image.begin() + long(m_at));
        m_at += n;
        if (m_file.empty()) return;
        if (!m_out.is_open()) m_out.open(m_file, std::ios::binary | std::ios::trunc);
        m_out.write(reinterpret_cast<const char*>(data), std::streamsize(n));
    }
    // 1 when what was read holds the image, 0 when not, -1 when the job had no Read.
    int Matches(const sim::JobResult& result) const {
        if (result.Step("Read") == nullptr) return -1;
        return m_same && m_at >= m_image.size() ? 1 : 0;
    }
    bool Finish(const sim::JobResult& result, std::string* error) {
        if (m_file.empty() || result.Step("Read") == nullptr) return true;
        if (!m_out.is_open()) m_out.open(m_file, std::ios::binary | std::ios::trunc);
        m_out.close();
        if (!m_out) return *error = "cannot write " + m_file.string(), false;
        return true;
    }

private:
    const std::vector<uint8_t>& m_image;
    fs::path m_file;
    std::ofstream m_out;
    uint64_t m_at = 0;
    bool m_same = true;
};

bool LogWrite(const fs::path& path, const std::vector<std::string>& log, std::string* error) {
    std::string text;
    for (const auto& line : log) text += line.empty() || line.back() != '\n' ? line + "\n" : line;
    return FileWrite(path, text.data(), text.size(), error);
}

// Event log, dumps and read data first (the read data has gone to its file during the job); the
// report last, written whole and then renamed.
bool OutputsWrite(const JobFile& job, const sim::JobResult& result, const RunFacts& facts, Rig& rig,
                  ReadBack& readBack, const fs::path& dir, std::string* error) {
    if (!LogWrite(dir / kEventLogFile, result.event_log, error)) return false;
    for (unsigned i = 0; i < Rig::kSockets; ++i) {
        if (!job.sockets[i].present) continue;
        const fs::path p = dir / (kDumpPrefix + std::to_string(i) + ".bin");
        if (!rig.Device(i).DumpSave(p.string(), error)) return false;
    }
    if (!readBack.Finish(result, error)) return false;
    const std::string text = ReportJson(job, result, facts).dump(2) + "\n";
    const fs::path tmp = dir / (std::string(kReportFile) + ".part");
    if (!FileWrite(tmp, text.data(), text.size(), error)) return false;
    std::error_code ec;
    fs::rename(tmp, dir / kReportFile, ec);
    if (ec) return *error = "cannot write " + (dir / kReportFile).string(), false;
    return true;
}

} // namespace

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
    for (unsigned i = 0; i < Rig::kSockets; ++i) {
        if (!SocketSetUp(job, i, rig, &facts.factory_bad[i], &error)) {
            err << "nandalg: " << error << "\n";
            return kExitBadInput;
        }
    }
    if (!options.out_dir.empty() && !OutDirMake(options.out_dir, &error)) {
        err << "nandalg: " << error << "\n";
        return kExitBadInput;
    }
    ProgressHost& host = rig.host();
    for (const auto& [name, value] : job.params) host.ParamSet(name, value);
    for (const auto& [name, value] : job.text_params) host.StringParamSet(name, value);
    host.StopAtFailure(job.stop_at_failure);
    host.ImageSet(std::move(image));   // the devices share its pages: one copy only
    host.ProgressTo(options.progress);
    ReadBack readBack(host.Image(), options.out_dir.empty() ? fs::path() : fs::path(options.out_dir) / kReadFile);
    sim::JobSpec spec = host.Followed(job.spec);
    spec.read_sink = [&readBack](const uint8_t* data, size_t n) { readBack.Take(data, n); };
    const sim::JobResult result = sim::JobRunOnModule(host, spec);
    host.ProgressEnd();
    facts.scheme = SchemeFromLog(result.event_log);
    facts.read_matches = readBack.Matches(result);
    if (!options.out_dir.empty() && !OutputsWrite(job, result, facts, rig, readBack, options.out_dir, &error)) {
        err << "nandalg: " << error << "\n";
        return kExitBadInput;
    }
    out << SummaryText(job, result, facts);
    if (!options.out_dir.empty()) out << "written to " << options.out_dir << "\n";
    return ExitCodeOf(SocketOutcomes(job, result));
}

} // namespace cli
