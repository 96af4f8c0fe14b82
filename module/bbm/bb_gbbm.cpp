// GBBM areas, control blocks, records and spare layouts; format and policy in bb_gbbm.h.
#include "bbm/bb_gbbm.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <new>

#include "ecc/hamming_s3.h"
#include "platform/debug.h"

namespace {

constexpr uint8_t kMapHeader[4] = {0xFE, 0xFC, 0x01, 0x00};
constexpr uint32_t kHeaderBytes = 20;

bool Listed(const BadBlockMgr& m, unsigned s, uint32_t b) {
    for (uint32_t i = 0; i < m.m_bb_listed[s]; ++i)
        if (m.m_bb_list_p[s][i].ulBlock == b) return true;
    return false;
}

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put24(uint8_t* p, uint32_t v) {
    Put16(p, v);
    p[2] = uint8_t(v >> 16);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

uint32_t SpareAt(const BadBlockMgr& m, const GbbmState& g) {
    return g.m_pcb_page_bytes - m.m_spare_size * m.m_dev_word_size;
}

// Small-page spare of one record page: the 3-byte Hamming code of its first sector, the nominal
// page address where the kind has one, and the mark.
void SmallSpareWrite(const BadBlockMgr& m, const GbbmState& g, const uint8_t* data, uint8_t* spare, unsigned kind) {
    if (kind == kGbbmParti) return;
    uint8_t c[3];
    ecc::EccGen3(data, false, c);
    const uint32_t ppb = m.m_pages_per_blk;
    if (kind == kGbbmUlockpch || kind == kGbbmLockpchd || kind == kGbbmUbmp) {
        const uint32_t addr = kind == kGbbmUlockpch ? g.m_usRBAStartNo * ppb
                              : kind == kGbbmLockpchd ? (m.m_dev_blocks - 1) * ppb
                                                      : g.m_usRBAStartNo * ppb + 2;
        Put24(spare, addr);
        spare[3] = 0xFE;
        spare[4] = spare[5] = 0xFF;
        std::memcpy(spare + 6, c, 3);
        spare[9] = spare[10] = 0x00;
        return;
    }
    spare[0] = 0xFE;
    spare[1] = spare[2] = 0xFF;
    std::memcpy(spare + 3, c, 3);
    spare[6] = spare[7] = 0x00;
}

void LargeSpareWrite(const GbbmDesc& d, const uint8_t* data, uint8_t* spare, uint32_t wordSize) {
    spare[5] = 0xFE;
    if (d.largeCode == GbbmLargeCode::kPia) ecc::BBMgr_GBBM2_PIA_RFS121::GetECC(data, spare + 8);
    if (d.largeCode == GbbmLargeCode::kXsr) ecc::BBMgr_ADI_XSR::GetECC(data, spare + 8, wordSize);
}

constexpr const char* kUnlockedName = "Unlocked area: Start block";
constexpr const char* kBootCodeName = "BootCode SizeBlock";
constexpr const char* kPartCountName = "NumOfPartEntry";
constexpr const char* kPartFormatName = "Partition Table Format start size";

// "RBA area: Number of blocks", mandatory; refuses a count below the control blocks, whose
// derived bad-block maximum would wrap.
uint32_t RbaAmountRead(BadBlockMgr& m, const GbbmDesc& d, const char* file) {
    uint32_t amount = 0;
    m.SFValueGetPrivate(BadBlockMgr::m_spec_func_RBA_size, &amount, __LINE__, file);
    if (amount < d.controls)
        m.ErrorRaisef(kErrConfig, __LINE__, file, "RBA area of %u blocks cannot hold the %u control blocks",
                      amount, d.controls);
    return amount;
}

// The partitions "Partition %u ID", "... Attribute", "... Start", "... Length" from 1 to 31 up to
// the first one with a parameter missing; only the missing-parameter error of these reads ends
// the list, any other goes on to the host. Posts the count and the last complete entry when the
// list ends early. Returns the entries read.
uint32_t PartsReadUntilMissing(BadBlockMgr& m, uint32_t* id, uint32_t* attr, uint32_t* start, uint32_t* length,
                               const char* file) {
    for (uint32_t i = 0; i < kGbbmPartsMax; ++i) {
        char names[4][48];
        std::snprintf(names[0], sizeof names[0], "Partition %u ID", unsigned(i + 1));
        std::snprintf(names[1], sizeof names[1], "Partition %u Attribute", unsigned(i + 1));
        std::snprintf(names[2], sizeof names[2], "Partition %u Start", unsigned(i + 1));
        std::snprintf(names[3], sizeof names[3], "Partition %u Length", unsigned(i + 1));
        uint32_t v[4] = {};
        try {
            for (unsigned j = 0; j < 4; ++j) m.SFValueGetPrivate(names[j], &v[j], __LINE__, file);
        } catch (...) {
            bool missing = false;
            for (const auto& n : names) {
                uint32_t seen = 0;
                missing = missing || m.m_flashapi_p->SFValueGet(n, &seen) == 0;
            }
            if (!missing) throw;
            m.EvtLogf("Partition info number is %d \n", int(i));
            if (i != 0)   // no partition was read: there is no last one to show
                GbbmLogWrapped(m, "Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n",
                               int(i), id[i - 1], attr[i - 1], start[i - 1], length[i - 1]);
            return i;
        }
        id[i] = v[0];
        attr[i] = v[1];
        start[i] = v[2];
        length[i] = v[3];
    }
    return kGbbmPartsMax;
}

// "NumOfPartEntry" entries, every parameter of each of them required.
void PartsReadCounted(BadBlockMgr& m, GbbmParts& v, const char* file) {
    m.SFValueGetPrivate(kPartCountName, &v.count, __LINE__, file);
    if (v.count > kGbbmPartsMax)
        m.ErrorRaisef(kErrConfig, __LINE__, file, "NumOfPartEntry %u exceeds the %u partition entries", v.count,
                      kGbbmPartsMax);
    for (uint32_t i = 0; i < v.count; ++i) {
        const char* what[4] = {"ID", "Attribute", "Start", "Length"};
        uint32_t* dst[4] = {&v.id[i], &v.attr[i], &v.start[i], &v.length[i]};
        for (unsigned j = 0; j < 4; ++j) {
            char name[48];
            std::snprintf(name, sizeof name, "Partition %u %s", unsigned(i + 1), what[j]);
            m.SFValueGetPrivate(name, dst[j], __LINE__, file);
        }
    }
}

} // namespace

uint32_t GbbmControl(const GbbmState& g, const GbbmDesc& d, unsigned k, unsigned s) {
    const unsigned bottom = d.controls == 3 ? 2 : 4;
    return k < bottom ? g.m_rba_ctrl[k][s] : g.m_top_ctrl[k - bottom][s];
}
uint32_t GbbmFirstUpcb(const GbbmState& g, const GbbmDesc& d, unsigned s) {
    return g.m_rba_ctrl[d.controls == 3 ? 0 : 2][s];
}
uint32_t GbbmSecondUpcb(const GbbmState& g, const GbbmDesc& d, unsigned s) {
    return g.m_rba_ctrl[d.controls == 3 ? 1 : 3][s];
}

void GbbmParamsHead(BadBlockMgr& m, const GbbmDesc& d, const GbbmParamDesc& p, GbbmParams& v, GbbmParts* parts,
                    const char* file) {
    if (parts != nullptr) {
        switch (p.parts) {
        case GbbmPartList::kNone: break;
        case GbbmPartList::kUntilMissing:
            parts->count = PartsReadUntilMissing(m, parts->id, parts->attr, parts->start, parts->length, file);
            platform::DebugPrintf("m_partition_num = %d\n", int(parts->count));
            break;
        case GbbmPartList::kCounted: PartsReadCounted(m, *parts, file); break;
        }
    }
    m.SFValueGetPrivate(kUnlockedName, &v.unlocked, __LINE__, file);
    m.m_blk_bad_max = RbaAmountRead(m, d, file) - d.controls;
}

void GbbmParamsAreas(BadBlockMgr& m, GbbmState& g, const GbbmParamDesc& p, GbbmParams& v, const char* file) {
    m.SFValueGetPrivate(BadBlockMgr::m_spec_func_RBA_start, &g.m_usRBAStartNo, __LINE__, file);
    m.SFValueGetPrivate(BadBlockMgr::m_spec_func_RBA_size, &g.m_usRBABlkAmount, __LINE__, file);
    if (p.bootCode) {
        m.SFValueGetPrivate(kBootCodeName, &v.bootBlocks, __LINE__, file);
        m.EvtLogf("m_usRBAStartNo=%d, m_usRBABlkAmount=%d m_dwBootLoaderBlks = %d", int(g.m_usRBAStartNo),
                  int(g.m_usRBABlkAmount), int(v.bootBlocks));
    } else {
        m.EvtLogf("m_usRBAStartNo=%d, m_usRBABlkAmount=%d", int(g.m_usRBAStartNo), int(g.m_usRBABlkAmount));
        m.SFValueGetPrivate(BadBlockMgr::m_spec_func_UBA_start, &g.m_usUBAStartNo, __LINE__, file);
        m.EvtLogf("m_usUBAStartNo=%d", int(g.m_usUBAStartNo));
    }
    if (p.osArea) {
        // Asked for so that a job names them; the layout does not use them.
        uint32_t os = 0;
        m.SFValueGetPrivate("OS: Start block", &os, __LINE__, file);
        m.SFValueGetPrivate("OS: Number of blocks", &os, __LINE__, file);
    }
    g.m_UnlockedAreaStartBlk = v.unlocked;
    m.EvtLogf("m_UnlockedAreaStartBlk=%d", int(g.m_UnlockedAreaStartBlk));
}

uint32_t GbbmPartTableMake(BadBlockMgr& m, const GbbmParamDesc& p, GbbmParts& v, const char* file) {
    const uint32_t block = m.m_pages_per_blk * m.m_page_size * m.m_dev_word_size;
    auto unitRead = [&] {
        uint32_t bytes = 0;
        m.SFValueGetPrivate(kPartFormatName, &bytes, __LINE__, file);
        return bytes != 0 ? block : 1;
    };
    uint32_t unit = p.unit == GbbmPartUnit::kOnceCeil ? unitRead() : 1;
    const uint32_t n = std::min(v.count, kGbbmPartsMax);   // a refused count never gets here
    for (uint32_t i = 0; i < n; ++i) {
        if (p.unit == GbbmPartUnit::kEachFloor) unit = unitRead();
        const uint32_t length = p.unit == GbbmPartUnit::kOnceCeil ? uint32_t((uint64_t(v.length[i]) + unit - 1) / unit)
                                                                   : v.length[i] / unit;
        v.table[i] = {v.id[i], v.attr[i], v.start[i] / unit, length};
    }
    return n;
}

void GbbmAreasCheck(BadBlockMgr& m, GbbmState& g, const char* file) {
    const uint64_t rbaEnd = uint64_t(g.m_usRBAStartNo) + g.m_usRBABlkAmount;
    const char* text = nullptr;
    if (m.m_img_blocks > m.m_dev_blocks) text = "Image blks exceed device blks";
    else if (g.m_usUBAStartNo >= m.m_dev_blocks) text = "UBA area exceeds device size.";
    else if (rbaEnd > m.m_dev_blocks) text = "RBA area exceeds device size.";
    else if (rbaEnd != m.m_dev_blocks) text = "RBA area is not at the end of the device";
    else if (g.m_usUBAStartNo >= g.m_usRBAStartNo && rbaEnd >= g.m_usUBAStartNo) text = "UBA start block is in RBA area.";
    else if (g.m_UnlockedAreaStartBlk < g.m_usUBAStartNo) text = "Start of second partition is below UBA start";
    else if (g.m_UnlockedAreaStartBlk >= g.m_usRBAStartNo) text = "Start of second partition overlaps with RBA area";
    if (text != nullptr) m.ErrorRaise(kErrConfig, __LINE__, file, text);
    if (uint64_t(g.m_usUBAStartNo) + g.m_usRBABlkAmount > m.m_img_blocks)
        m.ErrorRaisef(kErrConfig, __LINE__, file, "Image blks (%u) fewer than UBA start %u plus RBA blocks %u",
                      m.m_img_blocks, g.m_usUBAStartNo, g.m_usRBABlkAmount);
    g.m_read_blocks = m.m_img_blocks - g.m_usUBAStartNo - g.m_usRBABlkAmount;
}

void GbbmBuffersAlloc(BadBlockMgr& m, GbbmState& g, unsigned kinds) {
    g.m_pcb_page_bytes = m.m_dev_word_size * (m.m_page_size + m.m_spare_size);
    auto get = [&](uint8_t*& p) {
        if (p == nullptr) p = new (std::nothrow) uint8_t[g.m_pcb_page_bytes];
        if (p == nullptr) m.ErrorRaise(kErrConfig, __LINE__, "bb_gbbm", "No enough memory for the control pages");
        std::memset(p, 0xFF, g.m_pcb_page_bytes);
    };
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        for (unsigned k = 0; k < kinds; ++k) get(g.m_rec_p[k][s]);
        get(g.m_out_page_p[s]);
    }
    get(g.m_blank_page_p);
}

