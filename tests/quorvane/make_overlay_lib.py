#!/usr/bin/env python3
"""Builds the translator test routines into a native overlay library, the way
the overlay compile command builds one from a captured window:

  make_overlay_lib.py EXE SEEDS OUT INCLUDE_DIR gcc|tcc

EXE is a PS-X EXE (its text is the window), SEEDS the file of function
entries, OUT the library, INCLUDE_DIR the overlay toolchain's headers."""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "quorvane"))

from qv import overlay  # noqa: E402


def main(argv):
    if len(argv) != 6 or argv[5] not in ("gcc", "tcc"):
        sys.stderr.write(__doc__)
        return 2
    exe, seeds_path, out, include_dir, compiler = argv[1:]
    with open(exe, "rb") as f:
        image = f.read()
    t_addr, t_size = struct.unpack_from("<II", image, 0x18)
    data = image[0x800:0x800 + t_size]
    seeds = []
    with open(seeds_path, encoding="ascii") as f:
        for line in f:
            line = line.split("#", 1)[0]
            seeds += [int(word, 16) for word in line.split()]
    funcs = overlay.library_functions(t_addr, data, seeds)
    if not funcs:
        sys.stderr.write("%s: nothing translatable at the seeds\n" % exe)
        return 1
    overlay.compile_library(overlay.library_source(funcs, 0x5EED), out, include_dir, compiler)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
