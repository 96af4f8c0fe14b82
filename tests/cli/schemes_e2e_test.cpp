// The skip and partition schemes end to end: every example job of examples/ read by the job
// parser and run on the simulated programmer with four sockets, each with its own factory bad
// blocks. Per socket the devices must hold each image block where its family's placement rules
// put it (sim/scheme_examples.h: skip from block 0, partitions skipping from their Start within
// their range, and the others), computed from the job's parameters and the socket's bad blocks
// alone; no bad block holds image data and nothing else is programmed. A special mark table with
// an operator-chosen mark offset is shown deciding, on one socket only, that a block is bad.
//
// Factory bad blocks carry their marks as each job's sockets say (the fault knobs mark_bytes and
// mark_spare_all): the fixed tables of several schemes AND spare bytes 0, 1, 5 or 53, while the
// device's own factory mark covers spare byte 0 only.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli/job_file.h"
#include "sim/programmer.h"
#include "sim/scheme_examples.h"

namespace {

// The example jobs whose placement is checked, with the scheme each must ask for.
struct Example {
    const char* file;
    uint32_t scheme;
};

const Example kExamples[] = {
    {"examples/special_mark_skip.toml", 0x3C}, {"examples/thales_nav_skip.toml", 0x17},
    {"examples/magellan_nav_skip.toml", 0x96}, {"examples/emp_sdkr2a.toml", 0x92},
    {"examples/qualcomm_skip.toml", 0x06},     {"examples/qmp_partitions.toml", 0x1A},
    {"examples/generic_mpf.toml", 0x74},       {"examples/xloader_skip.toml", 0x72},
    {"examples/nfc_mpf.toml", 0x81},           {"examples/skip_mlc.toml", 0x8B},
    {"examples/skip_pra.toml", 0x6B},
    {"examples/zoned_skip.toml", 0x15},        {"examples/mtk_mtd_mp.toml", 0xD5},
    {"examples/smp_partitions.toml", 0x42},    {"examples/qmp_variant.toml", 0xBE},
    {"examples/qmp_spbbm.toml", 0xDB},         {"examples/efs.toml", 0x09},
    {"examples/palm_mp.toml", 0x5D},          {"examples/skip_dps.toml", 0x54},
    {"examples/td_hiffs.toml", 0xD6},         {"examples/mtk_wsp.toml", 0x94},
    {"examples/sam_ms.toml", 0x10},           {"examples/spwt.toml", 0xB7},
    {"examples/monahans.toml", 0x6C},          {"examples/monahans_atmel.toml", 0xC9},
    {"examples/boot_rom.toml", 0xE1},          {"examples/lexmark_rba.toml", 0xDE},
    {"examples/skip_imx51_bbt.toml", 0xC5},    {"examples/skip_sg_bbt.toml", 0xE3},
    {"examples/mpf_uboot.toml", 0xB8},         {"examples/motorola_nand.toml", 0xAE},
    {"examples/bh200.toml", 0x56},
};

using BadLists = std::array<std::vector<uint32_t>, 4>;

// Spare bytes of the mark pages of a block set to 0x00 (on top of what the page holds).
void SpareMark(sim::NandDevice& dev, uint32_t block, const std::vector<uint32_t>& spareBytes) {
    const sim::NandGeometry& g = dev.Geometry();
    for (uint32_t pg : g.mark.pages) {
        const uint32_t row = dev.Row(block, pg);
        std::vector<uint8_t> page = dev.PageGet(row);
        for (uint32_t b : spareBytes) page.at(g.MainBytes() + b) = 0x00;
        ASSERT_TRUE(dev.PagePreload(row, page.data()));
    }
}

// The job's settings on a programmer: parameters, image, and each listed socket's factory bad
// blocks with the faults the job gives it (the spare bytes its marks cover among them).
struct Bench {
    cli::JobFile job;
    sim::Programmer prog;
    std::vector<uint8_t> image;
    BadLists factory;

