// Addressing and the low-level sequences of the standard NAND algorithm on simulated devices:
// the address bytes each socket receives for every address style, block translation and dies,
// sockets switched off and on, status polling with its time-out, and resets.
#include "stdnand_bench.h"

namespace stdnand_test {
namespace {

// Independent of the module's table: column bytes, then the row low byte first.
struct StyleCase {
    uint32_t style;
    unsigned columns;
    // All address bytes together; the row gets sent minus columns. Style 0 has 1 column and 2 row
    // bytes, style 3 has 2 and 3.
    unsigned sent;
};
constexpr StyleCase kStyles[] = {{0, 1, 3}, {1, 1, 4}, {2, 2, 4}, {3, 2, 5},
                                 {4, 2, 4}, {5, 2, 5}, {6, 2, 5}, {7, 2, 5}};

std::vector<uint8_t> Expected(const StyleCase& c, uint32_t row, bool rowOnly) {
    // Column bytes are zero because these tests address a page from its start. Row 323 is 0x143,
    // so style 2 gives 00 00 43 01, style 3 one more 00 at the end, and rowOnly drops the two
    // leading zeros.
    std::vector<uint8_t> bytes(c.columns, 0);
    for (unsigned i = 0; bytes.size() < c.sent; ++i) bytes.push_back(uint8_t(row >> (8 * i)));
    if (rowOnly) bytes.erase(bytes.begin(), bytes.begin() + c.columns);
    return bytes;
}

TEST(StdNandAddrBytes, EveryStyle) {
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.style);
        uint8_t bytes[8] = {};
        // No style starts its row at 99, so a call that left rowStart unwritten would be noticed.
        unsigned rowStart = 99;
        const uint32_t row = 5 * 64 + 3;   // 323
        EXPECT_EQ(StdNand::AddrBytesBuild(c.style, row, bytes, &rowStart), c.sent);
        EXPECT_EQ(rowStart, c.columns);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + c.sent), Expected(c, row, false));
    }
    uint8_t bytes[8] = {};
    EXPECT_EQ(StdNand::AddrBytesBuild(8, 323, bytes, nullptr), 0u) << "no such style: nothing sent";
}

TEST(StdNandAddrBytes, SocketNumbersAndFailureAddress) {
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(0), 0u);
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(4), 4u);
    // Socket numbers end at 4; a larger word falls back to 0.
    EXPECT_EQ(StdNand::GetSocketEnumFromWord(5), 0u);
}

using Addr = StdNandBench;

TEST_F(Addr, EachSocketGetsItsOwnRowInEveryStyle) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    // The block sits above a 12-bit page field: block 5, page 3 is 0x5003, the address the
    // time-out tests below pass and find in the failure report.
    EXPECT_EQ(alg->DeviceAddrCompute(5, 3), (5u << 12) | 3u);
    // A different block for each socket, so swapped sockets would show. Block 1000 gives row 64003
    // = 0xFA03, which fills both low row bytes.
    uint32_t dieBlk[4] = {5, 6, 7, 1000};
    for (const StyleCase& c : kStyles) {
        for (bool rowOnly : {false, true}) {
            SCOPED_TRACE(std::to_string(c.style) + (rowOnly ? " row only" : ""));
            alg->m_AleStyle = c.style;
            PortsClear();
            int r = -1;
            ASSERT_EQ(ErrorText(Run([&] { r = alg->BlkAddSet(0x60, false, 5, dieBlk, 3, 30, rowOnly); })), "none");
            EXPECT_EQ(r, 0);
            for (unsigned s = 0; s < 4; ++s)
                EXPECT_EQ(ports[s]->AddressAfter(0x60), Expected(c, dieBlk[s] * 64 + 3, rowOnly)) << "socket " << s;
        }
    }
    alg->m_AleStyle = 9;
    PortsClear();
    // The result is 0, the same as for a style that works, so the recorded cycles have to show
    // that nothing was sent.
    EXPECT_EQ(alg->BlkAddSet(0x60, false, 5, dieBlk, 3, 30, false), 0);
    EXPECT_EQ(ports[0]->CommandCount(0x60), 0u) << "a style above 7 sends neither command nor address";
}

