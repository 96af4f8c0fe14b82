#!/usr/bin/env python3
"""Writes examples/mtk.img, the image of the two MTK example jobs (mtk_file_trans.toml and
mtk_fdm45.toml), for the compiled-in device (64 pages of 2048 + 64 bytes per block).

Logical blocks: 0..11 the code area (partitions at 0, 3 and 5), 12..17 the six FS blocks,
18 and 19 the pattern blocks of the two FS regions, 20 the FS index table. Every page carries
a 16-byte stamp (its block and page) over bytes that repeat from page to page, so that the file
stays small in the repository; spare bytes 0 and 1 are 0xFF, the rest a pattern of the page.
"""
import struct
import sys

PAGES, MAIN, SPARE = 64, 2048, 64
CODE, FS_BLOCKS, REGIONS = 12, 6, 2
# Region 0 takes the FS blocks whose value lies below its capacity (244 less its bad blocks),
# region 1 the others: 244 and up is past region 0's capacity on any socket.
INDEX = [0, 1, 1, 244, 300, 250]


def page(block, pg):
    main = bytearray((i * 7 + i // 256) & 0xFF for i in range(MAIN))
    main[0:16] = struct.pack("<4sIII", b"MTKx", block, pg, block * PAGES + pg)
    spare = bytearray([0xFF, 0xFF]) + bytearray((block + pg + i) & 0xFF for i in range(2, SPARE))
    return bytes(main + spare)


def main(path):
    blocks = CODE + FS_BLOCKS + REGIONS + 1
    with open(path, "wb") as out:
        for b in range(blocks):
            for pg in range(PAGES):
                data = bytearray(page(b, pg))
                if b == blocks - 1 and pg == 0:
                    data[0:4 * len(INDEX)] = struct.pack("<%dI" % len(INDEX), *INDEX)
                out.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "examples/mtk.img")
