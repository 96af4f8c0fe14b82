// The driver's state machine against the simulated NAND devices of the programmer bench: a
// page programmed by the state machine lands in every device at its own row, reads back clean,
// and a failed program or a flipped bit is reported for that socket alone.
#include <gtest/gtest.h>

#include "hardware/LM_Phapi.h"
#include "hardware/NANDAPI.h"
#include "platform/board.h"
#include "platform/debug.h"
#include "sim/programmer.h"

namespace {

// Each socket has its own block, so an address byte that ends up in the wrong lane programs a
// wrong row. Blocks 700 and 1023 also make the row number need more than one byte.
constexpr uint32_t kBlocks[4] = {5, 6, 700, 1023};
constexpr uint32_t kPage = 3;

// The fixture connects the driver to the programmer's host and prepares the state machine once per
// test. The tests then inject faults, run Transfer and look at the result mask and at the devices
// themselves.
class NandApiDevice : public ::testing::Test {
protected:
    void SetUp() override {
        platform::BoardReset();
        platform::DebugClear();
        theLM_Phapi.StateReset();
        LM_Phapi::LMRegisterAPI(&pg.host());
        api = NANDHardwareAPI::CreateObj();
        const sim::NandGeometry& g = pg.Device(0).Geometry();
        m_page_bytes = g.PageBytes();
        NAND_API_PARMS p{g.PageWords(), g.col_cycles + g.row_cycles, 8 * g.bus_bytes, 0, 1, 0};
        // RunOp hands back a raised error as a value. The steps go from host to pins to state
        // machine, and a failure in one of them ends the test here.
        auto err = pg.host().RunOp([&] {
            api->Initialize(&pg.host(), false);
            api->InitPins(8, 10, 0xBB, 0xBC, 0xBD);
            api->SetFPGADefaults();
            api->SM_InitNandParameters(&p);
            api->SM_Clear();
            api->SM_SetSwitchMask();
            // A set mask bit takes that data bit out of the compare. On an 8-bit device the upper
            // byte carries no data, so it is masked; on a 16-bit device all bits are compared.
            platform::BusWrite16(pg.host().CompareMaskAddrGet(), g.bus_bytes == 1 ? 0xFF00 : 0);
        });
        ASSERT_FALSE(err.has_value()) << err->text;
        // The tests use the state machine, which is present only in the accelerated builds.
        ASSERT_TRUE(api->SpeedUpInstalled());
    }
    void TearDown() override {
        // The object is deleted while the host is still registered, because its destructor
        // restores registers and can raise.
        pg.host().RunOp([&] { NANDHardwareAPI::DeleteObj(api); });
        LM_Phapi::LMRegisterAPI(nullptr);
        theLM_Phapi.StateReset();
    }
    // Socket s's row in the address record: column bytes 0, then the row, a byte per cycle.
    std::vector<uint32_t> AddrRecord() {
        const sim::NandGeometry& g = pg.Device(0).Geometry();
        // There is one word per address cycle, and byte s of each word belongs to socket s. With
        // 64 pages per block, socket 2 would have row 700 * 64 + 3 = 0xAF03, so its lane would
        // hold 0x03 in the first row cycle and 0xAF in the second.
        std::vector<uint32_t> a(5, 0);
        for (unsigned k = 0; k < g.row_cycles; ++k)
            for (unsigned s = 0; s < 4; ++s) {
                uint32_t row = kBlocks[s] * g.pages_per_block + kPage;
                a[g.col_cycles + k] |= ((row >> (8 * k)) & 0xFF) << (8 * s);
            }
        return a;
    }
    std::vector<uint8_t> Page() const {
        std::vector<uint8_t> b(m_page_bytes);
        // The factor 13 is odd, so the values repeat only after 256 bytes and a shift by a few
        // bytes shows up as a mismatch.
        for (uint32_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 13 + 1);
        return b;
    }
    uint8_t Transfer(bool program, const std::vector<uint8_t>& page, bool bank) {
        // The start value is nonzero, so an operation that never delivers a result cannot pass for
        // the success value 0.
        uint8_t r = 0xEE;
        std::vector<uint32_t> addr = AddrRecord();
        auto err = pg.host().RunOp([&] {
            // Address and page go into the bank before the start call that names the same bank. In
            // the compare direction the page is the expected data.
            api->SM_SetNandAddr(addr.data(), bank);
            api->CopyData2BRAM(page.data(), bank, uint32_t(page.size()));
            uint32_t words = uint32_t(page.size() / pg.Device(0).Geometry().bus_bytes);
            if (program) {
                api->SM_DataWriteBuff8(words, bank);
                r = api->SM_ProgData_GetResult();
            } else {
                api->SM_DataCompareBuff8(words, bank, true);
                r = api->SM_VerData_GetResult();
            }
        });
        // A fatal gtest assertion is possible only in a function returning void, so this one
        // checks with EXPECT.
        EXPECT_FALSE(err.has_value()) << err->text;
        return r;
    }
    uint32_t Row(unsigned s) { return pg.Device(s).Row(kBlocks[s], kPage); }