TEST_F(Addr, ReadWithWaitReissuesTheCommand) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    uint32_t dieBlk[4] = {1, 1, 1, 1};
    PortsClear();
    // With the wait, the device is polled with 0x70 after the address. That leaves a NAND device
    // putting out status, so 0x00 has to be sent once more, without an address, before page data
    // can be read.
    EXPECT_EQ(alg->BlkAddSet(StdNand::READ_MAIN_ARRAY, true, 1, dieBlk, 0, 30, false), 0);
    const std::vector<Cycle>& cy = ports[2]->cycles;
    ASSERT_FALSE(cy.empty());
    EXPECT_EQ(cy.back().kind, 'C');
    EXPECT_EQ(cy.back().value, 0x00);
    EXPECT_EQ(ports[2]->CommandCount(0x70), 2u) << "status before the command and after the address";
}

TEST_F(Addr, ResetBeforeProgramAndRead) {
    def.parms.ulResetFlags = 0x1 | 0x4;
    ASSERT_EQ(ErrorText(Ready()), "none");
    uint32_t dieBlk[4] = {2, 2, 2, 2};
    // With these two flags set, 0x80, 0x00 and 0x30 each bring one 0xFF with them, while 0x60, the
    // set-up command of an erase, brings none.
    const std::pair<uint8_t, bool> cases[] = {{0x80, true}, {0x00, true}, {0x30, true}, {0x60, false}};
    for (auto [cmd, reset] : cases) {
        SCOPED_TRACE(int(cmd));
        PortsClear();
        EXPECT_EQ(alg->BlkAddSet(cmd, false, 2, dieBlk, 0, 30, false), 0);
        EXPECT_EQ(ports[0]->CommandCount(0xFF), reset ? 1u : 0u);
    }
}

TEST_F(Addr, InterruptMaskingFlagSendsTheSameCycles) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    uint32_t dieBlk[4] = {9, 8, 7, 6};
    PortsClear();
    alg->BlkAddSet(0x60, false, 9, dieBlk, 1, 30, false);
    // A copy, because PortsClear empties the port's own record before the second run.
    const std::vector<Cycle> plain = ports[1]->cycles;
    // Changed in the definition the object was created from, not in the object itself.
    def.parms.ulAccessFlags |= 0x100;
    PortsClear();
    alg->BlkAddSet(0x60, false, 9, dieBlk, 1, 30, false);
    ASSERT_EQ(ports[1]->cycles.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(ports[1]->cycles[i].value, plain[i].value);
}

TEST_F(Addr, TranslationWithoutPhysIsTheIdentity) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    // The indexes start at 7, so the zeros checked below must come from the call.
    uint32_t dieBlk[4], dieIdx[4] = {7, 7, 7, 7};
    EXPECT_EQ(alg->BlockNumTranslate(321, nullptr, dieBlk, dieIdx), 1);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(dieBlk[s], 321u);
        EXPECT_EQ(dieIdx[s], 0u);
    }
}

TEST_F(Addr, UnmappedBlockKeepsTheCallersPhysicalBlocks) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    // Past the program range and the read range together, so the scheme has no mapping for it,
    // whatever the sizes of the two.
    const uint32_t beyond = alg->m_bb_mgr_p->NumBlocksProgGet() + alg->m_bb_mgr_p->NumBlocksReadGet() + 10;
    // phys goes in and comes out: for an unmapped block the caller's values are kept and become
    // the die blocks.
    uint32_t phys[4] = {11, 12, 13, 14}, dieBlk[4];
    alg->BlockNumTranslate(beyond, phys, dieBlk, nullptr);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(phys[s], 11u + s);
        EXPECT_EQ(dieBlk[s], 11u + s);
    }
}

TEST_F(Addr, MappedBlockGoesThroughTheScheme) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    // Starts at zero and comes back as 17: for a mapped block the scheme's answer replaces what
    // the caller put in.
    uint32_t phys[4] = {0, 0, 0, 0}, dieBlk[4];
    alg->BlockNumTranslate(17, phys, dieBlk, nullptr);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(phys[s], 17u) << "no bad blocks known: skip is the identity";
}

