#include "cli/demo.h"

#include <cstdio>

#include "FlashAlg64.h"
#include "sim/host.h"
#include "sim/loader.h"

namespace cli {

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
    bool destroyed = module.Destroy();
    out << (destroyed ? "algorithm object destroyed\n" : "destroy request not answered\n");
    return destroyed ? 0 : 1;
}

} // namespace cli
