// The simulated NAND device: geometry from the definition records, the command set, AND
// semantics and the program log, busy timing, each injected fault, and raw dumps.

#include <gtest/gtest.h>

#include "test_tmp.h"

#include <cstdio>
#include <sstream>

#include "algorithm/DeviceDef.h"
#include "nand_driver.h"
#include "platform/clock.h"
#include "sim/nand_device.h"

using sim::NandDevice;
using sim::NandFaults;
using sim::NandGeometry;
using simtest::Driver;

namespace {

// Runs a 32-bit xorshift generator and keeps the low byte of each state, so a given n and seed
// yield the same bytes on every run and a failing comparison can be repeated. The + 1 keeps seed 0
// from starting at state 0, which xorshift can't leave: every byte would then be 0x00. The
// multiplier is odd, so two different seeds start from different states.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return v;
}

} // namespace

// ---- geometry -------------------------------------------------------------------------------

TEST(NandGeometry, CompiledDefinitionGivesTheDeviceShape) {
    // Shape values are compared with the definition's own records where one holds them and with
    // literals elsewhere, so a change to the compiled definition shows up here as a mismatch on
    // the literal lines.
    const DEVICE_DEFINITION& def = CompiledDeviceDef();
    NandGeometry g = sim::NandGeometryCompiled();
    EXPECT_EQ(g.blocks, def.pNandParams->ulDevBlocks);
    EXPECT_EQ(g.pages_per_block, def.pNandParams->ulPagesPerBlk);
    // On an 8-bit bus a word is one byte, so 2048 main and 64 spare words make the 2112-byte page
    // that the "compiled" shape is expected to have further down.
    EXPECT_EQ(g.main_words, 2048u);
    EXPECT_EQ(g.spare_words, 64u);
    EXPECT_EQ(g.bus_bytes, 1u);
    EXPECT_EQ(g.col_cycles, 2u);
    // Two row cycles carry 16 bits. With 1024 blocks of 64 pages the device has 65536 rows, which
    // exactly fills them; one more block would need a third cycle.
    EXPECT_EQ(g.row_cycles, 2u);
    EXPECT_TRUE(g.large_page);
    // The two ID bytes are indexed next, so a shorter ID must end the test here instead of reading
    // past the vector.
    ASSERT_GE(g.id.size(), 2u);
    EXPECT_EQ(g.id[0], def.pDevParms->usManufId);
    EXPECT_EQ(g.id[1], 0xA1);
    EXPECT_EQ(g.mark.spare_byte, 0u);   // ulBBMarkOffset 0x8000: explicit byte 0
    EXPECT_EQ(g.mark.pages, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(g.timings.prog_busy, def.Timings.ulProgBusyNs);
    EXPECT_EQ(g.timings.read_busy, def.Timings.ulReadBusyNs);
    // The dump and the definition's device size agree.
    EXPECT_EQ(g.DumpBytes(), def.pDevParms->ulDevSize);
}

// Feeds hand-made records through NandGeometryFrom and checks what is derived from them. Bit 15 of
// the mark offset makes the low bits an explicit spare byte, so 0x8005 gives byte 5 and 0x8000
// gives byte 0, while a plain 0 falls back to the default for the bus width. The option flags
// choose the mark pages and the ALE style chooses the column and row cycle counts.
TEST(NandGeometry, RecordsDecideMarkPlaceCyclesAndBus) {
    DEVPARMS parms = CompiledDevParms();
    StdNandParamsPins nand = CompiledNandParams();
    // The first four fields are inputs and the want_ fields are the expected results. Flags 0x10
    // mark the last page alone, 0x60 mark pages 0 and 62, and 0x70 give the union 0, 62 and 63.
    struct Case {
        uint32_t mark_offset, option_flags, ale_style, width;
        uint32_t want_byte;
        std::vector<uint32_t> want_pages;
        uint32_t want_col, want_row;
    } cases[] = {
        {0x8005, 0x00, 2, 8, 5, {0, 1}, 2, 2},
        {0x0000, 0x00, 0, 8, 5, {0, 1}, 1, 2},     // default by width: byte 5 on 8 bits
        {0x0000, 0x10, 1, 16, 0, {63}, 1, 3},      // 16 bits: byte 0; last page only
        {0x8000, 0x70, 3, 8, 0, {0, 62, 63}, 2, 3},
        {0x8000, 0x60, 7, 8, 0, {0, 62}, 2, 3},
    };
    for (const auto& c : cases) {
        // The same two records are reused for all rows. This is sound because every field a row
        // varies is overwritten on each pass, so nothing carries over from the row before.
        parms.ulBBMarkOffset = c.mark_offset;
        parms.ulOptionFlags = c.option_flags;
        parms.ucDataWidth = uint8_t(c.width);
        nand.ulAleStyle = c.ale_style;
        NandGeometry g = sim::NandGeometryFrom(parms, nand);
        SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << c.mark_offset << " flags 0x" << c.option_flags);
        EXPECT_EQ(g.mark.spare_byte, c.want_byte);
        EXPECT_EQ(g.mark.pages, c.want_pages);
        EXPECT_EQ(g.col_cycles, c.want_col);
        EXPECT_EQ(g.row_cycles, c.want_row);
        EXPECT_EQ(g.bus_bytes, c.width / 8);
    }
}

