/*
 * Forwards bus accesses of three widths to the one attached device, which is borrowed and not
 * deleted here. It must therefore outlive its attachment, or be detached by attaching null.
 */
#include "platform/bus.h"

namespace platform {
namespace {
BusDevice* g_device = nullptr;
}

void BusAttach(BusDevice* device) { g_device = device; }
BusDevice* BusAttached() { return g_device; }

uint8_t BusRead8(BusAddr addr) { return g_device ? g_device->Read8(addr) : 0xFF; }
uint16_t BusRead16(BusAddr addr) { return g_device ? g_device->Read16(addr) : 0xFFFF; }
uint32_t BusRead32(BusAddr addr) { return g_device ? g_device->Read32(addr) : 0xFFFFFFFFu; }
void BusWrite8(BusAddr addr, uint8_t value) { if (g_device) g_device->Write8(addr, value); }
void BusWrite16(BusAddr addr, uint16_t value) { if (g_device) g_device->Write16(addr, value); }
void BusWrite32(BusAddr addr, uint32_t value) { if (g_device) g_device->Write32(addr, value); }

} // namespace platform
