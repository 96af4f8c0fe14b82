// GBBM areas, partition control blocks (PCB), their records and spare layouts, shared by the
// GBBM schemes and the XSR control-block scheme.
//
// Areas (physical blocks, the same on every socket): the image from the UBA start on, logical
// block i in block UBA + i; a locked area (first partition) from the UBA start to the unlocked
// start; the unlocked area up to the RBA start; the replacement block area (RBA) to the device's
// end. Control blocks per socket: the 2 (version 2) or 4 (version 2.2) lowest good blocks of the
// RBA and the 1 or 2 highest good blocks of the device. A bad block below the unlocked start
// takes the next good block counting down from below the top control blocks, one of the
// unlocked area the next good block counting up from above the RBA control blocks, one inside
// the RBA stands for itself. The cursors must not meet.
//
// Records, every field little-endian, every byte not named 0xFF, one page buffer (main then
// spare) per record and socket:
//   header "ULOCKPCH"/"LOCKPCHD" (20 bytes): signature, 01 00, named block (low 16 bits), 8 x 00
//   partition "XSRPARTI": signature, version word, n, then n x {ID, attribute, start, length}
//   block map sector (512 bytes): FE FC 01 00, then {bad block, replacement - RBA start} x 16 bits,
//     at most 127 entries a sector; the unlocked map holds unlocked-area bad blocks, the locked
//     map those below the unlocked start; RBA bad blocks stand in neither
//   EPIA (512 bytes): ID, size, two 252-byte texts
// Spare of a record page: 512-byte pages carry a 3-byte Hamming code (and for some kinds the
// nominal page address) in 16 bytes; large pages the mark FE at spare byte 5 and, per scheme, a
// code over the first sector. Large pages are put together from four 512-byte sectors, each
// with the 16-byte spare group of the record it came from.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

inline constexpr uint32_t kGbbmSector = 512;
inline constexpr uint32_t kGbbmSpareGroup = 16;
inline constexpr uint32_t kGbbmMapEntries = 127;   // entries of one map sector
inline constexpr uint32_t kGbbmPartsMax = 31;      // partition entries of one sector
inline constexpr unsigned kGbbmKinds = 7;
inline constexpr unsigned kGbbmControlsMax = 6;

// Record kinds, in the order they are built; the kind selects the spare layout.
enum GbbmKind : unsigned {
    kGbbmUlockpch = 0,
    kGbbmParti = 1,      // "XSRPARTI" in version 2.2; version 2: a buffer without record
    kGbbmLockpchd = 2,
    kGbbmUbmp = 3,
    kGbbmLbmp = 4,
    kGbbmUlockpch2 = 5,  // second "ULOCKPCH"; the XSR scheme's empty map sector
    kGbbmEpia = 6,
};

// Spare of a record page on 512-word pages of a 16-bit device.
enum class GbbmSpare16 : uint8_t { kBlank, kMarks5And21, kSmall };
// Code in spare bytes 8.. of a large record page.
enum class GbbmLargeCode : uint8_t { kNone, kPia, kXsr };

// Where the schemes differ.
struct GbbmDesc {
    unsigned controls;          // 3 (version 2) or 6 (version 2.2)
    unsigned kinds;             // record kinds built: 5 (0-4), 6 (0-5) or 7 (0-6)
    unsigned mapSectors;        // 1 or 4
    uint32_t lockedFrom;        // bad blocks below it get no replacement (XSR's boot-loader area)
    GbbmSpare16 spare16;
    GbbmLargeCode largeCode;
    bool largeAnyKind;          // large pages take every kind (no "Not a special block." check)
    bool emptyMapKind5;         // kind 5 is an empty map sector, not a second header
};

