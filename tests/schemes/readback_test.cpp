// The read-back scheme 0x8C: registration and destruction, the window rule as Initialize settles
// it (and shows it in the event log), the pages it hands out or withholds, its translation of
// bad blocks, the special mark table and its refusals, and whole jobs on the simulated
// programmer whose devices show which blocks were written and whose read image shows which were
// read.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegister.h"
#include "platform/debug.h"
#include "schemes_fixture.h"
#include "sim/programmer.h"

namespace {

using bbm_bench::Geometry;
using bbm_bench::Phys;
using bbm_bench::SchemeBench;

constexpr uint32_t kId = 0x8C;
constexpr const char* kFile = "BBMgr_ReadBack";
constexpr const char* kReadBad = "BBM RB: Read Bad Blocks";
constexpr const char* kMove = "BBM RB: Move Read Blocks";
constexpr const char* kFrom = "BBM RB: Read Chip Blocks From";
constexpr const char* kTotal = "BBM RB: Total Read Blocks";
constexpr const char* kStyle = "BBM RB: BB Mark Style";
constexpr const char* kLocation = "BBM RB: BB Mark Location";

// 1024 blocks of two small pages: a whole-device image stays near a megabyte.
Geometry Geo(uint32_t img = 1024) {
    Geometry g;
    g.imgBlocks = img;
    g.pagesPerBlk = 2;
    g.pageWords = 512;
    g.spareWords = 16;
    return g;
}

struct Param {
    const char* name;
    uint32_t value;
};
void ParamsSet(sim::Host& h, const std::vector<Param>& params) {
    for (const Param& p : params) h.ParamSet(p.name, p.value);
}

// The event log read as one text: long lines arrive in pieces.
std::string Joined(const std::vector<std::string>& log) {
    std::string text;
    for (const std::string& l : log) text += l;
    return text;
}
bool Has(const std::vector<std::string>& log, const std::string& text) {
    return Joined(log).find(text) != std::string::npos;
}
// Lines longer than the host shows, a closing newline not counted.
std::vector<std::string> Overlong(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const std::string& l : log)
        if (l.size() - (!l.empty() && l.back() == '\n' ? 1 : 0) > 85) out.push_back(l);
    return out;
}

std::string WindowLine(int first, int last) {
    return "Only blocks #" + std::to_string(first) + "th ~ #" + std::to_string(last) +
           "th of the chip will be read and other location of the image file is meaningless\n";
}
std::string SameLine(int first, int last) {
    return "#" + std::to_string(first) + "th ~ #" + std::to_string(last) +
           "th blocks of the chip will located at the same location of the image file.\n";
}
std::string MovedLine(int first, int last, int imageLast) {
    return "#" + std::to_string(first) + "th ~ #" + std::to_string(last) + "th blocks of the chip will located from 0th ~ #" +
           std::to_string(imageLast) + "th blocks of the image file.\n";
}

// ---- registration, construction, destruction ----

TEST(ReadBackTest, RegisteredAndDestroyedWithItsLines) {
    void* name = nullptr;
    void* file = nullptr;
    BadBlockMgr::BBQueryFunc q = nullptr;
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        void* id = nullptr;
        if (BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &id) && BBSchemeIdFromSlot(id) == kId) q = BadBlockMgr::BBQ_Ptrs[i];
    }
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_SCHEME_NAME, &name));
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
    EXPECT_STREQ(static_cast<const char*>(name), "BBM_ReadBack");
    EXPECT_STREQ(static_cast<const char*>(file), kFile);

    // With a mark table, which goes back to the host with the scheme.
    SchemeBench b(Geo());
    ParamsSet(b.host, {{kStyle, 3}, {kLocation, 5}});
    ASSERT_FALSE(b.Create(kId));
    EXPECT_EQ(b.host.EventLog().at(0), "Bad blocking scheme = BBM_ReadBack");
    EXPECT_EQ(b.PoolHeld(), 1u);
    EXPECT_FALSE(b.host.LeakCheck().empty());
    platform::DebugClear();
    b.Destroy();
    EXPECT_EQ(platform::DebugText(), "BBMgr_ReadBack: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(b.PoolHeld(), 0u);
    EXPECT_TRUE(b.host.LeakCheck().empty());
}

