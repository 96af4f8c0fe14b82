// Register bus of the controller: 8-, 16- and 32-bit accesses to the FPGA's registers, its block
// RAM and the board's registers, by bus address.
//
// The bus is big-endian like the controller: a 16-bit access at address a covers byte a in bits
// 15-8 and byte a + 1 in bits 7-0; a 32-bit access covers a .. a + 3 from the top down. On the
// real board these are volatile accesses; in this build they go to whatever device is attached
// (the simulated FPGA engine). An access with no device attached reads all ones and writes
// nothing, as an unconnected bus would.
#pragma once
#include <cstdint>

namespace platform {

using BusAddr = uint32_t;

class BusDevice {
public:
    virtual ~BusDevice() = default;
    virtual uint8_t Read8(BusAddr addr) = 0;
    virtual uint16_t Read16(BusAddr addr) = 0;
    virtual uint32_t Read32(BusAddr addr) = 0;
    virtual void Write8(BusAddr addr, uint8_t value) = 0;
    virtual void Write16(BusAddr addr, uint16_t value) = 0;
    virtual void Write32(BusAddr addr, uint32_t value) = 0;
};

namespace detail {
// Every register access of the module goes through here, so the accessors are inline.
inline BusDevice* g_bus_device = nullptr;
} // namespace detail

// Attaches the device that answers every bus access (null detaches).
inline void BusAttach(BusDevice* device) { detail::g_bus_device = device; }
inline BusDevice* BusAttached() { return detail::g_bus_device; }

inline uint8_t BusRead8(BusAddr addr) {
    BusDevice* d = detail::g_bus_device;
    return d ? d->Read8(addr) : 0xFF;
}
inline uint16_t BusRead16(BusAddr addr) {
    BusDevice* d = detail::g_bus_device;
    return d ? d->Read16(addr) : 0xFFFF;
}
inline uint32_t BusRead32(BusAddr addr) {
    BusDevice* d = detail::g_bus_device;
    return d ? d->Read32(addr) : 0xFFFFFFFFu;
}
inline void BusWrite8(BusAddr addr, uint8_t value) {
    if (BusDevice* d = detail::g_bus_device) d->Write8(addr, value);
}
inline void BusWrite16(BusAddr addr, uint16_t value) {
    if (BusDevice* d = detail::g_bus_device) d->Write16(addr, value);
}
inline void BusWrite32(BusAddr addr, uint32_t value) {
    if (BusDevice* d = detail::g_bus_device) d->Write32(addr, value);
}

} // namespace platform
