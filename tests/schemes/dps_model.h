// The DPS boot-table rules of sim/dps_model.h, and a bench that plays StdNand's program loop
// into per-socket page stores, so that a test can compare every page a socket received with what
// the rules ask for.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "bbm/scheme_bench.h"
#include "schemes_fixture.h"
#include "sim/dps_model.h"

namespace dps_model {

// Pages a socket received: (physical block, page) -> bytes.
using Store = std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>>;

// StdNand's program loop over the bench: every block the host has selected, translated, and
// every page the scheme hands out stored on the sockets it is meant for. False (with the error
// in *error) when the scheme raised one.
inline bool Program(bbm_bench::SchemeBench& b, uint32_t pagesPerBlk, std::array<Store, 4>& out,
                    std::optional<sim::HostError>* error = nullptr) {
    const uint32_t pageBytes = b.PageBytes();
    const uint32_t imgBlocks = uint32_t(b.image.size() / (size_t(pageBytes) * pagesPerBlk));
    ImagePageInfo w = b.Window(0, imgBlocks);
    const uint32_t n = std::min(b.mgr->NumBlocksProgGet(), imgBlocks);
    for (uint32_t i = 0; i < n; ++i) {
        if (b.host.BlockFlagGet(1, i) == 0) continue;
        bbm_bench::Phys p{};
        if (auto e = b.TranslateRun(i, p)) {
            if (error) *error = e;
            return false;
        }
        for (uint32_t pg = 0; pg < pagesPerBlk; ++pg) {
            bbm_bench::PageData d;
            if (auto e = b.PageGet(i, pg, w, d)) {
                if (error) *error = e;
                return false;
            }
            for (unsigned s = 0; s < 4; ++s) {
                const uint8_t* src = d.mode == BadBlockMgr::DATA_MODE_GANG ? d.ptrs[0] : d.ptrs[s];
                if (src != nullptr) out[s][{p[s], pg}].assign(src, src + pageBytes);
            }
        }
    }
    return true;
}

} // namespace dps_model
