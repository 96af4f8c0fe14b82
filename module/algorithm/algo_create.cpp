// Creation of the algorithm object from the device definition the module serves: the
// compiled-in one, unless the loader named another before the module started.
#include "FlashAlg64.h"
#include "algorithm/DeviceDef.h"
#include "algorithm/stdnand.h"

namespace {
const DEVICE_DEFINITION* g_module_def = nullptr;
} // namespace

const DEVICE_DEFINITION& ModuleDeviceDef() { return g_module_def != nullptr ? *g_module_def : CompiledDeviceDef(); }
void ModuleDeviceDefSet(const DEVICE_DEFINITION* def) { g_module_def = def; }

// The standard NAND algorithm on the module's device: no die split, word-wide marks; the OTP
// description and the die table go in when the definition has them.
KVAlgorithm* AlgoCreate() {
    const DEVICE_DEFINITION& d = ModuleDeviceDef();
    auto* otp = const_cast<NAND_OTP_Info*>(d.pOtpInfo);
    auto* dies = const_cast<NandDieInfo*>(d.pDieInfo);
    StdNand* alg =
        dies != nullptr ? StdNand::CreateObj(d.pDevParms, d.pDevPins, d.pDevSectors, d.pNandParams, otp, dies, 0, 0, 0, 0,
                                             0, false)
        : otp != nullptr ? StdNand::CreateObj(d.pDevParms, d.pDevPins, d.pDevSectors, d.pNandParams, otp, 0, 0, 0, 0, 0,
                                              false)
                         : StdNand::CreateObj(d.pDevParms, d.pDevPins, d.pDevSectors, d.pNandParams, 0, 0, 0, 0, 0, false);
    if (alg == nullptr) return nullptr;
    return static_cast<FlashAlg*>(alg);
}
