// Loading the module again in the same process: nothing of the previous load's host may be
// reached (the simulated programmer loads many modules one after the other).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "FlashAlg64.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"
#include "sim/host.h"
#include "sim/loader.h"

namespace {

TEST(LoaderTest, ANewLoadForgetsThePreviousHost) {
    {
        auto host = std::make_unique<sim::Host>();
        sim::LoadedModule module;
        ASSERT_NE(module.Handshake(host.get()), nullptr);
        ASSERT_EQ(LM_Phapi::RegisteredAPI(), host.get());
        EXPECT_TRUE(module.Destroy());
    }   // the host is gone
    EXPECT_EQ(LM_Phapi::RegisteredAPI(), nullptr);

    // A full pool makes the next creation fail; its report must go to the debug channel, not to
    // the host of the last load.
    std::vector<void*> blocks;
    while (LM_Phapi::AlignedBufCount() < LM_Phapi::kPoolBlocksMax) blocks.push_back(LM_Phapi::AlignedBufGet(8));
    platform::DebugClear();
    {
        sim::LoadedModule module;
        for (int i = 0; i < 1000 && platform::DebugText().find("Unable to create") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_NE(platform::DebugText().find("Error at LM_Phapi line 128: too many elements allocated"),
                  std::string::npos);
        EXPECT_TRUE(module.Destroy());
    }
    while (!blocks.empty()) {
        LM_Phapi::AlignedBufFree(blocks.back());
        blocks.pop_back();
    }
}

} // namespace
