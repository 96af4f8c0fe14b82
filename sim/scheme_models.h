// The placement models of the families whose rules the table of scheme examples cannot state in
// a line (tables, maps, replacement pools): one block per family, each defined in
// sim/scheme_model_<family>.cpp and named by its rows in sim/scheme_examples.cpp. A model is
// written from the family's rules alone, never from the scheme under test.
#pragma once
#include <cstdint>
#include <optional>
#include <utility>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
// ---- boot-area and first-block lists (sim/scheme_model_boot.cpp): PAN 0x7F/0xA9, File System
// 0x0B, HCC EFFS 0xA6, Mode4/Mode5 0x35/0x48, PalmOne 0x27. CRCs bit by bit; spare codes from the
// codecs.
void ModelPanRow(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void ModelFsRow(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void ModelHccRow(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void ModelModeRow(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void ModelPalmRow(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void DrawPanRow(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void DrawModeRow(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void DrawListRow(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);

// PAN boot storage area of a page geometry: {N, R}; none for a geometry the schemes refuse.
std::optional<std::pair<uint32_t, uint32_t>> ModelPanArea(uint32_t pageWords, uint32_t pagesPerBlock);
// Physical block of every logical block below N - R: the listed ones, lowest first, take the good
// blocks below N counted down from N - 1; none when such a block would lie below the reserve.
std::optional<std::vector<uint32_t>> ModelPanMap(uint32_t N, uint32_t R, const std::vector<uint32_t>& bad);

// File System reserve from `start`: every listed block (ascending), in order, takes the next
// unlisted block counted up from start. Pairs {bad, replacement}; a replacement may lie past the
// device for listed reserve blocks.
std::vector<std::pair<uint32_t, uint32_t>> ModelFsPairs(uint32_t start, const std::vector<uint32_t>& bad);
// Page 0 of block 0: the image page's bytes 0-7, then the pairs, 0xFF to the end.
std::vector<uint8_t> ModelFsMapPage(const std::vector<uint8_t>& imagePage,
                                    const std::vector<std::pair<uint32_t, uint32_t>>& pairs, bool highFirst);

// The Mode4 (mode5 false) or Mode5 list page of `bytes` bytes.
std::vector<uint8_t> ModelModeListPage(bool mode5, const std::vector<uint32_t>& bad, uint32_t bytes);
// The HCC EFFS information page of `bytes` bytes (2048-byte main area).
std::vector<uint8_t> ModelHccInfoPage(const std::vector<uint32_t>& bad, uint32_t bytes);
// The PalmOne table page: main then spare bytes.
std::vector<uint8_t> ModelPalmTablePage(const std::vector<uint32_t>& bad, uint32_t mainBytes, uint32_t spareBytes);

// Bitwise CRCs of the pages: reflected 0x84088000 from 1 (HCC) and the MSB-first 0x04C11DB7
// register loaded from the first four bytes (PalmOne).
uint32_t ModelCrcHcc(const uint8_t* data, size_t n);
uint32_t ModelCrcPalm(const uint8_t* data, size_t n);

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
// QMP v2.1 (0x73) and L300 (0xB6): partitions counted from 0 behind an unwritten image header,
// 0xB6's partition 0 one to one and its block-7 failure; sim/scheme_model_qmp21.cpp.
void Qmp21Model(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void Qmp21Draw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
// The DPS boot tables (0x54, 0x86, 0xB1): sim/scheme_model_dps.cpp over the rules of
// sim/dps_model.h; the image preparer writes a table into the image's DPS-area blocks.
void DpsRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void DpsRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void DpsRowImage(const SchemeExample& row, const SchemeParams& params, const NandGeometry& g, std::vector<uint8_t>& image);
// The MTK layouts (0x63, 0x9D): sim/scheme_model_mtk.cpp over the rules of sim/mtk_model.h.
void MtkRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void MtkRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void MtkRowImage(const SchemeExample& row, const SchemeParams& params, const NandGeometry& g, std::vector<uint8_t>& image);
// The MTK WCT layout (0xB2): sim/scheme_model_wct.cpp over the rules of sim/mtk_wct_model.h.
void WctRowModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void WctRowDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void WctRowImage(const SchemeExample& row, const SchemeParams& params, const NandGeometry& g, std::vector<uint8_t>& image);

// ---- the SMP variants (0xD7 pairs, 0x78 boot copies, 0x95 host selection), sim/scheme_model_smp.cpp ----
void SmpVariantModel(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
void SmpVariantDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
void SmpVariantImage(const SchemeExample& row, const SchemeParams& params, const NandGeometry& g, std::vector<uint8_t>& image);
struct SmpPart {
    uint64_t start = 0, end = 0, length = 0;   // blocks; length: the data blocks (0x78's boot copies)
};
struct SmpLayout {
    std::vector<SmpPart> parts;
    uint64_t special_start = 0, special_end = 0;   // 0xD7
    std::string refused;                            // the refusal's text; "" when the set is taken
    bool InPartition(uint64_t b) const;
};
uint32_t SmpMaxPartitions(uint32_t id);
// Scheme id's partitions from its parameters, in blocks, or why it refuses them.
SmpLayout SmpLayoutOf(uint32_t id, const std::map<std::string, uint32_t>& params, const NandGeometry& g);
// The V21 fill of partition [first, last] with special range [ss, se]: logical -> physical;
// inside a partition that holds the range whole, nothing past last.
std::map<uint32_t, uint64_t> SmpV21Fill(uint64_t first, uint64_t last, uint64_t ss, uint64_t se,
                                        const std::vector<uint32_t>& bad);
// Partition i's fill on a socket with these bad blocks: logical -> physical, every block of the
// partition that gets one.
std::map<uint32_t, uint64_t> SmpPartitionFill(uint32_t id, const SmpLayout& l, size_t i, const std::vector<uint32_t>& bad);

} // namespace sim
