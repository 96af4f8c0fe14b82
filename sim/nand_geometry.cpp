/*
 * Turns device definition records into the NandGeometry that shapes a simulated device. The record
 * overload of NandGeometryFrom does the conversion with the small helpers above it; the
 * DEVICE_DEFINITION overload adds the name and a link back to the definition. Lookups by name and
 * the fixed test shapes go through that second overload, so a shape is changed in its definition,
 * not here.
 */
#include "sim/nand_geometry.h"

#include "sim/device_defs.h"

namespace sim {
namespace {

struct StyleCycles {
    uint32_t col;
    uint32_t row;
};
// Bytes sent per style: column bytes then row bytes (style 0: 3 in all, 1: 4, 2 and 4: 4,
// 3, 5, 6, 7: 5).
constexpr StyleCycles kStyleCycles[8] = {{1, 2}, {1, 3}, {2, 2}, {2, 3}, {2, 2}, {2, 3}, {2, 3}, {2, 3}};

// Mark pages from the option bits 0x40 (page 0), 0x20 (next to last), 0x10 (last); none of
// them: pages 0 and 1.
std::vector<uint32_t> MarkPagesOf(uint32_t optionFlags, uint32_t pagesPerBlk) {
    // The order is fixed whatever bits are set: 0x30 with 64 pages gives {62, 63}, 0x50 gives {0,
    // 63}. The size guards keep the unsigned subtraction from wrapping.
    std::vector<uint32_t> pages;
    if (optionFlags & 0x40) pages.push_back(0);
    if ((optionFlags & 0x20) && pagesPerBlk >= 2) pages.push_back(pagesPerBlk - 2);
    if ((optionFlags & 0x10) && pagesPerBlk >= 1) pages.push_back(pagesPerBlk - 1);
    if (pages.empty()) pages = {0, 1};
    return pages;
}

// Spare byte of the mark: explicit when bit 15 of ulBBMarkOffset is set, else by bus width
// (byte 5 on an 8-bit bus, byte 0 on a 16-bit bus).
uint32_t MarkByteOf(const DEVPARMS& parms) {
    // Bit 15 makes an explicit offset 0 possible: 0x8000 gives byte 0 even on an 8-bit bus, while
    // plain 0 gives byte 5.
    if (parms.ulBBMarkOffset & 0x8000) return parms.ulBBMarkOffset & 0xFF;
    return parms.ucDataWidth == 16 ? 0 : 5;
}

NandTimingsNs TimingsOf(const NAND_TIMINGS& t) {
    NandTimingsNs n;
    n.read_busy = t.ulReadBusyNs;
    n.prog_busy = t.ulProgBusyNs;
    n.erase_busy = t.ulEraseBusyNs;
    n.reset_busy = t.ulResetBusyNs;
    n.write_cycle = t.ulWriteCycleNs;
    n.read_cycle = t.ulReadCycleNs;
    n.we_to_busy = t.ulWeToBusyNs;
    return n;
}

} // namespace

bool NandAddrCyclesOfStyle(uint32_t aleStyle, uint32_t* colCycles, uint32_t* rowCycles) {
    // On false the outputs stay unwritten, so the caller supplies its own fallback.
    if (aleStyle >= 8) return false;
    *colCycles = kStyleCycles[aleStyle].col;
    *rowCycles = kStyleCycles[aleStyle].row;
    return true;
}

NandGeometry NandGeometryFrom(const DEVPARMS& parms, const StdNandParamsPins& nand, const NAND_ID* id,
                              const NAND_TIMINGS* timings, const NAND_OTP_Info* otp) {
    NandGeometry g;
    g.name = "definition";
    g.blocks = nand.ulDevBlocks;
    g.pages_per_block = nand.ulPagesPerBlk;
    // Taken unscaled as bus words: 1024 on a 16-bit bus makes 2048 main bytes.
    g.main_words = nand.ulPageSize;
    g.spare_words = nand.ulSpareSize;
    g.bus_bytes = parms.ucDataWidth == 16 ? 2 : 1;
    if (!NandAddrCyclesOfStyle(nand.ulAleStyle, &g.col_cycles, &g.row_cycles)) {
        g.col_cycles = 2;
        g.row_cycles = 3;
    }
    g.large_page = (parms.ulAccessFlags & 0x11) != 0;
    if (id != nullptr && id->ucNumBytes > 0) {
        // The count is capped at the array size, so an oversized count cannot read past the
        // record.
        uint32_t n = id->ucNumBytes < sizeof id->aucBytes ? id->ucNumBytes : sizeof id->aucBytes;
        g.id.assign(id->aucBytes, id->aucBytes + n);
    } else {
        g.id = {uint8_t(parms.usManufId), uint8_t(parms.usDeviceId), 0x80, 0x15};
    }
    g.mark.spare_byte = MarkByteOf(parms);
    g.mark.pages = MarkPagesOf(parms.ulOptionFlags, g.pages_per_block);
    // Without timings the defaults of NandTimingsNs stay; with them all seven values are replaced,
    // zeros included.
    if (timings != nullptr) g.timings = TimingsOf(*timings);
    if (otp != nullptr && otp->ucOtpEntryCmdCnt > 0) {
        uint32_t n = otp->ucOtpEntryCmdCnt < sizeof otp->ucOtpEntryCmds ? otp->ucOtpEntryCmdCnt
                                                                         : sizeof otp->ucOtpEntryCmds;
        g.otp_entry.assign(otp->ucOtpEntryCmds, otp->ucOtpEntryCmds + n);
        // otp_exit keeps its default 0, so only a reset leaves OTP mode.
        g.otp_pages = g.pages_per_block;
    }
    return g;
}

NandGeometry NandGeometryFrom(const DEVICE_DEFINITION& def) {
    // pDevParms and pNandParams must not be null; pOtpInfo may be. An Id with a byte count of 0
    // falls back to the IDs in the parameters.
    NandGeometry g = NandGeometryFrom(*def.pDevParms, *def.pNandParams, &def.Id, &def.Timings, def.pOtpInfo);
    if (def.pszName != nullptr) g.name = def.pszName;
    // Not a copy: the definition must outlive the geometry and its copies.
    g.def = &def;
    return g;
}

NandGeometry NandGeometryCompiled() { return NandGeometryFrom(CompiledDeviceDef()); }

bool NandGeometryByName(const std::string& name, NandGeometry* out) {
    const DEVICE_DEFINITION* def = SimDeviceDef(name);
    if (def == nullptr) return false;
    *out = NandGeometryFrom(*def);
    // The lookup name replaces pszName, so the result can be looked up again by its own name.
    out->name = name;
    return true;
}

namespace {
NandGeometry Named(const char* name) {
    NandGeometry g;
    NandGeometryByName(name, &g);
    return g;
}
} // namespace

NandGeometry NandGeometryX16() { return Named("x16"); }
NandGeometry NandGeometrySmallPage() { return Named("smallpage"); }
NandGeometry NandGeometry4K() { return Named("4k"); }
NandGeometry NandGeometry2048Blocks() { return Named("2048blocks"); }
NandGeometry NandGeometryTiny() { return Named("tiny"); }

} // namespace sim
