/*
 * Holds the device records and the host link of an algorithm object, and carries out its set-up,
 * supply switching and destruction. ProgApiPtrSet must come first: Initialize returns without
 * effect while the link is null, and PowerUp and PowerDown use the link directly. Initialize then
 * caches the port and compare-register addresses the link reports. AlgorithmDestruct picks the
 * concrete class from the type number.
 */
#include "algorithm/KVAlgorithm.h"

#include "FlashAlg64.h"
#include "hardware/LM_Phapi.h"
#include "platform/debug.h"

KVAlgorithm::KVAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : KVAlgorithm(parms, pins, ALGO_TYPE_DEFAULT, PROG_API_DEFAULT) {}

// m_progapi_p is left as it is: only ProgApiPtrSet sets it.
KVAlgorithm::KVAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E api)
    : m_devparms_p(parms), m_devpins_p(pins), m_algo_type(type), m_api_type(api),
      m_port_pairs{}, m_cmpdata_reg_p(0), m_cmpmask_reg_p(0) {
    platform::DebugPuts("KVAlgorithm Constructed\n");
}

void KVAlgorithm::ProgApiPtrSet(ProgAPI* api) {
    m_progapi_p = api;
    // The cast is unchecked, so an object whose API type is PROG_API_FLASH must be handed a
    // FlashProgAPI.
    if (APITypeGet() == PROG_API_FLASH) LM_Phapi::LMRegisterAPI(static_cast<FlashProgAPI*>(api));
}

void KVAlgorithm::Initialize() {
    if (m_progapi_p == nullptr) return;
    BusAddr addr = m_progapi_p->AddrPortGet();
    BusAddr data = m_progapi_p->GangSktBaseAddrGet();
    // All three pairs start out with the same ports.
    for (PortPair& pp : m_port_pairs) pp = {addr, data};
    m_cmpdata_reg_p = m_progapi_p->CompareDataAddrGet();
    m_cmpmask_reg_p = m_progapi_p->CompareMaskAddrGet();
    platform::DebugPuts("KVAlgorithm Initialized\n");
}

DEVPARMS* KVAlgorithm::GetDevParms() { return m_devparms_p; }
DEVPINS* KVAlgorithm::GetDevPins() { return m_devpins_p; }
uint32_t KVAlgorithm::AlgoTypeGet() { return m_algo_type; }
uint32_t KVAlgorithm::APITypeGet() { return m_api_type; }

void KVAlgorithm::PowerUp() {
    m_progapi_p->Supply1Set(m_devparms_p->usSupply1, 1);
    m_progapi_p->Supply2Set(m_devparms_p->usSupply2, 1);
    m_progapi_p->Supply3Set(m_devparms_p->usSupply3, 1);
}

void KVAlgorithm::PowerDown() {
    m_progapi_p->Supply1Set(0, 1);
    m_progapi_p->Supply2Set(0, 1);
    m_progapi_p->Supply3Set(0, 1);
}

void KVAlgorithm::AlgorithmDestruct(KVAlgorithm* p) {
    if (p == nullptr) return;
    switch (p->AlgoTypeGet()) {
    case ALGO_TYPE_3:
    case ALGO_TYPE_4:
        // Classes of these types would declare a deleting destructor in this view; the
        // module has none, so there is nothing to destroy.
        return;
    case ALGO_TYPE_STDNAND:
    case ALGO_TYPE_8:
    case ALGO_TYPE_9: {
        // The host holds the FlashAlg view of a FlashAlg64 object.
        FlashAlg64* whole = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(p));
        // Pool memory did not come from new, so the destructor is run by hand and the block goes
        // back to LM_Phapi; delete would hand it to the wrong allocator.
        if (p->m_algo_type & kAlgoTypePoolBit) {
            platform::DebugPuts("KVAlg Destruct: manual delete from LM_Phapi buffer\n");
            whole->~FlashAlg64();
            LM_Phapi::AlignedBufFree(whole);
        } else {
            delete whole;
        }
        return;
    }
    case ALGO_TYPE_6:
        delete static_cast<FlashAlg64*>(static_cast<FlashAlg*>(p));
        return;
    default:
        return;
    }
}
