// The job file parser: every field read into the job, and each kind of bad input refused with the
// field it is in and the problem, before anything runs.
#include <gtest/gtest.h>

#include "cli_test_util.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "cli/job_file.h"
#include "sim/device_defs.h"
#include "sim/rng.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own per test, with files the jobs refer to.
struct JobDir : clitest::TestDir {
    void FileMake(const std::string& name, uint64_t bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        std::string chunk(4096, '\xA5');
        for (uint64_t n = 0; n < bytes; n += chunk.size()) out.write(chunk.data(), std::streamsize(std::min<uint64_t>(chunk.size(), bytes - n)));
    }
    bool Parse(const std::string& text, cli::JobFile* job, cli::JobError* error) {
        return cli::JobFileParse(text, dir.string(), job, error);
    }
};

// The shortest start of a job that needs no image; Program without one is refused. It has to come
// first in the text, because in TOML a key after a table header belongs to that table.
const std::string kOps = "operations = [\"Erase\"]\n";

struct BadCase {
    const char* what;
    std::string text;
    // Compared whole, unlike the problem text. The index in sockets[...] is the entry's place in
    // the file, not its socket number: a job whose first entry says socket = 1 reports sockets[0].
    const char* field;
    const char* problem;    // a part of the problem text
};

TEST_F(JobDir, RefusesBadInputNamingTheFieldAndTheProblem) {
    const uint64_t device_bytes = sim::NandGeometryCompiled().DumpBytes();
    FileMake("small.bin", 1000);
    const BadCase cases[] = {
        {"unknown top-level key", kOps + "colour = 3\n", "colour", "unknown key"},
        {"unknown socket key", kOps + "[[sockets]]\nsocket = 0\nbadblocks = [1]\n", "sockets[0].badblocks", "unknown key"},
        {"unknown image key", kOps + "[image]\nblocks = 1\nsize = 3\n", "image.size", "unknown key"},
        {"parameter text not a number", kOps + "[parameters]\n\"Bad block handling type\" = \"skip\"\n",
         "parameters.\"Bad block handling type\"", "\"skip\" is not a number"},
        {"parameter true", kOps + "[parameters]\n\"Verify level\" = true\n", "parameters.\"Verify level\"", "not a number"},
        {"parameter with fraction", kOps + "[parameters]\n\"Verify level\" = 1.5\n", "parameters.\"Verify level\"", "not a number"},
        {"parameter negative", kOps + "[parameters]\n\"Verify level\" = -1\n", "parameters.\"Verify level\"", "out of range"},
        {"parameter over 32 bits", kOps + "[parameters]\n\"Verify level\" = 4294967296\n", "parameters.\"Verify level\"",
         "out of range"},
        {"parameter hex text over 32 bits", kOps + "[parameters]\n\"Verify level\" = \"0x100000000\"\n",
         "parameters.\"Verify level\"", "not a number"},
        {"image larger than the device", kOps + "[image]\nbytes = " + std::to_string(device_bytes + 1) + "\n", "image",
         "larger than the device"},
        {"image blocks beyond the device", kOps + "[image]\nblocks = 1025\n", "image", "larger than the device"},
        {"image file missing", kOps + "[image]\nfile = \"nothere.bin\"\n", "image.file", "no such file"},
        {"image given twice", kOps + "[image]\nfile = \"small.bin\"\nblocks = 1\n", "image", "exactly one"},
        {"image of no bytes", kOps + "[image]\nbytes = 0\n", "image.bytes", "0 bytes"},
        {"blank page past the image", kOps + "[image]\nblocks = 1\nblank_pages = [3, 64]\n", "image.blank_pages[1]",
         "page 64 lies past the image's 64 whole pages"},
        {"blank pages of an image file", kOps + "[image]\nfile = \"small.bin\"\nblank_pages = [0]\n", "image.blank_pages",
         "image read from a file"},
        {"image missing for Program", "operations = [\"Program\"]\n", "image", "missing"},
        {"dump file missing", kOps + "[[sockets]]\nsocket = 1\ndump = \"gone.bin\"\n", "sockets[0].dump", "no such file"},
        {"dump of the wrong size", kOps + "[[sockets]]\nsocket = 1\ndump = \"small.bin\"\n", "sockets[0].dump", "holds 1000 bytes"},
        {"socket number too high", kOps + "[[sockets]]\nsocket = 4\n", "sockets[0].socket", "out of range (0 to 3)"},
        {"socket number negative", kOps + "[[sockets]]\nsocket = -1\n", "sockets[0].socket", "out of range (0 to 3)"},
        {"socket number missing", kOps + "[[sockets]]\npresent = true\n", "sockets[0].socket", "missing"},
        {"socket listed twice", kOps + "[[sockets]]\nsocket = 2\n[[sockets]]\nsocket = 2\n", "sockets[1].socket", "listed twice"},
        {"bad block off the device", kOps + "[[sockets]]\nsocket = 0\nbad_blocks = [5, 1024]\n", "sockets[0].bad_blocks[1]",
         "not on the device"},
        {"bad block list and count", kOps + "[[sockets]]\nsocket = 0\nbad_blocks = [5]\nbad_block_count = 2\n",
         "sockets[0].bad_block_count", "not both"},
        {"bad block seed alone", kOps + "[[sockets]]\nsocket = 0\nbad_block_seed = 2\n", "sockets[0].bad_block_seed", "without"},
        {"unknown fault", kOps + "[[sockets]]\nsocket = 0\nfaults = { melt = 1 }\n", "sockets[0].faults.melt", "unknown fault"},
        {"fault value refused", kOps + "[[sockets]]\nsocket = 0\nfaults = { erase_fail = \"x\" }\n",
         "sockets[0].faults.erase_fail", "not a valid value"},
        // Fault knobs name blocks, pages and bytes of the device, as bad blocks do.
        {"fault bad block off the device", kOps + "[[sockets]]\nsocket = 0\nfaults = { bad_blocks = [3, 2000] }\n",
         "sockets[0].faults.bad_blocks", "block 2000 is not on the device (blocks 0 to 1023)"},
        {"erase failure off the device", kOps + "[[sockets]]\nsocket = 0\nfaults = { erase_fail = [1024] }\n",
         "sockets[0].faults.erase_fail", "block 1024 is not on the device (blocks 0 to 1023)"},
        {"program failure off the device", kOps + "[[sockets]]\nsocket = 0\nfaults = { program_fail = \"1024/0\" }\n",
         "sockets[0].faults.program_fail", "block 1024 is not on the device"},
        {"program failure past the block", kOps + "[[sockets]]\nsocket = 0\nfaults = { program_fail = [\"3/1\", \"3/64\"] }\n",
         "sockets[0].faults.program_fail", "page 64 is not in a block (pages 0 to 63)"},
        {"bit flip past the block", kOps + "[[sockets]]\nsocket = 0\nfaults = { read_flip = \"3/64:0:0\" }\n",
         "sockets[0].faults.read_flip", "page 64 is not in a block"},
        {"bit flip past the page", kOps + "[[sockets]]\nsocket = 0\nfaults = { read_flip = \"3/1:2112:0\" }\n",
         "sockets[0].faults.read_flip", "byte 2112 is not in a page (bytes 0 to 2111)"},
        {"bit flip off the device", kOps + "[[sockets]]\nsocket = 0\nfaults = { read_flip = \"5000/1:0:0\" }\n",
         "sockets[0].faults.read_flip", "block 5000 is not on the device"},
        {"fault value negative", kOps + "[[sockets]]\nsocket = 0\nfaults = { erase_fail = [3, -1] }\n",
         "sockets[0].faults.erase_fail[1]", "out of range"},
        {"fault list inside a list", kOps + "[[sockets]]\nsocket = 0\nfaults = { erase_fail = [[3]] }\n",
         "sockets[0].faults.erase_fail[0]", "a list inside a list"},
        {"bit past the byte", kOps + "[[sockets]]\nsocket = 0\nfaults = { read_flip = \"3/1:0:8\" }\n",
         "sockets[0].faults.read_flip", "not a valid value"},
        {"unknown operation", "operations = [\"Erase\", \"Burn\"]\n", "operations[1]", "unknown operation \"Burn\""},
        {"operations missing", "[parameters]\n", "operations", "missing"},
        {"operations not a list", "operations = \"Erase\"\n", "operations", "expected a list"},
        {"unknown device", kOps + "device = \"floppy\"\n", "device", "unknown device"},
        {"unknown engine", kOps + "engine = \"turbo\"\n", "engine", "unknown engine"},
        {"no device in any socket", kOps + "[[sockets]]\nsocket = 0\npresent = false\n", "sockets", "no socket holds a device"},
        {"not TOML", "operations = [\"Erase\"\n", "line 1, column 23", "end-of-file"},
    };
    for (const BadCase& c : cases) {
        cli::JobFile job;
        cli::JobError error;
        EXPECT_FALSE(Parse(c.text, &job, &error)) << c.what;
        EXPECT_EQ(error.field, c.field) << c.what << ": " << error.Text();
        EXPECT_NE(error.problem.find(c.problem), std::string::npos) << c.what << ": " << error.Text();
    }
}

