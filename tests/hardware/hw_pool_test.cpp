// The object pool: last in, first out, at most 14 blocks, each rounded to 8 bytes, and the
// errors with and without a host to unwind.
#include <cstring>
#include <vector>

#include "hw_fixture.h"

namespace {
using hwtest::ExpectError;

// Releases whatever a test took, last first.
struct PoolBlocks {
    // In the order taken, so the back is the newest block, the only one the pool accepts for
    // release.
    std::vector<void*> blocks;
    // Runs before the fixture's TearDown and also when an ASSERT leaves the test early, so the
    // next test finds the pool empty.
    ~PoolBlocks() {
        while (!blocks.empty()) {
            LM_Phapi::AlignedBufFree(blocks.back());
            blocks.pop_back();
        }
    }
    // A refused request is not recorded, so the destructor frees only blocks really handed out.
    void* Take(unsigned size) {
        void* p = LM_Phapi::AlignedBufGet(size);
        if (p != nullptr) blocks.push_back(p);
        return p;
    }
};

class PoolTest : public hwtest::HwTest {};

TEST_F(PoolTest, ByteSizeScalesWithPointerWidthAndBlockLimitStays) {
    static_assert(LM_Phapi::kPoolBytesTarget == 14336);
    static_assert(LM_Phapi::kPoolBlocksMax == 14);
    // With 8-byte pointers this is 14336 / 4 * 8 = 28672 bytes.
    EXPECT_EQ(LM_Phapi::kPoolBytes, 14336u / 4 * sizeof(void*));
    if (sizeof(void*) == 4) {
        EXPECT_EQ(LM_Phapi::kPoolBytes, 14336u) << "the target keeps its 14336 bytes";
    }
}

// Blocks are rounded to 8 bytes (not 4): an object with 64-bit members placed after an odd
// 4-byte block would otherwise be constructed misaligned.
TEST_F(PoolTest, FourteenOneByteBlocksUse112BytesAndAFifteenthIsRefused) {
    HostRegister();
    PoolBlocks pool;
    for (unsigned i = 0; i < 14; ++i) {
        auto* p = static_cast<unsigned char*>(pool.Take(1));
        ASSERT_NE(p, nullptr) << "block " << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        if (i > 0) {
            // One byte requested still moves the next block on by 8, with no header between them.
            EXPECT_EQ(p, static_cast<unsigned char*>(pool.blocks[i - 1]) + 8);
        }
    }
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 14u);
    EXPECT_EQ(LM_Phapi::AlignedBufBytesUsed(), 112u);
    // Plenty of bytes are left, so the refusal comes from the block count. Its line, 128, differs
    // from the 145 reported when space runs out.
    ExpectError(Run([&] { pool.Take(1); }), 0x1F, 128, "too many elements allocated");
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 14u) << "a refused block changes nothing";
}

TEST_F(PoolTest, WholePoolInOneBlockThenOneByteMore) {
    HostRegister();
    PoolBlocks pool;
    auto* p = static_cast<unsigned char*>(pool.Take(LM_Phapi::kPoolBytes));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xA5, LM_Phapi::kPoolBytes);   // the sanitizer checks every byte is ours
    // Only one block is out, so here it is the space that is exhausted.
    ExpectError(Run([&] { pool.Take(1); }), 0x1F, 145, "unable to alloc 1 bytes");
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
}

TEST_F(PoolTest, OversizedRequestsAreRefusedWithTheirSize) {
    HostRegister();
    struct Case {
        unsigned size;
        const char* text;
    };
    // Must outlive the cases, which keep only a pointer to its characters.
    const std::string over = "unable to alloc " + std::to_string(LM_Phapi::kPoolBytes + 1) + " bytes";
    // The largest sizes also guard the rounding: 0xFFFFFFFF rounded up to 8 in 32 bits would wrap
    // to 0 and seem to fit.
    const Case cases[] = {
        {LM_Phapi::kPoolBytes + 1, over.c_str()},
        {0x7FFFFFFFu, "unable to alloc 2147483647 bytes"},
        {0xFFFFFFFFu, "unable to alloc -1 bytes"},   // %d of the size, as the host shows it
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a block wrongly handed out is released before the next one.
        PoolBlocks pool;
        ExpectError(Run([&] { pool.Take(c.size); }), 0x1F, 145, c.text);
        EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
    }
}