// ---- Initialize: banner, window rule, summary ----

TEST(ReadBackTest, InitializePostsTheBannerFirstAndTheSummaryLast) {
    SchemeBench b(Geo());
    b.host.ParamSet("Bad block handling type", kId);
    ASSERT_FALSE(b.Construct(kId));
    b.LogMark();
    ASSERT_FALSE(b.host.RunOp([&] { b.mgr->Initialize(); }));
    const std::string bang(58, '!');
    const std::vector<std::string> want = {
        "BBMgr_ReadBack::Initialize()\n",
        "\n" + bang + "\n",
        "This BBM can only be used for 'Load Master' or 'Read Job'\n",
        "If you machine get dead while read or verify, Please ask Quorvane Algo Engineer\n",
        "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
        "\nAnd, it's prefered to close the 'partial download' feature\n",
        bang + "\n\n",
        "\nAccording the default settings and/or the special feature settings, \n",
        "This BBM will work as below information: \n",
        WindowLine(0, 1023),
        SameLine(0, 1023),
        "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n",
    };
    std::string text;
    for (const std::string& l : want) text += l;
    EXPECT_EQ(Joined(b.LogSince()), text);
    EXPECT_EQ(Overlong(b.LogSince()), std::vector<std::string>{});
    // The one banner line past the limit is cut after its last blank that fits.
    EXPECT_TRUE(Has(b.LogSince(), "PageDataGet() and "));
    const auto log = b.LogSince();
    EXPECT_NE(std::find(log.begin(), log.end(), "PageDataGetRead() properly\n"), log.end());
}

TEST(ReadBackTest, ReadingBadBlocksAddsItsWarnings) {
    SchemeBench b(Geo());
    ParamsSet(b.host, {{kReadBad, 1}});
    ASSERT_FALSE(b.Create(kId));
    EXPECT_TRUE(Has(b.LogSince(), "This BBM will work as below information: \n"
                                  "As enabled to read the bad block, Please pay attention to the below settings:\n"
                                  "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n"
                                  "___2nd, Verify may have errors because of the error-bits;\n\n" +
                                      WindowLine(0, 1023)));
    EXPECT_EQ(Overlong(b.LogSince()), std::vector<std::string>{});
}

