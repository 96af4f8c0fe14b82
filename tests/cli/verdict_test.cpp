// What nandalg tells a user about a run: the reason each failed socket failed (the module's own
// event-log line or error), failing addresses counted rather than repeated, configurations the
// module refuses as bad input, the report's tool version, device IDs, image size and CRC-32;
// the output folder (nothing old left beside new results, dumps by policy, a failed write told
// apart from the verdict); the read-back comparison and its socket; the listing subcommands.
#include <gtest/gtest.h>

#include "test_tmp.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/job_exec.h"
#include "cli/job_file.h"
#include "cli/scheme_params.h"
#include "sim/nand_device.h"
#include "sim/nand_geometry.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Outcome {
    int code = -1;
    std::string out, err;
};

Outcome Nandalg(const std::vector<std::string>& args, bool terminal = false) {
    std::ostringstream out, err;
    Outcome r;
    r.code = cli::Main(args, cli::Io{out, err, terminal});
    r.out = out.str();
    r.err = err.str();
    return r;
}

std::vector<uint8_t> FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

json JsonFile(const fs::path& p) {
    std::ifstream in(p);
    return json::parse(in);
}

// The summary line of socket i, from its name on.
std::string SocketLine(const std::string& out, unsigned i) {
    const std::string head = "  socket " + std::to_string(i) + " (Skt" + std::to_string(4 - i) + "): ";
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(head, 0) == 0) return line;
    return "";
}

