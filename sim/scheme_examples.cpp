// The scheme examples and their placement rules; see scheme_examples.h.
//
// The model reads the job's parameters as the operator gave them and applies each family's rules
// to one socket's bad blocks, in 64-bit arithmetic so that offsets which wrap in the scheme's own
// 32-bit fields show up as blocks past the device. Beyond the family's own failure rules, three
// hold for every family: data past the device, two image blocks on one physical block (or one
// image block asked for in two places), and a parameter set that gives no image block as data
// all mean the socket cannot hold its data, so it must not pass.
#include "sim/scheme_examples.h"
#include "sim/scheme_models.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "bbm/BBSchemeRegister.h"
#include "bbm/BadBlockMgr.h"
#include "sim/device_defs.h"
#include "sim/nand_device.h"
#include "sim/scheme_model_pocketmory.h"
#include "sim/scheme_models.h"

namespace sim {
namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

SchemeParams MarkOffset() { return {{"Bad Block Marker Offset", 2}}; }
// The device FS start sits just above the blocks the campaign makes bad, so it is never bad itself.
SchemeParams EfsParams() {
    return {{"EFS: Boot/Code Partition Size", 4}, {"EFS: Image Start block", 6}, {"EFS: Device Start block", 16}};
}
SchemeParams QmpTwo(const char* prefix = "QMP") { return QmpPartitionParams({{0, 5, 2}, {6, 11, 3}}, prefix); }

// Two code partitions (the second with a block map) and one FS region at block 8 with no FS
// blocks, so that a random image needs no FS index table: the gap 4..7 takes up the bad blocks
// the campaign draws. FDM 4.5 with its FOTA pages and the spare layout version 2.
SchemeParams MtkParams(bool fdm45) {
    const std::array<uint32_t, 4> rows[] = {{0, 2, 1, 0}, {2, 2, 1, 1}, {8, 256, 0, 0}};
    SchemeParams out;
    for (unsigned i = 0; i < 16; ++i) {
        const std::string n = "MTK Partition " + std::to_string(i + 1);
        const std::array<uint32_t, 4> p = i < std::size(rows) ? rows[i] : std::array<uint32_t, 4>{0xFFFFFFFFu, 0, 1, 0};
        out.push_back({n + " Start", p[0]});
        out.push_back({n + " Size", p[1]});
        out.push_back({n + " CodeFlag", p[2]});
        out.push_back({n + (fdm45 ? " MRFlag" : " MFlag"), p[3]});
        if (fdm45) out.push_back({n + " Max blocks", 0});
    }
    if (fdm45) out.insert(out.end(), {{"Version", 2}, {"Feature set", 0}});
    return out;
}

SchemeExample Row(uint32_t id, SchemeFamily f, SchemeParams p, uint32_t blocks, bool seen = true) {
    SchemeExample r{id, f, std::move(p), blocks, seen, {}, 0, "QMP"};
    return r;
}
// A row judged by its own family's model (sim/scheme_models.h).
SchemeExample Modelled(SchemeExample r, RowModelFn model, RowDrawFn draw, RowImageFn image = nullptr,
                       const char* device = nullptr) {
    r.model = model;
    r.draw = draw;
    r.image = image;
    r.device = device;
    return r;
}
// The NFC table schemes: the whole 256blocks device, the table partition at its top.
SchemeExample NfcRow(uint32_t id, bool seen) {
    return Modelled(Row(id, SchemeFamily::kRowModel, QmpPartitionParams({{0, 9, 6}, {10, 39, 20}, {248, 255, 4}}), 256, seen),
                    NfcRowModel, NfcRowDraw, NfcRowImage, "256blocks");
}
// The MTK layouts: judged by the rules of sim/mtk_model.h, their FS index table in the image.
SchemeExample MtkRow(uint32_t id, bool fdm45) {
    SchemeExample r = Row(id, SchemeFamily::kRowModel, MtkParams(fdm45), 12);
    r.model = MtkRowModel;
    r.draw = MtkRowDraw;
    r.image = MtkRowImage;
    return r;
}
SchemeExample Pages(uint32_t id, std::vector<uint32_t> pages) {
    SchemeExample r = Row(id, SchemeFamily::kSkip, {}, 6);
    r.pages_left_out = std::move(pages);
    return r;
}
SchemeExample Variant(SchemeExample r, uint32_t v) {
    r.variant = v;
    return r;
}
SchemeExample Gbbm(uint32_t id, const char* device, SchemeParams p, uint32_t blocks) {
    return Modelled(Row(id, SchemeFamily::kRowModel, std::move(p), blocks), GbbmRowModel, GbbmRowDraw, nullptr, device);
}
// One bank of the 128-page device: TOC 1 (spare 2), area 3 at 3, area 4 at 7, the context at 13
// (candidates 13..16), the reserve 17..24 and area 7 25..124.
SchemeParams PocketMoryExample() {
    SchemeParams out;
    for (const auto& [n, v] : PocketMoryParams({{0, 0, 1}, {1, 2, 1}, {3, 6, 2}, {7, 12, 6}, {13, 16, 1},
                                                {17, 24, 0}, {25, 127, 100}}, 0))
        out.push_back({n, v});
    return out;
}

std::vector<SchemeExample> RowsBuild() {
    using F = SchemeFamily;
    const std::vector<uint32_t> mlc2 = {4, 5, 6, 7, 8, 9, 126, 127};
    SchemeExample imp = Row(0x88, F::kQmp, QmpTwo("IMP"), 12, false);   // bytes 0, 52, 53
    imp.prefix = "IMP";
    return {
        Row(0x00, F::kNone, {}, 6),
        Row(0x01, F::kSkip, {}, 6),
        Row(0xB5, F::kSkip, {}, 6),
        // The special mark tables AND spare byte 0 with further bytes: a factory mark (byte 0 alone)
        // is not theirs.
        Row(0x3C, F::kSkip, MarkOffset(), 6, false),
        Row(0x17, F::kSkip, MarkOffset(), 6, false),
        Row(0x96, F::kSkip, MarkOffset(), 6, false),
        Row(0x92, F::kSkip, MarkOffset(), 6, false),
        Row(0x06, F::kSkip, QmpTwo(), 12),
        Row(0x1A, F::kQmp, QmpTwo(), 12),
        Row(0x74, F::kQmp, QmpTwo(), 12),
        Row(0x72, F::kQmp, QmpTwo(), 12),
        Row(0x81, F::kQmp, QmpTwo(), 12, false),   // bytes 0 and 53 both
        Pages(0x62, {2, 3, 4, 5, 126, 127}),
        Pages(0x8A, mlc2),
        Pages(0xB0, mlc2),
        Pages(0xBA, mlc2),
        Row(0x8B, F::kSkip, {}, 6),   // blank pages left out: erased either way
        Row(0xC0, F::kSkip, {}, 6),
        Row(0xD1, F::kBlock0Only, {}, 6),
        Row(0x5E, F::kRequiredGood,
            {{"Required good block area: Start block", 0}, {"Required good block area: Number of blocks", 4}}, 6),
        Variant(Row(0x58, F::kRequiredGood, {}, 6), 1),   // the fixed area, blocks 0 to 9
        Row(0x6B, F::kPrivateArea, {{"Blocks of Private Area", 12}}, 6),
        Variant(Row(0x15, F::kZoned, {}, 6), 1),          // zone 0 holds 1001 logical blocks
        Row(0x36, F::kZoned, {}, 6),
        Row(0x5D, F::kPalm,
            {{"PMP: BootCode Parition MaxBB", 2}, {"PMP: Tokens Parition MaxBB", 2},
             {"PMP: Tokens Parition Physical Block starts", 6}, {"PMP: OS Image Parition Physical Block starts", 12}},
            16),
        Row(0xCB, F::kPhoenix, {{"Phoenix FileSystem Partition Length", 8}}, 12),
        Row(0x42, F::kSmp,
            {{"SMP Partition Number", 2}, {"SMP Partition 1 Start", 0}, {"SMP Partition 1 End", 383},
             {"SMP Partition 1 Length", 128}, {"SMP Partition 2 Start", 384}, {"SMP Partition 2 End", 767},
             {"SMP Partition 2 Length", 192}},
            12),
        // The SMP variants: V21's pairs, OMAP's boot copies, No-OMAP's host selection
        // (sim/scheme_model_smp.cpp).
        Modelled(Row(0xD7, F::kRowModel,
            {{"SMP Partition Number", 2}, {"SMP Partition 1 Start", 0}, {"SMP Partition 1 End", 383},
             {"SMP Partition 1 Length", 128}, {"SMP Partition 2 Start", 384}, {"SMP Partition 2 End", 767},
             {"SMP Partition 2 Length", 192}, {"SWP: Special Range Start Block", 6}, {"SWP: Special Range End Block", 9}},
            12), SmpVariantModel, SmpVariantDraw),
        Modelled(Row(0x78, F::kRowModel,
            {{"SMP Partition Number", 2}, {"SMP Partition 1 Start", 0}, {"SMP Partition 1 End", 192},
             {"SMP Partition 1 Length", 64}, {"SMP Partition 2 Start", 256}, {"SMP Partition 2 End", 704},
             {"SMP Partition 2 Length", 320}},
            12), SmpVariantModel, SmpVariantDraw, SmpVariantImage),
        Modelled(Row(0x95, F::kRowModel,
            {{"SMP Partition Number", 2}, {"SMP Partition 1 Start", 0}, {"SMP Partition 1 End", 192},
             {"SMP Partition 1 Length", 128}, {"SMP Partition 2 Start", 256}, {"SMP Partition 2 End", 704},
             {"SMP Partition 2 Length", 320}},
            12), SmpVariantModel, SmpVariantDraw, SmpVariantImage),
        // QMP v2.1: partitions counted from 0, the header left off the devices (sim/scheme_model_qmp21.cpp).
        Modelled(Row(0x73, F::kRowModel,
                     {{"QMP Max Partitions", 2}, {"QMP Data Offset", 135168}, {"QMP Partition 0 Start", 0},
                      {"QMP Partition 0 End", 4}, {"QMP Partition 0 Length", 2}, {"QMP Partition 1 Start", 5},
                      {"QMP Partition 1 End", 10}, {"QMP Partition 1 Length", 3}},
                     12),
                 Qmp21Model, Qmp21Draw),
        Modelled(Row(0xB6, F::kRowModel,
                     {{"QMP Max Partitions", 2}, {"QMP Data Offset", 0}, {"QMP Partition 0 Start", 0},
                      {"QMP Partition 0 End", 5}, {"QMP Partition 0 Length", 3}, {"QMP Partition 1 Start", 8},
                      {"QMP Partition 1 End", 13}, {"QMP Partition 1 Length", 3}},
                     12),
                 Qmp21Model, Qmp21Draw),
        Modelled(Row(0x56, F::kRowModel, QmpTwo(), 12), XorModel, XorDraw),   // partitions in view blocks
        Variant(Row(0x09, F::kEfs, EfsParams(), 12), kEfsStartCheck),
        Variant(Row(0x38, F::kEfs, EfsParams(), 12), kEfsTotalCheck),
        Variant(Row(0x2B, F::kEfs, EfsParams(), 12), kEfsSkipGap),
        Row(0xD9, F::kQmp, QmpTwo(), 12),
        Row(0x99, F::kQmp, QmpTwo(), 12),
        Row(0xBE, F::kQmp, QmpTwo(), 12),
        Row(0xDD, F::kQmp, QmpTwo(), 12),
        imp,
        Row(0x69, F::kQmp, QmpTwo(), 12, false),   // bytes 0 and 5 both
        Row(0xDB, F::kQmp, QmpTwo(), 12),
        Row(0x8C, F::kReadBack, {}, 6, false),   // no bad-block budget: more bad blocks only withhold more pages
        // DPS boot tables on whole-device images: the body skips from block 0, the DPS area sits
        // on the four highest good blocks with each socket's table. 0x54 marks: bytes 0 and 53.
        Modelled(Row(0x54, F::kRowModel, {{"BB: max allowed", 4}}, 60, false), DpsRowModel, DpsRowDraw, DpsRowImage, "small2k"),
        Modelled(Row(0x86, F::kRowModel, {{"BB: max allowed", 4}}, 64), DpsRowModel, DpsRowDraw, DpsRowImage, "small2k"),
        Modelled(Row(0xB1, F::kRowModel, {{"BB: max allowed", 4}}, 64), DpsRowModel, DpsRowDraw, DpsRowImage, "4k_small"),
        Row(0xD5, F::kMtkMtd,
            {{"Partition 0 Physical Start", 0}, {"Partition 0 Data Size", 393216},
             {"Partition 1 Physical Start", 393216}, {"Partition 1 Data Size", 655360}},
            8),
        MtkRow(0x63, false),
        MtkRow(0x9D, true),
        // Relocation tables: the reserve at the top replaces each socket's bad blocks.
        Modelled(Row(0x6C, F::kRowModel, {{"MON: Number of Reserved blocks", 20}, {"Spare area", 1}}, 12), RelocModel, RelocDraw),
        Modelled(Row(0xC9, F::kRowModel,
                {{"MON: Number of Reserved blocks", 20}, {"Spare area", 1}, {"ECC Byte Swap Enable", 1}}, 12), RelocModel, RelocDraw),
        Modelled(Row(0xE1, F::kRowModel, {{"RBA area: Number of blocks", 20}, {"Reserved block direction", 0}}, 12), RelocModel, RelocDraw),
        // Its table writes 00 at page 0 spare byte 0 of block 0: the image's mark check is off.
        Modelled(Row(0xDE, F::kRowModel,
                {{"Lex: Manufactory ID", 0x2C}, {"Lex: Device ID", 0xA1}, {"Lex: Number of Reserved blocks", 16},
                 {"bad block detection", 1}, {"Check BB Marker In DataFile", 0}},
                12),
            RelocModel, RelocDraw, RelocImage),
        Modelled(Row(0xB2, F::kRowModel,
                {{"Feature set", 3}, {"Max Partitions", 2}, {"MTK Partition 0 Start", 1}, {"MTK Partition 0 Size", 3},
                 {"MTK Partition 1 Start", 4}, {"MTK Partition 1 Size", 4}},
                12),
            WctRowModel, WctRowDraw, WctRowImage),
        // The table writers: each socket's tables at the top of the device, whatever the image.
        // 0xC5's partition (in main-area bytes) selects 8 of the 12 blocks; 0xAE replaces bad
        // blocks from its pool.
        Modelled(Row(0xC5, F::kRowModel,
                {{"SMP Partition Number", 1}, {"SMP Partition 1 Start", 0}, {"SMP Partition 1 End", 12 * 131072 - 1},
                 {"SMP Partition 1 Length", 8 * 131072}},
                12), Bbt2Model, Bbt2Draw),
        Modelled(Row(0xE3, F::kRowModel, {}, 12, false), Bbt2Model, Bbt2Draw),        // the mark at spare byte 48
        Modelled(Row(0xB8, F::kRowModel, QmpTwo(), 12, false), Bbt2Model, Bbt2Draw),  // main bytes 512 and 517 as well
        Modelled(Row(0xAE, F::kRowModel, {}, 12), Bbt2Model, Bbt2Draw),
        NfcRow(0xA0, false),   // bytes 0 and 53 both
        NfcRow(0xAD, true),
        NfcRow(0xDC, true),
        // GBBM control blocks: each image reaches its scheme's control blocks (logical blocks
        // image blocks - UBA start - RBA blocks and on).
        Gbbm(0x21, "smallpage",
             {{"RBA area: Start block", 4032}, {"RBA area: Number of blocks", 64}, {"UBA area: Start block", 4000},
              {"Unlocked area: Start block", 4010}, {"OS: Start block", 4010}, {"OS: Number of blocks", 22}},
             35),
        Gbbm(0x1C, nullptr,
             {{"RBA area: Start block", 1000}, {"RBA area: Number of blocks", 24}, {"UBA area: Start block", 990},
              {"Unlocked area: Start block", 995}, {"OS: Start block", 995}, {"OS: Number of blocks", 5},
              {"LPCB location in image file", 0}},
             13),
        Gbbm(0xAC, "2k_small",
             {{"RBA area: Start block", 104}, {"RBA area: Number of blocks", 24}, {"Unlocked area: Start block", 12},
              {"BootCode SizeBlock", 3}, {"Partition 1 ID", 0x10}, {"Partition 1 Attribute", 1},
              {"Partition 1 Start", 8}, {"Partition 1 Length", 4}, {"Partition Table Format start size", 0}},
             110),
        Modelled(Row(0x6F, F::kRowModel, PocketMoryExample(), 14), PocketMoryRowModel, PocketMoryRowDraw,
                 PocketMoryRowImage, "128pages"),
        // The example image stops in skip area 4; the draws reach the language regions.
        Modelled(Row(0x33, F::kRowModel, {}, 600), Voicemate2RowModel, Voicemate2RowDraw, Voicemate2RowImage,
                 "smallpage2560"),
        Modelled(Row(0x41, F::kRowModel, {{"Voicemate2 - language cnt", 4}}, 600), Voicemate2RowModel,
                 Voicemate2RowDraw, Voicemate2RowImage, "smallpage2560"),
        // Boot-area and first-block lists (sim/scheme_model_boot.cpp); Mode4/Mode5 on the tiny
        // device, whose 13-block image reaches the list block.
        Modelled(Row(0x7F, F::kRowModel, {}, 12), ModelPanRow, DrawPanRow),
        Modelled(Row(0xA9, F::kRowModel, {{"# of Allowable Bad Blocks in Boot Area", 8}}, 12), ModelPanRow, DrawPanRow),
        Modelled(Row(0x0B, F::kRowModel, {}, 12), ModelFsRow, DrawListRow),
        Modelled(Row(0xA6, F::kRowModel, {}, 12), ModelHccRow, DrawListRow),
        Modelled(Row(0x27, F::kRowModel, {}, 12), ModelPalmRow, DrawListRow),
        Modelled(Row(0x35, F::kRowModel, {}, 13), ModelModeRow, DrawModeRow, nullptr, "tiny"),
        Modelled(Row(0x48, F::kRowModel, {}, 13), ModelModeRow, DrawModeRow, nullptr, "tiny"),
        // Four partitions of the four styles, the tables in the blocks of the last two.
        Modelled(Row(0x9C, F::kRowModel,
                     {{"QMP Partition 1 Start", 0}, {"QMP Partition 1 End", 9}, {"QMP Partition 1 Length", 8},
                      {"QMP Partition 1 Style", 1}, {"QMP Partition 2 Start", 10}, {"QMP Partition 2 End", 19},
                      {"QMP Partition 2 Length", 8}, {"QMP Partition 2 Style", 0}, {"QMP Partition 3 Start", 20},
                      {"QMP Partition 3 End", 29}, {"QMP Partition 3 Length", 6}, {"QMP Partition 3 Style", 2},
                      {"QMP Partition 4 Start", 30}, {"QMP Partition 4 End", 39}, {"QMP Partition 4 Length", 8},
                      {"QMP Partition 4 Style", 3}},
                     40),
                 MixedModel, MixedDraw),
        Modelled(Row(0x98, F::kRowModel,
                     {{"ICERA: Max BB in Header Area", 1}, {"ICERA: Filesystem 1st Partition Blocks", 10},
                      {"ICERA: Filesystem 2nd Partition Start Block", 30}},
                     40),
                 IceraModel, IceraDraw),
        // FlashFX on the 256-block shape "ffx": map pages, the X-Loader areas, the 3.3 header.
        FfxExample(0x4C, {}, 8),
        FfxExample(0xD2, {}, 8),
        FfxExample(0xD4, {}, 8),
        FfxExample(0x8E, {}, 8),
        FfxExample(0x8D,
                   {{"TI Partition: 2nd Image Start Block", 10}, {"TI Partition: FS Image Start Block", 48},
                    {"TI Partition: 1st Image Code Size (blocks)", 8}, {"TI Partition: 2nd Image Code Size (blocks)", 30}},
                   8),
        FfxExample(0xCE, {{"Serial Number", 0x1234}}, 8),
        FfxExample(0xD0, {}, 8),
        // Reserve-and-table schemes: whole-device images on small test devices.
        Modelled(Row(0xD6, F::kRowModel, {{"BB: max allowed", 10}}, 54), TdHiffsRowModel, TdHiffsRowDraw, nullptr, "small2k"),
        // 0xB7 on 64-page blocks, where a job costs a quarter of one on its 4096 x 128-page test device
        // (which its tests and example use): the map reads then allow Data Partition Start 0 or 1.
        Modelled(Row(0xB7, F::kRowModel,
                {{"SPWT:Table Partition Start Block", 8}, {"SPWT:Table Partition Block Number", 64},
                 {"SPWT:Data Partition Start Block", 1}},
                20), SpwtRowModel, SpwtRowDraw, nullptr, "4k"),
        Modelled(Row(0x94, F::kRowModel, {{"Bad Block Table Size", 10}, {"Bit Mask Table Size", 7}}, 64), WspRowModel, WspRowDraw, nullptr, "small2k"),
        Modelled(Row(0x10, F::kRowModel, {{"BB: max allowed", 10}}, 246), BbfiRowModel, BbfiRowDraw, nullptr, "x16_256w"),
        Gbbm(0x5F, "2k_small",
             {{"RBA area: Start block", 104}, {"RBA area: Number of blocks", 24}, {"UBA area: Start block", 0},
              {"Unlocked area: Start block", 12}, {"NumOfPartEntry", 1}, {"Partition 1 ID", 0x10},
              {"Partition 1 Attribute", 1}, {"Partition 1 Start", 0}, {"Partition 1 Length", 104},
              {"EPIAID", 0x5F}, {"EPIASize", 0x1000}},
             110),
        Gbbm(0x70, "2k_small",
             {{"RBA area: Start block", 104}, {"RBA area: Number of blocks", 24}, {"UBA area: Start block", 0},
              {"Unlocked area: Start block", 12}, {"NumOfPartEntry", 0}, {"EPIAID", 0x70}, {"EPIASize", 0x2000}},
             110),
        Gbbm(0x4D, "2k_small",
             {{"RBA area: Start block", 104}, {"RBA area: Number of blocks", 24}, {"UBA area: Start block", 0},
              {"Unlocked area: Start block", 12}, {"Partition 1 ID", 0x10}, {"Partition 1 Attribute", 1},
              {"Partition 1 Start", 0}, {"Partition 1 Length", 12}, {"Partition Table Format start size", 0}},
             110),
    };
}

// ---------------------------------------------------------------------------------------------
// The model.

class Model {
public:
    Model(const ModelInput& in, const std::vector<uint32_t>& bad) : m_in(in), m_bad(bad) {
        std::sort(m_bad.begin(), m_bad.end());
        m_bad.erase(std::unique(m_bad.begin(), m_bad.end()), m_bad.end());
    }