TEST_F(JobDir, ReadsEveryField) {
    FileMake("image.bin", 5000);
    FileMake("start.bin", sim::NandGeometryCompiled().DumpBytes());
    const std::string text = R"(name = "two sockets"
device = "compiled"
engine = "standard 8"
operations = ["IDCheck", "BlankCheck", "Erase", "Program", "Verify", "Read"]
window_blocks = 2
stop_at_failure = 3
keep_failed_sockets = true
[parameters]
"Bad block handling type" = 1
"Verify level" = "0x1F"
[text_parameters]
"Some text" = "abc"
[image]
file = "image.bin"
[[sockets]]
socket = 3
bad_blocks = [7, 2]
dump = "start.bin"
faults = { erase_fail = [9, 10], program_fail = "4/1", stuck_busy = false }
[[sockets]]
socket = 1
bad_block_count = 4
bad_block_seed = 9
)";
    cli::JobFile job;
    cli::JobError error;
    ASSERT_TRUE(Parse(text, &job, &error)) << error.Text();
    EXPECT_EQ(job.name, "two sockets");
    EXPECT_EQ(std::string(job.engine.name), "standard 8");
    EXPECT_EQ(job.plan.ops.size(), 6u);
    EXPECT_EQ(job.plan.ops[3], sim::JobOp::kProgram);
    EXPECT_EQ(job.plan.window_blocks, 2u);
    EXPECT_FALSE(job.plan.drop_failed_sockets);
    EXPECT_EQ(job.stop_at_failure, 3u);
    EXPECT_EQ(job.params.at("Bad block handling type"), 1u);
    EXPECT_EQ(job.params.at("Verify level"), 0x1Fu);
    EXPECT_EQ(job.text_params.at("Some text"), "abc");
    EXPECT_EQ(job.image.file, (dir / "image.bin").string());
    // Sockets the job does not list hold no device.
    EXPECT_FALSE(job.sockets[0].present);
    EXPECT_FALSE(job.sockets[2].present);
    ASSERT_TRUE(job.sockets[3].present);
    EXPECT_EQ(job.sockets[3].bad_blocks, (std::vector<uint32_t>{7, 2}));
    EXPECT_EQ(job.sockets[3].dump, (dir / "start.bin").string());
    // The knobs' values as the job gave them, taken once.
    EXPECT_EQ(job.sockets[3].faults.erase_fail_blocks, (std::set<uint32_t>{9, 10}));
    EXPECT_EQ(job.sockets[3].faults.prog_fail_pages, (std::set<std::pair<uint32_t, uint32_t>>{{4, 1}}));
    EXPECT_FALSE(job.sockets[3].faults.stuck_busy);
    EXPECT_TRUE(job.sockets[3].faults.bad_blocks.empty()) << "the listed bad blocks stay apart";
    EXPECT_EQ(job.sockets[1].bad_block_count, 4u);
    EXPECT_EQ(job.sockets[1].bad_block_seed, 9u);
}