// The standard reflected CRC-32, bit by bit: the reference the report's figure is held to.
uint32_t Crc32Bitwise(const std::vector<uint8_t>& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Verdict : testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::path(UniqueTempDir()) / ("cli_verdict_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path Job(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
};

const char* const kSkip = "[parameters]\n\"Bad block handling type\" = 1\n";

// Each failed socket's line and report entry carry the module's reason.
TEST_F(Verdict, FailedSocketsCarryTheirReason) {
    struct Case {
        const char* what;
        std::string job;
        unsigned socket;
        const char* reason;       // in the summary line and the report's reason
        const char* reason_too;   // a second text both must hold ("" none)
    };
    // A data file whose first page carries a bad-block mark in its spare area.
    const sim::NandGeometry g = sim::NandGeometryCompiled();
    std::vector<uint8_t> marked(size_t(g.pages_per_block) * g.PageBytes(), 0x00);
    std::ofstream(dir / "marked.bin", std::ios::binary).write(reinterpret_cast<const char*>(marked.data()), std::streamsize(marked.size()));
    const std::string two = "\"BB: max allowed\" = 2\n";
    const Case cases[] = {
        {"too many bad blocks", "operations = [\"Erase\"]\n" + std::string(kSkip) + two +
             "[[sockets]]\nsocket = 0\nbad_blocks = [3, 4, 5]\n[[sockets]]\nsocket = 1\n",
         0, "To many bad blocks on Skt4, need:4 blocks", ""},
        {"block 0 bad", "operations = [\"Erase\"]\n" + std::string(kSkip) +
             "[[sockets]]\nsocket = 0\n[[sockets]]\nsocket = 1\nbad_blocks = [0]\n",
         1, "Block 0 is bad on Skt3", ""},
        {"foreign ID", "operations = [\"Erase\"]\n" + std::string(kSkip) +
             "[[sockets]]\nsocket = 0\n[[sockets]]\nsocket = 3\nfaults = { id = [0xEC, 0xF1, 0x00, 0x95] }\n",
         3, "StdNand::IDCheckLoop(): failed on socket(s): 1,", "ID read EC F1 00 95, expected 2C A1 80 15"},
        {"empty socket", "operations = [\"Erase\"]\n" + std::string(kSkip) +
             "[[sockets]]\nsocket = 0\n[[sockets]]\nsocket = 2\nfaults = { empty = true }\n",
         2, "StdNand::IDCheckLoop(): failed on socket(s): 2,", "ID read FF FF FF FF"},
        {"marked data file", "operations = [\"Erase\", \"Program\"]\n" + std::string(kSkip) +
             "[image]\nfile = \"marked.bin\"\n[[sockets]]\nsocket = 0\n",
         0, "Datafile has invalid bad block mark: blk=0, page=0", "error 0x229"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir / "out";
        const Outcome r = Nandalg({"run", Job("job.toml", c.job).string(), "-o", out.string()});
        EXPECT_EQ(r.code, cli::kExitFailed) << r.out << r.err;
        const std::string line = SocketLine(r.out, c.socket);
        EXPECT_NE(line.find("failed; "), std::string::npos) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        EXPECT_NE(line.find(c.reason_too), std::string::npos) << line;
        const json s = JsonFile(out / cli::kReportFile)["sockets"][c.socket];
        EXPECT_EQ(s["name"], "socket " + std::to_string(c.socket) + " (Skt" + std::to_string(4 - c.socket) + ")");
        EXPECT_EQ(s["result"], "failed");
        EXPECT_NE(s["failure"].get<std::string>().find(c.reason), std::string::npos) << s.dump();
        EXPECT_NE(s["failure"].get<std::string>().find(c.reason_too), std::string::npos) << s.dump();
    }
}

// 1280 reports at one address are one entry with its count, in the line and the report.
TEST_F(Verdict, RepeatedFailingAddressesAreCounted) {
    const fs::path out = dir / "out";
    const Outcome r = Nandalg({"run", Job("id.toml", "operations = [\"Erase\"]\n" + std::string(kSkip) +
                                                        "[[sockets]]\nsocket = 3\nfaults = { id = [1, 2, 3, 4] }\n")
                                          .string(),
                               "-o", out.string()});
    EXPECT_EQ(r.code, cli::kExitFailed);
    const json report = JsonFile(out / cli::kReportFile);
    const json* power_up = nullptr;
    for (const json& op : report["operations"])
        if (op["operation"] == "PowerUp") power_up = &op;
    ASSERT_NE(power_up, nullptr);
    const json& s = (*power_up)["sockets"][3];
    const size_t reports = s["failure_reports"].get<size_t>();
    EXPECT_GT(reports, 1u);
    std::set<uint32_t> seen;
    size_t counted = 0;
    for (const json& a : s["failing_addresses"]) {
        EXPECT_TRUE(seen.insert(a["address"].get<uint32_t>()).second) << "listed twice: " << a.dump();
        EXPECT_EQ(a["block"].get<uint32_t>(), a["address"].get<uint32_t>() >> 12);
        counted += a["count"].get<size_t>();
    }
    EXPECT_EQ(counted, reports);
    EXPECT_NE(SocketLine(r.out, 3).find("(" + std::to_string(reports) + " reports at " + std::to_string(seen.size()) + " address"),
              std::string::npos)
        << r.out;
}

// Configurations the module refuses at Initialize are bad input: exit 2, nothing written.
TEST_F(Verdict, RefusedConfigurationsAreBadInput) {
    struct Case {
        const char* what;
        const char* params;
        const char* message;
    };
    const Case cases[] = {
        {"unknown scheme ID", "\"Bad block handling type\" = 11",
         "parameters.\"Bad block handling type\": scheme ID 0x0B is not supported"},
        {"scheme ID past a byte", "\"Bad block handling type\" = 0x1234", "scheme ID 0x1234 is not supported"},
        {"required parameter missing", "\"Bad block handling type\" = 0x42",
         "the module refused the configuration: Missing parameter: SMP Partition Number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir / "out";
        const std::string job = "operations = [\"Erase\"]\n[parameters]\n" + std::string(c.params) + "\n";
        const Outcome r = Nandalg({"run", Job("job.toml", job).string(), "-o", out.string()});
        EXPECT_EQ(r.code, cli::kExitBadInput) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Our own words print the ID in full; the module's text is quoted as it stands.
        EXPECT_EQ(r.err.substr(0, r.err.find("the module says")).find("0x B"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(fs::exists(out));
    }
}

// The report names the tool and its version, the time, the image's size and CRC-32 and the
// ID each socket answered.
TEST_F(Verdict, ReportCarriesVersionImageAndIds) {
    const fs::path out = dir / "out";
    const Outcome r = Nandalg({"run", "-o", out.string()});
    const json report = JsonFile(out / cli::kReportFile);
    EXPECT_EQ(report["tool"], "nandalg");
    const Outcome v = Nandalg({"--version"});
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, "nandalg " + report["version"].get<std::string>() + "\n");
    const std::string stamp = report["timestamp"];
    ASSERT_EQ(stamp.size(), 20u) << stamp;
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp.back(), 'Z');
    const sim::NandGeometry g = sim::NandGeometryCompiled();
    const auto image = cli::ImageGenerate(8ull * g.pages_per_block * g.PageBytes(), 1, g.MainBytes(), g.SpareBytes());
    EXPECT_EQ(report["image"]["bytes"].get<uint64_t>(), image.size());
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", unsigned(Crc32Bitwise(image)));
    EXPECT_EQ(report["image"]["crc32"], crc);
    EXPECT_EQ(Crc32Bitwise({'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xCBF43926u);   // the reference itself
    for (int i = 0; i < 4; ++i) EXPECT_EQ(report["sockets"][i]["id_read"], "2C A1 80 15") << i;
    EXPECT_EQ(report["id_expected"], "2C A1 80 15");
}

// A rerun into a used folder leaves none of the earlier run's files beside its own; a file of
// the user's stays. Dumps follow the policy: failed sockets by default, all, or none.
TEST_F(Verdict, OutputFolderHoldsOnlyThisRun) {
    const fs::path out = dir / "out";
    const std::string faulty = "operations = [\"Erase\"]\n" + std::string(kSkip) +
                               "[[sockets]]\nsocket = 0\n[[sockets]]\nsocket = 1\nfaults = { erase_fail = [7] }\n";
    const fs::path job = Job("job.toml", faulty);
    struct Case {
        std::vector<std::string> flags;
        std::set<std::string> dumps;
    };
    const Case cases[] = {
        {{"--dumps", "all"}, {"socket0.bin", "socket1.bin"}},
        {{}, {"socket1.bin"}},
        {{"--dumps", "failed"}, {"socket1.bin"}},
        {{"--no-dumps"}, {}},
        {{"--dumps", "none"}, {}},
    };
    fs::create_directories(out);
    std::ofstream(out / "notes.txt") << "mine";
    for (const Case& c : cases) {
        std::vector<std::string> args = {"run", job.string(), "-o", out.string()};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        SCOPED_TRACE(testing::PrintToString(c.flags));
        const Outcome r = Nandalg(args);
        EXPECT_EQ(r.code, cli::kExitFailed) << r.err;
        std::set<std::string> dumps;
        for (const auto& e : fs::directory_iterator(out))
            if (e.path().extension() == ".bin") dumps.insert(e.path().filename().string());
        EXPECT_EQ(dumps, c.dumps);
        EXPECT_TRUE(fs::exists(out / cli::kReportFile));
        EXPECT_TRUE(fs::exists(out / "notes.txt"));
    }
    // A refused job afterwards leaves no report of the run before.
    const Outcome refused = Nandalg({"run", Job("bad.toml", "operations = [\"Erase\"]\n[parameters]\n\"Bad block handling type\" = 11\n").string(),
                                     "-o", out.string()});
    EXPECT_EQ(refused.code, cli::kExitBadInput);
    EXPECT_FALSE(fs::exists(out / cli::kReportFile));
    EXPECT_FALSE(fs::exists(out / cli::kEventLogFile));
    EXPECT_TRUE(fs::exists(out / "notes.txt"));
    EXPECT_EQ(Nandalg({"run", job.string(), "--dumps", "some"}).code, cli::kExitBadInput);
}

// An output folder that cannot be made: the verdict is printed, the exit code is the job's,
// and the write error is told apart.
TEST_F(Verdict, FailedOutputWriteKeepsTheVerdict) {
    std::ofstream(dir / "file") << "x";
    const fs::path out = dir / "file" / "out";
    const Outcome r = Nandalg({"run", Job("job.toml", "operations = [\"Erase\"]\n" + std::string(kSkip) + "[[sockets]]\nsocket = 0\n").string(),
                               "-o", out.string()});
    EXPECT_EQ(r.code, cli::kExitPassed) << r.err;
    EXPECT_NE(SocketLine(r.out, 0).find("passed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("written to"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("nandalg: output: cannot create the output folder " + out.string()), std::string::npos) << r.err;
}

// The read-back names its socket, which the job may choose; a Read from a socket that failed
// before it is not compared (nor shown as the image differing).
TEST_F(Verdict, ReadBackNamesItsSocket) {
    const sim::NandGeometry g = sim::NandGeometryCompiled();
    const auto image = cli::ImageGenerate(2ull * g.pages_per_block * g.PageBytes(), 5, g.MainBytes(), g.SpareBytes());
    const std::string head = "operations = [\"Erase\", \"Program\", \"Verify\", \"Read\"]\n" + std::string(kSkip) +
                             "[image]\nblocks = 2\nseed = 5\n";
    const std::string sockets = "[[sockets]]\nsocket = 0\nfaults = { erase_fail = [1] }\n[[sockets]]\nsocket = 1\n"
                                "bad_blocks = [1]\n[[sockets]]\nsocket = 2\n";
    struct Case {
        const char* what;
        std::string extra;
        int code;
        const char* line;
        json matches;
        bool compared;
    };
    const Case cases[] = {
        {"default: the first socket that passed", "", cli::kExitFailed,
         "read back from socket 1 (Skt3): blocks 0 to 1 match the image", true, true},
        {"chosen in the job", "read_socket = 2\n", cli::kExitFailed,
         "read back from socket 2 (Skt2): blocks 0 to 1 match the image", true, true},
        {"chosen but failed", "read_socket = 0\n", cli::kExitFailed,
         "read back from socket 0 (Skt4): not compared, the socket had failed before the Read", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir / "out";
        const Outcome r = Nandalg({"run", Job("job.toml", c.extra + head + sockets).string(), "-o", out.string()});
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("DIFFERS"), std::string::npos) << r.out;
        const json report = JsonFile(out / cli::kReportFile);
        EXPECT_EQ(report["read_matches_image"], c.matches);
        if (!c.compared) continue;
        // The data Read returned is the image, byte for byte, whichever socket it came from.
        const auto read = FileBytes(out / cli::kReadFile);
        ASSERT_GE(read.size(), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), read.begin()));
    }
    cli::JobFile job;
    cli::JobError error;
    EXPECT_FALSE(cli::JobFileParse("read_socket = 3\n" + head + sockets, "", &job, &error));
    EXPECT_EQ(error.Text(), "read_socket: socket 3 holds no device");
    EXPECT_FALSE(cli::JobFileParse("read_socket = 4\n" + head + sockets, "", &job, &error));
    EXPECT_EQ(error.field, "read_socket");
}

// A read-back that differs: every differing byte counted and the first placed, whichever order
// the device gives them in; the file holds what was read, differences and all.
TEST_F(Verdict, ReadBackThatDiffersCountsEveryByteAndPlacesTheFirst) {
    const sim::NandGeometry g = sim::NandGeometryCompiled();
    const auto image = cli::ImageGenerate(3ull * g.pages_per_block * g.PageBytes(), 4, g.MainBytes(), g.SpareBytes());
    const fs::path out = dir / "out";
    const std::string text = "operations = [\"Erase\", \"Program\", \"Read\"]\n" + std::string(kSkip) +
                             "[image]\nblocks = 3\nseed = 4\n[[sockets]]\nsocket = 0\n"
                             "faults = { read_flip = \"2/1:700:3:sticky, 0/5:9:0:sticky, 2/1:701:6:sticky\" }\n";
    const Outcome r = Nandalg({"run", Job("job.toml", text).string(), "-o", out.string()});
    EXPECT_NE(r.out.find("read back from socket 0 (Skt4): DIFFERS FROM the image in 3 bytes, the first at block 0 "
                         "page 5 byte 9"),
              std::string::npos)
        << r.out << r.err;
    const json report = JsonFile(out / cli::kReportFile);
    EXPECT_EQ(report["read_matches_image"], false);
    EXPECT_EQ(report["read_back"]["differing_bytes"], 3);
    EXPECT_EQ(report["read_back"]["first_difference"]["offset"], 5 * g.PageBytes() + 9);
    auto want = image;
    want[5 * g.PageBytes() + 9] ^= 0x01;
    const size_t p = (2 * g.pages_per_block + 1) * size_t(g.PageBytes());
    want[p + 700] ^= 0x08;
    want[p + 701] ^= 0x40;
    EXPECT_EQ(FileBytes(out / cli::kReadFile), want);
}

// The listings a user writes a job from.
TEST(Listings, DevicesFaultsAndSchemeParameters) {
    const Outcome devices = Nandalg({"devices"});
    EXPECT_EQ(devices.code, 0);
    for (const char* name : {"compiled", "x16", "smallpage", "4k", "2048blocks", "tiny", "4k128", "small2k", "x16_256w"}) {
        sim::NandGeometry g;
        ASSERT_TRUE(sim::NandGeometryByName(name, &g));
        EXPECT_NE(devices.out.find(std::string(name) + " "), std::string::npos) << name;
        EXPECT_NE(devices.out.find("dump " + std::to_string(g.DumpBytes()) + " bytes"), std::string::npos) << name;
    }
    const Outcome faults = Nandalg({"faults"});
    EXPECT_EQ(faults.code, 0);
    for (const auto& k : sim::NandFaultKnobs())
        EXPECT_NE(faults.out.find(std::string(k.name) + "\n    " + k.description + "\n"), std::string::npos) << k.name;

    const Outcome smp = Nandalg({"schemes", "--params", "0x42"});
    EXPECT_EQ(smp.code, 0) << smp.err;
    EXPECT_EQ(smp.out.rfind("0x42  ", 0), 0u) << smp.out;
    const std::string own = smp.out.substr(0, smp.out.find("parameters every scheme's job reads:"));
    EXPECT_NE(own.find("\"SMP Partition Number\"  required"), std::string::npos) << smp.out;
    EXPECT_EQ(own.find("\"BB: max allowed\""), std::string::npos) << smp.out;
    EXPECT_NE(smp.out.find("\"BB: max allowed\"  optional; absent: the device definition's limit"), std::string::npos)
        << smp.out;
    // Every parameter the defaults table describes is one the module still asks for.
    cli::SchemeParams skip;
    std::string why;
    ASSERT_TRUE(cli::SchemeParamsProbe(0x01, &skip, &why)) << why;
    for (const std::string& name : cli::SchemeParamDefaultNames())
        EXPECT_TRUE(skip.common.count(name)) << "\"" << name << "\" is no longer read";
    EXPECT_NE(smp.out.find("\"Bad block handling type\"  required"), std::string::npos) << smp.out;
    for (const char* bad : {"0x0B", "zz", "0x", "256"}) {
        const Outcome r = Nandalg({"schemes", "--params", bad});
        EXPECT_EQ(r.code, cli::kExitBadInput) << bad;
        EXPECT_NE(r.err.find("nandalg: schemes --params: "), std::string::npos) << bad << ": " << r.err;
    }
    const Outcome help = Nandalg({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: nandalg"), std::string::npos) << help.out;
}

// On a terminal the progress line shows the share of the step's pages done.
TEST_F(Verdict, ProgressShowsTheShareDone) {
    const Outcome r = Nandalg({"run", Job("job.toml", "operations = [\"Erase\", \"Program\"]\n" + std::string(kSkip) +
                                                         "[image]\nblocks = 2\n[[sockets]]\nsocket = 0\n").string(),
                               "-o", (dir / "out").string()},
                              true);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("Program"), std::string::npos);
    EXPECT_NE(r.err.find("100%"), std::string::npos) << r.err;
}

} // namespace
