// nandalg end to end on the simulated programmer: the demonstration checked by its report,
// event log and dumps; the exit code of a job with a failing or empty socket; the scheme listing; bad
// command lines and jobs leaving no output; progress only on a terminal.

#include <gtest/gtest.h>

#include "cli_test_util.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "bbm/BBSchemeRegister.h"
#include "cli/commands.h"
#include "cli/demo.h"
#include "cli/job_exec.h"
#include "cli/rig.h"
#include "sim/nand_geometry.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using clitest::FileBytes;
using clitest::JsonFile;
using clitest::Nandalg;
using clitest::Outcome;

using CliDir = clitest::TestDir;

// The demonstration's factory bad blocks, socket by socket (socket 3's are drawn from its seed).
std::array<std::vector<uint32_t>, 4> DemoFactoryBad() {
    // These lists repeat what the built-in job gives its sockets, so a change to the demonstration
    // has to be made here too. They are compared as whole vectors, so the order of the blocks
    // counts as well as their values.
    return {std::vector<uint32_t>{3}, {1, 6}, {2, 4, 900}, cli::BadBlocksDraw(6, 11, 1024)};
}

TEST_F(CliDir, DemonstrationReportEventLogAndDumps) {
    const fs::path out = dir / "demo";
    // With no job file named, run falls back to the built-in demonstration; the dump checks
    // further down need "--dumps all".
    const Outcome r = Nandalg({"run", "-o", out.string(), "--dumps", "all"});
    ASSERT_TRUE(fs::exists(out / cli::kReportFile)) << r.err;
    const json report = JsonFile(out / cli::kReportFile);
    const auto factory = DemoFactoryBad();
    const sim::NandGeometry g = sim::NandGeometryCompiled();

    EXPECT_EQ(report["scheme"], "Skip Bad Blocks");
    EXPECT_EQ(report["job"], "built-in demonstration");
    // The exit code and the report agree; the summary names every socket.
    EXPECT_EQ(r.code == 0, report["passed"].get<bool>());
    // Sockets count from 0 but are shown in reverse from 4: socket 0 is Skt4 and socket 3 is Skt1.
    for (int i = 0; i < 4; ++i) EXPECT_NE(r.out.find("socket " + std::to_string(i) + " (Skt" + std::to_string(4 - i) + ")"), std::string::npos);

    // Bad blocks: what the job put in is what the scheme listed after power-up.
    ASSERT_EQ(report["sockets"].size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const json& s = report["sockets"][i];
        EXPECT_EQ(s["socket"], i);
        EXPECT_EQ(s["shown_as"], 4 - i);
        EXPECT_EQ(s["factory_bad_blocks"].get<std::vector<uint32_t>>(), factory[i]) << "socket " << i;
        EXPECT_EQ(s["bad_blocks"].get<std::vector<uint32_t>>(), factory[i]) << "socket " << i;
    }

    // Operations in order; each names every socket; a failure carries its reason.
    const std::vector<std::string> names = {"Initialize", "PowerUp", "Erase", "Program", "Verify", "Read"};
    const json& ops = report["operations"];
    // At least, not exactly: further steps may follow the six, and the assert keeps the indexing
    // below within the array.
    ASSERT_GE(ops.size(), names.size());
    for (size_t k = 0; k < names.size(); ++k) EXPECT_EQ(ops[k]["operation"], names[k]);
    for (const json& op : ops) {
        // A step that did not run may not claim to have passed, and its socket results are not
        // looked at.
        if (!op["ran"].get<bool>()) {
            EXPECT_FALSE(op["passed"].get<bool>()) << op["operation"];
            continue;
        }
        ASSERT_EQ(op["sockets"].size(), 4u);
        bool any_failed = false;
        for (const json& s : op["sockets"]) any_failed |= s["result"] == "failed";
        // Checked one way only: a passed step has no failed socket, while a step that did not pass
        // need not have one unless it also raised an error.
        if (op["passed"].get<bool>()) {
            EXPECT_FALSE(any_failed) << op["operation"];
        }
        if (!op["error"].is_null()) {
            EXPECT_FALSE(op["passed"].get<bool>());
            EXPECT_TRUE(any_failed) << op["operation"] << " raised an error but failed no socket";
            EXPECT_FALSE(op["error"]["file"].get<std::string>().empty());
        }
    }

    // The event log is the host's, line by line.
    std::ifstream log(out / cli::kEventLogFile);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Bad blocking scheme = Skip Bad Blocks"), std::string::npos);
    EXPECT_NE(text.find("Skt4 bad blocks="), std::string::npos);

    // One full raw dump per socket; factory bad blocks keep their mark at the mark position.
    for (int i = 0; i < 4; ++i) {
        const auto dump = FileBytes(out / ("socket" + std::to_string(i) + ".bin"));
        // Has to stop the test on a short dump, because the mark check below and the block
        // comparison later index these files without bounds checks.
        ASSERT_EQ(dump.size(), g.DumpBytes()) << "socket " << i;
        for (uint32_t b : factory[i]) {
            // Whole blocks before b, then the main bytes of its first page, then the mark's place
            // in the spare area. For block 3 that passes over three full blocks of pages, main and
            // spare together.
            const size_t at = size_t(b) * g.pages_per_block * g.PageBytes() + g.MainBytes() + g.mark.spare_byte;
            EXPECT_NE(dump[at], 0xFF) << "socket " << i << " block " << b;
        }
    }

    // When Program passed, each socket holds the image block by block, skipping its bad blocks.
    const json* program = nullptr;
    // Keeps a pointer into the report itself, which outlives its use; if several Program steps
    // ran, the last one counts.
    for (const json& op : ops)
        if (op["operation"] == "Program" && op["ran"].get<bool>()) program = &op;
    if (program != nullptr && (*program)["passed"].get<bool>()) {
        // Rebuilt with the size of 8 blocks and seed 1 rather than read from the run, so both must
        // agree with the image the built-in job asks for.
        const auto image = cli::ImageGenerate(8ull * g.pages_per_block * g.PageBytes(), 1, g.MainBytes(), g.SpareBytes());
        const size_t block_bytes = size_t(g.pages_per_block) * g.PageBytes();
        for (int i = 0; i < 4; ++i) {
            const auto dump = FileBytes(out / ("socket" + std::to_string(i) + ".bin"));
            uint32_t phys = 0;
            // phys moves on with each logical block and then past any bad ones. With bad blocks 1
            // and 6 on socket 1, logical blocks 0 to 7 are expected at 0, 2, 3, 4, 5, 7, 8 and 9.
            for (uint32_t logical = 0; logical < 8; ++logical, ++phys) {
                while (std::count(factory[i].begin(), factory[i].end(), phys)) ++phys;
                EXPECT_TRUE(std::equal(image.begin() + logical * block_bytes, image.begin() + (logical + 1) * block_bytes,
                                       dump.begin() + phys * block_bytes))
                    << "socket " << i << " logical block " << logical << " at block " << phys;
            }
        }
    } else {
        // A demonstration whose Program failed is accepted here if the exit code and the summary
        // both say so; one in which Program never ran is not.
        ASSERT_NE(program, nullptr);
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.out.find("failed Program"), std::string::npos) << r.out;
    }
}

