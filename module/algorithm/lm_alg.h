// Entry of the load module and its handshake with the host.
//
// Signal 3 (host to module) carries the host's ProgAPI pointer; the module answers with signal 3
// carrying its algorithm object. Signal 4 asks the module to destroy the object; the module
// answers with signal 4. Word 0 of every buffer is the signal number.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ose.h"

class ProgAPI;
class KVAlgorithm;

constexpr ose::SIGSELECT ALGO_PTR_SIG = 3;
constexpr ose::SIGSELECT ALGO_DESTRUCT_SIG = 4;

// Both directions of signal 3. On the 32-bit controller it is 8 bytes; here a pointer may be
// wider, so buffers are allocated with sizeof this struct.
struct ALGO_PTR_SIGNAL {
    ose::SIGSELECT sigNo;
    union {
        ProgAPI* pProgAPI;        // host to module
        KVAlgorithm* pAlgo;       // module to host
    };
};

struct ALGO_DESTRUCT_SIGNAL {
    ose::SIGSELECT sigNo;
};

// Body of the load module's main process.
void lm_alg_main();
// Creates the algorithm, completes the handshake and serves destroy requests; never returns.
void LmAlgInit();

// The fixed records that travel with the module.
constexpr size_t kLmConfigurationSize = 4164;
constexpr size_t kAlgoSignatureSize = 1052;
extern const std::array<unsigned char, kLmConfigurationSize> lm_configuration;
extern const std::array<unsigned char, kAlgoSignatureSize> algo_signature;
