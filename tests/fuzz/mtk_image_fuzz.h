// The MTK schemes (0x63, 0x9D, 0xB2) driven from one fuzz input on the scheme bench: the input
// picks the scheme, the geometry, the parameters and each socket's bad blocks, and writes the
// image's structure bytes (headers, block lists, region headers, candidate lists, index tables)
// over a patterned image; then Initialize, a power-up, the translation of every block and
// PageDataGet for every image page. libFuzzer drives it in `make fuzz`
// (tests/fuzz/mtk_image_fuzz.cpp); the scheme tests replay the kept corpus
// (tests/fuzz/corpus_mtk) and run a short seeded mutation over it.
//
// Input layout (little-endian, every field read as 0 past the end of the input):
//   u8  scheme        % 3: 0x63, 0x9D, 0xB2
//   u8  geometry      bit 0 small pages (512 + 16 bytes), bit 1 eight pages a block (else
//                     four), bits 2-3 device blocks 1024, 600, 320, 64, bits 4-5 the bus: 0 and 3
//                     8-bit, 1 16-bit words of the same bytes, 2 16-bit with 2048-word pages
//   u8  image blocks  8 + value % 57, at most the device's blocks less the bad-block budget
//   u8  bad budget    blkBadMax = 2 * value, at most device blocks - image blocks
//   u8  Feature set
//   u8  Version (0x9D) / ECC Version (0xB2)
//   u8  flags         bit 0 FMD Version 0x500, bit 1 a second Initialize, bit 2 a second
//                     power-up, bit 3 FS start parameters absent (0xB2)
//   u8  host faults   bits 0-3 the n-th host allocation refused (0 none), bits 4-5 the n-th
//                     failure report answered with stop (0 none)
//   u8  partitions    % 17
//   per partition 8 bytes: u16 start (0xFFFF unused, else % (device + 2)), u16 size
//       (% (device + 1)), u8 CodeFlag / Attribute, u8 MFlag / MRFlag, u16 max blocks
//       (% (device + 1))
//   u32 Map Table Offset (% (image bytes + 64)), u16 FS start (0xFFFF: none), u16 FS physical
//       start, u16 FS physical blocks, u32 Ex-Header Block, u16 Ex-Header Addr
//   per socket: u8 count (% 9), that many u16 bad blocks (% device)
//   then patches to the end: u32 image offset (% image bytes), u16 length, the bytes
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace mtk_fuzz {

// What the run held to: empty when every refusal was a clean host error and nothing else went
// wrong; otherwise what did (a sanitizer report or a hang ends the process before this returns).
std::string RunOne(const uint8_t* data, size_t size);

// Power-ups whose module run ended in a refusal, and runs that went through to the last page: the
// replay counts them to show that the corpus reaches past Initialize.
struct Tally {
    unsigned refusedAtInitialize = 0;
    unsigned refusedAtPowerUp = 0;
    unsigned pagesServed = 0;   // runs that served every image page
};
std::string RunOne(const uint8_t* data, size_t size, Tally& tally);

} // namespace mtk_fuzz
