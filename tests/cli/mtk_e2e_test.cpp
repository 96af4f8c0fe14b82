// The MTK example jobs end to end on four sockets with different bad blocks: each socket's device
// is read back page by page and every page compared with the model of sim/mtk_model.h, built
// from the job's parameters, the image file and the socket's own bad blocks: code partitions,
// FS blocks region by region, pattern blocks, the rebuilt boot header, partition list or FOTA
// pages, block maps and pattern pages with their spare codes; every other good block erased.
// A socket whose code area cannot be placed below the FS start fails alone.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli/job_file.h"
#include "sim/mtk_model.h"
#include "sim/programmer.h"
#include "sim/scheme_examples.h"

namespace {

using mtk_model::kNone;

struct Example {
    const char* file;
    uint32_t scheme;
    bool fdm45;
};
const Example kExamples[] = {
    {"examples/mtk_file_trans.toml", 0x63, false},
    {"examples/mtk_fdm45.toml", 0x9D, true},
};

cli::JobFile JobLoad(const std::string& path) {
    cli::JobFile job;
    cli::JobError error;
    EXPECT_TRUE(cli::JobFileLoad(path, &job, &error)) << path << ": " << error.Text();
    return job;
}

std::vector<uint8_t> FileRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

mtk_model::Layout LayoutOf(const cli::JobFile& job, bool fdm45) {
    mtk_model::Layout l;
    l.fdm45 = fdm45;
    for (unsigned n = 1; n <= 16; ++n) {
        const std::string p = "MTK Partition " + std::to_string(n) + " ";
        mtk_model::Part part;
        part.start = job.params.at(p + "Start");
        part.size = job.params.at(p + "Size");
        part.code = job.params.at(p + "CodeFlag");
        part.flag = job.params.at(p + (fdm45 ? "MRFlag" : "MFlag"));
        if (fdm45) part.max = job.params.at(p + "Max blocks");
        l.parts.push_back(part);
    }
    if (fdm45) {
        l.version = job.params.at("Version");
        l.feature = job.params.at("Feature set");
    }
    return l;
}

struct MtkJob {
    cli::JobFile job;
    sim::Programmer prog;
    std::vector<uint8_t> image;
    std::array<std::vector<uint32_t>, 4> bad;
    sim::JobResult result;

    explicit MtkJob(const cli::JobFile& j) : job(j), prog(j.geometry, j.engine), image(FileRead(j.image.file)) {
        for (const auto& [name, value] : job.params) prog.host().ParamSet(name, value);
        prog.host().ImageSet(image);
        for (unsigned i = 0; i < 4; ++i) {
            sim::NandFaults f;
            f.bad_blocks.insert(job.sockets[i].bad_blocks.begin(), job.sockets[i].bad_blocks.end());
            bad[i].assign(f.bad_blocks.begin(), f.bad_blocks.end());
            prog.FaultsSet(i, f);
        }
        result = prog.JobRun(job.plan);
    }
};

// Socket s's device, block by block up to the end of the FS regions and a little past: the
// model's page where a programmed logical block lies, erased elsewhere, bad blocks not looked at.
// The boot header and the pages of partition 2's first block are handed back in `rebuilt`.
void DeviceCheck(MtkJob& run, const mtk_model::Layout& l, unsigned s, std::vector<uint8_t>* rebuilt) {
    const sim::NandGeometry& dg = run.job.geometry;
    mtk_model::Geo g;
    g.blocks = dg.blocks;
    g.pages = dg.pages_per_block;
    g.main = dg.MainBytes();
    g.spare = dg.SpareBytes();
    const uint32_t imageBlocks = uint32_t(run.image.size() / g.BlockBytes());
    const uint32_t F = l.F(g), table = F + l.L() + l.R();
    std::vector<uint32_t> index(l.L());
    for (uint32_t u = 0; u < l.L(); ++u) index[u] = mtk_model::Le32Of(run.image.data() + size_t(table) * g.BlockBytes() + 4 * u);
    const mtk_model::Socket m = mtk_model::Place(l, g, run.bad[s], index);
    std::vector<uint32_t> logicalAt(g.blocks, kNone);
    for (uint32_t b = 0; b < imageBlocks; ++b)
        if (mtk_model::Programmed(l, g, b) && m.map[b] != kNone) {
            ASSERT_EQ(logicalAt[m.map[b]], kNone) << "two logical blocks on physical " << m.map[b];
            logicalAt[m.map[b]] = b;
        }
    const sim::NandDevice& dev = run.prog.Device(s);
    for (uint32_t p = 0; p < F + 256 * l.R() + 4; ++p) {
        if (std::count(run.bad[s].begin(), run.bad[s].end(), p)) continue;
        for (uint32_t pg = 0; pg < g.pages; ++pg) {
            SCOPED_TRACE("socket " + std::to_string(s) + " physical " + std::to_string(p) + " page " + std::to_string(pg));
            const uint32_t b = logicalAt[p];
            if (b == kNone) {
                ASSERT_TRUE(dev.PageErased(dev.Row(p, pg)));
                continue;
            }
            const uint8_t* from = run.image.data() + (size_t(b) * g.pages + pg) * g.PageBytes();
            const std::vector<uint8_t> want = mtk_model::PageWant(l, g, m, from, b, pg);
            const std::vector<uint8_t> got = dev.PageGet(dev.Row(p, pg));
            ASSERT_EQ(got, want) << "logical block " << b;
            if ((b == 0 && pg == 0) || b == l.At(1).start) rebuilt->insert(rebuilt->end(), got.begin(), got.end());
        }
    }
}

std::string StepsText(const sim::JobResult& r) {
    std::string t;
    for (const auto& s : r.steps) t += s.name + (s.Passed() ? " passed" : " FAILED") + (s.error ? " (" + s.error->text + ")" : "") + "\n";
    return t;
}

TEST(MtkEndToEnd, EverySocketsDevicePageByPage) {
    for (const Example& e : kExamples) {
        SCOPED_TRACE(e.file);
        const cli::JobFile job = JobLoad(e.file);
        ASSERT_EQ(job.params.at("Bad block handling type"), e.scheme);
        std::set<std::vector<uint32_t>> distinct;
        for (const auto& s : job.sockets) distinct.insert(s.bad_blocks);
        ASSERT_EQ(distinct.size(), 4u) << "every socket has bad blocks of its own";
        MtkJob run(job);
        ASSERT_TRUE(run.result.completed) << StepsText(run.result);
        const mtk_model::Layout l = LayoutOf(job, e.fdm45);
        std::set<std::vector<uint8_t>> bootPages;
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_TRUE(run.result.socket_passed[s]) << "socket " << s;
            EXPECT_EQ(run.result.bad_blocks[s], run.bad[s]) << "socket " << s;
            std::vector<uint8_t> boot;
            DeviceCheck(run, l, s, &boot);
            bootPages.insert(boot);
        }
        EXPECT_EQ(bootPages.size(), 4u) << "the boot header and partition 2's first block follow each socket's bad blocks";
    }
}