    SocketModel Run();
    // The family's own rules alone.
    SocketModel Place(SchemeFamily f) {
        Family(f);
        return m_out;
    }

private:
    uint32_t Dev() const { return m_in.geometry->blocks; }
    uint32_t Img() const { return m_in.image_blocks; }
    bool Has(const std::string& n) const { return m_in.params.count(n) != 0; }
    uint64_t Param(const std::string& n, uint64_t fallback) const {
        auto it = m_in.params.find(n);
        return it == m_in.params.end() ? fallback : it->second;
    }
    bool Bad(uint64_t b) const { return std::binary_search(m_bad.begin(), m_bad.end(), b); }
    unsigned BadIn(uint64_t first, uint64_t last) const {
        unsigned n = 0;
        for (uint32_t b : m_bad) n += b >= first && b <= last;
        return n;
    }
    void Fail(const std::string& why) {
        if (m_out.must_fail.empty()) m_out.must_fail = why;
    }
    void Put(uint64_t logical, uint64_t physical) {
        if (logical < Img()) m_out.blocks.push_back({uint32_t(logical), physical});
    }
    // Image blocks [first, first + count) from the good blocks at or after `from`.
    void SkipRun(uint64_t first, uint64_t count, uint64_t from) {
        for (uint64_t t = 0; t < count && first + t < Img(); ++t) Put(first + t, ModelNthGood(from, t, m_bad));
    }
    uint32_t SkipCount() const { return std::min<uint64_t>(Img(), Dev() > m_in.bad_max ? Dev() - m_in.bad_max : 0); }

