// CRCs that table pages and headers carry.
//
// Forms written, each exactly as the target's software computes it:
//  - MSB-first CRC-32 of polynomial 0x04C11DB7 without augmentation (calc_crc): the first four
//    bytes load the complemented register, every further byte is shifted in at the low end; the
//    result equals the CRC-32/BZIP2 of bytes 0..n-5 XOR the last four bytes read big-endian.
//  - the standard reflected CRC-32 (polynomial 0xEDB88320, initial and final complement), as
//    header records store it (Crc32Reflected, table rgulCrc32Table).
//  - a reflected 32-bit CRC with the 16-bit polynomial x^32 + x^16 + x^12 + x^5 + 1 (register
//    word 0x84088000), initial value 1, no final complement; stored little-endian.
//  - CRC-16/MCRF4XX (reflected 0x8408, initial 0xFFFF, no final complement), of which a sector
//    record keeps the low byte next to its even/odd Hamming parity vectors.
// All tables are constant data built at compile time; no call keeps state.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace ecc {

using Crc32Table = std::array<uint32_t, 256>;
using Crc16Table = std::array<uint16_t, 256>;

// Entry i = MSB-first CRC-32 remainder of i << 24, polynomial 0x04C11DB7.
extern const Crc32Table crctab_msb;
// The standard reflected CRC-32 table (polynomial 0xEDB88320).
extern const Crc32Table rgulCrc32Table;
// The reflected CRC-16 table of polynomial 0x1021 (reflected 0x8408).
extern const Crc16Table crctbl;

// Fills a caller's 256-word table with crctab_msb (the PalmOne table page owner keeps its own).
void crc32_init(uint32_t* table);

// MSB-first CRC-32 without augmentation over n bytes. A buffer shorter than four bytes loads
// only the bytes it has (the result is then those bytes as a big-endian value); n <= 0 gives 0.
uint32_t calc_crc(const unsigned char* data, int n);

// CRC-32/BZIP2 continued from crc (0 to start): MSB first, initial and final complement.
uint32_t Crc32Bzip2(const unsigned char* data, size_t n, uint32_t crc = 0);

// Standard reflected CRC-32 continued from crc (0 to start), the value zlib's crc32 gives.
uint32_t Crc32Reflected(const unsigned char* data, size_t n, uint32_t crc = 0);

// One byte of the reflected CRC with register word 0x84088000; returns the new register.
uint32_t CRC32Helper(uint32_t crc, unsigned char byte);
// That CRC over len bytes from initial value 1, written little-endian to out[0..3] and returned.
// A null data pointer gives 1 (out is still written when it is not null).
uint32_t CalculateECC_Page63_CRC32(unsigned char* out, const unsigned char* data, uint32_t len);
// The same CRC continued from a register value, for callers that compute it in place.
uint32_t Crc32Hcc(const unsigned char* data, size_t n, uint32_t crc = 1);

// CRC-16/MCRF4XX continued from crc.
uint16_t Crc16Mcrf4xx(const unsigned char* data, size_t n, uint16_t crc = 0xFFFF);

// Over one 512-byte sector: *ecc = (E << 16) | O, E and O the 12-bit even and odd parity
// vectors (E bit k = Lk', O bit k = Lk, not complemented); *crc = the low byte of the sector's
// CRC-16/MCRF4XX.
void GenerateECCandCRC_512(const unsigned char* data, uint32_t* ecc, unsigned char* crc);

} // namespace ecc