// The window Initialize settles on, seen in the summary and the block counts.
TEST(ReadBackTest, WindowRule) {
    struct Case {
        const char* what;
        uint32_t img;
        std::vector<Param> params;
        int from, total;
        bool moved;
        uint32_t count;   // NumBlocksProgGet and NumBlocksReadGet
    };
    const Case cases[] = {
        {"defaults", 1024, {}, 0, 1024, false, 1024},
        {"image smaller than the device", 600, {}, 0, 600, false, 600},
        {"move 100 + 50", 1024, {{kMove, 1}, {kFrom, 100}, {kTotal, 50}}, 100, 50, true, 50},
        {"move 1000 + 50 stops at the device's end", 1024, {{kMove, 1}, {kFrom, 1000}, {kTotal, 50}}, 1000, 24, true, 24},
        {"move from the device size starts at 0", 1024, {{kMove, 1}, {kFrom, 1024}}, 0, 1024, true, 1024},
        {"move total 0 takes the rest", 1024, {{kMove, 1}, {kFrom, 10}, {kTotal, 0}}, 10, 1014, true, 1014},
        {"move total over the image: the rest, cut to the image", 500, {{kMove, 1}, {kFrom, 10}, {kTotal, 600}}, 10, 500, true, 500},
        {"move without a total stays on the device", 1024, {{kMove, 1}, {kFrom, 1000}}, 1000, 24, true, 24},
        {"move total near 2^32 does not wrap", 1024, {{kMove, 1}, {kFrom, 4}, {kTotal, 0xFFFFFFFEu}}, 4, 1020, true, 1020},
        {"same place 100, total 0", 1024, {{kFrom, 100}, {kTotal, 0}}, 100, 924, false, 1024},
        {"same place 100, no total", 1024, {{kFrom, 100}}, 100, 1024, false, 1024},
        {"same place 100 + 50", 1024, {{kFrom, 100}, {kTotal, 50}}, 100, 50, false, 1024},
        {"same place, total past the end", 1024, {{kFrom, 100}, {kTotal, 925}}, 100, 924, false, 1024},
        {"same place, from the image size starts at 0", 600, {{kFrom, 600}, {kTotal, 5}}, 0, 5, false, 600},
        {"same place, total near 2^32 does not wrap", 1024, {{kFrom, 1}, {kTotal, 0xFFFFFFFFu}}, 1, 1023, false, 1024},
        {"flags are any nonzero value", 1024, {{kMove, 7}, {kFrom, 2}, {kTotal, 3}}, 2, 3, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(Geo(c.img));
        ParamsSet(b.host, c.params);
        ASSERT_FALSE(b.Create(kId));
        const auto log = b.LogSince();
        const int last = c.from + c.total - 1;
        EXPECT_TRUE(Has(log, WindowLine(c.from, last)));
        EXPECT_TRUE(Has(log, c.moved ? MovedLine(c.from, last, c.total - 1) : SameLine(c.from, last)));
        EXPECT_EQ(Overlong(log), std::vector<std::string>{});
        EXPECT_EQ(b.mgr->NumBlocksProgGet(), c.count);
        EXPECT_EQ(b.mgr->NumBlocksReadGet(), c.count);
    }
}

// ---- pages and translation ----

struct PageCase {
    uint32_t block;
    bool data;
};

// Which image blocks get data, and where: the page's own place in the image.
TEST(ReadBackTest, PagesInsideTheWindowOnly) {
    struct Case {
        const char* what;
        std::vector<Param> params;
        std::vector<PageCase> pages;
        std::vector<uint32_t> translated;   // device block of image blocks 0, 5, 49 (same on every socket)
    };
    const Case cases[] = {
        {"move 100 + 50", {{kMove, 1}, {kFrom, 100}, {kTotal, 50}}, {{0, true}, {49, true}, {50, false}, {100, false}}, {100, 105, 149}},
        {"same place 100, total 0", {{kFrom, 100}, {kTotal, 0}}, {{0, false}, {99, false}, {100, true}, {1023, true}}, {0, 5, 49}},
        {"same place 100 + 50", {{kFrom, 100}, {kTotal, 50}}, {{99, false}, {100, true}, {149, true}, {150, false}}, {0, 5, 49}},
        {"defaults", {}, {{0, true}, {1023, true}}, {0, 5, 49}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(Geo());
        ParamsSet(b.host, c.params);
        ASSERT_FALSE(b.Create(kId));
        ASSERT_FALSE(b.PowerUp({}).error);
        b.ImageMake();
        auto w = b.Window(0, 1024);
        for (const PageCase& pc : c.pages) {
            for (uint32_t page = 0; page < 2; ++page) {
                SCOPED_TRACE("block " + std::to_string(pc.block) + " page " + std::to_string(page));
                bbm_bench::PageData d;
                d.mode = BadBlockMgr::DATA_MODE_SET;
                ASSERT_FALSE(b.PageGet(pc.block, page, w, d));
                EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_GANG);
                uint8_t* want = pc.data ? b.ImagePage(pc.block, page) : nullptr;
                for (uint8_t* p : d.ptrs) EXPECT_EQ(p, want);
                uint8_t* dst = b.image.data();
                ASSERT_FALSE(b.PageGetRead(pc.block, page, w, dst));
                EXPECT_EQ(dst, want);
            }
        }
        const uint32_t blocks[] = {0, 5, 49};
        for (size_t i = 0; i < 3; ++i) {
            const uint32_t v = c.translated[i];
            EXPECT_EQ(b.Translate(blocks[i]), (Phys{v, v, v, v})) << blocks[i];
        }
    }
}

// A page not wholly inside the host's window is refused whether or not it would get data.
TEST(ReadBackTest, PagesOutsideTheHostWindowAreRefused) {
    SchemeBench b(Geo(8));
    ParamsSet(b.host, {{kFrom, 2}, {kTotal, 2}});
    ASSERT_FALSE(b.Create(kId));
    b.ImageMake();
    auto w = b.Window(2, 2);   // image blocks 2 and 3
    for (auto [block, page] : {std::pair{1u, 1u}, std::pair{4u, 0u}, std::pair{0u, 0u}, std::pair{5u, 1u}}) {
        uint8_t* dst = nullptr;
        auto e = b.PageGetRead(block, page, w, dst);
        ASSERT_TRUE(e) << block << "/" << page;
        EXPECT_EQ(e->code, 0x28u);
        EXPECT_EQ(e->file, kFile);
        EXPECT_TRUE(e->text.empty());
        bbm_bench::PageData d;
        EXPECT_TRUE(b.PageGet(block, page, w, d));
    }
    // A window one byte short of the last page.
    w.pWindowLast -= 1;
    uint8_t* dst = nullptr;
    EXPECT_FALSE(b.PageGetRead(3, 0, w, dst));
    EXPECT_TRUE(b.PageGetRead(3, 1, w, dst));
    ImagePageInfo none{};
    EXPECT_TRUE(b.PageGetRead(2, 0, none, dst));
}

// Block 5 bad on socket 2: no socket gets data for it, socket 2's translation of it is 0; with
// "BBM RB: Read Bad Blocks" it is handed out as any block.
TEST(ReadBackTest, BadBlocksAreWithheldUnlessAskedFor) {
    for (uint32_t readBad : {0u, 1u}) {
        SCOPED_TRACE(readBad);
        SchemeBench b(Geo());
        ParamsSet(b.host, {{kReadBad, readBad}});
        ASSERT_FALSE(b.Create(kId));
        const auto r = b.PowerUp({{{}, {}, {5}, {}}});
        ASSERT_FALSE(r.error);
        b.ImageMake();
        auto w = b.Window(0, 1024);
        platform::DebugClear();
        for (uint32_t page = 0; page < 2; ++page) {
            bbm_bench::PageData d;
            ASSERT_FALSE(b.PageGet(5, page, w, d));
            for (uint8_t* p : d.ptrs) EXPECT_EQ(p, readBad ? b.ImagePage(5, page) : nullptr);
        }
        EXPECT_EQ(b.Translate(5), readBad ? (Phys{5, 5, 5, 5}) : (Phys{5, 5, 0, 5}));
        EXPECT_EQ(b.Translate(6), (Phys{6, 6, 6, 6}));
        EXPECT_EQ(platform::DebugText(), readBad ? "" :
                  "PageDataGetRead Bad block at dut #2, block #5\n"   // page 0 only
                  "BlockNumTranslate Bad block at dut #2, block #5\n");
    }
}

// The bad-block tests of move mode look at the device block read, image block + From.
TEST(ReadBackTest, MoveModeWithholdsTheDeviceBlocksThatAreBad) {
    SchemeBench b(Geo());
    ParamsSet(b.host, {{kMove, 1}, {kFrom, 100}, {kTotal, 50}});
    ASSERT_FALSE(b.Create(kId));
    ASSERT_FALSE(b.PowerUp({{{7}, {105}, {}, {}}}).error);
    b.ImageMake();
    auto w = b.Window(0, 1024);
    uint8_t* dst = nullptr;
    ASSERT_FALSE(b.PageGetRead(5, 1, w, dst));
    EXPECT_EQ(dst, nullptr);
    EXPECT_EQ(b.Translate(5), (Phys{105, 0, 105, 105}));
    // Device block 7 is bad, image block 7 (device block 107) is not.
    ASSERT_FALSE(b.PageGetRead(7, 1, w, dst));
    EXPECT_EQ(dst, b.ImagePage(7, 1));
    EXPECT_EQ(b.Translate(7), (Phys{107, 107, 107, 107}));
}

// No power-up check fails a socket: block 0 bad, the required-good area, and more bad blocks
// than the budget; every one of the bad blocks is still withheld, also those past the list.
TEST(ReadBackTest, PowerUpFailsNoSocketAndForgetsNoBadBlock) {
    Geometry g = Geo();
    g.blkBadMax = 2;
    SchemeBench b(g);
    ParamsSet(b.host, {{"Required good block area: Start block", 0}, {"Required good block area: Number of blocks", 8}});
    ASSERT_FALSE(b.Create(kId));
    const auto r = b.PowerUp({{{0, 3, 4, 6, 9, 11}, {2}, {}, {}}});
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.readNotify, 0);
    EXPECT_TRUE(b.host.Failures().empty());
    b.ImageMake();
    auto w = b.Window(0, 1024);
    for (uint32_t block = 0; block < 13; ++block) {
        const bool bad = block == 0 || block == 2 || block == 3 || block == 4 || block == 6 || block == 9 || block == 11;
        uint8_t* dst = nullptr;
        ASSERT_FALSE(b.PageGetRead(block, 0, w, dst));
        EXPECT_EQ(dst, bad ? nullptr : b.ImagePage(block, 0)) << block;
        EXPECT_EQ(b.Translate(block)[0], bad && block != 2 ? 0u : block) << block;
    }
    // New devices forget the old ones' bad blocks.
    ASSERT_FALSE(b.PowerUp({}).error);
    uint8_t* dst = nullptr;
    ASSERT_FALSE(b.PageGetRead(11, 0, w, dst));
    EXPECT_EQ(dst, b.ImagePage(11, 0));
}

