/*
 * Runs the module's side of the handshake, then waits for destroy requests for good. The algorithm
 * object is made first; the host interface pointer from signal 3 is stored in it before its
 * address goes back to the sender. If creation fails, the handshake is skipped, but the loop still
 * answers signal 4. The local pointer is cleared after destruction, so a repeated request is
 * answered without destroying twice.
 */
#include "algorithm/lm_alg.h"

#include "algorithm/DeviceDef.h"
#include "algorithm/KVAlgorithm.h"
#include "platform/debug.h"

namespace {
const ose::SIGSELECT kSelectAlgoPtr[] = {1, ALGO_PTR_SIG};
const ose::SIGSELECT kSelectAny[] = {0};

void DestructRequestAnswer(ose::SIGNAL* request) {
    ose::SIGNAL* reply = ose::alloc(sizeof(ALGO_DESTRUCT_SIGNAL), ALGO_DESTRUCT_SIG);
    ose::send(&reply, ose::sender(&request));
}
} // namespace

void LmAlgInit() {
    KVAlgorithm* algo = AlgoCreate();
    if (algo == nullptr) {
        platform::DebugPuts("LmAlgInit():  Unable to create algorithm.\n");
    } else {
        ose::SIGNAL* sig = ose::receive(kSelectAlgoPtr);
        if (sig->sig_no != ALGO_PTR_SIG) {
            platform::DebugPuts("LmAlgInit():  Received unknown signal.\n");
            ose::free_buf(&sig);
        } else {
            platform::DebugPuts("LmAlgInit():  Received ptr to ProgAPI\n");
            auto* in = reinterpret_cast<ALGO_PTR_SIGNAL*>(sig);
            algo->ProgApiPtrSet(in->pProgAPI);
            auto* out = reinterpret_cast<ALGO_PTR_SIGNAL*>(ose::alloc(sizeof(ALGO_PTR_SIGNAL), ALGO_PTR_SIG));
            out->pAlgo = algo;
            ose::SIGNAL* reply = reinterpret_cast<ose::SIGNAL*>(out);
            ose::send(&reply, ose::sender(&sig));
            platform::DebugPuts("LmAlgInit():  Sent ptr to KVAlgorithm.\n");
            ose::free_buf(&sig);
        }
    }
    for (;;) {
        ose::SIGNAL* sig = ose::receive(kSelectAny);
        if (sig->sig_no == ALGO_DESTRUCT_SIG) {
            if (algo != nullptr) {
                KVAlgorithm::AlgorithmDestruct(algo);
                algo = nullptr;
            }
            // The answer finds its addressee through ose::sender of the request, so it must go out
            // before the request buffer is freed.
            DestructRequestAnswer(sig);
        } else {
            platform::DebugPuts("LmAlgInit(): Received unknown signal\n");
        }
        ose::free_buf(&sig);
    }
}

void lm_alg_main() {
    LmAlgInit();
    ose::stop(ose::current_process());
}
