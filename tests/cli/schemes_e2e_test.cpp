// The skip and partition schemes end to end: every example job of examples/ read by the job
// parser and run on the simulated programmer with four sockets, each with its own factory bad
// blocks. Per socket the devices must hold each image block where the scheme's placement puts it,
// computed here from the job's parameters and the socket's bad blocks alone:
//   skip schemes       logical block n goes to the (n+1)-th good block counted from block 0;
//   partition schemes  logical block Start + t goes to the (t+1)-th good block at or after Start,
//                      for t below the partition's Length; no other image block is programmed.
// Every other good block must be left erased. A special mark table with an operator-chosen mark
// offset is shown deciding, on one socket only, that a block is bad.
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

namespace {

enum class Placement { kSkip, kPartitions };

struct Example {
    const char* file;
    uint32_t scheme;            // what the job must ask for
    Placement placement;
    const char* scheme_name;    // as the event log names it
};

const Example kExamples[] = {
    {"examples/special_mark_skip.toml", 0x3C, Placement::kSkip, "Skip with Specail Bad Block Mark"},
    {"examples/thales_nav_skip.toml", 0x17, Placement::kSkip, "Thales Navigation Skip"},
    {"examples/magellan_nav_skip.toml", 0x96, Placement::kSkip, "Magellan Navigation large blocks"},
    {"examples/emp_sdkr2a.toml", 0x92, Placement::kSkip, "EMP File System for SDKR2A"},
    {"examples/qualcomm_skip.toml", 0x06, Placement::kSkip, "Qualcomm MSM6100 style"},
    {"examples/qmp_partitions.toml", 0x1A, Placement::kPartitions, "Qualcomm Multiple Partition style"},
    {"examples/generic_mpf.toml", 0x74, Placement::kPartitions, "Generic Multiple Partition"},
    {"examples/xloader_skip.toml", 0x72, Placement::kPartitions, "X-Loader Skip"},
    {"examples/nfc_mpf.toml", 0x81, Placement::kPartitions, "NFC MPF"},
    {"examples/skip_mlc.toml", 0x8B, Placement::kSkip, "Skip bad blocks MLC3"},
    {"examples/skip_pra.toml", 0x6B, Placement::kSkip, "Skip Bad Blocks within PrivateArea"},
    {"examples/zoned_skip.toml", 0x15, Placement::kSkip, "1000 Logical Block Skip"},
    {"examples/mtk_mtd_mp.toml", 0xD5, Placement::kSkip, "MTK_MTD_MP"},
    {"examples/smp_partitions.toml", 0x42, Placement::kPartitions, "Skip with Partition style"},
    {"examples/qmp_variant.toml", 0xBE, Placement::kPartitions, "Harman Multiple Partition style"},
    {"examples/qmp_spbbm.toml", 0xDB, Placement::kPartitions, "QMP with Special BB Mark"},
    {"examples/skip_dps.toml", 0x54, Placement::kSkip, "Skip with DPS"},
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
            sim::NandFaults f;
            for (const auto& [knob, value] : job.sockets[i].faults) {
                std::string why;
                EXPECT_TRUE(sim::NandFaultSet(f, knob, value, &why)) << "socket " << i << ": " << why;
            }
            f.bad_blocks.insert(job.sockets[i].bad_blocks.begin(), job.sockets[i].bad_blocks.end());
            factory[i].assign(f.bad_blocks.begin(), f.bad_blocks.end());
            prog.FaultsSet(i, f);
        }
    }
    sim::JobResult Run() { return prog.JobRun(job.spec); }
};

cli::JobFile JobLoad(const std::string& path) {
    cli::JobFile job;
    cli::JobError error;
    EXPECT_TRUE(cli::JobFileLoad(path, &job, &error)) << path << ": " << error.Text();
    return job;
}

// The partition fill: the (t+1)-th block at or after first that the socket does not list as bad.
uint32_t NthGood(uint32_t first, uint32_t t, const std::vector<uint32_t>& bad) {
    uint32_t b = first;
    for (;; ++b) {
        if (std::count(bad.begin(), bad.end(), b)) continue;
        if (t-- == 0) return b;
    }
}

struct Partition {
    uint32_t start, end, length;
};

std::vector<Partition> PartitionsOf(const cli::JobFile& job) {
    std::vector<Partition> parts;
    // The SMP style gives its partitions in pages, the last one's data rounded up to a block.
    if (auto count = job.params.find("SMP Partition Number"); count != job.params.end()) {
        const uint32_t ppb = job.geometry.pages_per_block;
        for (uint32_t n = 1; n <= count->second; ++n) {
            const std::string p = "SMP Partition " + std::to_string(n) + " ";
            parts.push_back({job.params.at(p + "Start") / ppb, job.params.at(p + "End") / ppb,
                             (job.params.at(p + "Length") + ppb - 1) / ppb});
        }
        return parts;
    }
    for (int n = 1; n <= 16; ++n) {
        const std::string p = "QMP Partition " + std::to_string(n) + " ";
        const uint32_t start = job.params.at(p + "Start");
        if (start != 0xFFFFFFFF) parts.push_back({start, job.params.at(p + "End"), job.params.at(p + "Length")});
    }
    return parts;
}