void GbbmBuffersRelease(GbbmState& g) {
    auto drop = [](uint8_t*& p) {
        delete[] p;
        p = nullptr;
    };
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        for (auto& k : g.m_rec_p) drop(k[s]);
        drop(g.m_out_page_p[s]);
    }
    drop(g.m_blank_page_p);
}

int GbbmReplacementCalc(BadBlockMgr& m, GbbmState& g, const GbbmDesc& d, const char* file) {
    int result = 0;
    const unsigned bottom = d.controls == 3 ? 2 : 4, top = d.controls - bottom;
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        const uint32_t c = m.m_bb_listed[s];
        if (c > m.m_blk_bad_max) {
            m.EvtLogf("Reserved block array too small, need:%d blocks on DUT%d \n", int(c), int(s + 1));
            if (m.m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) result = 1;
            continue;
        }
        // Both searches stay on the device: the lists hold fewer bad blocks than the RBA has blocks.
        uint32_t t = m.m_dev_blocks - 1;
        for (unsigned i = 0; i < top; ++i, --t) {
            while (t > 0 && Listed(m, s, t)) --t;
            g.m_top_ctrl[i][s] = t;
        }
        uint32_t r = g.m_usRBAStartNo;
        for (unsigned i = 0; i < bottom; ++i, ++r) {
            while (r + 1 < m.m_dev_blocks && Listed(m, s, r)) ++r;
            g.m_rba_ctrl[i][s] = r;
        }
        uint32_t down = g.m_top_ctrl[top - 1][s] - 1, up = g.m_rba_ctrl[bottom - 1][s] + 1;
        for (uint32_t i = 0; i < c; ++i) {
            BadBlockMgr::BadBlkTable& e = m.m_bb_list_p[s][i];
            const uint32_t b = e.ulBlock;
            // The cursors stop at the device's ends; meeting each other is caught below.
            if (b < d.lockedFrom) {
                e.ulRepl = 0;
            } else if (b < g.m_UnlockedAreaStartBlk) {
                while (down > 0 && Listed(m, s, down)) --down;
                e.ulRepl = down;
                if (down > 0) --down;
            } else if (b < g.m_usRBAStartNo) {
                while (up + 1 < m.m_dev_blocks && Listed(m, s, up)) ++up;
                e.ulRepl = up;
                if (up + 1 < m.m_dev_blocks) ++up;
            } else {
                e.ulRepl = b;
            }
        }
        if (uint64_t(up) - 1 >= uint64_t(down) + 1) m.ErrorRaise(kErrSetup, __LINE__, file, "RBA table overflow");
        if (d.controls == 6)
            platform::DebugPrintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", int(s),
                                  int(GbbmFirstUpcb(g, d, s)), int(s), int(GbbmFirstLpcb(g, s)));
    }
    return result;
}

