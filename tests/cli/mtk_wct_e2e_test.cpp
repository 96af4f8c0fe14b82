// The MTK WCT example jobs end to end, one per feature format (ex-header with FMD5, FOTA and
// plain with FMD4), run as `nandalg run` runs them on four sockets with different bad blocks:
// every socket's dump is compared, page by page over the whole device, with the model of
// sim/mtk_wct_model.h built from the job's parameters, the image file and the socket's own bad
// blocks: header blocks never programmed, code partitions, FS and pattern blocks, FMD5 data
// blocks on their candidates or their group's replacements, remap blocks, and the rebuilt boot
// header, partition list, FOTA, block-map, ex-header, pattern and mapping-table pages with their
// spare codes; every other good block erased. The same check names a changed byte of each
// rebuilt page, a block moved to another physical block and a header block written anywhere.
#include <gtest/gtest.h>

#include "cli_test_util.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/job_exec.h"
#include "cli/job_file.h"
#include "sim/mtk_wct_model.h"
#include "sim/programmer.h"
#include "sim/scheme_examples.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using wct_model::Kind;
using wct_model::kNone;

struct Example {
    const char* name;
    const char* file;
    uint32_t feature;
    std::set<Kind> kinds;   // the rebuilt pages the job has
};
void PrintTo(const Example& e, std::ostream* os) { *os << e.file; }

const Example kExamples[] = {
    {"ExHeaderFmd5", "mtk_wct.toml", 1, {Kind::kBoot, Kind::kList, Kind::kFota0, Kind::kFota1, Kind::kMap, Kind::kExHeader, Kind::kTable}},
    {"FotaFmd4", "mtk_wct_fota.toml", 2, {Kind::kBoot, Kind::kList, Kind::kFota0, Kind::kFota1, Kind::kMap, Kind::kPattern}},
    {"PlainFmd4", "mtk_wct_plain.toml", 3, {Kind::kBoot, Kind::kList, Kind::kMap, Kind::kPattern}},
};

cli::JobFile JobLoad(const std::string& path) {
    cli::JobFile job;
    cli::JobError error;
    EXPECT_TRUE(cli::JobFileLoad(path, &job, &error)) << path << ": " << error.Text();
    return job;
}

