#!/usr/bin/env python3
"""Writes examples/nfc_table.img, the image of the NFC table example jobs (nfc_imx_ecc.toml,
nfc_imx35.toml, nfc_linbbt.toml), for the 256blocks device (4 pages of 2048 + 64 bytes per
block), covering the whole device.

Every page carries a 16-byte stamp (its block and page) over bytes that repeat from page to
page, so that the file stays small in the repository; spare bytes 0 and 1 are 0xFF (no factory
mark), the rest a pattern of the page. Page 0 of the last block begins with the table marker
"Bbt0" 0x01 0xFF that the Hamming-table scheme writes its table over.
"""
import struct
import sys

BLOCKS, PAGES, MAIN, SPARE = 256, 4, 2048, 64
MARKER = b"Bbt0\x01\xff"


def page(block, pg):
    main = bytearray((i * 7 + i // 256) & 0xFF for i in range(MAIN))
    main[16:32] = struct.pack("<4sIII", b"NFCx", block, pg, block * PAGES + pg)
    if block == BLOCKS - 1 and pg == 0:
        main[0:len(MARKER)] = MARKER
    spare = bytearray([0xFF, 0xFF]) + bytearray((block + pg + i) & 0xFF for i in range(2, SPARE))
    return bytes(main + spare)


def main(path):
    with open(path, "wb") as out:
        for b in range(BLOCKS):
            for p in range(PAGES):
                out.write(page(b, p))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "examples/nfc_table.img")
