// Power-up, identification and power-down of the standard NAND algorithm on the simulated
// programmer with four sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/job.h"
#include "tests/algorithm/stdnand_bench.h"

namespace stdnand_test {
namespace {

// An empty socket as the board sees it: the data lines float high through the pull-ups.
class FloatingPort : public sim::NandPort {
public:
    // Counts as present, so only the ID bytes it returns can show that the socket is empty.
    bool Present() const override { return true; }
    void ChipEnable(bool) override {}
    void Command(uint8_t) override {}
    void Address(uint8_t) override {}
    void DataWrite(uint16_t) override {}
    // All 16 lines read one, so whichever ID byte is compared comes back as 0xFF.
    uint16_t DataRead() override { return 0xFFFF; }
    // Never busy, so a wait for ready cannot hang on this socket.
    bool Ready() override { return true; }
};

// Up() and Down() pass through the bench's Run(), which hands back an error raised by the
// algorithm as a value. Tests can therefore compare ErrorText() with "none" or look into the
// error.
class Power : public StdNandBench {
protected:
    std::optional<sim::HostError> Up() { return Run([this] { alg->PowerUp(); }); }
    std::optional<sim::HostError> Down() { return Run([this] { alg->PowerDown(); }); }
    // Keeps the host's order of reports, which the ID tests rely on when they compare by index,
    // and drops the reports of other operations.
    std::vector<sim::FailureReport> FailuresOf(AlgorithmTypes::DEV_OP_E op) const {
        std::vector<sim::FailureReport> out;
        for (const auto& f : host.Failures())
            if (f.op == op) out.push_back(f);
        return out;
    }
    // The table has one entry per block, with bit s standing for socket index s. Entry 7 holding
    // 0x2 puts block 7 into the list of socket index 1 and no other. The algorithm must exist, and
    // a power-up must have filled the table.
    std::vector<uint32_t> PrimaryBad(unsigned socket) const {
        std::vector<uint32_t> out;
        for (uint32_t b = 0; b < alg->m_DevBlocks; ++b)
            if (alg->m_PrimaryBadBlockInfo_p[b] & (1u << socket)) out.push_back(b);
        return out;
    }
    // Wrong ID bytes on socket index s.
    static sim::NandFaults WrongId(uint8_t manuf, uint8_t device) {
        // The last two ID bytes are the same for every caller, so cases differ only in the
        // manufacturer and device bytes.
        sim::NandFaults f;
        f.id = {manuf, device, 0x80, 0x15};
        return f;
    }
    // Lives in the fixture because the engine is given its address and uses it in later
    // operations.
    FloatingPort floating;
};

// ---------------------------------------------------------------------------------------------
// Supplies, pins, order of the steps

struct SupplyCase {
    uint32_t optionBit31;
    std::vector<int> order;
};

class PowerOrder : public Power, public ::testing::WithParamInterface<SupplyCase> {};

TEST_P(PowerOrder, SuppliesAndPinsInOrder) {
    const SupplyCase& c = GetParam();
    {
        // Bit 31 is cleared before the case's value is ORed in, so the other option flags of the
        // bench definition stay as they are. This has to come before Ready(), which creates and
        // initializes the algorithm.
        def.parms.ulOptionFlags = (def.parms.ulOptionFlags & 0x7FFFFFFFu) | c.optionBit31;
        ASSERT_EQ(ErrorText(Ready()), "none");
        // Drops the text logged during initialization, so the positions found below belong to
        // power-up.
        host.DebugClear();
        ASSERT_EQ(ErrorText(Up()), "none");
        const auto& sup = host.Supplies();
        ASSERT_EQ(sup.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(sup[i].supply, c.order[i]);
            // Only the third switching carries the last flag. With the order {1, 3, 2} that is
            // supply 2.
            EXPECT_EQ(sup[i].last, i == 2 ? 1 : 0);
        }
        const std::string dbg = host.DebugText();
        const size_t a = dbg.find("StdNand::PowerUp\n"), b = dbg.find("StdNand::SetUpPrePowerUp\n"),
                     d = dbg.find("StdNand::SetUpPostPowerUp\n");
        ASSERT_NE(a, std::string::npos);
        EXPECT_LT(a, b);
        EXPECT_LT(b, d);
        EXPECT_TRUE(EventLogHas("StdNand::IDCheckLoop: count = 256"));
        EXPECT_TRUE(host.BBScanDone());
        // Pin 12 low before the supplies, high after; drivers on once.
        std::vector<std::string> pins;
        // Of all the pin events, only the levels set on pins 12 and 0xB3 and the driver switching
        // are kept. Pin 0xB3 appears as 179 in the texts below.
        for (const auto& p : host.Pins())
            if ((p.what == "set" && (p.pin == 12 || p.pin == 0xB3)) || p.what == "drivers")
                pins.push_back(p.what + ":" + std::to_string(p.pin) + "=" + std::to_string(p.a));
        EXPECT_EQ(pins, (std::vector<std::string>{"set:12=0", "set:179=0", "set:12=1", "set:179=0", "drivers:0=1"}));
        ASSERT_EQ(ErrorText(Down()), "none");
        const auto& off = host.Supplies();
        // The list keeps growing: entries 0 to 2 are from power-up, entries 3 to 5 from
        // power-down. Supplies go off in the order 1, 2, 3 for both cases, whatever order they
        // came on in.
        ASSERT_EQ(off.size(), 6u);
        EXPECT_EQ(off[3].supply, 1);
        EXPECT_EQ(off[4].supply, 2);
        EXPECT_EQ(off[5].supply, 3);
        EXPECT_EQ(off[5].last, 1);
        for (size_t i = 3; i < 6; ++i) EXPECT_EQ(off[i].level, 0);
        // The drivers go off as the final pin event, so no pin is touched after that.
        EXPECT_EQ(host.Pins().back().what, "drivers");
        EXPECT_EQ(host.Pins().back().a, 0);
    }
}

// Bit 31 decides whether supply 1 or supply 3 comes on first; supply 2 comes on last in both
// cases.
INSTANTIATE_TEST_SUITE_P(Supply3, PowerOrder,
                         ::testing::Values(SupplyCase{0, {1, 3, 2}}, SupplyCase{0x80000000u, {3, 1, 2}}));

TEST_F(Power, ClosedSafetyCheckReadsNoId) {
    host.ParamSet("forcely close safety ID check", 1);
    ASSERT_EQ(ErrorText(Ready()), "none");
    PortsClear();
    ASSERT_EQ(ErrorText(Up()), "none");
    // 0x90 is the read ID command. The ports were cleared just before power-up, so the zero covers
    // the whole of it, the bad-block scan included.
    EXPECT_EQ(ports[0]->CommandCount(0x90), 0u);
    EXPECT_FALSE(EventLogHas("StdNand::IDCheckLoop: count = 256"));
}

TEST_F(Power, SafetyLoopDrivesDataPinsAndReadsIdPerPass) {
    host.ParamSet("forcely close safety ID check", 1);   // only the loop below reads IDs
    ASSERT_EQ(ErrorText(Ready()), "none");
    ASSERT_EQ(ErrorText(Up()), "none");
    // Clears the cycles of power-up, so the count below is the loop's own: eight passes give eight
    // ID commands.
    PortsClear();
    bool ok = false;
    ASSERT_EQ(ErrorText(Run([&] { ok = alg->IDCheckLoop(8); })), "none");
    EXPECT_TRUE(ok);
    EXPECT_EQ(ports[2]->CommandCount(0x90), 8u);
    EXPECT_TRUE(EventLogHas("StdNand::IDCheckLoop: count = 8"));
}

// The algorithm is created but not initialized. Its assertion has to fire before the first supply
// is switched, hence the check for an empty supply list.
TEST_F(Power, PowerUpWithoutInitializeSwitchesNothingOn) {
    DevicesInsert();
    Create();
    auto e = Up();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 0x20u);
    EXPECT_EQ(e->text, "assert failed: m_bInitialized");
    EXPECT_TRUE(host.Supplies().empty());
}

// ---------------------------------------------------------------------------------------------
// Identification

TEST_F(Power, IdCheckPassesOnGoodDevices) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    ASSERT_EQ(ErrorText(Up()), "none");
    int r = -1;
    ASSERT_EQ(ErrorText(Run([&] { r = alg->IDCheck(); })), "none");
    // IDCheck() returns 1 when the host lets it go on, even with failures reported, and 0 when the
    // host stops it. The empty failure list is what shows that the devices passed.
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(FailuresOf(AlgorithmTypes::ID_CHECK).empty());
}