// A block that lies in no die is never used as a die block: no address is sent for it.
TEST_F(Addr, BlockInNoDieIsNeverAddressed) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    // Block 5000 is unmapped, so these values are used as they stand, and the last one, for socket
    // index 3, fits no die. The other three remain usable.
    uint32_t phys[4] = {1, 2, 3, 0xFFFFFFFFu}, dieBlk[4], dieIdx[4];
    alg->BlockNumTranslate(5000, phys, dieBlk, dieIdx);
    EXPECT_EQ(dieBlk[3], StdNand::kNoBlock);
    EXPECT_EQ(dieIdx[3], StdNand::kNoDie);
    EXPECT_EQ(dieBlk[2], 3u);
    PortsClear();
    auto e = Run([&] { alg->BlkAddSet(0x80, false, 5000, dieBlk, 0, 30, false); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 0x28u);
    EXPECT_EQ(e->file, "stdnand");
    // The message counts sockets the host's way, 4 minus the index, so index 3 appears as socket
    // 1.
    EXPECT_EQ(e->text, "block 5000 of socket 1 lies in no die");
    // Even index 0, whose block is valid, has received no command: the check covers all sockets
    // before the first cycle goes out.
    EXPECT_EQ(ports[0]->CommandCount(0x80), 0u);
    // With that socket switched off the others are addressed.
    host.SktStateSet(4, 1);
    PortsClear();
    EXPECT_EQ(ErrorText(Run([&] { alg->BlkAddSet(0x80, false, 5000, dieBlk, 0, 30, false); })), "none");
    // Die block 1, page 0 is row 64: two zero column bytes, then 64 and 0.
    EXPECT_EQ(ports[0]->AddressAfter(0x80), (std::vector<uint8_t>{0, 0, 64, 0}));
    EXPECT_TRUE(ports[3]->AddressAfter(0x80).empty());
}

TEST_F(Addr, BusyWaitAllReady) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    // A marker value. The wait uses the engine's compare mask for its own polling and must put the
    // caller's back.
    alg->CompareMaskSet(0xFF00);
    EXPECT_EQ(alg->BusyWait(30, AlgorithmTypes::READ, 0x5003, true), 0);
    EXPECT_TRUE(host.Failures().empty());
    EXPECT_EQ(engine.CompareMask(), 0xFF00) << "the caller's compare mask is given back";
    EXPECT_EQ(alg->BusyWait(0, AlgorithmTypes::READ, 0, true), 0);
}

class AddrStuck : public StdNandBench {
protected:
    void SetUp() override {
        StdNandBench::SetUp();
        std::vector<sim::NandFaults> f(4);
        // Only socket index 2 hangs, which is why the failure masks below are 1 << 2 = 0x4.
        f[2].stuck_busy = true;
        DevicesInsert(f);
    }
};

TEST_F(AddrStuck, TimeOutIsNeverReady) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    alg->CompareMaskSet(0xFF00);
    // The same stuck socket gives three results: 2 when the time-out is not reported, 0 when it is
    // reported and the host goes on, 1 when the host asks to stop. With reporting on, a 0
    // therefore does not prove that the devices are ready.
    EXPECT_EQ(alg->BusyWait(20, AlgorithmTypes::READ, 0x5003, false), 2) << "unreported time-out";
    EXPECT_TRUE(host.Failures().empty());
    EXPECT_EQ(engine.CompareMask(), 0xFF00);
    EXPECT_EQ(alg->BusyWait(20, AlgorithmTypes::READ, 0x5003, true), 0) << "reported, the host goes on";
    ASSERT_EQ(host.Failures().size(), 1u);
    EXPECT_EQ(host.Failures()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.Failures()[0].mask, 0x4);
    EXPECT_EQ(host.Failures()[0].address, 0x5003u);
    EXPECT_EQ(host.Failures()[0].expected, 0);
    // One failure is already recorded and the unreported time-out did not count, so the next
    // report is the second and triggers the stop.
    host.StopAtFailure(2);
    EXPECT_EQ(alg->BusyWait(20, AlgorithmTypes::ERASE, 7, true), 1) << "the host asked to stop";
    EXPECT_EQ(engine.CompareMask(), 0xFF00);
}