    sim::Programmer pg;
    NANDHardwareAPI* api = nullptr;
    uint32_t m_page_bytes = 0;
};

TEST_F(NandApiDevice, ProgramThenReadCompareRoundTrip) {
    std::vector<uint8_t> page = Page();
    for (bool bank : {false, true}) {
        // The erase makes the second round depend on its own programming instead of on data left
        // by the first bank.
        for (unsigned s = 0; s < 4; ++s) pg.Device(s).EraseAll();
        EXPECT_EQ(Transfer(true, page, bank), 0u) << bank;
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_EQ(pg.Device(s).PageGet(Row(s)), page) << "socket " << s;
            EXPECT_EQ(pg.Device(s).ProgrammedRows(), std::vector<uint32_t>{Row(s)});
        }
        EXPECT_EQ(Transfer(false, page, bank), 0u);
    }
    EXPECT_TRUE(pg.Device(0).Violations().empty());
}

TEST_F(NandApiDevice, FailedProgramIsNeverReportedAsProgrammed) {
    sim::NandFaults f;
    // The fault hits the very page that socket 1 will program, so bit 1 of the result is expected
    // and the other sockets stay clear.
    f.prog_fail_pages.insert({kBlocks[1], kPage});
    pg.FaultsSet(1, f);
    uint8_t r = Transfer(true, Page(), false);
    EXPECT_EQ(r, 0x02u);
    EXPECT_EQ(NANDHardwareAPI::SM_ResultSocketMask(r), 0x02u);
}

TEST_F(NandApiDevice, FlippedBitsFailTheirSocketWithTheirCount) {
    std::vector<uint8_t> page = Page();
    ASSERT_EQ(Transfer(true, page, false), 0u);
    // The faults are added after the page was programmed without error, so the mismatch can come
    // only from reading. Three flips in socket 2 must give the result 0x04 and a count of 3.
    sim::NandFaults f;
    f.read_flips[{kBlocks[2], kPage}] = {{10, 0, true}, {2000, 7, true}, {2100, 3, true}};
    pg.FaultsSet(2, f);
    EXPECT_EQ(Transfer(false, page, false), 0x04u);
    uint32_t be = 0;
    pg.host().RunOp([&] { be = api->SM_BitErrorsGet(); });
    EXPECT_EQ(NANDHardwareAPI::SM_BitErrorCount(be, 2), 3u);
    EXPECT_EQ(NANDHardwareAPI::SM_BitErrorCount(be, 0), 0u);
}

TEST_F(NandApiDevice, StuckBusySocketTimesOutAlone) {
    sim::NandFaults f;
    f.stuck_busy = true;
    pg.FaultsSet(3, f);
    uint8_t r = Transfer(true, Page(), false);
    // A timeout sets the socket's bit in both nibbles: bit 3 gives 0x08 and 0x80.
    // SM_ResultSocketMask folds them into 0x08, whereas the failed program above sets the low
    // nibble alone.
    EXPECT_EQ(r, 0x88u);
    EXPECT_EQ(NANDHardwareAPI::SM_ResultSocketMask(r), 0x08u);
}

} // namespace