// A socket with the right manufacturer byte and a wrong device byte fails on its own, whatever
// the socket beside it shows.
TEST_F(Power, IdCheckReportsEachSocketWithItsExpectedByte) {
    const uint16_t manuf = uint16_t(def.parms.usManufId), device = uint16_t(def.parms.usDeviceId);
    struct Case {
        const char* name;
        std::vector<sim::NandFaults> faults;
        // One report per differing byte, the manufacturer's before the device's. The mask has bit
        // s set for socket index s, so 0x8 is index 3.
        std::vector<std::pair<uint8_t, uint16_t>> reports;   // mask, expected
    } cases[] = {
        {"manufacturer on 1", {{}, WrongId(0x98, uint8_t(device))}, {{0x2, manuf}}},
        {"device on 2", {{}, {}, WrongId(uint8_t(manuf), 0x11)}, {{0x4, device}}},
        {"manufacturer on 0, device on 3",
         {WrongId(0x98, uint8_t(device)), {}, {}, WrongId(uint8_t(manuf), 0x11)},
         {{0x1, manuf}, {0x8, device}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The algorithm is created in the first case and kept, while each case changes the devices
        // under it. Sockets past the end of a short fault list hold good devices.
        DevicesInsert(c.faults);
        if (alg == nullptr) {
            host.ParamSet("forcely close safety ID check", 1);
            ASSERT_EQ(ErrorText(Ready()), "none");
        }
        host.FailuresClear();
        int r = -1;
        ASSERT_EQ(ErrorText(Run([&] { r = alg->IDCheck(); })), "none");
        EXPECT_EQ(r, 1);   // the host went on
        const auto got = FailuresOf(AlgorithmTypes::ID_CHECK);
        ASSERT_EQ(got.size(), c.reports.size());
        // In the third case socket 0 fails on the manufacturer byte and socket 3 on the device
        // byte. That gives mask 0x1 expecting manuf, then mask 0x8 expecting device.
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].mask, c.reports[i].first);
            EXPECT_EQ(got[i].expected, c.reports[i].second);
            EXPECT_EQ(got[i].address, 0u);
        }
    }
}

