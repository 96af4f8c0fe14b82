#!/usr/bin/env python3
"""Writes examples/mtk_wct.img, the image of the MTK WCT example job (mtk_wct.toml), and with
`fmd4` examples/mtk_wct_fmd4.img, the image of the plain and FOTA jobs (mtk_wct_plain.toml,
mtk_wct_fota.toml), for the compiled-in device (64 pages of 2048 + 64 bytes per block).

FMD4 image: block 0 the header block, 1..11 the code partitions, FS blocks 12..15, pattern
blocks 16 and 17 (two regions of 256 physical blocks), the FS index table at block 18 (the LE32
at its first byte is the FS block count 4, then one value per FS block: 0 and 1 in the first
region, 250 and 251 past its capacity, in the second). The pattern page is the last page of
block 17.

Logical blocks: 0 the header block (never programmed; page 1 holds the block list: the LE32 at
main byte 0 is not read, entry i at 4 + 4i), 1..10 the code partitions, 11..22 the FS partition:
region 0 (header 11, remap block 12, data 13..15; two groups, 12 candidates from physical 300,
reserve from index 3, a 32-byte mapping table) and region 1 (header 16, remap block 17, data
18..22; one group, 10 candidates from 400, a 2064-byte mapping table over two pages). The
ex-header is 128 bytes at main byte 1984 of block 3, across its pages 0 and 1.
"""
import struct
import sys

PAGES, MAIN, SPARE = 64, 2048, 64
BLOCKS = 23


def page(block, pg):
    main = bytearray((i * 7 + i // 256) & 0xFF for i in range(MAIN))
    main[0:16] = struct.pack("<4sIII", b"WCTx", block, pg, block * PAGES + pg)
    spare = bytearray([0xFF, 0xFF]) + bytearray((block + pg + i) & 0xFF for i in range(2, SPARE))
    return bytearray(main + spare)


def region(remap, groups, cands, data, rvd, table, first):
    words = [remap, groups, cands, data, 0, rvd, 0, table, 0, 0, 0, 0]
    head = struct.pack("<12I", *words)
    return head + b"".join(struct.pack("<I", (first + k) << 8 | (k % groups)) for k in range(cands))


def main(path):
    with open(path, "wb") as out:
        for b in range(BLOCKS):
            for pg in range(PAGES):
                data = page(b, pg)
                if b == 0 and pg == 1:
                    entries = [i if i < 8 else i + 4 for i in range(200)]
                    data[0:4 + 4 * len(entries)] = struct.pack("<%dI" % (1 + len(entries)), 0, *entries)
                if b == 11 and pg == 0:
                    r = region(1, 2, 12, 3, 3, 32, 300)
                    data[0:len(r)] = r
                if b == 16 and pg == 0:
                    r = region(1, 1, 10, 5, 5, 2064, 400)
                    data[0:len(r)] = r
                out.write(data)


FMD4_BLOCKS = 19
FMD4_TABLE = 18
FMD4_INDEX = [0, 1, 250, 251]


def main_fmd4(path):
    with open(path, "wb") as out:
        for b in range(FMD4_BLOCKS):
            for pg in range(PAGES):
                data = page(b, pg)
                if b == FMD4_TABLE and pg == 0:
                    t = struct.pack("<%dI" % (1 + len(FMD4_INDEX)), len(FMD4_INDEX), *FMD4_INDEX)
                    data[0:len(t)] = t
                out.write(data)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "fmd4":
        main_fmd4(sys.argv[2] if len(sys.argv) > 2 else "examples/mtk_wct_fmd4.img")
    else:
        main(sys.argv[1] if len(sys.argv) > 1 else "examples/mtk_wct.img")