// ---- special mark ----

TEST(ReadBackTest, MarkStyleBuildsAOnePositionTable) {
    struct Case {
        const char* what;
        uint32_t style, location;
        std::vector<uint16_t> head;   // the entries up to the location and one past it
    };
    const Case cases[] = {
        {"style 4 at 0", 4, 0, {4, 15}},
        {"style 3 at 5", 3, 5, {0, 0, 0, 0, 0, 3, 15}},
        {"style 1 at the last spare word", 1, 15, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(Geo());
        ParamsSet(b.host, {{kStyle, c.style}, {kLocation, c.location}});
        ASSERT_FALSE(b.Create(kId));
        EXPECT_EQ(b.mgr->HasSpecialBBmark(), 1);
        const uint16_t* t = b.mgr->GetSpecialBBmark();
        ASSERT_NE(t, nullptr);
        // 16 spare words + 10 entries; every entry past the location is the end code.
        std::vector<uint16_t> got(t, t + 26);
        std::vector<uint16_t> want = c.head;
        want.resize(26, 15);
        EXPECT_EQ(got, want);
        char line[96];
        std::snprintf(line, sizeof line, "BB mark located at #%uth of spare area, style is 0x%X\n", c.location, c.style);
        EXPECT_TRUE(Has(b.host.EventLog(), line));
    }
}

// The case of the description: style 4 at location 0 on a 64-word spare area.
TEST(ReadBackTest, MarkTableOnTheCompiledSpareArea) {
    Geometry g = Geo();
    g.spareWords = 64;
    SchemeBench b(g);
    ParamsSet(b.host, {{kStyle, 4}, {kLocation, 0}});
    ASSERT_FALSE(b.Create(kId));
    const uint16_t* t = b.mgr->GetSpecialBBmark();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], 4);
    for (uint32_t i = 1; i <= 64; ++i) EXPECT_EQ(t[i], 15) << i;
}

