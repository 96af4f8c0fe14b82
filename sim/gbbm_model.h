// The GBBM control-block layouts as a device must hold them, written from the rules and not from
// the module: the control blocks of one socket, the replacement of each bad block, the record
// bytes, and the bytes every control page must hold, for the version 2 schemes (0x21, 0x1C), the
// XSR control blocks (0xAC) and the version 2.2 schemes (0x5F, 0x70, 0x4D). Spare codes come from
// the codecs.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim::gbbm_model {

enum class Scheme : uint8_t { kGbbm2, kUpcb, kXsr, kSmd, kPia };

// The model's scheme of a registered ID (0x21, 0x1C, 0xAC, 0x5F, 0x70, 0x4D).
Scheme SchemeOfId(uint32_t id);

struct Layout {
    Scheme scheme = Scheme::kGbbm2;
    uint32_t dev_blocks = 0;
    uint32_t pages_per_block = 0;
    uint32_t main_bytes = 0;      // per page
    uint32_t spare_bytes = 0;
    uint32_t width = 8;           // bus bits
    bool exchanged = false;       // 16-bit device whose host image word order asks for exchange
    uint32_t rba_start = 0, rba_blocks = 0, uba_start = 0, unlocked_start = 0;
    uint32_t boot_blocks = 0;     // XSR
    uint32_t lpcb_location = 0;   // 0x1C
    struct Part {
        uint32_t id, attribute, start, length;
    };
    std::vector<Part> parts;      // XSR and PIA, as they stand in the record (already in blocks)
    // SMD: "NumOfPartEntry" and the EPIA record; the texts as the operator gave them.
    uint32_t part_count = 0;
    uint32_t epia_id = 0, epia_size = 0;
    std::string epia_inf1, epia_inf2;
    std::map<std::string, uint32_t> params;   // every parameter taken
    bool V22() const { return scheme == Scheme::kXsr || scheme == Scheme::kSmd || scheme == Scheme::kPia; }
    uint32_t Controls() const { return V22() ? 6 : 3; }
    // Bad blocks one socket's maps hold.
    uint32_t MapLimit() const { return scheme == Scheme::kSmd && main_bytes >= 2048 ? 254 : 127; }
    uint32_t LockedFrom() const { return scheme == Scheme::kXsr ? 8 : 0; }
    // Logical block of control block 0.
    uint32_t ReadBlocks() const;
};

// Takes one operator parameter into the layout (names the layout does not use are ignored).
void ParamTake(Layout& l, const std::string& name, uint32_t value);
// SMD: the partition entries 1 to "NumOfPartEntry" from the parameters taken.
void SmdPartsTake(Layout& l);

struct Socket {
    std::string must_fail;                  // why the socket cannot be served; empty: it can
    std::vector<uint32_t> ctrl;             // control block k in the logical order
    std::map<uint32_t, uint32_t> repl;      // bad block -> replacement (none for boot-area blocks)
    std::vector<uint32_t> bad;              // ascending
};

// Control blocks, replacements and whether the socket can be served.
Socket SocketModel(const Layout& l, std::vector<uint32_t> bad);
// Physical block of image block `logical` (< ReadBlocks()); XSR boot blocks skip bad blocks.
uint32_t PhysOf(const Layout& l, const Socket& s, uint32_t logical);

// One record page (main then spare) as the rules lay it out before any 16-bit exchange.
std::vector<uint8_t> HeaderPage(const Layout& l, const char* sig, uint32_t block, unsigned kind);
std::vector<uint8_t> MapPage(const Layout& l, const Socket& s, bool unlocked);
std::vector<uint8_t> PartiPage(const Layout& l);
std::vector<uint8_t> EmptyMapPage(const Layout& l);
std::vector<uint8_t> EpiaPage(const Layout& l);

// The bytes page `page` of control block k must hold on the device (main then spare); empty: the
// page stays erased. imagePage(logical, page) gives the image's page.
using ImagePageFn = std::vector<uint8_t> (*)(const void* ctx, uint32_t logical, uint32_t page);
std::vector<uint8_t> ControlPage(const Layout& l, const Socket& s, uint32_t k, uint32_t page, ImagePageFn image,
                                 const void* ctx);

// The Hamming spare of a 512-byte page record (16 bytes) for a kind.
std::vector<uint8_t> SmallSpare(const Layout& l, const uint8_t* sector, unsigned kind);

} // namespace sim::gbbm_model
