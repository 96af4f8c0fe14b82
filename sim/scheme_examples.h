// The scheme examples: one row per registered scheme that the simulator knows how to exercise,
// with the parameters of its example job, the image it covers, whether the device's own factory
// marks are what its mark table reads, and the family whose placement rules say where each image
// block must land. The fault campaign, the scheme tests and the examples test all take their
// schemes from here; a new scheme is one row.
//
// Placement model: from a parameter set, an image size and one socket's bad blocks alone (never
// from the scheme under test), the physical block of every image block the parameters give as
// data, the pages that carry none, and why the socket cannot hold its data when it cannot.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sim/nand_geometry.h"
#include "sim/rng.h"

namespace sim {

using SchemeParams = std::vector<std::pair<std::string, uint32_t>>;

enum class SchemeFamily : uint8_t {
    kNone,          // image block n in physical block n, bad blocks ignored
    kSkip,          // image block n in the (n+1)-th good block from 0
    kBlock0Only,    // the skip mapping, block 0 alone selected
    kRequiredGood,  // the skip mapping; a bad block inside the required-good area fails the socket
    kPrivateArea,   // the skip mapping, limited to the private area
    kZoned,         // the skip mapping within 1024-block zones
    kReadBack,      // image block n in physical block n; bad blocks get no data
    kQmp,           // partitions [Start, End] with Length data blocks, skipping from Start
    kSmp,           // the same partitions given in pages, with their own count
    kEfs,           // boot region skipping from 0, EFS region skipping from the device FS start
    kPalm,          // boot, tokens and OS partitions with reserves
    kPhoenix,       // logical 0..3 in blocks 0..7, the file system from block 8
    kMtkMtd,        // partitions packed in the image, each skipping from block 0 at its start
    // The row's own model (SchemeExample::model), written from its family's rules in
    // sim/scheme_model_<family>.cpp: tables, maps and replacement pools that the families above
    // do not cover.
    kRowModel,
};

struct SchemeExample;
struct ModelInput;
struct SocketModel;
struct ParamSet;
class NandDevice;

// A family's rules for one socket: fill `out` (blocks, must_fail, structures) from the input and
// the socket's bad blocks (ascending, unique). The rules every family shares run afterwards.
using RowModelFn = void (*)(const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
// A random parameter set of the family (see ParamSetDraw).
using RowDrawFn = void (*)(const SchemeExample& row, SeededRng& rng, const NandGeometry& g, ParamSet& out);
// Makes a random image one the scheme can take: the headers, tables or markers it reads from the
// image, written for these parameters over the random bytes.
using RowImageFn = void (*)(const SchemeExample& row, const SchemeParams& params, const NandGeometry& g,
                            std::vector<uint8_t>& image);

struct SchemeExample {
    uint32_t id;
    SchemeFamily family;
    SchemeParams params;
    uint32_t image_blocks;
    // False for a scheme whose mark table asks for more marks than a factory bad block carries
    // on the simulated device (byte 0 alone): its bad-block list is then not the device's.
    bool factory_marks_seen = true;
    // The rule variant within the family: the pages of image block 0 left without data (skip),
    // the zone-0 extra block (zoned), the partition names' prefix (QMP), the EFS checks.
    std::vector<uint32_t> pages_left_out;
    uint32_t variant = 0;
    const char* prefix = "QMP";
    // kRowModel: the model and the parameter draw (null: the example alone), the image preparer.
    RowModelFn model = nullptr;
    RowDrawFn draw = nullptr;
    RowImageFn image = nullptr;
    // The device its jobs run on, by its name in sim/device_defs ("compiled" when null).
    const char* device = nullptr;
};

// EFS check variants (SchemeExample::variant of kEfs).
enum : uint32_t { kEfsStartCheck = 0, kEfsTotalCheck = 1, kEfsSkipGap = 2 };

// The geometry of the row's device (its `device`, else the compiled-in one).
const NandGeometry& SchemeExampleGeometry(const SchemeExample& row);

// Every row, in registry order where the registry has the scheme.
const std::vector<SchemeExample>& SchemeExamples();
const SchemeExample* SchemeExampleFind(uint32_t id);
// The display name the module's registry gives the scheme ("" when it is not registered).
std::string SchemeDisplayName(uint32_t id);

// The QMP partition parameters: partitions 1.. as given ({start, end, length}), the rest not in
// use; all 48 present. prefix "QMP" or "IMP".
SchemeParams QmpPartitionParams(const std::vector<std::array<uint32_t, 3>>& parts, const char* prefix = "QMP");

// ---- random parameter sets ----

enum class ParamSetKind : uint8_t { kExample, kValid, kBoundary, kInvalid };
const char* ParamSetKindName(ParamSetKind k);

struct ParamSet {
    ParamSetKind kind = ParamSetKind::kExample;
    std::string what;           // the drawn shape, for a finding's text ("out of order", ...)
    SchemeParams params;
    uint32_t image_blocks = 0;
    // Blocks worth putting bad blocks in: the ranges the data lands in, with room above them.
    std::vector<std::pair<uint32_t, uint32_t>> bad_span;   // [first, last] pairs
};

// A parameter set for the row's family: the example itself, a valid set, one on a limit, or one
// the rules do not allow (out of order, overlapping, length past End, none in use, past the
// device, offsets that wrap). Families without parameters give the example.
ParamSet ParamSetDraw(const SchemeExample& row, SeededRng& rng, const NandGeometry& g);
ParamSet ParamSetExample(const SchemeExample& row);
// The parameter sets of `family` (one above kRowModel) for the row: for a row draw whose scheme
// takes that family's parameters.
ParamSet FamilyParamSetDraw(SchemeFamily family, const SchemeExample& row, SeededRng& rng, const NandGeometry& g);

// ---- the placement model ----

struct ModelBlock {
    uint32_t logical;
    uint64_t physical;          // may lie past the device
};

struct SocketModel {
    std::vector<ModelBlock> blocks;     // every image block the parameters give as data
    std::string must_fail;              // why this socket cannot hold its data; empty: it can
    bool budget = true;                 // the scheme fails a socket with too many bad blocks
    // Blocks that hold the scheme's own structures on this socket (tables, maps, headers,
    // markers): no image block may land on one, and `structures` rather than the "nothing
    // programmed elsewhere" rule judges them.
    std::vector<uint32_t> structure_blocks;
    // The bytes data page `page` of image block `logical` must hold where the scheme writes other
    // than the image page (spare codes it computes, bytes it exchanges or keeps out): called with
    // the image page (main then spare bytes) to change in place; false: the page stays erased.
    std::function<bool(uint32_t logical, uint32_t page, std::vector<uint8_t>& bytes)> page_expect;
    // The scheme's structures on this socket's device: "" when they hold what the rules say.
    std::function<std::string(const NandDevice& dev)> structures;
};

struct ModelInput {
    const SchemeExample* row = nullptr;
    std::map<std::string, uint32_t> params;
    uint32_t image_blocks = 0;
    uint32_t bad_max = 0;               // "BB: max allowed"
    const NandGeometry* geometry = nullptr;
    // Every socket's bad blocks together: the read-back scheme hands a block's pages to no socket
    // when any socket lists it bad.
    std::vector<uint32_t> bad_any;
    // The job's image (main then spare bytes of every page), for models whose structures are
    // built from what the image carries; may be null.
    const std::vector<uint8_t>* image = nullptr;
};

// Where the socket with these bad blocks (ascending) must hold each image block.
SocketModel PlacementModel(const ModelInput& in, const std::vector<uint32_t>& bad);
// The placement rules of `family` (one of those above kRowModel) alone, added to `out`: for a
// row model whose scheme places as that family does and keeps its own structures besides.
void FamilyPlacement(SchemeFamily family, const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out);
// Whether page `page` of image block `logical` carries data under the row's rules.
bool ModelPageCarriesData(const SchemeExample& row, uint32_t logical, uint32_t page);

// The first way in which a socket's device does not hold what the model asks, "" when it does:
// every data page of every model block equals its image page (main and spare), a page without
// data is erased, no listed bad block holds an image page, and, on a device that started blank,
// nothing was programmed outside the model's blocks, its structure blocks and the bad blocks;
// then the model's own check of the structures. Physical blocks in `ignore` are not looked at;
// where one of them holds the scheme's structures, the structures are not judged.
std::string PlacementVerify(const SchemeExample& row, const SocketModel& model, const NandDevice& dev,
                            const std::vector<uint8_t>& image, const std::vector<uint32_t>& bad, bool blankStart,
                            const std::vector<uint32_t>& ignore = {});

// The (t+1)-th block at or after first that is not in bad (ascending or not).
uint64_t ModelNthGood(uint64_t first, uint64_t t, const std::vector<uint32_t>& bad);

} // namespace sim
