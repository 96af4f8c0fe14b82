// Root of every algorithm object the host drives: the device records, the host link and the
// operations common to all algorithm types.
#pragma once
#include <cstdint>

#include "algorithm/AlgorithmTypes.h"
#include "algorithm/DeviceDef.h"
#include "algorithm/ProgAPI.h"

// One address port and gang data port pair.
struct PortPair {
    BusAddr addr_port;
    BusAddr data_port;
};

class KVAlgorithm : public AlgorithmTypes {
public:
    KVAlgorithm(DEVPARMS* parms, DEVPINS* pins);
    KVAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E api);

    virtual void ProgApiPtrSet(ProgAPI* api);
    virtual void Initialize();
    virtual DEVPARMS* GetDevParms();
    virtual DEVPINS* GetDevPins();
    virtual uint32_t AlgoTypeGet();
    virtual uint32_t APITypeGet();
    virtual void PowerUp();
    virtual void PowerDown();

    // Destroys an object handed out by the handshake, by its algorithm type.
    static void AlgorithmDestruct(KVAlgorithm* p);

protected:
    // No virtual destructor at this level: destruction goes through AlgorithmDestruct.
    ~KVAlgorithm() = default;

    ProgAPI* m_progapi_p = nullptr;
    DEVPARMS* m_devparms_p;
    DEVPINS* m_devpins_p;
    uint32_t m_algo_type;
    uint32_t m_api_type;
    PortPair m_port_pairs[3];
    BusAddr m_cmpdata_reg_p;
    BusAddr m_cmpmask_reg_p;
};
