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
void MixedModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void MixedDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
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

// ---- ICERA header copies, bitmap and file-system partitions (0x98), sim/scheme_model_icera.cpp ----
void IceraModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void IceraDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
struct IceraLayout {
    uint32_t headers = 4, boot_blocks = 1, boot_copies = 4, fs_start = 16, header_bad = 0;
    uint32_t P = 0;                    // blocks programmed
    uint32_t pad = 0;                  // spare blocks at the end of the boot-code area
    uint32_t start[5] = {}, blocks[5] = {}, spare[5] = {};
    bool Used(unsigned j) const { return start[j] < P && blocks[j] != 0; }
    int PartOf(uint32_t b) const;      // -1: in no partition
};
IceraLayout IceraLayoutOf(const std::map<std::string, uint32_t>& params, uint32_t imageBlocks, uint32_t devBlocks,
                          uint32_t badMax);
// The device block of image block b on a socket with these bad blocks; none when it carries no
// data (past P, a boot pad block, outside every partition, or a bad header block it may skip).
std::optional<uint64_t> IceraPhys(const IceraLayout& l, const std::vector<uint32_t>& bad, uint32_t b);
// Why a socket with these bad blocks fails at power-up; "" when it passes.
std::string IceraMustFail(const IceraLayout& l, const std::vector<uint32_t>& bad);
// Header page of copy `copy` and bitmap page laid over `page` (the image page, main then spare).
void IceraHeaderPage(std::vector<uint8_t>& page, const IceraLayout& l, const std::vector<uint32_t>& bad,
                     uint32_t devBlocks, uint32_t copy, uint32_t mainBytes);
void IceraBitmapPage(std::vector<uint8_t>& page, const std::vector<uint32_t>& bad, uint32_t devBlocks,
                     uint32_t mainBytes);

} // namespace sim