// Areas, control blocks and record buffers of one scheme object.
struct GbbmState {
    uint32_t m_usRBAStartNo = 0;
    uint32_t m_usRBABlkAmount = 0;
    uint32_t m_usUBAStartNo = 0;
    uint32_t m_read_blocks = 0;
    uint32_t m_UnlockedAreaStartBlk = 0;
    // The n-th good block at or above the RBA start, and the n-th highest good block.
    uint32_t m_rba_ctrl[4][BadBlockMgr::kSockets] = {};
    uint32_t m_top_ctrl[2][BadBlockMgr::kSockets] = {};
    uint32_t m_pcb_page_bytes = 0;
    uint8_t* m_rec_p[kGbbmKinds][BadBlockMgr::kSockets] = {};
    uint8_t* m_out_page_p[BadBlockMgr::kSockets] = {};
    uint8_t* m_blank_page_p = nullptr;
};

// Control block k of socket s in the logical order of the version (version 2: first UPCB,
// second UPCB, LPCB; version 2.2: first RBA, second RBA, first UPCB, second UPCB, first LPCB,
// second LPCB).
uint32_t GbbmControl(const GbbmState& g, const GbbmDesc& d, unsigned k, unsigned s);
uint32_t GbbmFirstUpcb(const GbbmState& g, const GbbmDesc& d, unsigned s);
uint32_t GbbmSecondUpcb(const GbbmState& g, const GbbmDesc& d, unsigned s);
inline uint32_t GbbmFirstLpcb(const GbbmState& g, unsigned s) { return g.m_top_ctrl[0][s]; }
inline uint32_t GbbmSecondLpcb(const GbbmState& g, unsigned s) { return g.m_top_ctrl[1][s]; }

// ---- parameters ----
// A partition entry of the "XSRPARTI" record.
struct GbbmPart {
    uint32_t id, attribute, start, length;
};
// How a scheme is given its partitions.
enum class GbbmPartList : uint8_t {
    kNone,
    kUntilMissing,      // "Partition %u ..." from 1 up to the first one with a parameter missing
    kCounted,           // "NumOfPartEntry" entries, every parameter of them required
};
// How "Partition Table Format start size" makes the entries' bytes blocks when it is nonzero.
enum class GbbmPartUnit : uint8_t {
    kBlocks,            // never asked for: the entries are blocks
    kEachFloor,         // asked for once an entry; start and length rounded down
    kOnceCeil,          // asked for once, also with no entries; start rounded down, length up
};
// Where the schemes' parameters differ.
struct GbbmParamDesc {
    GbbmPartList parts;
    GbbmPartUnit unit;
    bool osArea;        // "OS: Start block" and "OS: Number of blocks" asked for after the areas
    bool bootCode;      // "BootCode SizeBlock" in place of the UBA start, logged with the RBA
};
// What a scheme has read. The partitions live apart, in the schemes that have them, so that the
// others keep their place in the object pool.
struct GbbmParams {
    uint32_t unlocked = 13;
    uint32_t bootBlocks = 0;
};
struct GbbmParts {
    uint32_t count = 0;
    uint32_t id[kGbbmPartsMax] = {};
    uint32_t attr[kGbbmPartsMax] = {};
    uint32_t start[kGbbmPartsMax] = {};
    uint32_t length[kGbbmPartsMax] = {};
    GbbmPart table[kGbbmPartsMax] = {};
};

// The parameters read before the base Initialize: the partitions (into `parts`, null where the
// scheme has none), "Unlocked area: Start block" and the RBA size, which sets the bad-block
// maximum.
void GbbmParamsHead(BadBlockMgr& m, const GbbmDesc& d, const GbbmParamDesc& p, GbbmParams& v, GbbmParts* parts,
                    const char* file);