TEST_F(JobDir, WithoutSocketsFourCleanDevicesAndAGeneratedImageInWholeBlocks) {
    cli::JobFile job;
    cli::JobError error;
    ASSERT_TRUE(Parse("operations = [\"Program\"]\n[image]\nblocks = 3\nseed = 5\n", &job, &error)) << error.Text();
    for (const auto& s : job.sockets) {
        EXPECT_TRUE(s.present);
        EXPECT_TRUE(s.bad_blocks.empty());
        EXPECT_EQ(s.bad_block_count, 0u);
    }
    const auto& g = job.geometry;
    EXPECT_EQ(job.image.bytes, 3ull * g.pages_per_block * g.PageBytes());
    EXPECT_EQ(job.image.seed, 5u);
    EXPECT_TRUE(job.plan.drop_failed_sockets);
}

TEST_F(JobDir, AMissingJobFileIsNamed) {
    cli::JobFile job;
    cli::JobError error;
    const std::string path = (dir / "none.toml").string();
    EXPECT_FALSE(cli::JobFileLoad(path, &job, &error));
    // The path is part of the expected text, so the message has to name the very file that was
    // asked for.
    EXPECT_NE(error.Text().find("cannot read the job file " + path), std::string::npos);
}

TEST_F(JobDir, RelativePathsFollowTheJobFilesFolder) {
    // The image exists only beside the job file in "sub". Resolving its name against the parent
    // folder or the working directory would miss it and fail the load.
    fs::create_directories(dir / "sub");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the job is loaded.
    std::ofstream(dir / "sub" / "img.bin") << "data";
    std::ofstream(dir / "sub" / "job.toml") << "operations = [\"Program\"]\n[image]\nfile = \"img.bin\"\n";
    cli::JobFile job;
    cli::JobError error;
    ASSERT_TRUE(cli::JobFileLoad((dir / "sub" / "job.toml").string(), &job, &error)) << error.Text();
    EXPECT_EQ(job.image.file, (dir / "sub" / "img.bin").string());
}

