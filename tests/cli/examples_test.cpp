// Every example job of examples/ run as `nandalg run` runs it (cli::JobExecute), read by its
// summary: the exit code, each socket's outcome and the bad blocks the module found. An example
// passes with every socket it uses passed, and a passed socket's bad blocks are exactly those its
// devices came with: a mark table that sees a factory bad block as good would program over it.
// Examples that show failures say which sockets fail and in which operation. Nothing is written
// to disk (no output folder), so the four device dumps of each run cost nothing here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/job_exec.h"
#include "cli/job_file.h"
#include "sim/nand_geometry.h"
#include "sim/scheme_examples.h"

namespace {

namespace fs = std::filesystem;

// What a socket's summary line must say after "socket i (SktN): ".
struct SocketWant {
    const char* outcome;      // "passed", "failed" or "unused"
    const char* failed_in;    // for "failed": the operation its first failure names; "" any
};

// Examples meant to fail, and how.
struct FailingExample {
    const char* file;
    int exit_code;
    SocketWant sockets[4];
    const char* refusal = nullptr;   // refused at Initialize: the error the summary shows
};

const FailingExample kFailing[] = {
    // Socket 0 only has factory bad blocks (within what Skip handles); 1 fails its erase of
    // block 7, 2 its program of block 1 page 3, 3 answers a foreign ID and never gets going.
    {"skip_faults.toml", cli::kExitFailed,
     {{"passed", ""}, {"failed", "Erase"}, {"failed", "Program"}, {"failed", ""}}},
    // The image stops short of the table block; the scheme knows 4096 + 224-byte pages only.
    // Refused at Initialize, so bad input: nothing is written.
    {"skip_mx31.toml", cli::kExitBadInput, {{"failed", ""}, {"failed", ""}, {"unused", ""}, {"unused", ""}},
     "failed Initialize: error 0x228 (BBMgr_Skip_MX31 line "},
    {"skip_mx51.toml", cli::kExitBadInput, {{"failed", ""}, {"failed", ""}, {"unused", ""}, {"unused", ""}},
     "failed Initialize: error 0x28 (BBMgr_Skip_MX51 line "},
    // Socket 2's bad block 2 lies in the required-good area (blocks 0 to 3).
    {"skip_rgb.toml", cli::kExitFailed, {{"passed", ""}, {"passed", ""}, {"failed", "PowerUp"}, {"passed", ""}}},
    // Block 7 bad on socket 1: reported once for partition 1, at power-up.
    {"nc_l300.toml", cli::kExitFailed, {{"passed", ""}, {"failed", "PowerUp"}, {"passed", ""}, {"passed", ""}}},
};

struct RunOut {
    int code = -1;
    std::string out, err;
};

RunOut Execute(const cli::JobFile& job, const std::string& label) {
    std::ostringstream out, err;
    cli::RunOptions options;
    options.job_label = label;
    RunOut r;
    r.code = cli::JobExecute(job, options, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The text after "socket i (SktN): " on the summary's line for socket i; "" when missing.
std::string SocketLine(const std::string& summary, unsigned i) {
    const std::string head = "  socket " + std::to_string(i) + " (Skt" + std::to_string(4 - i) + "): ";
    std::istringstream in(summary);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(head, 0) == 0) return line.substr(head.size());
    return "";
}

std::string ListText(const std::vector<uint32_t>& v) {
    std::string s;
    for (uint32_t b : v) s += (s.empty() ? "" : ", ") + std::to_string(b);
    return s.empty() ? "none" : s;
}

// The factory bad blocks of socket i as the job gives them, ascending.
std::vector<uint32_t> FactoryBad(const cli::JobFile& job, unsigned i) {
    const cli::SocketPlan& s = job.sockets[i];
    std::vector<uint32_t> v = s.bad_block_count != 0 ? cli::BadBlocksDraw(s.bad_block_count, s.bad_block_seed,
                                                                           job.geometry.blocks)
                                                     : s.bad_blocks;
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

std::vector<std::string> ExampleFiles() {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator("examples"))
        if (e.path().extension() == ".toml") files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

const FailingExample* FailingOf(const std::string& file) {
    for (const auto& f : kFailing)
        if (file == f.file) return &f;
    return nullptr;
}

void SocketCheck(const cli::JobFile& job, const RunOut& r, unsigned i, const SocketWant& want) {
    SCOPED_TRACE("socket " + std::to_string(i));
    const std::string line = SocketLine(r.out, i);
    ASSERT_FALSE(line.empty()) << "no summary line\n" << r.out;
    const std::string outcome = line.substr(0, line.find(';'));
    EXPECT_EQ(outcome, want.outcome) << line;
    if (outcome == "passed") {
        const std::string bad = "; bad blocks: " + ListText(FactoryBad(job, i));
        EXPECT_EQ(line.substr(outcome.size()), bad) << "the module's bad blocks differ from the devices' own";
    }
    if (outcome == "failed" && *want.failed_in) {
        EXPECT_NE(line.find(std::string("; failed ") + want.failed_in + " "), std::string::npos) << line;
    }
}

TEST(Examples, EveryExampleRunsAsNandalgRunsIt) {
    const std::vector<std::string> files = ExampleFiles();
    ASSERT_FALSE(files.empty());
    for (const auto& f : kFailing)
        EXPECT_TRUE(std::count(files.begin(), files.end(), f.file)) << f.file << " is not among the examples";
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string path = "examples/" + file;
        cli::JobFile job;
        cli::JobError error;
        ASSERT_TRUE(cli::JobFileLoad(path, &job, &error)) << error.Text();
        const RunOut r = Execute(job, path);
        const FailingExample* failing = FailingOf(file);
        if (failing && failing->refusal)
            EXPECT_EQ(r.err.rfind("nandalg: the module refused the job: ", 0), 0u) << r.err;
        else
            EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, failing ? failing->exit_code : cli::kExitPassed) << r.out;
        for (unsigned i = 0; i < 4; ++i) {
            const SocketWant used{job.sockets[i].present ? "passed" : "unused", ""};
            SocketCheck(job, r, i, failing ? failing->sockets[i] : used);
        }
        if (failing && failing->refusal) {
            EXPECT_NE(r.out.find(failing->refusal), std::string::npos) << r.out;
            continue;
        }
        EXPECT_EQ(r.out.find("not run:"), std::string::npos) << r.out;
        // Every example's scheme is a row of the simulator's table, named as the registry names it.
        const auto type = job.params.find("Bad block handling type");
        const uint32_t id = type == job.params.end() ? 0 : type->second;
        EXPECT_NE(sim::SchemeExampleFind(id), nullptr) << "no row for scheme " << id << " in the scheme examples";
        EXPECT_NE(r.out.find("scheme: " + sim::SchemeDisplayName(id) + "\n"), std::string::npos) << r.out;
    }
}

// The spare bytes a factory mark covers, as a job gives them: a list within the device's spare
// area reaches the socket's faults; a byte past it is refused, naming the entry.
TEST(ExampleMarkKnobs, JobFileTakesMarkBytesWithinTheSpareAreaOnly) {
    const std::string head = "operations = [\"Erase\"]\n[[sockets]]\nsocket = 0\nbad_blocks = [3]\n";
    const uint32_t spare = sim::NandGeometryCompiled().SpareBytes();
    struct Case {
        std::string faults;
        bool taken;
        std::vector<uint32_t> want_bytes;   // what the socket's faults then hold
        bool want_all;
        const char* field;
        std::string problem;
    };
    const Case cases[] = {
        {"mark_bytes = [5, " + std::to_string(spare - 1) + "]", true, {5, spare - 1}, false, "", ""},
        {"mark_spare_all = true", true, {}, true, "", ""},
        {"mark_bytes = [5, " + std::to_string(spare) + "]", false, {}, false, "sockets[0].faults.mark_bytes[1]",
         "spare byte " + std::to_string(spare) + " is not on the device (spare bytes 0 to " + std::to_string(spare - 1) + ")"},
        {"mark_bytes = [\"x\"]", false, {}, false, "sockets[0].faults.mark_bytes", "is not a valid value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        cli::JobFile job;
        cli::JobError error;
        const bool ok = cli::JobFileParse(head + "faults = { " + c.faults + " }\n", ".", &job, &error);
        ASSERT_EQ(ok, c.taken) << error.Text();
        if (ok) {
            EXPECT_EQ(job.sockets[0].faults.mark_bytes, c.want_bytes);
            EXPECT_EQ(job.sockets[0].faults.mark_spare_all, c.want_all);
            continue;
        }
        EXPECT_EQ(error.field, c.field);
        EXPECT_NE(error.problem.find(c.problem), std::string::npos) << error.problem;
    }
}

} // namespace