// A whole file at once: the dumps are the size of the device.
std::vector<uint8_t> FileRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_TRUE(in) << path;
    std::vector<uint8_t> bytes(size_t(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

using mtk_model::GeoOf;

// One job as nandalg ran it, with what it left in its output folder, and the model's view of it.
struct WctRun {
    cli::JobFile job;
    fs::path out;
    int code = -1;
    std::string summary;
    json report;
    std::string events;
    std::vector<uint8_t> image;
    std::array<std::vector<uint32_t>, 4> bad;   // each socket's factory bad blocks, ascending
    wct_model::Geo g;
    wct_model::Layout l;

    WctRun(const cli::JobFile& j, const fs::path& dir) : job(j), out(dir) {
        cli::RunOptions options;
        options.job_label = job.name;
        options.out_dir = out.string();
        options.dumps = cli::DumpPolicy::kAll;
        std::ostringstream o, e;
        code = cli::JobExecute(job, options, o, e);
        summary = o.str() + e.str();
        report = clitest::JsonFile(out / cli::kReportFile);
        const std::vector<uint8_t> log = FileRead(out / cli::kEventLogFile);
        events.assign(log.begin(), log.end());
        image = FileRead(job.image.file);
        for (unsigned s = 0; s < 4; ++s) {
            bad[s] = job.sockets[s].bad_blocks;
            std::sort(bad[s].begin(), bad[s].end());
        }
        g = GeoOf(job.geometry);
        l = wct_model::LayoutRead(job.params);
    }
    wct_model::Image Img() const { return {image.data(), image.size()}; }
    uint32_t ImageBlocks() const { return uint32_t(image.size() / g.BlockBytes()); }
    std::vector<uint8_t> Dump(unsigned s) const { return FileRead(out / ("socket" + std::to_string(s) + ".bin")); }
    wct_model::Socket Model(unsigned s) const { return wct_model::Place(l, g, Img(), bad[s], g.blocks); }
    std::string Verify(unsigned s, const std::vector<uint8_t>& dump) const {
        return wct_model::DumpVerify(l, g, Img(), ImageBlocks(), bad[s], g.blocks, dump.data(), dump.size());
    }
    uint8_t* PageOf(std::vector<uint8_t>& dump, uint32_t phys, uint32_t page) const {
        return dump.data() + (uint64_t(phys) * g.pages + page) * g.PageBytes();
    }
};

// A rebuilt page of the job: logical block and page, the kind of page.
struct Rebuilt {
    uint32_t block, page;
    Kind kind;
};
std::vector<Rebuilt> RebuiltPages(const WctRun& r) {
    std::vector<Rebuilt> out;
    const std::vector<bool> sel = wct_model::Selected(r.l, r.g, r.Img(), r.ImageBlocks());
    for (uint32_t b = 0; b < r.ImageBlocks(); ++b)
        for (uint32_t p = 0; sel[b] && p < r.g.pages; ++p) {
            unsigned which = 0;
            const Kind k = wct_model::KindOf(r.l, r.g, r.Img(), b, p, &which);
            if (k != Kind::kImage) out.push_back({b, p, k});
        }
    return out;
}

class WctExample : public clitest::TestDir, public testing::WithParamInterface<Example> {};

TEST_P(WctExample, EverySocketsDumpHoldsWhatTheLayoutAsks) {
    const Example& e = GetParam();
    const cli::JobFile job = JobLoad(std::string("examples/") + e.file);
    ASSERT_EQ(job.params.at("Bad block handling type"), 0xB2u);
    ASSERT_EQ(job.params.at("Feature set"), e.feature);
    std::set<std::vector<uint32_t>> distinct;
    for (const auto& s : job.sockets) distinct.insert(s.bad_blocks);
    ASSERT_EQ(distinct.size(), 4u) << "every socket has bad blocks of its own";

    const WctRun r(job, dir);
    ASSERT_EQ(r.code, cli::kExitPassed) << r.summary;
    ASSERT_TRUE(r.report["passed"].get<bool>());
    const std::vector<Rebuilt> rebuilt = RebuiltPages(r);
    std::set<Kind> kinds;
    for (const Rebuilt& p : rebuilt) kinds.insert(p.kind);
    EXPECT_EQ(kinds, e.kinds);

    std::vector<std::vector<uint8_t>> pages(rebuilt.size());   // per rebuilt page: the four sockets' bytes
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const json& sock = r.report["sockets"][s];
        EXPECT_EQ(sock["result"], "passed");
        EXPECT_EQ(sock["bad_blocks"].get<std::vector<uint32_t>>(), r.bad[s]);
        std::vector<uint8_t> dump = r.Dump(s);
        EXPECT_EQ(r.Verify(s, dump), "");
        const wct_model::Socket m = r.Model(s);
        for (size_t i = 0; i < rebuilt.size(); ++i) {
            const uint8_t* at = r.PageOf(dump, m.Phys(rebuilt[i].block), rebuilt[i].page);
            pages[i].insert(pages[i].end(), at, at + r.g.PageBytes());
        }
        // Header blocks: none of their pages anywhere on the device.
        for (uint32_t h = 0; h < r.l.H(); ++h)
            for (uint32_t pg = 0; pg < r.g.pages; ++pg) {
                const uint8_t* from = r.image.data() + (uint64_t(h) * r.g.pages + pg) * r.g.PageBytes();
                for (uint32_t p = 0; p < r.g.blocks; ++p)
                    ASSERT_NE(std::memcmp(r.PageOf(dump, p, pg), from, r.g.PageBytes()), 0)
                        << "header block " << h << " page " << pg << " on physical block " << p;
            }
    }
    // Each rebuilt kind follows the socket's bad blocks: the four sockets' copies differ (the
    // FOTA header page carries no block number).
    std::map<Kind, bool> differs;
    const size_t bytes = r.g.PageBytes();
    for (size_t i = 0; i < rebuilt.size(); ++i) {
        bool d = false;
        for (unsigned s = 1; s < 4; ++s) d = d || !std::equal(pages[i].begin(), pages[i].begin() + ptrdiff_t(bytes), pages[i].begin() + ptrdiff_t(s * bytes));
        differs[rebuilt[i].kind] = differs[rebuilt[i].kind] || d;
    }
    for (Kind k : e.kinds) EXPECT_EQ(differs[k], k != Kind::kFota0) << "page kind " << int(k);
}

INSTANTIATE_TEST_SUITE_P(Examples, WctExample, testing::ValuesIn(kExamples),
                         [](const testing::TestParamInfo<Example>& i) { return std::string(i.param.name); });

// What the examples show beyond a plain skip, worked out from their files by hand: FMD5 data
// blocks replaced inside their group on the sockets whose candidates are bad (socket 2's data
// block 0 of region 0: 300 and 302 bad, so 304 (bad) and then 306), FS blocks in both FMD4
// regions (index values 250 and 251 lie past the first region's capacity), and the ex-header
// across two pages.
TEST(MtkWctExamples, ReplacementsBothRegionsAndASplitExHeader) {
    const wct_model::Geo g = GeoOf(sim::NandGeometryCompiled());
    {
        const cli::JobFile job = JobLoad("examples/mtk_wct.toml");
        const std::vector<uint8_t> image = FileRead(job.image.file);
        const wct_model::Layout l = wct_model::LayoutRead(job.params);
        EXPECT_NE(l.ex_addr / g.main, (l.ex_addr + wct_model::kExBytes - 1) / g.main);
        std::vector<uint32_t> bad = job.sockets[2].bad_blocks;
        std::sort(bad.begin(), bad.end());
        const wct_model::Socket m = wct_model::Place(l, g, {image.data(), image.size()}, bad, g.blocks);
        EXPECT_EQ(m.Phys(13), 306u);
        EXPECT_EQ(m.records.size(), 3u);
    }
    for (const char* file : {"examples/mtk_wct_plain.toml", "examples/mtk_wct_fota.toml"}) {
        const cli::JobFile job = JobLoad(file);
        const std::vector<uint8_t> image = FileRead(job.image.file);
        const wct_model::Layout l = wct_model::LayoutRead(job.params);
        const wct_model::Socket m = wct_model::Place(l, g, {image.data(), image.size()}, {}, g.blocks);
        EXPECT_EQ(m.Phys(12), 41u) << file;    // the pattern block takes 40
        EXPECT_EQ(m.Phys(15), 298u) << file;   // region 1 from 296: pattern, FS block 2, FS block 3
        EXPECT_EQ(m.Phys(17), 296u) << file;
    }
}

class WctChecks : public clitest::TestDir {};

// The dump check is what holds the examples: one byte changed in one rebuilt page of each kind, a
// block moved to the next free block, two FS blocks exchanged, a header block's page written on
// a free block, or the dump of another socket, and it names the page.
TEST_F(WctChecks, AWrongPageOrAMisplacedBlockIsNamed) {
    for (const char* file : {"mtk_wct.toml", "mtk_wct_plain.toml"}) {
        SCOPED_TRACE(file);
        const WctRun r(JobLoad(std::string("examples/") + file), dir);
        ASSERT_EQ(r.code, cli::kExitPassed) << r.summary;
        const unsigned s = 1;
        std::vector<uint8_t> dump = r.Dump(s);
        ASSERT_EQ(r.Verify(s, dump), "");
        const wct_model::Socket m = r.Model(s);
        const uint32_t P = r.g.PageBytes();
        auto expectNamed = [&](uint32_t phys, uint32_t page, const std::string& what) {
            const std::string why = r.Verify(s, dump);
            const std::string where = "physical block " + std::to_string(phys) + " page " + std::to_string(page);
            EXPECT_EQ(why.rfind(where, 0), 0u) << what << ": " << why;
        };
        // A wrong page: one byte of every rebuilt kind, the main area's first field and the spare.
        std::set<Kind> done;
        for (const Rebuilt& p : RebuiltPages(r)) {
            if (!done.insert(p.kind).second) continue;
            for (uint32_t byte : {0u, 8u, 64u, r.g.main + 8}) {
                uint8_t* at = r.PageOf(dump, m.Phys(p.block), p.page) + byte;
                *at ^= 0x01;
                expectNamed(m.Phys(p.block), p.page, "kind " + std::to_string(int(p.kind)) + " byte " + std::to_string(byte));
                *at ^= 0x01;
            }
        }
        // A misplaced block: partition 1's first block on the next free block instead.
        const uint32_t from = m.Phys(r.l.At(1).start);
        uint32_t to = from + 1;
        std::set<uint32_t> used;
        for (uint32_t b = 0; b < r.ImageBlocks(); ++b)
            if (m.Phys(b) != kNone) used.insert(m.Phys(b));
        while (used.count(to) || std::count(r.bad[s].begin(), r.bad[s].end(), to)) ++to;
        std::vector<uint8_t> keep(r.PageOf(dump, from, 0), r.PageOf(dump, from, 0) + r.g.BlockBytes());
        std::memcpy(r.PageOf(dump, to, 0), keep.data(), keep.size());
        std::memset(r.PageOf(dump, from, 0), 0xFF, keep.size());
        expectNamed(std::min(from, to), 0, "partition 1 moved from " + std::to_string(from) + " to " + std::to_string(to));
        std::memset(r.PageOf(dump, to, 0), 0xFF, keep.size());
        std::memcpy(r.PageOf(dump, from, 0), keep.data(), keep.size());
        ASSERT_EQ(r.Verify(s, dump), "");
        // Two FS blocks exchanged (FMD5: the first two data blocks of region 0; FMD4: FS blocks 2
        // and 3, in the second region).
        const uint32_t a = m.Phys(r.l.FsL(r.g) + 2), b = m.Phys(r.l.FsL(r.g) + 3);
        ASSERT_NE(a, kNone);
        ASSERT_NE(b, kNone);
        std::vector<uint8_t> blockA(r.PageOf(dump, a, 0), r.PageOf(dump, a, 0) + r.g.BlockBytes());
        std::memcpy(r.PageOf(dump, a, 0), r.PageOf(dump, b, 0), blockA.size());
        std::memcpy(r.PageOf(dump, b, 0), blockA.data(), blockA.size());
        expectNamed(std::min(a, b), 0, "FS blocks exchanged");
        std::memcpy(r.PageOf(dump, b, 0), r.PageOf(dump, a, 0), blockA.size());
        std::memcpy(r.PageOf(dump, a, 0), blockA.data(), blockA.size());
        // A header block's page written on a free block.
        std::memcpy(r.PageOf(dump, to, 3), r.image.data() + 3 * P, P);
        expectNamed(to, 3, "header block page 3 on a free block");
        std::memset(r.PageOf(dump, to, 3), 0xFF, P);
        ASSERT_EQ(r.Verify(s, dump), "");
        // Another socket's bad blocks: its placement is not this socket's.
        EXPECT_NE(wct_model::DumpVerify(r.l, r.g, r.Img(), r.ImageBlocks(), r.bad[2], r.g.blocks, dump.data(), dump.size()), "");
    }
}

// The campaign's 0xB2 row judges a socket by the same rules: every socket of the example jobs
// holds what the row's model asks, and one byte of the boot header or of the list or FOTA block
// changed on one socket is named.
TEST(MtkWctEndToEnd, TheCampaignRowsModelJudgesEverySocket) {
    for (const Example& e : kExamples) {
        SCOPED_TRACE(e.file);
        const cli::JobFile job = JobLoad(std::string("examples/") + e.file);
        sim::Programmer prog(job.geometry, job.engine);
        const std::vector<uint8_t> image = FileRead(job.image.file);
        for (const auto& [name, value] : job.params) prog.host().ParamSet(name, value);
        prog.host().ImageSet(image);
        std::array<std::vector<uint32_t>, 4> bad;
        for (unsigned i = 0; i < 4; ++i) {
            sim::NandFaults f;
            f.bad_blocks.insert(job.sockets[i].bad_blocks.begin(), job.sockets[i].bad_blocks.end());
            bad[i].assign(f.bad_blocks.begin(), f.bad_blocks.end());
            prog.FaultsSet(i, f);
        }
        const sim::JobResult result = prog.JobRun(job.plan);
        ASSERT_TRUE(result.completed);
        const sim::SchemeExample* row = sim::SchemeExampleFind(0xB2);
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->family, sim::SchemeFamily::kRowModel);
        sim::ModelInput in;
        in.row = row;
        in.params = job.params;
        in.geometry = &job.geometry;
        in.bad_max = job.geometry.blocks;
        in.image = &image;
        in.image_blocks = uint32_t(image.size() / (size_t(job.geometry.pages_per_block) * job.geometry.PageBytes()));
        const wct_model::Layout l = wct_model::LayoutRead(job.params);
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            ASSERT_TRUE(result.socket_passed[s]);
            const sim::SocketModel m = sim::PlacementModel(in, bad[s]);
            ASSERT_EQ(m.must_fail, "");
            sim::NandDevice& dev = prog.Device(s);
            EXPECT_EQ(sim::PlacementVerify(*row, m, dev, image, bad[s], true), "");
            const uint32_t listBlock = l.Format() == 1 ? l.At(2).start : l.At(1).start;
            const uint32_t listPage = l.Format() == 3 ? job.geometry.pages_per_block - 1 : 2;
            struct Poke {
                uint32_t logical, page, byte;
            };
            for (const Poke& p : {Poke{l.H(), 0, 50}, Poke{listBlock, listPage, 8}}) {
                auto it = std::find_if(m.blocks.begin(), m.blocks.end(), [&](const sim::ModelBlock& b) { return b.logical == p.logical; });
                ASSERT_NE(it, m.blocks.end()) << "logical block " << p.logical;
                const uint32_t at = dev.Row(uint32_t(it->physical), p.page);
                std::vector<uint8_t> page = dev.PageGet(at);
                page[p.byte] ^= 0x10;
                dev.PagePreload(at, page.data());
                const std::string why = sim::PlacementVerify(*row, m, dev, image, bad[s], true);
                EXPECT_EQ(why.rfind("image block " + std::to_string(p.logical) + " page " + std::to_string(p.page) + " ", 0), 0u) << why;
                page[p.byte] ^= 0x10;
                dev.PagePreload(at, page.data());
            }
        }
    }
}

// A socket whose FS region has no remap candidate left fails alone at power-up, with its line
// and its report; the other three dumps hold what the layout asks.
TEST_F(WctChecks, SocketWithoutARemapBlockFailsAlone) {
    cli::JobFile job = JobLoad("examples/mtk_wct.toml");
    job.sockets[1].bad_blocks = {406, 407, 408, 409};   // region 1's candidates above its cursor
    const WctRun r(job, dir);
    EXPECT_EQ(r.code, cli::kExitFailed) << r.summary;
    EXPECT_NE(r.events.find("Found too many bad blocks on DUT3, Can not allocate FS remap block \n"), std::string::npos) << r.events;
    EXPECT_EQ(r.report["sockets"][1]["result"], "failed");
    EXPECT_NE(r.Model(1).fail, "");
    for (unsigned s : {0u, 2u, 3u}) {
        EXPECT_EQ(r.report["sockets"][s]["result"], "passed") << "socket " << s;
        EXPECT_EQ(r.Verify(s, r.Dump(s)), "") << "socket " << s;
    }
}

} // namespace
