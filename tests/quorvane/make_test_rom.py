#!/usr/bin/env python3
"""Writes the small BIOS test image of test_bios.py and its layout description.

usage: make_test_rom.py ROM LAYOUT"""
import json
import sys

import test_bios


def main():
    rom, layout = sys.argv[1:3]
    with open(rom, "wb") as f:
        f.write(test_bios.make_rom())
    with open(layout, "w") as f:
        json.dump(test_bios.LAYOUT, f)


if __name__ == "__main__":
    main()