// The page size is counted in bytes whatever the bus width: "x16" also has 2112 bytes per page,
// which is 1056 words of two bytes.
TEST(NandGeometry, NamedShapes) {
    struct Case {
        const char* name;
        uint32_t page_bytes, blocks, bus;
        bool large;
    } cases[] = {
        {"compiled", 2112, 1024, 1, true}, {"x16", 2112, 1024, 2, true}, {"smallpage", 528, 4096, 1, false},
        {"4k", 4320, 2048, 1, true},       {"2048blocks", 2112, 2048, 1, true}, {"tiny", 72, 16, 1, true},
    };
    for (const auto& c : cases) {
        NandGeometry g;
        // A failed lookup ends the test, because the checks below would otherwise compare a
        // geometry that was not filled in.
        ASSERT_TRUE(sim::NandGeometryByName(c.name, &g)) << c.name;
        EXPECT_EQ(g.PageBytes(), c.page_bytes) << c.name;
        EXPECT_EQ(g.blocks, c.blocks) << c.name;
        EXPECT_EQ(g.bus_bytes, c.bus) << c.name;
        EXPECT_EQ(g.large_page, c.large) << c.name;
        // Enough row cycles for every page of the device.
        EXPECT_LE(uint64_t(g.Pages()), uint64_t(1) << (8 * g.row_cycles)) << c.name;
    }
    NandGeometry g;
    // An unknown name must be reported through the return value, which is what lets callers such
    // as the line above rely on it.
    EXPECT_FALSE(sim::NandGeometryByName("nonesuch", &g));
}

// ---- commands and semantics ---------------------------------------------------------------

TEST(NandDevice, ReadIdAnswersTheDefinitionsBytes) {
    NandDevice dev(sim::NandGeometryCompiled());
    Driver d{dev};
    auto id = d.ReadId(4);
    EXPECT_EQ(id, (std::vector<uint16_t>{0x2C, 0xA1, 0x80, 0x15}));
    EXPECT_TRUE(dev.Violations().empty());
}

// Programs one full page per shape and compares it both in the array (PageGet) and over the bus
// (the driver's reads), so an error in the write path can be told from one in the read path.
TEST(NandDevice, ProgramReadRoundTripOnEveryShape) {
    for (const char* name : {"tiny", "compiled", "x16", "smallpage", "4k"}) {
        NandGeometry g;
        ASSERT_TRUE(sim::NandGeometryByName(name, &g));
        NandDevice dev(g);
        Driver d{dev};
        // The highest row uses the most address bits. On the compiled shape it is 1023 * 64 + 63 =
        // 65535, so a row byte that is lost or swapped with a column byte would select another
        // page.
        uint32_t row = d.dev.Row(g.blocks - 1, g.pages_per_block - 1);   // the highest row
        auto data = Pattern(g.PageBytes(), 7);
        // 0xE0 is the passing status: 0x80 for not write-protected plus 0x60 for the ready bits,
        // with the fail bit 0x01 clear. The other tests use the same value.
        EXPECT_EQ(d.ProgramBytes(row, data), 0xE0) << name;
        EXPECT_EQ(dev.PageGet(row), data) << name;
        // The large-page shapes go through the whole-page helper. The small page is read as
        // PageWords() words from column 0 and then turned into bytes, so both branches compare the
        // same data.
        if (g.large_page) EXPECT_EQ(d.ReadPageBytes(row), data) << name;
        else EXPECT_EQ(d.Bytes(d.Read(row, 0, g.PageWords())), data) << name;
        EXPECT_EQ(dev.ProgramCount(row), 1u) << name;
        EXPECT_EQ(dev.PagesStored(), 1u) << name;
        // Calling front() on an empty list would be undefined, but gtest evaluates the streamed
        // message only when the check has failed, and then there is at least one entry.
        EXPECT_TRUE(dev.Violations().empty()) << name << ": " << dev.Violations().front();
    }
}

TEST(NandDevice, ProgrammingOnlyClearsBitsAndIsLogged) {
    NandDevice dev(sim::NandGeometryTiny());
    Driver d{dev};
    uint32_t row = dev.Row(3, 2);
    EXPECT_TRUE(dev.PageErased(row));
    EXPECT_EQ(d.Program(row, 0, {0xF0, 0x0F, 0xFF}), 0xE0);
    // Programming ANDs the new data into the page: 0xF0 & 0x3C = 0x30, 0x0F & 0xFF = 0x0F and 0xFF
    // & 0x00 = 0x00. The fourth byte read below was not written and is still 0xFF.
    EXPECT_EQ(d.Program(row, 0, {0x3C, 0xFF, 0x00}), 0xE0);
    auto words = d.Read(row, 0, 4);
    EXPECT_EQ(words, (std::vector<uint16_t>{0x30, 0x0F, 0x00, 0xFF}));
    EXPECT_EQ(dev.ProgramCount(row), 2u);   // a second program since the erase shows
    // A page programmed with 0xFF is told apart from one never programmed.
    uint32_t ff = dev.Row(3, 3);
    // The content of this page is the same as when erased, so PageErased and ProgramCount must
    // rest on a record of the program operation and not on the bytes.
    EXPECT_EQ(d.ProgramBytes(ff, std::vector<uint8_t>(dev.Geometry().PageBytes(), 0xFF)), 0xE0);
    EXPECT_FALSE(dev.PageErased(ff));
    EXPECT_EQ(dev.ProgramCount(ff), 1u);
    EXPECT_EQ(dev.PageGet(ff), std::vector<uint8_t>(dev.Geometry().PageBytes(), 0xFF));
    // The rows come back in ascending order, here 3 * 4 + 2 = 14 and 15 for the tiny shape's four
    // pages per block.
    EXPECT_EQ(dev.ProgrammedRows(), (std::vector<uint32_t>{row, ff}));
}