TEST_F(PoolTest, ZeroBytesCountAsOneAndSizesRoundUpToEight) {
    PoolBlocks pool;
    const unsigned sizes[] = {0, 1, 3, 4, 5, 8, 13, 12};
    const unsigned rounded[] = {8, 8, 8, 8, 8, 8, 16, 16};
    unsigned used = 0;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        ASSERT_NE(pool.Take(sizes[i]), nullptr);
        // The total is checked after every block: 48 after the first six, then 64 and 80.
        used += rounded[i];
        EXPECT_EQ(LM_Phapi::AlignedBufBytesUsed(), used) << "size " << sizes[i];
    }
}

TEST_F(PoolTest, ReleaseGoesLastFirstAndSpaceIsReused) {
    PoolBlocks pool;
    void* a = pool.Take(100);
    void* b = pool.Take(200);
    LM_Phapi::AlignedBufFree(b);
    // The block was freed directly, so its entry must go too; otherwise the destructor would
    // release the same address twice.
    pool.blocks.pop_back();
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
    EXPECT_EQ(pool.Take(50), b) << "the released block's start is handed out again";
    EXPECT_NE(a, b);
}

TEST_F(PoolTest, ReleaseOutOfOrderIsAnInternalErrorAndReleasesNothing) {
    HostRegister();
    PoolBlocks pool;
    void* a = pool.Take(16);
    void* b = pool.Take(16);
    // The newer block b is still out, so a may not go yet.
    auto e = Run([&] { LM_Phapi::AlignedBufFree(a); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 0x20u);
    EXPECT_EQ(e->file, "LM_Phapi");
    EXPECT_EQ(e->text, "assert failed: pool block freed out of order");
    // Both blocks are still out and still listed, so the destructor can release them in the proper
    // order.
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 2u);
    auto inside = Run([&] { LM_Phapi::AlignedBufFree(static_cast<char*>(b) + 4); });
    ASSERT_TRUE(inside.has_value()) << "a pointer into the last block is not its start";
    EXPECT_EQ(inside->code, 0x20u);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 2u);
}

TEST_F(PoolTest, ReleaseWithNothingOutIsAnInternalErrorAndNullIsIgnored) {
    HostRegister();
    // Never came from the pool; with no block out, the release must fail whatever the address.
    alignas(4) static unsigned char outside[8];
    auto e = Run([&] { LM_Phapi::AlignedBufFree(outside); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, 0x20u);
    EXPECT_EQ(e->text, "assert failed: pool block freed with none handed out");
    EXPECT_FALSE(Run([] { LM_Phapi::AlignedBufFree(nullptr); }).has_value());
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
}

// With no host registered nothing unwinds: the report goes to the debug channel and the
// caller gets null, never memory past the pool.
TEST_F(PoolTest, WithoutHostAFailedAllocationReportsAndReturnsNull) {
    PoolBlocks pool;
    // Leaves 120 bytes. The request for 121 rounds up to 128 and cannot fit, while the later one
    // for 8 can.
    ASSERT_NE(pool.Take(LM_Phapi::kPoolBytes - 120), nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(121), nullptr);
    EXPECT_EQ(platform::DebugText(), "Error at LM_Phapi line 145: unable to alloc 121 bytes\n");
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 1u);
    EXPECT_NE(pool.Take(8), nullptr) << "the rest of the pool is still there";
    // Twelve more blocks of 8 bytes bring the count to 14 and leave 16 bytes free, so the next
    // refusal is due to the count alone.
    for (unsigned i = 2; i < 14; ++i) ASSERT_NE(pool.Take(0), nullptr) << i;
    // Drops the earlier report so that the comparison below sees just the new one.
    platform::DebugClear();
    ASSERT_EQ(LM_Phapi::AlignedBufCount(), 14u);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(1), nullptr);
    EXPECT_EQ(platform::DebugText(), "Error at LM_Phapi line 128: too many elements allocated\n");
}

TEST_F(PoolTest, WithoutHostAnOutOfOrderReleaseIsPrintedAndKeepsTheBlocks) {
    PoolBlocks pool;
    void* a = pool.Take(4);
    pool.Take(4);
    LM_Phapi::AlignedBufFree(a);
    // Matched from the colon on, leaving the reported line number open.
    EXPECT_NE(platform::DebugText().find(": assert failed: pool block freed out of order\n"), std::string::npos);
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 2u);
}

} // namespace