    void None();
    void Skip();
    void RequiredGood();
    void PrivateArea();
    void Zoned();
    void ReadBack();
    void Partitions(const std::vector<std::array<uint64_t, 3>>& parts, const char* unit);
    void Qmp();
    void Smp();
    void Efs();
    void Palm();
    void Phoenix();
    void MtkMtd();
    void Family(SchemeFamily f);
    void Common();

    const ModelInput& m_in;
    std::vector<uint32_t> m_bad;
    SocketModel m_out;
};

void Model::None() {
    m_out.budget = false;
    for (uint32_t n = 0; n < std::min(Img(), Dev()); ++n) Put(n, n);
}

void Model::Skip() { SkipRun(0, SkipCount(), 0); }

void Model::RequiredGood() {
    const bool fixed = m_in.row->variant == 1;
    const uint64_t start = fixed ? 0 : Param("Required good block area: Start block", 0);
    const uint64_t num = fixed ? 10 : Param("Required good block area: Number of blocks", 0);
    if (!fixed && (!Has("Required good block area: Start block") || !Has("Required good block area: Number of blocks")))
        Fail("a required-good area parameter is missing");
    if (num != 0 && BadIn(start, start + num - 1) != 0) Fail("a bad block inside the required-good area");
    Skip();
}

void Model::PrivateArea() {
    const uint64_t area = Param("Blocks of Private Area", 33);
    if (!Has("Blocks of Private Area")) Fail("\"Blocks of Private Area\" is missing");
    if (area + m_in.bad_max > Dev()) Fail("the private area leaves no room for the bad blocks allowed");
    SkipRun(0, std::min<uint64_t>(Img(), area), 0);
}

void Model::Zoned() {
    const uint32_t zones = Dev() / 1024;
    if (zones == 0) return Fail("the device holds no whole zone");
    const bool extra = m_in.row->variant == 1;   // zone 0 holds one block more
    const uint64_t count = std::min<uint64_t>(Img(), Dev() - 24ull * zones + (extra ? 1 : 0));
    for (uint64_t a = 0; a < count; ++a) {
        uint64_t z = extra ? (a == 0 ? 0 : (a - 1) / 1000) : a / 1000;
        const uint64_t k = extra && z > 0 ? a - 1000 * z - 1 : a - 1000 * z;
        Put(a, ModelNthGood(1024 * z, k, m_bad));
    }
    if (extra)
        for (uint32_t z = 0; z < zones; ++z)
            if (BadIn(1024ull * z, 1024ull * z + 1023) > 22) Fail("more than 22 bad blocks in one zone");
}

void Model::ReadBack() {
    m_out.budget = false;
    for (uint32_t n = 0; n < std::min(Img(), Dev()); ++n)
        if (std::find(m_in.bad_any.begin(), m_in.bad_any.end(), n) == m_in.bad_any.end()) Put(n, n);
}

// Partitions {start, end, length} in blocks: the data of each skips from its start and must end
// within its own range.
void Model::Partitions(const std::vector<std::array<uint64_t, 3>>& parts, const char* unit) {
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto [s, e, l] = parts[i];
        const std::string name = std::string(unit) + " " + std::to_string(i + 1);
        if (e >= Dev()) Fail(name + " ends past the device");
        if (s > e) Fail(name + " starts after its end");
        for (uint64_t t = 0; t < l && s + t < Img(); ++t) {
            const uint64_t p = ModelNthGood(s, t, m_bad);
            if (p > e) Fail(name + ": its data runs past its End");
            Put(s + t, p);
        }
    }
}