TEST(NandDevice, EraseSetsTheBlockToFFAndClearsItsLog) {
    NandDevice dev(sim::NandGeometryTiny());
    Driver d{dev};
    // Block 5 is filled on all four of its pages, and the first page of block 6 gets data too, so
    // an erase that stops short or runs over into the next block is noticed.
    for (uint32_t p = 0; p < 4; ++p) d.Program(dev.Row(5, p), 0, {0x00, 0x11});
    d.Program(dev.Row(6, 0), 0, {0x22});
    EXPECT_EQ(d.Erase(5), 0xE0);
    for (uint32_t p = 0; p < 4; ++p) {
        EXPECT_TRUE(dev.PageErased(dev.Row(5, p)));
        EXPECT_EQ(dev.ProgramCount(dev.Row(5, p)), 0u);
        EXPECT_EQ(d.Read(dev.Row(5, p), 0, 2), (std::vector<uint16_t>{0xFF, 0xFF}));
    }
    EXPECT_EQ(d.Read(dev.Row(6, 0), 0, 1), (std::vector<uint16_t>{0x22}));   // the next block kept
    EXPECT_EQ(dev.EraseCount(5), 1u);
    EXPECT_EQ(dev.EraseCount(6), 0u);
}

TEST(NandDevice, ColumnAddressingRandomOutputAndResumeAfterStatus) {
    NandDevice dev(sim::NandGeometryTiny());
    Driver d{dev};
    uint32_t row = dev.Row(1, 1);
    auto data = Pattern(dev.Geometry().PageBytes(), 3);
    d.ProgramBytes(row, data);
    // Read from a column in the spare area.
    EXPECT_EQ(d.Read(row, 64, 2), (std::vector<uint16_t>{data[64], data[65]}));
    // Random data output jumps to another column of the same register.
    dev.Command(0x05);
    // The column goes out as two cycles, low byte first, so 10 then 0 means column 10. No row is
    // sent and no wait follows: the data is taken from the page already in the register.
    dev.Address(10);
    dev.Address(0);
    dev.Command(0xE0);
    EXPECT_EQ(dev.DataRead(), data[10]);
    // Status in the middle, then a plain 0x00 resumes data output where it stood.
    EXPECT_EQ(d.StatusRead(), 0xE0);
    // No address cycles follow this 0x00, which sets it apart from the start of a new page read.
    // The read of column 10 had moved the column on, so output resumes at 11.
    dev.Command(0x00);
    EXPECT_EQ(dev.DataRead(), data[11]);
    // Random data input moves the column within a program.
    uint32_t row2 = dev.Row(1, 2);
    dev.Command(0x80);
    d.Addr(0, row2);
    dev.DataWrite(0x01);
    dev.Command(0x85);
    // Column 70 in low-then-high order. 0x85 keeps the data already entered, so both bytes are
    // committed by the single 0x10 below.
    dev.Address(70);
    dev.Address(0);
    dev.DataWrite(0x02);
    dev.Command(0x10);
    // The result is read from the array only after the busy period, when the program has ended.
    d.WaitReady();
    auto page = dev.PageGet(row2);
    EXPECT_EQ(page[0], 0x01);
    EXPECT_EQ(page[70], 0x02);
    // A column skipped during data input stays 0xFF in the register, which leaves the array
    // unchanged under AND.
    EXPECT_EQ(page[1], 0xFF);
    EXPECT_TRUE(dev.Violations().empty());
}

TEST(NandDevice, SmallPagePointerCommands) {
    NandDevice dev(sim::NandGeometrySmallPage());
    Driver d{dev};
    uint32_t row = dev.Row(2, 0);
    auto data = Pattern(528, 11);
    d.ProgramBytes(row, data);
    // The last argument is the read command, which selects the area that the column counts from:
    // 0x00 starts at byte 0, 0x01 at byte 256 and 0x50 at the spare area, byte 512. Column 5 with
    // 0x50 therefore reads byte 517.
    EXPECT_EQ(d.Read(row, 4, 1, 0x00), (std::vector<uint16_t>{data[4]}));
    EXPECT_EQ(d.Read(row, 4, 1, 0x01), (std::vector<uint16_t>{data[256 + 4]}));
    EXPECT_EQ(d.Read(row, 5, 1, 0x50), (std::vector<uint16_t>{data[512 + 5]}));
    EXPECT_TRUE(dev.Violations().empty());
}

TEST(NandDevice, SixteenBitBusStoresWordsLowByteFirst) {
    NandDevice dev(sim::NandGeometryX16());
    Driver d{dev};
    uint32_t row = dev.Row(0, 5);
    // Columns count words on this bus, so column 1024 is byte 2048, the first spare byte. The word
    // 0x1234 is stored as 0x34, 0x12.
    d.Program(row, 1024, {0x1234, 0xABCD});   // spare words 0 and 1
    auto page = dev.PageGet(row);
    EXPECT_EQ(page[2048], 0x34);
    EXPECT_EQ(page[2049], 0x12);
    EXPECT_EQ(page[2050], 0xCD);
    EXPECT_EQ(d.Read(row, 1024, 3), (std::vector<uint16_t>{0x1234, 0xABCD, 0xFFFF}));
}

// ---- time -----------------------------------------------------------------------------------

