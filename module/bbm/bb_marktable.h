// Special bad-block mark tables: what a scheme hands StdNand through HasSpecialBBmark and
// GetSpecialBBmark so that marks are judged word by word over the spare area instead of by the
// plain mark byte.
//
// Table layout (host memory, one 16-bit code per spare bus word, entry i = spare byte i on an
// 8-bit bus, spare word i on a 16-bit bus; code 15 ends the table):
//   0 ignore, 1 whole word (AND), 2 whole word (OR), 3 low byte (AND), 4 low byte (OR),
//   5 high byte (AND), 6 high byte (OR), 15 end.
//
// Standard builder policy: capacity N, entries 0..N-2 zero, N-1 the end code; 8-bit bus: entry
// 0 = 3, and entry 5 = 3 on 512-byte pages; 16-bit bus: entry 0 = 1, and entry 5 = 1 on 256-word
// pages; "Special BB Mark Valid" adds the entry at "Bad Block Marker Offset", and on a 16-bit bus
// "Bad Block Mark Masks" 1 or 2 turns the marked entries into low-byte (3) or high-byte (5) codes.
// An operator offset that would fall on or past the end code is refused: the table never grows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbm/BadBlockMgr.h"

enum BB_MARK_CODE_E : uint16_t {
    BBMARK_CODE_IGNORE = 0,
    BBMARK_CODE_WORD_AND = 1,
    BBMARK_CODE_WORD_OR = 2,
    BBMARK_CODE_LOW_AND = 3,
    BBMARK_CODE_LOW_OR = 4,
    BBMARK_CODE_HIGH_AND = 5,
    BBMARK_CODE_HIGH_OR = 6,
    BBMARK_CODE_END = 15,
};

// Host parameter names of the mark-table builders.
inline constexpr const char* kBBMarkValidParam = "Special BB Mark Valid";
inline constexpr const char* kBBMarkOffsetParam = "Bad Block Marker Offset";
inline constexpr const char* kBBMarkMasksParam = "Bad Block Mark Masks";
inline constexpr const char* kBBMarkWidthText = "device data width specified niether 16 nor 8!?";

// How one user of the standard builder differs from the rule.
struct BBMarkTableDesc {
    uint32_t entries;           // capacity N, end code included
    bool readMasks = true;      // false: "Bad Block Mark Masks" is not read (taken as 0)
    bool smallPageAt5 = false;  // 8-bit bus, 512-word pages: entry 5 = 3 instead of entry 0
};

// A 16-bit table from the host allocator, given back on scope exit unless released.
class BBHostTable {
public:
    BBHostTable(FlashProgAPI* api, uint32_t entries);
    ~BBHostTable();
    BBHostTable(const BBHostTable&) = delete;
    BBHostTable& operator=(const BBHostTable&) = delete;
    uint16_t* get() const { return m_p; }
    uint16_t* release();

private:
    FlashProgAPI* m_api;
    uint16_t* m_p;
};

// The standard builder. Raises 0x229 (file, this source line) for a bus that is neither 8 nor 16
// bits and for an offset outside the table; returns null when the host gave no memory.
uint16_t* BBMarkTableStdBuild(BadBlockMgr& mgr, const BBMarkTableDesc& desc, const char* file);

// A fixed table: `entries` codes from the host allocator, the first n from codes, the rest 0.
// Null when the host gave no memory.
uint16_t* BBMarkTableFixedBuild(FlashProgAPI* api, uint32_t entries, const uint16_t* codes, size_t n);

// Gives a table back to the host and clears the pointer.
void BBMarkTableFree(FlashProgAPI* api, uint16_t*& table);

// Raises 0x229 (kBBMarkWidthText, or text) unless the manager's bus word is 1 or 2 bytes.
void BBMarkWidthCheck(const BadBlockMgr& mgr, const char* file, uint16_t line,
                      const char* text = kBBMarkWidthText);

// Raises 0x229 when an operator offset does not leave room for the end code of a table of
// `entries` codes.
void BBMarkOffsetCheck(const BadBlockMgr& mgr, uint32_t offset, uint32_t entries, const char* file,
                       uint16_t line);

// The fixed-table skip schemes: the skip mapping from block 0 (a socket past the device raises
// 0x28 on any socket, in the scheme's own module name), min(image, device - budget) blocks, and
// an optional host-allocated mark table that is given back with the scheme. The table is only
// announced while it exists.
class BBMgr_MarkTableSkip : public BadBlockMgr {
public:
    BBMgr_MarkTableSkip(const char* module, uint32_t devBlocks, uint32_t imageBlocks,
                        uint32_t pagesPerBlock, uint32_t maxBad, uint32_t mainWords,
                        uint32_t spareWords, FlashProgAPI* flashApi, uint8_t widthBits,
                        uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                        uint32_t dieImgEnd, uint32_t wholeMax, uint32_t markOffset);
    ~BBMgr_MarkTableSkip() override;

    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    int HasSpecialBBmark() override { return m_SpecialBBMark_p != nullptr ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return m_SpecialBBMark_p; }

    uint16_t* m_SpecialBBMark_p = nullptr;

protected:
    // Skip mapping of every socket from startBlock.
    void SkipTranslate(uint32_t logical, uint32_t* phys, uint32_t startBlock);
    const char* m_module;
};