void Model::Qmp() {
    std::vector<std::array<uint64_t, 3>> parts;
    const std::string prefix = m_in.row->prefix;
    for (unsigned n = 1; n <= 16; ++n) {
        const std::string p = prefix + " Partition " + std::to_string(n) + " ";
        if (!Has(p + "Start") || !Has(p + "End") || !Has(p + "Length")) Fail("a partition parameter is missing");
        const uint64_t s = Param(p + "Start", kAllOnes);
        if (s == kAllOnes) continue;
        parts.push_back({s, Param(p + "End", 0), Param(p + "Length", 0)});
    }
    Partitions(parts, "partition");
}

void Model::Smp() {
    const uint64_t n = Param("SMP Partition Number", 0);
    if (!Has("SMP Partition Number")) Fail("\"SMP Partition Number\" is missing");
    if (n > 28) return Fail("more than 28 partitions");
    const uint64_t ppb = m_in.geometry->pages_per_block;
    std::vector<std::array<uint64_t, 3>> parts;
    for (uint64_t i = 1; i <= n; ++i) {
        const std::string p = "SMP Partition " + std::to_string(i) + " ";
        if (!Has(p + "Start") || !Has(p + "End") || !Has(p + "Length")) Fail("a partition parameter is missing");
        parts.push_back({Param(p + "Start", 0) / ppb, Param(p + "End", 0) / ppb, (Param(p + "Length", 0) + ppb - 1) / ppb});
    }
    Partitions(parts, "partition");
}