TEST_F(AddrStuck, ResetReportsTheStuckSocket) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    host.StopAtFailure(1);
    int r = -1;
    ASSERT_EQ(ErrorText(Run([&] { r = alg->ResetDevice(); })), "none");
    EXPECT_EQ(r, 1);
    ASSERT_FALSE(host.Failures().empty());
    EXPECT_EQ(host.Failures()[0].mask, 0x4);
    // A time-out during a reset is reported under READ.
    EXPECT_EQ(host.Failures()[0].op, AlgorithmTypes::READ);
}

TEST_F(Addr, ResetDeviceOnEverySocket) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    PortsClear();
    int r = -1;
    ASSERT_EQ(ErrorText(Run([&] { r = alg->ResetDevice(); })), "none");
    EXPECT_EQ(r, 0);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(ports[s]->CommandCount(0xFF), 1u);
        EXPECT_GE(devices[s]->Stats().resets, 1u);
        // The reset is followed by a read of block 0, page 0. The first 0x00 is looked at because
        // a later one may come without an address, to leave status output.
        EXPECT_EQ(ports[s]->AddressAfterFirst(0x00), (std::vector<uint8_t>{0, 0, 0, 0})) << "block 0 page 0";
    }
    EXPECT_TRUE(host.Failures().empty());
}

TEST_F(Addr, SocketsOffAndOnAgain) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    // The argument has one bit for each socket index to keep on; the result is false when none is
    // left.
    EXPECT_FALSE(alg->SetDutsState(0));
    EXPECT_EQ(alg->m_DisabledDutMask, 0xFu);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(host.SktState(n), 4);
    EXPECT_TRUE(alg->SetDutsState(0x5));
    // 0x5 keeps indexes 0 and 2, and its complement within four bits, 0xA, is the mask of disabled
    // sockets. At the host, state 4 is off and 1 is on.
    EXPECT_EQ(alg->m_DisabledDutMask, 0xAu);
    EXPECT_EQ(host.SktState(4), 1);   // socket index 0
    EXPECT_EQ(host.SktState(2), 1);   // socket index 2
    EXPECT_EQ(host.SktState(3), 4);
    // While the algorithm holds sockets off, a failure report never stops.
    host.StopAtFailure(1);
    // Here 1 means go on and 0 means stop, unlike BusyWait, where 1 is the host's wish to stop. An
    // empty mask follows the same rule, as the next call shows.
    EXPECT_EQ(alg->MisCompare(AlgorithmTypes::PROGRAM, 0x1, 0x1000, 0x55), 1);
    EXPECT_EQ(alg->MisCompare(AlgorithmTypes::PROGRAM, 0, 0, 0), 1);
    EXPECT_TRUE(alg->SetDutsState(0xF));
    EXPECT_EQ(alg->m_DisabledDutMask, 0u);
    EXPECT_EQ(alg->MisCompare(AlgorithmTypes::PROGRAM, 0x2, 0x1000, 0x55), 0) << "now the host's answer counts";
    EXPECT_EQ(alg->MisCompare(AlgorithmTypes::PROGRAM, 0, 0, 0), 0);
}

TEST_F(Addr, DisableAllButOne) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    host.SktStateSet(4, 1);   // socket index 3 is already off at the host
    bool off[4];
    // off notes just the sockets this call switched off. Index 3 was off before, so its entry
    // stays false and EnableDutsExcept does not bring back a socket the host had turned off.
    alg->DisableAllDutsExcept(1, off);
    EXPECT_TRUE(off[0]);
    EXPECT_FALSE(off[1]);
    EXPECT_TRUE(off[2]);
    EXPECT_FALSE(off[3]);
    EXPECT_EQ(host.SktState(3), 1);
    alg->EnableDutsExcept(1, off);
    EXPECT_EQ(host.SktState(4), 1);
    EXPECT_EQ(host.SktState(2), 1);
    EXPECT_EQ(host.SktState(1), 4);
}