void GbbmTranslate(BadBlockMgr& m, const GbbmState& g, const GbbmDesc& d, uint32_t block, uint32_t* phys,
                   const char* file) {
    if (block >= m.NumBlocksProgGet()) {
        m.ErrorRaise(kErrRange, __LINE__, file, nullptr);
        return;
    }
    if (block >= g.m_read_blocks) {
        const uint32_t k = block - g.m_read_blocks;
        if (k >= d.controls) {
            m.ErrorRaise(kErrRange, __LINE__, file, nullptr);
            return;
        }
        for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) phys[s] = GbbmControl(g, d, k, s);
        return;
    }
    const uint64_t p = uint64_t(block) + g.m_usUBAStartNo;
    if (p >= m.m_dev_blocks) {
        m.ErrorRaise(kErrConfig, __LINE__, file, "effective block number exceeds device size");
        return;
    }
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        phys[s] = uint32_t(p);
        for (uint32_t i = 0; i < m.m_bb_listed[s]; ++i)
            if (m.m_bb_list_p[s][i].ulBlock == p) {
                phys[s] = m.m_bb_list_p[s][i].ulRepl;
                break;
            }
    }
}

uint32_t GbbmWordsProg(const BadBlockMgr& m, const GbbmState& g, uint32_t block) {
    return m.m_spare_area_used != 0 || block >= g.m_read_blocks ? m.m_page_size + m.m_spare_size : m.m_page_size;
}
uint32_t GbbmWordsRead(const BadBlockMgr& m) {
    return m.m_spare_area_used == 1 ? m.m_page_size + m.m_spare_size : m.m_page_size;
}

