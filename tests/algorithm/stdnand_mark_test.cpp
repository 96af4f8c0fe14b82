// Bad-block marking and filling of the standard NAND algorithm, checked on the bytes of four
// simulated devices: zeros and the mark pattern on the sockets where a block is bad only, the
// scheme's blocks to mark written once and bounds-checked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stdnand_bench.h"

namespace stdnand_test {
namespace {

// Tests describe bad blocks per socket through Up(), run one marking method through Run(), and
// then judge the result from the simulated devices: page bytes, program counts and erase counts.
// Device index 0 is the first entry of the fault list.
class Mark : public StdNandBench {
protected:
    // The definition is shrunk before the devices go in, so that devices and algorithm are built
    // for the same 32 blocks. The resize pads a short fault list with fault-free sockets, so a
    // test names no more than it needs. The first error ends the sequence and is returned.
    std::optional<sim::HostError> Up(std::vector<sim::NandFaults> faults) {
        def.nand.ulDevBlocks = 32;
        def.nand.ulImgBlocks = 24;
        def.nand.ulBlkBadMax = 4;
        faults.resize(4);
        DevicesInsert(faults);
        if (auto e = Ready()) return e;
        return Run([this] { alg->PowerUp(); });
    }
    std::vector<uint8_t> Page(unsigned s, uint32_t block, uint32_t page) const {
        return devices[s]->PageGet(devices[s]->Row(block, page));
    }
};

sim::NandFaults BadAt(std::initializer_list<uint32_t> blocks) {
    sim::NandFaults f;
    f.bad_blocks = blocks;
    return f;
}

TEST_F(Mark, FillWritesZerosOnTheBadSocketsOnly) {
    ASSERT_EQ(ErrorText(Up({BadAt({5}), {}, {}, BadAt({5})})), "none");
    const std::vector<uint8_t> zeros(geometry.PageBytes(), 0x00);
    ASSERT_EQ(ErrorText(Run([&] { alg->FillBadBlock(); })), "none");
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const bool bad = s == 0 || s == 3;
        for (uint32_t p = 0; p < 2; ++p) {
            // The comparison is with the flag, not with true: on sockets 1 and 2 the page must
            // differ from zeros, so a fill that reached a good socket fails here too.
            EXPECT_EQ(Page(s, 5, p) == zeros, bad);
            EXPECT_EQ(devices[s]->ProgramCount(devices[s]->Row(5, p)), bad ? 1u : 0u);
        }
        // The fill stops after pages 0 and 1; page 2 stays unprogrammed even on a bad socket.
        EXPECT_EQ(devices[s]->ProgramCount(devices[s]->Row(5, 2)), 0u);
        EXPECT_EQ(devices[s]->EraseCount(5), 0u) << "the scheme did not ask for the erase";
        // The host numbers sockets from 4 down, so index 0 is socket 4 and index 3 is socket 1.
        // State 1 for all four shows that none is left switched off after the fill.
        EXPECT_EQ(host.SktState(int(4 - s)), 1);
    }
}

TEST_F(Mark, MarkPatternOnEveryPageOfTheBadBlock) {
    ASSERT_EQ(ErrorText(Up({{}, BadAt({4})})), "none");
    ASSERT_EQ(ErrorText(Run([&] { alg->MarkBadBlock(); })), "none");
    std::vector<uint8_t> pattern(geometry.PageBytes(), 0xFF);
    // The zeros lie 16 bytes apart in the 64-byte spare area, which starts at byte 2048: 2053,
    // 2069, 2085 and 2101.
    for (uint32_t off : {5u, 21u, 37u, 53u}) pattern[2048 + off] = 0x00;
    for (uint32_t p = 0; p < geometry.pages_per_block; ++p) {
        // The factory mark is byte 0 of the spare in pages 0 and 1; programming only clears bits.
        std::vector<uint8_t> expect = pattern;
        const std::vector<uint8_t> before = Page(1, 4, p);
        for (size_t i = 0; i < expect.size(); ++i) expect[i] &= before[i];
        ASSERT_EQ(Page(1, 4, p), expect) << "page " << p;
        // Marking costs one program operation for each page of the block.
        ASSERT_EQ(devices[1]->ProgramCount(devices[1]->Row(4, p)), 1u);
    }
    for (unsigned s : {0u, 2u, 3u}) EXPECT_TRUE(devices[s]->PageErased(devices[s]->Row(4, 0))) << s;
}

TEST_F(Mark, MarkPatternNeedsLargePages) {
    def.nand.ulPageSize = 512;
    def.nand.ulSpareSize = 16;
    ASSERT_EQ(ErrorText(Up({BadAt({4})})), "none");
    // Taken after power-up, so the comparison at the end covers what MarkBadBlock() itself does:
    // the small page size must be refused before a page is programmed.
    const auto before = devices[0]->Stats().page_programs;
    const auto e = Run([&] { alg->MarkBadBlock(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, 0x228u);
    EXPECT_EQ(e->file, "stdnand");
    EXPECT_EQ(e->text, "MarkBadBlock() can only run with large page device!");
    EXPECT_EQ(devices[0]->Stats().page_programs, before);
}

TEST_F(Mark, NewBadBlocksWrittenOnceOnTheirSocket) {
    ASSERT_EQ(ErrorText(Up({{}, {}, BadAt({6})})), "none");
    uint32_t list2[] = {6, 9};   // 6 was bad at power-up already
    uint32_t list0[] = {11};
    // The lists above are local arrays, so the algorithm's own pointers and counts are kept here
    // and put back at the end. Zero counts mean sockets 1 and 3 have nothing to write.
    uint32_t* saved[4];
    int savedCounts[4];
    for (unsigned s = 0; s < 4; ++s) {
        saved[s] = alg->m_MarkBadBlocks_p[s];
        savedCounts[s] = alg->m_MarkBadCounts_p[s];
        alg->m_MarkBadCounts_p[s] = 0;
    }
    alg->m_MarkBadBlocks_p[2] = list2;
    alg->m_MarkBadCounts_p[2] = 2;
    alg->m_MarkBadBlocks_p[0] = list0;
    alg->m_MarkBadCounts_p[0] = 1;
    alg->m_MarkBadFlag = 2;
    // Programming 0xFF changes no bits, so the zero at byte 2048, the first spare byte, is the one
    // visible mark this buffer leaves.
    std::memset(alg->m_MarkPageBuf_p, 0xFF, alg->m_PageBytes);
    alg->m_MarkPageBuf_p[2048] = 0x00;
    // A count taken before the call, because the test asks for no further program of block 6,
    // whatever the count was.
    const uint32_t markedBefore = devices[2]->ProgramCount(devices[2]->Row(6, 0));
    const auto e = Run([&] { alg->WriteNewBadBlocks(); });
    EXPECT_EQ(ErrorText(e), "none");
    EXPECT_EQ(devices[2]->ProgramCount(devices[2]->Row(9, 0)), 1u);
    EXPECT_EQ(devices[2]->ProgramCount(devices[2]->Row(9, 1)), 1u);
    EXPECT_EQ(devices[2]->ProgramCount(devices[2]->Row(9, 2)), 0u);
    EXPECT_EQ(Page(2, 9, 0)[2048], 0x00);
    EXPECT_EQ(devices[2]->ProgramCount(devices[2]->Row(6, 0)), markedBefore) << "already bad: not written again";
    EXPECT_EQ(devices[0]->ProgramCount(devices[0]->Row(11, 0)), 1u);
    for (unsigned s : {1u, 3u}) EXPECT_EQ(devices[s]->Stats().page_programs, 0u) << s;
    // Block 9 was listed for socket 2, so it must stay erased on socket 0, which had its own list.
    EXPECT_TRUE(devices[0]->PageErased(devices[0]->Row(9, 0)));

    // A block beyond the device is refused before anything is written.
    uint32_t beyond[] = {32};
    // The device has blocks 0 to 31, so 32 is the first number out of range. The count for socket
    // 0 is still 1 from above.
    alg->m_MarkBadBlocks_p[0] = beyond;
    const auto e2 = Run([&] { alg->WriteNewBadBlocks(); });
    ASSERT_TRUE(e2);
    EXPECT_EQ(e2->code, 0x28u);
    for (unsigned s = 0; s < 4; ++s) {
        alg->m_MarkBadBlocks_p[s] = saved[s];
        alg->m_MarkBadCounts_p[s] = savedCounts[s];
    }
}

} // namespace
} // namespace stdnand_test
