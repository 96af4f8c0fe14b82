// Loads the module on the simulated programmer: starts its main process as the OSE start-up
// would (the static initialisers have run), and speaks the host's side of the handshake.
#pragma once
#include <cstdint>

#include "algorithm/DeviceDef.h"
#include "platform/ose.h"

class KVAlgorithm;
class ProgAPI;

namespace sim {

class LoadedModule {
public:
    // Starts the main process named in the configuration record, the module built for device
    // `def` (null: the compiled-in device). The calling thread becomes the host's process for the
    // handshake and the destroy request.
    explicit LoadedModule(const DEVICE_DEFINITION* def = nullptr);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Hands the host object over (signal 3) and waits for the algorithm object; null when the
    // module does not answer within timeout_ms.
    KVAlgorithm* Handshake(ProgAPI* host, uint32_t timeout_ms = 5000);
    // Asks the module to destroy its algorithm object (signal 4); true when it answered.
    bool Destroy(uint32_t timeout_ms = 5000);
    // Sends a signal with any number and no payload (what a confused host might do).
    void SendRaw(ose::SIGSELECT number);

    ose::PROCESS MainProcess() const { return m_main; }
    ose::PROCESS HostProcess() const { return m_host; }
    KVAlgorithm* Algo() const { return m_algo; }

private:
    ose::PROCESS m_main = ose::kNoProcess;
    ose::PROCESS m_host = ose::kNoProcess;
    bool m_host_attached = false;
    KVAlgorithm* m_algo = nullptr;
};

// The main process name from the configuration record (OSE_LM_MAIN_NAME).
const char* MainProcessName();

} // namespace sim
