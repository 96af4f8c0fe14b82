// The placement models of the families whose rules the table of scheme examples cannot state in
// a line (tables, maps, replacement pools): one block per family, each defined in
// sim/scheme_model_<family>.cpp and named by its rows in sim/scheme_examples.cpp. A model is
// written from the family's rules alone, never from the scheme under test.
#pragma once
#include "sim/scheme_examples.h"

namespace sim {

// Relocation tables (0x6C, 0xC9, 0xE1, 0xDE): the reserve's replacements, the tables over image
// block 0's pages and their codes; the draw varies the reserve, its bounds and direction; the
// image leaves the Lexmark entry slots it does not fill empty.
void RelocModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void RelocDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void RelocImage(const SchemeExample& row, const SchemeParams& params, const NandGeometry& g, std::vector<uint8_t>& image);

// Two-bit tables (0xB8, 0xC5, 0xE3, 0xAE): each family's placement, the table pages of each
// socket and 0xAE's replacement pool; the draw varies partitions, image sizes and mark offsets.
void Bbt2Model(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void Bbt2Draw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);

// The XOR remapping (0x56): the QMP partitions over view blocks, each at its physical block.
void XorModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void XorDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);

} // namespace sim