TEST(ReadBackTest, MarkStyleSettings) {
    struct Case {
        const char* what;
        std::vector<Param> params;
        std::optional<std::string> error;   // text of the 0x229 raised
        int has;                            // HasSpecialBBmark when it stands
    };
    const Case cases[] = {
        {"no style", {}, std::nullopt, 0},
        {"style 0: standard marks", {{kStyle, 0}, {kLocation, 99}}, std::nullopt, 0},
        {"location missing", {{kStyle, 3}}, "'BBM RB: BB Mark Location' missed", 0},
        {"location at the spare size", {{kStyle, 3}, {kLocation, 16}}, "'BBM RB: BB Mark Location' has bad value", 0},
        {"location far out", {{kStyle, 3}, {kLocation, 0xFFFFFFFFu}}, "'BBM RB: BB Mark Location' has bad value", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeBench b(Geo());
        ParamsSet(b.host, c.params);
        auto e = b.Create(kId);
        ASSERT_EQ(e.has_value(), c.error.has_value());
        if (e) {
            EXPECT_EQ(e->code, 0x229u);
            EXPECT_EQ(e->file, kFile);
            EXPECT_EQ(e->text, *c.error);
            b.Destroy();
            EXPECT_TRUE(b.host.LeakCheck().empty());
            continue;
        }
        EXPECT_EQ(b.mgr->HasSpecialBBmark(), c.has);
        EXPECT_EQ(b.mgr->GetSpecialBBmark(), nullptr);
    }
}

// Without host memory for the table the scheme still says it has one; StdNand then reads the
// plain mark. A second Initialize gives the first table back.
TEST(ReadBackTest, MarkTableWithoutMemoryAndRebuilt) {
    {
        SchemeBench b(Geo());
        ParamsSet(b.host, {{kStyle, 3}, {kLocation, 2}});
        b.host.FailAllocFrom(1);
        ASSERT_FALSE(b.Create(kId));
        EXPECT_EQ(b.mgr->HasSpecialBBmark(), 1);
        EXPECT_EQ(b.mgr->GetSpecialBBmark(), nullptr);
        EXPECT_FALSE(Has(b.host.EventLog(), "BB mark located at #2th of spare area, style is 0x3\n"));
    }
    SchemeBench b(Geo());
    ParamsSet(b.host, {{kStyle, 3}, {kLocation, 2}});
    ASSERT_FALSE(b.Create(kId));
    ASSERT_FALSE(b.host.RunOp([&] { b.mgr->Initialize(); }));
    b.host.ParamSet(kStyle, 0);
    ASSERT_FALSE(b.host.RunOp([&] { b.mgr->Initialize(); }));
    EXPECT_EQ(b.mgr->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(b.mgr->HasSpecialBBmark(), 0);
    EXPECT_TRUE(b.host.LeakCheck().empty());
}

// ---------------------------------------------------------------------------------------------
// Jobs on the simulated programmer (the compiled-in device: 1024 blocks of 64 pages)

struct Rig {
    sim::Programmer prog;
    std::vector<uint8_t> image;
    uint32_t pageBytes, mainBytes, pages;

    Rig(uint32_t imageBlocks, const std::vector<Param>& params, const std::array<std::vector<uint32_t>, 4>& bad,
        const std::vector<uint32_t>& markBytes = {}) {
        const sim::NandGeometry& g = prog.Device(0).Geometry();
        pageBytes = g.PageBytes();
        mainBytes = g.MainBytes();
        pages = g.pages_per_block;
        image.resize(size_t(imageBlocks) * pages * pageBytes);
        for (size_t k = 0; k < image.size(); ++k)
            image[k] = k % pageBytes >= mainBytes ? 0xFF : uint8_t(k * 13 + k / 509);
        prog.host().ParamSet("Bad block handling type", kId);
        ParamsSet(prog.host(), params);
        prog.host().ImageSet(image);
        for (unsigned s = 0; s < 4; ++s) {
            sim::NandFaults f;
            f.bad_blocks.insert(bad[s].begin(), bad[s].end());
            f.mark_bytes = markBytes;
            prog.FaultsSet(s, f);
        }
    }
    sim::JobResult Run(std::vector<sim::JobOp> ops) {
        sim::JobPlan plan;
        plan.ops = std::move(ops);
        return prog.JobRun(plan);
    }
    bool Holds(unsigned s, uint32_t phys, uint32_t logical) {
        for (uint32_t pg = 0; pg < pages; ++pg) {
            const auto page = prog.Device(s).PageGet(prog.Device(s).Row(phys, pg));
            if (!std::equal(page.begin(), page.end(), image.begin() + long((size_t(logical) * pages + pg) * pageBytes)))
                return false;
        }
        return true;
    }
    bool Untouched(unsigned s, uint32_t phys) {
        for (uint32_t pg = 0; pg < pages; ++pg)
            if (prog.Device(s).ProgramCount(prog.Device(s).Row(phys, pg)) != 0) return false;
        return true;
    }
    // Image block `block` of the read image equals image block `logical` of the image (or is
    // all 0xFF, the host's fill, for logical < 0).
    bool ReadHolds(const sim::JobResult& r, uint32_t block, int logical) {
        const size_t blockBytes = size_t(pages) * pageBytes;
        if (r.read_image.size() < (block + 1) * blockBytes) return false;
        const auto at = r.read_image.begin() + long(block * blockBytes);
        if (logical < 0) return std::all_of(at, at + long(blockBytes), [](uint8_t v) { return v == 0xFF; });
        return std::equal(at, at + long(blockBytes), image.begin() + long(size_t(logical) * blockBytes));
    }
};

const std::vector<sim::JobOp> kAllOps = {sim::JobOp::kErase, sim::JobOp::kProgram, sim::JobOp::kVerify,
                                         sim::JobOp::kRead};

// Same places, blocks 2 to 5: blocks outside and the block bad on one socket are written on no
// socket and read back as nothing; block 0 bad fails no socket.
TEST(ReadBackJob, SamePlacesWindowWritesVerifiesAndReadsItsGoodBlocks) {
    Rig rig(8, {{kFrom, 2}, {kTotal, 4}}, {{{}, {3}, {0}, {7}}});
    const sim::JobResult r = rig.Run(kAllOps);
    ASSERT_TRUE(r.completed);
    const std::array<std::vector<uint32_t>, 4> bad = {{{}, {3}, {0}, {7}}};
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.socket_passed[s]);
        EXPECT_EQ(r.bad_blocks[s], bad[s]);
        for (uint32_t blk : {2u, 4u, 5u}) EXPECT_TRUE(rig.Holds(s, blk, blk)) << blk;
        for (uint32_t blk : {0u, 1u, 3u, 6u, 7u, 8u}) EXPECT_TRUE(rig.Untouched(s, blk)) << blk;
    }
    for (const auto& step : r.steps) EXPECT_TRUE(step.Passed()) << step.name;
    for (uint32_t blk : {2u, 4u, 5u}) EXPECT_TRUE(rig.ReadHolds(r, blk, int(blk))) << blk;
    for (uint32_t blk : {0u, 1u, 3u, 6u, 7u}) EXPECT_TRUE(rig.ReadHolds(r, blk, -1)) << blk;
}

