/*
 * Both constructors end in Wire, which configures the engine, puts a device in each socket and
 * installs two callbacks in the host; the destructor takes the callbacks and socket links away
 * again. Dumps go straight to the devices by socket index.
 */
#include "sim/programmer.h"

#include "algorithm/DeviceDef.h"

namespace sim {

Programmer::Programmer(const NandGeometry& geometry, const FpgaBuild& build)
    : m_own_host(std::make_unique<Host>()), m_host(*m_own_host), m_engine(build) {
    Wire(geometry);
}

Programmer::Programmer(Host& host, const NandGeometry& geometry, const FpgaBuild& build)
    : m_host(host), m_engine(build) {
    Wire(geometry);
}

// As on the real board: the engine follows the host's socket switches, the adapter's latch
// pins come from the device definition.
void Programmer::Wire(const NandGeometry& geometry) {
    const StdNandParamsPins& pins = CompiledNandParams();
    m_engine.AdapterLatchPinsSet(pins.ulPinCLE, pins.ulPinALE);
    m_engine.BusWidthSet(geometry.bus_bytes * 8);
    for (unsigned s = 0; s < kSockets; ++s) {
        m_devices[s] = std::make_unique<NandDevice>(geometry);
        m_engine.SocketAttach(s, m_devices[s].get());
    }
    m_host.SktStateHookSet([this](int state, int socket) { m_engine.HostSocketState(state, socket); });
    // The devices point at the image's pages wherever they hold the same bytes.
    const uint32_t pageBytes = geometry.PageBytes();
    auto share = [this, pageBytes](const std::shared_ptr<const std::vector<uint8_t>>& image) {
        // One store serves all the devices. A null image gives a store of zero pages, whose Find
        // returns null.
        auto store = std::make_shared<const NandPageStore>(image, pageBytes);
        for (auto& d : m_devices) d->PageShareSet(store);
    };
    share(m_host.ImageShared());
    m_host.ImageHookSet(share);
    m_engine.BusAttach();
}

Programmer::~Programmer() {
    // Both callbacks capture this, and a caller's host outlives the programmer, so they have to be
    // emptied here.
    m_host.SktStateHookSet({});
    m_host.ImageHookSet({});
    // m_devices is declared after m_engine and so destroyed before it; detaching first keeps the
    // engine from holding pointers to destroyed devices.
    for (unsigned s = 0; s < kSockets; ++s) m_engine.SocketAttach(s, nullptr);
}

bool Programmer::DumpsSave(const std::string& prefix, std::string* error) const {
    for (unsigned s = 0; s < kSockets; ++s) {
        if (!m_devices[s]->Present()) continue;
        // The first failure ends the loop, after the dumps of lower sockets have been saved.
        if (!m_devices[s]->DumpSave(prefix + std::to_string(s) + ".bin", error)) return false;
    }
    return true;
}

bool Programmer::DumpLoad(unsigned socket, const std::string& path, std::string* error) {
    if (socket >= kSockets) {
        if (error) *error = "no socket " + std::to_string(socket);
        return false;
    }
    return m_devices[socket]->DumpLoad(path, error);
}

} // namespace sim
