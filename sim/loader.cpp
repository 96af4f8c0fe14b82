#include "sim/loader.h"

#include <cstring>
#include <string>
#include <string_view>

#include "algorithm/lm_alg.h"
#include "hardware/LM_Phapi.h"

namespace sim {

const char* MainProcessName() {
    // Built once and kept static, so the returned pointer stays valid after the call.
    static const std::string name = [] {
        // The configuration text starts at 0x44: key=value lines.
        std::string_view text(reinterpret_cast<const char*>(lm_configuration.data()) + 0x44,
                              strnlen(reinterpret_cast<const char*>(lm_configuration.data()) + 0x44, 4096));
        constexpr std::string_view key = "OSE_LM_MAIN_NAME=";
        size_t at = text.find(key);
        if (at == std::string_view::npos) return std::string("main");
        size_t end = text.find('\n', at);
        // Without a newline the length is huge, and substr cuts it at the end of the text.
        return std::string(text.substr(at + key.size(), end - at - key.size()));
    }();
    return name.c_str();
}

LoadedModule::LoadedModule(const DEVICE_DEFINITION* def) {
    // A load starts the module afresh: in one process the hardware layer's statics outlive the
    // previous load, whose host may be gone; nothing of it may be called.
    theLM_Phapi.StateReset();
    // One module build per device: the records it carries are the chosen device's.
    ModuleDeviceDefSet(def);
    LM_Phapi::LMRegisterAPI(nullptr);
    if (ose::current_process() == ose::kNoProcess) {
        m_host = ose::attach_current("host");
        m_host_attached = true;
    } else {
        m_host = ose::current_process();
    }
    m_main = ose::create_process(MainProcessName(), lm_alg_main);
}

LoadedModule::~LoadedModule() {
    ose::kill(m_main);
    LM_Phapi::LMRegisterAPI(nullptr);
    ModuleDeviceDefSet(nullptr);
    if (m_host_attached) ose::detach_current();
}

KVAlgorithm* LoadedModule::Handshake(ProgAPI* host, uint32_t timeout_ms) {
    auto* out = reinterpret_cast<ALGO_PTR_SIGNAL*>(ose::alloc(sizeof(ALGO_PTR_SIGNAL), ALGO_PTR_SIG));
    out->pProgAPI = host;
    ose::SIGNAL* sig = reinterpret_cast<ose::SIGNAL*>(out);
    ose::send(&sig, m_main);
    // The first element is the count of signal numbers that follow.
    static const ose::SIGSELECT kSel[] = {1, ALGO_PTR_SIG};
    ose::SIGNAL* reply = ose::receive_w_tmo(timeout_ms, kSel);
    if (reply == nullptr) return nullptr;
    m_algo = reinterpret_cast<ALGO_PTR_SIGNAL*>(reply)->pAlgo;
    ose::free_buf(&reply);
    return m_algo;
}

bool LoadedModule::Destroy(uint32_t timeout_ms) {
    SendRaw(ALGO_DESTRUCT_SIG);
    static const ose::SIGSELECT kSel[] = {1, ALGO_DESTRUCT_SIG};
    ose::SIGNAL* reply = ose::receive_w_tmo(timeout_ms, kSel);
    // On a timeout m_algo keeps its value.
    if (reply == nullptr) return false;
    ose::free_buf(&reply);
    m_algo = nullptr;
    return true;
}

void LoadedModule::SendRaw(ose::SIGSELECT number) {
    ose::SIGNAL* sig = ose::alloc(sizeof(ALGO_DESTRUCT_SIGNAL), number);
    ose::send(&sig, m_main);
}

} // namespace sim