    explicit Bench(const cli::JobFile& j) : job(j), prog(j.geometry, j.engine) {
        const sim::NandGeometry& g = job.geometry;
        image = cli::ImageGenerate(job.image.bytes, job.image.seed, g.MainBytes(), g.SpareBytes(), job.image.blank_pages);
        for (const auto& [name, value] : job.params) prog.host().ParamSet(name, value);
        prog.host().StopAtFailure(job.stop_at_failure);
        prog.host().ImageSet(image);
        for (unsigned i = 0; i < 4; ++i) {
            sim::NandFaults f = job.sockets[i].faults;
            f.bad_blocks.insert(job.sockets[i].bad_blocks.begin(), job.sockets[i].bad_blocks.end());
            factory[i].assign(f.bad_blocks.begin(), f.bad_blocks.end());
            prog.FaultsSet(i, f);
        }
    }
    sim::JobResult Run() { return prog.JobRun(job.plan); }
};

cli::JobFile JobLoad(const std::string& path) {
    cli::JobFile job;
    cli::JobError error;
    EXPECT_TRUE(cli::JobFileLoad(path, &job, &error)) << path << ": " << error.Text();
    return job;
}

// Every socket: the placement its family's rules give for its bad blocks, held on its device.
void PlacementCheck(Bench& bench, const BadLists& bad, std::vector<unsigned> sockets = {0, 1, 2, 3}) {
    const uint32_t id = bench.job.params.at("Bad block handling type");
    const sim::SchemeExample* row = sim::SchemeExampleFind(id);
    ASSERT_NE(row, nullptr) << "no row for scheme " << id;
    const sim::NandGeometry& g = bench.job.geometry;
    sim::ModelInput in;
    in.row = row;
    in.params = bench.job.params;
    in.image_blocks = uint32_t(bench.image.size() / (size_t(g.pages_per_block) * g.PageBytes()));
    in.bad_max = bench.job.params.count("BB: max allowed") ? bench.job.params.at("BB: max allowed") : 20;
    in.geometry = &g;
    in.image = &bench.image;
    for (const auto& b : bad) in.bad_any.insert(in.bad_any.end(), b.begin(), b.end());
    for (unsigned s : sockets) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const sim::SocketModel model = sim::PlacementModel(in, bad[s]);
        EXPECT_EQ(model.must_fail, "");
        EXPECT_FALSE(model.blocks.empty());
        EXPECT_EQ(sim::PlacementVerify(*row, model, bench.prog.Device(s), bench.image, bad[s], true), "");
    }
}

std::string StepsText(const sim::JobResult& r) {
    std::string t;
    for (const auto& s : r.steps) {
        t += s.name + (s.Passed() ? " passed" : " FAILED");
        if (s.error) t += " (" + s.error->text + ")";
        t += "\n";
    }
    return t;
}

TEST(SchemesEndToEnd, EveryExamplePlacesEachSocketsImage) {
    for (const Example& e : kExamples) {
        SCOPED_TRACE(e.file);
        const cli::JobFile job = JobLoad(e.file);
        ASSERT_EQ(job.params.at("Bad block handling type"), e.scheme);
        const std::string name = sim::SchemeDisplayName(e.scheme);
        ASSERT_NE(name, "");
        // Four sockets, no two with the same bad blocks.
        std::set<std::vector<uint32_t>> distinct;
        for (const auto& s : job.sockets) {
            ASSERT_TRUE(s.present);
            ASSERT_FALSE(s.bad_blocks.empty());
            distinct.insert(s.bad_blocks);
        }
        ASSERT_EQ(distinct.size(), 4u);

        Bench bench(job);
        const sim::JobResult r = bench.Run();
        ASSERT_TRUE(r.completed) << StepsText(r);
        for (const auto& step : r.steps) EXPECT_TRUE(step.Passed()) << step.name << "\n" << StepsText(r);
        const std::string scheme = "Bad blocking scheme = " + name;
        EXPECT_TRUE(std::any_of(r.event_log.begin(), r.event_log.end(),
                                [&](const std::string& l) { return l.find(scheme) != std::string::npos; }));
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_TRUE(r.socket_passed[s]) << "socket " << s;
            EXPECT_EQ(r.bad_blocks[s], bench.factory[s]) << "socket " << s;
        }
        PlacementCheck(bench, bench.factory);
    }
}

