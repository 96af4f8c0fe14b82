// Shared set-up of the hardware-layer tests: a register file on the bus in place of the FPGA
// engine, the default board, a fresh layer state and the simulated host.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hardware/LM_Phapi.h"
#include "platform/board.h"
#include "platform/bus.h"
#include "platform/debug.h"
#include "sim/fpga_map.h"
#include "sim/host.h"

namespace hwtest {

// Bytes by bus address, big-endian like the bus; unwritten bytes read 0. Counts accesses.
class RegisterFile : public platform::BusDevice {
public:
    uint8_t Read8(platform::BusAddr a) override { ++reads; return Byte(a); }
    uint16_t Read16(platform::BusAddr a) override { ++reads; return uint16_t(Byte(a) << 8 | Byte(a + 1)); }
    uint32_t Read32(platform::BusAddr a) override {
        ++reads;
        return uint32_t(Byte(a)) << 24 | uint32_t(Byte(a + 1)) << 16 | uint32_t(Byte(a + 2)) << 8 | Byte(a + 3);
    }
    void Write8(platform::BusAddr a, uint8_t v) override { ++writes; bytes[a] = v; }
    void Write16(platform::BusAddr a, uint16_t v) override {
        ++writes;
        bytes[a] = uint8_t(v >> 8);
        bytes[a + 1] = uint8_t(v);
    }
    void Write32(platform::BusAddr a, uint32_t v) override {
        ++writes;
        for (int i = 0; i < 4; ++i) bytes[a + i] = uint8_t(v >> (24 - 8 * i));
    }
    // Register n of the FPGA.
    uint16_t Reg16(uint32_t n) { return uint16_t(Byte(sim::FpgaRegAddr(n)) << 8 | Byte(sim::FpgaRegAddr(n) + 1)); }
    void Reg16Set(uint32_t n, uint16_t v) { Write16(sim::FpgaRegAddr(n), v); }
    uint32_t Reg32(uint32_t n) {
        const platform::BusAddr a = sim::FpgaRegAddr(n);
        return uint32_t(Byte(a)) << 24 | uint32_t(Byte(a + 1)) << 16 | uint32_t(Byte(a + 2)) << 8 | Byte(a + 3);
    }
    void Reg32Set(uint32_t n, uint32_t v) { Write32(sim::FpgaRegAddr(n), v); }

    std::map<platform::BusAddr, uint8_t> bytes;
    unsigned reads = 0, writes = 0;

private:
    uint8_t Byte(platform::BusAddr a) const {
        auto it = bytes.find(a);
        return it == bytes.end() ? 0 : it->second;
    }
};

class HwTest : public ::testing::Test {
protected:
    void SetUp() override {
        LM_Phapi::LMRegisterAPI(nullptr);
        theLM_Phapi.StateReset();
        platform::BoardReset();
        platform::BusAttach(&regs);
        platform::DebugClear();
        ASSERT_EQ(LM_Phapi::AlignedBufCount(), 0u) << "an earlier test left pool blocks out";
    }
    void TearDown() override {
        LM_Phapi::LMRegisterAPI(nullptr);
        theLM_Phapi.StateReset();
        platform::BusAttach(nullptr);
        platform::BoardReset();
    }
    void HostRegister() { LM_Phapi::LMRegisterAPI(&host); }
    // Runs op as a host operation and returns the error it reported, if any.
    std::optional<sim::HostError> Run(const std::function<void()>& op) { return host.RunOp(op); }

    RegisterFile regs;
    sim::Host host;
};

// Checks an error against code, line, file and text.
inline void ExpectError(const std::optional<sim::HostError>& e, uint32_t code, uint16_t line,
                        const std::string& text, const std::string& file = "LM_Phapi") {
    ASSERT_TRUE(e.has_value()) << "expected error 0x" << std::hex << code;
    EXPECT_EQ(e->code, code);
    EXPECT_EQ(e->line, line);
    EXPECT_EQ(e->file, file);
    EXPECT_EQ(e->text, text);
}

} // namespace hwtest