// The areas after it, with their event-log lines, and the unlocked start's.
void GbbmParamsAreas(BadBlockMgr& m, GbbmState& g, const GbbmParamDesc& p, GbbmParams& v, const char* file);
// Initialize of a GBBM scheme up to its layout checks, in the order the host is asked:
// GbbmParamsHead, the base Initialize, `place` (the scheme's record pages), GbbmParamsAreas,
// then `own` (the scheme's own parameters).
template <class Place, class Own>
void GbbmParamsRead(BadBlockMgr& m, GbbmState& g, const GbbmDesc& d, const GbbmParamDesc& p, GbbmParams& v,
                    GbbmParts* parts, const char* file, Place place, Own own) {
    GbbmParamsHead(m, d, p, v, parts, file);
    m.BadBlockMgr::Initialize();
    place();
    GbbmParamsAreas(m, g, p, v, file);
    own();
}
// The "XSRPARTI" entries of the partitions read, in blocks (parts.table); returns their count.
uint32_t GbbmPartTableMake(BadBlockMgr& m, const GbbmParamDesc& p, GbbmParts& parts, const char* file);

// The seven layout checks, and the image block count; an image smaller than its areas is
// refused rather than wrapping the count.
void GbbmAreasCheck(BadBlockMgr& m, GbbmState& g, const char* file);

// Every record page of every socket, the assembled pages and the blank page: m_pcb_page_bytes
// each from the ordinary heap, filled with 0xFF. Allocates only what is missing.
void GbbmBuffersAlloc(BadBlockMgr& m, GbbmState& g, unsigned kinds);
void GbbmBuffersRelease(GbbmState& g);

// Control blocks and replacement of every listed bad block (kept in the list's second word),
// for every socket. Returns 1 when the host asked to stop.
int GbbmReplacementCalc(BadBlockMgr& m, GbbmState& g, const GbbmDesc& d, const char* file);

// Physical block of image block `block` (< m_read_blocks) or of a control block, every socket.
void GbbmTranslate(BadBlockMgr& m, const GbbmState& g, const GbbmDesc& d, uint32_t block, uint32_t* phys,
                   const char* file);

// Words a page is programmed with: the spare area always on control blocks. Read: the spare area
// when the spare area is used.
uint32_t GbbmWordsProg(const BadBlockMgr& m, const GbbmState& g, uint32_t block);
uint32_t GbbmWordsRead(const BadBlockMgr& m);
// The control block k a page request names: error 0x28 without text for a block or page out of
// range; false for an image block.
bool GbbmControlOf(BadBlockMgr& m, const GbbmState& g, uint32_t block, uint32_t page, unsigned& k, const char* file);