// The placeholder stands last because a TOML key belongs to the table opened above it, so the
// fault lands on socket 2. Sockets 1 and 3 are not listed and must be reported as unused.
const char* kIdJob = R"(operations = ["IDCheck"]
[parameters]
"Bad block handling type" = 1
[[sockets]]
socket = 0
[[sockets]]
socket = 2
%FAULT%
)";

std::string IdJob(const std::string& fault) {
    std::string t = kIdJob;
    // 7 is the length of "%FAULT%"; an empty fault leaves just a blank line, which is valid TOML.
    t.replace(t.find("%FAULT%"), 7, fault);
    return t;
}

TEST_F(CliDir, ExitCodeFollowsTheSockets) {
    struct Case {
        const char* what;
        std::string fault;
        int code;
        const char* socket2;
        const char* log;    // a line the event log must hold ("" none)
    };
    // Socket 2 is shown as Skt2; its ID is read at power-up, before the job's own IDCheck.
    const char* idFailed = "StdNand::IDCheckLoop(): failed on socket(s): 2, ";
    const Case cases[] = {
        {"both devices good", "", 0, "passed", ""},
        {"socket 2 answers another ID", "faults = { id = [0x01, 0x02, 0x03, 0x04] }", 1, "failed", idFailed},
        // No device: its floating data lines read all ones, which no ID matches.
        {"socket 2 is used but empty", "faults = { empty = true }", 1, "failed", idFailed},
    };
    for (const Case& c : cases) {
        const fs::path job = Job("id.toml", IdJob(c.fault));
        const fs::path out = dir / "out";
        // The cases share one output folder, so without this a report, log or dump from the case
        // before could satisfy the checks.
        fs::remove_all(out);
        const Outcome r = Nandalg({"run", job.string(), "--out", out.string(), "--dumps", "all"});
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out << r.err;
        const json report = JsonFile(out / cli::kReportFile);
        EXPECT_EQ(report["sockets"][0]["result"], "passed") << c.what;
        EXPECT_EQ(report["sockets"][1]["result"], "unused") << c.what;
        EXPECT_EQ(report["sockets"][2]["result"], c.socket2) << c.what;
        EXPECT_EQ(report["sockets"][3]["result"], "unused") << c.what;
        // One failed socket fails the job, even though socket 0 passes in every case.
        EXPECT_EQ(report["passed"].get<bool>(), c.code == 0) << c.what;
        if (*c.log != '\0') {
            EXPECT_NE(r.out.find("socket 2 (Skt2): failed; bad blocks: none; failed PowerUp"), std::string::npos)
                << c.what << "\n" << r.out;
            std::ifstream log(out / cli::kEventLogFile);
            std::string line;
            // The log line must match as a whole, so the trailing comma and space in idFailed are
            // part of the expected text.
            bool seen = false;
            while (std::getline(log, line)) seen = seen || line == c.log;
            EXPECT_TRUE(seen) << c.what << ": no line \"" << c.log << "\"";
        }
        // Unused sockets get no dump.
        EXPECT_TRUE(fs::exists(out / "socket0.bin"));
        EXPECT_FALSE(fs::exists(out / "socket1.bin"));
    }
}