// Physical block -> image block, on a socket with these bad blocks.
std::map<uint32_t, uint32_t> Expected(const cli::JobFile& job, Placement placement, const std::vector<uint32_t>& bad,
                                      uint32_t imageBlocks) {
    std::map<uint32_t, uint32_t> at;
    if (placement == Placement::kSkip) {
        for (uint32_t n = 0; n < imageBlocks; ++n) at[NthGood(0, n, bad)] = n;
        return at;
    }
    for (const Partition& p : PartitionsOf(job))
        for (uint32_t t = 0; t < p.length && p.start + t < imageBlocks; ++t) at[NthGood(p.start, t, bad)] = p.start + t;
    return at;
}

bool BlockHoldsImage(const sim::NandDevice& dev, const std::vector<uint8_t>& image, uint32_t phys, uint32_t logical) {
    const sim::NandGeometry& g = dev.Geometry();
    for (uint32_t pg = 0; pg < g.pages_per_block; ++pg) {
        const std::vector<uint8_t> page = dev.PageGet(dev.Row(phys, pg));
        const size_t from = (size_t(logical) * g.pages_per_block + pg) * g.PageBytes();
        if (from + page.size() > image.size() || !std::equal(page.begin(), page.end(), image.begin() + from)) return false;
    }
    return true;
}

bool BlockErased(const sim::NandDevice& dev, uint32_t phys) {
    for (uint32_t pg = 0; pg < dev.Geometry().pages_per_block; ++pg)
        if (!dev.PageErased(dev.Row(phys, pg))) return false;
    return true;
}

// Every block below `upTo` on every socket: image where expected, bad blocks untouched by the
// image, every other block erased.
void PlacementCheck(Bench& bench, Placement placement, const BadLists& bad, uint32_t upTo) {
    const uint32_t blockBytes = bench.job.geometry.pages_per_block * bench.job.geometry.PageBytes();
    const uint32_t imageBlocks = uint32_t(bench.image.size() / blockBytes);
    for (unsigned s = 0; s < 4; ++s) {
        const sim::NandDevice& dev = bench.prog.Device(s);
        const auto at = Expected(bench.job, placement, bad[s], imageBlocks);
        for (uint32_t b = 0; b < upTo; ++b) {
            SCOPED_TRACE("socket " + std::to_string(s) + " block " + std::to_string(b));
            const auto it = at.find(b);
            if (it != at.end()) {
                EXPECT_TRUE(BlockHoldsImage(dev, bench.image, b, it->second)) << "image block " << it->second;
            } else if (std::count(bad[s].begin(), bad[s].end(), b)) {
                for (uint32_t logical = 0; logical < imageBlocks; ++logical)
                    EXPECT_FALSE(BlockHoldsImage(dev, bench.image, b, logical)) << "bad block holds image block " << logical;
            } else {
                EXPECT_TRUE(BlockErased(dev, b)) << "a block the scheme leaves out was written";
            }
        }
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
        const std::string scheme = std::string("Bad blocking scheme = ") + e.scheme_name;
        EXPECT_TRUE(std::any_of(r.event_log.begin(), r.event_log.end(),
                                [&](const std::string& l) { return l.find(scheme) != std::string::npos; }));
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_TRUE(r.socket_passed[s]) << "socket " << s;
            EXPECT_EQ(r.bad_blocks[s], bench.factory[s]) << "socket " << s;
        }
        PlacementCheck(bench, e.placement, bench.factory, 32);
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
        PlacementCheck(bench, Placement::kSkip, want, 16);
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
            const uint32_t row = dev.Row(NthGood(0, p / ppb, bench.factory[s]), p % ppb);
            const bool blank = std::count(job.image.blank_pages.begin(), job.image.blank_pages.end(), p) != 0;
            EXPECT_EQ(dev.ProgramCount(row), blank ? 0u : 1u) << "socket " << s << " image page " << p;
            EXPECT_TRUE(!blank || dev.PageErased(row)) << "socket " << s << " image page " << p;
        }
    }
    PlacementCheck(bench, Placement::kSkip, bench.factory, 32);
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
    const uint32_t blockBytes = job.geometry.pages_per_block * job.geometry.PageBytes();
    const uint32_t imageBlocks = uint32_t(bench.image.size() / blockBytes);
    for (unsigned s : {0u, 1u, 3u}) {
        EXPECT_EQ(r.bad_blocks[s], bench.factory[s]) << "socket " << s;
        for (const auto& [phys, logical] : Expected(job, Placement::kSkip, bench.factory[s], imageBlocks))
            EXPECT_TRUE(BlockHoldsImage(bench.prog.Device(s), bench.image, phys, logical))
                << "socket " << s << " block " << phys << " image block " << logical;
    }
}

} // namespace
