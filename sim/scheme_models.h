// The placement models of the families whose rules the table of scheme examples cannot state in
// a line (tables, maps, replacement pools): one block per family, each defined in
// sim/scheme_model_<family>.cpp and named by its rows in sim/scheme_examples.cpp. A model is
// written from the family's rules alone, never from the scheme under test.
#pragma once
#include "sim/scheme_examples.h"

namespace sim {

// The NFC partition table schemes (0xAD, 0xDC, 0xA0): sim/scheme_model_nfc.cpp.
void NfcRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void NfcRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void NfcRowImage(const SchemeExample& row, const SchemeParams& params, const NandGeometry& g, std::vector<uint8_t>& image);

// The MTK layouts (0x63, 0x9D): sim/scheme_model_mtk.cpp over the rules of sim/mtk_model.h.
void MtkRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void MtkRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void MtkRowImage(const SchemeExample& row, const SchemeParams& params, const NandGeometry& g, std::vector<uint8_t>& image);

} // namespace sim
