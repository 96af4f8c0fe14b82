// The placement models of the families whose rules the table of scheme examples cannot state in
// a line (tables, maps, replacement pools): one block per family, each defined in
// sim/scheme_model_<family>.cpp and named by its rows in sim/scheme_examples.cpp. A model is
// written from the family's rules alone, never from the scheme under test.
#pragma once
#include "sim/scheme_examples.h"

namespace sim {

// ---- FlashFX (sim/scheme_model_ffx.cpp): the map page schemes 0x4C, 0xD2, 0xD4, 0x8E, the
// X-Loader scheme 0x8D and the "dBBM5.00" header schemes 0xCE, 0xD0, on the 256-block shape "ffx"
void FfxMapModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void FfxMapDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void FfxXLoaderModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void FfxXLoaderDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void Ffx33Model(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void Ffx33Draw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
// The row of scheme `id` with its example parameters and image blocks.
SchemeExample FfxExample(uint32_t id, SchemeParams params, uint32_t imageBlocks);

} // namespace sim