// Move mode, device blocks 100 to 102 at image blocks 0 to 2; device block 101 is bad on socket
// 1, so image block 1 is written and read nowhere, and socket 1's block 0 (its translation)
// stays untouched too. The image blocks past the window are erased (data there would refuse the
// job).
TEST(ReadBackJob, MovedWindowGoesToTheImageStart) {
    Rig rig(5, {{kMove, 1}, {kFrom, 100}, {kTotal, 3}}, {{{}, {101}, {}, {}}});
    std::fill(rig.image.begin() + ptrdiff_t(size_t(3) * rig.pages * rig.pageBytes), rig.image.end(), 0xFF);
    rig.prog.host().ImageSet(rig.image);
    const sim::JobResult r = rig.Run(kAllOps);
    ASSERT_TRUE(r.completed);
    for (const auto& step : r.steps) EXPECT_TRUE(step.Passed()) << step.name;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.socket_passed[s]);
        EXPECT_TRUE(rig.Holds(s, 100, 0));
        EXPECT_TRUE(rig.Holds(s, 102, 2));
        for (uint32_t blk : {0u, 1u, 2u, 3u, 4u, 101u, 103u}) EXPECT_TRUE(rig.Untouched(s, blk)) << blk;
        EXPECT_EQ(rig.prog.Device(s).ProgrammedRows().size(), size_t(2) * rig.pages);
    }
    EXPECT_TRUE(rig.ReadHolds(r, 0, 0));
    EXPECT_TRUE(rig.ReadHolds(r, 2, 2));
    for (uint32_t blk : {1u, 3u, 4u}) EXPECT_TRUE(rig.ReadHolds(r, blk, -1)) << blk;
}