void Model::Efs() {
    const uint64_t boot = Param("EFS: Boot/Code Partition Size", 900);
    const uint64_t imgFs = Param("EFS: Image Start block", 1023);
    const uint64_t devFs = Param("EFS: Device Start block", 1023);
    if (devFs < imgFs) Fail("the device FS start lies below the image FS start");
    const uint64_t count = SkipCount();
    SkipRun(0, std::min(boot, count), 0);
    const uint64_t efs = std::max(boot, imgFs);
    if (count > efs) SkipRun(efs, count - efs, devFs);
    // The padding the layout leaves below the FS start; it wraps (and checks nothing) when the
    // boot region is larger, where the overlap rule below still holds.
    const uint64_t padding = uint32_t(devFs - boot);
    switch (m_in.row->variant) {
    case kEfsStartCheck:
        if (Bad(devFs)) Fail("the device FS start block is bad");
        else if (BadIn(0, devFs) > padding) Fail("more bad blocks below the FS start than its padding");
        break;
    case kEfsSkipGap:
        if (BadIn(0, devFs) > padding) Fail("more bad blocks below the FS start than its padding");
        break;
    case kEfsTotalCheck:
        if (m_bad.size() > padding) Fail("more bad blocks than the padding");
        break;
    }
}

void Model::Palm() {
    static const char* const kNames[] = {"PMP: BootCode Parition MaxBB", "PMP: Tokens Parition MaxBB",
                                         "PMP: Tokens Parition Physical Block starts",
                                         "PMP: OS Image Parition Physical Block starts"};
    for (const char* n : kNames)
        if (!Has(n)) return Fail(std::string("\"") + n + "\" is missing");
    const uint64_t bootMax = Param(kNames[0], 0), tokMax = Param(kNames[1], 0);
    const uint64_t tok = Param(kNames[2], 0), os = Param(kNames[3], 0);
    if (bootMax > tok || os < tok || tokMax >= os - tok) return Fail("the reserves do not fit their partitions");
    const uint64_t count = std::min<uint64_t>(Img(), uint64_t(Dev()) - m_in.bad_max + tokMax + bootMax);
    for (uint64_t a = 0; a < count; ++a) {
        const bool reserve = (a >= tok - bootMax && a < tok) || (a >= os - tokMax && a < os);
        if (reserve) continue;   // not programmed
        const uint64_t g = a < tok ? 0 : a < os ? tok : os;
        Put(a, ModelNthGood(g, a - g, m_bad));
    }
    const unsigned bootBad = tok == 0 ? 0 : BadIn(0, tok - 1);
    if (bootBad > bootMax) Fail("too many bad blocks in the boot-code partition");
    else if (os > tok && BadIn(tok, os - 1) > tokMax) Fail("too many bad blocks in the tokens partition");
}

