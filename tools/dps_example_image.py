#!/usr/bin/env python3
"""Writes the images of the DPS table example jobs, each covering its whole device:
examples/dps_mx31.img (skip_mx31_table.toml, the small2k device: 64 blocks of 16 pages of
2048 + 64 bytes) and examples/dps_mx51.img (skip_mx51_table.toml, the 4k_small device: 64 blocks
of 8 pages of 4096 + 224 bytes).

Every page carries a 16-byte stamp (its block and page) over bytes that repeat from page to
page, so that the files stay small in the repository; spare bytes 0 to 7 are 0xFF (no factory
mark), the rest a pattern of the page. Page 0 of the table block (block 60, the fourth from the
top) holds the DPS table: the signature B1 B1 0D 40, block 6 at byte 52, entries 0 to 4 naming
blocks 1, 3, 4, 6 and 9, entry 5 block 12 followed by entries of block 0 (so block 12 is the
bad-block table block of the 4096 + 224 scheme), entries 6 to 15 empty (type 0xFF). Page 0 of
block 12 begins with "BADT".
"""
import struct
import sys

LAYOUTS = {
    "mx31": (64, 16, 2048, 64, 16),    # blocks, pages, main, spare, section spare S
    "mx51": (64, 8, 4096, 224, 26),
}
BBT_BLOCK = 12


def entry(j, s):
    t = 96 + 48 * j
    return t + s if t > 512 else t


def table(page, s):
    page[0:4] = b"\xb1\xb1\x0d\x40"
    struct.pack_into("<I", page, 52, 6)
    blocks = [1, 3, 4, 6, 9, BBT_BLOCK] + [0] * 10
    for j in range(16):
        struct.pack_into("<II", page, entry(j, s) + 4, j + 1 if j < 6 else 0xFF, blocks[j])


def page_bytes(layout, block, pg):
    blocks, pages, main, spare, s = layout
    data = bytearray((i * 7 + i // 256) & 0xFF for i in range(main))
    data[16:32] = struct.pack("<4sIII", b"DPSx", block, pg, block * pages + pg)
    out = data + bytearray([0xFF] * 8) + bytearray((block + pg + i) & 0xFF for i in range(8, spare))
    if block == blocks - 4 and pg == 0:
        table(out, s)
    if block == BBT_BLOCK and pg == 0:
        out[0:4] = b"BADT"
    return bytes(out)


def write(name, path):
    layout = LAYOUTS[name]
    with open(path, "wb") as out:
        for b in range(layout[0]):
            for p in range(layout[1]):
                out.write(page_bytes(layout, b, p))


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "examples"
    write("mx31", folder + "/dps_mx31.img")
    write("mx51", folder + "/dps_mx51.img")