TEST_F(CliDir, BadInputLeavesNoOutput) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    const fs::path bad = Job("bad.toml", "operations = [\"Erase\"]\n[parameters]\n\"Verify level\" = \"high\"\n");
    const fs::path out = dir / "out";
    const Case cases[] = {
        {"parameter not a number", {"run", bad.string(), "-o", out.string()},
         "parameters.\"Verify level\": \"high\" is not a number"},
        {"missing job file", {"run", (dir / "missing.toml").string(), "-o", out.string()}, "cannot read the job file"},
        {"unknown subcommand", {"burn"}, "burn"},
        {"unknown option", {"run", "--fast"}, "--fast"},
    };
    for (const Case& c : cases) {
        const Outcome r = Nandalg(c.args);
        EXPECT_EQ(r.code, cli::kExitBadInput) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        // The summary of a finished run names its sockets, so this text would show that a job had
        // been run after all.
        EXPECT_EQ(r.out.find("socket 0"), std::string::npos) << c.what;
        // Even the folder must not be created. Nothing clears it between cases, so one that leaves
        // it behind makes the later ones fail too.
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
}

TEST(CliSchemes, ListsTheRegistryInItsOrder) {
    const Outcome r = Nandalg({"schemes"});
    EXPECT_EQ(r.code, 0);
    std::istringstream lines(r.out);
    std::string line;
    int i = 0;
    for (; std::getline(lines, line); ++i) {
        // Stops at a surplus line before it can index past the table; the count after the loop
        // catches a listing that is too short.
        ASSERT_LT(i, BadBlockMgr::iNumBBQEntries);
        void* name = nullptr;
        void* id = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_SCHEME_NAME, &name));
        // The query hands back the ID in the pointer-sized slot itself, so it is unpacked with
        // BBSchemeIdFromSlot and not dereferenced, unlike the name.
        ASSERT_TRUE(BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &id));
        char want[160];
        std::snprintf(want, sizeof want, "0x%02X  %s", unsigned(BBSchemeIdFromSlot(id)), static_cast<const char*>(name));
        EXPECT_EQ(line, want);
    }
    EXPECT_EQ(i, BadBlockMgr::iNumBBQEntries);
    // rfind from position 0 is a starts-with test. The loop only compares the listing with the
    // registry, so this literal text is what pins the first two entries.
    EXPECT_EQ(r.out.rfind("0x00  None\n0x01  Skip Bad Blocks\n", 0), 0u);
}

TEST(CliProgress, ShownOnATerminalOnly) {
    cli::ProgressHost host;
    std::ostringstream shown;
    host.CurOpSet(2);
    host.ProgressTo(&shown);
    host.SysEvtChk();   // the runner has not set an operation yet
    host.CurOpSet(3);
    // Comes before the second SysEvtChk so that the text can show it: socket 1 is then expected on
    // and socket 2 off.
    host.SktStatePreset(2, 4);
    host.SysEvtChk();
    host.ProgressEnd();
    const std::string text = shown.str();
    EXPECT_NE(text.find("start"), std::string::npos) << text;
    EXPECT_NE(text.find("Program"), std::string::npos) << text;
    EXPECT_NE(text.find("[1 Skt3] on "), std::string::npos) << text;
    EXPECT_NE(text.find("[2 Skt2] off"), std::string::npos) << text;
    // The closing newline lets whatever is printed next start on its own line.
    EXPECT_EQ(text.back(), '\n');

    // Not a terminal: nothing but the results.
    cli::ProgressHost quiet;
    // This host was never given a stream, and both calls must cope with that.
    quiet.SysEvtChk();
    quiet.ProgressEnd();
    const fs::path job = fs::path(UniqueTempDir()) / "cli_progress.toml";
    std::ofstream(job) << "operations = [\"Erase\"]\n[[sockets]]\nsocket = 0\n[parameters]\n\"Bad block handling type\" = 1\n";
    const fs::path out = fs::path(UniqueTempDir()) / "cli_progress_out";
    // The false says that the run is not on a terminal, so the error stream, where progress would
    // appear, has to stay empty.
    const Outcome r = Nandalg({"run", job.string(), "-o", out.string()}, false);
    EXPECT_TRUE(r.err.empty()) << r.err;
    // This test does not use the CliDir fixture, so it removes its own files.
    fs::remove_all(out);
    fs::remove(job);
}

TEST(CliDemo, TheBuiltInJobIsTheExampleFile) {
    // The path is relative, so the result depends on the working directory.
    std::ifstream in("examples/demo.toml");
    ASSERT_TRUE(in) << "run from the source tree";
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole text is compared, comments and spacing included, so an edit to either copy has to
    // be made in both.
    EXPECT_EQ(text, cli::kDemoJob);
}

} // namespace