// Socket 2 with five bad blocks in the code area: partition 3 would reach the FS start at block
// 12. It fails at power-up with its line; the other three are programmed as the model says.
TEST(MtkEndToEnd, SocketWhoseCodeAreaDoesNotFitFailsAlone) {
    for (const Example& e : kExamples) {
        SCOPED_TRACE(e.file);
        cli::JobFile job = JobLoad(e.file);
        job.sockets[2].bad_blocks = {1, 2, 3, 4, 5, 6, 7};
        MtkJob run(job);
        const mtk_model::Layout l = LayoutOf(job, e.fdm45);
        EXPECT_FALSE(run.result.socket_passed[2]);
        const std::string line = "Code partitions do not fit below the FS start block 12 on DUT2";
        EXPECT_NE(std::find(run.result.event_log.begin(), run.result.event_log.end(), line), run.result.event_log.end());
        for (unsigned s : {0u, 1u, 3u}) {
            EXPECT_TRUE(run.result.socket_passed[s]) << "socket " << s << "\n" << StepsText(run.result);
            std::vector<uint8_t> boot;
            DeviceCheck(run, l, s, &boot);
        }
    }
}

// The campaign's MTK rows judge a socket by the same rules: every socket of the example jobs
// holds what the row's model asks, and one byte of a rebuilt page (the boot header's entry for
// block 1, a block-map entry) or of an FS block changed on one socket is named on that socket.
TEST(MtkEndToEnd, TheCampaignRowsModelJudgesEverySocket) {
    for (const Example& e : kExamples) {
        SCOPED_TRACE(e.file);
        const cli::JobFile job = JobLoad(e.file);
        MtkJob run(job);
        ASSERT_TRUE(run.result.completed) << StepsText(run.result);
        const sim::SchemeExample* row = sim::SchemeExampleFind(e.scheme);
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->family, sim::SchemeFamily::kRowModel);
        sim::ModelInput in;
        in.row = row;
        in.params = job.params;
        in.geometry = &job.geometry;
        in.bad_max = job.geometry.blocks;   // the device's own limit, which every socket met
        in.image = &run.image;
        in.image_blocks = uint32_t(run.image.size() / (size_t(job.geometry.pages_per_block) * job.geometry.PageBytes()));
        const mtk_model::Layout l = LayoutOf(job, e.fdm45);
        const uint32_t fsBlock = job.params.at("MTK Partition 4 Start");
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const sim::SocketModel m = sim::PlacementModel(in, run.bad[s]);
            ASSERT_EQ(m.must_fail, "");
            sim::NandDevice& dev = run.prog.Device(s);
            EXPECT_EQ(sim::PlacementVerify(*row, m, dev, run.image, run.bad[s], true), "");
            struct Poke {
                uint32_t logical, page, byte;
            };
            for (const Poke& p : {Poke{0, 0, 50}, Poke{l.At(1).start, 0, 0}, Poke{fsBlock, 1, 7}}) {
                auto it = std::find_if(m.blocks.begin(), m.blocks.end(), [&](const sim::ModelBlock& b) { return b.logical == p.logical; });
                ASSERT_NE(it, m.blocks.end()) << "logical block " << p.logical;
                const uint32_t r = dev.Row(uint32_t(it->physical), p.page);
                std::vector<uint8_t> page = dev.PageGet(r);
                page[p.byte] ^= 0x10;
                dev.PagePreload(r, page.data());
                const std::string why = sim::PlacementVerify(*row, m, dev, run.image, run.bad[s], true);
                EXPECT_EQ(why.rfind("image block " + std::to_string(p.logical) + " page " + std::to_string(p.page) + " ", 0), 0u) << why;
                page[p.byte] ^= 0x10;
                dev.PagePreload(r, page.data());
            }
        }
    }
}

} // namespace