// An event-log line longer than the operator's display goes out in pieces, each cut after the
// last comma or space that keeps it within the limit.
void GbbmLogWrapped(BadBlockMgr& m, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- records ----
// The named blocks of the header records of one socket (kinds 0, 2, 5).
struct GbbmNamed {
    uint32_t ulockpch;
    uint32_t lockpchd;
    uint32_t ulockpch2;
};
struct GbbmParti {
    uint32_t version;
    uint32_t count;             // at most kGbbmPartsMax
    const GbbmPart* parts;
};
struct GbbmEpia {
    uint32_t id, size;
    const uint8_t* inf1;        // 252 bytes each
    const uint8_t* inf2;
};

void GbbmHeaderWrite(uint8_t* buf, const char* signature, uint32_t block);
void GbbmPartiWrite(uint8_t* buf, const GbbmParti& p);
// The map of socket s's bad blocks b with lo <= b < hi, in list order, over `sectors` sectors.
void GbbmMapWrite(const BadBlockMgr& m, const GbbmState& g, unsigned s, uint32_t lo, uint32_t hi,
                  unsigned sectors, uint8_t* buf);
void GbbmEpiaWrite(uint8_t* buf, const GbbmEpia& e);

// Raises the page-size error of the spare layout when the device's pages have none, before any
// record is built: 256 words "Under development.", other sizes "Not defined spare area.", and
// pages whose main area cannot hold the records or whose spare area cannot hold the layout.
void GbbmSpareLayoutCheck(BadBlockMgr& m, const GbbmState& g, const char* file);
// Spare bytes of a record page of kind `kind`, then the 16-bit exchange the host's image word
// order asks for.
void GbbmSpareSet(BadBlockMgr& m, const GbbmState& g, const GbbmDesc& d, uint8_t* buf, unsigned kind,
                  const char* file);
// Map sectors a record page holds: the descriptor's, or fewer on pages of fewer main bytes.
unsigned GbbmMapSectors(const BadBlockMgr& m, const GbbmState& g, const GbbmDesc& d);
// True when record pages have the bytes of every 16-bit word exchanged (16-bit device, host
// flag 8 zero).
bool GbbmPagesExchanged(BadBlockMgr& m);

// What PCBBufferGenerate builds for one socket, beyond the header and map kinds.
struct GbbmBuild {
    GbbmNamed named;
    const GbbmParti* parti;     // null: kind 1 is left blank
    const GbbmEpia* epia;       // null: kind 6 is left blank
};
// Refills the map (and partition and EPIA) pages, fails every socket whose list exceeds the map
// limit ("Map table is too small ..."), builds the records of the other sockets with their spare
// bytes. named/parti/epia per socket come from `what`. Sockets of the mask `quiet` were reported
// before and are not reported again. Returns 1 when the host asked to stop.
int GbbmRecordsBuild(BadBlockMgr& m, GbbmState& g, const GbbmDesc& d, const GbbmBuild* what, const char* file,
                     uint8_t quiet = 0);

// ---- page assembly ----
// A sector source of an assembled page: a record page (its first 512 bytes, or sector `sector`
// of a map) with its spare group, or the blank page.
struct GbbmSector {
    const uint8_t* rec;         // null: blank sector, all 0xFF with an all-0xFF group
    unsigned sector;            // sector of the record taken
    bool headerOnly;            // only the four map header bytes, 0xFF after them
};
// Puts four sectors and their spare groups into out (2048 + 64 bytes at least; checked by the
// caller through GbbmLargeFits). base: the page whose bytes stand where a sector's rec is null
// (null base: 0xFF there).
void GbbmAssemble(const GbbmState& g, uint8_t* out, const GbbmSector (&sectors)[4], const uint8_t* base,
                  uint32_t mainBytes);
// True when a page buffer holds the four-sector layout (2048 main bytes, 64 spare bytes).
bool GbbmLargeFits(const BadBlockMgr& m);

// ---- version 2 control pages ----
// A control-block page of a 512-word device in the version 2 layout: control block 0 "ULOCKPCH"
// in pages 0-1, blank 2-3, the unlocked map from 4; block 1 blank; block 2 "LOCKPCHD" in 0-1, the
// image's own pages 2-3, the locked map from 4. False for the image's pages (the caller hands
// them out), else ptrs and mode are set.
bool GbbmV2SmallPage(const GbbmState& g, unsigned k, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** ptrs);
// Every socket gets the shared blank page.
void GbbmBlankHand(const GbbmState& g, BadBlockMgr::DATA_MODE_E mode, BadBlockMgr::DATA_MODE_E& out, uint8_t** ptrs);
// Page 1 of a map's control block on large pages, per socket: map, map, header only, header only.
void GbbmMapPageHand(const BadBlockMgr& m, GbbmState& g, unsigned kind, uint8_t** ptrs);
// An image page with sectors 0 and 1 (and their spare groups) taken from each socket's record of
// `kind`, per socket.
void GbbmOverImageHand(const BadBlockMgr& m, GbbmState& g, unsigned kind, const uint8_t* image, uint8_t** ptrs);

// ---- version 2.2 control pages on 512-word pages ----
// The first UPCB (upcb) or first LPCB of an 8-bit device: the header in pages 0-1, pages 2-3
// blank (LPCB: "XSRPARTI"), the map from page 4.
void GbbmV22SmallPage(const GbbmState& g, bool upcb, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** ptrs);
// The same on a 16-bit device: one record a page with its sector twice (header; blank or
// "XSRPARTI"; the map twice), blank from page 4.
void GbbmV22WidePage(GbbmState& g, bool upcb, uint32_t page, BadBlockMgr::DATA_MODE_E& mode, uint8_t** ptrs);