// Two dies, the second from block 1024 with its own chip enable and device ID.
class AddrTwoDies : public StdNandBench {
protected:
    void SetUp() override {
        StdNandBench::SetUp();
        // 0x1000 makes block numbers relative to their die; DieRelativeBlocks clears it again to
        // show the difference.
        def.parms.ulOptionFlags |= (1u << 8) | 0x1000;
        DevicesInsert();
        alg = StdNand::CreateObj(&def.parms, def.pins, def.sectors, &def.nand, nullptr, dies, 0, 0, 0, 0, 0, false);
        ASSERT_NE(alg, nullptr);
        // This object replaces the one from the base fixture and has no host yet, so it needs one
        // before Ready is called.
        alg->ProgApiPtrSet(&host);
    }
    // Device ID, chip enable pin, then first and last block, both included.
    NandDieInfo dies[2] = {{0xA1, 8, 0, 1023, {}}, {0xA2, 9, 1024, 2047, {}}};
};

TEST_F(AddrTwoDies, DieRelativeBlocks) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    uint32_t dieBlk[4], dieIdx[4];
    alg->BlockNumTranslate(1500, nullptr, dieBlk, dieIdx);
    // 1500 - 1024 = 476, counted from the first block of die 1.
    EXPECT_EQ(dieBlk[0], 476u);
    EXPECT_EQ(dieIdx[0], 1u);
    alg->BlockNumTranslate(1000, nullptr, dieBlk, dieIdx);
    EXPECT_EQ(dieBlk[0], 1000u);
    EXPECT_EQ(dieIdx[0], 0u);
    // Without the flag the block number stays 1500, but the die index is still worked out.
    def.parms.ulOptionFlags &= ~0x1000u;
    alg->BlockNumTranslate(1500, nullptr, dieBlk, dieIdx);
    EXPECT_EQ(dieBlk[0], 1500u);
    EXPECT_EQ(dieIdx[0], 1u);
}

TEST_F(AddrTwoDies, SwitchingDies) {
    ASSERT_EQ(ErrorText(Ready()), "none");
    uint32_t dieIdx[4] = {1, 1, 0, 0};
    // True if at least one socket's entry names the die. Without a list there is nothing to rule a
    // die out, so even die 5 passes.
    EXPECT_TRUE(alg->CheckDieExist(1, dieIdx));
    EXPECT_FALSE(alg->CheckDieExist(2, dieIdx));
    EXPECT_TRUE(alg->CheckDieExist(5, nullptr));
    EXPECT_TRUE(alg->SwitchToDie(1, dieIdx));
    EXPECT_EQ(alg->m_pinCE, 9u);
    // The switch also rewrites the device ID in the shared definition, so later ID comparisons see
    // the ID of the selected die.
    EXPECT_EQ(def.parms.usDeviceId, 0xA2);
    // Indexes 2 and 3 have their block in die 0: bits 2 and 3 make 0xC, sockets 2 and 1 at the
    // host.
    EXPECT_EQ(alg->m_DisabledDutMask, 0xCu) << "sockets whose block is in the other die are off";
    EXPECT_EQ(host.SktState(2), 4);
    EXPECT_EQ(host.SktState(1), 4);
    // Without a list no socket is held off, so the two disabled above come back on.
    EXPECT_TRUE(alg->SwitchToDie(0, nullptr));
    EXPECT_EQ(alg->m_pinCE, 8u);
    EXPECT_EQ(def.parms.usDeviceId, 0xA1);
    EXPECT_EQ(alg->m_DisabledDutMask, 0u);
    EXPECT_FALSE(alg->SwitchToDie(2, nullptr)) << "there is no third die";
    int r = -1;
    ASSERT_EQ(ErrorText(Run([&] { r = alg->ResetDevice(); })), "none");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(ports[0]->CommandCount(0xFF), 2u) << "one reset per die";
    // The reset goes through both dies and must end on die 0, whose chip enable is pin 8.
    EXPECT_EQ(alg->m_pinCE, 8u);
}

} // namespace
} // namespace stdnand_test