TEST_F(Power, IdCheckStopLeavesDevicesResetAndDeselected) {
    host.ParamSet("forcely close safety ID check", 1);
    DevicesInsert({{}, {}, WrongId(uint8_t(def.parms.usManufId), 0x11)});
    ASSERT_EQ(ErrorText(Ready()), "none");
    // The host answers the first failure with a stop, which makes IDCheck() return 0.
    host.StopAtFailure(1);
    PortsClear();
    int r = -1;
    ASSERT_EQ(ErrorText(Run([&] { r = alg->IDCheck(); })), "none");
    EXPECT_EQ(r, 0);
    // After the ID command, a reset followed.
    const auto& cyc = ports[0]->cycles;
    // Both indices end at the last command of their kind. They start at 0, so a log without a
    // reset fails the comparison. Port 0 belongs to a good device: the reset has to reach it
    // although socket index 2 failed.
    size_t lastId = 0, lastReset = 0;
    for (size_t i = 0; i < cyc.size(); ++i) {
        if (cyc[i].kind == 'C' && cyc[i].value == 0x90) lastId = i;
        if (cyc[i].kind == 'C' && cyc[i].value == 0xFF) lastReset = i;
    }
    EXPECT_GT(lastReset, lastId);
    EXPECT_EQ(devices[0]->Violations(), std::vector<std::string>{});
}