bool GbbmControlOf(BadBlockMgr& m, const GbbmState& g, uint32_t block, uint32_t page, unsigned& k, const char* file) {
    if (block >= m.NumBlocksProgGet() || page >= m.m_pages_per_blk) m.ErrorRaise(kErrRange, __LINE__, file, nullptr);
    if (block < g.m_read_blocks) return false;
    k = block - g.m_read_blocks;
    return true;
}

void GbbmLogWrapped(BadBlockMgr& m, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const size_t max = BadBlockMgr::kEvtLineMax;
    size_t pos = 0, n = std::strlen(text);
    while (n - pos > max + (text[n - 1] == '\n' ? 1 : 0)) {
        size_t cut = pos + max;
        for (size_t i = pos + max - 1; i > pos; --i)
            if (text[i] == ',' || text[i] == ' ') {
                cut = i + 1;
                break;
            }
        m.m_flashapi_p->EvtLogPost(std::string(text + pos, cut - pos).c_str());
        pos = cut;
    }
    m.m_flashapi_p->EvtLogPost(text + pos);
}

// ---- records ----

void GbbmHeaderWrite(uint8_t* buf, const char* signature, uint32_t block) {
    std::memcpy(buf, signature, 8);
    Put16(buf + 8, 1);
    Put16(buf + 10, block & 0xFFFF);
    std::memset(buf + 12, 0x00, kHeaderBytes - 12);
}

