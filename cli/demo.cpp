#include "cli/demo.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FlashAlg64.h"
#include "sim/fpga_engine.h"
#include "sim/host.h"
#include "sim/loader.h"
#include "sim/nand_device.h"
#include "sim/nand_geometry.h"

namespace cli {

namespace {
// Initialises the algorithm on the simulated programmer (engine and four devices of the
// compiled-in shape) with "Bad block handling type" 1, and shows the scheme it chose.
bool InitializeOnBench(sim::Host& host, KVAlgorithm* algo, std::ostream& out) {
    sim::FpgaEngine engine(sim::kFpgaStandard);
    std::vector<std::unique_ptr<sim::NandDevice>> devices;
    for (unsigned s = 0; s < 4; ++s) {
        devices.push_back(std::make_unique<sim::NandDevice>(sim::NandGeometryCompiled()));
        engine.SocketAttach(s, devices.back().get());
    }
    engine.BusAttach();
    host.ParamSet("Bad block handling type", 1);
    auto error = host.RunOp([algo] { algo->Initialize(); });
    for (const std::string& line : host.EventLog())
        if (line.rfind("Bad blocking scheme = ", 0) == 0) out << "initialised: " << line << "\n";
    if (error) out << "Initialize failed: " << error->what() << "\n";
    return !error;
}
} // namespace

int RunDemo(std::ostream& out) {
    sim::Host host;
    sim::LoadedModule module;
    KVAlgorithm* algo = module.Handshake(&host);
    if (algo == nullptr) {
        out << "the module did not answer the handshake\n";
        return 1;
    }
    DEVPARMS* parms = algo->GetDevParms();
    char line[160];
    std::snprintf(line, sizeof line, "algorithm type %u, host interface type %u\n",
                  unsigned(algo->AlgoTypeGet()), unsigned(algo->APITypeGet()));
    out << "handshake complete: " << line;
    if (parms != nullptr) {
        std::snprintf(line, sizeof line,
                      "device: manufacturer 0x%02X, device 0x%02X, %u-bit bus, %u blocks, %u bytes\n",
                      parms->usManufId, parms->usDeviceId, parms->ucDataWidth,
                      unsigned(parms->ulNumSectors), unsigned(parms->ulDevSize));
        out << line;
    }
    const bool initialised = InitializeOnBench(host, algo, out);
    bool destroyed = module.Destroy();
    out << (destroyed ? "algorithm object destroyed\n" : "destroy request not answered\n");
    return destroyed && initialised ? 0 : 1;
}

} // namespace cli