// A read job of devices written before: a bad block's pages (its factory mark included) come
// back only when asked for.
TEST(ReadBackJob, ReadJobReturnsBadBlocksOnlyWhenAsked) {
    for (uint32_t readBad : {0u, 1u}) {
        SCOPED_TRACE(readBad);
        Rig rig(4, {{kReadBad, readBad}}, {{{2}, {}, {}, {}}});
        std::vector<uint8_t> page(rig.pageBytes, 0x5A);
        for (unsigned s = 0; s < 4; ++s) ASSERT_TRUE(rig.prog.Device(s).PagePreload(rig.prog.Device(s).Row(1, 3), page.data()));
        const sim::JobResult r = rig.Run({sim::JobOp::kRead});
        ASSERT_TRUE(r.completed);
        const size_t blockBytes = size_t(rig.pages) * rig.pageBytes;
        ASSERT_EQ(r.read_image.size(), 4 * blockBytes);
        EXPECT_TRUE(std::equal(page.begin(), page.end(), r.read_image.begin() + long(blockBytes + 3 * rig.pageBytes)));
        // Block 2's mark byte on its first mark page.
        const size_t mark = 2 * blockBytes + rig.mainBytes;
        EXPECT_EQ(r.read_image[mark], readBad ? 0x00 : 0xFF);
    }
}

