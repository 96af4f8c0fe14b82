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

// GBBM version 2 and XSR control blocks (0x21, 0x1C, 0xAC): the image at its fixed blocks with
// bad blocks replaced from the RBA, the control blocks as structures checked page by page.
void GbbmRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void GbbmRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
// PocketMory areas (0x6F): sim/scheme_model_pocketmory.cpp.
void PocketMoryRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void PocketMoryRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void PocketMoryRowImage(const SchemeExample& row, const SchemeParams& params, const NandGeometry& g,
                        std::vector<uint8_t>& image);

// Voicemate2 area maps (0x33, 0x41): sim/scheme_model_voicemate2.cpp.
void Voicemate2RowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void Voicemate2RowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void Voicemate2RowImage(const SchemeExample& row, const SchemeParams& params, const NandGeometry& g,
                        std::vector<uint8_t>& image);

} // namespace sim