TEST(NandDevice, BusyPeriodsFollowTheTimings) {
    NandGeometry g = sim::NandGeometryTiny();
    // The start functions are lambdas without captures, which is what allows them to be held as
    // plain function pointers. Each one issues a full command sequence up to the cycle that makes
    // the device busy.
    struct Case {
        const char* what;
        uint64_t busy;
        void (*start)(Driver&);
    } cases[] = {
        {"read", g.timings.read_busy, [](Driver& d) { d.dev.Command(0x00); d.Addr(0, 4); d.dev.Command(0x30); }},
        {"program", g.timings.prog_busy, [](Driver& d) { d.dev.Command(0x80); d.Addr(0, 4); d.dev.DataWrite(0); d.dev.Command(0x10); }},
        {"erase", g.timings.erase_busy, [](Driver& d) { d.dev.Command(0x60); d.Addr(0, 4, false); d.dev.Command(0xD0); }},
        {"reset", g.timings.reset_busy, [](Driver& d) { d.dev.Command(0xFF); }},
    };
    for (const auto& c : cases) {
        NandDevice dev(g);
        Driver d{dev};
        // The simulated clock runs on across tests and loop passes, so the expected end is
        // computed from the time read here and not from zero.
        uint64_t t0 = platform::SimTimeNs();
        c.start(d);
        // Bus cycles add nothing to this sum, since this device was not told to charge cycle time.
        // The busy period is the write-enable-to-busy delay plus the operation's own time.
        uint64_t end = t0 + g.timings.we_to_busy + c.busy;
        EXPECT_EQ(dev.BusyUntilNs(), end) << c.what;
        EXPECT_FALSE(dev.Ready()) << c.what;
        // The status command is accepted while the device is busy; the empty violation list at the
        // end of the pass confirms it.
        dev.Command(0x70);
        EXPECT_EQ(dev.DataRead(), 0x80) << c.what;   // busy: ready bits low, write-protect bit high
        // Stops one nanosecond before the end, so that this step and the next pin the busy period
        // exactly: still busy at end - 1, ready at end.
        platform::SimTimeAdvance(end - platform::SimTimeNs() - 1);
        EXPECT_FALSE(dev.Ready()) << c.what;
        platform::SimTimeAdvance(1);
        EXPECT_TRUE(dev.Ready()) << c.what;
        EXPECT_EQ(dev.DataRead(), 0xE0) << c.what;   // status reads follow the line
        EXPECT_TRUE(dev.Violations().empty()) << c.what;
    }
}

TEST(NandDevice, CycleTimeChargedWhenDrivenAlone) {
    NandDevice dev(sim::NandGeometryTiny());
    dev.CycleTimeCharge(true);
    uint64_t t0 = platform::SimTimeNs();
    dev.Command(0x90);
    dev.Address(0);
    dev.DataRead();
    const auto& t = dev.Geometry().timings;
    // The command and the address are one write cycle each and the data read is one read cycle.
    EXPECT_EQ(platform::SimTimeNs() - t0, 2 * t.write_cycle + t.read_cycle);
}

// Each slip must add exactly one entry, in the order made, because the checks at the end match the
// entries by index. A slip that also upset a later step would change the count.
TEST(NandDevice, ProtocolSlipsAreRecorded) {
    NandDevice dev(sim::NandGeometryTiny());
    Driver d{dev};
    dev.Command(0x00);
    d.Addr(0, 1);
    dev.Command(0x30);
    dev.DataRead();                 // before the page is loaded
    dev.Command(0x80);              // command while busy
    // Lets the page load finish, so that the following slips are recorded for their own reason and
    // not as commands sent while busy.
    d.WaitReady();
    dev.Command(0x10);              // confirm without a program address
    dev.Address(0x00);              // address outside an address phase
    dev.Command(0x42);              // not a command of this device
    dev.Command(0x60);
    // The tiny device has 16 blocks of 4 pages, rows 0 to 63, so row 64 is the first one outside.
    // The false argument leaves out the column cycles, as an erase takes a row alone.
    d.Addr(0, 16 * 4, false);       // a row the device does not have
    dev.Command(0xD0);
    // The indexing below needs all six entries, so a different count ends the test.
    ASSERT_EQ(dev.Violations().size(), 6u);
    EXPECT_NE(dev.Violations()[0].find("still loading"), std::string::npos);
    EXPECT_NE(dev.Violations()[1].find("command 0x80 while busy"), std::string::npos);
    EXPECT_NE(dev.Violations()[2].find("program confirm without"), std::string::npos);
    EXPECT_NE(dev.Violations()[3].find("address cycle outside"), std::string::npos);
    EXPECT_NE(dev.Violations()[4].find("unknown command 0x42"), std::string::npos);
    EXPECT_NE(dev.Violations()[5].find("beyond the device"), std::string::npos);
}

// ---- faults ---------------------------------------------------------------------------------