// "Bad Block Marker Offset" of scheme 0x3C: every socket carries marks at spare bytes 0 and 5 of
// block 3, socket 1 also at byte 7. The table ANDs bytes 0, 5 and the offset, so with offset 7
// block 3 is bad on socket 1 alone and its image moves on by one block there; with offset 8 no
// socket finds it bad and the block is erased and programmed like any other.
TEST(SchemesEndToEnd, MarkAtTheOperatorsOffsetFoundBadOnOneSocket) {
    struct Case {
        uint32_t offset;
        std::vector<uint32_t> socket1_bad;
    };
    const Case cases[] = {{7, {3}}, {8, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset));
        cli::JobFile job = JobLoad("examples/special_mark_skip.toml");
        job.params["Bad Block Marker Offset"] = c.offset;
        for (auto& s : job.sockets) s.bad_blocks.clear();
        Bench bench(job);
        for (unsigned s = 0; s < 4; ++s) SpareMark(bench.prog.Device(s), 3, {0, 5});
        SpareMark(bench.prog.Device(1), 3, {7});
        const sim::JobResult r = bench.Run();
        ASSERT_TRUE(r.completed) << StepsText(r);
        BadLists want;
        want[1] = c.socket1_bad;
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_EQ(r.bad_blocks[s], want[s]) << "socket " << s;
            EXPECT_TRUE(r.socket_passed[s]) << "socket " << s;
        }
        PlacementCheck(bench, want);
        // Where block 3 is bad its marks stay as they came.
        if (!c.socket1_bad.empty()) {
            const auto page = bench.prog.Device(1).PageGet(bench.prog.Device(1).Row(3, 0));
            const uint32_t spare = job.geometry.MainBytes();
            EXPECT_EQ(page[spare + 0], 0x00);
            EXPECT_EQ(page[spare + 5], 0x00);
            EXPECT_EQ(page[spare + 7], 0x00);
        }
    }
}

// examples/skip_mlc.toml: the image pages it leaves all 0xFF are never programmed on any socket
// (they stay erased and verify against the erased device page); every other page of the image's
// blocks is programmed once.
TEST(SchemesEndToEnd, BlankImagePagesAreNeverProgrammedUnderMlc3) {
    const cli::JobFile job = JobLoad("examples/skip_mlc.toml");
    ASSERT_EQ(job.params.at("Bad block handling type"), 0x8Bu);
    ASSERT_FALSE(job.image.blank_pages.empty());
    Bench bench(job);
    const sim::JobResult r = bench.Run();
    ASSERT_TRUE(r.completed) << StepsText(r);
    for (const auto& step : r.steps) EXPECT_TRUE(step.Passed()) << step.name << "\n" << StepsText(r);
    const uint32_t ppb = job.geometry.pages_per_block;
    const uint32_t imagePages = uint32_t(bench.image.size() / job.geometry.PageBytes());
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(r.socket_passed[s]) << "socket " << s;
        const sim::NandDevice& dev = bench.prog.Device(s);
        for (uint32_t p = 0; p < imagePages; ++p) {
            const uint32_t row = dev.Row(uint32_t(sim::ModelNthGood(0, p / ppb, bench.factory[s])), p % ppb);
            const bool blank = std::count(job.image.blank_pages.begin(), job.image.blank_pages.end(), p) != 0;
            EXPECT_EQ(dev.ProgramCount(row), blank ? 0u : 1u) << "socket " << s << " image page " << p;
            EXPECT_TRUE(!blank || dev.PageErased(row)) << "socket " << s << " image page " << p;
        }
    }
    PlacementCheck(bench, bench.factory);
}

// examples/skip_rgb.toml: socket 2's bad block 2 lies in the required-good area, so that socket
// fails at power-up with the area's failure address and is never written; the others pass and
// hold their images from block 0 over their own good blocks.
TEST(SchemesEndToEnd, RequiredGoodAreaBadBlockFailsItsSocketOnly) {
    const cli::JobFile job = JobLoad("examples/skip_rgb.toml");
    ASSERT_EQ(job.params.at("Bad block handling type"), 0x5Eu);
    Bench bench(job);
    const sim::JobResult r = bench.Run();
    ASSERT_TRUE(r.completed) << StepsText(r);
    EXPECT_TRUE(std::any_of(r.event_log.begin(), r.event_log.end(), [](const std::string& l) {
        return l.find("Bad blocking scheme = Skip with Required Good Blocks") != std::string::npos;
    }));
    const sim::JobStep* up = r.Step("PowerUp");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->failed_mask, 0x4u);
    EXPECT_EQ(up->fail_addresses[2], (std::vector<uint32_t>{2u * 4096 + 2048}));
    EXPECT_EQ(r.socket_passed, (std::array<bool, 4>{true, true, false, true}));
    EXPECT_TRUE(bench.prog.Device(2).ProgrammedRows().empty());
    for (unsigned s : {0u, 1u, 3u}) EXPECT_EQ(r.bad_blocks[s], bench.factory[s]) << "socket " << s;
    PlacementCheck(bench, bench.factory, {0, 1, 3});
}

} // namespace
