// Test rig of the FPGA engine and its driver: a small scripted NAND per socket (every cycle
// logged), the simulated engine on the bus, the simulated host registered with the board layer.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hardware/LM_Phapi.h"
#include "hardware/NANDAPI.h"
#include "platform/board.h"
#include "platform/bus.h"
#include "platform/debug.h"
#include "sim/fpga_engine.h"
#include "sim/host.h"
#include "sim/nand_port.h"

namespace fpgatest {

// A NAND with just enough behaviour for the engine: read (0x00 [0x30]), program (0x80 .. 0x10),
// status (0x70), reset; busy for a few polls after each array operation.
class FakeNand : public sim::NandPort {
public:
    explicit FakeNand(unsigned colBytes = 2) : m_col_bytes(colBytes) {}

    bool Present() const override { return present; }
    void ChipEnable(bool on) override { ce = on; ++ce_changes; }
    void Command(uint8_t c) override {
        cmds.push_back(c);
        switch (c) {
        case 0x80: m_mode = Mode::ProgAddr; m_addr.clear(); m_buf.clear(); break;
        case 0x10: Program(); break;
        case 0x00: m_mode = Mode::ReadAddr; m_addr.clear(); m_loaded = false; break;
        case 0x30: Load(); m_busy = busy_polls; break;
        case 0x70: m_mode = Mode::Status; break;
        case 0xFF: m_mode = Mode::Idle; m_fail = false; m_busy = busy_polls; break;
        default: break;
        }
    }
    void Address(uint8_t a) override {
        addrs.push_back(a);
        m_addr.push_back(a);
        if (m_mode == Mode::ProgAddr && m_addr.size() == m_col_bytes + 3) m_mode = Mode::ProgData;
    }
    void DataWrite(uint16_t w) override {
        written.push_back(w);
        if (m_mode == Mode::ProgAddr) m_mode = Mode::ProgData;
        if (m_mode == Mode::ProgData) m_buf.push_back(w);
    }
    uint16_t DataRead() override {
        ++reads;
        if (m_mode == Mode::Status) return uint16_t(0xC0 | (m_fail ? 1 : 0));
        if (m_mode != Mode::ReadAddr) return 0xFFFF;
        if (!m_loaded) Load();
        uint16_t w = m_col < m_page.size() ? m_page[m_col] : 0xFFFF;
        ++m_col;
        auto f = flips.find(m_col - 1);
        return f == flips.end() ? w : uint16_t(w ^ f->second);
    }
    bool Ready() override {
        ++polls;
        if (stuck_busy) return false;
        if (m_busy > 0) { --m_busy; return false; }
        return true;
    }

    // Row of the address cycles since the last 0x80 / 0x00 (column bytes skipped).
    uint32_t RowOf(const std::vector<uint8_t>& a) const {
        uint32_t row = 0;
        for (size_t k = m_col_bytes; k < a.size(); ++k) row |= uint32_t(a[k]) << (8 * (k - m_col_bytes));
        return row;
    }

    bool present = true;
    bool stuck_busy = false;
    bool prog_fail = false;
    unsigned busy_polls = 3;
    bool ce = false;
    unsigned ce_changes = 0;
    unsigned reads = 0;
    unsigned polls = 0;
    std::vector<uint8_t> cmds;
    std::vector<uint8_t> addrs;
    std::vector<uint16_t> written;
    std::map<uint32_t, std::vector<uint16_t>> pages;   // by row: programmed words
    std::map<uint32_t, uint16_t> flips;                // read word index -> bits flipped

private:
    enum class Mode { Idle, ProgAddr, ProgData, ReadAddr, Status };
    void Program() {
        m_fail = prog_fail;
        if (!prog_fail) pages[RowOf(m_addr)] = m_buf;
        m_busy = busy_polls;
        m_mode = Mode::Idle;
    }
    void Load() {
        auto it = pages.find(RowOf(m_addr));
        m_page = it == pages.end() ? std::vector<uint16_t>() : it->second;
        m_col = 0;
        m_loaded = true;
    }
    unsigned m_col_bytes;
    Mode m_mode = Mode::Idle;
    std::vector<uint8_t> m_addr;
    std::vector<uint16_t> m_buf;
    std::vector<uint16_t> m_page;
    size_t m_col = 0;
    bool m_loaded = false;
    bool m_fail = false;
    unsigned m_busy = 0;
};

// The engine, four fake devices, the host, and the driver under test.
class FpgaRig : public ::testing::Test {
protected:
    void SetUp() override {
        platform::BoardReset();
        platform::DebugClear();
        theLM_Phapi.StateReset();
        LM_Phapi::LMRegisterAPI(&host);
        engine.BusAttach();
        for (unsigned s = 0; s < 4; ++s) engine.SocketAttach(s, &nand[s]);
        host.SktStateHookSet([this](int state, int socket) { engine.HostSocketState(state, socket); });
    }
    void TearDown() override {
        Drop();
        LM_Phapi::LMRegisterAPI(nullptr);
        theLM_Phapi.StateReset();
        platform::BusAttach(nullptr);
    }

    // Creates the driver for this build and initialises it; the error it raised, if any.
    std::optional<sim::HostError> Make(const sim::FpgaBuild& build, bool dutSpecific = false) {
        engine.BuildSet(build);
        api = NANDHardwareAPI::CreateObj();
        return host.RunOp([&] { api->Initialize(&host, dutSpecific); });
    }
    // Destroys the driver (restoring the hardware); the error it raised, if any.
    std::optional<sim::HostError> Drop() {
        if (api == nullptr) return std::nullopt;
        NANDHardwareAPI* p = api;
        api = nullptr;
        return host.RunOp([&] { NANDHardwareAPI::DeleteObj(p); });
    }
    std::optional<sim::HostError> Run(const std::function<void()>& op) { return host.RunOp(op); }

    bool EvtLogHas(const std::string& line) const {
        for (const std::string& l : host.EventLog())
            if (l == line) return true;
        return false;
    }
    static bool DebugHas(const std::string& text) {
        return platform::DebugText().find(text) != std::string::npos;
    }

    sim::Host host;
    sim::FpgaEngine engine;
    FakeNand nand[4];
    NANDHardwareAPI* api = nullptr;
};

// Checks a raised error: code, file, text.
inline void ExpectError(const std::optional<sim::HostError>& e, uint32_t code, const std::string& text) {
    ASSERT_TRUE(e.has_value()) << "no error raised, expected " << text;
    EXPECT_EQ(e->code, code) << e->text;
    EXPECT_EQ(e->file, "NANDAPI");
    EXPECT_GT(e->line, 0u);
    EXPECT_EQ(e->text, text);
}

} // namespace fpgatest