TEST_F(Power, EmptySocketFailsIdentification) {
    DevicesInsert();
    // Takes the place of the device that DevicesInsert() put into socket index 1, so it has to
    // come after that call.
    engine.SocketAttach(1, &floating);
    host.ParamSet("forcely close safety ID check", 1);
    ASSERT_EQ(ErrorText(Ready()), "none");
    int r = -1;
    ASSERT_EQ(ErrorText(Run([&] { r = alg->IDCheck(); })), "none");
    const auto got = FailuresOf(AlgorithmTypes::ID_CHECK);
    // One report is expected although every byte reads all ones: the socket is reported for the
    // manufacturer byte and not again for the device byte.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mask, 0x2);
}

// The device model's empty socket, as the engine sees it: the data lines read all ones, so the
// manufacturer byte differs there, and its marks read as none.
TEST_F(Power, EmptyDeviceSocketFailsIdentificationAndShowsNoBadBlocks) {
    std::vector<sim::NandFaults> f(4);
    f[2].empty = true;
    f[0].bad_blocks = {4};
    DevicesInsert(f);
    ASSERT_EQ(ErrorText(Ready()), "none");
    ASSERT_EQ(ErrorText(Up()), "none");   // the host went on
    // The log and the host number the sockets downwards from 4, so index s appears as 4 - s. Index
    // 2 is named 2, index 0 is named 4 and index 3 is named 1.
    EXPECT_TRUE(EventLogHas("StdNand::IDCheckLoop(): failed on socket(s): 2, "));
    EXPECT_EQ(PrimaryBad(0), std::vector<uint32_t>{4});
    EXPECT_EQ(PrimaryBad(2), std::vector<uint32_t>{});
    // Power-up has already reported this socket, so its reports are dropped to count those of
    // IDCheck() alone.
    host.FailuresClear();
    int r = -1;
    ASSERT_EQ(ErrorText(Run([&] { r = alg->IDCheck(); })), "none");
    EXPECT_EQ(r, 1);
    const auto got = FailuresOf(AlgorithmTypes::ID_CHECK);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mask, 0x4);
    EXPECT_EQ(got[0].expected, def.parms.usManufId);
}

// In the safety loop too, a wrong device byte fails its socket while another socket's
// manufacturer byte differs.
TEST_F(Power, SafetyLoopReportsDeviceByteBesideManufacturerByte) {
    const uint16_t manuf = uint16_t(def.parms.usManufId), device = uint16_t(def.parms.usDeviceId);
    DevicesInsert({WrongId(0x98, uint8_t(device)), {}, {}, WrongId(uint8_t(manuf), 0x11)});
    host.ParamSet("forcely close safety ID check", 1);
    ASSERT_EQ(ErrorText(Ready()), "none");
    bool ok = false;
    ASSERT_EQ(ErrorText(Run([&] { ok = alg->IDCheckLoop(2); })), "none");
    EXPECT_TRUE(ok);   // the host went on
    const auto got = FailuresOf(AlgorithmTypes::ID_CHECK);
    // Two passes with two reports each: the manufacturer byte of socket 0, then the device byte of
    // socket 3, and the same pair again.
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < got.size(); i += 2) {
        EXPECT_EQ(got[i].mask, 0x1);
        EXPECT_EQ(got[i].expected, manuf);
        EXPECT_EQ(got[i + 1].mask, 0x8);
        EXPECT_EQ(got[i + 1].expected, device);
    }
    // The sockets fail on different bytes, so each gets its own log line. Sockets failing on the
    // same byte share one line, as the next test shows.
    EXPECT_TRUE(EventLogHas("StdNand::IDCheckLoop(): failed on socket(s): 4, "));
    EXPECT_TRUE(EventLogHas("StdNand::IDCheckLoop(): failed on socket(s): 1, "));
}