TEST(NandFaults, FactoryMarksSitWhereTheDeviceKeepsThem) {
    // The byte positions are offsets within the whole page. The tiny shape has 64 main bytes, so
    // on an 8-bit bus its spare byte n is page byte 64 + n.
    struct Case {
        const char* what;
        NandGeometry g;
        std::vector<size_t> zero_bytes;   // page bytes that read 0x00 on each mark page
    };
    NandGeometry compiled = sim::NandGeometryTiny();
    compiled.mark.spare_byte = 0;
    NandGeometry byte5 = sim::NandGeometryTiny();
    byte5.mark.spare_byte = 5;
    byte5.mark.pages = {3};
    NandGeometry x16 = sim::NandGeometryTiny();
    // Two bytes per word double the main area to 128 bytes. Spare byte 1 lies in the first spare
    // word, and the mark takes that entire word, bytes 128 and 129.
    x16.bus_bytes = 2;
    x16.mark.spare_byte = 1;
    NandGeometry main_run = sim::NandGeometryTiny();
    // The main-area run adds to the spare mark and does not replace it: bytes 60 to 63 come from
    // the run and byte 64 from the spare area.
    main_run.mark.main_offset = 60;
    main_run.mark.main_length = 4;
    Case cases[] = {
        {"spare byte 0, pages 0 and 1", compiled, {64}},
        {"spare byte 5, last page", byte5, {69}},
        {"16-bit: the whole mark word", x16, {128, 129}},
        {"main-area run", main_run, {60, 61, 62, 63, 64}},
    };
    for (auto& c : cases) {
        NandFaults f;
        f.bad_blocks = {2};
        NandDevice dev(c.g, f);
        for (uint32_t pg = 0; pg < c.g.pages_per_block; ++pg) {
            auto page = dev.PageGet(dev.Row(2, pg));
            bool mark_page = std::find(c.g.mark.pages.begin(), c.g.mark.pages.end(), pg) != c.g.mark.pages.end();
            for (size_t i = 0; i < page.size(); ++i) {
                // Every byte of every page in the block is checked, so a mark that is too wide or
                // sits on the wrong page fails just as a missing one does.
                bool zero = mark_page && std::find(c.zero_bytes.begin(), c.zero_bytes.end(), i) != c.zero_bytes.end();
                ASSERT_EQ(page[i], zero ? 0x00 : 0xFF) << c.what << " page " << pg << " byte " << i;
            }
            EXPECT_EQ(dev.ProgramCount(dev.Row(2, pg)), 0u) << c.what;   // a mark is not a program
        }
        EXPECT_TRUE(dev.MarkPresent(2)) << c.what;
        EXPECT_FALSE(dev.MarkPresent(3)) << c.what;
    }
}

// A factory mark over more spare bytes than the device's own mark byte: every byte asked for
// reads 0x00 on each mark page, from insertion, after an erase and after a dump is loaded; an
// offset past the spare area marks nothing and touches no other byte.
TEST(NandFaults, FactoryMarkCoversTheSpareBytesItIsGiven) {
    // The listed bytes add to the device's own mark byte, so offset 64 (128 on 16 bits) is in
    // every row. On the 16-bit bus a listed byte widens to its word: spare byte 5 is in word 2,
    // giving 128 + 4 and 128 + 5.
    struct Case {
        const char* what;
        uint32_t bus_bytes;
        std::vector<uint32_t> mark_bytes;
        bool spare_all;
        std::vector<size_t> zero_bytes;   // page bytes that read 0x00 on each mark page
    };
    const Case cases[] = {
        {"bytes 5 and 7 beside byte 0", 1, {5, 7}, false, {64, 69, 71}},
        {"byte 0 listed again", 1, {0}, false, {64}},
        {"an offset past the spare area", 1, {8, 1000}, false, {64}},
        {"the whole spare area", 1, {}, true, {64, 65, 66, 67, 68, 69, 70, 71}},
        {"16-bit: the word holding byte 5", 2, {5}, false, {128, 129, 132, 133}},
        {"16-bit: the whole spare area", 2, {}, true,
         {128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143}},
    };
    for (const auto& c : cases) {
        NandGeometry g = sim::NandGeometryTiny();
        g.bus_bytes = c.bus_bytes;
        NandFaults f;
        f.bad_blocks = {2};
        f.mark_bytes = c.mark_bytes;
        f.mark_spare_all = c.spare_all;
        NandDevice dev(g, f);
        // ASSERT_EQ returns from the enclosing function, here the lambda, which must therefore
        // return void. A failure ends this one check, and the later stages of the case still run.
        auto check = [&](const char* when) {
            for (uint32_t pg = 0; pg < g.pages_per_block; ++pg) {
                auto page = dev.PageGet(dev.Row(2, pg));
                bool mark_page = std::find(g.mark.pages.begin(), g.mark.pages.end(), pg) != g.mark.pages.end();
                for (size_t i = 0; i < page.size(); ++i) {
                    bool zero = mark_page && std::find(c.zero_bytes.begin(), c.zero_bytes.end(), i) != c.zero_bytes.end();
                    ASSERT_EQ(page[i], zero ? 0x00 : 0xFF) << c.what << " " << when << " page " << pg << " byte " << i;
                }
            }
            // Looks at all blocks, so a mark that spreads beyond block 2 is caught as well.
            for (uint32_t b = 0; b < g.blocks; ++b) EXPECT_EQ(dev.MarkPresent(b), b == 2) << c.what << " " << when;
        };
        check("at insertion");
        Driver d{dev};
        EXPECT_EQ(d.Erase(2), 0xE0);
        check("after erase");
        std::stringstream dump;
        // A second device without faults supplies an erased dump, all 0xFF. Loading it overwrites
        // the contents, so a mark seen afterwards must have been put back from the fault settings.
        NandDevice(g).DumpWrite(dump);
        ASSERT_TRUE(dev.DumpRead(dump));
        check("after a dump load");
    }
}