void Model::Phoenix() {
    const uint64_t dev = Dev();
    const uint64_t length = Param("Phoenix FileSystem Partition Length", dev - m_in.bad_max - 8);
    SkipRun(0, 4, 0);
    for (uint64_t t = 0; t < length && 4 + t < Img(); ++t) Put(4 + t, ModelNthGood(8, t, m_bad));
    const uint32_t room = uint32_t(dev - 8 - length);
    const uint64_t allowed = room < 20 ? room : m_in.bad_max;
    if (BadIn(0, 7) > 4) Fail("more than 4 bad blocks in blocks 0 to 7");
    else if (BadIn(8, dev - 1) > allowed) Fail("more bad blocks in the file-system partition than it allows");
}

void Model::MtkMtd() {
    const uint64_t blockBytes = uint64_t(m_in.geometry->MainBytes()) * m_in.geometry->pages_per_block;
    struct Part {
        uint64_t phys, data, blocks;
        bool used;
    };
    std::vector<Part> parts;
    uint64_t data = 0;
    for (unsigned i = 0; i < 32; ++i) {
        const std::string n = "Partition " + std::to_string(i) + " ";
        const bool used = Has(n + "Physical Start") && Param(n + "Physical Start", 0) / blockBytes != kAllOnes;
        const uint64_t blocks = Param(n + "Data Size", 0) / blockBytes;
        parts.push_back({Param(n + "Physical Start", 0) / blockBytes, data, blocks, used});
        data += blocks;
    }
    for (uint64_t b = 0; b < std::min(Img(), Dev()); ++b)
        for (const Part& p : parts)
            if (p.used && b >= p.data && b < p.data + p.blocks) {
                Put(b, ModelNthGood(0, p.phys + b - p.data, m_bad));
                break;
            }
}