void GbbmPartiWrite(uint8_t* buf, const GbbmParti& p) {
    const uint32_t n = std::min(p.count, kGbbmPartsMax);
    std::memcpy(buf, "XSRPARTI", 8);
    Put32(buf + 8, p.version);
    Put32(buf + 12, n);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* e = buf + 16 + 16 * i;
        Put32(e, p.parts[i].id);
        Put32(e + 4, p.parts[i].attribute);
        Put32(e + 8, p.parts[i].start);
        Put32(e + 12, p.parts[i].length);
    }
}

void GbbmMapWrite(const BadBlockMgr& m, const GbbmState& g, unsigned s, uint32_t lo, uint32_t hi, unsigned sectors,
                  uint8_t* buf) {
    for (unsigned j = 0; j < sectors; ++j) std::memcpy(buf + kGbbmSector * j, kMapHeader, 4);
    uint32_t n = 0;
    for (uint32_t i = 0; i < m.m_bb_listed[s]; ++i) {
        const BadBlockMgr::BadBlkTable& e = m.m_bb_list_p[s][i];
        if (e.ulBlock < lo || e.ulBlock >= hi) continue;
        if (n >= kGbbmMapEntries * sectors) return;   // the callers fail such a socket first
        uint8_t* at = buf + kGbbmSector * (n / kGbbmMapEntries) + 4 + 4 * (n % kGbbmMapEntries);
        Put16(at, e.ulBlock & 0xFFFF);
        Put16(at + 2, (e.ulRepl - g.m_usRBAStartNo) & 0xFFFF);
        ++n;
    }
}

