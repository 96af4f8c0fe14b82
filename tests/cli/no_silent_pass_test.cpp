// nandalg never passes a job that did not do what it asks: an image with data the scheme would
// not program, a parameter the module never reads, a job that writes nothing, fault knobs off the
// device. Each case gives its exit code and message; a refused job leaves the devices erased.
#include <gtest/gtest.h>

#include "test_tmp.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/commands.h"
#include "cli/job_exec.h"
#include "sim/nand_geometry.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    std::string job;                // the job file's text; "image.bin" in its folder is the image
    uint32_t data_blocks;           // image.bin: blocks with data, then...
    uint32_t erased_blocks;         // ...erased blocks
    int code;
    const char* message;            // on the error stream for bad input, else on the output
    bool devices_erased;            // every dump all 0xFF afterwards
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kTinySkip = "device = \"tiny\"\n[parameters]\n\"Bad block handling type\" = 1\n";
const std::string kImageFile = "[image]\nfile = \"image.bin\"\n";
const std::string kAllOps = "operations = [\"Erase\", \"Program\", \"Verify\", \"Read\"]\n";

const Case kCases[] = {
    // Skip on the tiny device programs 16 blocks less its allowance of 2.
    {"ImageDataPastTheProgrammedBlocks", kAllOps + kTinySkip + kImageFile, 16, 0, cli::kExitBadInput,
     "Image has data in 16 blocks; the bad block handling programs 14", true},
    {"TrailingErasedBlocksAreNoData", kAllOps + kTinySkip + kImageFile, 14, 2, cli::kExitPassed, "socket 0", false},
    {"MisspeltParameter", kAllOps + kTinySkip + "\"BB: max alowed\" = 1\n" + kImageFile, 2, 0, cli::kExitBadInput,
     "parameter \"BB: max alowed\" is not one the module reads (nearest known: \"BB: max allowed\")", true},
    {"NoOperations", "operations = []\n" + kTinySkip, 0, 0, cli::kExitNothingWritten,
     "nothing was written: the job lists no operation", true},
    // Free pages are passed over: an all-0xFF image programs no page.
    {"ProgramWroteNoPage", kAllOps + kTinySkip + "\"Skip Free Pages\" = 1\n" + kImageFile, 0, 4,
     cli::kExitNothingWritten, "nothing was written: Program ran, but no page was programmed on any socket", true},
    // No partition selects a block for programming.
    {"NoPartitions", kAllOps + "device = \"tiny\"\n[parameters]\n\"Bad block handling type\" = 0x42\n"
                               "\"SMP Partition Number\" = 0\n" + kImageFile,
     2, 0, cli::kExitNothingWritten, "nothing was written: Program ran, but no page was programmed on any socket", true},
    {"FaultKnobOffTheDevice", kAllOps + kTinySkip + kImageFile + "[[sockets]]\nsocket = 0\nfaults = { erase_fail = [16] }\n",
     2, 0, cli::kExitBadInput, "sockets[0].faults.erase_fail: block 16 is not on the device (blocks 0 to 15)", false},
};

class NoSilentPass : public ::testing::TestWithParam<Case> {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::path(UniqueTempDir()) / ("cli_nsp_" + std::string(GetParam().name));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_P(NoSilentPass, ExitCodeAndMessage) {
    const Case& c = GetParam();
    sim::NandGeometry g;
    ASSERT_TRUE(sim::NandGeometryByName("tiny", &g));
    const size_t blockBytes = size_t(g.pages_per_block) * g.PageBytes();
    std::vector<uint8_t> image((c.data_blocks + c.erased_blocks) * blockBytes, 0xFF);
    for (size_t k = 0; k < c.data_blocks * blockBytes; ++k)
        if (k % g.PageBytes() < g.MainBytes()) image[k] = uint8_t(k * 7 + 1);
    std::ofstream(dir / "image.bin", std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                             std::streamsize(image.size()));
    std::ofstream(dir / "job.toml") << c.job;
    std::ostringstream out, err;
    const int code = cli::Main({"run", (dir / "job.toml").string(), "-o", (dir / "out").string(), "--dumps", "all"},
                               cli::Io{out, err, false});
    EXPECT_EQ(code, c.code) << out.str() << err.str();
    const std::string& where = c.code == cli::kExitBadInput ? err.str() : out.str();
    EXPECT_NE(where.find(c.message), std::string::npos) << where;
    if (!c.devices_erased) return;
    for (int i = 0; i < 4; ++i) {
        const fs::path path = dir / "out" / ("socket" + std::to_string(i) + ".bin");
        // A job the module refuses at Initialize writes no output at all: nothing to look at.
        if (c.code == cli::kExitBadInput && !fs::exists(path)) continue;
        std::ifstream dump(path, std::ios::binary);
        ASSERT_TRUE(dump) << "socket " << i;
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(dump), std::istreambuf_iterator<char>()};
        EXPECT_EQ(bytes.size(), g.DumpBytes());
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; })) << "socket " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, NoSilentPass, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