TEST(BadBlocksDraw, DistinctAscendingNeverBlockZeroAndReplayable) {
    for (uint32_t seed : {0u, 1u, 11u, 0xFFFFFFFFu}) {
        // Draws 20 of the 63 blocks from 1 to 63. The seeds include both ends of the 32-bit range,
        // where a generator is most likely to misbehave.
        const auto a = cli::BadBlocksDraw(20, seed, 64);
        EXPECT_EQ(a, cli::BadBlocksDraw(20, seed, 64)) << "seed " << seed;
        ASSERT_EQ(a.size(), 20u) << "seed " << seed;
        for (size_t k = 0; k < a.size(); ++k) {
            EXPECT_GE(a[k], 1u);
            EXPECT_LT(a[k], 64u);
            if (k) {
                // Strictly ascending order also proves that no block is drawn twice.
                EXPECT_LT(a[k - 1], a[k]);
            }
        }
    }
    EXPECT_NE(cli::BadBlocksDraw(5, 1, 1024), cli::BadBlocksDraw(5, 2, 1024));
    // Every block but block 0, at most.
    EXPECT_EQ(cli::BadBlocksDraw(100, 3, 8).size(), 7u);
}

// A job's seed means what it means everywhere else: the draws come from the shared generator.
TEST(BadBlocksDraw, DrawsFromTheSharedGenerator) {
    for (uint32_t seed : {1u, 11u, 0xFFFFFFFFu}) {
        sim::SeededRng rng(seed);
        EXPECT_EQ(cli::BadBlocksDraw(1, seed, 1024), std::vector<uint32_t>{1 + rng.Below(1023)}) << seed;
    }
    sim::SeededRng rng(9);
    const uint64_t first = rng();
    const auto image = cli::ImageGenerate(8, 9);
    for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(image[k], uint8_t(first >> (8 * k))) << k;
}