void GbbmEpiaWrite(uint8_t* buf, const GbbmEpia& e) {
    Put32(buf, e.id);
    Put32(buf + 4, e.size);
    std::memcpy(buf + 8, e.inf1, 252);
    std::memcpy(buf + 260, e.inf2, 252);
}

// ---- spare layouts ----

void GbbmSpareLayoutCheck(BadBlockMgr& m, const GbbmState& g, const char* file) {
    const uint32_t ps = m.m_page_size;
    if (ps == 256) m.ErrorRaise(kErrSetup, __LINE__, file, "Under development.");
    if (ps != 512 && ps != 1024 && ps != 2048) {
        platform::DebugPrintf("m_page_size = %d\n", int(ps));
        m.ErrorRaise(kErrSetup, __LINE__, file, "Not defined spare area.");
    }
    const uint32_t main = SpareAt(m, g), spare = g.m_pcb_page_bytes - main;
    const uint32_t needMain = kGbbmSector;
    const uint32_t needSpare = ps == 512 ? (m.m_dev_word_size == 2 ? 22 : kGbbmSpareGroup) : 12;
    if (main < needMain || spare < needSpare)
        m.ErrorRaisef(kErrSetup, __LINE__, file,
                      "Pages of %u + %u bytes cannot hold the control records (%u + %u bytes needed)", main, spare,
                      needMain, needSpare);
}

unsigned GbbmMapSectors(const BadBlockMgr& m, const GbbmState& g, const GbbmDesc& d) {
    return std::min<unsigned>(d.mapSectors, SpareAt(m, g) / kGbbmSector);
}

bool GbbmPagesExchanged(BadBlockMgr& m) { return m.m_dev_word_size == 2 && m.m_flashapi_p->InfoFlagGet(8) == 0; }

void GbbmSpareSet(BadBlockMgr& m, const GbbmState& g, const GbbmDesc& d, uint8_t* buf, unsigned kind,
                  const char* file) {
    uint8_t* spare = buf + SpareAt(m, g);
    if (m.m_page_size == 512) {
        const bool small = m.m_dev_word_size == 1 || d.spare16 == GbbmSpare16::kSmall;
        if (small) SmallSpareWrite(m, g, buf, spare, kind);
        else if (d.spare16 == GbbmSpare16::kMarks5And21) spare[5] = spare[21] = 0xFE;
    } else {
        if (!d.largeAnyKind && kind >= d.kinds) {
            platform::DebugPrintf("special_block = %d\n", int(kind));
            m.ErrorRaise(kErrSetup, __LINE__, file, "Not a special block.");
        }
        LargeSpareWrite(d, buf, spare, m.m_dev_word_size);
    }
    if (GbbmPagesExchanged(m))
        for (uint32_t i = 0; i + 1 < g.m_pcb_page_bytes; i += 2) std::swap(buf[i], buf[i + 1]);
}

