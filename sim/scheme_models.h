// The placement models of the families whose rules the table of scheme examples cannot state in
// a line (tables, maps, replacement pools): one block per family, each defined in
// sim/scheme_model_<family>.cpp and named by its rows in sim/scheme_examples.cpp. A model is
// written from the family's rules alone, never from the scheme under test.
#pragma once
#include "sim/scheme_examples.h"

namespace sim {

// Reserve-and-table schemes (sim/scheme_model_hiffs.cpp): the map-sector reserve 0xD6, the
// pair-wise partition skip with table pages 0xB7, the WSP reserve 0x94, the BBFI table 0x10.
void TdHiffsRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void SpwtRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void WspRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void BbfiRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void TdHiffsRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void SpwtRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void WspRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void BbfiRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);

} // namespace sim