TEST(NandFaults, EraseOfABadBlockKeepsOrClearsTheMark) {
    for (bool clears : {false, true}) {
        NandFaults f;
        f.bad_blocks = {4};
        f.erase_clears_mark = clears;
        NandDevice dev(sim::NandGeometryTiny(), f);
        Driver d{dev};
        // The status is a pass in both cases. Whether the mark survived can be learned only by
        // looking at it, not from the erase result.
        EXPECT_EQ(d.Erase(4), 0xE0);
        EXPECT_EQ(dev.MarkPresent(4), !clears);
        EXPECT_EQ(d.Read(dev.Row(4, 0), 64, 1)[0], clears ? 0xFF : 0x00);
    }
}

TEST(NandFaults, ProgramAndEraseFailuresReportFailAndChangeNothing) {
    NandFaults f;
    f.prog_fail_pages = {{1, 2}};
    f.erase_fail_blocks = {3};
    NandDevice dev(sim::NandGeometryTiny(), f);
    Driver d{dev};
    // 0xE1 is the passing status 0xE0 with the fail bit 0x01 set.
    EXPECT_EQ(d.Program(dev.Row(1, 2), 0, {0x00}), 0xE1);
    EXPECT_TRUE(dev.PageErased(dev.Row(1, 2)));
    EXPECT_EQ(d.Program(dev.Row(1, 3), 0, {0x00}), 0xE0);   // the neighbour programs
    // Puts a known byte into the block first; on an erased block, an erase that failed could not
    // be told from one that worked.
    d.Program(dev.Row(3, 0), 0, {0x55});
    EXPECT_EQ(d.Erase(3), 0xE1);
    EXPECT_EQ(dev.PageGet(dev.Row(3, 0))[0], 0x55);
    // The fail bit belongs to the last operation: a good program clears it.
    EXPECT_EQ(d.Program(dev.Row(0, 0), 0, {0x00}), 0xE0);
    EXPECT_EQ(dev.Stats().program_fails, 1u);
    EXPECT_EQ(dev.Stats().erase_fails, 1u);
}

