/*
 * Drives a loaded module through its signal exchange with a simulated host: the handshake that
 * yields the algorithm object, the destroy request that returns its pool block, and the cases of a
 * full pool, an early request and an unknown signal. The module runs on its own thread, so tests
 * wait for its debug text or its reply before they look at shared state. The last two tests read
 * the embedded records as raw bytes at fixed offsets, zero padding included.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FlashAlg64.h"
#include "algorithm/lm_alg.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"
#include "sim/host.h"
#include "sim/loader.h"

namespace {

// Waits until the module's debug channel shows text (the module runs on its own thread).
bool DebugShows(const std::string& text) {
    // Up to 1000 looks with 2 ms between them, so a text that never comes costs at least two
    // seconds; one already there returns without sleeping.
    for (int i = 0; i < 1000; ++i) {
        if (platform::DebugText().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

size_t Count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

class HandshakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        LM_Phapi::LMRegisterAPI(nullptr);
        // Pool and registration outlive a single test, so counts are compared with this starting
        // value and not with zero.
        pool_before = LM_Phapi::AlignedBufCount();
        platform::DebugClear();
    }
    // The fixture's host is destroyed after TearDown, so the global pointer to it has to go first.
    void TearDown() override { LM_Phapi::LMRegisterAPI(nullptr); }
    sim::Host host;
    unsigned pool_before = 0;
};

TEST_F(HandshakeTest, LinksHostAndAlgorithmThenDestroysOnce) {
    sim::LoadedModule module;
    KVAlgorithm* algo = module.Handshake(&host);
    ASSERT_NE(algo, nullptr);
    EXPECT_EQ(algo->AlgoTypeGet(), uint32_t(AlgorithmTypes::ALGO_TYPE_STDNAND));
    EXPECT_EQ(algo->APITypeGet(), uint32_t(PROG_API_FLASH));
    EXPECT_EQ(LM_Phapi::RegisteredAPI(), &host) << "a type 2 algorithm registers the host object";
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), pool_before + 1);
    // The module prints its last line after the reply has gone out.
    ASSERT_TRUE(DebugShows("LmAlgInit():  Sent ptr to KVAlgorithm.\n"));
    std::string dbg = platform::DebugText();
    EXPECT_NE(dbg.find("LmAlgInit():  Received ptr to ProgAPI\n"), std::string::npos);
    EXPECT_LT(dbg.find("Received ptr to ProgAPI"), dbg.find("Sent ptr to KVAlgorithm"));

    EXPECT_TRUE(module.Destroy());
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), pool_before) << "the object's pool block is returned";
    EXPECT_TRUE(module.Destroy()) << "a second destroy request is answered too";
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), pool_before);
    // One line for two requests: the second was answered without a second destruction.
    EXPECT_EQ(Count(platform::DebugText(), "KVAlg Destruct: manual delete from LM_Phapi buffer\n"), 1u);
}

TEST_F(HandshakeTest, CreationFailureSendsNoReplyButAnswersDestroy) {
    // A full pool makes the algorithm's creation fail.
    std::vector<void*> blocks;
    while (LM_Phapi::AlignedBufCount() < LM_Phapi::kPoolBlocksMax) blocks.push_back(LM_Phapi::AlignedBufGet(4));
    {
        // The module tries to create its object as soon as it is loaded, before any handshake, so
        // the pool must be full by now.
        sim::LoadedModule module;
        ASSERT_TRUE(DebugShows("LmAlgInit():  Unable to create algorithm.\n"));
        EXPECT_EQ(module.Handshake(&host, 100), nullptr) << "no reply to signal 3";
        EXPECT_TRUE(module.Destroy());
        EXPECT_TRUE(module.Destroy());
        EXPECT_EQ(LM_Phapi::AlignedBufCount(), LM_Phapi::kPoolBlocksMax) << "nothing destroyed";
    }
    // The inner scope has ended, so the module is gone before room appears in the pool. The blocks
    // go back last one first.
    for (size_t i = 0; i < blocks.size(); ++i) LM_Phapi::AlignedBufFree(blocks[blocks.size() - 1 - i]);
}

TEST_F(HandshakeTest, DestroyQueuedBeforeHandshakeIsServedAfterIt) {
    sim::LoadedModule module;
    // Queued while the module still waits for the host's pointer. It must stay in the queue until
    // the handshake is done, and its reply is then fetched directly below.
    module.SendRaw(ALGO_DESTRUCT_SIG);
    KVAlgorithm* algo = module.Handshake(&host);
    ASSERT_NE(algo, nullptr);
    // An OSE selection list starts with the number of signals that follow, here one.
    static const ose::SIGSELECT sel4[] = {1, ALGO_DESTRUCT_SIG};
    ose::SIGNAL* reply = ose::receive_w_tmo(5000, sel4);
    ASSERT_NE(reply, nullptr);
    ose::free_buf(&reply);
    // Read straight after the reply, which works because the object is destroyed before the reply
    // goes out.
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), pool_before);
}

TEST_F(HandshakeTest, UnknownSignalIsPrintedFreedAndNotAnswered) {
    // Taken before loading but compared while the module is still loaded, so the handshake must
    // not leave a buffer behind either.
    size_t buffers = ose::buffers_in_use();
    sim::LoadedModule module;
    ASSERT_NE(module.Handshake(&host), nullptr);
    module.SendRaw(7);
    ASSERT_TRUE(DebugShows("LmAlgInit(): Received unknown signal\n"));
    // A count of 0 selects every signal, so a reply with an unexpected number would be caught too.
    static const ose::SIGSELECT any[] = {0};
    EXPECT_EQ(ose::receive_w_tmo(50, any), nullptr) << "no reply to an unknown signal";
    EXPECT_EQ(ose::buffers_in_use(), buffers) << "the unknown signal's buffer was freed";
    EXPECT_TRUE(module.Destroy());
}

TEST(RecordsTest, ConfigurationRecordBytes) {
    const auto& r = lm_configuration;
    // Puts big-endian fields together byte by byte, independent of the test machine's byte order:
    // 00 00 10 00 gives 4096.
    auto be32 = [&](size_t at) {
        return uint32_t(r[at]) << 24 | uint32_t(r[at + 1]) << 16 | uint32_t(r[at + 2]) << 8 | r[at + 3];
    };
    // A head of 0x44 = 68 bytes plus the 4096 bytes stated at 0x004 make 4164; the 270 at 0x008 is
    // the length of the text.
    EXPECT_EQ(r.size(), 4164u);
    EXPECT_EQ(be32(0x000), 0x2BAD4ADAu);
    EXPECT_EQ(be32(0x004), 4096u);
    EXPECT_EQ(be32(0x008), 270u);
    for (size_t at : {0x00Cu, 0x010u, 0x014u, 0x018u, 0x01Cu, 0x020u}) EXPECT_EQ(be32(at), 0u) << at;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[0x24])), "OSE load module");
    for (size_t i = 0x24 + 15; i < 0x44; ++i) EXPECT_EQ(r[i], 0) << i;
    const std::string text(reinterpret_cast<const char*>(&r[0x44]), 270);
    EXPECT_EQ(text,
              "OSE_LM_IDENTITY=5498611Z\n"
              "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
              "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
              "OSE_LM_POOL_SIZE=0x8000\n"
              "OSE_LM_SUPERVISOR_MODE=YES\n"
              "OSE_LM_MAIN_NAME=5498611Z\n"
              "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
              "OSE_LM_MAIN_PRIORITY=20\n");
    for (size_t i = 0x44 + 270; i < r.size(); ++i) ASSERT_EQ(r[i], 0) << i;
    EXPECT_STREQ(sim::MainProcessName(), "5498611Z");
}

TEST(RecordsTest, BuildInformationRecordBytes) {
    const auto& r = algo_signature;
    EXPECT_EQ(r.size(), 1052u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[0])), "Quorvane Corporation Algorithm");
    for (size_t i = 30; i < 40; ++i) EXPECT_EQ(r[i], 0) << i;
    const std::string text(reinterpret_cast<const char*>(&r[40]));
    std::vector<std::string> lines;
    // The piece after the last newline counts as a line too, so a text that ended in a newline
    // would give a sixth, empty line and fail the count.
    for (size_t at = 0, nl; at <= text.size(); at = nl + 1) {
        nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
    }
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0], "OS=OSE 4.3.1");
    EXPECT_EQ(lines[1].rfind("Compiler=", 0), 0u);
    EXPECT_GT(lines[1].size(), 9u);
    // "Mmm d yyyy hh:mm:ss" or "Mmm dd yyyy hh:mm:ss", single blanks.
    const std::string date = lines[2].substr(lines[2].find('=') + 1);
    EXPECT_EQ(lines[2].rfind("Builddate=", 0), 0u);
    // The compiler's __DATE__ pads a one-digit day with a second blank; the record must not have
    // it.
    EXPECT_EQ(date.find("  "), std::string::npos) << date;
    EXPECT_EQ(std::count(date.begin(), date.end(), ' '), 3) << date;
    EXPECT_EQ(lines[3], "Encryption=1");
    // "Signature=" takes 10 characters, followed by 44 upper-case hex digits, that is 22 bytes.
    ASSERT_EQ(lines[4].size(), 10u + 44u);
    EXPECT_EQ(lines[4].rfind("Signature=", 0), 0u);
    EXPECT_EQ(lines[4].find_first_not_of("0123456789ABCDEF", 10), std::string::npos);
    for (size_t i = 40 + text.size(); i < r.size(); ++i) ASSERT_EQ(r[i], 0) << i;
}

} // namespace