int GbbmRecordsBuild(BadBlockMgr& m, GbbmState& g, const GbbmDesc& d, const GbbmBuild* what, const char* file,
                     uint8_t quiet) {
    GbbmSpareLayoutCheck(m, g, file);
    int result = 0;
    const unsigned sectors = GbbmMapSectors(m, g, d);
    const uint32_t limit = kGbbmMapEntries * sectors;
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        for (unsigned k : {unsigned(kGbbmParti), unsigned(kGbbmUbmp), unsigned(kGbbmLbmp), unsigned(kGbbmEpia)})
            if (k < d.kinds) std::memset(g.m_rec_p[k][s], 0xFF, g.m_pcb_page_bytes);
        if (m.m_bb_listed[s] > limit) {
            if ((quiet >> s) & 1) continue;
            m.EvtLogf("Map table is too small for %d blocks on DUT%d \n", int(m.m_bb_listed[s]), int(s + 1));
            if (m.m_flashapi_p->MisCompare(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0) result = 1;
            continue;
        }
        const GbbmBuild& w = what[s];
        for (unsigned k = 0; k < d.kinds; ++k) {
            uint8_t* buf = g.m_rec_p[k][s];
            // Rebuilt from 0xFF each time, so that a second power-up writes the same bytes.
            std::memset(buf, 0xFF, g.m_pcb_page_bytes);
            switch (k) {
            case kGbbmUlockpch: GbbmHeaderWrite(buf, "ULOCKPCH", w.named.ulockpch); break;
            case kGbbmParti:
                if (w.parti != nullptr) GbbmPartiWrite(buf, *w.parti);
                break;
            case kGbbmLockpchd: GbbmHeaderWrite(buf, "LOCKPCHD", w.named.lockpchd); break;
            case kGbbmUbmp: GbbmMapWrite(m, g, s, g.m_UnlockedAreaStartBlk, g.m_usRBAStartNo, sectors, buf); break;
            case kGbbmLbmp: GbbmMapWrite(m, g, s, d.lockedFrom, g.m_UnlockedAreaStartBlk, sectors, buf); break;
            case kGbbmUlockpch2:
                if (d.emptyMapKind5) std::memcpy(buf, kMapHeader, 4);
                else GbbmHeaderWrite(buf, "ULOCKPCH", w.named.ulockpch2);
                break;
            case kGbbmEpia:
                if (w.epia != nullptr) GbbmEpiaWrite(buf, *w.epia);
                break;
            }
            GbbmSpareSet(m, g, d, buf, k, file);
        }
    }
    return result;
}

// ---- page assembly ----

bool GbbmLargeFits(const BadBlockMgr& m) {
    return m.m_mainarea_sz_bytes == 4 * kGbbmSector && m.m_spare_sz_bytes >= 4 * kGbbmSpareGroup;
}

void GbbmAssemble(const GbbmState& g, uint8_t* out, const GbbmSector (&sectors)[4], const uint8_t* base,
                  uint32_t mainBytes) {
    if (base != nullptr) std::memcpy(out, base, g.m_pcb_page_bytes);
    else std::memset(out, 0xFF, g.m_pcb_page_bytes);
    for (unsigned i = 0; i < 4; ++i) {
        const GbbmSector& src = sectors[i];
        uint8_t* sec = out + kGbbmSector * i;
        uint8_t* group = out + mainBytes + kGbbmSpareGroup * i;
        if (src.rec == nullptr) continue;
        if (src.headerOnly) {
            std::memset(sec, 0xFF, kGbbmSector);
            std::memcpy(sec, src.rec, 4);
        } else {
            std::memcpy(sec, src.rec + kGbbmSector * src.sector, kGbbmSector);
        }
        std::memcpy(group, src.rec + mainBytes, kGbbmSpareGroup);
    }
}