TEST_F(Power, SafetyLoopNamesFailingSockets) {
    DevicesInsert({WrongId(0x98, 0x11), {}, {}, WrongId(0x98, 0x11)});
    ASSERT_EQ(ErrorText(Ready()), "none");
    ASSERT_EQ(ErrorText(Up()), "none");   // the host went on
    EXPECT_TRUE(EventLogHas("StdNand::IDCheckLoop(): failed on socket(s): 1, 4, "));
    const auto got = FailuresOf(AlgorithmTypes::ID_CHECK);
    ASSERT_FALSE(got.empty());
    // Both sockets fail on the manufacturer byte and share one report: bits 0 and 3 give 0x9. Only
    // the first report is checked, because the loop runs many passes.
    EXPECT_EQ(got[0].mask, 0x9);
    // The bad-block scan reads the ID again. It is reached here only because the host went on
    // after the loop's failures.
    EXPECT_TRUE(EventLogHas("StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 1, 4, "));
}

TEST_F(Power, StopInSafetyLoopStopsPowerUp) {
    DevicesInsert({{}, WrongId(0x98, 0x11)});
    ASSERT_EQ(ErrorText(Ready()), "none");
    host.StopAtFailure(1);
    auto e = Up();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 0x229u);
    EXPECT_EQ(e->file, "stdnand");
    EXPECT_EQ(e->text, "Power up stopped at the safety ID check");
    // Socket index 1 would be named 3 here. The missing line shows that power-up ended before the
    // scan's ID read at block 0.
    EXPECT_FALSE(EventLogHas("StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 3, "));
}

// ---------------------------------------------------------------------------------------------
// Sockets and power-down

TEST_F(Power, SocketsSwitchedOffByTheModuleComeBackAtPowerUp) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    // An operation switched socket index 1 off and ended in an error before switching it on.
    ASSERT_EQ(ErrorText(Run([&] { alg->SetDutsState(0xD); })), "none");
    ASSERT_EQ(host.SktState(3), 4);
    ASSERT_EQ(alg->m_DisabledDutMask, 0x2u);
    ASSERT_EQ(ErrorText(Up()), "none");
    EXPECT_EQ(host.SktState(3), 1);
    EXPECT_EQ(alg->m_DisabledDutMask, 0u);
}

TEST_F(Power, PowerDownAfterFailedInitializeSwitchesOff) {
    DevicesInsert();
    Create();
    host.ParamSet("Bad block handling type", 0x7777);   // no such scheme
    handlingTypeSet = true;
    auto e = Ready();
    ASSERT_TRUE(e.has_value());
    ASSERT_EQ(ErrorText(Down()), "none");
    // No power-up ran, so all three entries come from power-down, which has to work even though
    // initialization ended in an error.
    ASSERT_EQ(host.Supplies().size(), 3u);
    EXPECT_EQ(host.Supplies()[2].last, 1);
}

TEST_F(Power, PowerDownReportsChangedMarksOnActiveSocketsOnly) {
    sim::NandFaults f;
    f.bad_blocks = {7};
    DevicesInsert({{}, f});
    ASSERT_EQ(ErrorText(Ready()), "none");
    ASSERT_EQ(ErrorText(Up()), "none");
    EXPECT_EQ(PrimaryBad(1), std::vector<uint32_t>{7});
    // A new mark on socket 0, block 9 page 0, byte 5 of the spare area; another on socket 2,
    // which the host has dropped.
    std::vector<uint8_t> page(geometry.PageBytes(), 0xFF);
    // A page of 0xFF with only the mark byte cleared. The spare area follows the main bytes, so
    // the mark's offset is counted from MainBytes().
    page[geometry.MainBytes() + geometry.mark.spare_byte] = 0x00;
    // The marks are written straight into the device models after power-up has scanned them, so
    // only the scan at power-down can see them. The row of page 0 in block 9 is 9 times the pages
    // per block.
    devices[0]->PagePreload(9 * geometry.pages_per_block, page.data());
    devices[2]->PagePreload(11 * geometry.pages_per_block, page.data());
    host.SktStatePreset(2, 4);
    host.FailuresClear();
    ASSERT_EQ(ErrorText(Down()), "none");
    // The two values are socket masks for the block. Socket 0 adds bit 0, giving 0x1; the dropped
    // socket index 2 would have given 0x4 for block 11.
    EXPECT_TRUE(EventLogHas("Inconsistent Bad Block Info: Block 9 was 0x0, now it's 0x1\n"));
    EXPECT_FALSE(EventLogHas("Inconsistent Bad Block Info: Block 11 was 0x0, now it's 0x4\n"));
    const auto got = FailuresOf(AlgorithmTypes::READ);
    // Block 7 on socket index 1 was already marked at power-up, so it is no change and adds no
    // report.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].mask, 0x1);
    EXPECT_EQ(got[0].expected, 0);
    // Power-down clears the table but leaves it readable, and even the known mark of block 7 is
    // gone. Lists of bad blocks have to be taken before it.
    for (uint32_t b = 0; b < alg->m_DevBlocks; ++b) ASSERT_EQ(alg->m_PrimaryBadBlockInfo_p[b], 0) << b;
}

