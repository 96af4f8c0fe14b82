// The whole simulated programmer on one bench: the host, the FPGA engine on the controller's
// bus and a NAND device in each of the four sockets, wired as on the real board (the engine
// follows the host's socket switches; the adapter's latch pins come from the device
// definition). A job runs the loaded module against it; the devices' contents can be loaded
// from and saved to raw dumps, one per socket.
#pragma once
#include <array>
#include <memory>
#include <string>

#include "sim/fpga_engine.h"
#include "sim/host.h"
#include "sim/job.h"
#include "sim/nand_device.h"

namespace sim {

class Programmer {
public:
    static constexpr unsigned kSockets = 4;

    // Every socket gets a device of this shape; the engine is attached to the platform bus
    // until the programmer goes.
    explicit Programmer(const NandGeometry& geometry = NandGeometryCompiled(),
                        const FpgaBuild& build = kFpgaAccelRev6);
    // The same, wired to a host of the caller's (one that shows progress, say); the host must
    // outlive the programmer.
    Programmer(Host& host, const NandGeometry& geometry, const FpgaBuild& build);
    ~Programmer();
    Programmer(const Programmer&) = delete;
    Programmer& operator=(const Programmer&) = delete;

    Host& host() { return m_host; }
    FpgaEngine& engine() { return m_engine; }
    // Socket index 0..3 (the host's socket 4 - index).
    NandDevice& Device(unsigned socket) { return *m_devices[socket]; }
    void FaultsSet(unsigned socket, NandFaults faults) { m_devices[socket]->FaultsSet(std::move(faults)); }

    // Loads the module built for the devices' definition (unless the job names another), runs
    // the job and destroys the algorithm object.
    JobResult JobRun(JobPlan plan) {
        if (plan.device == nullptr) plan.device = m_def;
        return JobRunOnModule(m_host, plan);
    }

    // prefix + "<socket index>.bin" for every socket with a device.
    bool DumpsSave(const std::string& prefix, std::string* error = nullptr) const;
    bool DumpLoad(unsigned socket, const std::string& path, std::string* error = nullptr);

private:
    void Wire(const NandGeometry& geometry);
    const DEVICE_DEFINITION* m_def = nullptr;   // the devices' definition
    std::unique_ptr<Host> m_own_host;   // the programmer's own host, unless given one
    Host& m_host;
    FpgaEngine m_engine;
    std::array<std::unique_ptr<NandDevice>, kSockets> m_devices;
};

} // namespace sim
