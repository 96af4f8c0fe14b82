// The simulated programmer assembled for the standard NAND algorithm's tests: host, FPGA engine
// on the bus, four NAND devices behind ports that record every command and address cycle, and
// a device definition of our own that each test may change before the algorithm is created.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "algorithm/stdnand.h"
#include "hardware/LM_Phapi.h"
#include "platform/board.h"
#include "platform/bus.h"
#include "platform/debug.h"
#include "sim/fpga_engine.h"
#include "sim/host.h"
#include "sim/nand_device.h"
#include "sim/nand_geometry.h"

namespace stdnand_test {

struct Cycle {
    char kind;      // 'C' command, 'A' address
    uint8_t value;
};

// A socket's lines, recorded on their way to the device.
class RecordingPort : public sim::NandPort {
public:
    explicit RecordingPort(sim::NandDevice* device) : m_dev(device) {}
    bool Present() const override { return m_dev->Present(); }
    void ChipEnable(bool on) override { m_dev->ChipEnable(on); }
    void Command(uint8_t cmd) override {
        cycles.push_back({'C', cmd});
        m_dev->Command(cmd);
    }
    void Address(uint8_t addr) override {
        cycles.push_back({'A', addr});
        m_dev->Address(addr);
    }
    void DataWrite(uint16_t word) override { m_dev->DataWrite(word); }
    uint16_t DataRead() override { return m_dev->DataRead(); }
    bool Ready() override { return m_dev->Ready(); }

    // The address bytes that followed the last command cmd.
    std::vector<uint8_t> AddressAfter(uint8_t cmd) const {
        std::vector<uint8_t> out;
        for (size_t i = cycles.size(); i-- > 0;) {
            if (cycles[i].kind == 'C' && cycles[i].value == cmd) {
                for (size_t j = i + 1; j < cycles.size() && cycles[j].kind == 'A'; ++j)
                    out.push_back(cycles[j].value);
                return out;
            }
        }
        return out;
    }
    // The address bytes that followed the first command cmd.
    std::vector<uint8_t> AddressAfterFirst(uint8_t cmd) const {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < cycles.size(); ++i) {
            if (cycles[i].kind == 'C' && cycles[i].value == cmd) {
                for (size_t j = i + 1; j < cycles.size() && cycles[j].kind == 'A'; ++j)
                    out.push_back(cycles[j].value);
                return out;
            }
        }
        return out;
    }
    unsigned CommandCount(uint8_t cmd) const {
        unsigned n = 0;
        for (const Cycle& c : cycles) n += c.kind == 'C' && c.value == cmd;
        return n;
    }

    std::vector<Cycle> cycles;

private:
    sim::NandDevice* m_dev;
};

// The host, with the engine following its socket switches as the programmer's does.
class BenchHost : public sim::Host {
public:
    void SktStateSet(int state, int socket) override {
        sim::Host::SktStateSet(state, socket);
        if (engine != nullptr) engine->HostSocketState(state, socket);
    }
    sim::FpgaEngine* engine = nullptr;
};

// Device records of a test; they start as the compiled-in definition.
struct BenchDef {
    BenchDef() : parms(CompiledDevParms()), nand(CompiledNandParams()) {}
    DEVPARMS parms;
    StdNandParamsPins nand;
    DEVSECTORS sectors[2] = {{0x00000000u, 0x00020FFFu}, {0x083DF000u, 0x083FFFFFu}};
    DEVPINS pins[4] = {};
};

class StdNandBench : public ::testing::Test {
protected:
    void SetUp() override {
        LM_Phapi::LMRegisterAPI(nullptr);
        theLM_Phapi.StateReset();
        platform::BoardReset();
        platform::DebugClear();
        ASSERT_EQ(LM_Phapi::AlignedBufCount(), 0u) << "an earlier test left pool blocks out";
        host.engine = &engine;
    }
    void TearDown() override {
        Destroy();
        LM_Phapi::LMRegisterAPI(nullptr);
        theLM_Phapi.StateReset();
        platform::BusAttach(nullptr);
        EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u);
    }

    // Devices of the definition's shape in all four sockets, the engine on the bus.
    void DevicesInsert(std::vector<sim::NandFaults> faults = {}) {
        geometry = sim::NandGeometryFrom(def.parms, def.nand);
        engine.BusWidthSet(def.parms.ucDataWidth);
        engine.AdapterLatchPinsSet(def.nand.ulPinCLE, def.nand.ulPinALE);
        for (unsigned s = 0; s < 4; ++s) {
            devices[s] = std::make_unique<sim::NandDevice>(geometry, s < faults.size() ? faults[s] : sim::NandFaults{});
            ports[s] = std::make_unique<RecordingPort>(devices[s].get());
            engine.SocketAttach(s, ports[s].get());
        }
        engine.BusAttach();
    }
    // The algorithm from def (constructor 2), handed the host as the handshake would.
    void Create(bool use8BitMark = false) {
        alg = StdNand::CreateObj(&def.parms, def.pins, def.sectors, &def.nand, 0, 0, 0, 0, 0, use8BitMark);
        ASSERT_NE(alg, nullptr);
        alg->ProgApiPtrSet(&host);
    }
    // Devices, algorithm, and Initialize with "Bad block handling type" = 1 unless set.
    std::optional<sim::HostError> Ready() {
        if (!devices[0]) DevicesInsert();
        if (alg == nullptr) Create();
        if (!handlingTypeSet) host.ParamSet("Bad block handling type", 1);
        return Run([this] { alg->Initialize(); });
    }
    void Destroy() {
        if (alg != nullptr) KVAlgorithm::AlgorithmDestruct(alg);
        alg = nullptr;
    }
    std::optional<sim::HostError> Run(const std::function<void()>& op) { return host.RunOp(op); }
    void PortsClear() {
        for (auto& p : ports)
            if (p) p->cycles.clear();
    }
    bool EventLogHas(const std::string& line) const {
        for (const std::string& l : host.EventLog())
            if (l == line) return true;
        return false;
    }

    BenchDef def;
    sim::FpgaEngine engine{sim::kFpgaStandard};
    BenchHost host;
    sim::NandGeometry geometry;
    std::unique_ptr<sim::NandDevice> devices[4];
    std::unique_ptr<RecordingPort> ports[4];
    StdNand* alg = nullptr;
    bool handlingTypeSet = false;
};

// The error a host operation reported, in one comparable piece.
inline std::string ErrorText(const std::optional<sim::HostError>& e) {
    if (!e) return "none";
    char code[16];
    std::snprintf(code, sizeof code, "0x%X", unsigned(e->code));
    return std::string(code) + " " + e->file + ":" + std::to_string(e->line) + " " + e->text;
}

} // namespace stdnand_test
