// Board recognition from the memory controller, the FPGA chip select's wait states, and the
// lazy set-up with and without a host.
#include "hw_fixture.h"

namespace {
using hwtest::ExpectError;

// Drives the board layer against a simulated set of memory controller registers and checks what it
// reads from them and writes back. A test fills base and option registers, registers the host and
// makes the call through Run, which hands back the raised error for comparison. Loops over cases
// reset the board and then the layer state each time, so that a result found for one case cannot
// carry over into the next.
class BoardTest : public hwtest::HwTest {
protected:
    // Refers to the shared model itself, so values written here are what the layer reads, and it
    // stays usable after BoardReset.
    platform::BoardModel& board = platform::Board();
};

struct BoardCase {
    const char* name;
    uint32_t immr;
    uint32_t br3, or3, br0, or0;
    uint32_t type;
    // Bits 4 to 7 of the matching option register: 0xFFFF0050 gives 5.
    uint32_t ws;
};

// The FPGA's chip select is found by its base (upper 12 bits 0xFA4), chip select 3 first.
const BoardCase kBoards[] = {
    {"cs3", 0xFF000000u, 0xFA400001u, 0xFFFF0030u, 0xFE000001u, 0xFF800040u, 1, 3},
    {"cs3 low bits ignored", 0xFF000000u, 0xFA4FFFFFu, 0x000000F0u, 0, 0, 1, 15},
    {"cs0", 0xFF000000u, 0xFE000001u, 0xFFFF0030u, 0xFA400801u, 0xFFFF0050u, 2, 5},
    {"both: cs3 wins", 0xFF000000u, 0xFA400001u, 0x00000070u, 0xFA400001u, 0x00000020u, 1, 7},
    {"other register block", 0xFA201234u, 0xFA400001u, 0x00000010u, 0, 0, 1, 1},
};

TEST_F(BoardTest, RecognisesEachBoardTypeAndItsWaitStates) {
    for (const BoardCase& c : kBoards) {
        SCOPED_TRACE(c.name);
        platform::BoardReset();
        board.immr = c.immr;
        board.br[3] = c.br3;
        board.orr[3] = c.or3;
        board.br[0] = c.br0;
        board.orr[0] = c.or0;
        theLM_Phapi.StateReset();
        HostRegister();
        EXPECT_FALSE(Run([] { theLM_Phapi.Initialize(); }).has_value());
        EXPECT_EQ(LM_Phapi::m_initialized, 1u);
        EXPECT_EQ(theLM_Phapi.BoardTypeGet(), c.type);
        EXPECT_EQ(theLM_Phapi.DefaultWSGet(), c.ws);
    }
}

TEST_F(BoardTest, UnknownBoardIsError25AndLeavesTheLayerUninitialised) {
    // Each value misses 0xFA4 in its upper 12 bits, for example 0xFA5 or 0xFB4. Both chip selects
    // get it, so neither search can succeed.
    const uint32_t bases[] = {0xFA500001u, 0xFB400001u, 0x00000000u, 0xFA300000u};
    for (uint32_t base : bases) {
        SCOPED_TRACE(base);
        platform::BoardReset();
        board.br[3] = base;
        board.br[0] = base;
        theLM_Phapi.StateReset();
        HostRegister();
        ExpectError(Run([] { theLM_Phapi.Initialize(); }), 0x25, 232, "unable to determine Controller Board type");
        EXPECT_EQ(theLM_Phapi.BoardTypeGet(), 0u);
        EXPECT_EQ(LM_Phapi::m_initialized, 0u);
    }
}

TEST_F(BoardTest, WaitStatesGoIntoBits4To7OfTheFpgaOptionRegister) {
    struct Case {
        const char* name;
        unsigned cs;
        uint32_t before;
        int ws;
        uint32_t after;
        // Whether the patching message is expected: only where board 1 starts with bit 0x8000 set,
        // which is then cleared as well.
        bool patched;
    };
    const Case cases[] = {
        {"board 1, patch bit set", 3, 0xFFFF8030u, 9, 0xFFFF0090u, true},
        {"board 1, patch bit clear", 3, 0xFFFF0030u, 0, 0xFFFF0000u, false},
        {"board 1, 15", 3, 0x00000000u, 15, 0x000000F0u, false},
        {"board 2 keeps bit 0x8000", 0, 0xFFFF8050u, 2, 0xFFFF8020u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::BoardReset();
        // The default board answers on chip select 3, so that base must be cleared before chip
        // select 0 can be chosen.
        if (c.cs == 0) {
            board.br[3] = 0;
            board.br[0] = 0xFA400001u;
        }
        board.orr[c.cs] = c.before;
        theLM_Phapi.StateReset();
        platform::DebugClear();
        HostRegister();
        // No Initialize comes first; the call has to run the set-up itself.
        EXPECT_FALSE(Run([&] { theLM_Phapi.SetFPGAAccessWS(c.ws); }).has_value());
        EXPECT_EQ(board.orr[c.cs], c.after);
        EXPECT_EQ(platform::DebugText().find("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n") !=
                      std::string::npos,
                  c.patched);
    }
}

TEST_F(BoardTest, MinusOneRestoresTheWaitStatesFoundAtSetUp) {
    board.orr[3] = 0x12340060u;
    HostRegister();
    EXPECT_FALSE(Run([] { theLM_Phapi.SetFPGAAccessWS(12); }).has_value());
    // Only the nibble changes: 6 becomes 0xC, and 0x1234 above it stays.
    EXPECT_EQ(board.orr[3], 0x123400C0u);
    EXPECT_FALSE(Run([] { theLM_Phapi.SetFPGAAccessWS(-1); }).has_value());
    EXPECT_EQ(board.orr[3], 0x12340060u);
    EXPECT_EQ(theLM_Phapi.DefaultWSGet(), 6u);
}

TEST_F(BoardTest, WaitStatesOutsideTheRangeAreError27WithoutText) {
    HostRegister();
    const uint32_t before = board.orr[3];
    // 16 and -2 lie just outside the accepted values, 0 to 15 and -1.
    for (int ws : {16, -2, 1000, -100}) {
        SCOPED_TRACE(ws);
        ExpectError(Run([&] { theLM_Phapi.SetFPGAAccessWS(ws); }), 0x27, 283, "");
        EXPECT_EQ(board.orr[3], before);
    }
}

// Without a host the set-up cannot run; the board stays unknown and the report is printed.
TEST_F(BoardTest, WaitStatesOnAnUnknownBoardAreError25) {
    theLM_Phapi.SetFPGAAccessWS(3);
    EXPECT_EQ(platform::DebugText(), "Error at LM_Phapi line 276: unknown Controller Board type\n");
    EXPECT_EQ(board.orr[3], 0xFFFF0030u) << "nothing written";
}

TEST_F(BoardTest, DefaultWaitStatesAreEightBeforeSetUp) {
    // Asking does not trigger the set-up: the default board's option register would give 3.
    EXPECT_EQ(theLM_Phapi.DefaultWSGet(), 8u);
    EXPECT_EQ(theLM_Phapi.BoardTypeGet(), 0u);
}

} // namespace
