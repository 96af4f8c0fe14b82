// The placement models of the families whose rules the table of scheme examples cannot state in
// a line (tables, maps, replacement pools): one block per family, each defined in
// sim/scheme_model_<family>.cpp and named by its rows in sim/scheme_examples.cpp. A model is
// written from the family's rules alone, never from the scheme under test.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/scheme_examples.h"

namespace sim {

// ---- mixed-style partitions (0x9C), sim/scheme_model_mixed.cpp ----
// The device block of image block `logical` on a socket with these bad blocks; none when the
// block carries no data there (no partition holds it, or its fixed position is bad).
std::optional<uint64_t> MixedPhys(const std::map<std::string, uint32_t>& params, uint32_t devBlocks,
                                  const std::vector<uint32_t>& bad, uint32_t logical);
// Whether image block `logical` lies in a partition whose blocks carry the table, and in how
// many first pages of each such block.
bool MixedCarriesTable(const std::map<std::string, uint32_t>& params, uint32_t logical);
uint32_t MixedTablePages(uint32_t devBlocks, uint32_t mainBytes);
// Why a socket with these bad blocks fails at power-up; "" when it passes.
std::string MixedMustFail(const std::map<std::string, uint32_t>& params, const std::vector<uint32_t>& bad);
// Lays the table page `page` of the copy in device block e over `bytes` (the image page, main
// then spare, 8-bit bus) for a socket with these bad blocks.
void MixedTablePage(std::vector<uint8_t>& bytes, const std::vector<uint32_t>& bad, uint32_t devBlocks, uint32_t e,
                    uint32_t page, uint32_t mainBytes);

} // namespace sim
