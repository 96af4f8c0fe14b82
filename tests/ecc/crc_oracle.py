#!/usr/bin/env python3
"""Reference CRCs from the crcmod catalogue for the codec tests.

Reads one hexadecimal buffer per line from the file named on the command line and prints, per
line: CRC-32/BZIP2, CRC-16/MCRF4XX and the reflected 0x00011021 CRC with initial value 1, in
hexadecimal. Exits with 77 when crcmod is not installed, so the caller can skip.
"""
import sys

try:
    import crcmod
    import crcmod.predefined
except ImportError:
    sys.exit(77)

bzip2 = crcmod.predefined.mkCrcFun("crc-32-bzip2")
mcrf4xx = crcmod.predefined.mkCrcFun("crc-16-mcrf4xx")
hcc = crcmod.mkCrcFun(0x100011021, initCrc=1, rev=True, xorOut=0)

with open(sys.argv[1]) as f:
    for line in f:
        data = bytes.fromhex(line.strip())
        print("%08x %04x %08x" % (bzip2(data), mcrf4xx(data), hcc(data)))
