#!/usr/bin/env python3
"""Writes the valid seed inputs of the MTK image fuzz harness into tests/fuzz/corpus_mtk/ (the
input layout is described in tests/fuzz/mtk_image_fuzz.h). Each seed is the layout of an example
job (examples/mtk_file_trans.toml, mtk_fdm45.toml, mtk_wct.toml, with the structures their image
generators write) or of a scheme test, on a device of four (or eight) pages a block, with the
example jobs' bad blocks: only the structure bytes are carried, the harness patterns the rest.
Inputs that once crashed the module are kept in the same folder under their own names.
"""
import os
import struct
import sys

LARGE = (2048, 64)
SMALL = (512, 16)
DEVICES = {1024: 0, 600: 1, 320: 2, 64: 3}
EXAMPLE_BAD = [[1, 14, 300], [3, 12, 13, 270], [6, 268, 269, 280], [2, 5, 20, 524]]
WCT_BAD = [[1, 300], [4, 301, 405], [300, 302, 304, 7], [310, 400, 2, 9]]


def swap16(data):
    """A 16-bit bus: the scheme reads each image word with its two bytes swapped."""
    return b"".join(data[i:i + 2][::-1] for i in range(0, len(data), 2))


def seed(scheme, parts, bad, patches, small=False, pages=4, bus=0, dev=1024, img=24, bad_max=40, feature=0,
         version=0, flags=0, faults=0, mto=0, fs_start=0xFFFF, fs_phys=0, fs_blocks=0, ex_block=0, ex_addr=0):
    geo = (1 if small else 0) | (2 if pages == 8 else 0) | DEVICES[dev] << 2 | bus << 4
    out = bytearray([{0x63: 0, 0x9D: 1, 0xB2: 2}[scheme], geo, img - 8, bad_max // 2, feature, version, flags,
                     faults, len(parts)])
    for start, size, a, b, mx in parts:
        out += struct.pack("<HHBBH", start, size, a, b, mx)
    out += struct.pack("<IHHHIH", mto, fs_start, fs_phys, fs_blocks, ex_block, ex_addr)
    for blocks in bad:
        out += bytes([len(blocks)]) + b"".join(struct.pack("<H", x) for x in blocks)
    for at, data in patches:
        out += struct.pack("<IH", at, len(data)) + data
    return bytes(out)


def le32s(values):
    return b"".join(struct.pack("<I", v) for v in values)


def block_bytes(pages, geo):
    return pages * (geo[0] + geo[1])


def mtk_seeds():
    """0x63 and 0x9D: boot 0..2, a map partition 3..4, a third 5..6, the FS partition from 12 with
    two regions and six FS blocks; the index table after the pattern blocks (block 20)."""
    index = le32s([0, 1, 1, 244, 300, 250])
    seeds = {}
    for name, geo in (("large", LARGE), ("small", SMALL)):
        table = [(20 * block_bytes(4, geo), index)]
        seeds["file_trans_%s" % name] = seed(
            0x63, [(0, 3, 1, 0, 0), (3, 2, 1, 1, 0), (5, 2, 1, 0, 0), (12, 512, 0, 6, 0)], EXAMPLE_BAD, table,
            small=geo == SMALL)
        for feature in (0, 1):
            seeds["fdm45_%s_feature%d" % (name, feature)] = seed(
                0x9D, [(0, 3, 1, 0, 0), (3, 2, 1, 1, 4), (5, 2, 1, 2, 3), (12, 512, 0, 0, 6)], EXAMPLE_BAD, table,
                small=geo == SMALL, feature=feature, version=2 if feature == 0 else 1)
    # A 16-bit bus: 2048-word pages (a large page counts words), and 256-word small pages.
    seeds["file_trans_x16"] = seed(
        0x63, [(0, 3, 1, 0, 0), (3, 2, 1, 1, 0), (5, 2, 1, 0, 0), (12, 512, 0, 6, 0)], EXAMPLE_BAD,
        [(20 * block_bytes(4, (4096, 128)), index)], bus=2)
    seeds["file_trans_x16_small"] = seed(
        0x63, [(0, 3, 1, 0, 0), (3, 2, 1, 1, 0), (5, 2, 1, 0, 0), (12, 512, 0, 6, 0)], EXAMPLE_BAD,
        [(20 * block_bytes(4, SMALL), index)], small=True, bus=1)
    seeds["fdm45_x16_2048words"] = seed(
        0x9D, [(0, 3, 1, 0, 0), (3, 2, 1, 1, 4), (5, 2, 1, 2, 3), (12, 512, 0, 0, 6)], EXAMPLE_BAD,
        [(20 * block_bytes(4, (4096, 128)), index)], bus=2, feature=0, version=2)
    # Eight pages a block and a single region on a 320-block device.
    seeds["file_trans_8pages"] = seed(
        0x63, [(0, 2, 1, 0, 0), (2, 3, 1, 1, 0), (8, 256, 0, 4, 0)], [[1], [9, 10], [], [263]],
        [(13 * block_bytes(8, LARGE), le32s([0, 5, 6, 200]))], pages=8, dev=320, img=16)
    return seeds