// ---------------------------------------------------------------------------------------------
// End to end: the job runner's bad-block lists

TEST_F(Power, JobResultCarriesEachSocketsBadBlocks) {
    std::vector<sim::NandFaults> faults(4);
    faults[0].bad_blocks = {3, 700};
    faults[2].bad_blocks = {5, 1023};
    faults[3].bad_blocks = {512};
    DevicesInsert(faults);
    // The algorithm is only created here; the job runner takes it through power-up itself, which
    // the result shows as the step "PowerUp".
    Create();
    host.ParamSet("Bad block handling type", 1);
    sim::JobRunner runner(host, alg);
    sim::JobPlan plan;
    plan.ops = {sim::JobOp::kIdCheck};
    const sim::JobResult res = runner.Run(plan);
    // Step() gives null for a step that is not in the result, so this has to be settled before the
    // step is used.
    ASSERT_NE(res.Step("PowerUp"), nullptr);
    EXPECT_TRUE(res.Step("PowerUp")->Passed()) << ErrorText(res.Step("PowerUp")->error) << " result "
                                                << res.Step("PowerUp")->result << " failed "
                                                << int(res.Step("PowerUp")->failed_mask);
    // The lists are indexed by socket index, not by the host's downward numbers, and a socket
    // without marks has an empty list.
    EXPECT_EQ(res.bad_blocks[0], (std::vector<uint32_t>{3, 700}));
    EXPECT_EQ(res.bad_blocks[1], std::vector<uint32_t>{});
    EXPECT_EQ(res.bad_blocks[2], (std::vector<uint32_t>{5, 1023}));
    EXPECT_EQ(res.bad_blocks[3], std::vector<uint32_t>{512});
    EXPECT_TRUE(res.Step("IDCheck") == nullptr || res.Step("IDCheck")->Passed());
}

// The Skip scheme fails a socket whose block 0 is bad; the other sockets go on.
TEST_F(Power, SchemeSocketFailureFailsThatSocketOnly) {
    std::vector<sim::NandFaults> faults(4);
    faults[1].bad_blocks = {0};
    faults[3].bad_blocks = {9};
    DevicesInsert(faults);
    Create();
    host.ParamSet("Bad block handling type", 1);
    sim::JobRunner runner(host, alg);
    sim::JobPlan plan;
    plan.ops = {sim::JobOp::kIdCheck};
    const sim::JobResult res = runner.Run(plan);
    ASSERT_NE(res.Step("PowerUp"), nullptr);
    // A socket that its scheme gives up is no host error: the step ends without one and names the
    // socket in failed_mask, where 0x2 is index 1.
    EXPECT_FALSE(res.Step("PowerUp")->error.has_value());
    EXPECT_EQ(res.Step("PowerUp")->failed_mask, 0x2);
    // The failure on socket 1 must not cut the scan short for the others, so socket 3 still
    // delivers its list.
    EXPECT_EQ(res.bad_blocks[3], std::vector<uint32_t>{9});
    EXPECT_TRUE(res.socket_passed[0]);
    EXPECT_FALSE(res.socket_passed[1]);
    EXPECT_TRUE(res.socket_passed[3]);
}

} // namespace
} // namespace stdnand_test