// ---- version 2 control pages ----

void GbbmBlankHand(const GbbmState& g, BadBlockMgr::DATA_MODE_E mode, BadBlockMgr::DATA_MODE_E& out, uint8_t** ptrs) {
    out = mode;
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) ptrs[s] = g.m_blank_page_p;
}

bool GbbmV2SmallPage(const GbbmState& g, unsigned k, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** ptrs) {
    if (k == 2 && (page == 2 || page == 3)) return false;
    mode = BadBlockMgr::DATA_MODE_SET;
    const unsigned head = k == 0 ? kGbbmUlockpch : kGbbmLockpchd, map = k == 0 ? kGbbmUbmp : kGbbmLbmp;
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        if (k == 1 || page == 2 || page == 3) ptrs[s] = g.m_blank_page_p;
        else ptrs[s] = g.m_rec_p[page < 2 ? head : map][s];
    }
    return true;
}

void GbbmMapPageHand(const BadBlockMgr& m, GbbmState& g, unsigned kind, uint8_t** ptrs) {
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        const uint8_t* rec = g.m_rec_p[kind][s];
        const GbbmSector sec[4] = {{rec, 0, false}, {rec, 0, false}, {rec, 0, true}, {rec, 0, true}};
        GbbmAssemble(g, g.m_out_page_p[s], sec, nullptr, m.m_mainarea_sz_bytes);
        ptrs[s] = g.m_out_page_p[s];
    }
}

void GbbmOverImageHand(const BadBlockMgr& m, GbbmState& g, unsigned kind, const uint8_t* image, uint8_t** ptrs) {
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        const uint8_t* rec = g.m_rec_p[kind][s];
        const GbbmSector sec[4] = {{rec, 0, false}, {rec, 0, false}, {nullptr, 0, false}, {nullptr, 0, false}};
        GbbmAssemble(g, g.m_out_page_p[s], sec, image, m.m_mainarea_sz_bytes);
        ptrs[s] = g.m_out_page_p[s];
    }
}

// ---- version 2.2 control pages on 512-word pages ----

void GbbmV22SmallPage(const GbbmState& g, bool upcb, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** ptrs) {
    mode = BadBlockMgr::DATA_MODE_SET;
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        if (page < 2) ptrs[s] = g.m_rec_p[upcb ? kGbbmUlockpch : kGbbmLockpchd][s];
        else if (page < 4) ptrs[s] = upcb ? g.m_blank_page_p : g.m_rec_p[kGbbmParti][s];
        else ptrs[s] = g.m_rec_p[upcb ? kGbbmUbmp : kGbbmLbmp][s];
    }
}

void GbbmV22WidePage(GbbmState& g, bool upcb, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** ptrs) {
    if (page >= 4 || (upcb && page == 1)) {
        GbbmBlankHand(g, page >= 4 ? BadBlockMgr::DATA_MODE_GANG : BadBlockMgr::DATA_MODE_SET, mode, ptrs);
        return;
    }
    const unsigned kind = page == 0 ? (upcb ? kGbbmUlockpch : kGbbmLockpchd)
                          : page == 1 ? kGbbmParti
                                      : (upcb ? kGbbmUbmp : kGbbmLbmp);
    mode = BadBlockMgr::DATA_MODE_SET;
    for (unsigned s = 0; s < BadBlockMgr::kSockets; ++s) {
        uint8_t* out = g.m_out_page_p[s];
        std::memcpy(out, g.m_rec_p[kind][s], g.m_pcb_page_bytes);
        std::memcpy(out + kGbbmSector, out, kGbbmSector);
        ptrs[s] = out;
    }
}