// The special mark replaces the plain one at power-up: with style 3 (low byte) at spare byte 5,
// a block marked at byte 0 alone is good and one marked at byte 5 alone is bad.
TEST(ReadBackJob, SpecialMarkDecidesTheBadBlocks) {
    Rig rig(4, {{kStyle, 3}, {kLocation, 5}}, {{{9}, {}, {12}, {}}}, {5});
    const sim::NandGeometry& g = rig.prog.Device(0).Geometry();
    auto markAt = [&](unsigned s, uint32_t block, uint32_t spareByte) {
        std::vector<uint8_t> p(rig.pageBytes, 0xFF);
        p[rig.mainBytes + spareByte] = 0x00;
        for (uint32_t pg : g.mark.pages) ASSERT_TRUE(rig.prog.Device(s).PagePreload(rig.prog.Device(s).Row(block, pg), p.data()));
    };
    markAt(1, 6, 0);
    markAt(3, 7, 5);
    const sim::JobResult r = rig.Run({sim::JobOp::kRead});
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(r.bad_blocks[0], (std::vector<uint32_t>{9}));
    EXPECT_EQ(r.bad_blocks[1], (std::vector<uint32_t>{}));
    EXPECT_EQ(r.bad_blocks[2], (std::vector<uint32_t>{12}));
    EXPECT_EQ(r.bad_blocks[3], (std::vector<uint32_t>{7}));
    EXPECT_TRUE(Has(r.event_log, "BB mark located at #5th of spare area, style is 0x3\n"));
}

} // namespace