void Model::Common() {
    if (m_out.budget && m_bad.size() > m_in.bad_max)
        Fail(std::to_string(m_bad.size()) + " bad blocks, more than the " + std::to_string(m_in.bad_max) + " allowed");
    // (The read-back scheme gives every block as data and withholds the bad ones.)
    if (m_out.blocks.empty() && m_in.row->family != SchemeFamily::kReadBack) Fail("the parameters give no image block as data");
    std::map<uint64_t, uint32_t> byPhysical;
    std::map<uint32_t, uint64_t> byLogical;
    for (const ModelBlock& b : m_out.blocks) {
        if (b.physical >= Dev()) Fail("image block " + std::to_string(b.logical) + " lands past the device");
        const auto [pit, pnew] = byPhysical.emplace(b.physical, b.logical);
        if (!pnew && pit->second != b.logical)
            Fail("image blocks " + std::to_string(pit->second) + " and " + std::to_string(b.logical) +
                 " on one physical block " + std::to_string(b.physical));
        const auto [lit, lnew] = byLogical.emplace(b.logical, b.physical);
        if (!lnew && lit->second != b.physical)
            Fail("image block " + std::to_string(b.logical) + " asked for in physical blocks " +
                 std::to_string(lit->second) + " and " + std::to_string(b.physical));
    }
    const std::set<uint64_t> structures(m_out.structure_blocks.begin(), m_out.structure_blocks.end());
    for (const auto& [l, p] : byLogical)
        if (structures.count(p))
            Fail("image block " + std::to_string(l) + " and the scheme's structures on one physical block " + std::to_string(p));
    // One entry per image block.
    std::vector<ModelBlock> once;
    for (const auto& [l, p] : byLogical) once.push_back({l, p});
    m_out.blocks = std::move(once);
}

void Model::Family(SchemeFamily f) {
    using F = SchemeFamily;
    switch (f) {
    case F::kNone: None(); break;
    case F::kSkip: Skip(); break;
    case F::kBlock0Only: SkipRun(0, 1, 0); break;
    case F::kRequiredGood: RequiredGood(); break;
    case F::kPrivateArea: PrivateArea(); break;
    case F::kZoned: Zoned(); break;
    case F::kReadBack: ReadBack(); break;
    case F::kQmp: Qmp(); break;
    case F::kSmp: Smp(); break;
    case F::kEfs: Efs(); break;
    case F::kPalm: Palm(); break;
    case F::kPhoenix: Phoenix(); break;
    case F::kMtkMtd: MtkMtd(); break;
    case F::kRowModel:
        if (m_in.row->model != nullptr) m_in.row->model(m_in, m_bad, m_out);
        else Fail("the row names no model");
        break;
    }
}

SocketModel Model::Run() {
    Family(m_in.row->family);
    Common();
    return m_out;
}

} // namespace

uint64_t ModelNthGood(uint64_t first, uint64_t t, const std::vector<uint32_t>& bad) {
    for (uint64_t b = first;; ++b) {
        if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
        if (t-- == 0) return b;
    }
}

SocketModel PlacementModel(const ModelInput& in, const std::vector<uint32_t>& bad) { return Model(in, bad).Run(); }

void FamilyPlacement(SchemeFamily family, const ModelInput& in, const std::vector<uint32_t>& bad, SocketModel& out) {
    const SocketModel placed = Model(in, bad).Place(family);
    out.blocks.insert(out.blocks.end(), placed.blocks.begin(), placed.blocks.end());
    if (out.must_fail.empty()) out.must_fail = placed.must_fail;
    out.budget = out.budget && placed.budget;
}

namespace {

std::string At(uint32_t logical, uint32_t page, uint64_t phys) {
    return "image block " + std::to_string(logical) + " page " + std::to_string(page) + " (physical block " +
           std::to_string(phys) + ")";
}

const uint8_t* ImagePage(const std::vector<uint8_t>& image, const NandGeometry& g, uint32_t logical, uint32_t page) {
    const size_t from = (size_t(logical) * g.pages_per_block + page) * g.PageBytes();
    return from + g.PageBytes() <= image.size() ? image.data() + from : nullptr;
}

// Where a page of image data landed instead, as the device's programmed pages show it.
std::string FoundAt(const NandDevice& dev, const uint8_t* want) {
    const NandGeometry& g = dev.Geometry();
    for (uint32_t r : dev.ProgrammedRows())
        if (std::memcmp(dev.PageGet(r).data(), want, g.PageBytes()) == 0)
            return "; that page is in physical block " + std::to_string(r / g.pages_per_block) + " page " +
                   std::to_string(r % g.pages_per_block);
    return "; that page is nowhere on the device";
}

// The bytes the page must hold under the model, null when it must stay erased.
const uint8_t* PageWanted(const SchemeExample& row, const SocketModel& model, const std::vector<uint8_t>& image,
                          const NandGeometry& g, uint32_t logical, uint32_t page, std::vector<uint8_t>& buf) {
    if (!ModelPageCarriesData(row, logical, page)) return nullptr;
    const uint8_t* from = ImagePage(image, g, logical, page);
    if (from == nullptr || !model.page_expect) return from;
    buf.assign(from, from + g.PageBytes());
    if (!model.page_expect(logical, page, buf)) return nullptr;
    buf.resize(g.PageBytes(), 0xFF);
    return buf.data();
}

std::string BlockVerify(const SchemeExample& row, const SocketModel& model, const ModelBlock& b, const NandDevice& dev,
                        const std::vector<uint8_t>& image) {
    const NandGeometry& g = dev.Geometry();
    std::vector<uint8_t> buf;
    for (uint32_t pg = 0; pg < g.pages_per_block; ++pg) {
        const std::vector<uint8_t> got = dev.PageGet(dev.Row(uint32_t(b.physical), pg));
        const uint8_t* want = PageWanted(row, model, image, g, b.logical, pg, buf);
        if (want == nullptr) {
            if (!std::all_of(got.begin(), got.end(), [](uint8_t x) { return x == 0xFF; }))
                return At(b.logical, pg, b.physical) + ": a page without data is not erased";
            continue;
        }
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] == want[i]) continue;
            char t[64];
            std::snprintf(t, sizeof t, " byte %zu: device 0x%02X, image 0x%02X", i, unsigned(got[i]), unsigned(want[i]));
            return At(b.logical, pg, b.physical) + t + FoundAt(dev, want);
        }
    }
    return "";
}