TEST(NandFaults, BitFlipsOnReadStickyAndOneOff) {
    NandFaults f;
    // The key is block and page; each flip gives the byte, the bit and whether it is sticky. Over
    // zero data, bit 0 of byte 0 reads as 0x01 and bit 7 of byte 3 as 0x80.
    f.read_flips[{2, 1}] = {{0, 0, false}, {3, 7, true}};
    NandDevice dev(sim::NandGeometryTiny(), f);
    Driver d{dev};
    uint32_t row = dev.Row(2, 1);
    d.Program(row, 0, {0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(d.Read(row, 0, 4), (std::vector<uint16_t>{0x01, 0x00, 0x00, 0x80}));
    EXPECT_EQ(d.Read(row, 0, 4), (std::vector<uint16_t>{0x00, 0x00, 0x00, 0x80}));   // one-off gone
    EXPECT_EQ(dev.PageGet(row)[3], 0x00);   // the array itself holds the programmed data
    // Two flips on the first read and the sticky one again on the second make three.
    EXPECT_EQ(dev.Stats().flips_applied, 3u);
}

TEST(NandFaults, RandomFlipsReplayFromTheirSeed) {
    NandGeometry g = sim::NandGeometryTiny();
    NandFaults a, b;
    sim::NandFlipsAddRandom(a, g, 1, 1, 5, 42, true);
    sim::NandFlipsAddRandom(b, g, 1, 1, 5, 42, true);
    const auto& fa = a.read_flips[std::make_pair(1u, 1u)];
    const auto& fb = b.read_flips[std::make_pair(1u, 1u)];
    ASSERT_EQ(fa.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(fa[i].byte, fb[i].byte);
        EXPECT_EQ(fa[i].bit, fb[i].bit);
        // A flip beyond the page would have no byte to change, so each generated position has to
        // stay below the page size.
        EXPECT_LT(fa[i].byte, g.PageBytes());
    }
}

TEST(NandFaults, StuckBusyEmptySocketWrongIdWriteProtect) {
    {
        NandFaults f;
        f.stuck_busy = true;
        NandDevice dev(sim::NandGeometryTiny(), f);
        Driver d{dev};
        // The limit makes the wait give up and return false, since this device does not become
        // ready.
        EXPECT_FALSE(d.WaitReady(1000));
        EXPECT_EQ(d.StatusRead(), 0x80);
    }
    {
        NandFaults f;
        f.empty = true;
        NandDevice dev(sim::NandGeometryTiny(), f);
        Driver d{dev};
        EXPECT_FALSE(dev.Present());
        EXPECT_EQ(d.ReadId(2), (std::vector<uint16_t>{0xFFFF, 0xFFFF}));   // the bus floats high
        // An empty socket reads as ready, so a wait on it ends at once. Readiness therefore says
        // nothing about whether a device is there.
        EXPECT_TRUE(dev.Ready());
        d.Program(0, 0, {0x00});
        EXPECT_EQ(dev.PagesStored(), 0u);
    }
    {
        NandFaults f;
        f.id = {0xEC, 0xF1};
        NandDevice dev(sim::NandGeometryTiny(), f);
        Driver d{dev};
        EXPECT_EQ(d.ReadId(2), (std::vector<uint16_t>{0xEC, 0xF1}));
    }
    {
        NandFaults f;
        f.write_protect = true;
        NandDevice dev(sim::NandGeometryTiny(), f);
        Driver d{dev};
        // The ready bits 0x60 remain and the fail bit is clear too, so a caller that tests the
        // fail bit alone would take the blocked program for a success.
        EXPECT_EQ(d.Program(0, 0, {0x00}), 0x60);   // bit 7 low: protected
        EXPECT_TRUE(dev.PageErased(0));
    }
}

TEST(NandFaults, KnobsByNameWithDescriptions) {
    for (const auto& k : sim::NandFaultKnobs()) {
        EXPECT_NE(std::string(k.description), "") << k.name;
    }
    struct Case {
        const char* name;
        const char* value;
        bool ok;
    } cases[] = {
        {"bad_blocks", "3, 0x10,7", true}, {"bad_blocks", "3,x", false},
        {"program_fail", "1/2,5/63", true}, {"program_fail", "12", false},
        {"erase_fail", "9", true},          {"read_flip", "2/1:0:0,2/1:3:7:sticky", true},
        {"read_flip", "2/1:0:8", false},    {"read_flip", "2/1:0:1:forever", false},
        {"stuck_busy", "on", true},         {"stuck_busy", "maybe", false},
        {"empty", "1", true},               {"id", "0xEC,0xDA", true}, {"id", "0x1EC", false},
        {"erase_clears_mark", "true", true}, {"write_protect", "0", true}, {"nonesuch", "1", false},
        {"mark_bytes", "0, 5,0x35", true},  {"mark_bytes", "5,x", false},
        {"mark_spare_all", "yes", true},    {"mark_spare_all", "all", false},
    };
    // One settings object takes all the rows in turn, and the checks after the loop look at the
    // sum of them. They also show that a rejected value leaves the earlier one in place: "3,x"
    // does not shrink the bad block set and "maybe" does not clear stuck_busy.
    NandFaults f;
    for (const auto& c : cases) {
        // Created anew for each row, so that text from an earlier failure cannot make a good row
        // look bad.
        std::string err;
        EXPECT_EQ(sim::NandFaultSet(f, c.name, c.value, &err), c.ok) << c.name << "=" << c.value;
        EXPECT_EQ(err.empty(), c.ok) << c.name << "=" << c.value;
    }
    // The values may be hexadecimal and have spaces around them: "3, 0x10,7" becomes 3, 16 and 7,
    // which the set holds in ascending order.
    EXPECT_EQ(f.bad_blocks, (std::set<uint32_t>{3, 7, 16}));
    EXPECT_EQ(f.prog_fail_pages.size(), 2u);
    const auto& flips = f.read_flips[std::make_pair(2u, 1u)];
    EXPECT_EQ(flips.size(), 2u);
    EXPECT_TRUE(flips[1].sticky);
    EXPECT_TRUE(f.stuck_busy);
    EXPECT_TRUE(f.empty);
    EXPECT_EQ(f.id, (std::vector<uint8_t>{0xEC, 0xDA}));
    EXPECT_TRUE(f.erase_clears_mark);
    EXPECT_FALSE(f.write_protect);
    EXPECT_EQ(f.mark_bytes, (std::vector<uint32_t>{0, 5, 53}));
    EXPECT_TRUE(f.mark_spare_all);
}

// ---- OTP ------------------------------------------------------------------------------------

TEST(NandDevice, OtpAreaIsApartFromTheArrayAndResetLeavesIt) {
    NandGeometry g = sim::NandGeometryTiny();
    g.otp_entry = {0x29};
    g.otp_pages = 4;
    NandDevice dev(g);
    Driver d{dev};
    dev.Command(0x29);
    EXPECT_TRUE(dev.InOtpMode());
    // Uses row 1 in OTP mode. The same row is read again after the reset, so data landing in the
    // array would be seen there.
    EXPECT_EQ(d.Program(1, 0, {0x5A}), 0xE0);
    EXPECT_EQ(d.Read(1, 0, 1)[0], 0x5A);
    EXPECT_EQ(d.Erase(0), 0xE1);   // no erase in OTP mode
    d.Reset();
    EXPECT_FALSE(dev.InOtpMode());
    EXPECT_EQ(d.Read(1, 0, 1)[0], 0xFF);   // the array's row 1 is untouched
    EXPECT_TRUE(dev.ProgrammedRows().empty());
}

// ---- storage and dumps ----------------------------------------------------------------------

TEST(NandDevice, FullDeviceCostsOnlyWrittenPages) {
    NandDevice dev(sim::NandGeometryCompiled());
    Driver d{dev};
    d.Program(dev.Row(1023, 63), 0, {0x00});
    EXPECT_EQ(dev.PagesStored(), 1u);
    EXPECT_EQ(d.Erase(1023), 0xE0);
    // An erase drops the stored page instead of filling it with 0xFF, so storage shrinks again
    // when blocks are erased.
    EXPECT_EQ(dev.PagesStored(), 0u);
}

TEST(NandDump, RoundTripKeepsEveryPageInOrder) {
    NandFaults f;
    f.bad_blocks = {7};
    NandDevice dev(sim::NandGeometryTiny(), f);
    Driver d{dev};
    auto a = Pattern(72, 1), b = Pattern(72, 2);
    d.ProgramBytes(dev.Row(0, 0), a);
    d.ProgramBytes(dev.Row(15, 3), b);
    std::stringstream s;
    dev.DumpWrite(s);
    std::string bytes = s.str();
    // 16 blocks of 4 pages of 72 bytes are 4608 bytes. Erased pages are written out in full, which
    // keeps every page at a fixed offset.
    ASSERT_EQ(bytes.size(), 16u * 4 * 72);
    // Layout: page by page, main bytes then spare bytes.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 72), a);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 72, bytes.end()), b);
    // Block 7, page 1 is row 29, so its first spare byte is at 29 * 72 + 64 = 2152 in the dump.
    EXPECT_EQ(uint8_t(bytes[(7 * 4 + 1) * 72 + 64]), 0x00);   // the mark of block 7, page 1

    NandDevice copy(sim::NandGeometryTiny());
    std::stringstream in(bytes);
    std::string err;
    ASSERT_TRUE(copy.DumpRead(in, &err)) << err;
    for (uint32_t row = 0; row < 64; ++row) EXPECT_EQ(copy.PageGet(row), dev.PageGet(row)) << row;
    // The four pages are the two programmed ones and the two mark pages of block 7. The copy has
    // no faults set, so there the marks are ordinary loaded data.
    EXPECT_EQ(copy.PagesStored(), 4u);              // erased pages stay unstored
    EXPECT_EQ(copy.ProgramCount(dev.Row(0, 0)), 0u); // loaded, not programmed by this run
    // A loaded page still follows AND semantics.
    Driver dc{copy};
    dc.Program(copy.Row(0, 0), 0, {0x00});
    EXPECT_EQ(copy.PageGet(copy.Row(0, 0))[0], 0x00);
    EXPECT_EQ(copy.PageGet(copy.Row(0, 0))[1], a[1]);
}

TEST(NandDump, WrongSizeIsRefusedAndFilesWork) {
    NandDevice dev(sim::NandGeometryTiny());
    std::string err;
    std::stringstream shortDump(std::string(100, '\xFF'));
    EXPECT_FALSE(dev.DumpRead(shortDump, &err));
    EXPECT_NE(err.find("too short"), std::string::npos);
    // One byte more than a full dump, the smallest excess that has to be refused.
    std::stringstream longDump(std::string(16 * 4 * 72 + 1, '\xFF'));
    EXPECT_FALSE(dev.DumpRead(longDump, &err));
    EXPECT_NE(err.find("too long"), std::string::npos);

    Driver d{dev};
    d.Program(dev.Row(2, 2), 0, {0x12, 0x34});
    std::string path = UniqueTempDir() + "nand_dump_test.bin";
    ASSERT_TRUE(dev.DumpSave(path, &err)) << err;
    NandDevice back(sim::NandGeometryTiny());
    ASSERT_TRUE(back.DumpLoad(path, &err)) << err;
    EXPECT_EQ(back.PageGet(back.Row(2, 2)), dev.PageGet(dev.Row(2, 2)));
    // With the file gone, the load that follows covers the case of a path that cannot be opened.
    std::remove(path.c_str());
    EXPECT_FALSE(back.DumpLoad(path, &err));
    EXPECT_NE(err.find("cannot read"), std::string::npos);
}

TEST(NandGeometry, OtpEntryFromTheDefinitionsOtpRecord) {
    NAND_OTP_Info otp{};
    otp.ulNumOtpSectors = 1;
    otp.ucOtpEntryCmdCnt = 2;
    otp.ucOtpEntryCmds[0] = 0x29;
    otp.ucOtpEntryCmds[1] = 0x17;
    NandGeometry g = sim::NandGeometryFrom(CompiledDevParms(), CompiledNandParams(), nullptr, nullptr, &otp);
    EXPECT_EQ(g.otp_entry, (std::vector<uint8_t>{0x29, 0x17}));
    // One OTP sector counts as one block, so the area has as many pages as a block of the array.
    EXPECT_EQ(g.otp_pages, g.pages_per_block);
    otp.ucOtpEntryCmdCnt = 200;   // a count beyond the record's bytes is clipped to them
    g = sim::NandGeometryFrom(CompiledDevParms(), CompiledNandParams(), nullptr, nullptr, &otp);
    EXPECT_EQ(g.otp_entry.size(), sizeof otp.ucOtpEntryCmds);
    // Without an ID record: the definition's manufacturer and device IDs.
    EXPECT_EQ(g.id[0], CompiledDevParms().usManufId);
    EXPECT_EQ(g.id[1], CompiledDevParms().usDeviceId);
}

TEST(NandDevice, OtpSequenceOfSeveralCommandsAndItsExit) {
    NandGeometry g = sim::NandGeometryTiny();
    g.otp_entry = {0x29, 0x17};
    g.otp_exit = 0x04;
    g.otp_pages = 2;
    NandDevice dev(g);
    Driver d{dev};
    dev.Command(0x29);
    // After the first of the two entry commands the device is still in array mode; the switch
    // comes with the last one.
    EXPECT_FALSE(dev.InOtpMode());
    dev.Command(0x17);
    EXPECT_TRUE(dev.InOtpMode());
    d.Program(0, 0, {0x11});
    // The exit command leaves OTP mode without a reset. The row 0 programmed just before belongs
    // to the OTP area, so row 0 of the array must still be erased.
    dev.Command(0x04);
    EXPECT_FALSE(dev.InOtpMode());
    EXPECT_TRUE(dev.PageErased(0));
    dev.Command(0x29);
    dev.Command(0x70);   // a broken entry sequence is a slip, and 0x70 still runs
    EXPECT_FALSE(dev.InOtpMode());
    EXPECT_EQ(dev.Violations().size(), 1u);
    EXPECT_EQ(dev.DataRead(), 0xE0);
}