def wct_seeds():
    seeds = {}
    # FMD4, plain format: header blocks 0..1, P0 2..4, P1 5..6, P2 7..9 (block map), P3 10..11;
    # FS logical 14, four FS blocks, one region from physical 20; the table at block 20.
    for name, geo, feature, bus in (("plain", LARGE, 3, 0), ("plain_small", SMALL, 3, 0), ("fota", LARGE, 2, 0),
                                    ("plain_x16", LARGE, 3, 1)):
        mto = 20 * block_bytes(4, geo)
        table = le32s([4, 3, 0, 1, 2])
        seeds["wct_fmd4_%s" % name] = seed(
            0xB2, [(2, 3, 0, 0, 0), (5, 2, 0, 0, 0), (7, 3, 1, 0, 0), (10, 2, 2, 0, 0)],
            [[], [3], [8, 21, 25], [4, 5, 22]], [(mto, swap16(table) if bus else table)], small=geo == SMALL,
            bus=bus, bad_max=300, feature=feature, version=1, mto=mto, fs_start=14, fs_phys=20, fs_blocks=256)
    # FMD5, ex-header format, as examples/mtk_wct.toml: header block 0 (its page 1 the block list),
    # P0 1..2, P1 3..4 (the ex-header at 1984 of block 3, over pages 0 and 1), P2 5, P3 6..7, P4
    # 8..9 (block map, span 4), P5 10 (U-Image), P6 the FS partition 11..22 with two regions.
    blk = block_bytes(4, LARGE)
    page = LARGE[0] + LARGE[1]

    def region(remap, groups, cands, data, rvd, table, first):
        head = le32s([remap, groups, cands, data, 0, rvd, 0, table, 0, 0, 0, 0])
        return head + le32s([(first + k) << 8 | (k % groups) for k in range(cands)])

    parts = [(1, 2, 0, 0, 0), (3, 2, 0, 0, 0), (5, 1, 0, 0, 0), (6, 2, 8, 0, 0), (8, 2, 1, 0, 4),
             (10, 1, 0x10, 0, 0), (11, 12, 4, 0, 0)]
    listing = le32s([i if i < 8 else i + 4 for i in range(200)])
    regions = [(11 * blk, region(1, 2, 12, 3, 3, 32, 300)), (16 * blk, region(1, 1, 10, 5, 5, 2064, 400))]
    seeds["wct_fmd5_example"] = seed(
        0xB2, parts, WCT_BAD, [(page + 4, listing)] + regions, bad_max=300, feature=1, version=1, flags=1,
        mto=2048, ex_block=3 | 4 << 16, ex_addr=1984)
    # The scheme test's variant: the block list at block 40 (main-only offset), a second
    # Initialize and a second power-up.
    seeds["wct_fmd5_list_block40"] = seed(
        0xB2, parts, [[], [2, 13], [300, 301], [4, 400]], [(40 * blk + 4, listing)] + regions, img=44,
        bad_max=300, feature=1, version=1, flags=1 | 2 | 4, mto=40 * 4 * 2048, ex_block=3 | 4 << 16, ex_addr=1984)
    return seeds


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, data in {**mtk_seeds(), **wct_seeds()}.items():
        with open(os.path.join(folder, "valid_%s" % name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fuzz/corpus_mtk")