TEST(ImageGenerate, SpareAreasStayErasedGivenThePageLayout) {
    const auto plain = cli::ImageGenerate(3 * 24 + 10, 9);
    const auto paged = cli::ImageGenerate(3 * 24 + 10, 9, 16, 8);
    ASSERT_EQ(paged.size(), plain.size());
    // With 16 main and 8 spare bytes a page is 24 bytes, so the 82 bytes are three full pages and
    // 10 main bytes of a fourth. Byte 15 is main, 16 to 23 are spare, and 24 is main again. Byte
    // 24 must equal byte 24 of the plain image, so the random sequence has to advance over the
    // spare bytes too.
    for (size_t i = 0; i < paged.size(); ++i) {
        if (i % 24 < 16) EXPECT_EQ(paged[i], plain[i]) << i;   // main bytes as without a layout
        else EXPECT_EQ(paged[i], 0xFF) << i;
    }
}

// Pages 1 and 3 of four 24-byte pages all 0xFF, the rest as without them; a page past the image
// changes nothing.
TEST(ImageGenerate, BlankPagesAreAllErased) {
    const auto plain = cli::ImageGenerate(4 * 24, 9, 16, 8);
    const auto blank = cli::ImageGenerate(4 * 24, 9, 16, 8, {1, 3, 7});
    ASSERT_EQ(blank.size(), plain.size());
    for (size_t i = 0; i < blank.size(); ++i) {
        const size_t page = i / 24;
        if (page == 1 || page == 3) EXPECT_EQ(blank[i], 0xFF) << i;
        else EXPECT_EQ(blank[i], plain[i]) << i;
    }
}

TEST(ImageGenerate, ReplayableFromItsSeed) {
    EXPECT_EQ(cli::ImageGenerate(777, 4), cli::ImageGenerate(777, 4));
    EXPECT_NE(cli::ImageGenerate(777, 4), cli::ImageGenerate(777, 5));
    // Some generators, such as shift-and-xor ones, stay at zero when seeded with 0; the image must
    // not come out as all zeros.
    const auto zero = cli::ImageGenerate(64, 0);
    EXPECT_TRUE(std::any_of(zero.begin(), zero.end(), [](uint8_t b) { return b != 0; }));
}

} // namespace

namespace {
TEST(ExampleJobs, EveryExampleParses) {
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator("examples")) {
        if (e.path().extension() != ".toml") continue;
        cli::JobFile job;
        cli::JobError error;
        EXPECT_TRUE(cli::JobFileLoad(e.path().string(), &job, &error)) << e.path() << ": " << error.Text();
        EXPECT_FALSE(job.plan.ops.empty()) << e.path();
        EXPECT_TRUE(job.params.count("Bad block handling type")) << e.path();
        ++seen;
    }
    EXPECT_GE(seen, 5);
}
} // namespace

namespace {

// A job's device is the build the module is loaded as: its definition goes with the job.
TEST(JobDevice, EveryListedDeviceGoesWithItsDefinition) {
    for (const sim::SimDevice& d : sim::SimDevices()) {
        cli::JobFile job;
        cli::JobError error;
        ASSERT_TRUE(cli::JobFileParse("operations = [\"Erase\"]\ndevice = \"" + std::string(d.name) + "\"\n", "", &job, &error))
            << d.name << ": " << error.Text();
        EXPECT_EQ(job.plan.device, d.def) << d.name;
        EXPECT_EQ(job.geometry.def, d.def) << d.name;
        EXPECT_EQ(job.geometry.blocks, d.def->pNandParams->ulDevBlocks) << d.name;
    }
    cli::JobFile job;
    cli::JobError error;
    EXPECT_FALSE(cli::JobFileParse("operations = [\"Erase\"]\ndevice = \"floppy\"\n", "", &job, &error));
    EXPECT_NE(error.problem.find("(known: " + sim::SimDeviceNames() + ")"), std::string::npos) << error.problem;
}

} // namespace