// A page of a bad block that equals the same page of some image block.
std::string BadBlockVerify(uint32_t bad, const NandDevice& dev, const std::vector<uint8_t>& image) {
    const NandGeometry& g = dev.Geometry();
    const uint32_t blocks = uint32_t(image.size() / (size_t(g.pages_per_block) * g.PageBytes()));
    for (uint32_t pg = 0; pg < g.pages_per_block; ++pg) {
        if (dev.PageErased(dev.Row(bad, pg))) continue;
        const std::vector<uint8_t> got = dev.PageGet(dev.Row(bad, pg));
        for (uint32_t l = 0; l < blocks; ++l)
            if (std::memcmp(got.data(), ImagePage(image, g, l, pg), got.size()) == 0)
                return "bad block " + std::to_string(bad) + " holds image block " + std::to_string(l) + " page " + std::to_string(pg);
    }
    return "";
}

} // namespace

std::string PlacementVerify(const SchemeExample& row, const SocketModel& model, const NandDevice& dev,
                            const std::vector<uint8_t>& image, const std::vector<uint32_t>& bad, bool blankStart,
                            const std::vector<uint32_t>& ignore) {
    const NandGeometry& g = dev.Geometry();
    std::set<uint64_t> placed(ignore.begin(), ignore.end());
    placed.insert(model.structure_blocks.begin(), model.structure_blocks.end());
    for (const ModelBlock& b : model.blocks) {
        if (std::count(ignore.begin(), ignore.end(), b.physical)) continue;
        if (b.physical >= g.blocks) return "image block " + std::to_string(b.logical) + " has no physical block";
        placed.insert(b.physical);
        if (std::string why = BlockVerify(row, model, b, dev, image); !why.empty()) return why;
    }
    if (row.family != SchemeFamily::kNone)
        for (uint32_t b : bad)
            if (b < g.blocks && !std::count(ignore.begin(), ignore.end(), b))
                if (std::string why = BadBlockVerify(b, dev, image); !why.empty()) return why;
    if (blankStart)
        for (uint32_t r : dev.ProgrammedRows()) {
            const uint32_t block = r / g.pages_per_block;
            if (placed.count(block) || std::count(bad.begin(), bad.end(), block)) continue;
            return "physical block " + std::to_string(block) + " page " + std::to_string(r % g.pages_per_block) +
                   " was programmed, and no image block belongs there";
        }
    // A structure on a block the judge cannot hold the socket to (programmed over a factory mark
    // the scheme does not read) keeps that mark whatever the scheme wrote there.
    for (uint32_t b : model.structure_blocks)
        if (std::count(ignore.begin(), ignore.end(), b)) return "";
    return model.structures ? model.structures(dev) : "";
}

bool ModelPageCarriesData(const SchemeExample& row, uint32_t logical, uint32_t page) {
    if (logical != 0) return true;
    return std::find(row.pages_left_out.begin(), row.pages_left_out.end(), page) == row.pages_left_out.end();
}

SchemeParams QmpPartitionParams(const std::vector<std::array<uint32_t, 3>>& parts, const char* prefix) {
    SchemeParams out;
    for (unsigned i = 0; i < 16; ++i) {
        const std::string n = std::string(prefix) + " Partition " + std::to_string(i + 1);
        const std::array<uint32_t, 3> p = i < parts.size() ? parts[i] : std::array<uint32_t, 3>{kAllOnes, kAllOnes, 0};
        out.push_back({n + " Start", p[0]});
        out.push_back({n + " End", p[1]});
        out.push_back({n + " Length", p[2]});
    }
    return out;
}

const NandGeometry& SchemeExampleGeometry(const SchemeExample& row) {
    static const std::map<std::string, NandGeometry> kShapes = [] {
        std::map<std::string, NandGeometry> out;
        for (const SimDevice& d : SimDevices()) out.emplace(d.name, NandGeometryFrom(*d.def));
        return out;
    }();
    return kShapes.at(row.device != nullptr ? row.device : "compiled");   // a misnamed device throws
}

const std::vector<SchemeExample>& SchemeExamples() {
    static const std::vector<SchemeExample> kRows = RowsBuild();
    return kRows;
}

const SchemeExample* SchemeExampleFind(uint32_t id) {
    for (const SchemeExample& r : SchemeExamples())
        if (r.id == id) return &r;
    return nullptr;
}

std::string SchemeDisplayName(uint32_t id) {
    for (int i = 0; i < BadBlockMgr::iNumBBQEntries; ++i) {
        void* slot = nullptr;
        if (BadBlockMgr::BBQ_Ptrs[i] == nullptr || !BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &slot)) continue;
        if (BBSchemeIdFromSlot(slot) != id) continue;
        void* name = nullptr;
        if (BadBlockMgr::BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_SCHEME_NAME, &name) && name != nullptr)
            return static_cast<const char*>(name);
    }
    return "";
}

} // namespace sim
